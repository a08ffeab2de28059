// Shape poses over any shape file that parses: the rig and its instance matrices (all objects
// shown, every node overridden, image-list times for every material), node transforms and every
// sequence's queries at a few times, wrapping, clamped and far out of range. Nothing may read
// outside a shape's tables, and the instance list always holds objects + nodes + 1 matrices.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "bv_render/pose.hpp"

namespace pose = bv_render::pose;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto shape = bv_assets::dts::Shape::parse(std::span<const std::uint8_t>(data, size));
  if (!shape) return 0;
  const pose::Rig rig(*shape);
  const std::size_t expected = shape->objects.size() + shape->nodes.size() + 1;
  if (rig.default_instance().size() != expected) std::abort();

  std::vector<std::string> shown;
  for (const auto& o : shape->objects) shown.push_back(o.name);
  std::vector<pose::IflTime> ifl;
  for (const auto& m : shape->materials) ifl.push_back({m.name, 1.5f});
  for (std::size_t s = 0; s < shape->sequences.size() && s < 4; ++s) {
    const std::string& name = shape->sequences[s].name;
    for (const float time : {0.0f, 0.37f, -2.5f, 1e30f, std::nanf("")}) {
      const auto locals = pose::sequence_pose_of(*shape, name, time);
      if (rig.instance_matrices(locals, {}, shown, ifl).size() != expected) std::abort();
      (void)pose::sequence_visibility_of(*shape, name, time);
      (void)pose::sequence_ifl_of(*shape, name, time);
      for (std::size_t n = 0; n < shape->nodes.size() && n < 8; ++n) {
        (void)pose::node_transform(*shape, locals, shape->nodes[n].name);
      }
    }
  }
  for (std::size_t n = 0; n < shape->nodes.size() && n < 8; ++n) {
    if (!pose::node_default(*shape, shape->nodes[n].name)) std::abort();
  }
  return 0;
}
