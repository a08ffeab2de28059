/*
 * Cuts mission script text into tokens that each carry a line number, and prints tokens for error
 * messages. tokenize() hands the text to a Scanner, which first decodes it to code points and then
 * makes one forward pass, choosing a token reader by the next one or two characters. Position and
 * line number are shared by all readers and move only through step(). A successful result ends
 * with an Eof token; the first error replaces the whole result. Keywords and operators both come
 * out as Sym tokens, so the parser tells them apart by their text.
 */
#include "bv_import/mis/lexer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"

namespace bv_import::mis::lexer {
namespace {

// Matched with exact case. `SPC`, `TAB` and `NL` are here because they act as operators between
// expressions. `switch$` cannot match in the keyword loop, as `$` is not a word character; word()
// makes that token itself.
constexpr std::array<std::string_view, 22> kKeywords{
    "function", "package", "datablock", "new",   "if",     "else",  "while", "for",
    "do",       "switch",  "switch$",   "case",  "or",     "default", "return", "break",
    "continue", "true",    "false",     "SPC",   "TAB",    "NL"};

// Longer operators before their prefixes: the first entry that fits wins.
constexpr std::array<std::string_view, 48> kOperators{
    "!$=", "<<=", ">>=", "::", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>",
    "+=",  "-=",  "*=",  "/=", "%=", "&=", "|=", "^=", "++", "--", "$=", "+",
    "-",   "*",   "/",   "%",  "^",  "&",  "|",  "~",  "!",  "<",  ">",  "=",
    ".",   ",",   ";",   ":",  "?",  "(",  ")",  "[",  "]",  "{",  "}",  "@"};

// The control characters of the colour escapes \c0 to \c9.
constexpr std::array<char32_t, 10> kColourCodes{0x02, 0x03, 0x04, 0x05, 0x06,
                                                 0x07, 0x0B, 0x0C, 0x0E, 0x0F};

bool ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char32_t c) { return c >= '0' && c <= '9'; }
bool hex_digit(char32_t c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// ASCII only, which is what lets the readers below narrow such a character to `char` without loss.
bool word_char(char32_t c) { return ascii_letter(c) || digit(c) || c == '_'; }

// A character in single quotes for an error message, escaped like a text but for the quotes.
std::string debug_char(char32_t c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string one;
  bv_base::utf8::append(one, c);
  const std::string q = bv_base::text::quoted(one);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Good for one pass over one text: run() moves the position to the end and nothing resets it.
class Scanner {
 public:
  explicit Scanner(std::string_view text) {
    // A code point takes at least one byte, so the byte count is enough room for all of them.
    chars_.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) chars_.push_back(bv_base::utf8::next_char(text, pos));
  }

  tl::expected<std::vector<Token>, std::string> run() {
    std::vector<Token> out;
    while (i_ < chars_.size()) {
      // The order of the branches matters. Comments are tested before operators because `/` is one
      // too, variables before the operator `%`, and numbers before the operator `.`, so that `.5`
      // is a number and `.x` is not.
      const char32_t c = chars_[i_];
      if (white_space(c)) {
        step();
      } else if (c == '/' && at(1) == '/') {
        while (i_ < chars_.size() && chars_[i_] != '\n') step();
      } else if (c == '/' && at(1) == '*') {
        step(), step();
        while (i_ < chars_.size() && !(chars_[i_] == '*' && at(1) == '/')) step();
        if (i_ < chars_.size()) step(), step();
      } else if ((c == '$' || c == '%') && (ascii_letter(at(1)) || at(1) == '_' || at(1) == ':')) {
        out.push_back({variable(), line_});
      } else if (ascii_letter(c) || c == '_') {
        out.push_back({word(), line_});
      } else if (digit(c) || (c == '.' && digit(at(1)))) {
        const std::uint32_t line = line_;
        out.push_back({number(), line});
      } else if (c == '"' || c == '\'') {
        // A string may contain line breaks, so the line of its opening quote is kept before
        // reading moves the counter.
        const std::uint32_t line = line_;
        auto s = string(c);
        if (!s) return tl::unexpected(std::move(s).error());
        out.push_back({std::move(*s), line});
      } else if (auto op = operator_at()) {
        const std::uint32_t line = line_;
        for (std::size_t k = 0; k < op->size(); ++k) step();
        out.push_back({Tok::sym(std::string(*op)), line});
      } else {
        return fail(fmt::format("unexpected character {}", debug_char(c)));
      }
      // Number errors end up here: the placeholder token has already been added, but the whole
      // list is dropped.
      if (error_) return tl::unexpected(std::move(*error_));
    }
    out.push_back({Tok::eof(), line_});
    return out;
  }

 private:
  // Past the end this gives a value one above the largest code point, which matches none of the
  // character tests, so callers can look ahead without checking bounds.
  char32_t at(std::size_t ahead) const {
    return i_ + ahead < chars_.size() ? chars_[i_ + ahead] : char32_t{0x110000};
  }
  // The caller must make sure that a character is left. Line counting depends on each line break
  // passing through here.
  void step() {
    if (chars_[i_] == '\n') ++line_;
    ++i_;
  }
  // Lines count from 1, so 0 is free to mean the current line.
  tl::unexpected<std::string> fail(std::string_view message, std::uint32_t line = 0) const {
    return tl::unexpected(fmt::format("line {}: {}", line ? line : line_, message));
  }
  // Number scanning records its error and yields a placeholder token; run() reports it.
  void set_error(std::string_view message) {
    if (!error_) error_ = fmt::format("line {}: {}", line_, message);
  }

  // Keeps the leading `$` or `%` in the text. Double colons always belong to the name, a single
  // one only if a letter or underscore follows: `$a::b` and `$a:b` are one token each, but `$a:1`
  // ends after `$a` and leaves the colon for a ternary or a case.
  Tok variable() {
    std::string text;
    bv_base::utf8::append(text, chars_[i_]);
    step();
    while (i_ < chars_.size()) {
      const char32_t c = chars_[i_];
      if (word_char(c)) {
        text += static_cast<char>(c);
        step();
      } else if (c == ':' && at(1) == ':') {
        text += "::";
        step(), step();
      } else if (c == ':' && (ascii_letter(at(1)) || at(1) == '_')) {
        text += ':';
        step();
      } else {
        break;
      }
    }
    return Tok::var(std::move(text));
  }

  Tok word() {
    std::string text;
    while (i_ < chars_.size() && word_char(chars_[i_])) {
      text += static_cast<char>(chars_[i_]);
      step();
    }
    // The `$` has to follow directly; in `switch $x` the space makes it the start of a variable.
    if (text == "switch" && i_ < chars_.size() && chars_[i_] == '$') {
      step();
      return Tok::sym("switch$");
    }
    for (const auto k : kKeywords) {
      if (text == k) return Tok::sym(std::move(text));
    }
    return Tok::ident(std::move(text));
  }

  Tok number() {
    if (chars_[i_] == '0' && (at(1) == 'x' || at(1) == 'X')) {
      step(), step();
      std::string digits;
      while (i_ < chars_.size() && hex_digit(chars_[i_])) {
        digits += static_cast<char>(chars_[i_]);
        step();
      }
      std::uint32_t v = 0;
      const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
      // No digits after `0x`, or a value above 32 bits, is an error. Hexadecimal has no fallback
      // to a float as decimal has.
      if (digits.empty() || ec != std::errc{} || p != digits.data() + digits.size()) {
        set_error("bad hex literal");
      }
      return Tok::integer(v);
    }
    std::string text;
    auto take_digits = [&] {
      while (i_ < chars_.size() && digit(chars_[i_])) {
        text += static_cast<char>(chars_[i_]);
        step();
      }
    };
    take_digits();
    bool real = false;
    // A dot belongs to the number only if a digit follows, so `1.x` gives Int 1, the operator `.`
    // and a word.
    if (at(0) == '.' && digit(at(1))) {
      real = true;
      text += '.';
      step();
      take_digits();
    }
    if (at(0) == 'e' || at(0) == 'E') {
      // Looks past an optional sign before taking anything: `1e-5` is one number, while `3em`
      // gives Int 3 and the word `em`.
      const std::size_t sign = (at(1) == '+' || at(1) == '-') ? 1 : 0;
      if (digit(at(1 + sign))) {
        real = true;
        text += static_cast<char>(chars_[i_]);
        step();
        if (sign) text += static_cast<char>(chars_[i_]), step();
        take_digits();
      }
    }
    // Whole numbers that fit 32 bits stay integers. 4294967295 is an Int, but 4294967296 overflows
    // from_chars and becomes a Float.
    if (!real) {
      std::uint32_t v = 0;
      const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      if (ec == std::errc{} && p == text.data() + text.size()) return Tok::integer(v);
    }
    // The legacy reader rounds correctly and saturates to an infinity or zero out of range.
    return Tok::floating(bv_base::legacy::atof(text));
  }

  // Starts on the opening quote and passes the closing one. The kind of quote decides the token:
  // double quotes give Str, single quotes Tagged, and the other quote is ordinary text inside.
  [[nodiscard]] tl::expected<Tok, std::string> string(char32_t quote) {
    const std::uint32_t start = line_;
    step();
    std::string text;
    for (;;) {
      if (i_ >= chars_.size()) return fail("unterminated string", start);
      const char32_t c = chars_[i_];
      if (c == quote) {
        step();
        break;
      }
      if (c != '\\') {
        bv_base::utf8::append(text, c);
        step();
        continue;
      }
      step();
      if (i_ >= chars_.size()) return fail("bad escape");
      const char32_t e = chars_[i_];
      step();
      switch (e) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'x': {
          // Both characters after the `x` must exist before they are read.
          if (i_ + 2 > chars_.size()) return fail("bad \\x escape");
          const char32_t a = chars_[i_], b = chars_[i_ + 1];
          // The standard integer rule: a leading "+" is a sign, then hexadecimal digits.
          const bool ok = (hex_digit(a) || a == '+') && hex_digit(b);
          if (!ok) return fail("bad \\x escape");
          // Setting bit 0x20 turns an upper case letter into lower case, so 'F' and 'f' both give
          // 15.
          const auto value = [](char32_t h) {
            return digit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
          };
          // `\x41` gives 4 * 16 + 1 = 65, the letter A, and `\x+A` gives 10. The result is a code
          // point, so values from 0x80 up are appended as two UTF-8 bytes.
          const char32_t code = a == '+' ? value(b) : value(a) * 16 + value(b);
          step(), step();
          bv_base::utf8::append(text, code);
          break;
        }
        case 'c': {
          if (i_ >= chars_.size()) return fail("bad \\c escape");
          const char32_t k = chars_[i_];
          char32_t code = 0;
          if (digit(k)) {
            // The digit is the index: `\c3` takes the fourth entry, 0x05.
            code = kColourCodes[k - '0'];
          } else if (k == 'r') {
            code = 0x0F;
          } else if (k == 'p') {
            code = 0x10;
          } else if (k == 'o') {
            code = 0x11;
          } else {
            return fail("bad \\c escape");
          }
          step();
          bv_base::utf8::append(text, code);
          break;
        }
        // Any other escaped character stands for itself, which covers quotes and the backslash.
        default: bv_base::utf8::append(text, e);
      }
    }
    return quote == '"' ? Tok::str(std::move(text)) : Tok::tagged(std::move(text));
  }

  // Does not move the position; run() steps over the match. The pointer goes into the constant
  // table, so it stays valid. An entry longer than the remaining text is skipped, which lets a
  // lone `<` at the end still match.
  const std::string_view* operator_at() const {
    for (const auto& op : kOperators) {
      if (i_ + op.size() > chars_.size()) continue;
      bool match = true;
      for (std::size_t k = 0; k < op.size() && match; ++k) {
        match = chars_[i_ + k] == static_cast<char32_t>(op[k]);
      }
      if (match) return &op;
    }
    return nullptr;
  }

  std::u32string chars_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::optional<std::string> error_;
};

}  // namespace

// The Unicode white space characters, so a no-break space between tokens is skipped like a plain
// one.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Compares just the member that the kind uses; the others carry no meaning for that kind.
bool Tok::operator==(const Tok& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Int: return uint == o.uint;
    case Kind::Float: return number == o.number;
    case Kind::Eof: return true;
    default: return text == o.text;
  }
}

std::string debug_text(std::string_view text) { return bv_base::text::quoted(text); }

std::string debug_float(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // Without a precision to_chars gives the shortest text that reads back as the same double, which
  // fits well within this buffer.
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  std::string out(buf.data(), r.ptr);
  // Keeps a whole float apart from an integer: 1 becomes "1.0", while "0.5" and "1e+30" already
  // show what they are.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string debug(const Tok& tok) {
  switch (tok.kind) {
    case Tok::Kind::Ident: return "Ident(" + debug_text(tok.text) + ")";
    case Tok::Kind::Var: return "Var(" + debug_text(tok.text) + ")";
    case Tok::Kind::Int: return fmt::format("Int({})", tok.uint);
    case Tok::Kind::Float: return "Float(" + debug_float(tok.number) + ")";
    case Tok::Kind::Str: return "Str(" + debug_text(tok.text) + ")";
    case Tok::Kind::Tagged: return "Tagged(" + debug_text(tok.text) + ")";
    case Tok::Kind::Sym: return "Sym(" + debug_text(tok.text) + ")";
    case Tok::Kind::Eof: break;
  }
  return "Eof";
}

tl::expected<std::vector<Token>, std::string> tokenize(std::string_view text) {
  return Scanner(text).run();
}

}  // namespace bv_import::mis::lexer
