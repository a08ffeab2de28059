/*
 * Works out how far a tank's treads have run, for animating them. A rig is measured once from the
 * shape: phase scale, wrap length, wheel sizes and the x position of each side. In each step,
 * steps turns the change of pose into travel per side, and advance adds it to the running totals,
 * keeping them within about one wrap length. The wrap is a whole number of animation cycles, so
 * the phase does not jump when a total wraps.
 */
#include "bv_engine/game/treads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <bv_base/text.hpp>

namespace bv_engine::treads {

namespace {

using bv_assets::dts::Shape;

// Without such a sequence the result is null, which from_shape turns into a scale of 1 and a
// duration of 0.
const bv_assets::dts::Sequence* tread_sequence(const Shape& shape, std::string_view name) {
  for (const auto& s : shape.sequences) {
    if (s.name.size() == name.size() && bv_base::text::iequals(s.name, name)) return &s;
  }
  return nullptr;
}

// Phase per unit of travel: 1 / the position of the sequence's last trigger, else 1.
float tread_scale(const Shape& shape, const bv_assets::dts::Sequence* sequence) {
  if (!sequence || sequence->trigger_count <= 0) return 1.0f;
  // First trigger 4 with a count of 2 gives index 5. The sum is done in 64 bits so that large
  // values cannot overflow, and a negative result becomes 0.
  const std::int64_t index =
      std::max<std::int64_t>(std::int64_t{sequence->first_trigger} + sequence->trigger_count - 1, 0);
  if (static_cast<std::uint64_t>(index) >= shape.triggers.size()) return 1.0f;
  // A trigger at 0.25 gives a scale of 4; one at 0 gives infinity, which the next line replaces
  // with 1.
  const float scale = 1.0f / shape.triggers[static_cast<std::size_t>(index)].position;
  return std::isfinite(scale) ? scale : 1.0f;
}

// Height in the shape's own space and half the mesh's width along x, which serves as the radius.
struct Wheel {
  float z = 0.0f;
  float r = 0.0f;
};

// Height and half width of a wheel node; a node without an object of its own takes the first
// object down its chain of first children.
Wheel wheel(const Shape& shape, const std::vector<bv_assets::math::Mat34>& world, float base, std::string_view name) {
  const auto& nodes = shape.nodes;
  const auto found = std::find_if(nodes.begin(), nodes.end(),
                                  [&](const auto& n) { return bv_base::text::iequals(n.name, name); });
  // A missing wheel sits at the base with no radius, so it adds nothing to the ground average.
  if (found == nodes.end()) return {base, 0.0f};
  auto node = static_cast<std::uint32_t>(found - nodes.begin());
  // The height is that of the named node, even if the mesh is found further down the chain.
  Wheel out{node < world.size() ? world[node].translation().z : base, 0.0f};
  // A chain longer than the node list would be a cycle of parents.
  for (std::size_t hops = 0; hops <= nodes.size(); ++hops) {
    const auto object = std::find_if(shape.objects.begin(), shape.objects.end(),
                                     [&](const auto& o) { return o.node == node; });
    if (object != shape.objects.end()) {
      if (object->first_mesh < shape.meshes.size()) {
        const auto& b = shape.meshes[object->first_mesh].bounds;
        out.r = (b.max.x - b.min.x) * 0.5f;
      }
      return out;
    }
    // The first child is the earliest node in the list that names this one as its parent.
    const auto child = std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return n.parent == node; });
    if (child == nodes.end()) return out;
    node = static_cast<std::uint32_t>(child - nodes.begin());
  }
  return out;
}

}  // namespace

// Rounds the target length to a whole number of cycles, at least one. With a target of 10, a scale
// of 0.25 has a cycle of 4, and 2.5 cycles round to 3, giving 12. The sign of the scale is
// ignored, and a zero or non-finite scale or an overlong cycle gives the plain target.
float wrap_length(float scale) noexcept {
  const double a = std::fabs(static_cast<double>(scale));
  if (!(a > 0.0) || !std::isfinite(a)) return kWrapTarget;
  const double cycle = 1.0 / a;
  if (cycle > kMaxCycle) return kWrapTarget;
  const double cycles = std::max(1.0, std::round(kWrapTarget * a));
  return static_cast<float>(cycles * cycle);
}

TreadRig TreadRig::from_shape(const Shape& shape) {
  TreadRig rig;
  const auto* left = tread_sequence(shape, "LTread");
  const auto* right = tread_sequence(shape, "RTread");
  rig.left_scale = tread_scale(shape, left);
  rig.right_scale = tread_scale(shape, right);
  rig.has_left = left != nullptr;
  rig.left_duration = left ? left->duration : 0.0f;
  rig.has_right = right != nullptr;
  rig.right_duration = right ? right->duration : 0.0f;

  const float base = shape.bounds.min.z;
  const auto world = shape.node_world_transforms();
  static constexpr std::array<std::string_view, 4> kInner{"inner_RF", "inner_RR", "inner_LR", "inner_LF"};
  static constexpr std::array<std::string_view, 4> kOuter{"outer_RF", "outer_RR", "outer_LR", "outer_LF"};
  float ground = 0.0f;
  for (std::size_t i = 0; i < 4; ++i) {
    const Wheel w = wheel(shape, world, base, kInner[i]);
    rig.inner_heights[i] = w.z - base;
    // Adds up how far the bottom of each inner wheel lies above the base: height 0.5 with radius
    // 0.4 adds 0.1. The factor 0.25 below makes it the average of the four.
    ground = ground + (rig.inner_heights[i] - w.r);
  }
  ground = ground * 0.25f;
  for (std::size_t i = 0; i < 4; ++i) rig.outer_radii[i] = wheel(shape, world, base, kOuter[i]).r + ground;

  rig.left_wrap = wrap_length(rig.left_scale);
  rig.right_wrap = wrap_length(rig.right_scale);
  rig.left_x = shape.bounds.min.x;
  rig.right_x = shape.bounds.max.x;
  return rig;
}

std::pair<float, float> TreadState::steps(const TreadRig& rig, const Pose& previous, const Pose& current) noexcept {
  const auto side = [&](float x) {
    const Vec3 before = previous.position + previous.rotation.cols[0] * x;
    const Vec3 now = current.position + current.rotation.cols[0] * x;
    return bv_assets::math::dot(before - now, current.rotation.cols[1]);
  };
  return {side(rig.left_x), side(rig.right_x)};
}

void TreadState::advance(const TreadRig& rig, std::pair<float, float> travel, bool was_corpse) noexcept {
  // The totals stay, so the treads of a corpse stand still where they stopped.
  if (was_corpse) {
    left_delta = 0.0f;
    right_delta = 0.0f;
    return;
  }
  const auto one = [](float& total, float& delta, float step, float wrap) {
    float next = total + step;
    // The delta is old minus new, so total plus delta gives back the previous total. It is taken
    // before wrapping, and thus stays the plain step.
    delta = total - next;
    // Wraps only when the old total was past the same edge too, so both ends of a step shift
    // together. With wrap 10, going from 9.8 to 10.3 stays; the next step to 10.8 becomes 0.8, and
    // with delta -0.5 the previous value reads 0.3. A total may therefore lie outside the range
    // for a while.
    if (next < 0.0f && delta + next < 0.0f) {
      next += wrap;
    } else if (next > wrap && delta + next > wrap) {
      next -= wrap;
    }
    total = next;
  };
  one(left_travel, left_delta, travel.first, rig.left_wrap);
  one(right_travel, right_delta, travel.second, rig.right_wrap);
}

}  // namespace bv_engine::treads
