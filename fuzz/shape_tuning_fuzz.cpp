// Collision and tuning built from shape files, as the world builds them from a mission's or a
// mod's shapes: static collision shapes and their placements, tank geometry through set_shape
// (nodes, suspension corners, death sequences), trigger shapes with their state poses, and the
// triangles of every mesh. Nothing may crash; the geometry's node indices name real nodes,
// every collision triangle is placed with its normal, and a trigger keeps a collision shape only
// when it has triangles. Then the shape stands in a small world as a static object and a
// power-up pad while a tank built on it drives into both for a few ticks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bv_assets/dts.hpp"
#include "bv_game/data.hpp"
#include "bv_game/statics.hpp"
#include "bv_game/terrain.hpp"
#include "bv_game/world.hpp"

namespace {

constexpr int kTicks = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace data_ns = bv_game::data;
  auto shape = bv_assets::dts::Shape::parse(std::span<const std::uint8_t>(data, size));
  if (!shape) return 0;

  for (const auto& mesh : shape->meshes) (void)mesh.triangles();

  const auto collision = std::make_shared<const bv_game::statics::StaticShape>(bv_game::statics::StaticShape::from_shape(*shape));
  bv_game::geom::Affine at;
  at.translation = {2.0f, 6.0f, 0.0f};
  const bv_game::statics::StaticObject placed(collision, at);
  if (placed.triangles.size() != collision->triangles.size() || placed.normals.size() != placed.triangles.size()) {
    __builtin_trap();
  }

  data_ns::TankParams tank;
  tank.set_shape(*shape);
  const auto& g = tank.geometry;
  if (g.nodes.size() != shape->nodes.size()) __builtin_trap();
  for (const auto node : {g.turret, g.weapon, g.muzzle_node, g.seat, g.scrum}) {
    if (node && *node >= g.nodes.size()) __builtin_trap();
  }
  for (const float yaw : {-1.0f, 0.0f, 1.0f}) {
    (void)g.muzzle(tank, yaw, 0.5f);
    if (g.turret) (void)g.posed_node(*g.turret, tank, yaw, -1.0f);
  }
  (void)g.flat_radius();

  const data_ns::TriggerShape trigger = data_ns::TriggerShape::from_shape(*shape);
  for (const auto& seq : shape->sequences) (void)trigger.state_pose(seq.name);
  (void)trigger.state_pose("none");
  if (trigger.collision && trigger.collision->triangles.empty()) __builtin_trap();

  bv_game::world::World w(bv_game::terrain::HeightField(std::vector<float>(64, 0.0f), 8, 8.0f));
  w.add_static(collision, at);
  bv_game::geom::Affine pad_at;
  pad_at.translation = {-2.0f, 14.0f, 0.0f};
  w.add_power_up("pad", pad_at, trigger, std::make_shared<const data_ns::PowerUpParams>());
  const auto id = w.add_tank_at(std::make_shared<const data_ns::TankParams>(tank), {0.0f, 0.0f, 1.0f},
                                bv_game::geom::Mat3::identity());
  for (int t = 0; t < kTicks; ++t) {
    bv_game::vehicle::Move m;
    m.drive = 1.0f;
    m.turn = t < kTicks / 2 ? 0.0f : 0.5f;
    w.set_move(id, m);
    (void)w.tick();
  }
  return 0;
}
