// The recursive-descent parser of mission scripts: the whole language (functions, packages,
// control flow, expressions, declarations) becomes a syntax tree; nothing is evaluated.
// `switch` and `switch$` come out as chains of `If` statements. Nesting is capped so a hostile
// script cannot exhaust the stack. Errors read "line N: message, found <token>".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_import/mis/ast.hpp"
#include "bv_import/mis/lexer.hpp"

namespace bv_import::mis::parser {

template <class T>
using Result = tl::expected<T, std::string>;

// How deep expressions, statements and declarations may nest inside each other (each
// statement, expression, conditional, prefix operator and declaration level counts one, and
// so does each link of an operator, member or switch-case chain, since those nest in the tree).
inline constexpr std::size_t kMaxDepth = 400;

class Parser {
 public:
  explicit Parser(std::vector<lexer::Token> tokens);

  // Every top-level statement, in order; package functions carry their package's name.
  [[nodiscard]] Result<std::vector<ast::Stmt>> parse_all();

  lexer::Token next();
  bool is(std::string_view sym) const;
  bool eat(std::string_view sym);
  [[nodiscard]] Result<void> expect(std::string_view sym);
  [[nodiscard]] Result<std::string> ident();
  [[nodiscard]] Result<std::vector<ast::Expr>> args(std::string_view close);
  [[nodiscard]] Result<std::vector<ast::Stmt>> body();
  [[nodiscard]] Result<std::vector<ast::Stmt>> block();
  [[nodiscard]] Result<ast::Stmt> statement();
  [[nodiscard]] Result<ast::Expr> expr();
  [[nodiscard]] Result<ast::Expr> ternary();
  [[nodiscard]] Result<ast::Expr> binary(int level);
  [[nodiscard]] Result<ast::Expr> unary();
  [[nodiscard]] Result<ast::Expr> postfix();
  [[nodiscard]] Result<ast::Stmt> function(const std::optional<std::string>& package);
  [[nodiscard]] Result<ast::Expr> object_decl();

 private:
  // Counts one nesting level for its lifetime.
  class Depth {
   public:
    explicit Depth(Parser& p) : p_(p) { ++p_.depth_; }
    ~Depth() { --p_.depth_; }
    Depth(const Depth&) = delete;
    Depth& operator=(const Depth&) = delete;
   private:
    Parser& p_;
  };

  // Counts one nesting level per link of a chain the parser builds in a loop (operators,
  // members, switch cases): the links nest in the tree, and what is parsed after a link sits
  // below it.
  class Chain {
   public:
    explicit Chain(Parser& p) : p_(p) {}
    ~Chain() { p_.depth_ -= links_; }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    [[nodiscard]] Result<void> link() {
      if (auto ok = p_.enter(); !ok) return ok;
      ++p_.depth_, ++links_;
      return {};
    }
   private:
    Parser& p_;
    std::size_t links_ = 0;
  };

  const lexer::Token& current() const { return tokens_[pos_]; }
  tl::unexpected<std::string> error(const lexer::Token& at, std::string_view message) const;
  // Fails when the current nesting is already at kMaxDepth.
  [[nodiscard]] Result<void> enter() const;
  [[nodiscard]] Result<ast::Stmt> switch_statement();
  [[nodiscard]] Result<ast::Expr> primary();
  [[nodiscard]] Result<ast::ObjectDecl> declaration();

  std::vector<lexer::Token> tokens_;  // always ends with Eof
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

// Tokenizes and parses a script; a lexer error is returned unchanged.
[[nodiscard]] Result<std::vector<ast::Stmt>> parse(std::string_view text);

}  // namespace bv_import::mis::parser
