// Mission scripts through the lexer and the parser: any bytes give a token list or a
// "line N: ..." error, and a syntax tree or an error, without crashing or exhausting the stack
// (nesting is capped). A parsed tree copies to an equal tree with the same debug form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv_import/mis/lexer.hpp"
#include "bv_import/mis/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace mis = bv_import::mis;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tokens = mis::lexer::tokenize(text);
  if (tokens) {
    if (tokens->empty() || tokens->back().tok.kind != mis::lexer::Tok::Kind::Eof) __builtin_trap();
    for (const auto& t : *tokens) (void)mis::lexer::debug(t.tok);
  } else if (tokens.error().rfind("line ", 0) != 0) {
    __builtin_trap();
  }
  const auto tree = mis::parser::parse(text);
  if (!tree) {
    if (tree.error().rfind("line ", 0) != 0) __builtin_trap();
    return 0;
  }
  if (!tokens) __builtin_trap();  // the parser fails whenever the lexer does
  const auto copy = *tree;
  if (copy != *tree) __builtin_trap();
  for (std::size_t i = 0; i < copy.size(); ++i) {
    if (mis::ast::debug(copy[i]) != mis::ast::debug((*tree)[i])) __builtin_trap();
  }
  return 0;
}
