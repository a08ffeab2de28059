/*
 * Adds, moves, redefines and removes tanks, flags and triggers while keeping the simulation world
 * and the entity table in step. Adding creates the world object first, because the entity stores
 * its typed id, and later calls use that id to reach the object. Triggers also keep their
 * transform as text in object_texts, which script_transform reads back. Definitions supply the
 * parameters, with sizes taken from shape files where these load.
 */
#include <algorithm>
#include <cmath>
#include <variant>

#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_game/ai.hpp>
#include <bv_game/data.hpp>
#include <bv_game/mission.hpp>
#include <bv_game/pads.hpp>

#include "bv_engine/game/sim.hpp"
#include "bv_engine/game/transform.hpp"

namespace bv_engine::game {

namespace {

using bv_base::text::ascii_lower;
using bv_base::text::iequals;
using bv_gameplay::entity::EntityKind;

// Rejects a box with min above max on an axis, or with NaN, while a box of zero size passes.
bool box_valid(const bv_assets::dts::Bounds& b) {
  return b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z;
}

// The entity of `kind` under a chosen id, or the next id.
EntityId register_entity(bv_gameplay::entity::EntityTable& table, EntityKind kind, std::string_view name,
                         std::string def, std::optional<EntityId> id) {
  if (id) {
    table.insert_id(*id, kind, std::string(name), std::move(def));
    return *id;
  }
  return table.insert(kind, std::string(name), std::move(def));
}

}  // namespace

// Gives the spelling stored in the definitions, or the given name unchanged when there is no such
// object.
std::string GameSim::canonical_def(std::string_view def) const {
  if (const auto* object = defs.object(def)) return object->name;
  return std::string(def);
}

// Parameters are built once per definition and shared by its tanks, under a lower-case key so that
// spelling does not create duplicates. Unknown definitions give null and are not cached, so a
// later call looks again.
std::shared_ptr<const bv_game::data::TankParams> GameSim::tank_data(std::string_view def) {
  const std::string key = ascii_lower(def);
  if (const auto it = tank_params.find(key); it != tank_params.end()) return it->second;
  auto params = defs.tank(def);
  if (!params) return nullptr;
  // A shape that does not load is not an error; the parameters are then used without its data.
  if (const auto shape = bv_game::mission::load_shape(asset_root, mission_dir, params->shape)) {
    params->set_shape(*shape);
  }
  auto shared = std::make_shared<const bv_game::data::TankParams>(std::move(*params));
  tank_params[key] = shared;
  return shared;
}

// Returns nothing, and leaves the world untouched, when the definition is unknown.
std::optional<EntityId> GameSim::add_tank(std::string_view def, std::string_view name, Vec3 position,
                                          const Mat3& rotation, std::optional<EntityId> id) {
  auto params = tank_data(def);
  if (!params) return std::nullopt;
  const TankId tank = world.add_tank_at(std::move(params), position, rotation);
  return register_entity(entities, EntityKind{tank}, name, canonical_def(def), id);
}

std::optional<EntityId> GameSim::add_flag(std::string_view def, std::string_view name, Vec3 position,
                                          std::optional<EntityId> id) {
  auto params = defs.flag(def);
  if (!params) return std::nullopt;
  if (const auto shape = bv_game::mission::load_shape(asset_root, mission_dir, params->shape)) {
    // The shape's box replaces the one in the parameters only when it is well formed.
    if (box_valid(shape->bounds)) {
      params->box_min = shape->bounds.min;
      params->box_max = shape->bounds.max;
    }
  }
  const FlagId flag = world.add_flag(std::make_shared<const bv_game::data::FlagParams>(std::move(*params)), position);
  return register_entity(entities, EntityKind{flag}, name, canonical_def(def), id);
}

// The scene object's class decides the kind of trigger. All failures return before anything is
// added to the world, so no trigger is left without an entity.
std::optional<EntityId> GameSim::add_trigger(const SceneObject& object) {
  const std::string def = canonical_def(object.get("def").value_or(std::string_view{}));
  const auto fields = defs.fields(def);
  if (!fields) return std::nullopt;

  bv_game::data::TriggerShape shape;  // the default box when the shape does not load
  if (const auto shape_text = fields->get("shape"); shape_text && !shape_text->empty()) {
    if (const auto loaded = bv_game::mission::load_shape(asset_root, mission_dir, *shape_text)) {
      shape = bv_game::data::TriggerShape::from_shape(*loaded);
    }
  }
  const auto placement = transform::object_transform(object);

  TriggerId trigger{};
  if (iequals(object.class_name, "Boost")) {
    auto params = defs.boost(def);
    if (!params) return std::nullopt;
    trigger = world.add_boost(object.name, placement, std::move(shape),
                              std::make_shared<const bv_game::data::BoostParams>(std::move(*params)));
  } else if (iequals(object.class_name, "Volcano")) {
    auto params = defs.volcano(def);
    if (!params) return std::nullopt;
    if (params->projectile && params->projectile->is_dts()) {
      const auto rock = bv_game::mission::load_shape(asset_root, mission_dir, params->projectile->resource);
      if (rock && box_valid(rock->bounds)) {
        // The projectile parameters are shared and const, so the new size goes into a private
        // copy. Half the rock's height is used: bounds from -1 to 3 in z give 2.
        auto own = *params->projectile;
        own.half_sprite_scale = (rock->bounds.max.z - rock->bounds.min.z) / 2.0f;
        params->projectile = std::make_shared<const bv_game::data::ProjectileParams>(std::move(own));
      }
    }
    trigger = world.add_volcano(object.name, placement, std::move(shape),
                                std::make_shared<const bv_game::data::VolcanoParams>(std::move(*params)));
  } else {
    // Any class other than Boost or Volcano becomes a power-up, built from the fields already
    // read.
    trigger = world.add_power_up(
        object.name, placement, std::move(shape),
        std::make_shared<const bv_game::data::PowerUpParams>(bv_game::data::PowerUpParams::from_fields(*fields)));
  }

  const EntityId id = entities.insert(EntityKind{trigger}, object.name, def);
  // Keeps the scene's own text, so scripts read back the written position and rotation rather than
  // numbers reformatted from the matrix.
  object_texts[id] = {std::string(object.get("position").value_or(std::string_view{})),
                      std::string(object.get("rotation").value_or(std::string_view{}))};
  return id;
}

// Takes the entity out of the table first and uses the returned copy to find what else to clean
// up. An unknown id does nothing.
void GameSim::remove_entity(EntityId id) {
  const auto entity = entities.remove(id);
  if (!entity) return;
  object_texts.erase(id);
  if (const auto* tank = std::get_if<TankId>(&entity->kind)) {
    // The chase camera is keyed by tank, so its remembered frame must go with the tank.
    cameras.chase.erase(*tank);
    world.remove_tank(*tank);
  } else if (const auto* flag = std::get_if<FlagId>(&entity->kind)) {
    std::erase_if(world.flags, [&](const auto& f) { return f.id == *flag; });
  } else if (const auto* trigger = std::get_if<TriggerId>(&entity->kind)) {
    std::erase_if(world.triggers, [&](const auto& t) { return t.id == *trigger; });
  }
}

// Text without a rotation changes only the position: the tank call gets no rotation and a trigger
// keeps its matrix. Flags take just the position in either case.
void GameSim::set_transform(EntityId id, std::string_view text) {
  const auto* entity = entities.get(id);
  if (!entity) return;
  const auto parsed = transform::parse_transform(text);
  if (const auto* tank = std::get_if<TankId>(&entity->kind)) {
    world.set_tank_transform(*tank, parsed.position,
                             parsed.has_rotation ? std::optional(parsed.rotation) : std::nullopt);
    // Forgets the camera's last frame, so the next one starts at the new place instead of gliding
    // there from the old one.
    cameras.chase.erase(*tank);
  } else if (const auto* flag = std::get_if<FlagId>(&entity->kind)) {
    world.set_flag_position(*flag, parsed.position);
  } else if (const auto* trigger_id = std::get_if<TriggerId>(&entity->kind)) {
    if (auto* trigger = world.trigger(*trigger_id)) {
      trigger->transform.translation = parsed.position;
      if (parsed.has_rotation) {
        Mat3 m = parsed.rotation;
        // The old matrix also holds the trigger's scale as column lengths, so each new column is
        // multiplied by the old length: a column of length 2 keeps its factor of 2 after the turn.
        for (std::size_t c = 0; c < 3; ++c) m.cols[c] *= bv_assets::math::length(trigger->transform.matrix.cols[c]);
        trigger->transform.matrix = m;
      }
    }
    // Keeps the stored text in line with the move, since script_transform reads triggers from it.
    transform::set_transform_fields(object_texts[id], text);
  }
}

// An empty name and an unknown definition both hand the world null parameters.
void GameSim::set_ai(TankId tank, std::string_view ai_def) {
  if (ai_def.empty()) {
    world.set_ai(tank, nullptr);
    return;
  }
  auto params = defs.tank_ai(ai_def);
  world.set_ai(tank, params ? std::make_shared<const bv_game::ai::TankAiParams>(std::move(*params)) : nullptr);
}

void GameSim::set_def(EntityId id, std::string_view def) {
  // An owned copy, so it stays usable even if `def` views the entity's own string, which is
  // overwritten below.
  std::string canonical = canonical_def(def);
  auto* entity = entities.get_mut(id);
  if (!entity) return;
  // The name changes even when no parameters are found for it; the world object then keeps its old
  // ones.
  entity->def = canonical;
  const EntityKind kind = entity->kind;
  if (const auto* tank_id = std::get_if<TankId>(&kind)) {
    if (auto params = tank_data(canonical)) {
      if (auto* tank = world.tank(*tank_id)) tank->params = std::move(params);
    }
  } else if (const auto* trigger_id = std::get_if<TriggerId>(&kind)) {
    const auto fields = defs.fields(canonical);
    if (!fields) return;
    if (auto* trigger = world.trigger(*trigger_id)) {
      // Only power-ups take new parameters here; boosts and volcanoes keep theirs, and for flags
      // just the name changes.
      if (auto* power_up = std::get_if<bv_game::pads::PowerUp>(&trigger->kind)) {
        power_up->params =
            std::make_shared<const bv_game::data::PowerUpParams>(bv_game::data::PowerUpParams::from_fields(*fields));
      }
    }
  }
}

// Follows two links: the tank's definition names an effects definition, and `key` is read from
// that. A break at either link gives nothing.
std::optional<std::string_view> GameSim::fx_value(TankId tank, std::string_view key) const {
  const auto* entity = entities.of_tank(tank);
  if (!entity) return std::nullopt;
  const auto fx = defs.field(entity->def, "fx");
  if (!fx) return std::nullopt;
  return defs.field(*fx, key);
}

// Tanks and flags are reported from their current world state, flags without a rotation, and
// everything else from the stored text. An unknown id, or a tank or flag gone from the world,
// gives an empty string.
std::string GameSim::script_transform(EntityId id) const {
  const auto* entity = entities.get(id);
  if (!entity) return {};
  if (const auto* tank_id = std::get_if<TankId>(&entity->kind)) {
    const auto* tank = world.tank(*tank_id);
    if (!tank) return {};
    return transform::tank_script_transform(tank->position, tank->rotation);
  }
  if (const auto* flag_id = std::get_if<FlagId>(&entity->kind)) {
    const auto* flag = world.flag(*flag_id);
    if (!flag) return {};
    const std::string position = bv_base::legacy::format_g(flag->position.x) + ' ' +
                                 bv_base::legacy::format_g(flag->position.y) + ' ' +
                                 bv_base::legacy::format_g(flag->position.z);
    return transform::fields_transform(position, {});
  }
  const auto it = object_texts.find(id);
  if (it == object_texts.end()) return transform::fields_transform({}, {});
  return transform::fields_transform(it->second.first, it->second.second);
}

}  // namespace bv_engine::game
