/*
 * Builds the syntax tree of a mission script by recursive descent over the token list. parse()
 * tokenizes the whole text first, then parse_all() reads functions, packages and statements until
 * Eof. Statements call expr(), which goes down through ternary(), binary(), unary() and postfix()
 * to primary(), from the loosest binding to the tightest. All methods share one position in the
 * tokens, and BV_TRY passes the first error straight up to the caller. Switches, increments and
 * comparisons with `!$=` have no node of their own and are rewritten into simpler ones.
 */
#include "bv_import/mis/parser.hpp"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_base/text.hpp"

namespace bv_import::mis::parser {

using lexer::Tok;
using lexer::Token;
namespace ex = ast::ex;
namespace st = ast::st;
using ast::Expr;
using ast::make;
using ast::make_stmt;
using ast::Stmt;

namespace {

// Only these three kinds may stand left of an assignment or before `++` and `--`.
bool assignable(const Expr& e) {
  return std::holds_alternative<ex::Var>(e.v) || std::holds_alternative<ex::ArrayVar>(e.v) ||
         std::holds_alternative<ex::Field>(e.v);
}

// Tells keywords from operators, since both are Sym tokens. `switch$` fails because of its last
// character.
bool letters_only(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

struct CompoundOp {
  std::string_view sym;
  ast::BinOp op;
};
constexpr std::array<CompoundOp, 10> kCompound{{{"+=", ast::BinOp::Add},
                                                {"-=", ast::BinOp::Sub},
                                                {"*=", ast::BinOp::Mul},
                                                {"/=", ast::BinOp::Div},
                                                {"%=", ast::BinOp::Mod},
                                                {"<<=", ast::BinOp::Shl},
                                                {">>=", ast::BinOp::Shr},
                                                {"&=", ast::BinOp::BitAnd},
                                                {"|=", ast::BinOp::BitOr},
                                                {"^=", ast::BinOp::Xor}}};

// The binary operators by precedence level, loosest first.
struct LevelOp {
  // A higher level binds tighter, and operators on one level group from the left.
  int level;
  std::string_view sym;
};
// The last entry only fills the array: its level is -1 and binary() starts at 0, so it never
// matches.
constexpr std::array<LevelOp, 25> kLevels{{{0, "||"},  {1, "&&"},  {2, "|"},   {3, "^"},  {4, "&"},
                                           {5, "=="},  {5, "!="},  {5, "$="},  {5, "!$="}, {6, "<"},
                                           {6, "<="},  {6, ">"},   {6, ">="},  {7, "@"},  {7, "SPC"},
                                           {7, "TAB"}, {7, "NL"},  {8, "<<"},  {8, ">>"}, {9, "+"},
                                           {9, "-"},   {10, "*"},  {10, "/"},  {10, "%"}, {-1, ""}}};
// Has to equal the highest level in the table, because binary() goes on to unary() above it and
// operators on a higher level would never be seen.
constexpr int kLastLevel = 10;

// Both lambdas move from the operands, so exactly one of them may run in a call. The final return
// stands for `%`; an operator added to kLevels without a branch here would silently become Mod.
Expr combine(std::string_view sym, Expr l, Expr r) {
  using ast::BinOp;
  const auto bin = [&](BinOp op) { return make(ex::Binary{op, std::move(l), std::move(r)}); };
  const auto cat = [&](ast::Sep s) { return make(ex::Concat{std::move(l), s, std::move(r)}); };
  if (sym == "||") return bin(BinOp::Or);
  if (sym == "&&") return bin(BinOp::And);
  if (sym == "|") return bin(BinOp::BitOr);
  if (sym == "^") return bin(BinOp::Xor);
  if (sym == "&") return bin(BinOp::BitAnd);
  if (sym == "==") return bin(BinOp::Eq);
  if (sym == "!=") return bin(BinOp::Ne);
  if (sym == "$=") return make(ex::StrEq{std::move(l), std::move(r)});
  // Text inequality is stored as Not around StrEq, so code that walks the tree meets only one text
  // comparison.
  if (sym == "!$=") {
    return make(ex::Unary{ast::UnOp::Not, make(ex::StrEq{std::move(l), std::move(r)})});
  }
  if (sym == "<") return bin(BinOp::Lt);
  if (sym == "<=") return bin(BinOp::Le);
  if (sym == ">") return bin(BinOp::Gt);
  if (sym == ">=") return bin(BinOp::Ge);
  if (sym == "@") return cat({ast::Sep::Kind::Cat, 0});
  if (sym == "SPC") return cat({ast::Sep::Kind::Char, ' '});
  if (sym == "TAB") return cat({ast::Sep::Kind::Char, '\t'});
  if (sym == "NL") return cat({ast::Sep::Kind::Char, '\n'});
  if (sym == "<<") return bin(BinOp::Shl);
  if (sym == ">>") return bin(BinOp::Shr);
  if (sym == "+") return bin(BinOp::Add);
  if (sym == "-") return bin(BinOp::Sub);
  if (sym == "*") return bin(BinOp::Mul);
  if (sym == "/") return bin(BinOp::Div);
  return bin(BinOp::Mod);
}

}  // namespace

Parser::Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {
  if (tokens_.empty() || tokens_.back().tok.kind != Tok::Kind::Eof) {
    const std::uint32_t line = tokens_.empty() ? 1 : tokens_.back().line;
    tokens_.push_back({Tok::eof(), line});
  }
}

tl::unexpected<std::string> Parser::error(const Token& at, std::string_view message) const {
  return tl::unexpected(fmt::format("line {}: {}, found {}", at.line, message, lexer::debug(at.tok)));
}

// Only tests the depth. Each caller creates a Depth guard right after this succeeds, so deeply
// nested input ends in an error message and not in a stack overflow.
Result<void> Parser::enter() const {
  if (depth_ > kMaxDepth) {
    return error(current(), fmt::format("nesting deeper than {} levels", kMaxDepth));
  }
  return {};
}

// Returns a copy, so callers may move the text out of it. On the final Eof the position stays
// where it is, and further calls give Eof again.
Token Parser::next() {
  Token t = tokens_[pos_];
  if (pos_ + 1 < tokens_.size()) ++pos_;
  return t;
}

bool Parser::is(std::string_view sym) const { return current().tok.is_sym(sym); }

bool Parser::eat(std::string_view sym) {
  if (!is(sym)) return false;
  next();
  return true;
}

Result<void> Parser::expect(std::string_view sym) {
  if (eat(sym)) return {};
  return error(current(), fmt::format("expected `{}`", sym));
}

// Keywords made of letters are accepted as names, so a field or method may be called `default` or
// `new`. The token is consumed even on failure, which is why the error names `t` and not the
// current token.
Result<std::string> Parser::ident() {
  Token t = next();
  if (t.tok.kind == Tok::Kind::Ident || (t.tok.kind == Tok::Kind::Sym && letters_only(t.tok.text))) {
    return std::move(t.tok.text);
  }
  return error(t, "expected identifier");
}

// Expects the opening bracket to be consumed already and consumes the closing one itself. An empty
// list is fine, and so is a comma before the closing bracket. At Eof expr() fails, which ends the
// loop.
Result<std::vector<Expr>> Parser::args(std::string_view close) {
  std::vector<Expr> out;
  while (!is(close)) {
    out.push_back(BV_TRY(expr()));
    if (!is(close)) BV_TRY(expect(","));
  }
  next();
  return out;
}

// A missing closing brace ends the loop too: at Eof statement() reports an error.
Result<std::vector<Stmt>> Parser::block() {
  BV_TRY(expect("{"));
  std::vector<Stmt> out;
  while (!is("}")) out.push_back(BV_TRY(statement()));
  next();
  return out;
}

// A single statement becomes a list of one, so `if (%a) f();` and `if (%a) { f(); }` give equal
// trees.
Result<std::vector<Stmt>> Parser::body() {
  if (is("{")) return block();
  std::vector<Stmt> out;
  out.push_back(BV_TRY(statement()));
  return out;
}

Result<std::vector<Stmt>> Parser::parse_all() {
  std::vector<Stmt> out;
  while (current().tok.kind != Tok::Kind::Eof) {
    // Functions are recognised only here and inside a package. Within a block the word reaches
    // primary() and is an error.
    if (is("function")) {
      out.push_back(BV_TRY(function(std::nullopt)));
    } else if (eat("package")) {
      const std::string package = BV_TRY(ident());
      BV_TRY(expect("{"));
      while (!is("}")) {
        // A stray Eof here fails in `function`'s expect, so the loop always ends.
        out.push_back(BV_TRY(function(package)));
      }
      next();
      // A package needs a semicolon after its closing brace, unlike a function.
      BV_TRY(expect(";"));
    } else {
      out.push_back(BV_TRY(statement()));
    }
  }
  return out;
}

Result<Stmt> Parser::function(const std::optional<std::string>& package) {
  BV_TRY(expect("function"));
  st::Function f;
  f.package = package;
  f.name = BV_TRY(ident());
  // The first name turns out to be the namespace once `::` follows: in `A::b` the `A` moves to
  // `ns` and `b` becomes the name.
  if (eat("::")) {
    f.ns = std::move(f.name);
    f.name = BV_TRY(ident());
  }
  BV_TRY(expect("("));
  while (!is(")")) {
    Token t = next();
    // Parameters keep their `%` or `$`, since the token text includes it.
    if (t.tok.kind != Tok::Kind::Var) return error(t, "expected argument");
    f.args.push_back(std::move(t.tok.text));
    if (!is(")")) BV_TRY(expect(","));
  }
  next();
  f.body = BV_TRY(block());
  return make_stmt(std::move(f));
}

Result<Stmt> Parser::statement() {
  BV_TRY(enter());
  const Depth depth(*this);
  if (eat("if")) {
    BV_TRY(expect("("));
    st::If s{BV_TRY(expr()), {}, {}};
    BV_TRY(expect(")"));
    s.then = BV_TRY(body());
    // The innermost open `if` sees the `else` first, so in `if (%a) if (%b) f(); else g();` the
    // `else` belongs to `%b`.
    if (eat("else")) s.els = BV_TRY(body());
    return make_stmt(std::move(s));
  }
  if (eat("do")) {
    st::DoWhile s;
    s.body = BV_TRY(body());
    BV_TRY(expect("while"));
    BV_TRY(expect("("));
    s.cond = BV_TRY(expr());
    BV_TRY(expect(")"));
    BV_TRY(expect(";"));
    return make_stmt(std::move(s));
  }
  if (eat("for")) {
    st::For s;
    BV_TRY(expect("("));
    if (!is(";")) s.init = BV_TRY(expr());
    BV_TRY(expect(";"));
    // The condition is required, unlike the start and step parts, so `for (;;)` is an error.
    s.cond = BV_TRY(expr());
    BV_TRY(expect(";"));
    if (!is(")")) {
      s.step.push_back(BV_TRY(expr()));
      while (eat(",")) s.step.push_back(BV_TRY(expr()));
    }
    BV_TRY(expect(")"));
    s.body = BV_TRY(body());
    return make_stmt(std::move(s));
  }
  if (eat("while")) {
    BV_TRY(expect("("));
    st::While s{BV_TRY(expr()), {}};
    BV_TRY(expect(")"));
    s.body = BV_TRY(body());
    return make_stmt(std::move(s));
  }
  if (eat("break")) {
    BV_TRY(expect(";"));
    return make_stmt(st::Break{});
  }
  if (eat("continue")) {
    BV_TRY(expect(";"));
    return make_stmt(st::Continue{});
  }
  if (eat("return")) {
    st::Return s;
    if (!is(";")) s.value = BV_TRY(expr());
    BV_TRY(expect(";"));
    return make_stmt(std::move(s));
  }
  // The keyword is left in place because switch_statement() reads from it which comparison to use.
  if (is("switch") || is("switch$")) return switch_statement();
  // A datablock as a statement ends right after its declaration. Going through expr() would also
  // allow operators or a member access behind it.
  if (is("datablock")) {
    Expr decl = BV_TRY(object_decl());
    BV_TRY(expect(";"));
    return make_stmt(st::Expr{std::move(decl)});
  }
  Expr e = BV_TRY(expr());
  BV_TRY(expect(";"));
  return make_stmt(st::Expr{std::move(e)});
}

// Rewrites a switch into nested If statements. `switch (%x) { case 1 or 2: f(); default: g(); }`
// becomes an If with the condition `%x == 1 || %x == 2`, f() as its `then` and g() as its `els`.
// `switch$` compares as text. The tree holds a copy of the subject for each value, so there is no
// single shared evaluation of it.
Result<Stmt> Parser::switch_statement() {
  const bool texts = next().tok.text == "switch$";
  BV_TRY(expect("("));
  const Expr subject = BV_TRY(expr());
  BV_TRY(expect(")"));
  BV_TRY(expect("{"));
  struct Case {
    Expr cond;
    std::vector<Stmt> body;
  };
  std::vector<Case> cases;
  std::vector<Stmt> defaults;
  Chain cases_chain(*this);
  // The three tokens that end a section. Bodies need no `break`, because each one becomes its own
  // branch and cannot run into the next.
  const auto section_end = [&] { return is("case") || is("default") || is("}"); };
  while (!eat("}")) {
    // A default may stand before, between or after the cases; its statements are collected and
    // still run only when no case matches.
    if (eat("default")) {
      BV_TRY(expect(":"));
      while (!section_end()) defaults.push_back(BV_TRY(statement()));
      continue;
    }
    BV_TRY(expect("case"));
    BV_TRY(cases_chain.link());  // the cases become nested `If` statements
    std::optional<Expr> cond;
    Chain values(*this);
    do {
      BV_TRY(values.link());
      // Reads no assignment at this level. The value ends by itself at `or` or at the colon, as
      // neither continues a complete ternary.
      Expr value = BV_TRY(ternary());
      Expr test = texts ? make(ex::StrEq{subject, std::move(value)})
                        : make(ex::Binary{ast::BinOp::Eq, subject, std::move(value)});
      cond = cond ? make(ex::Binary{ast::BinOp::Or, std::move(*cond), std::move(test)})
                  : std::move(test);
    } while (eat("or"));
    BV_TRY(expect(":"));
    Case c{std::move(*cond), {}};
    while (!section_end()) c.body.push_back(BV_TRY(statement()));
    cases.push_back(std::move(c));
  }
  if (cases.empty()) {
    // The subject is kept as a statement, because evaluating it may have effects even if there is
    // nothing to choose.
    if (defaults.empty()) return make_stmt(st::Expr{subject});
    // Only a default: the subject is still evaluated once and the default runs either way.
    return make_stmt(st::If{subject, defaults, defaults});
  }
  std::vector<Stmt> chain = std::move(defaults);
  // Goes from the last case to the first, so that each If takes the chain built so far as its
  // `els`. With cases A and B, B is built first around the default and then A around B, which
  // tests A first.
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
    std::vector<Stmt> one;
    one.push_back(make_stmt(st::If{std::move(it->cond), std::move(it->body), std::move(chain)}));
    chain = std::move(one);
  }
  // There is at least one case here, so the chain holds exactly one statement, the outermost If.
  return std::move(chain.front());
}

// Reads the left side as an ordinary expression first and checks that it can be assigned to only
// when an assignment operator follows. The right side calls expr() again, so `%a = %b = 1` assigns
// to `%b` first.
Result<Expr> Parser::expr() {
  BV_TRY(enter());
  const Depth depth(*this);
  Expr target = BV_TRY(ternary());
  const Token op = current();
  std::optional<ast::BinOp> compound;
  for (const auto& c : kCompound) {
    if (op.tok.is_sym(c.sym)) compound = c.op;
  }
  if (!op.tok.is_sym("=") && !compound) return target;
  if (!assignable(target)) return error(op, "assignment to a non-variable");
  next();
  Expr value = BV_TRY(expr());
  if (compound) return make(ex::AssignOp{*compound, std::move(target), std::move(value)});
  return make(ex::Assign{std::move(target), std::move(value)});
}

// The middle part may be an assignment, the last part may not. In `%a ? %b : %c = 1` the ternary
// ends before the `=`, and expr() then rejects it as a target. Recursion on the last part makes
// `%a ? 1 : %b ? 2 : 3` group to the right.
Result<Expr> Parser::ternary() {
  BV_TRY(enter());
  const Depth depth(*this);
  Expr cond = BV_TRY(binary(0));
  if (!eat("?")) return cond;
  Expr then = BV_TRY(expr());
  BV_TRY(expect(":"));
  Expr els = BV_TRY(ternary());
  return make(ex::Ternary{std::move(cond), std::move(then), std::move(els)});
}

// Reads one level of binary operators, with operands from the next tighter level. In `1 + 2 * 3`
// level 9 takes the 1, sees `+`, and gets `2 * 3` whole from level 10. The loop folds equal levels
// to the left, so `8 - 3 - 2` is (8 - 3) - 2.
Result<Expr> Parser::binary(int level) {
  if (level > kLastLevel) return unary();
  Expr left = BV_TRY(binary(level + 1));
  Chain chain(*this);
  for (;;) {
    const Tok& t = current().tok;
    std::string_view sym;
    if (t.kind == Tok::Kind::Sym) {
      for (const auto& l : kLevels) {
        // The view is taken from the constant table and not from the token, so it does not depend
        // on the token list.
        if (l.level == level && t.text == l.sym) sym = l.sym;
      }
    }
    if (sym.empty()) return left;
    // The loop makes the tree one node deeper on each pass without deeper recursion in the parser,
    // so the chain is checked before every new node.
    BV_TRY(chain.link());
    next();
    Expr right = BV_TRY(binary(level + 1));
    left = combine(sym, std::move(left), std::move(right));
  }
}

// Calls itself for the operand, so `!-%a` works. Signs bind looser than member access and tighter
// than binary operators: `-%a.b * 2` negates `%a.b` and then multiplies. A negative number is Neg
// around a positive one, as the lexer yields no signed numbers.
Result<Expr> Parser::unary() {
  BV_TRY(enter());
  const Depth depth(*this);
  std::optional<ast::UnOp> op;
  if (is("!")) op = ast::UnOp::Not;
  if (is("-")) op = ast::UnOp::Neg;
  if (is("~")) op = ast::UnOp::BitNot;
  if (!op) return postfix();
  next();
  Expr operand = BV_TRY(unary());
  return make(ex::Unary{*op, std::move(operand)});
}

Result<Expr> Parser::primary() {
  Token t = next();
  switch (t.tok.kind) {
    case Tok::Kind::Ident: {
      if (eat("(")) {
        std::vector<Expr> call_args = BV_TRY(args(")"));
        return make(ex::Call{ast::CallKind::Function, std::nullopt, std::move(t.tok.text), std::move(call_args)});
      }
      if (eat("::")) {
        std::string name = BV_TRY(ident());
        BV_TRY(expect("("));
        // The comparison ignores case, but the namespace is stored as it was written.
        const auto kind = bv_base::text::iequals(t.tok.text, "parent") ? ast::CallKind::Parent
                                                                        : ast::CallKind::Function;
        std::vector<Expr> call_args = BV_TRY(args(")"));
        return make(ex::Call{kind, std::move(t.tok.text), std::move(name), std::move(call_args)});
      }
      return make(ex::Ident{std::move(t.tok.text)});
    }
    case Tok::Kind::Var:
      if (eat("[")) {
        std::vector<Expr> index = BV_TRY(args("]"));
        return make(ex::ArrayVar{std::move(t.tok.text), std::move(index)});
      }
      return make(ex::Var{std::move(t.tok.text)});
    case Tok::Kind::Int: return make(ex::Uint{t.tok.uint});
    case Tok::Kind::Float: return make(ex::Float{t.tok.number});
    case Tok::Kind::Str: return make(ex::Str{std::move(t.tok.text)});
    case Tok::Kind::Tagged: return make(ex::Tagged{std::move(t.tok.text)});
    case Tok::Kind::Sym:
      // Parentheses only steer the grouping and leave no node in the tree.
      if (t.tok.text == "(") {
        Expr inner = BV_TRY(expr());
        BV_TRY(expect(")"));
        return inner;
      }
      // The truth words become plain integers and can no longer be told from 1 and 0 in the tree.
      if (t.tok.text == "true") return make(ex::Uint{1});
      if (t.tok.text == "false") return make(ex::Uint{0});
      if (t.tok.text == "new" || t.tok.text == "datablock") {
        // declaration() reads the keyword itself to tell the two forms apart. Stepping back is
        // exact, since Eof is last and next() therefore did move past the keyword.
        --pos_;
        return object_decl();
      }
      break;
    case Tok::Kind::Eof: break;
  }
  return error(t, "expected expression");
}

// Applies any number of member accesses, calls and increments from left to right, each wrapping
// the expression so far. In `%a.b.c()` the field `%a.b` becomes the object of the call to `c`.
Result<Expr> Parser::postfix() {
  Expr e = BV_TRY(primary());
  Chain chain(*this);
  for (;;) {
    if (is(".") || is("++") || is("--")) BV_TRY(chain.link());
    if (eat(".")) {
      std::string name = BV_TRY(ident());
      if (eat("(")) {
        std::vector<Expr> call_args;
        // The object goes first in the argument list: `%o.go(1)` is a Method call of `go` with the
        // arguments `%o` and 1.
        call_args.push_back(std::move(e));
        for (auto& a : BV_TRY(args(")"))) call_args.push_back(std::move(a));
        e = make(ex::Call{ast::CallKind::Method, std::nullopt, std::move(name), std::move(call_args)});
      } else if (eat("[")) {
        std::vector<Expr> index = BV_TRY(args("]"));
        e = make(ex::Field{std::move(e), std::move(name), std::move(index)});
      } else {
        e = make(ex::Field{std::move(e), std::move(name), {}});
      }
    } else if (is("++") || is("--")) {
      const Token op = current();
      // An increment yields an AssignOp, which is not assignable, so a second `++` behind it is
      // rejected here.
      if (!assignable(e)) return error(op, "assignment to a non-variable");
      next();
      const auto bin = op.tok.text == "++" ? ast::BinOp::Add : ast::BinOp::Sub;
      // `%i++` is stored as adding the float 1.0. Its tree therefore differs from that of `%i +=
      // 1`, which holds an integer.
      e = make(ex::AssignOp{bin, std::move(e), make(ex::Float{1.0})});
    } else {
      return e;
    }
  }
}

Result<Expr> Parser::object_decl() { return make(ex::New{BV_TRY(declaration())}); }

// Reads `new Class(name : parent, args) { ... }` or the same with `datablock`, starting on the
// keyword, which the callers have already checked. The name, parent, arguments and braces are
// optional, and the semicolon is left to the caller. Fields and child objects go to separate
// lists, so their order relative to each other is not kept.
Result<ast::ObjectDecl> Parser::declaration() {
  BV_TRY(enter());
  const Depth depth(*this);
  ast::ObjectDecl d;
  d.datablock = next().tok.text == "datablock";
  // Parentheses allow a class that is computed by an expression, while a plain name becomes an
  // Ident.
  if (eat("(")) {
    d.class_ = BV_TRY(expr());
    BV_TRY(expect(")"));
  } else {
    d.class_ = make(ex::Ident{BV_TRY(ident())});
  }
  BV_TRY(expect("("));
  if (is(")") || is(",") || is(":")) {
    d.name = make(ex::Str{});
  } else {
    // ternary() takes a colon only after a `?`, so the one before the parent is left for the next
    // step.
    d.name = BV_TRY(ternary());
  }
  if (eat(":")) d.parent = BV_TRY(ident());
  while (eat(",")) d.args.push_back(BV_TRY(expr()));
  BV_TRY(expect(")"));
  if (eat("{")) {
    while (!eat("}")) {
      // Since `new` and `datablock` may also be field names, the token after the keyword decides:
      // `new = 1;` is a field, anything else starts a child object.
      const bool nested = (is("new") || is("datablock")) && pos_ + 1 < tokens_.size() &&
                          !tokens_[pos_ + 1].tok.is_sym("=");
      if (nested) {
        d.children.push_back(BV_TRY(declaration()));
        BV_TRY(expect(";"));
        continue;
      }
      ast::Field f;
      f.name = BV_TRY(ident());
      if (eat("[")) f.index = BV_TRY(args("]"));
      BV_TRY(expect("="));
      f.value = BV_TRY(expr());
      BV_TRY(expect(";"));
      d.fields.push_back(std::move(f));
    }
  }
  return d;
}

// A lexical error anywhere in the text is reported before parsing starts, even if a syntax error
// stands earlier.
Result<std::vector<Stmt>> parse(std::string_view text) {
  auto tokens = BV_TRY(lexer::tokenize(text));
  return Parser(std::move(tokens)).parse_all();
}

}  // namespace bv_import::mis::parser
