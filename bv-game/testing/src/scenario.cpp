/*
 * Turns small text records into shared, read-only tuning objects and puts together test worlds
 * from them. The records go into one store on first use; an accessor looks up its record by name,
 * builds the typed object once and hands out the same pointer from then on. Records also name each
 * other, as "test_tank" names "shell" and "test_misc", so renaming one means changing those
 * references as well as the accessor. Shapes, terrain and worlds are built anew on every call.
 */
#include "bv_game/testing/scenario.hpp"

#include <bv_assets/mission/scene_object.hpp>
#include <bv_assets/testing/scene_object.hpp>
#include <bv_base/fatal.hpp>

#include <string>
#include <utility>
#include <vector>

namespace bv_game::testing {

bv_assets::mission::SceneObject def_object(std::string cls, std::string name,
                                           std::vector<bv_assets::mission::SceneObject::Pair> pairs) {
  auto o = bv_assets::testing::scene_object(std::move(cls), std::move(name), std::move(pairs));
  o.def = true;
  return o;
}

namespace {

using bv_assets::mission::SceneObject;

// Tests work out their expected numbers from these texts: the shell's damage of 2 at a damage
// scale of 3 must come out as 6 in the ballistics tests. Numbered keys count from 1, and
// num_states or num_zones says how many groups follow.
fields::Defs build_defs() {
  const std::vector<SceneObject> records = {
      def_object("ProjectileDef", "shell",
          {{"velocity", "100"}, {"damage", "2"}, {"blast_radius", "0"}, {"bounces", "0"},
           {"rounds", "10"}, {"reload_ms", "200"}, {"volley_size", "1"}, {"volley_delay_ms", "0"},
           {"sprite_scale", "0.2"}, {"max_life_ms", "5000"}}),
      def_object("ProjectileDef", "bouncer",
          {{"velocity", "50"}, {"damage", "1"}, {"blast_radius", "2"}, {"bounces", "3"},
           {"bounce_factor", "0.5"}, {"rounds", "5"}, {"keep_previous_weapon", "true"},
           {"reload_ms", "500"}, {"volley_size", "1"}}),
      def_object("ProjectileDef", "rock", {{"velocity", "40"}, {"damage", "3"}, {"blast_radius", "3"}}),
      def_object("TankMiscDef", "test_misc", {{"boost_ticks", "5"}, {"repair_rate", "0"}}),
      def_object("TankDef", "test_tank",
          {{"default_projectile", "shell"}, {"misc", "test_misc"}, {"damage_amount", "10"},
           {"armor_scale", "1"}, {"brain_shape", "brain.dts"}}),
      def_object("PowerUpDef", "health_pad",
          {{"kind", "health"}, {"activate_sequence", "activate"}, {"min_off_ms", "1000"},
           {"max_off_ms", "3000"}, {"starts_on", "true"}}),
      def_object("BoostDef", "boost_pad",
          {{"activate_sequence", "pulse"}, {"num_states", "2"}, {"state_name1", "up"},
           {"min_duration1", "1000"}, {"max_duration1", "2000"}, {"velocity1", "20"},
           {"state_name2", "down"}, {"min_duration2", "500"}, {"max_duration2", "500"},
           {"velocity2", "10"}}),
      def_object("VolcanoDef", "volcano",
          {{"num_zones", "2"}, {"zone_name1", "ZoneA"}, {"zone_weight1", "1"},
           {"zone_focus_weight1", "3"}, {"zone_radius1", "2"}, {"zone_name2", "ZoneB"},
           {"zone_weight2", "1"}, {"zone_focus_weight2", "3"}, {"zone_radius2", "2"},
           {"min_attack_delay", "2000"}, {"max_attack_delay", "4000"}, {"min_attack_rocks", "2"},
           {"max_attack_rocks", "4"}, {"projectile", "rock"}}),
      def_object("FlagDef", "ball",
          {{"bounce_terrain", "0.3"}, {"bounce_static", "0.5"}, {"friction_terrain", "0.2"},
           {"unstuck_time", "1000"}, {"unstuck_boost", "5"}}),
      def_object("TankAiDef", "test_bot",
          {{"home_range", "100"}, {"target_range", "200"}, {"disengage_range", "400"}}),
  };
  fields::Defs store;
  store.add(records);
  return store;
}

template <typename T>
std::shared_ptr<const T> share(std::optional<T> value) {
  // An empty value ends the run here, so a broken record shows up as a message and not as a null
  // pointer inside a test. The next line dereferences the value and relies on fatal() not
  // returning.
  if (!value) bv_base::fatal("test scenario: a shared definition did not build");
  return std::make_shared<const T>(std::move(*value));
}

}  // namespace

const fields::Defs& defs() {
  static const fields::Defs store = build_defs();
  return store;
}

std::shared_ptr<const data::TankParams> tank_params() {
  static const auto p = share(defs().tank("test_tank"));
  return p;
}

std::shared_ptr<const data::ProjectileParams> shell() {
  // Callers share this one object for the whole run; a test that needs other values copies it
  // first, as weapon() in the ballistics tests does.
  static const auto p = share(defs().projectile("shell"));
  return p;
}

std::shared_ptr<const data::ProjectileParams> bouncer() {
  static const auto p = share(defs().projectile("bouncer"));
  return p;
}

std::shared_ptr<const data::ProjectileParams> rock() {
  static const auto p = share(defs().projectile("rock"));
  return p;
}

std::shared_ptr<const data::PowerUpParams> power_up() {
  static const auto p = [] {
    // This record is read through its raw fields, so the check for a missing one is made here and
    // not in share().
    const auto f = defs().fields("health_pad");
    if (!f) bv_base::fatal("test scenario: no power-up definition");
    return std::make_shared<const data::PowerUpParams>(data::PowerUpParams::from_fields(*f));
  }();
  return p;
}

std::shared_ptr<const data::BoostParams> boost() {
  static const auto p = share(defs().boost("boost_pad"));
  return p;
}

std::shared_ptr<const data::VolcanoParams> volcano() {
  static const auto p = share(defs().volcano("volcano"));
  return p;
}

std::shared_ptr<const data::FlagParams> flag() {
  static const auto p = share(defs().flag("ball"));
  return p;
}

std::shared_ptr<const ai::TankAiParams> bot_ai() {
  static const auto p = share(defs().tank_ai("test_bot"));
  return p;
}

std::shared_ptr<const statics::StaticShape> box_shape(Vec3 min, Vec3 max) {
  auto shape = std::make_shared<statics::StaticShape>();
  // Corners indexed by bits: x (1), y (2), z (4).
  auto c = [&](int i) {
    // Corner 5 is 1 + 4, so it takes max.x, min.y and max.z.
    return Vec3{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
  };
  // Each face as a quad wound counter-clockwise seen from outside.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    // Both triangles start at the quad's first corner and keep its winding. For the bottom face
    // {0, 2, 3, 1} the first is 0, 2, 3: along +y and then +x, whose cross product points down,
    // out of the box.
    shape->triangles.push_back({c(f[0]), c(f[1]), c(f[2])});
    shape->triangles.push_back({c(f[0]), c(f[2]), c(f[3])});
  }
  shape->bounds = Aabb{min, max};
  return shape;
}

terrain::HeightField ramp_terrain() {
  constexpr int64_t kSize = 32;
  std::vector<float> heights(static_cast<std::size_t>(kSize * kSize), 0.0f);
  for (int64_t row = 0; row < kSize; ++row) {
    for (int64_t column = 21; column < kSize; ++column) {
      // Column 20 lies at x = 20 * 8 - 128 = 32, the foot of the ramp, so column 21 is the first
      // raised one, with height 2; column 24, at x = 64, gets (24 - 20) * 2 = 8.
      heights[static_cast<std::size_t>(column + row * kSize)] = static_cast<float>(column - 20) * 2.0f;
    }
  }
  return terrain::HeightField(std::move(heights), kSize, 8.0f);
}

data::TriggerShape pad_shape() {
  data::TriggerShape shape;
  shape.box_min = {-1.0f, -1.0f, 0.0f};
  shape.box_max = {1.0f, 1.0f, 2.0f};
  shape.collision = box_shape({-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.5f});
  return shape;
}

data::TriggerShape volcano_shape() {
  data::TriggerShape shape;
  shape.box_min = {-2.0f, -2.0f, 0.0f};
  shape.box_max = {2.0f, 2.0f, 4.0f};
  shape.muzzle = Vec3{0.0f, 0.0f, 4.0f};
  return shape;
}

Mat3 facing(float c, float e) {
  // The columns are right, forward and up, as in World::set_tank_transform(). facing(0, 1) is the
  // identity; facing(1, 0) has forward along +x and right along -y. The inputs are not normalised,
  // so a longer direction would scale the matrix.
  return Mat3::from_cols(Vec3{e, -c, 0.0f}, Vec3{c, e, 0.0f}, Vec3{0.0f, 0.0f, 1.0f});
}

Affine at(Vec3 position) {
  Affine a;
  a.translation = position;
  return a;
}

world::World arena() {
  world::World w(ramp_terrain());
  w.add_static(box_shape({-5.0f, -5.0f, 0.0f}, {5.0f, 5.0f, 10.0f}), at({-40.0f, 0.0f, 0.0f}));
  w.add_marker("ZoneA", Aabb{{20.0f, 20.0f, 0.0f}, {30.0f, 30.0f, 1.0f}});
  w.add_marker("ZoneB", Aabb{{-30.0f, -30.0f, 0.0f}, {-20.0f, -20.0f, 1.0f}});
  return w;
}

Scenario scenario() {
  // The ids belong to s.world and are to be looked up there. Moving or adding a call can change
  // which random draws the pads get.
  Scenario s{arena()};
  s.tank = s.world.add_tank_at(tank_params(), {0.0f, 0.0f, 0.0f}, Mat3::identity());
  s.power_up = s.world.add_power_up("health", at({10.0f, 0.0f, 0.0f}), pad_shape(), power_up());
  s.boost = s.world.add_boost("boost", at({0.0f, 10.0f, 0.0f}), pad_shape(), boost());
  s.volcano = s.world.add_volcano("volcano", at({-10.0f, 10.0f, 0.0f}), volcano_shape(), volcano());
  s.flag = s.world.add_flag(flag(), {5.0f, 5.0f, 1.0f});
  return s;
}

}  // namespace bv_game::testing
