// Game data for the rules tests, built record by record into the fake host's tables.
#pragma once

#include <string>
#include <string_view>

#include "bv_gameplay/data.hpp"

namespace bv_gameplay::server::test {

// Appends a record to a table and indexes it by name; answers its reference.
template <class T>
data::Ref<T> put(data::Table<T>& table, T record) {
  const auto pos = static_cast<std::uint16_t>(table.defs.size());
  table.by_name.emplace(data::detail::lower(record.name), pos);
  table.defs.push_back(std::move(record));
  return data::Ref<T>{pos};
}

inline data::Ref<data::SoundDef> sound(data::GameData& g, std::string_view name) {
  return put(g.sounds, data::SoundDef{std::string(name), {}, {}});
}

inline data::Ref<data::TankDef> tank_def(data::GameData& g, std::string_view name,
                                         float damage = 1, float armor = 1, float fire = 1) {
  data::TankDef def;
  def.name = name;
  def.damage_scale = damage;
  def.armor_scale = armor;
  def.fire_scale = fire;
  def.tier = data::tank_tier_of(name);
  return put(g.tanks, std::move(def));
}

inline data::Ref<data::PickupDef> pickup(data::GameData& g, std::string_view name,
                                         data::PickupKind kind) {
  data::PickupDef def;
  def.name = name;
  def.kind = kind;
  return put(g.pickups, std::move(def));
}

}  // namespace bv_gameplay::server::test
