/*
 * Turns definition records into the parameter structs of power-ups, boosts, volcanoes and flags,
 * and a model into the geometry of a trigger. Boosts and volcanoes carry a PowerUpParams built
 * from the same record, then read their own tuning and their five numbered states or zones.
 * TriggerShape works from the model instead: boxes, a direction pose with variants per sequence, a
 * muzzle point and collision triangles. A missing node or reversed bounds leave the defaults in
 * place.
 */
#include "bv_game/data.hpp"


#include <bv_base/text.hpp>

#include <algorithm>
#include <string>

namespace bv_game::data {

namespace defs = bv_assets::data::defs;
namespace tuning = bv_assets::data::defs::tuning;

namespace {

// Written as negated "less than" tests, so equal bounds pass and so does a NaN.
bool ordered(Vec3 min, Vec3 max) { return !(max.x < min.x) && !(max.y < min.y) && !(max.z < min.z); }

}  // namespace

PowerUpParams PowerUpParams::from_fields(const fields::Fields& f) {
  PowerUpParams p;
  p.name = f.name();
  tuning::read<defs::PowerUpTuning>(p, f);
  p.thread_sequences[1] = f.text(tuning::key<&defs::PowerUpDef::activate_sequence>);
  return p;
}

// The kind is compared without regard to case. check_collisions relies on this answer to let tanks
// pass through a pick-up.
bool PowerUpParams::is_pickup() const { return bv_base::text::iequals(kind, "health") || bv_base::text::iequals(kind, "weapon"); }

BoostParams BoostParams::from_fields(const fields::Fields& f) {
  BoostParams p;
  p.base = PowerUpParams::from_fields(f);
  tuning::read<defs::BoostTuning>(p, f);
  using keys = defs::BoostStateKeys;
  // The struct's own value is the fallback for the numbers, so a state the record leaves out keeps
  // its default speed and durations.
  for (std::size_t k = 0; k < 5; ++k) {
    p.state_names[k] = f.text(keys::state_name[k]);
    p.velocities[k] = f.number(keys::velocity[k], p.velocities[k]);
    p.min_durations[k] = f.integer(keys::min_duration[k], p.min_durations[k]);
    p.max_durations[k] = f.integer(keys::max_duration[k], p.max_durations[k]);
  }
  // Any other kind leaves mode at its default.
  if (bv_base::text::iequals(p.base.kind, "override")) {
    p.mode = 1;
  } else if (bv_base::text::iequals(p.base.kind, "overridedir")) {
    p.mode = 2;
  }
  return p;
}

// A state out of range or without a positive minimum gives {0, 0}. The maximum is raised to the
// minimum, so the pair is never reversed: 500 and 200 give {500, 500}.
std::pair<int32_t, int32_t> BoostParams::duration_range(std::size_t state) const {
  if (state >= min_durations.size() || min_durations[state] <= 0) return {0, 0};
  const int32_t shortest = min_durations[state];
  return {shortest, std::max(shortest, max_durations[state])};
}

VolcanoParams VolcanoParams::from_fields(const fields::Fields& f, const fields::Defs* store) {
  VolcanoParams p;
  p.base = PowerUpParams::from_fields(f);
  tuning::read<defs::VolcanoTuning>(p, f);
  using keys = defs::VolcanoZoneKeys;
  for (std::size_t k = 0; k < 5; ++k) {
    VolcanoZone& z = p.zones[k];
    z.name = f.text(keys::name[k]);
    z.weight = f.integer(keys::weight[k], z.weight);
    z.focus_weight = f.integer(keys::focus_weight[k], z.focus_weight);
    z.radius = f.number(keys::radius[k], z.radius);
  }
  // Without a store, a reference or a record of that name, the projectile stays unset. The class
  // of the named record is not checked here.
  if (store != nullptr) {
    const std::string ref = f.reference(tuning::key<&defs::VolcanoDef::projectile>);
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
  tuning::read<defs::FlagTuning>(p, f);
  return p;
}

TriggerShape TriggerShape::from_shape(const bv_assets::dts::Shape& shape) {
  TriggerShape t;
  const auto world = shape.node_world_transforms();
  if (ordered(shape.bounds.min, shape.bounds.max)) {
    t.box_min = shape.bounds.min;
    t.box_max = shape.bounds.max;
  }
  // x and y are scaled toward the model's origin, not the box centre, and z keeps its full height:
  // x from 1 to 3 becomes 0.5 to 1.5.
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
      // A sequence that leaves the node at rest is not stored; state_pose then falls back to
      // direction, which holds that same rest pose.
      if (pose == rest) continue;
      t.poses.emplace_back(seq.name, pose);
    }
  }
  if (muzzle_node && *muzzle_node < world.size()) t.muzzle = world[*muzzle_node].translation();

  auto collision = std::make_shared<statics::StaticShape>(statics::StaticShape::from_shape(shape));
  // A model without collision triangles leaves collision unset rather than pointing at an empty
  // shape.
  if (!collision->triangles.empty()) t.collision = std::move(collision);
  return t;
}

// The first sequence of that name wins. The result is empty only when the state has no pose and
// the model gave no direction.
std::optional<Affine> TriggerShape::state_pose(std::string_view state_name) const {
  for (const auto& [name, pose] : poses) {
    if (bv_base::text::iequals(name, state_name)) return pose;
  }
  return direction;
}

}  // namespace bv_game::data
