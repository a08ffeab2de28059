#include "bv_assets/data/ron.hpp"

#include <bv_base/utf8.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bv_assets::data::ron {

namespace {

// Character classes, looked up in one table: the scanner's loops test a bit instead of a chain
// of comparisons.
enum CharClass : std::uint8_t {
  space = 1,        // blank, tab, line feed, carriage return
  ident_start = 2,  // a-z A-Z _
  ident_char = 4,   // ident_start and 0-9
  digit = 8,        // 0-9
  number_char = 16,  // ident_char and "."
  blank_start = 32,  // space and "/": what may begin white space or a comment
  number_start = 64  // digit, "-", "+" and ".": what begins a number token
};

constexpr std::array<std::uint8_t, 256> char_classes = [] {
  std::array<std::uint8_t, 256> t{};
  for (const char c : {' ', '\t', '\n', '\r'}) t[static_cast<unsigned char>(c)] = space;
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool dec = c >= '0' && c <= '9';
    if (letter) t[c] |= ident_start | ident_char | number_char;
    if (dec) t[c] |= digit | ident_char | number_char;
  }
  t['.'] |= number_char;
  for (const char c : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '-', '+', '.'}) {
    t[static_cast<unsigned char>(c)] |= number_start;
  }
  for (const char c : {' ', '\t', '\n', '\r', '/'}) t[static_cast<unsigned char>(c)] |= blank_start;
  return t;
}();

constexpr bool has_class(char c, CharClass cls) {
  return (char_classes[static_cast<unsigned char>(c)] & cls) != 0;
}
constexpr bool is_ident_start(char c) { return has_class(c, ident_start); }
constexpr bool is_ident_char(char c) { return has_class(c, ident_char); }
constexpr bool is_digit(char c) { return has_class(c, digit); }
constexpr bool is_space(char c) { return has_class(c, space); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The parser's stack of nodes: pushing one costs a compare and the store of an empty node,
// growing (by doubling) is out of line.
class NodeStack {
 public:
  std::size_t size() const { return size_; }
  Node& operator[](std::size_t i) { return data_[i]; }
  Node* at(std::size_t i) { return data_.get() + i; }
  [[gnu::always_inline]] Node& push() {
    if (size_ == capacity_) grow();
    data_[size_] = Node{};
    return data_[size_++];
  }
  void pop_to(std::size_t size) { size_ = size; }

 private:
  [[gnu::noinline]] void grow() {
    capacity_ = std::max<std::size_t>(1024, 2 * capacity_);
    auto next = std::make_unique_for_overwrite<Node[]>(capacity_);
    std::copy(data_.get(), data_.get() + size_, next.get());
    data_ = std::move(next);
  }

  std::unique_ptr<Node[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace

// Recursive descent over the text. Every look at a character goes through peek/at, which
// return NUL past the end, so no path reads beyond the text; depth is bounded by max_depth.
//
// Nodes are built in place on one stack: a group's parts stand above it while they are read,
// and when the group closes they move together into the document's current block of nodes. So
// each node is written once and moved once, and the tree costs a few large allocations instead
// of a vector per group. Since the stack grows while a node's parts are read, a node being
// built is named by its index on the stack, never held by reference across a nested value.
class detail::Parser {
 public:
  Parser(std::string_view text, Document& doc) : s_(text), doc_(doc) {}

  [[nodiscard]] tl::expected<void, std::string> run() {
    if (s_.size() > std::numeric_limits<std::uint32_t>::max() - 1) {
      return tl::unexpected(std::string("text too large"));
    }
    if (!skip_blank() || !attributes() || !part(0) || !skip_blank()) {
      return tl::unexpected(format_error(s_, err_pos_, err_));
    }
    if (pos_ < s_.size()) {
      fail("trailing characters after the value");
      return tl::unexpected(format_error(s_, err_pos_, err_));
    }
    doc_.root = parts_[0];
    return {};
  }

 private:
  using Index = std::size_t;  // a node's place on the stack of parts

  char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  // The first index from `i` on whose character is not of class `cls` (or the text's size).
  template <CharClass cls>
  [[gnu::always_inline]] std::size_t span_end(std::size_t i) const {
    const char* const text = s_.data();
    const std::size_t size = s_.size();
#if defined(__SSE2__)
    if constexpr (cls == ident_char || cls == number_char) {
      // Identifiers and numbers: sixteen bytes are classed at once and the first one outside
      // the class ends the run, so the run's end costs one guess instead of one per character.
      const __m128i extra = _mm_set1_epi8(cls == number_char ? '.' : '_');
      while (i + 16 <= size) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i lower = _mm_or_si128(c, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)),
                                            _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
        const __m128i in = _mm_or_si128(_mm_or_si128(letter, digit),
                                        _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('_')),
                                                     _mm_cmpeq_epi8(c, extra)));
        const unsigned outside = ~static_cast<unsigned>(_mm_movemask_epi8(in)) & 0xFFFFu;
        if (outside != 0) return i + static_cast<std::size_t>(std::countr_zero(outside));
        i += 16;
      }
    }
#endif
    while (i < size && has_class(text[i], cls)) ++i;
    return i;
  }
  // The first index from `i` on that holds `"` or a backslash (or the text's size).
  std::size_t quote_or_escape(std::size_t i) const {
    const char* const text = s_.data();
    const std::size_t size = s_.size();
#if defined(__SSE2__)
    while (i + 16 <= size) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('"')),
                                        _mm_cmpeq_epi8(c, _mm_set1_epi8('\\')));
      const auto found = static_cast<unsigned>(_mm_movemask_epi8(stop));
      if (found != 0) return i + static_cast<std::size_t>(std::countr_zero(found));
      i += 16;
    }
#endif
    while (i < size && text[i] != '"' && text[i] != '\\') ++i;
    return i;
  }
  char peek() const { return at(pos_); }
  bool eof() const { return pos_ >= s_.size(); }

  bool fail(std::string message) { return fail_at(pos_, std::move(message)); }
  bool fail_at(std::size_t pos, std::string message) {
    err_pos_ = pos;
    err_ = std::move(message);
    return false;
  }

  // The first index from `i` on that is not white space. Indentation comes in runs of blanks,
  // taken eight at a time: the first byte of a word that is not a blank ends the run unless it
  // is another space character (a line break or tab).
  [[gnu::always_inline]] std::size_t spaces_end(std::size_t i) const {
    const char* const text = s_.data();
    const std::size_t size = s_.size();
    if constexpr (std::endian::native == std::endian::little) {
      constexpr std::uint64_t blanks = 0x2020202020202020ull;
      while (i + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, text + i, 8);
        const std::uint64_t other = word ^ blanks;
        if (other == 0) {
          i += 8;
          continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(other)) / 8;
        if (!is_space(text[i])) return i;
        ++i;
      }
    }
    return span_end<space>(i);
  }

  // White space, line comments and nested block comments. Most calls stand on a character that
  // begins neither, and return at once.
  [[gnu::always_inline]] bool skip_blank() {
    if (pos_ < s_.size() && !has_class(s_[pos_], blank_start)) return true;
    // One blank before a value ("key: value", "(a, b)") is the other common case.
    if (pos_ + 1 < s_.size() && s_[pos_] == ' ' && !has_class(s_[pos_ + 1], blank_start)) {
      ++pos_;
      return true;
    }
    return skip_blank_run();
  }
  // White space where a list's or record's next entry begins: most often a line break and the
  // next line's indent, taken here without the call into the general loop. The entries of one
  // list or record mostly share their indent (`indent`, that of the entry before, below 8): when
  // the blanks are where it says, the next entry's place is known without waiting for the scan
  // of the blanks, and the loads that confirm it run beside the reading of the entry.
  [[gnu::always_inline]] bool skip_blank_to_entry(std::size_t& indent) {
    if (pos_ < s_.size() && s_[pos_] == '\n') {
      const std::size_t guess = pos_ + 1 + indent;
      if (guess + 8 <= s_.size() && !has_class(s_[guess], blank_start)) {
        std::uint64_t word;
        std::memcpy(&word, s_.data() + pos_ + 1, 8);
        const std::uint64_t mask = (std::uint64_t{1} << (8 * indent)) - 1;
        if (((word ^ 0x2020202020202020ull) & mask) == 0) {
          pos_ = guess;
          return true;
        }
      }
      const std::size_t next = spaces_end(pos_ + 1);
      if (next < s_.size() && !has_class(s_[next], blank_start)) {
        if (next - pos_ - 1 < 8) indent = next - pos_ - 1;
        pos_ = next;
        return true;
      }
    }
    return skip_blank();
  }
  bool skip_blank_run() {
    while (pos_ < s_.size()) {
      if (is_space(s_[pos_])) {
        // A line break and the next line's indent: most often a value or key follows.
        pos_ = spaces_end(pos_ + 1);
        if (pos_ < s_.size() && !has_class(s_[pos_], blank_start)) return true;
      } else {
        return skip_comments();
      }
    }
    return true;
  }
  // Comments and the blanks between and after them.
  [[gnu::noinline]] bool skip_comments() {
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (is_space(c)) {
        pos_ = spaces_end(pos_ + 1);
      } else if (c == '/' && at(pos_ + 1) == '/') {
        const auto nl = s_.find('\n', pos_);
        pos_ = nl == std::string_view::npos ? s_.size() : nl + 1;
      } else if (c == '/' && at(pos_ + 1) == '*') {
        const std::size_t start = pos_;
        pos_ += 2;
        std::size_t level = 1;
        while (level > 0) {
          if (pos_ >= s_.size()) return fail_at(start, "unterminated block comment");
          if (s_[pos_] == '/' && at(pos_ + 1) == '*') {
            ++level;
            pos_ += 2;
          } else if (s_[pos_] == '*' && at(pos_ + 1) == '/') {
            --level;
            pos_ += 2;
          } else {
            ++pos_;
          }
        }
      } else {
        break;
      }
    }
    return true;
  }

  [[gnu::always_inline]] bool expect(char c) {
    if (peek() != c) return fail_expected(c);
    ++pos_;
    return true;
  }
  [[gnu::noinline, gnu::cold]] bool fail_expected(char c) {
    return fail(fmt::format("expected `{}`", c));
  }

  // An identifier at pos_ (a raw identifier r#name gives name); empty when there is none.
  [[gnu::always_inline]] std::string_view identifier() {
    std::size_t start = pos_;
    if (peek() == 'r' && at(pos_ + 1) == '#' && is_ident_start(at(pos_ + 2))) start += 2;
    if (!is_ident_start(at(start))) return {};
    const std::size_t end = span_end<ident_char>(start + 1);
    pos_ = end;
    return {s_.data() + start, end - start};
  }

  // "#![enable(implicit_some, unwrap_variant_newtypes)]" lines before the value; the document
  // notes whether implicit_some was named. Other extensions are not supported.
  bool attributes() {
    while (peek() == '#') {
      if (at(pos_ + 1) != '!') return fail("expected `#!` to start an attribute");
      pos_ += 2;
      if (!skip_blank() || !expect('[') || !skip_blank()) return false;
      const std::size_t name_pos = pos_;
      if (identifier() != "enable") return fail_at(name_pos, "unknown attribute, expected `enable`");
      if (!skip_blank() || !expect('(')) return false;
      for (;;) {
        if (!skip_blank()) return false;
        if (peek() == ')') break;
        const std::size_t ext_pos = pos_;
        const auto ext = identifier();
        if (ext.empty()) return fail("expected an extension name");
        if (ext != "implicit_some" && ext != "unwrap_variant_newtypes") {
          return fail_at(ext_pos, fmt::format("unsupported extension `{}`", ext));
        }
        if (ext == "implicit_some") doc_.implicit_some_line = true;
        if (!skip_blank()) return false;
        if (peek() == ',') {
          ++pos_;
        } else if (peek() != ')') {
          return fail("expected `,` or `)`");
        }
      }
      ++pos_;
      if (!skip_blank() || !expect(']') || !skip_blank()) return false;
    }
    return true;
  }

  // Parses the value at pos_ into the stack's node `node`.
  [[gnu::noinline]] bool value(Index node, int depth) {
    if (!skip_blank()) return false;
    if (eof()) return fail("unexpected end of input, expected a value");
    parts_[node].begin = static_cast<std::uint32_t>(pos_);
    const char c = peek();
    bool ok;
    // Numbers first: most values of a definition file are numbers.
    if (has_class(c, number_start)) {
      ok = number(parts_[node]);
    } else if (c == '[') {
      ok = sequence(node, depth, Kind::list, ']');
    } else if (c == '{') {
      ok = map(node, depth);
    } else if (c == '(') {
      ok = group(node, depth);
    } else if (c == '"') {
      ok = string(parts_[node]);
    } else if (c == 'r' && (at(pos_ + 1) == '"' || (at(pos_ + 1) == '#' && !is_ident_start(at(pos_ + 2))))) {
      ok = raw_string(parts_[node]);
    } else if (c == '\'') {
      ok = character(parts_[node]);
    } else if (is_ident_start(c)) {
      const auto id = identifier();
      const std::size_t after = pos_;
      if (id == "true" || id == "false") {
        Node& n = parts_[node];
        n.kind = Kind::boolean;
        n.flag = id == "true";
        n.end = static_cast<std::uint32_t>(after);
        return true;
      }
      if (!skip_blank()) return false;
      set_text(parts_[node], id);
      if (peek() == '(') {
        ok = group(node, depth);
      } else {
        pos_ = after;
        Node& n = parts_[node];
        n.kind = Kind::ident;
        n.end = static_cast<std::uint32_t>(after);
        return true;
      }
    } else {
      return fail_unexpected(c);
    }
    if (!ok) return false;
    parts_[node].end = static_cast<std::uint32_t>(pos_);
    return true;
  }

  [[gnu::noinline, gnu::cold]] bool fail_unexpected(char c) {
    return fail(fmt::format("unexpected character `{}`", c));
  }

  bool enter(int depth) {
    if (depth + 1 > max_depth) {
      return fail(fmt::format("nesting deeper than {} levels", max_depth));
    }
    return true;
  }

  // [a, b, ...] or the positional form of (a, b, ...); a trailing comma is allowed.
  bool sequence(Index node, int depth, Kind kind, char close_char) {
    if (!enter(depth)) return false;
    parts_[node].kind = kind;
    ++pos_;
    const std::size_t base = parts_.size();
    std::size_t indent = 0;
    for (;;) {
      if (!skip_blank_to_entry(indent)) return false;
      if (peek() == close_char) break;
      if (!part(depth + 1) || !skip_blank()) return false;
      if (peek() == ',') {
        ++pos_;
      } else if (peek() != close_char) {
        return fail(fmt::format("expected `,` or `{}`", close_char));
      }
    }
    ++pos_;
    close(node, base);
    return true;
  }

  bool map(Index node, int depth) {
    if (!enter(depth)) return false;
    parts_[node].kind = Kind::map;
    ++pos_;
    const std::size_t base = parts_.size();
    for (;;) {
      if (!skip_blank()) return false;
      if (peek() == '}') break;
      if (!part(depth + 1) || !skip_blank() || !expect(':')) return false;
      if (!part(depth + 1) || !skip_blank()) return false;
      if (peek() == ',') {
        ++pos_;
      } else if (peek() != '}') {
        return fail("expected `,` or `}`");
      }
    }
    ++pos_;
    close(node, base);
    return true;
  }

  // "(" at pos_: a record when the first entry is `identifier :`, a tuple otherwise.
  bool group(Index node, int depth) {
    if (!enter(depth)) return false;
    const std::size_t open = pos_;
    ++pos_;
    if (!skip_blank()) return false;
    bool is_record = false;
    {
      const std::size_t save = pos_;
      if (!identifier().empty()) {
        if (!skip_blank()) return false;
        is_record = peek() == ':' && at(pos_ + 1) != ':';
      }
      pos_ = save;
    }
    if (!is_record) {
      pos_ = open;
      return sequence(node, depth, Kind::tuple, ')');
    }
    parts_[node].kind = Kind::record;
    const std::size_t base = parts_.size();
    std::size_t indent = 0;
    for (;;) {
      if (!skip_blank_to_entry(indent)) return false;
      if (peek() == ')') break;
      if (!number_entry()) {
        const std::size_t key_pos = pos_;
        if (identifier().empty()) return fail("expected a field name");
        const std::string_view key(s_.data() + key_pos, pos_ - key_pos);
        if (!skip_blank() || !expect(':')) return false;
        if (!part(depth + 1, key)) return false;
      }
      if (!skip_blank()) return false;
      if (peek() == ',') {
        ++pos_;
      } else if (peek() != ')') {
        return fail("expected `,` or `)`");
      }
    }
    ++pos_;
    close(node, base);
    return true;
  }

  // Number-like token: sign, digits, letters, "_", "." and a sign after an exponent letter. Its
  // meaning is left to the typed readers, which read its exact text.
  [[gnu::always_inline]] bool number(Node& n) {
    const std::size_t end = number_end(pos_);
    if (end == no_number) return fail("invalid number");
    pos_ = end;
    n.kind = Kind::number;
    return true;
  }
  static constexpr std::size_t no_number = std::numeric_limits<std::size_t>::max();
  // The end of the number token at `start`, or no_number when the text there is none.
  [[gnu::always_inline]] std::size_t number_end(std::size_t start) const {
    std::size_t i = start;
    if (at(i) == '-' || at(i) == '+') ++i;
    const std::size_t body = i;
    const bool hex = at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'X');
    i = span_end<number_char>(i);
    // A sign continues the token right after an exponent letter (not in a hex number).
    while (!hex && i > body && (at(i) == '+' || at(i) == '-') &&
           (s_[i - 1] == 'e' || s_[i - 1] == 'E')) {
      i = span_end<number_char>(i + 1);
    }
    // A token that starts with a digit holds one; only the rare others need a closer look.
    if (!is_digit(at(body))) {
      const auto text = s_.substr(body, i - body);
      const bool word = text == "inf" || text == "NaN";
      if (!word && (at(body) != '.' || std::none_of(text.begin(), text.end(), is_digit))) {
        return no_number;
      }
    }
    return i;
  }

  // The most common entry of a record, `key: number` (one blank after the colon), read
  // through local indexes, so that the place read stays in a register between the steps
  // instead of going to memory and back. False, with nothing read, for any other entry (and
  // for a faulty number, which the general path then reports).
  [[gnu::always_inline]] bool number_entry() {
    const char* const text = s_.data();
    const std::size_t size = s_.size();
    const std::size_t key = pos_;
    if (key + 2 >= size || !is_ident_start(text[key]) ||
        (text[key] == 'r' && text[key + 1] == '#')) {
      return false;
    }
    const std::size_t colon = span_end<ident_char>(key + 1);
    if (colon + 2 >= size || text[colon] != ':' || text[colon + 1] != ' ' ||
        !has_class(text[colon + 2], number_start)) {
      return false;
    }
    const std::size_t end = number_end(colon + 2);
    if (end == no_number) return false;
    Node& n = parts_.push();
    n.key_ = text + key;
    n.key_size_ = static_cast<std::uint32_t>(colon - key);
    n.kind = Kind::number;
    n.begin = static_cast<std::uint32_t>(colon + 2);
    n.end = static_cast<std::uint32_t>(end);
    pos_ = end;
    return true;
  }

  // Decodes one escape after a backslash at pos_ (pointing past the backslash).
  bool escape(std::string& out) {
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"': out += '"'; return true;
      case '\'': out += '\''; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case '0': out += '\0'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'x': {
        const int hi = hex_value(at(pos_));
        const int lo = hex_value(at(pos_ + 1));
        if (hi < 0 || lo < 0 || hi > 7) return fail_at(pos_ - 2, "invalid \\x escape");
        out += static_cast<char>(hi * 16 + lo);
        pos_ += 2;
        return true;
      }
      case 'u': {
        const std::size_t esc = pos_ - 2;
        if (peek() != '{') return fail_at(esc, "invalid \\u escape, expected `{`");
        ++pos_;
        std::uint32_t cp = 0;
        int count = 0;
        while (hex_value(peek()) >= 0 && count < 6) {
          cp = cp * 16 + static_cast<std::uint32_t>(hex_value(peek()));
          ++pos_;
          ++count;
        }
        if (count == 0 || peek() != '}') return fail_at(esc, "invalid \\u escape");
        ++pos_;
        if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
          return fail_at(esc, "\\u escape is not a character");
        }
        bv_base::utf8::append(out, cp);
        return true;
      }
      default:
        return fail_at(pos_ - 2, "invalid escape sequence");
    }
  }

  [[gnu::always_inline]] bool string(Node& n) {
    const std::size_t start = pos_;
    ++pos_;
    const std::size_t body = pos_;
    // Fast path: no escape, the text is a view of the source.
    pos_ = quote_or_escape(pos_);
    if (pos_ >= s_.size()) return fail_at(start, "unterminated string");
    if (s_[pos_] == '"') {
      n.kind = Kind::string;
      set_text(n, {s_.data() + body, pos_ - body});
      ++pos_;
      return true;
    }
    std::string out(s_.substr(body, pos_ - body));
    while (pos_ < s_.size() && s_[pos_] != '"') {
      if (s_[pos_] == '\\') {
        ++pos_;
        if (!escape(out)) return false;
      } else {
        out += s_[pos_++];
      }
    }
    if (pos_ >= s_.size()) return fail_at(start, "unterminated string");
    ++pos_;
    n.kind = Kind::string;
    set_text(n, doc_.decoded.emplace_back(std::move(out)));
    return true;
  }

  // r"..." and r#"..."# (any number of #); no escapes inside.
  bool raw_string(Node& n) {
    const std::size_t start = pos_;
    ++pos_;
    std::size_t hashes = 0;
    while (peek() == '#') {
      ++hashes;
      ++pos_;
    }
    if (peek() != '"') return fail_at(start, "invalid raw string");
    ++pos_;
    const std::size_t body = pos_;
    for (;;) {
      const auto q = s_.find('"', pos_);
      if (q == std::string_view::npos) return fail_at(start, "unterminated raw string");
      std::size_t k = 0;
      while (k < hashes && at(q + 1 + k) == '#') ++k;
      if (k == hashes) {
        n.kind = Kind::string;
        set_text(n, s_.substr(body, q - body));
        pos_ = q + 1 + hashes;
        return true;
      }
      pos_ = q + 1;
    }
  }

  bool character(Node& n) {
    const std::size_t start = pos_;
    ++pos_;
    std::string out;
    if (peek() == '\\') {
      ++pos_;
      if (!escape(out)) return false;
    } else {
      // One UTF-8 encoded character.
      const auto lead = static_cast<unsigned char>(peek());
      std::size_t len = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
      if (eof() || peek() == '\'') return fail_at(start, "invalid character literal");
      for (std::size_t i = 0; i < len && !eof(); ++i) out += s_[pos_++];
    }
    if (peek() != '\'') return fail_at(start, "invalid character literal");
    ++pos_;
    n.kind = Kind::character;
    set_text(n, doc_.decoded.emplace_back(std::move(out)));
    return true;
  }

  // Parses one value onto the stack of parts (a record's entry with its key as written).
  // A number, the most common value, is read here; any other value by `value`.
  [[gnu::always_inline]] bool part(int depth, std::string_view key = {}) {
    const Index node = parts_.size();
    Node& n = parts_.push();
    n.key_ = key.data();
    n.key_size_ = static_cast<std::uint32_t>(key.size());
    if (!skip_blank()) return false;
    if (pos_ < s_.size() && has_class(s_[pos_], number_start)) {
      n.begin = static_cast<std::uint32_t>(pos_);
      if (!number(n)) return false;
      n.end = static_cast<std::uint32_t>(pos_);
      return true;
    }
    return value(node, depth);
  }

  // A name or decoded text (the source is below 4 GiB, so its size fits).
  static void set_text(Node& n, std::string_view text) {
    n.text_ = text.data();
    n.text_size_ = static_cast<std::uint32_t>(text.size());
  }

  // Moves the parts from `base` up into the document's blocks as the items of `node`.
  void close(Index node, Index base) {
    const std::size_t count = parts_.size() - base;
    if (count == 0) return;
    if (block_left_ < count) {
      // Blocks grow with the text so far up to a size the allocator still serves from its
      // heap (larger ones are mapped and unmapped on every parse, each page faulted in anew).
      const std::size_t size = std::max(count, std::max<std::size_t>(256, block_size_));
      block_size_ = std::min(2 * size, max_block_nodes);
      doc_.nodes.push_back(std::make_unique_for_overwrite<std::byte[]>(size * sizeof(Node)));
      block_next_ = reinterpret_cast<Node*>(doc_.nodes.back().get());
      block_left_ = size;
    }
    Node* first = block_next_;
    std::uninitialized_copy(parts_.at(base), parts_.at(base + count), first);
    parts_.pop_to(base);
    block_next_ += count;
    block_left_ -= count;
    parts_[node].items_ = first;
    parts_[node].item_count_ = static_cast<std::uint32_t>(count);
  }

  static constexpr std::size_t max_block_nodes = (96 * 1024) / sizeof(Node);

  std::string_view s_;
  Document& doc_;
  NodeStack parts_;  // the stack of nodes being read
  Node* block_next_ = nullptr;
  std::size_t block_left_ = 0;
  std::size_t block_size_ = 0;
  std::size_t pos_ = 0;
  std::size_t err_pos_ = 0;
  std::string err_;
};

[[nodiscard]] tl::expected<Document, std::string> parse(std::string_view text) {
  tl::expected<Document, std::string> doc{Document{}};
  doc->source = text;
  detail::Parser p(text, *doc);
  if (auto ok = p.run(); !ok) return tl::unexpected(std::move(ok.error()));
  return doc;
}

std::string format_error(std::string_view source, std::size_t offset, std::string_view message) {
  if (offset > source.size()) offset = source.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (source[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; ++i) {
    // Count characters: UTF-8 continuation bytes do not start one.
    if ((static_cast<unsigned char>(source[i]) & 0xc0) != 0x80) ++column;
  }
  return fmt::format("{}:{}: {}", line, column, message);
}

std::string describe(const Node& n) {
  switch (n.kind) {
    case Kind::boolean: return "a boolean";
    case Kind::number: return "a number";
    case Kind::string: return "a string";
    case Kind::character: return "a character";
    case Kind::ident: return fmt::format("the identifier `{}`", n.name());
    case Kind::tuple:
      return n.name().empty() ? std::string("a tuple") : fmt::format("`{}(...)`", n.name());
    case Kind::record:
      return n.name().empty() ? std::string("a record") : fmt::format("`{}(...)`", n.name());
    case Kind::list: return "a list";
    case Kind::map: return "a map";
  }
  return "a value";
}

bool Reader::fail_at(std::size_t offset, std::string message) {
  if (!failed_) {
    failed_ = true;
    offset_ = offset;
    message_ = std::move(message);
  }
  return false;
}

bool Reader::expected(const Node& at, std::string_view what) {
  return fail(at, fmt::format("expected {}, found {}", what, describe(at)));
}

void Writer::string(std::string_view text) {
  out_ += '"';
  for (const char c : text) {
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out_ += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out_ += c;
        }
    }
  }
  out_ += '"';
}

void Writer::newline() {
  out_ += '\n';
  for (int i = 0; i < depth_; ++i) out_ += options_.indent;
}

namespace detail {

namespace {
template <class Float>
bool parse_float_impl(std::string_view text, Float& out) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text == "inf") {
    out = std::numeric_limits<Float>::infinity();
  } else if (text == "NaN") {
    out = std::numeric_limits<Float>::quiet_NaN();
  } else {
    // from_chars wants a digit first; RON allows ".5".
    if (text.empty() || !(is_digit(text.front()) || text.front() == '.')) return false;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out,
                                         std::chars_format::general);
    if (p != text.data() + text.size()) return false;
    if (ec == std::errc::result_out_of_range) {
      // Too large: infinity; too small: zero (from_chars leaves `out` unchanged).
      const bool big = text.find_first_of("eE") == std::string_view::npos ||
                       text[text.find_first_of("eE") + 1] != '-';
      out = big ? std::numeric_limits<Float>::infinity() : Float(0);
    } else if (ec != std::errc{}) {
      return false;
    }
  }
  if (negative) out = -out;
  return true;
}

template <class Float>
void write_float_impl(Writer& w, Float v) {
  if (std::isnan(v)) {
    w.raw("NaN");
    return;
  }
  if (std::isinf(v)) {
    w.raw(v < 0 ? "-inf" : "inf");
    return;
  }
  // A plain float is at most 39 digits before the point, a plain double 309; a fraction of
  // the smallest double needs some 770 characters.
  char buf[800];
  const auto res = w.options().plain_floats
                       ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                       : std::to_chars(buf, buf + sizeof buf, v);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  w.raw(text);
  if (text.find_first_of(".e") == std::string_view::npos) w.raw(".0");
}
}  // namespace

bool parse_float(std::string_view text, double& out) { return parse_float_impl(text, out); }
bool parse_float(std::string_view text, float& out) { return parse_float_impl(text, out); }
void write_float(Writer& w, double v) { write_float_impl(w, v); }
void write_float(Writer& w, float v) { write_float_impl(w, v); }

}  // namespace detail

}  // namespace bv_assets::data::ron

namespace bv_assets::data {

std::string header_comment(std::string_view header) {
  std::string out;
  while (!header.empty()) {
    const auto nl = header.find('\n');
    std::string_view line = header.substr(0, nl);
    if (nl != std::string_view::npos) {
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      header.remove_prefix(nl + 1);
    } else {
      header = {};
    }
    if (line.empty()) {
      out += "//\n";
    } else {
      out += "// ";
      out += line;
      out += '\n';
    }
  }
  return out;
}

}  // namespace bv_assets::data
