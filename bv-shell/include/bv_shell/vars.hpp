// The variable file: the one structure through which every preference is kept and exchanged.
//
// A `VarFile` is an ordered list of (key, value) entries. Keys are free text, by convention
// dotted lower-case paths ("video.max_fps", "server.bot_name.2"). Every lookup is a linear scan
// from the first entry that matches keys ASCII case-insensitively (only 'A' to 'Z' fold; every
// other byte, UTF-8 included, must be equal); the first match wins. Entries keep the order and
// the key spelling of their first insertion; replacing a value moves nothing.
//
// Also here: the word and escape functions of the legacy script language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace bv_shell::vars {

// An integer, a float or a text.
class VarValue {
 public:
  VarValue() : data_(std::string()) {}
  static VarValue Int(std::int32_t v) { return VarValue(Data(std::in_place_index<0>, v)); }
  static VarValue Float(float v) { return VarValue(Data(std::in_place_index<1>, v)); }
  static VarValue Str(std::string v) {
    return VarValue(Data(std::in_place_index<2>, std::move(v)));
  }

  using Data = std::variant<std::int32_t, float, std::string>;
  const Data& data() const { return data_; }
  Data& data() { return data_; }

  const std::int32_t* as_int() const { return std::get_if<0>(&data_); }
  const float* as_float() const { return std::get_if<1>(&data_); }
  const std::string* as_str() const { return std::get_if<2>(&data_); }

  // The text form: an integer in decimal, a float through format_g ("0.5", "1e+007", "-0",
  // "1.#QNAN"), a text as it is.
  std::string as_string() const;
  // The value as a number without its text: an integer or a float as it is, a text through
  // the legacy atof.
  double number() const;

  bool operator==(const VarValue&) const = default;

 private:
  explicit VarValue(Data d) : data_(std::move(d)) {}
  Data data_;
};

// Keys compared as VarFile does: same length, equal bytes after folding 'A' to 'Z'.
bool same_key(std::string_view a, std::string_view b) noexcept;

class VarFile {
 public:
  using Entry = std::pair<std::string, VarValue>;

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // Position of the first entry whose key matches.
  std::optional<std::size_t> index(std::string_view key) const;
  // The matching entry's value, or null.
  const VarValue* find(std::string_view key) const;
  // Text form of the matching entry's value; empty when no entry matches.
  std::string get(std::string_view key) const;
  // The value as a number (VarValue::number); 0 when no entry matches.
  double number(std::string_view key) const;
  // Removes the first matching entry; later entries move up one place.
  void remove(std::string_view key);
  // Replaces the value of the matching entry in place, or appends (key as given, value).
  void set_value(std::string_view key, VarValue value);

  bool operator==(const VarFile&) const = default;

 private:
  std::vector<Entry> entries_;
};

// Words split at space, TAB and line feed (not carriage return): the number of separators plus
// one when the text does not end with one. "" has 0 words, "a b" 2, "a  b" 3.
std::size_t word_count(std::string_view text);

// The index-th word (from 0) when the text is cut at every single separator, so two adjacent
// separators enclose an empty word; empty past the last word.
std::string get_word(std::string_view text, std::size_t index);

// The legacy script escapes resolved: \n \r \t, \c0 to \c9 (control characters), \xHH (one
// character; codes from 128 as UTF-8), and a backslash before anything else gives that
// character. Malformed escapes are copied as the rules say; nothing fails.
std::string collapse_escape(std::string_view text);

}  // namespace bv_shell::vars
