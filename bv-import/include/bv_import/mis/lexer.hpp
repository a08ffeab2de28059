// The tokens of a mission script. `tokenize` turns the decoded text (UTF-8) into a token list
// that always ends with one Eof token, or fails with "line N: message" naming the first fault.
// Nothing of the script is evaluated here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace bv_import::mis::lexer {

struct Tok {
  enum class Kind : std::uint8_t { Ident, Var, Int, Float, Str, Tagged, Sym, Eof };

  Kind kind = Kind::Eof;
  std::string text;          // Ident, Var (sigil included), Str, Tagged, Sym
  std::uint32_t uint = 0;    // Int
  double number = 0.0;       // Float

  static Tok ident(std::string t) { return {Kind::Ident, std::move(t), 0, 0.0}; }
  static Tok var(std::string t) { return {Kind::Var, std::move(t), 0, 0.0}; }
  static Tok integer(std::uint32_t v) { return {Kind::Int, {}, v, 0.0}; }
  static Tok floating(double v) { return {Kind::Float, {}, 0, v}; }
  static Tok str(std::string t) { return {Kind::Str, std::move(t), 0, 0.0}; }
  static Tok tagged(std::string t) { return {Kind::Tagged, std::move(t), 0, 0.0}; }
  static Tok sym(std::string t) { return {Kind::Sym, std::move(t), 0, 0.0}; }
  static Tok eof() { return {}; }

  bool is_sym(std::string_view s) const { return kind == Kind::Sym && text == s; }

  // Same kind and equal payload (a Float by floating-point equality).
  bool operator==(const Tok& o) const;
};

struct Token {
  Tok tok;
  std::uint32_t line = 1;  // line of the token's first character, from 1
  bool operator==(const Token&) const = default;
};

// Unicode White_Space: what the lexer skips between tokens.
bool white_space(char32_t c);

// A text in double quotes with backslash, quote, \n, \r, \t, \0 escaped and other control
// characters as \u{hex}; shared by the token and syntax-tree debug forms.
std::string debug_text(std::string_view text);
// A double in its shortest round-trip form, always with a fraction or an exponent ("1.0").
std::string debug_float(double v);
// The kind's name and its payload: Ident("a"), Int(5), Float(0.5), Sym("::"), Eof.
std::string debug(const Tok& tok);

[[nodiscard]] tl::expected<std::vector<Token>, std::string> tokenize(std::string_view text);

}  // namespace bv_import::mis::lexer
