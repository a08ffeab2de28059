/*
 * Keeps the table of game entities and turns world events into events that speak of entity ids.
 * The table has two maps that must agree: entities_ from id to entity, and index_ from world
 * object back to id. Insertion and removal update both. GameEvent::of_world looks up the objects
 * of a world event in the table and gives nothing when a needed one is not registered, so events
 * must be translated while their entities are still present.
 */
#include "bv_gameplay/entity.hpp"

#include <type_traits>
#include <utility>

#include "bv_base/text.hpp"

namespace bv_gameplay::entity {

namespace {

std::uint32_t raw(EntityId id) { return static_cast<std::uint32_t>(id); }

// Gives the world id only when the entity holds that kind of object; a null entity or another kind
// gives nothing, so callers need not check first.
template <class Id>
std::optional<Id> world_id(const Entity* e) {
  if (e == nullptr) return std::nullopt;
  if (const Id* id = std::get_if<Id>(&e->kind)) return *id;
  return std::nullopt;
}

}  // namespace

EntityTable EntityTable::starting_at(std::uint32_t first) {
  EntityTable table;
  // Id 0 is never handed out: a start of 0 becomes 1 here, and next_id does the same for a counter
  // at 0.
  table.next_ = first == 0 ? 1 : first;
  return table;
}

EntityId EntityTable::next_id() const noexcept { return EntityId{next_ == 0 ? 1 : next_}; }

EntityId EntityTable::insert(EntityKind kind, std::string name, std::string def) {
  const EntityId id = next_id();
  insert_id(id, std::move(kind), std::move(name), std::move(def));
  return id;
}

// Files an entity under a given id and keeps the maps one to one: both the old entity of this
// object and the old holder of this id give way.
void EntityTable::insert_id(EntityId id, EntityKind kind, std::string name, std::string def) {
  // A world object is registered once: its earlier entity goes.
  if (const auto it = index_.find(kind); it != index_.end()) remove(it->second);
  const std::uint32_t after = raw(id) + 1u;  // wraps to 0 for the largest id
  // The counter only moves up: with next_ at 3, inserting id 10 makes it 11, and inserting id 5
  // afterwards leaves it at 11.
  if (after > next_) next_ = after;
  // An entity of another object under the same id is replaced; its reverse entry must not
  // keep pointing at the new one.
  if (const auto it = entities_.find(id); it != entities_.end()) index_.erase(it->second.kind);
  // `kind` is copied here before the next statement moves it away.
  index_[kind] = id;
  entities_.insert_or_assign(id, Entity{std::move(name), std::move(def), std::nullopt,
                                        std::nullopt, std::move(kind), id});
}

std::optional<Entity> EntityTable::remove(EntityId id) {
  const auto it = entities_.find(id);
  if (it == entities_.end()) return std::nullopt;
  Entity out = std::move(it->second);
  entities_.erase(it);
  // The reverse entry goes only if it still names this id, so an entry that belongs to another
  // entity is left alone.
  if (const auto at = index_.find(out.kind); at != index_.end() && at->second == id)
    index_.erase(at);
  return out;
}

const Entity* EntityTable::get(EntityId id) const {
  const auto it = entities_.find(id);
  return it == entities_.end() ? nullptr : &it->second;
}

// Do not change `kind` or `id` through this pointer: index_ is keyed by the kind and would not
// follow.
Entity* EntityTable::get_mut(EntityId id) {
  const auto it = entities_.find(id);
  return it == entities_.end() ? nullptr : &it->second;
}

std::optional<bv_game::TankId> EntityTable::tank(EntityId id) const {
  return world_id<bv_game::TankId>(get(id));
}
std::optional<bv_game::FlagId> EntityTable::flag(EntityId id) const {
  return world_id<bv_game::FlagId>(get(id));
}
std::optional<bv_game::TriggerId> EntityTable::trigger(EntityId id) const {
  return world_id<bv_game::TriggerId>(get(id));
}

const Entity* EntityTable::of_kind(const EntityKind& kind) const {
  const auto it = index_.find(kind);
  return it == index_.end() ? nullptr : get(it->second);
}

// A scan over the whole table that ignores case. If several entities share the name, the first in
// the table's order is returned.
std::optional<EntityId> EntityTable::named(std::string_view name) const {
  for (const auto& [id, e] : entities_)
    if (bv_base::text::iequals(e.name, name)) return id;
  return std::nullopt;
}

std::optional<GameEvent> GameEvent::of_world(const EntityTable& table,
                                             const bv_game::world::Event& event) {
  namespace ev = bv_game::world::event;
  const auto id_of = [](const Entity* e) -> std::optional<EntityId> {
    if (e == nullptr) return std::nullopt;
    return e->id;
  };
  return std::visit(
      [&](const auto& e) -> std::optional<GameEvent> {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ev::Killed>) {
          const auto victim = id_of(table.of_tank(e.victim));
          if (!victim) return std::nullopt;
          std::optional<EntityId> killer;
          // A kill with no attacker, or with one that is not registered, is still passed on, with
          // an empty killer; only the victim is required.
          if (e.attacker) killer = id_of(table.of_tank(*e.attacker));
          return GameEvent{Killed{*victim, killer}};
        } else if constexpr (std::is_same_v<E, ev::TankRemoved>) {
          const auto tank = id_of(table.of_tank(e.tank));
          if (!tank) return std::nullopt;
          return GameEvent{TankRemoved{*tank}};
        } else if constexpr (std::is_same_v<E, ev::PowerUpEntered> ||
                             std::is_same_v<E, ev::PowerUpLeft>) {
          const auto trigger = id_of(table.of_trigger(e.pad));
          const auto tank = id_of(table.of_tank(e.tank));
          // Both sides are needed here, so one unregistered object drops the event.
          if (!trigger || !tank) return std::nullopt;
          // Entering and leaving share the lookups above and differ only in the event they become.
          if constexpr (std::is_same_v<E, ev::PowerUpEntered>) {
            return GameEvent{PowerUpEntered{*trigger, *tank, e.power_up}};
          } else {
            return GameEvent{PowerUpLeft{*trigger, *tank, e.power_up}};
          }
        } else if constexpr (std::is_same_v<E, ev::FlagOutOfBounds>) {
          const auto flag = id_of(table.of_flag(e.flag));
          if (!flag) return std::nullopt;
          return GameEvent{FlagOutOfBounds{*flag}};
        } else {
          return std::nullopt;  // shots, damage, pads and the like are not the rules' business
        }
      },
      event);
}

// Keeps the order of the world events; those that translate to nothing leave no gap, so positions
// in the two lists need not match.
std::vector<GameEvent> GameEvent::of_world_events(const EntityTable& table,
                                                  std::span<const bv_game::world::Event> events) {
  std::vector<GameEvent> out;
  for (const auto& event : events)
    if (auto e = of_world(table, event)) out.push_back(std::move(*e));
  return out;
}

}  // namespace bv_gameplay::entity
