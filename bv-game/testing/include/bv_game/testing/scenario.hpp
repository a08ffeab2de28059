// Shared test scenery for the simulation world: ready-made tuning records built from small
// definition tables, collision shapes, a terrain with a ramp, and a world that holds them.
//
// Layout of `arena()` (z is up):
// - terrain: 32 x 32 heights, squares of 8 units, centred on the origin (x and y in -128..128,
//   repeating outside). Flat at height 0 for x <= 32; from x = 32 a ramp rises 0.25 units per
//   unit of x (height 8 at x = 64).
// - statics[0]: a box of 10 x 10 x 10 units, x in -45..-35, y in -5..5, z in 0..10.
// - markers "zonea" (x, y in 20..30) and "zoneb" (x, y in -30..-20), z in 0..1: the volcano's
//   two zones.
// The arena draws no random numbers and takes no identifiers; add objects with the helpers.
#pragma once

#include "bv_game/ai.hpp"
#include "bv_game/data.hpp"
#include "bv_game/fields.hpp"
#include "bv_game/statics.hpp"
#include "bv_game/terrain.hpp"
#include "bv_game/world.hpp"

#include <bv_assets/mission/scene_object.hpp>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace bv_game::testing {

using geom::Aabb;
using geom::Affine;
using geom::Mat3;
using geom::Vec3;

// A definition record of class `cls` named `name` with the given key/value texts.
bv_assets::mission::SceneObject def_object(std::string cls, std::string name,
                                           std::vector<bv_assets::mission::SceneObject::Pair> pairs);

// The definition store the shared records are built from: "shell", "bouncer" and "rock"
// (ProjectileDef), "test_misc" (TankMiscDef), "test_tank" (TankDef), "health_pad"
// (PowerUpDef), "boost_pad" (BoostDef), "volcano" (VolcanoDef), "ball" (FlagDef) and
// "test_bot" (TankAiDef).
const fields::Defs& defs();

// Tank "test_tank": default geometry (box -1.3..1.3 x -1.3..1.3 x 0..2.6), damage_amount 10,
// armor_scale 1, default weapon "shell", boost_ticks 5, repair_rate 0.
std::shared_ptr<const data::TankParams> tank_params();
// "shell": a plain direct-fire shell (velocity 100, damage 2, no blast, no bounces, 10 rounds,
// reload 200 ms, volley of 1).
std::shared_ptr<const data::ProjectileParams> shell();
// "bouncer": a bouncing area shell (velocity 50, 3 bounces, bounce_factor 0.5, damage 1, blast
// radius 2, 5 rounds, keep_previous_weapon).
std::shared_ptr<const data::ProjectileParams> bouncer();
// "rock": the volcano's projectile (velocity 40, damage 3, blast radius 3).
std::shared_ptr<const data::ProjectileParams> rock();
// "health_pad": kind "health", activate_sequence "activate", off 1000..3000 ms, starts on.
std::shared_ptr<const data::PowerUpParams> power_up();
// "boost_pad": two states "up" (1000..2000 ms, velocity 20) and "down" (500 ms, velocity
// 10), activate_sequence "pulse".
std::shared_ptr<const data::BoostParams> boost();
// "volcano": zones "ZoneA" (weight 1, focus 3, radius 2) and "ZoneB" (weight 1, focus 3,
// radius 2), attack delay 2000..4000 ms, 2..4 rocks of "rock".
std::shared_ptr<const data::VolcanoParams> volcano();
// "ball": box -0.5..0.5, bounce_terrain 0.3, bounce_static 0.5, friction_terrain 0.2,
// unstuck_time 1000, unstuck_boost 5.
std::shared_ptr<const data::FlagParams> flag();
// "test_bot": home_range 100, target_range 200, disengage_range 400, other values default.
std::shared_ptr<const ai::TankAiParams> bot_ai();

// A closed box mesh of 12 triangles with outward normals.
std::shared_ptr<const statics::StaticShape> box_shape(Vec3 min, Vec3 max);
// The terrain of the arena described above.
terrain::HeightField ramp_terrain();
// A pad shape: box -1..1 x -1..1 x 0..2 with a collision plate -1..1 x -1..1 x 0..0.5.
data::TriggerShape pad_shape();
// A volcano shape: box -2..2 x -2..2 x 0..4, emitter point (0, 0, 4), no collision mesh.
data::TriggerShape volcano_shape();

// A rotation that faces the tank along the unit ground direction (c, e).
Mat3 facing(float c, float e);
// A translation-only transform.
Affine at(Vec3 position);

// The arena world described above (authoritative, clock 0).
world::World arena();

// A world with objects in it: the arena plus, in this order, a tank at (0, 0, 0), a power-up
// pad at (10, 0, 0), a boost pad at (0, 10, 0), a volcano at (-10, 10, 0) and a ball at
// (5, 5, 1). Adding the pads draws from the world generator as adding them always does.
struct Scenario {
  world::World world;
  TankId tank{};
  TriggerId power_up{};
  TriggerId boost{};
  TriggerId volcano{};
  FlagId flag{};
};
Scenario scenario();

// The events of one case, in the order they were pushed.
template <typename E>
std::vector<E> events_of(const std::vector<world::Event>& events) {
  std::vector<E> out;
  for (const world::Event& e : events) {
    if (const E* x = std::get_if<E>(&e)) out.push_back(*x);
  }
  return out;
}
template <typename E>
std::vector<E> events_of(const world::World& w) {
  return events_of<E>(w.events);
}

}  // namespace bv_game::testing
