// The simulation world under hostile tuning: definition values that come from mod files or a
// server (infinite, huge, negative or empty texts) must neither fault nor hang the step.
//
// Layout: byte 0 picks the world's set-up (tank count 2..4, which tanks are bots, brain
// ejection), byte 1 seeds the players' moves; then records of a key byte (an index into the
// key table below) and a value byte: below 0x80 it picks a text from the table of edge values,
// otherwise its low five bits give the length of a raw text that follows. Each record replaces
// one field of a small set of definitions; the records are built from them, a small arena is
// filled and stepped for a bounded number of ticks. Every tank is armed (the shell, or the rock
// for the second tank when bit 7 of byte 0 is set), and every tank's reticle is computed each
// tick, rings included.
//
// Checked after every tick when every value the input gives reads as a number within -100..100
// (the range of the shipped definitions; larger factors, such as a bounce factor of -360 or a
// terrain friction of 1e10, still grow a tank's or a ball's speed without bound, which only
// must not fault): every tank, projectile and flag has a finite position and velocity and
// every tank a finite rotation; a projectile still in the world lies inside the world's limit
// (10000 units on each axis); every point, direction and size of a reticle is finite.
#include "bv_game/ai.hpp"
#include "bv_game/data.hpp"
#include "bv_game/fields.hpp"
#include "bv_base/legacy.hpp"
#include "bv_game/reticle.hpp"
#include "bv_game/statics.hpp"
#include "bv_game/terrain.hpp"
#include "bv_game/world.hpp"

#include <bv_assets/mission/scene_object.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using bv_assets::mission::SceneObject;
using bv_game::geom::Aabb;
using bv_game::geom::Affine;
using bv_game::geom::Mat3;
using bv_game::geom::Vec3;
namespace data = bv_game::data;

struct Def {
  const char* cls;
  const char* name;
  std::vector<SceneObject::Pair> pairs;  // the ordinary values, replaced by the input
};

enum DefIndex { kShell, kRock, kBrain, kMisc, kFx, kTank, kPad, kBoost, kVolcano, kBall, kBot, kReticle, kWorld, kDefCount };

std::vector<Def> base_defs() {
  return {
      {"ProjectileDef", "shell",
       {{"velocity", "100"}, {"damage", "2"}, {"rounds", "10"}, {"reload_ms", "200"},
        {"volley_size", "1"}, {"sprite_scale", "0.2"}, {"max_life_ms", "5000"}}},
      {"ProjectileDef", "rock", {{"velocity", "40"}, {"damage", "3"}, {"blast_radius", "3"}, {"bounces", "1"}}},
      {"ProjectileDef", "brain", {{"velocity", "10"}, {"launch_pitch_min", "10"}, {"launch_pitch_max", "60"},
                                  {"launch_range_max", "50"}}},
      {"TankMiscDef", "misc", {{"boost_ticks", "5"}, {"repair_rate", "0.5"}}},
      {"TankFxDef", "fx", {{"brain_projectile", "brain"}}},
      {"TankDef", "tank",
       {{"default_projectile", "shell"}, {"misc", "misc"}, {"fx", "fx"}, {"damage_amount", "10"},
        {"brain_shape", "brain.dts"}}},
      {"PowerUpDef", "pad",
       {{"kind", "health"}, {"activate_sequence", "activate"}, {"min_off_ms", "100"}, {"max_off_ms", "300"}}},
      {"BoostDef", "boost",
       {{"num_states", "2"}, {"state_name1", "up"}, {"min_duration1", "100"}, {"max_duration1", "200"},
        {"velocity1", "20"}, {"state_name2", "down"}, {"min_duration2", "50"}, {"velocity2", "10"}}},
      {"VolcanoDef", "volcano",
       {{"num_zones", "2"}, {"zone_name1", "ZoneA"}, {"zone_weight1", "1"}, {"zone_focus_weight1", "3"},
        {"zone_name2", "ZoneB"}, {"zone_weight2", "1"}, {"min_attack_delay", "200"},
        {"max_attack_delay", "400"}, {"min_attack_rocks", "2"}, {"max_attack_rocks", "4"},
        {"projectile", "rock"}}},
      {"FlagDef", "ball", {{"bounce_terrain", "0.3"}, {"friction_terrain", "0.2"}}},
      {"TankAiDef", "bot", {{"home_range", "100"}, {"target_range", "200"}, {"scan_delay", "100"}}},
      {"ReticleDef", "reticle", {{"tick_count", "10"}, {"show_spot", "true"}, {"ring_image", "ring"}}},
      // Not a definition: the mission's world settings and a console damage text.
      {"WorldSettings", "world", {{"gravity", "1"}, {"floor", "-100"}}},
  };
}

struct Key {
  DefIndex def;
  const char* key;
};

constexpr Key kKeys[] = {
    // projectiles (the tank's weapon; the volcano's rock and the ejected brain share the list)
    {kShell, "velocity"}, {kShell, "inherit_velocity"}, {kShell, "bounces"}, {kShell, "bounce_factor"},
    {kShell, "blast_radius"}, {kShell, "rounds"}, {kShell, "reload_ms"}, {kShell, "volley_delay_ms"},
    {kShell, "volley_size"}, {kShell, "sync_ms"}, {kShell, "sync_lead_ms"}, {kShell, "damage"},
    {kShell, "gravity_scale"}, {kShell, "sprite_scale"}, {kShell, "max_rotation"}, {kShell, "pellet_count"},
    {kShell, "spread_angle"}, {kShell, "spread_exponent"}, {kShell, "spread_jitter"}, {kShell, "spread_inner"},
    {kShell, "trail_length"}, {kShell, "launch_pitch_min"}, {kShell, "launch_pitch_max"},
    {kShell, "launch_range_min"}, {kShell, "launch_range_max"}, {kShell, "max_life_ms"},
    {kShell, "keep_previous_weapon"}, {kShell, "can_be_kept"}, {kShell, "spread_ring"},
    {kRock, "velocity"}, {kRock, "bounces"}, {kRock, "bounce_factor"}, {kRock, "blast_radius"},
    {kRock, "damage"}, {kRock, "gravity_scale"}, {kRock, "max_life_ms"}, {kRock, "pellet_count"},
    {kBrain, "velocity"}, {kBrain, "launch_pitch_min"}, {kBrain, "launch_pitch_max"},
    {kBrain, "launch_range_min"}, {kBrain, "launch_range_max"}, {kBrain, "gravity_scale"},
    // tank, its misc and fx definitions
    {kMisc, "bounce_static"}, {kMisc, "bounce_tank"}, {kMisc, "boost_ticks"}, {kMisc, "unstuck_time"},
    {kMisc, "unstuck_boost"}, {kMisc, "repair_rate"},
    {kFx, "corpse_smoke_time"}, {kFx, "corpse_fade_time"}, {kFx, "corpse_fade_speed"},
    {kFx, "damage_emitter_start"}, {kFx, "hard_tank_collision_speed"}, {kFx, "corpse_shake_time"},
    {kFx, "corpse_shake_speed"}, {kFx, "corpse_shake_amp"},
    {kTank, "turn_rate"}, {kTank, "accel_rate"}, {kTank, "decel_rate"}, {kTank, "coast_decel_rate"},
    {kTank, "anti_slide_rate"}, {kTank, "max_speed"}, {kTank, "turret_pitch_center"},
    {kTank, "turret_yaw_range"}, {kTank, "turret_pitch_range"}, {kTank, "turret_auto_level"},
    {kTank, "suspension_range"}, {kTank, "spring_range_x"}, {kTank, "spring_range_y"},
    {kTank, "spring_range_z"}, {kTank, "spring_vel_scale"}, {kTank, "spring_correct_scale1"},
    {kTank, "spring_correct_scale2"}, {kTank, "damage_amount"}, {kTank, "damage_scale"},
    {kTank, "armor_scale"}, {kTank, "fire_scale"},
    // pads
    {kPad, "min_off_ms"}, {kPad, "max_off_ms"}, {kPad, "starts_on"}, {kPad, "ai_pickup"}, {kPad, "kind"},
    {kBoost, "advance_delay_on_enter"}, {kBoost, "num_states"}, {kBoost, "kind"},
    {kBoost, "velocity1"}, {kBoost, "velocity2"}, {kBoost, "velocity3"},
    {kBoost, "min_duration1"}, {kBoost, "max_duration1"}, {kBoost, "min_duration2"},
    {kBoost, "max_duration2"}, {kBoost, "min_duration5"}, {kBoost, "max_duration5"},
    {kVolcano, "num_zones"}, {kVolcano, "min_attack_delay"}, {kVolcano, "max_attack_delay"},
    {kVolcano, "min_attack_rocks"}, {kVolcano, "max_attack_rocks"}, {kVolcano, "zone_name1"},
    {kVolcano, "zone_weight1"}, {kVolcano, "zone_focus_weight1"}, {kVolcano, "zone_radius1"},
    {kVolcano, "zone_weight2"}, {kVolcano, "zone_focus_weight2"}, {kVolcano, "zone_radius2"},
    {kVolcano, "zone_weight5"}, {kVolcano, "zone_radius5"},
    {kBall, "bounce_terrain"}, {kBall, "bounce_static"}, {kBall, "friction_terrain"},
    {kBall, "unstuck_time"}, {kBall, "unstuck_boost"}, {kBall, "no_pickup"},
    // bot
    {kBot, "home_range"}, {kBot, "target_range"}, {kBot, "disengage_range"}, {kBot, "aim"},
    {kBot, "aim_speed"}, {kBot, "trigger_happy"}, {kBot, "long_shot_scale"}, {kBot, "flee_damage"},
    {kBot, "flee_on_time"}, {kBot, "flee_off_time"}, {kBot, "scan_delay"}, {kBot, "snipe_weight"},
    {kBot, "ram_weight"}, {kBot, "flank_weight"}, {kBot, "back_weight"}, {kBot, "oc_weight"},
    {kBot, "revenge_weight"}, {kBot, "follow"},
    // reticle
    {kReticle, "size"}, {kReticle, "start_time"}, {kReticle, "time_step"}, {kReticle, "tick_count"},
    {kReticle, "spacing_exponent"}, {kReticle, "smooth_near"}, {kReticle, "smooth_far"},
    {kReticle, "smooth_exponent"}, {kReticle, "spot_size_near"}, {kReticle, "spot_size_far"},
    {kReticle, "show_spot"}, {kReticle, "ring_image"},
    {kWorld, "gravity"}, {kWorld, "floor"}, {kWorld, "hurt"},
};

constexpr const char* kValues[] = {
    "0", "1", "-1", "1e999", "-1e999", "nan", "inf", "-inf", "3e38", "-3e38", "1e38", "1e-45",
    "-1e-45", "2147483647", "-2147483648", "4294967295", "99999999999", "1000000", "-1000000",
    "0.5", "-0.5", "2", "5", "9", "10", "20", "100", "1000", "100000", "", "true", "false",
    "1e10", "-1e10", "-0", "65536", "0.0001", "override", "overridedir", "weapon", "ZoneB",
    "zonea", "360", "-360", "90", "1e20", "-1e20", "16777217", "0.999", "1.0001",
};

constexpr int kTicks = 150;

std::shared_ptr<const bv_game::statics::StaticShape> box(Vec3 min, Vec3 max) {
  auto shape = std::make_shared<bv_game::statics::StaticShape>();
  auto c = [&](int i) {
    return Vec3{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
  };
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    shape->triangles.push_back({c(f[0]), c(f[1]), c(f[2])});
    shape->triangles.push_back({c(f[0]), c(f[2]), c(f[3])});
  }
  shape->bounds = Aabb{min, max};
  return shape;
}

Affine at(Vec3 position) {
  Affine a;
  a.translation = position;
  return a;
}

data::TriggerShape pad_shape() {
  data::TriggerShape shape;
  shape.collision = box({-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.5f});
  return shape;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void check_world(const bv_game::world::World& w) {
  constexpr float kWorldLimit = 10000.0f;
  for (const auto& t : w.tanks) {
    if (t.removed) continue;
    if (!finite(t.position) || !finite(t.velocity)) __builtin_trap();
    for (const Vec3& c : t.rotation.cols) {
      if (!finite(c)) __builtin_trap();
    }
  }
  for (const auto& p : w.projectiles) {
    if (p.removed) continue;
    if (!finite(p.position) || !finite(p.velocity)) __builtin_trap();
    if (std::fabs(p.position.x) > kWorldLimit || std::fabs(p.position.y) > kWorldLimit ||
        std::fabs(p.position.z) > kWorldLimit)
      __builtin_trap();
  }
  for (const auto& f : w.flags) {
    if (!finite(f.position) || !finite(f.velocity)) __builtin_trap();
  }
}

void check_reticle(const bv_game::reticle::Reticle& r) {
  for (const auto* sprites : {&r.dots, &r.spots, &r.rings}) {
    for (const auto& s : *sprites) {
      if (!finite(s.position) || !finite(s.direction) || !std::isfinite(s.size)) __builtin_trap();
    }
  }
}

template <typename T>
std::shared_ptr<const T> share(std::optional<T> value) {
  return value ? std::make_shared<const T>(std::move(*value)) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t setup = data[0];
  uint32_t seed = data[1] * 2654435761u + 1u;

  std::vector<Def> defs = base_defs();
  bool ordinary = true;
  for (size_t i = 2; i + 1 < size;) {
    const Key& key = kKeys[data[i] % std::size(kKeys)];
    const uint8_t v = data[i + 1];
    i += 2;
    std::string value;
    if (v < 0x80) {
      value = kValues[v % std::size(kValues)];
    } else {
      const size_t n = std::min<size_t>(v & 0x1f, size - i);
      value.assign(reinterpret_cast<const char*>(data + i), n);
      i += n;
    }
    const double number = bv_base::legacy::atof(value);
    ordinary = ordinary && std::isfinite(number) && std::fabs(number) <= 100.0;
    defs[key.def].pairs.emplace_back(key.key, std::move(value));
  }

  std::vector<SceneObject> records;
  for (Def& d : defs) {
    SceneObject o;
    o.class_name = d.cls;
    o.name = d.name;
    o.fields = std::move(d.pairs);
    o.def = true;
    records.push_back(std::move(o));
  }
  bv_game::fields::Defs store;
  store.add(records);

  const auto tank = share(store.tank("tank"));
  const auto shell = share(store.projectile("shell"));
  const auto rock = share(store.projectile("rock"));
  const auto boost = share(store.boost("boost"));
  const auto volcano = share(store.volcano("volcano"));
  const auto ball = share(store.flag("ball"));
  const auto bot = share(store.tank_ai("bot"));
  const auto reticle = store.reticle("reticle");
  const auto pad_fields = store.fields("pad");
  if (!tank || !shell || !rock || !boost || !volcano || !ball || !bot || !reticle || !pad_fields) __builtin_trap();
  const auto world_fields = store.fields("world");
  if (!world_fields) __builtin_trap();
  const auto pad = std::make_shared<const data::PowerUpParams>(data::PowerUpParams::from_fields(*pad_fields));

  // Terrain: 16 x 16 squares of 8 units, flat with a ramp on one side.
  std::vector<float> heights(256, 0.0f);
  for (int row = 0; row < 16; ++row) {
    for (int column = 11; column < 16; ++column) heights[static_cast<size_t>(column + row * 16)] = static_cast<float>(column - 10) * 2.0f;
  }
  bv_game::world::World w(bv_game::terrain::HeightField(std::move(heights), 16, 8.0f));
  w.config.brain_eject = (setup & 0x40) != 0;
  w.gravity = world_fields->number("gravity", 1.0f);
  w.floor = world_fields->number("floor", -100.0f);
  const auto hurt = world_fields->get("hurt");
  w.add_static(box({-5.0f, -5.0f, 0.0f}, {5.0f, 5.0f, 10.0f}), at({-30.0f, 0.0f, 0.0f}));
  w.add_marker("ZoneA", Aabb{{20.0f, 20.0f, 0.0f}, {30.0f, 30.0f, 1.0f}});
  w.add_marker("ZoneB", Aabb{{-30.0f, -30.0f, 0.0f}, {-20.0f, -20.0f, 1.0f}});
  w.spawn_points = {{0.0f, 0.0f, 0.0f}, {20.0f, -20.0f, 0.0f}, {-20.0f, 20.0f, 0.0f}};

  const int tanks = 2 + (setup & 3) % 3;
  std::vector<bv_game::TankId> ids;
  for (int k = 0; k < tanks; ++k) {
    const float x = static_cast<float>(k) * 12.0f - 15.0f;
    const auto id = w.add_tank_at(tank, {x, static_cast<float>(k % 2) * 8.0f, 0.0f}, Mat3::identity());
    ids.push_back(id);
    w.set_team(id, k % 2);
    if (k > 0 && ((setup >> (2 + k)) & 1) == 0) w.set_ai(id, bot);
  }
  for (size_t k = 0; k < ids.size(); ++k) w.set_projectile(ids[k], (setup & 0x80) != 0 && k == 1 ? rock : shell);
  w.add_power_up("pad", at({10.0f, 0.0f, 0.0f}), pad_shape(), pad);
  w.add_boost("boost", at({-12.0f, 0.0f, 0.0f}), pad_shape(), boost);
  data::TriggerShape crater;
  crater.box_min = {-2.0f, -2.0f, 0.0f};
  crater.box_max = {2.0f, 2.0f, 4.0f};
  crater.muzzle = Vec3{0.0f, 0.0f, 4.0f};
  w.add_volcano("volcano", at({-10.0f, 10.0f, 0.0f}), crater, volcano);
  w.add_flag(ball, {5.0f, 5.0f, 1.0f});

  std::vector<bv_game::reticle::ReticleState> states(ids.size());
  for (int t = 0; t < kTicks; ++t) {
    for (size_t k = 0; k < ids.size(); ++k) {
      seed = seed * 1664525u + 1013904223u;
      bv_game::vehicle::Move m;
      m.turn = static_cast<float>(static_cast<int>(seed >> 24) - 128) / 128.0f;
      m.drive = static_cast<float>(static_cast<int>((seed >> 16) & 0xff) - 64) / 192.0f;
      m.turret_yaw = static_cast<float>(static_cast<int>((seed >> 8) & 0xff) - 128) / 2048.0f;
      m.turret_pitch = static_cast<float>(static_cast<int>(seed & 0xff) - 128) / 2048.0f;
      m.fire = (seed & 0x300) != 0;
      w.set_move(ids[k], m);
    }
    if (hurt && t % 50 == 10) w.hurt_me(ids[static_cast<size_t>(t / 50) % ids.size()], *hurt);
    (void)w.tick();
    if (ordinary) check_world(w);
    for (size_t k = 0; k < ids.size(); ++k) {
      if (const auto* t = w.tank(ids[k])) {
        const auto r = bv_game::reticle::reticle_of(w, *t, *reticle, states[k], w.clock);
        if (r && ordinary) check_reticle(*r);
      }
    }
  }
  return 0;
}
