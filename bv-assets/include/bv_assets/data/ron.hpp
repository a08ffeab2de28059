// RON: the text form of every data file (definitions, missions, mod manifests, import recipes,
// user files).
//
// Reading happens in two steps. `parse` turns the text into a small tree of `Node`s: each node
// has its kind, the exact span of its source text, and its parts. The nodes live in blocks owned
// by the document, each node's parts side by side in one block, and texts are views into the
// source wherever no escape needed decoding. The tree is checked for syntax
// only; nesting deeper than `max_depth` brackets is refused, so neither the parser nor any
// reader that walks the tree can recurse without bound. Then a `Codec<T>` reads a typed value
// out of a node, reporting the first error through a `Reader` that knows the source (errors
// name line and column: "3:14: unknown field `foo` ...").
//
// By default the reader has the extensions implicit_some (an optional value may stand bare) and
// unwrap_variant_newtypes (an enum case holding one record takes the record's fields directly
// in its own parentheses) switched on, and "#![enable(...)]" lines naming them change nothing.
// A strict read (`ReadOptions::strict()`, the user files) starts with implicit_some off: there
// a bare optional value is an error unless the text's own "#![enable(implicit_some)]" line
// switches it on.
//
// Writing goes through a `Writer` with `WriteOptions`: the definition form (two blanks per
// level, no record names, both extension lines first) or the user-file form (four spaces, record
// names, the implicit_some line, floats without exponent). Every list, map and record puts one
// element per line with a comma after each; tuples stay on one line.
//
// Codecs exist here for bool, integers, float/double, std::string, std::optional, std::vector,
// std::array and std::pair (tuples) and std::map. data/field.hpp adds `Num`; data/record.hpp
// adds records and enums of records. A new member type gets its own `Codec` specialisation with
// `static bool read(const Node&, T&, Reader&)` and `static void write(Writer&, const T&)`.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace bv_assets::data::ron {

// The deepest nesting of brackets, braces and parentheses that is read.
inline constexpr int max_depth = 128;

enum class Kind : std::uint8_t {
  boolean,    // true, false
  number,     // any number-like token: its text is the source text
  string,     // "..." or r#"..."#, decoded into `str`
  character,  // 'c', decoded into `str`
  ident,      // a bare identifier: None, a unit case name
  tuple,      // (a, b), Name(a, b), () and Name()
  record,     // (key: value, ...) and Name(key: value, ...)
  list,       // [a, b]
  map,        // {k: v, ...}
};

class Reader;
namespace detail {
class Parser;
}

// One value of the tree, 48 bytes, so that the tree of a large file stays small: its texts
// and parts are pointer and length pairs into the source, the document's decoded strings and
// its node blocks.
class Node {
 public:
  Kind kind = Kind::ident;
  bool flag = false;        // the value of a boolean
  std::uint32_t begin = 0;  // source span [begin, end) of the whole value
  std::uint32_t end = 0;

  // ident: the identifier; tuple/record: the name before "(" (empty when none); else empty.
  std::string_view name() const { return named() ? text() : std::string_view{}; }
  // string/character: the decoded text; else empty.
  std::string_view str() const { return named() ? std::string_view{} : text(); }
  // A record's entry: its key (a raw identifier without its "r#"); else empty.
  std::string_view key() const {
    const std::string_view written(key_, key_size_);
    return written.starts_with("r#") ? written.substr(2) : written;
  }
  // Tuple and list elements; record entries; map: key, value, key, value, ...
  std::span<const Node> items() const { return {items_, item_count_}; }

 private:
  friend class detail::Parser;
  friend class Reader;

  bool named() const { return kind != Kind::string && kind != Kind::character; }
  std::string_view text() const { return {text_, text_size_}; }

  std::uint32_t text_size_ = 0;
  std::uint32_t key_size_ = 0;
  std::uint32_t item_count_ = 0;
  const char* text_ = nullptr;  // name or str, by kind
  const char* key_ = nullptr;  // the key as it stands in the source
  const Node* items_ = nullptr;
};
static_assert(std::is_trivially_copyable_v<Node> && std::is_trivially_destructible_v<Node>);
static_assert(sizeof(Node) <= 48);

// A parsed text. Nodes point into `source` (the caller's text, which must outlive the document),
// into `nodes` and into `decoded` (strings that held escapes). A document moves but does not
// copy: its nodes point into its own blocks.
struct Document {
  std::string_view source;
  Node root;
  // Blocks of nodes (plain storage: a node is trivially copyable and destructible); each
  // node's parts stand side by side in one block.
  std::vector<std::unique_ptr<std::byte[]>> nodes;
  std::deque<std::string> decoded;
  bool implicit_some_line = false;  // an "#![enable(...)]" line named implicit_some
};

struct ReadOptions {
  // Bare optional values are read whether or not the text enables implicit_some.
  bool implicit_some = true;

  // Definition and mission files.
  static constexpr ReadOptions lenient() { return {}; }
  // User files: bare optional values only after the text's "#![enable(implicit_some)]" line.
  static constexpr ReadOptions strict() { return {false}; }
};

// Parses one complete value; nothing but white space and comments may follow it.
[[nodiscard]] tl::expected<Document, std::string> parse(std::string_view text);

// "line:column: message" for a byte offset into `source` (both counted from 1, the column in
// characters).
std::string format_error(std::string_view source, std::size_t offset, std::string_view message);

// "a string", "a record", "the identifier `None`": for error messages.
std::string describe(const Node& node);

// Carries the source and the first error of a typed read.
class Reader {
 public:
  explicit Reader(std::string_view source, bool implicit_some = true)
      : source_(source), implicit_some_(implicit_some) {}

  // Whether an optional value may stand bare, without Some(...).
  bool implicit_some() const { return implicit_some_; }
  // A fresh reader over the same source with the same extensions, for trying an alternative.
  Reader probe() const { return Reader(source_, implicit_some_); }

  // Records an error at a node (or an offset) unless one is recorded already; returns false so
  // that readers can `return r.fail(...)`.
  bool fail(const Node& at, std::string message) { return fail_at(at.begin, std::move(message)); }
  bool fail_at(std::size_t offset, std::string message);
  // An error at a record entry's key (`entry` is a node of this reader's source).
  bool fail_at_key(const Node& entry, std::string message) {
    return fail_at(static_cast<std::size_t>(entry.key_ - source_.data()), std::move(message));
  }
  // "expected X, found Y".
  bool expected(const Node& at, std::string_view what);

  // The whole text being read.
  std::string_view source() const { return source_; }
  // The exact source text of a node.
  std::string_view source_of(const Node& node) const {
    return source_.substr(node.begin, node.end - node.begin);
  }
  bool failed() const { return failed_; }
  // The error as "line:column: message".
  std::string message() const { return format_error(source_, offset_, message_); }

 private:
  std::string_view source_;
  bool implicit_some_ = true;
  bool failed_ = false;
  std::size_t offset_ = 0;
  std::string message_;
};

struct WriteOptions {
  std::string_view indent = "  ";
  bool record_names = false;           // write a record's type name before its "("
  bool implicit_some_line = true;      // start with "#![enable(implicit_some)]"
  bool unwrap_variant_newtypes_line = true;  // then "#![enable(unwrap_variant_newtypes)]"
  // Floats as the shortest plain decimal that reads back the same (3000000000.0, never 3e9).
  bool plain_floats = false;

  // Definition and mission files: two blanks, no record names, both extension lines.
  static constexpr WriteOptions definitions() { return {}; }
  // User files: four spaces, record names, only the implicit_some line, plain floats.
  static constexpr WriteOptions user_file() { return {"    ", true, true, false, true}; }
};

class Writer {
 public:
  explicit Writer(WriteOptions options) : options_(options) {}

  const WriteOptions& options() const { return options_; }
  std::string& out() { return out_; }
  void raw(std::string_view text) { out_ += text; }
  void raw(char c) { out_ += c; }
  // A quoted string with escapes (never a raw string).
  void string(std::string_view text);
  // A line break followed by the indent of the current depth.
  void newline();
  // One level of nesting for a list, map or record (indented) or a tuple (on one line). The
  // writer refuses more than max_depth levels, as the reader does: `enter`/`push` return false
  // and the writer fails; the caller then writes nothing further of that value.
  bool push() {
    ++depth_;
    return enter();
  }
  void pop() {
    --depth_;
    leave();
  }
  bool enter() {
    if (++nesting_ > max_depth) {
      fail("nesting deeper than 128 levels");
      return false;
    }
    return !failed_;
  }
  void leave() { --nesting_; }

  // Writing fails only when a value cannot be written; the first message is kept.
  void fail(std::string message) {
    if (!failed_) error_ = std::move(message);
    failed_ = true;
  }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  WriteOptions options_;
  std::string out_;
  int depth_ = 0;
  int nesting_ = 0;
  bool failed_ = false;
  std::string error_;
};

// The primary template; each supported type has a specialisation.
template <class T, class = void>
struct Codec;

// --- the typed entry points ---------------------------------------------------------------

// Reads a whole text as one T.
template <class T>
[[nodiscard]] tl::expected<T, std::string> read(std::string_view text,
                                                ReadOptions options = ReadOptions::lenient()) {
  auto doc = parse(text);
  if (!doc) return tl::unexpected(std::move(doc.error()));
  Reader r(text, options.implicit_some || doc->implicit_some_line);
  T value{};
  if (!Codec<T>::read(doc->root, value, r)) return tl::unexpected(r.message());
  return value;
}

// Writes one value: the extension lines the options ask for, then the value (no final line
// break).
template <class T>
[[nodiscard]] tl::expected<std::string, std::string> write(const T& value, WriteOptions options) {
  Writer w(options);
  if (options.implicit_some_line) w.raw("#![enable(implicit_some)]\n");
  if (options.unwrap_variant_newtypes_line) w.raw("#![enable(unwrap_variant_newtypes)]\n");
  Codec<T>::write(w, value);
  if (w.failed()) return tl::unexpected(w.error());
  return std::move(w.out());
}

// --- codecs of the basic types ------------------------------------------------------------

template <>
struct Codec<bool> {
  static bool read(const Node& n, bool& out, Reader& r) {
    if (n.kind != Kind::boolean) return r.expected(n, "a boolean");
    out = n.flag;
    return true;
  }
  static void write(Writer& w, bool v) { w.raw(v ? "true" : "false"); }
};

template <>
struct Codec<std::string> {
  static bool read(const Node& n, std::string& out, Reader& r) {
    if (n.kind != Kind::string) return r.expected(n, "a string");
    out.assign(n.str());
    return true;
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

namespace detail {
// Decimal whole number with an optional sign; false when it is not one or out of range.
template <class Int>
bool parse_int(std::string_view text, Int& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  if constexpr (std::is_unsigned_v<Int>) {
    if (text.front() == '-') return false;
  }
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 10);
  return ec == std::errc{} && p == text.data() + text.size();
}
bool parse_float(std::string_view text, double& out);
bool parse_float(std::string_view text, float& out);
void write_float(Writer& w, double v);
void write_float(Writer& w, float v);
}  // namespace detail

template <class Int>
struct Codec<Int, std::enable_if_t<std::is_integral_v<Int> && !std::is_same_v<Int, bool> &&
                                   !std::is_same_v<Int, char>>> {
  static bool read(const Node& n, Int& out, Reader& r) {
    if (n.kind != Kind::number) return r.expected(n, "a whole number");
    const auto text = r.source_of(n);
    if (!detail::parse_int(text, out)) {
      return r.fail(n, "not a whole number in range: " + std::string(text));
    }
    return true;
  }
  static void write(Writer& w, Int v) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    w.raw(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  }
};

template <class Float>
struct Codec<Float, std::enable_if_t<std::is_floating_point_v<Float>>> {
  static bool read(const Node& n, Float& out, Reader& r) {
    if (n.kind != Kind::number && n.kind != Kind::ident) return r.expected(n, "a number");
    const auto text = r.source_of(n);
    if (!detail::parse_float(text, out)) return r.fail(n, "not a number: " + std::string(text));
    return true;
  }
  static void write(Writer& w, Float v) { detail::write_float(w, v); }
};

// Optional values: None is unset, Some(x) and a bare x (implicit_some) are set. Written bare
// when set, as None when unset.
template <class T>
struct Codec<std::optional<T>> {
  static bool read(const Node& n, std::optional<T>& out, Reader& r) {
    if (n.kind == Kind::ident && n.name() == "None") {
      out.reset();
      return true;
    }
    const Node* inner = &n;
    if (n.kind == Kind::tuple && n.name() == "Some") {
      if (n.items().size() != 1) return r.fail(n, "Some takes exactly one value");
      inner = &n.items()[0];
    } else if (!r.implicit_some()) {
      return r.expected(n, "`Some(...)` or `None` (a bare value needs #![enable(implicit_some)])");
    }
    // Read in place: on failure the whole read fails, so the partial value is never seen.
    return Codec<T>::read(*inner, out.emplace(), r);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.raw("None");
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(const Node& n, std::vector<T>& out, Reader& r) {
    if (n.kind != Kind::list) return r.expected(n, "a list");
    out.clear();
    out.reserve(n.items().size());
    for (const auto& item : n.items()) {
      out.emplace_back();
      if (!Codec<T>::read(item, out.back(), r)) return false;
    }
    return true;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    if (v.empty()) {
      w.raw("[]");
      return;
    }
    w.raw('[');
    if (!w.push()) return w.pop();
    for (const auto& item : v) {
      w.newline();
      Codec<T>::write(w, item);
      w.raw(',');
    }
    w.pop();
    w.newline();
    w.raw(']');
  }
};

namespace detail {
inline bool check_tuple(const Node& n, std::size_t count, Reader& r) {
  if (n.kind != Kind::tuple || !n.name().empty()) return r.expected(n, "a tuple");
  if (n.items().size() != count) {
    return r.fail(n, "expected a tuple of " + std::to_string(count) + " elements, found " +
                         std::to_string(n.items().size()));
  }
  return true;
}
}  // namespace detail

// Fixed-size arrays are tuples written on one line: "(1, 0, 0, 0)".
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static bool read(const Node& n, std::array<T, N>& out, Reader& r) {
    if (!detail::check_tuple(n, N, r)) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!Codec<T>::read(n.items()[i], out[i], r)) return false;
    }
    return true;
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.raw('(');
    if (w.enter()) {
      for (std::size_t i = 0; i < N; ++i) {
        if (i) w.raw(", ");
        Codec<T>::write(w, v[i]);
      }
    }
    w.leave();
    w.raw(')');
  }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static bool read(const Node& n, std::pair<A, B>& out, Reader& r) {
    return detail::check_tuple(n, 2, r) && Codec<A>::read(n.items()[0], out.first, r) &&
           Codec<B>::read(n.items()[1], out.second, r);
  }
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.raw('(');
    if (w.enter()) {
      Codec<A>::write(w, v.first);
      w.raw(", ");
      Codec<B>::write(w, v.second);
    }
    w.leave();
    w.raw(')');
  }
};

// Whether a map of this type keeps the later value of a key given twice instead of refusing
// the text; specialise it as true for such a map.
template <class Map>
inline constexpr bool map_keeps_later_duplicate = false;

// Maps: "{ key: value, ... }", one entry per line. A key given twice is refused (or, where
// map_keeps_later_duplicate says so, its later value kept).
template <class K, class V>
struct Codec<std::map<K, V>> {
  static bool read(const Node& n, std::map<K, V>& out, Reader& r) {
    if (n.kind != Kind::map) return r.expected(n, "a map");
    out.clear();
    for (std::size_t i = 0; i + 1 < n.items().size(); i += 2) {
      K key{};
      if (!Codec<K>::read(n.items()[i], key, r)) return false;
      V value{};
      if (!Codec<V>::read(n.items()[i + 1], value, r)) return false;
      if constexpr (map_keeps_later_duplicate<std::map<K, V>>) {
        out.insert_or_assign(std::move(key), std::move(value));
      } else if (!out.emplace(std::move(key), std::move(value)).second) {
        return r.fail(n.items()[i], "duplicate map key");
      }
    }
    return true;
  }
  static void write(Writer& w, const std::map<K, V>& v) {
    if (v.empty()) {
      w.raw("{}");
      return;
    }
    w.raw('{');
    if (!w.push()) return w.pop();
    for (const auto& [key, value] : v) {
      w.newline();
      Codec<K>::write(w, key);
      w.raw(": ");
      Codec<V>::write(w, value);
      w.raw(',');
    }
    w.pop();
    w.newline();
    w.raw('}');
  }
};

// Untagged alternatives: a value is read as the first of Ts, in order, whose codec accepts it,
// and written bare as the alternative it holds. When none accepts it the error is "data did not
// match any variant of untagged enum <name>".
template <class... Ts>
bool read_untagged(const Node& n, std::variant<Ts...>& out, Reader& r, std::string_view name) {
  bool found = false;
  auto attempt = [&]<class T>(std::type_identity<T>) {
    if (found) return;
    Reader probe = r.probe();
    T value{};
    if (Codec<T>::read(n, value, probe)) {
      out.template emplace<T>(std::move(value));
      found = true;
    }
  };
  (attempt(std::type_identity<Ts>{}), ...);
  if (!found) return r.fail(n, "data did not match any variant of untagged enum " + std::string(name));
  return true;
}

template <class... Ts>
void write_untagged(Writer& w, const std::variant<Ts...>& v) {
  std::visit([&](const auto& value) { Codec<std::remove_cvref_t<decltype(value)>>::write(w, value); }, v);
}

}  // namespace bv_assets::data::ron

namespace bv_assets::data {

// Parses a whole RON text as one T, with the extensions implicit_some and
// unwrap_variant_newtypes on. The error names line and column.
template <class T>
[[nodiscard]] tl::expected<T, std::string> from_ron(std::string_view text) {
  return ron::read<T>(text);
}

// The header as comment lines: each line (split at "\n", a "\r" before the "\n" dropped) as
// "// " and the line, "//" alone for an empty line, each ended by "\n". An empty header gives
// nothing; a header ending with "\n" has no empty last line.
std::string header_comment(std::string_view header);

// A definition or mission file: the header comment, then the value in the definition form
// (both extension lines, two blanks per level), then a final line break.
template <class T>
[[nodiscard]] tl::expected<std::string, std::string> to_ron(std::string_view header, const T& value) {
  auto body = ron::write(value, ron::WriteOptions::definitions());
  if (!body) return tl::unexpected(std::move(body.error()));
  std::string out = header_comment(header);
  out += *body;
  out += '\n';
  return out;
}

}  // namespace bv_assets::data
