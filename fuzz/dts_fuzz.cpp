// Shape files: parsing must never crash, and everything derived from a parsed shape (node
// transforms, key-frame poses, render geometry) must run on it without faults.
//
// Checked on the poses: one world transform per node; at the default pose a node whose parent
// is another node is its parent's world transform times its own local one, and any other node
// has its local transform (parent chains without cycles); a key frame past a sequence's last
// is its last; a sequence that moves no node poses roots and their children exactly as the
// default pose does. Render geometry only names vertices it has.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "bv_assets/dts.hpp"
#include "bv_base/text.hpp"

namespace {

namespace dts = bv_assets::dts;
using bv_assets::math::Mat34;

bool same_bits(const Mat34& a, const Mat34& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const std::vector<Mat34>& a, const std::vector<Mat34>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

// The parent of node i when it is another node of the shape.
std::optional<std::size_t> parent_of(const dts::Shape& shape, std::size_t i) {
  const auto& p = shape.nodes[i].parent;
  if (p && *p < shape.nodes.size() && *p != i) return *p;
  return std::nullopt;
}

bool acyclic(const dts::Shape& shape) {
  for (std::size_t i = 0; i < shape.nodes.size(); ++i) {
    std::size_t at = i;
    for (std::size_t steps = 0;; ++steps) {
      const auto p = parent_of(shape, at);
      if (!p) break;
      if (steps >= shape.nodes.size()) return false;
      at = *p;
    }
  }
  return true;
}

void check_default_pose(const dts::Shape& shape, const std::vector<Mat34>& world, bool no_cycles) {
  if (world.size() != shape.nodes.size()) __builtin_trap();
  if (!no_cycles) return;
  for (std::size_t i = 0; i < world.size(); ++i) {
    const Mat34 local = shape.nodes[i].local_transform();
    const auto p = parent_of(shape, i);
    if (!same_bits(world[i], p ? world[*p] * local : local)) __builtin_trap();
  }
}

void check_sequence(const dts::Shape& shape, const dts::Sequence& seq,
                    const std::vector<Mat34>& world, bool no_cycles) {
  const auto first = shape.node_world_transforms_at(seq.name, 0);
  if (!first || first->size() != shape.nodes.size()) __builtin_trap();
  const std::uint32_t last = seq.keyframe_count >= 2 && seq.keyframe_count <= INT32_MAX ? seq.keyframe_count - 1 : 0;
  const auto at_last = shape.node_world_transforms_at(seq.name, last);
  const auto past = shape.node_world_transforms_at(seq.name, std::numeric_limits<std::uint32_t>::max());
  if (!at_last || !past || !same_bits(*at_last, *past)) __builtin_trap();
  // Only the first sequence of a name is posed; a later one of the same name is not this one.
  if (&seq != &*std::find_if(shape.sequences.begin(), shape.sequences.end(), [&](const dts::Sequence& s) {
        return bv_base::text::iequals(s.name, seq.name);
      })) {
    return;
  }
  if (!no_cycles || !seq.rotated_nodes.empty() || !seq.translated_nodes.empty()) return;
  for (std::size_t i = 0; i < world.size(); ++i) {
    const auto p = parent_of(shape, i);
    if (!p || !parent_of(shape, *p)) {
      if (!same_bits((*first)[i], world[i])) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto shape = dts::Shape::parse(std::span<const std::uint8_t>(data, size));
  if (!shape) return 0;
  const bool no_cycles = acyclic(*shape);
  const auto world = shape->node_world_transforms();
  check_default_pose(*shape, world, no_cycles);
  for (std::size_t i = 0; i < shape->sequences.size() && i < 4; ++i) {
    check_sequence(*shape, shape->sequences[i], world, no_cycles);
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
