/*
 * Runs script texts through tokenize and compares the tokens, the error messages and the line
 * numbers with fixed tables. Successful token lists are turned into one line of debug text, so a
 * row of the table shows the whole result, the closing Eof included. Line numbers are not part of
 * that text and have a test of their own.
 */
#include "bv_import/mis/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv_import::mis::lexer {
namespace {

// The debug forms of the tokens, Eof included, joined with blanks.
std::string kinds(std::string_view text) {
  // A failure becomes text as well, so a row that should succeed shows the lexer's message when it
  // does not.
  const auto r = tokenize(text);
  if (!r) return "error: " + r.error();
  std::string out;
  for (const auto& t : *r) out += (out.empty() ? "" : " ") + debug(t.tok);
  return out;
}

TEST(MisLexer, TokenTable) {
  struct Case {
    std::string_view text;
    std::string_view tokens;
  };
  // Blanks matter around a percent sign: %b is a variable, % 2 an operator and a number. An open
  // block comment ends quietly at the end of the text. Keywords mind case, so IF is a name.
  // Integers stop at 4294967295; the next number becomes a float.
  const Case cases[] = {
      {"", "Eof"},
      {" \t\r\n// x\n/* y */", "Eof"},
      {"/* open", "Eof"},
      {"/*/ x */ y", "Ident(\"y\") Eof"},
      {"a / b", "Ident(\"a\") Sym(\"/\") Ident(\"b\") Eof"},
      {"%x%=2", "Var(\"%x\") Sym(\"%=\") Int(2) Eof"},
      {"a %b", "Ident(\"a\") Var(\"%b\") Eof"},
      {"a % 2", "Ident(\"a\") Sym(\"%\") Int(2) Eof"},
      {"$pref::Net::port", "Var(\"$pref::Net::port\") Eof"},
      {"$a:b", "Var(\"$a:b\") Eof"},
      {"$a:1", "Var(\"$a\") Sym(\":\") Int(1) Eof"},
      {"$a:", "Var(\"$a\") Sym(\":\") Eof"},
      {"IF if", "Ident(\"IF\") Sym(\"if\") Eof"},
      {"switch$(x)", "Sym(\"switch$\") Sym(\"(\") Ident(\"x\") Sym(\")\") Eof"},
      {"Foo::bar", "Ident(\"Foo\") Sym(\"::\") Ident(\"bar\") Eof"},
      {"0xff 0XFFFFFFFF", "Int(255) Int(4294967295) Eof"},
      {"4294967295 4294967296", "Int(4294967295) Float(4294967296.0) Eof"},
      {".5 x.5", "Float(0.5) Ident(\"x\") Float(0.5) Eof"},
      {"1. 1e 2e3 1.5E-1", "Int(1) Sym(\".\") Int(1) Ident(\"e\") Float(2000.0) Float(0.15) Eof"},
      {"-5", "Sym(\"-\") Int(5) Eof"},
      {"!$= <<= << =", "Sym(\"!$=\") Sym(\"<<=\") Sym(\"<<\") Sym(\"=\") Eof"},
      {"\"a'b\" 'x\"y'", "Str(\"a'b\") Tagged(\"x\\\"y\") Eof"},
      {R"('\c1hi')", "Tagged(\"\\u{3}hi\") Eof"},
      {R"("\x41\x+f\cr\cp\co\c9" "\n\t\\\"\q")",
       "Str(\"A\\u{f}\\u{f}\\u{10}\\u{11}\\u{f}\") Str(\"\\n\\t\\\\\\\"q\") Eof"},
      {"\u00a0a\u3000b", "Ident(\"a\") Ident(\"b\") Eof"},
      {"\"\u00e9\"", "Str(\"\u00e9\") Eof"},
      {R"("\x00\x7f")", "Str(\"\\0\\u{7f}\") Eof"},
  };
  for (const auto& c : cases) EXPECT_EQ(kinds(c.text), c.tokens) << c.text;
}

TEST(MisLexer, ErrorTable) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // A string left open is reported on the line where it starts, here 2, not where the text ends.
  // 0x100000000 is one past 32 bits and fails, where a decimal would turn into a float.
  const Case cases[] = {
      {"#", "line 1: unexpected character '#'"},
      {"a\n\x01", "line 2: unexpected character '\\u{1}'"},
      {"$", "line 1: unexpected character '$'"},
      {"switch $(x)", "line 1: unexpected character '$'"},
      {"0x", "line 1: bad hex literal"},
      {"0x100000000", "line 1: bad hex literal"},
      {"'\\xZZ'", "line 1: bad \\x escape"},
      {"'\\x-1'", "line 1: bad \\x escape"},
      {"'\\x4", "line 1: bad \\x escape"},
      {"'\\cz'", "line 1: bad \\c escape"},
      {"'\\", "line 1: bad escape"},
      {"x\n\"one\ntwo\nthree", "line 2: unterminated string"},
  };
  for (const auto& c : cases) {
    const auto r = tokenize(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(MisLexer, LinesCountEveryLineFeed) {
  // Line feeds count in comments, in strings and straight after a backslash in a string; a
  // carriage return alone does not.
  const auto r = tokenize("a // c\nb /* \n */ \"x\\\ny\n\" c\rd\n");
  ASSERT_TRUE(r) << r.error();
  std::vector<std::uint32_t> lines;
  for (const auto& t : *r) lines.push_back(t.line);
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{1, 2, 3, 5, 5, 6}));
  // A backslash before a line feed is dropped and the line feed stays.
  EXPECT_EQ((*r)[2].tok, Tok::str("x\ny\n"));
}

TEST(MisLexer, TokensCompareByKindAndPayload) {
  EXPECT_EQ(Tok::floating(0.5), Tok::floating(0.5));
  // Equal numbers in different kinds are still different tokens.
  EXPECT_NE(Tok::integer(1), Tok::floating(1.0));
  EXPECT_NE(Tok::str("a"), Tok::tagged("a"));
  EXPECT_EQ(Tok::sym("if"), Tok::sym("if"));
}

}  // namespace
}  // namespace bv_import::mis::lexer
