// The generic scene node: how the run time reads mission objects and declared definitions.
//
// A node is a plain value type: it owns its texts, its (key, value) pairs and its children, so
// a copy is always deep and shares nothing with its source.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bv_assets::mission {

// Parses one whole piece as a 32-bit float: optional sign, decimal digits with an optional
// point and exponent, or "inf"/"infinity"/"nan" in any letter case. Out-of-range values give
// the nearest float (infinity or zero of the piece's sign). None when the piece is not a
// number as a whole.
std::optional<float> parse_float(std::string_view piece) noexcept;

struct SceneObject {
  using Pair = std::pair<std::string, std::string>;

  std::string class_name;  // run-time class ("Group", "Sky", "ProjectileDef" ...)
  std::string name;        // may be empty
  std::vector<Pair> fields;  // (key, value) in order; keys may repeat, case as written
  std::vector<SceneObject> children;
  std::optional<std::string> parent;
  bool def = false;  // true for a declared definition (datablock)

  // The value of the first pair whose key equals `key` ignoring ASCII case. An empty value is
  // an empty view; none means no key matched. The view points into this node.
  std::optional<std::string_view> get(std::string_view key) const noexcept;

  // The subtree in pre-order: this node first, then each child's own walk in order. The
  // pointers refer to the nodes themselves and stay valid while the tree is not changed.
  std::vector<const SceneObject*> walk() const;
  std::vector<SceneObject*> walk();

  // The value `get` finds for `key`, split at white space, each piece converted by
  // parse_float; pieces that do not convert are skipped. A missing key gives an empty list.
  std::vector<float> floats(std::string_view key) const;

  bool operator==(const SceneObject&) const = default;
};

}  // namespace bv_assets::mission
