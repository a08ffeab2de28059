#include "bv_game/data.hpp"


#include <bv_base/text.hpp>

#include <algorithm>
#include <string>

namespace bv_game::data {

namespace {

bool ordered(Vec3 min, Vec3 max) { return !(max.x < min.x) && !(max.y < min.y) && !(max.z < min.z); }

std::string numbered(std::string_view key, int slot) { return std::string(key) + std::to_string(slot); }

}  // namespace

PowerUpParams PowerUpParams::from_fields(const fields::Fields& f) {
  PowerUpParams p;
  p.name = f.name();
  p.kind = f.text("kind");
  p.shape = f.text("shape");
  p.min_off_ms = f.integer("min_off_ms", p.min_off_ms);
  p.max_off_ms = f.integer("max_off_ms", p.max_off_ms);
  p.starts_on = f.flag("starts_on", p.starts_on);
  p.ai_pickup = f.flag("ai_pickup", p.ai_pickup);
  p.thread_sequences[1] = f.text("activate_sequence");
  return p;
}

bool PowerUpParams::is_pickup() const { return bv_base::text::iequals(kind, "health") || bv_base::text::iequals(kind, "weapon"); }

BoostParams BoostParams::from_fields(const fields::Fields& f) {
  BoostParams p;
  p.base = PowerUpParams::from_fields(f);
  p.advance_delay_on_enter = f.integer("advance_delay_on_enter", p.advance_delay_on_enter);
  p.num_states = f.integer("num_states", p.num_states);
  for (int k = 0; k < 5; ++k) p.state_names[static_cast<std::size_t>(k)] = f.text(numbered("state_name", k + 1));
  for (int k = 0; k < 5; ++k) {
    p.velocities[static_cast<std::size_t>(k)] = f.number(numbered("velocity", k + 1), 0.0f);
  }
  for (int k = 0; k < 5; ++k) {
    p.min_durations[static_cast<std::size_t>(k)] = f.integer(numbered("min_duration", k + 1), 0);
  }
  for (int k = 0; k < 5; ++k) {
    p.max_durations[static_cast<std::size_t>(k)] = f.integer(numbered("max_duration", k + 1), 0);
  }
  if (bv_base::text::iequals(p.base.kind, "override")) {
    p.mode = 1;
  } else if (bv_base::text::iequals(p.base.kind, "overridedir")) {
    p.mode = 2;
  }
  return p;
}

std::pair<int32_t, int32_t> BoostParams::duration_range(std::size_t state) const {
  if (state >= min_durations.size() || min_durations[state] <= 0) return {0, 0};
  const int32_t shortest = min_durations[state];
  return {shortest, std::max(shortest, max_durations[state])};
}

VolcanoParams VolcanoParams::from_fields(const fields::Fields& f, const fields::Defs* store) {
  VolcanoParams p;
  p.base = PowerUpParams::from_fields(f);
  p.num_zones = f.integer("num_zones", p.num_zones);
  p.min_attack_delay = f.integer("min_attack_delay", p.min_attack_delay);
  p.max_attack_delay = f.integer("max_attack_delay", p.max_attack_delay);
  p.min_attack_rocks = f.integer("min_attack_rocks", p.min_attack_rocks);
  p.max_attack_rocks = f.integer("max_attack_rocks", p.max_attack_rocks);
  for (int k = 0; k < 5; ++k) {
    VolcanoZone& z = p.zones[static_cast<std::size_t>(k)];
    z.name = f.text(numbered("zone_name", k + 1));
    z.weight = f.integer(numbered("zone_weight", k + 1), z.weight);
    z.focus_weight = f.integer(numbered("zone_focus_weight", k + 1), z.focus_weight);
    z.radius = f.number(numbered("zone_radius", k + 1), z.radius);
  }
  if (store != nullptr) {
    const std::string ref = f.reference("projectile");
    if (!ref.empty()) {
      if (const auto named = store->fields(ref)) {
        p.projectile = std::make_shared<const ProjectileParams>(ProjectileParams::from_fields(*named));
      }
    }
  }
  return p;
}

FlagParams FlagParams::from_fields(const fields::Fields& f) {
  FlagParams p;
  p.name = f.name();
  p.shape = f.text("shape");
  p.bounce_terrain = f.number("bounce_terrain", p.bounce_terrain);
  p.bounce_static = f.number("bounce_static", p.bounce_static);
  p.friction_terrain = f.number("friction_terrain", p.friction_terrain);
  p.unstuck_time = f.integer("unstuck_time", p.unstuck_time);
  p.unstuck_boost = f.number("unstuck_boost", p.unstuck_boost);
  p.no_pickup = f.flag("no_pickup", p.no_pickup);
  p.practice = f.flag("practice", p.practice);
  return p;
}

TriggerShape TriggerShape::from_shape(const bv_assets::dts::Shape& shape) {
  TriggerShape t;
  const auto world = shape.node_world_transforms();
  if (ordered(shape.bounds.min, shape.bounds.max)) {
    t.box_min = shape.bounds.min;
    t.box_max = shape.bounds.max;
  }
  t.half_box_min = Vec3{t.box_min.x * 0.5f, t.box_min.y * 0.5f, t.box_min.z};
  t.half_box_max = Vec3{t.box_max.x * 0.5f, t.box_max.y * 0.5f, t.box_max.z};

  std::optional<std::size_t> direction_node;
  std::optional<std::size_t> muzzle_node;
  for (std::size_t i = 0; i < shape.nodes.size(); ++i) {
    if (!direction_node && bv_base::text::iequals(shape.nodes[i].name, "direction")) direction_node = i;
    if (!muzzle_node && bv_base::text::iequals(shape.nodes[i].name, "muzzlenode")) muzzle_node = i;
  }
  if (direction_node && *direction_node < world.size()) {
    const Affine rest = geom::affine_from_rows(world[*direction_node].m);
    t.direction = rest;
    for (const auto& seq : shape.sequences) {
      const auto posed = shape.node_world_transforms_at(seq.name, 0);
      if (!posed || *direction_node >= posed->size()) continue;
      const Affine pose = geom::affine_from_rows((*posed)[*direction_node].m);
      if (pose == rest) continue;
      t.poses.emplace_back(seq.name, pose);
    }
  }
  if (muzzle_node && *muzzle_node < world.size()) t.muzzle = world[*muzzle_node].translation();

  auto collision = std::make_shared<statics::StaticShape>(statics::StaticShape::from_shape(shape));
  if (!collision->triangles.empty()) t.collision = std::move(collision);
  return t;
}

std::optional<Affine> TriggerShape::state_pose(std::string_view state_name) const {
  for (const auto& [name, pose] : poses) {
    if (bv_base::text::iequals(name, state_name)) return pose;
  }
  return direction;
}

}  // namespace bv_game::data
