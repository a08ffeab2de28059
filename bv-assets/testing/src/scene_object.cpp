/*
 * Builds a scene object by moving each argument into its member; members not set here keep their
 * defaults.
 */
#include "bv_assets/testing/scene_object.hpp"

#include <utility>

namespace bv_assets::testing {

mission::SceneObject scene_object(std::string cls, std::string name, std::vector<mission::SceneObject::Pair> fields,
                                  std::vector<mission::SceneObject> children) {
  mission::SceneObject n;
  n.class_name = std::move(cls);
  n.name = std::move(name);
  n.fields = std::move(fields);
  n.children = std::move(children);
  return n;
}

}  // namespace bv_assets::testing
