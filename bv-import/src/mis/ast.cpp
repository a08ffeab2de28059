/*
 * Compares syntax tree nodes of mission scripts and renders them as one-line debug text. The
 * debug() overloads and the two visitors call each other: debug() visits the active alternative,
 * and the visitor calls debug() again for the node's children, so the recursion is as deep as the
 * tree. Lists and optional values go through small helpers that give them one common notation.
 * Nothing here changes a tree, and child nodes are dereferenced without a check, so a tree has to
 * be complete before it is printed.
 */
#include "bv_import/mis/ast.hpp"

#include <fmt/format.h>

#include "bv_import/mis/lexer.hpp"

namespace bv_import::mis::ast {

namespace ex {
// Member by member, written out: clang 14 crashes on defaulted comparisons of these recursive
// records defined out of line.
bool ArrayVar::operator==(const ArrayVar& o) const { return name == o.name && index == o.index; }
// A field access is equal only if its index list is too, so `%a.b` and `%a.b[0]` differ.
bool Field::operator==(const Field& o) const { return obj == o.obj && name == o.name && index == o.index; }
// The kind takes part, so a method call and a plain function call with the same name and arguments
// are different.
bool Call::operator==(const Call& o) const {
  return kind == o.kind && ns == o.ns && name == o.name && args == o.args;
}
}  // namespace ex
namespace st {
bool If::operator==(const If& o) const { return cond == o.cond && then == o.then && els == o.els; }
bool While::operator==(const While& o) const { return cond == o.cond && body == o.body; }
bool DoWhile::operator==(const DoWhile& o) const { return body == o.body && cond == o.cond; }
bool For::operator==(const For& o) const {
  return init == o.init && cond == o.cond && step == o.step && body == o.body;
}
bool Function::operator==(const Function& o) const {
  return ns == o.ns && name == o.name && package == o.package && args == o.args && body == o.body;
}
}  // namespace st

namespace {

using lexer::debug_float;
using lexer::debug_text;

// Indexed by the numeric value of BinOp, so the order has to follow the enumerators exactly. A new
// enumerator needs its name at the same position, or name_of() prints a wrong name or reads past
// the end.
constexpr std::string_view kBinOps[] = {"Add", "Sub", "Mul", "Div",   "Mod", "Shl",
                                        "Shr", "BitAnd", "BitOr", "Xor", "And", "Or",
                                        "Eq",  "Ne",  "Lt",  "Le",    "Gt",  "Ge"};
// The same rule of order holds for this table with UnOp and for the next one with the kind of a
// call.
constexpr std::string_view kUnOps[] = {"Not", "Neg", "BitNot"};
constexpr std::string_view kCallKinds[] = {"Function", "Method", "Parent"};

std::string name_of(BinOp op) { return std::string(kBinOps[static_cast<int>(op)]); }
std::string name_of(UnOp op) { return std::string(kUnOps[static_cast<int>(op)]); }

std::string sep(const Sep& s) {
  switch (s.kind) {
    case Sep::Kind::Cat: return "Cat";
    case Sep::Kind::Char: return fmt::format("Char({})", s.ch);
    // Comma leaves the switch and gets its text from the final return, which also gives the
    // function a value on every path.
    case Sep::Kind::Comma: break;
  }
  return "Comma";
}

// Joins the results of `one` with ", " between items and none before the first, so an empty vector
// gives "[]".
template <class T, class F>
std::string list(const std::vector<T>& items, F&& one) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + one(items[i]);
  return out + "]";
}
std::string exprs(const std::vector<Expr>& items) {
  return list(items, [](const Expr& e) { return debug(e); });
}
std::string stmts(const std::vector<Stmt>& items) {
  return list(items, [](const Stmt& s) { return debug(s); });
}
// An absent text prints as None and a present one as Some(...), which keeps a missing namespace
// apart from one that is there but empty.
std::string opt_text(const std::optional<std::string>& t) {
  return t ? "Some(" + debug_text(*t) + ")" : "None";
}
std::string opt_expr(const std::optional<Expr>& e) { return e ? "Some(" + debug(*e) + ")" : "None"; }

// Visitor with one overload for each kind of expression. std::visit needs them all, so a new
// alternative in the expression variant does not compile until it has an overload here.
struct ExprDebug {
  std::string operator()(const ex::Str& e) const { return "Str(" + debug_text(e.text) + ")"; }
  std::string operator()(const ex::Tagged& e) const { return "Tagged(" + debug_text(e.text) + ")"; }
  std::string operator()(const ex::Ident& e) const { return "Ident(" + debug_text(e.text) + ")"; }
  std::string operator()(const ex::Uint& e) const { return fmt::format("Uint({})", e.value); }
  std::string operator()(const ex::Float& e) const { return "Float(" + debug_float(e.value) + ")"; }
  std::string operator()(const ex::Var& e) const { return "Var(" + debug_text(e.text) + ")"; }
  // The index is a list because several expressions may stand between the brackets: `%a[1, 2]`
  // gives ArrayVar("%a", [Uint(1), Uint(2)]).
  std::string operator()(const ex::ArrayVar& e) const {
    return "ArrayVar(" + debug_text(e.name) + ", " + exprs(e.index) + ")";
  }
  std::string operator()(const ex::Field& e) const {
    return "Field { obj: " + debug(*e.obj) + ", name: " + debug_text(e.name) +
           ", index: " + exprs(e.index) + " }";
  }
  std::string operator()(const ex::Assign& e) const {
    return "Assign(" + debug(*e.target) + ", " + debug(*e.value) + ")";
  }
  // The operator comes before its operands: `%a += 1` gives AssignOp(Add, Var("%a"), Uint(1)).
  std::string operator()(const ex::AssignOp& e) const {
    return "AssignOp(" + name_of(e.op) + ", " + debug(*e.target) + ", " + debug(*e.value) + ")";
  }
  std::string operator()(const ex::Binary& e) const {
    return "Binary(" + name_of(e.op) + ", " + debug(*e.left) + ", " + debug(*e.right) + ")";
  }
  std::string operator()(const ex::Unary& e) const {
    return "Unary(" + name_of(e.op) + ", " + debug(*e.operand) + ")";
  }
  // The separator stands between the operands: `%a @ %b` gives Concat(Var("%a"), Cat, Var("%b")).
  std::string operator()(const ex::Concat& e) const {
    return "Concat(" + debug(*e.left) + ", " + sep(e.sep) + ", " + debug(*e.right) + ")";
  }
  std::string operator()(const ex::StrEq& e) const {
    return "StrEq(" + debug(*e.left) + ", " + debug(*e.right) + ")";
  }
  std::string operator()(const ex::Ternary& e) const {
    return "Ternary(" + debug(*e.cond) + ", " + debug(*e.then) + ", " + debug(*e.els) + ")";
  }
  // For a method call the object is not shown apart, since the parser stores it as the first of
  // `args`.
  std::string operator()(const ex::Call& e) const {
    return "Call { kind: " + std::string(kCallKinds[static_cast<int>(e.kind)]) +
           ", ns: " + opt_text(e.ns) + ", name: " + debug_text(e.name) + ", args: " + exprs(e.args) +
           " }";
  }
  std::string operator()(const ex::New& e) const { return "New(" + debug(*e.decl) + ")"; }
};

// Counterpart of ExprDebug for the statement variant, with the same need for an overload for each
// alternative.
struct StmtDebug {
  std::string operator()(const st::Expr& s) const { return "Expr(" + debug(s.e) + ")"; }
  std::string operator()(const st::Return& s) const { return "Return(" + opt_expr(s.value) + ")"; }
  std::string operator()(const st::Break&) const { return "Break"; }
  std::string operator()(const st::Continue&) const { return "Continue"; }
  // A missing `else` and an empty `else {}` both print as `els: []`, because the tree holds only a
  // statement list for that branch.
  std::string operator()(const st::If& s) const {
    return "If { cond: " + debug(s.cond) + ", then: " + stmts(s.then) + ", els: " + stmts(s.els) + " }";
  }
  std::string operator()(const st::While& s) const {
    return "While { cond: " + debug(s.cond) + ", body: " + stmts(s.body) + " }";
  }
  std::string operator()(const st::DoWhile& s) const {
    return "DoWhile { body: " + stmts(s.body) + ", cond: " + debug(s.cond) + " }";
  }
  // Only `init` can be None; the condition is a plain expression, and a loop without steps shows
  // `step: []`.
  std::string operator()(const st::For& s) const {
    return "For { init: " + opt_expr(s.init) + ", cond: " + debug(s.cond) + ", step: " +
           exprs(s.step) + ", body: " + stmts(s.body) + " }";
  }
  std::string operator()(const st::Function& s) const {
    return "Function { ns: " + opt_text(s.ns) + ", name: " + debug_text(s.name) +
           ", package: " + opt_text(s.package) + ", args: " +
           list(s.args, [](const std::string& a) { return debug_text(a); }) +
           ", body: " + stmts(s.body) + " }";
  }
  std::string operator()(const st::Comment& s) const { return "Comment(" + debug_text(s.text) + ")"; }
};

}  // namespace

std::string debug(const Expr& e) { return std::visit(ExprDebug{}, e.v); }

std::string debug(const ObjectDecl& d) {
  // Object fields have their own type, apart from the field access expression, so they need this
  // separate formatter although both print as `Field {`.
  const auto field = [](const Field& f) {
    return "Field { name: " + debug_text(f.name) + ", index: " + exprs(f.index) +
           ", value: " + debug(f.value) + " }";
  };
  // Doubled braces are how fmt writes a literal brace. Child objects are printed by a recursive
  // call to this same overload.
  return fmt::format(
      "ObjectDecl {{ datablock: {}, class: {}, name: {}, parent: {}, args: {}, fields: {}, "
      "children: {} }}",
      d.datablock, debug(d.class_), debug(d.name), opt_text(d.parent), exprs(d.args),
      list(d.fields, field), list(d.children, [](const ObjectDecl& c) { return debug(c); }));
}

// Wraps each statement in its outer record, so `break;` prints as Stmt { kind: Break }.
std::string debug(const Stmt& s) { return "Stmt { kind: " + std::visit(StmtDebug{}, s.kind) + " }"; }

}  // namespace bv_import::mis::ast
