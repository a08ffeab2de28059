// Mission scripts through the lexer and the parser: any bytes give a token list or a
// "line N: ..." error, and a syntax tree or an error, without crashing or exhausting the stack
// (nesting is capped). Error lines lie inside the text. A script that parses, written twice
// on separate lines, lexes to its tokens twice (the second copy's lines shifted by the first
// copy's) and parses to its statements twice: top-level statements are independent (unless
// the script ends inside a block comment, which swallows the rest of any text).
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv_import/mis/lexer.hpp"
#include "bv_import/mis/parser.hpp"

namespace {

// "line N: ..." with N a line of `text`.
bool error_in_text(const std::string& error, std::string_view text) {
  if (error.rfind("line ", 0) != 0) return false;
  std::uint32_t line = 0;
  const auto [end, ec] = std::from_chars(error.data() + 5, error.data() + error.size(), line);
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  return ec == std::errc() && *end == ':' && line >= 1 && line <= lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace mis = bv_import::mis;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tokens = mis::lexer::tokenize(text);
  if (tokens) {
    if (tokens->empty() || tokens->back().tok.kind != mis::lexer::Tok::Kind::Eof) __builtin_trap();
    for (const auto& t : *tokens) (void)mis::lexer::debug(t.tok);
  } else if (!error_in_text(tokens.error(), text)) {
    __builtin_trap();
  }
  const auto tree = mis::parser::parse(text);
  if (!tree) {
    if (!error_in_text(tree.error(), text)) __builtin_trap();
    return 0;
  }
  if (!tokens) __builtin_trap();  // the parser fails whenever the lexer does
  // A block comment left open swallows whatever follows; such a script is not repeated.
  const auto probe = mis::lexer::tokenize(std::string(text) + "\nprobe");
  if (!probe || probe->size() != tokens->size() + 1) return 0;
  const std::string twice = std::string(text) + "\n" + std::string(text);
  const auto tokens2 = mis::lexer::tokenize(twice);
  if (!tokens2 || tokens2->size() != 2 * tokens->size() - 1) __builtin_trap();
  const std::uint32_t shift = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::size_t n = tokens->size() - 1;  // without the Eof token
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = (*tokens)[i];
    const auto& b = (*tokens2)[n + i];
    if ((*tokens2)[i].line != a.line || b.line != a.line + shift ||
        mis::lexer::debug(b.tok) != mis::lexer::debug(a.tok))
      __builtin_trap();
  }
  const auto tree2 = mis::parser::parse(twice);
  if (!tree2 || tree2->size() != 2 * tree->size()) __builtin_trap();
  for (std::size_t i = 0; i < tree->size(); ++i) {
    if ((*tree2)[i] != (*tree)[i] || (*tree2)[tree->size() + i] != (*tree)[i]) __builtin_trap();
  }
  return 0;
}
