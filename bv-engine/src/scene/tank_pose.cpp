/*
 * Works out how one tank looks in a frame and writes it to a DynamicInstance: the model matrix,
 * the posed nodes and the lists of shown and hidden objects. pose_tank drives the steps: a corpse
 * goes first and may end the work, then turret, wheels and firing append their nodes. Firing must
 * come last, because it leaves alone a node that is already posed. alpha places the frame within a
 * world step: 1 is the state as it stands, and smaller values reach back towards the step before.
 */
#include "bv_engine/scene/tank_pose.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include <bv_base/angle.hpp>
#include <bv_base/text.hpp>
#include <bv_render/pose.hpp>

#include "matrix.hpp"

namespace bv_engine::scene {

namespace {

namespace pose = bv_render::pose;
using bv_render::render::dynamic::DynamicInstance;
using matrix::operator*;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegreesToTurn = -bv_base::angle::kDegToRad;  // degrees to radians, turned the shape's way
constexpr float kStep = 0.032f;                  // seconds per world step

void add_visibility(DynamicInstance& instance, const std::vector<pose::ObjectVisible>& visibility) {
  for (const auto& v : visibility) (v.visible ? instance.shown : instance.hidden).push_back(v.object);
}

// Shake while the corpse's shake time runs; then the death sequence when one was chosen. True
// when the tank is dying and takes no other pose.
bool pose_corpse(const bv_game::vehicle::Tank& tank, const bv_assets::dts::Shape& shape, DynamicInstance& instance,
                 float alpha) {
  const auto& fx = tank.params->fx;
  // Age of the corpse at the drawn moment. With an age of 0.1 and alpha 0.25 it is 0.1 - 0.032 *
  // 0.75 = 0.076 s. The floor of 0 covers a corpse younger than the part taken off.
  const float g = std::max(tank.corpse_age - kStep * (1.0f - alpha), 0.0f);
  const float p = fx.corpse_shake_time;
  if (g < p) {
    const float w = kPi * fx.corpse_shake_speed;
    const float amp = -0.15f * fx.corpse_shake_amp;
    const float a = amp * std::sin(10.0f * w * g);
    // The two swings differ in rate and phase: the first is zero when the shake starts (g = 0),
    // this one when it ends (g = p).
    const float b = amp * std::sin(9.0f * w * (g - p));
    instance.model = instance.model * matrix::rx(a) * matrix::ry(b);
    // False lets pose_tank go on, so a shaking corpse still gets its turret, wheels and firing
    // poses.
    return false;
  }
  if (!tank.death_anim) return false;
  // The index counts from 0 and the names from 1, so index 0 plays "death1". Widening before the
  // add keeps it from wrapping in a narrower type.
  const std::string name = fmt::format("death{}", std::uint64_t{tank.death_anim->index} + 1);
  // The sequence starts at time 0 when the shake is over. This assignment replaces the node list,
  // where the other poses append to it.
  instance.nodes = pose::sequence_pose_of(shape, name, g - p);
  add_visibility(instance, pose::sequence_visibility_of(shape, name, g - p));
  const auto flip = pose::node_transform(shape, instance.nodes, "codeFlip");
  const auto all = pose::node_transform(shape, instance.nodes, "tankall");
  // Moves the model so that the posed tankall lands where codeFlip is: flip * inverse(all) * all =
  // flip. Both are read after instance.nodes is set, so they follow the death sequence.
  if (flip && all) instance.model = instance.model * *flip * pose::inverse(*all);
  return true;
}

// Scales the aim to degrees by the tank's ranges. A pitch of 0.5 with range 40 and center 10 gives
// 0.5 * 40 - 10 = 10 degrees. Each turn is applied after the node's rest transform, so it is about
// the node's own axis; a shape without the node is skipped.
void pose_turret(const game::GameSim& game, const bv_game::vehicle::Tank& tank, const bv_assets::dts::Shape& shape,
                 DynamicInstance& instance, float alpha) {
  const auto& params = *tank.params;
  const auto [yaw, pitch] = game.render_aim(tank, alpha);
  const float yaw_degrees = yaw * params.turret_yaw_range;
  const float pitch_degrees = pitch * params.turret_pitch_range - params.turret_pitch_center;
  if (const auto rest = pose::node_default(shape, "codeTurret")) {
    instance.nodes.push_back({"codeTurret", *rest * matrix::rz(yaw_degrees * kDegreesToTurn)});
  }
  if (const auto rest = pose::node_default(shape, "codeWeapon")) {
    instance.nodes.push_back({"codeWeapon", *rest * matrix::rx(pitch_degrees * kDegreesToTurn)});
  }
}

void pose_wheels(const game::GameSim& game, const bv_game::vehicle::Tank& tank, const bv_assets::dts::Shape& shape,
                 DynamicInstance& instance, float alpha) {
  const auto it = game.treads.find(tank.id);
  if (it == game.treads.end()) return;
  const auto& [rig, state] = it->second;
  // The share of the step still to come. At alpha 1 the wheels use the travel itself, at alpha 0
  // the whole delta is added.
  const float a = 1.0f - std::clamp(alpha, 0.0f, 1.0f);
  const float left = state.left_travel + state.left_delta * a;
  const float right = state.right_travel + state.right_delta * a;
  for (std::size_t i = 0; i < kWheels.size(); ++i) {
    const auto rest = pose::node_default(shape, kWheels[i].node);
    if (!rest) continue;
    // The order of kWheels matters here: entries 0 to 3 read inner_heights, later ones read
    // outer_radii from its start, so entry 5 reads outer_radii[1].
    const float radius = i < 4 ? rig.inner_heights[i] : rig.outer_radii[i - 4];
    // A wheel of no size (a shape without its mesh) stays still rather than turning by NaN.
    const float turn = radius > 0.0f ? (kWheels[i].left ? left : right) / radius : 0.0f;
    // Keeps only the position of the rest transform; its rotation is replaced by the wheel's turn,
    // which is travel over radius in radians.
    instance.nodes.push_back(
        {std::string(kWheels[i].node), matrix::translation(matrix::position_of(*rest)) * matrix::rx(turn)});
  }
}

void pose_firing(const game::GameSim& game, const bv_game::vehicle::Tank& tank, const bv_assets::dts::Shape& shape,
                 DynamicInstance& instance, float alpha) {
  const auto fired = game.effects.last_fire.find(tank.id);
  if (fired == game.effects.last_fire.end()) return;
  const auto sequence = std::find_if(shape.sequences.begin(), shape.sequences.end(),
                                     [](const auto& s) { return bv_base::text::iequals(s.name, "fire"); });
  if (sequence == shape.sequences.end()) return;
  const float length = sequence->duration;
  const auto m = static_cast<float>(static_cast<double>(game.world.clock - fired->second) / 1000.0);
  // Visibility goes by the unblended time m, the nodes below by m2. With a length of 0.5, m = 0.51
  // and alpha 0, m2 is 0.478: visibility is no longer set, but the nodes are still posed.
  if (m >= 0.0f && m <= length) add_visibility(instance, pose::sequence_visibility_of(shape, "fire", m));
  const float m2 = m - kStep * (1.0f - alpha);
  if (!(m2 <= length)) return;
  for (auto& node : pose::sequence_pose_of(shape, "fire", std::max(m2, 0.0f))) {
    // Nodes placed by the turret and wheel steps win, so a fire sequence that also moves
    // codeTurret can't undo the aim.
    const bool taken = std::any_of(instance.nodes.begin(), instance.nodes.end(),
                                   [&](const auto& n) { return n.node == node.node; });
    if (!taken) instance.nodes.push_back(std::move(node));
  }
}

}  // namespace

void pose_tank(const game::GameSim& game, const bv_game::vehicle::Tank& tank, const bv_assets::dts::Shape& shape,
               DynamicInstance& instance, float alpha) {
  if (!tank.params) return;
  if (tank.corpse && pose_corpse(tank, shape, instance, alpha)) return;
  pose_turret(game, tank, shape, instance, alpha);
  pose_wheels(game, tank, shape, instance, alpha);
  pose_firing(game, tank, shape, instance, alpha);
}

}  // namespace bv_engine::scene
