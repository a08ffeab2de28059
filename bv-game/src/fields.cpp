/*
 * Stores definition records as text and hands them out as typed values. Defs keeps one record per
 * name, with scale overrides applied as records are added; fields copies a record into a Fields,
 * whose getters convert on demand. The typed lookups such as tank and boost check the record's
 * class and pass the fields to the matching from_fields. Names, keys and classes are compared
 * without regard to case, and of duplicates the last one wins.
 */
#include "bv_game/fields.hpp"

#include "bv_game/ai.hpp"
#include "bv_game/data.hpp"
#include "bv_base/legacy.hpp"
#include "bv_game/reticle.hpp"

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>

namespace bv_game::fields {

using bv_base::text::iequals;
using bv_base::text::trim;

float atof(std::string_view text) { return bv_base::convert::to_f32(bv_base::legacy::atof(text)); }

// The key picks which member to read, then the first entry with the definition's name supplies it.
// Keys other than the three scales have no override. The view points into entries, so it must be
// copied before they change, as Defs::add does.
std::optional<std::string_view> SoloScales::get(std::string_view def_name, std::string_view key) const {
  std::string SoloScales::Entry::*member = nullptr;
  namespace tuning = bv_assets::data::defs::tuning;
  using bv_assets::data::defs::TankDef;
  if (iequals(key, tuning::key<&TankDef::damage_scale>)) {
    member = &Entry::damage_scale;
  } else if (iequals(key, tuning::key<&TankDef::armor_scale>)) {
    member = &Entry::armor_scale;
  } else if (iequals(key, tuning::key<&TankDef::fire_scale>)) {
    member = &Entry::fire_scale;
  } else {
    return std::nullopt;
  }
  for (const Entry& e : entries) {
    if (iequals(e.name, def_name)) return std::string_view(e.*member);
  }
  return std::nullopt;
}

Fields::Fields(std::string name, std::string class_name,
               std::span<const std::pair<std::string, std::string>> pairs)
    : name_(std::move(name)), class_(std::move(class_name)) {
  values_.reserve(pairs.size());
  // Assignment lets a later duplicate replace an earlier one: "Speed" = 1 followed by "speed" = 2
  // leaves 2. Defs::field keeps the same rule by searching backwards.
  for (const auto& [key, value] : pairs) values_[bv_base::text::ascii_lower(key)] = value;
}

// The view points into this object's own storage and must not outlive it.
std::optional<std::string_view> Fields::get(std::string_view key) const {
  const auto it = values_.find(bv_base::text::ascii_lower(key));
  if (it == values_.end()) return std::nullopt;
  return std::string_view(it->second);
}

std::string_view Fields::str_or(std::string_view key, std::string_view fallback) const {
  return get(key).value_or(fallback);
}

// The fallback stands in for a missing key only. A value that is present goes to atof whatever it
// contains.
float Fields::number(std::string_view key, float fallback) const {
  const auto v = get(key);
  return v ? atof(*v) : fallback;
}

int32_t Fields::integer(std::string_view key, int32_t fallback) const {
  const auto v = get(key);
  return v ? bv_base::legacy::atoi(*v) : fallback;
}

// The word "true" counts, with blanks around it ignored; other text is true when atof reads a
// nonzero number, so "0.5" is true.
bool Fields::flag(std::string_view key, bool fallback) const {
  const auto v = get(key);
  if (!v) return fallback;
  if (iequals(trim(*v), "true")) return true;
  return atof(*v) != 0.0f;
}

// Returns the value with its blanks, unlike reference, which trims so that the result can serve as
// a record name.
std::string Fields::text(std::string_view key, std::string_view fallback) const {
  return std::string(str_or(key, fallback));
}

// A missing key and a blank value both give an empty string, which callers test before looking the
// name up.
std::string Fields::reference(std::string_view key) const {
  const auto v = get(key);
  return v ? std::string(trim(*v)) : std::string();
}

void Defs::add(std::span<const bv_assets::mission::SceneObject> records, const SoloScales* scales) {
  for (const auto& source : records) {
    bv_assets::mission::SceneObject record = source;
    if (scales != nullptr) {
      for (auto& [key, value] : record.fields) {
        // An override replaces a field the record already has; one the record lacks is not added.
        if (const auto scaled = scales->get(record.name, key)) value = std::string(*scaled);
      }
    }
    // Taken before the record is moved from below.
    std::string key = bv_base::text::ascii_lower(record.name);
    const auto it = index_.find(key);
    if (it != index_.end()) {
      // A later record of the same name takes over the old slot, so the positions held in index_
      // stay valid.
      objects_[it->second] = std::move(record);
    } else {
      // The size before the push is the position the new record will get, so these two lines must
      // keep their order.
      index_.emplace(std::move(key), objects_.size());
      objects_.push_back(std::move(record));
    }
  }
}

// Null when the name is unknown. The pointer leads into the store, so do not hold it across add,
// which can overwrite that record.
const bv_assets::mission::SceneObject* Defs::object(std::string_view name) const {
  const auto it = index_.find(bv_base::text::ascii_lower(name));
  return it == index_.end() ? nullptr : &objects_[it->second];
}

std::optional<std::string_view> Defs::field(std::string_view name, std::string_view key) const {
  const auto* record = object(name);
  if (record == nullptr) return std::nullopt;
  for (auto it = record->fields.rbegin(); it != record->fields.rend(); ++it) {
    if (iequals(it->first, key)) return std::string_view(it->second);
  }
  return std::nullopt;
}

std::optional<Fields> Defs::fields(std::string_view name) const {
  const auto* record = object(name);
  if (record == nullptr) return std::nullopt;
  // The copy stays usable after the store changes, but does not follow later changes.
  return Fields(record->name, record->class_name, record->fields);
}

// A record of another class is treated just like a missing one.
std::optional<Fields> Defs::fields_of_class(std::string_view name, std::string_view class_name) const {
  auto f = fields(name);
  if (!f || !iequals(f->class_name(), class_name)) return std::nullopt;
  return f;
}

std::optional<data::TankParams> Defs::tank(std::string_view name) const {
  const auto f = fields_of_class(name, "TankDef");
  if (!f) return std::nullopt;
  // The store is passed along so that the tank can look up its projectile, misc and fx records by
  // name; volcano does so for its projectile.
  return data::TankParams::from_fields(*f, this);
}

std::optional<data::ProjectileParams> Defs::projectile(std::string_view name) const {
  const auto f = fields_of_class(name, "ProjectileDef");
  if (!f) return std::nullopt;
  return data::ProjectileParams::from_fields(*f);
}

std::optional<data::BoostParams> Defs::boost(std::string_view name) const {
  const auto f = fields_of_class(name, "BoostDef");
  if (!f) return std::nullopt;
  return data::BoostParams::from_fields(*f);
}

std::optional<data::VolcanoParams> Defs::volcano(std::string_view name) const {
  const auto f = fields_of_class(name, "VolcanoDef");
  if (!f) return std::nullopt;
  return data::VolcanoParams::from_fields(*f, this);
}

std::optional<data::FlagParams> Defs::flag(std::string_view name) const {
  const auto f = fields_of_class(name, "FlagDef");
  if (!f) return std::nullopt;
  return data::FlagParams::from_fields(*f);
}

std::optional<reticle::ReticleParams> Defs::reticle(std::string_view name) const {
  const auto f = fields_of_class(name, "ReticleDef");
  if (!f) return std::nullopt;
  return reticle::ReticleParams::from_fields(*f);
}

std::optional<ai::TankAiParams> Defs::tank_ai(std::string_view name) const {
  const auto f = fields_of_class(name, "TankAiDef");
  if (!f) return std::nullopt;
  return ai::TankAiParams::from_fields(*f);
}

}  // namespace bv_game::fields
