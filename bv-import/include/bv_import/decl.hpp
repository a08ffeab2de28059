// Object and datablock declarations of a mission script, flattened: class, name, parent, flag,
// the fields as texts and the nested declarations. Field values are reduced to text by a small
// constant folder that knows only the literal forms declarations use; a field may instead
// name a global variable, kept by name. Nothing is evaluated.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_import/mis/ast.hpp"

namespace bv_import::decl {

struct ScriptField {
  bool global = false;  // the value is a global variable's name, "$" included
  std::string name;     // as written
  std::string index;    // the index values joined by "_"; empty without index
  std::string value;
  bool operator==(const ScriptField&) const = default;
};

struct Decl {
  std::string class_;  // as written, e.g. "SimGroup"
  std::string name;    // empty when none was written
  std::vector<ScriptField> fields;
  std::vector<Decl> children;
  std::optional<std::string> parent;
  bool datablock = false;
  bool operator==(const Decl&) const = default;
};

// The text of a literal: strings and words as they are, integers as signed 32-bit decimals,
// floats in the %g form with six significant digits (a negated float too), concatenations of
// those. Anything else fails with "not a constant string: <debug form>".
[[nodiscard]] tl::expected<std::string, std::string> constant(const mis::ast::Expr& e);

[[nodiscard]] tl::expected<Decl, std::string> from_ast(const mis::ast::ObjectDecl& d);

}  // namespace bv_import::decl
