// The syntax tree of a mission script. Every node owns its children and copies deeply; every
// node has a debug form (`debug`) that conversion messages quote: Name(fields) for unnamed
// fields, Name { field: value, ... } for named ones, lists in brackets, None / Some(x).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace bv_import::mis::ast {

// An owning pointer that copies its pointee and compares by it; never null once built.
template <class T>
class Box {
 public:
  Box() = default;
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.p_ || !b.p_) return a.p_ == b.p_;
    return *a.p_ == *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

enum class BinOp : std::uint8_t { Add, Sub, Mul, Div, Mod, Shl, Shr, BitAnd, BitOr, Xor, And, Or, Eq, Ne, Lt, Le, Gt, Ge };
enum class UnOp : std::uint8_t { Not, Neg, BitNot };
enum class CallKind : std::uint8_t { Function, Method, Parent };

// The joint of a concatenation: nothing ("@"), one character ("SPC", "TAB", "NL"), or "_".
struct Sep {
  enum class Kind : std::uint8_t { Cat, Char, Comma };
  Kind kind = Kind::Cat;
  std::uint8_t ch = 0;  // for Char
  bool operator==(const Sep&) const = default;
};

struct Expr;
struct ObjectDecl;

namespace ex {
struct Str { std::string text; bool operator==(const Str&) const = default; };
struct Tagged { std::string text; bool operator==(const Tagged&) const = default; };
struct Ident { std::string text; bool operator==(const Ident&) const = default; };
struct Uint { std::uint32_t value = 0; bool operator==(const Uint&) const = default; };
struct Float { double value = 0.0; bool operator==(const Float&) const = default; };
struct Var { std::string text; bool operator==(const Var&) const = default; };
struct ArrayVar {
  std::string name;
  std::vector<Expr> index;
  bool operator==(const ArrayVar&) const;
};
struct Field {
  Box<Expr> obj;
  std::string name;
  std::vector<Expr> index;
  bool operator==(const Field&) const;
};
struct Assign { Box<Expr> target, value; bool operator==(const Assign&) const = default; };
struct AssignOp { BinOp op; Box<Expr> target, value; bool operator==(const AssignOp&) const = default; };
struct Binary { BinOp op; Box<Expr> left, right; bool operator==(const Binary&) const = default; };
struct Unary { UnOp op; Box<Expr> operand; bool operator==(const Unary&) const = default; };
struct Concat { Box<Expr> left; Sep sep; Box<Expr> right; bool operator==(const Concat&) const = default; };
struct StrEq { Box<Expr> left, right; bool operator==(const StrEq&) const = default; };
struct Ternary { Box<Expr> cond, then, els; bool operator==(const Ternary&) const = default; };
struct Call {
  CallKind kind = CallKind::Function;
  std::optional<std::string> ns;
  std::string name;
  std::vector<Expr> args;  // a method call's object first
  bool operator==(const Call&) const;
};
struct New { Box<ObjectDecl> decl; bool operator==(const New&) const = default; };
}  // namespace ex

struct Expr {
  std::variant<ex::Str, ex::Tagged, ex::Ident, ex::Uint, ex::Float, ex::Var, ex::ArrayVar,
               ex::Field, ex::Assign, ex::AssignOp, ex::Binary, ex::Unary, ex::Concat,
               ex::StrEq, ex::Ternary, ex::Call, ex::New>
      v;
  bool operator==(const Expr&) const = default;
};

// One field assignment of a declaration body: name, optional [indices], value.
struct Field {
  std::string name;
  std::vector<Expr> index;
  Expr value;
  bool operator==(const Field&) const = default;
};

struct ObjectDecl {
  bool datablock = false;
  Expr class_;                        // Ident of the class, or the parenthesised expression
  Expr name;                          // an empty Str when none was written
  std::optional<std::string> parent;  // the word after ":"
  std::vector<Expr> args;             // further constructor arguments
  std::vector<Field> fields;
  std::vector<ObjectDecl> children;
  bool operator==(const ObjectDecl&) const = default;
};

struct Stmt;

namespace st {
struct Expr { ast::Expr e; bool operator==(const Expr&) const = default; };
struct Return { std::optional<ast::Expr> value; bool operator==(const Return&) const = default; };
struct Break { bool operator==(const Break&) const = default; };
struct Continue { bool operator==(const Continue&) const = default; };
struct If {
  ast::Expr cond;
  std::vector<Stmt> then, els;
  bool operator==(const If&) const;
};
struct While {
  ast::Expr cond;
  std::vector<Stmt> body;
  bool operator==(const While&) const;
};
struct DoWhile {
  std::vector<Stmt> body;
  ast::Expr cond;
  bool operator==(const DoWhile&) const;
};
struct For {
  std::optional<ast::Expr> init;
  ast::Expr cond;
  std::vector<ast::Expr> step;
  std::vector<Stmt> body;
  bool operator==(const For&) const;
};
struct Function {
  std::optional<std::string> ns;
  std::string name;
  std::optional<std::string> package;
  std::vector<std::string> args;  // parameter names with their sigil
  std::vector<Stmt> body;
  bool operator==(const Function&) const;
};
struct Comment { std::string text; bool operator==(const Comment&) const = default; };
}  // namespace st

using StmtKind = std::variant<st::Expr, st::Return, st::Break, st::Continue, st::If, st::While,
                              st::DoWhile, st::For, st::Function, st::Comment>;

struct Stmt {
  StmtKind kind;
  bool operator==(const Stmt&) const = default;
};

// Shorthands for building trees (the parser and tests).
template <class T>
Expr make(T node) { return Expr{std::move(node)}; }
template <class T>
Stmt make_stmt(T node) { return Stmt{std::move(node)}; }

std::string debug(const Expr& e);
std::string debug(const ObjectDecl& d);
std::string debug(const Stmt& s);

}  // namespace bv_import::mis::ast
