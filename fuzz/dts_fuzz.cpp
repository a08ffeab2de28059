// Shape files: parsing must never crash, and everything derived from a parsed shape (node
// transforms, key-frame poses, render geometry) must run on it without faults.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_assets/dts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto shape = bv_assets::dts::Shape::parse(std::span<const std::uint8_t>(data, size));
  if (!shape) return 0;
  (void)shape->node_world_transforms();
  for (std::size_t i = 0; i < shape->sequences.size() && i < 4; ++i) {
    (void)shape->node_world_transforms_at(shape->sequences[i].name, 1);
  }
  for (std::size_t d = 0; d <= shape->details.size() && d < 4; ++d) {
    for (const auto& mesh : shape->detail_geometry_all(d)) {
      for (const auto& t : mesh.triangles) {
        if (t[0] >= mesh.positions.size() || t[1] >= mesh.positions.size() || t[2] >= mesh.positions.size()) {
          __builtin_trap();
        }
      }
    }
  }
  return 0;
}
