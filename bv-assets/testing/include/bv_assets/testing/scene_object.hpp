// Scene objects for tests, built in one expression: nodes of a mission's object tree and
// definition records.
#pragma once

#include <string>
#include <vector>

#include "bv_assets/mission/scene_object.hpp"

namespace bv_assets::testing {

// An object of class `cls` named `name` with the given (key, value) texts and children; no
// parent, not a definition.
mission::SceneObject scene_object(std::string cls, std::string name,
                                  std::vector<mission::SceneObject::Pair> fields = {},
                                  std::vector<mission::SceneObject> children = {});

}  // namespace bv_assets::testing
