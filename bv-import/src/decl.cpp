/*
 * Flattens a parsed object declaration into a Decl of plain strings. from_ast handles one object
 * and calls itself for the children, while constant turns the expressions it meets into text.
 * BV_TRY passes the first failure up, so one bad expression rejects the whole tree of objects.
 */
#include "bv_import/decl.hpp"

#include <fmt/format.h>

#include "bv_base/legacy.hpp"
#include "bv_base/result.hpp"
#include "bv_base/utf8.hpp"

namespace bv_import::decl {
namespace {

namespace ex = mis::ast::ex;

// printf's %g: the legacy formatter writes at least three exponent digits, printf two.
std::string format_g(double v) {
  std::string s = bv_base::legacy::format_g(v);
  const auto e = s.find('e');
  if (e == std::string::npos || e + 2 >= s.size()) return s;
  // "1e-005" has first = 3 and loses one zero to become "1e-05"; "1e+100" keeps its three digits.
  std::size_t first = e + 2;  // after "e" and the sign
  while (s.size() - first > 2 && s[first] == '0') s.erase(first, 1);
  return s;
}

}  // namespace

tl::expected<std::string, std::string> constant(const mis::ast::Expr& e) {
  if (const auto* s = std::get_if<ex::Str>(&e.v)) return s->text;
  if (const auto* s = std::get_if<ex::Ident>(&e.v)) return s->text;
  if (const auto* u = std::get_if<ex::Uint>(&e.v)) {
    // Values above 2147483647 come out negative: 4294967295 gives "-1".
    return std::to_string(static_cast<std::int32_t>(u->value));
  }
  if (const auto* f = std::get_if<ex::Float>(&e.v)) return format_g(f->value);
  if (const auto* u = std::get_if<ex::Unary>(&e.v)) {
    const auto* f = std::get_if<ex::Float>(&u->operand->v);
    // A minus before anything but a float literal falls through to the error at the end.
    if (u->op == mis::ast::UnOp::Neg && f) return format_g(-f->value);
  }
  if (const auto* c = std::get_if<ex::Concat>(&e.v)) {
    std::string out = BV_TRY(constant(*c->left));
    switch (c->sep.kind) {
      case mis::ast::Sep::Kind::Cat: break;
      case mis::ast::Sep::Kind::Char: bv_base::utf8::append(out, c->sep.ch); break;
      case mis::ast::Sep::Kind::Comma: out += '_'; break;
    }
    return out + BV_TRY(constant(*c->right));
  }
  return tl::unexpected("not a constant string: " + mis::ast::debug(e));
}

tl::expected<Decl, std::string> from_ast(const mis::ast::ObjectDecl& d) {
  Decl out;
  out.class_ = BV_TRY(constant(d.class_));
  const auto* empty = std::get_if<ex::Str>(&d.name.v);
  if (!(empty && empty->text.empty())) out.name = BV_TRY(constant(d.name));
  if (!d.args.empty()) {
    // Checked after class and name are folded, so that the message can show both.
    return tl::unexpected(fmt::format("{}({}): constructor arguments are not supported", out.class_, out.name));
  }
  for (const auto& f : d.fields) {
    ScriptField sf;
    sf.name = f.name;
    for (std::size_t i = 0; i < f.index.size(); ++i) {
      // Index parts are joined with '_': indices 1 and 2 give "1_2".
      sf.index += (i ? "_" : "") + BV_TRY(constant(f.index[i]));
    }
    const auto* var = std::get_if<ex::Var>(&f.value.v);
    // Other variables go to constant, which has no case for them and returns an error.
    if (var && !var->text.empty() && var->text[0] == '$') {
      sf.global = true;
      sf.value = var->text;
    } else {
      auto value = constant(f.value);
      if (!value) {
        return tl::unexpected(fmt::format("{}({}).{}: {}", out.class_, out.name, f.name, value.error()));
      }
      sf.value = std::move(*value);
    }
    out.fields.push_back(std::move(sf));
  }
  for (const auto& c : d.children) out.children.push_back(BV_TRY(from_ast(c)));
  out.parent = d.parent;
  out.datablock = d.datablock;
  return out;
}

}  // namespace bv_import::decl
