// The entity registry: gameplay ids for the world objects the rules care about (tanks, flags,
// triggers such as power-up pads), and the translation of a world step's events into gameplay
// events that name those ids.
//
// The game host owns one table per loaded mission and fills it as it adds world objects; the
// rules never see world ids. Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bv_game/ids.hpp"
#include "bv_game/world.hpp"

namespace bv_gameplay::entity {

// A gameplay id; 0 is never handed out.
enum class EntityId : std::uint32_t {};

// The world object an entity stands for: a tank, a flag or a trigger, in this order.
using EntityKind = std::variant<bv_game::TankId, bv_game::FlagId, bv_game::TriggerId>;

struct Entity {
  std::string name;  // as the mission or the rules gave it
  std::string def;   // the definition's name; the host rewrites it when the rules change it
  std::optional<std::uint32_t> team;
  std::optional<std::uint32_t> owner;  // client id of the player or bot
  EntityKind kind;
  EntityId id{};
  friend bool operator==(const Entity&, const Entity&) = default;
};

class EntityTable {
 public:
  // An empty table that hands out `first` next (1 when `first` is 0).
  static EntityTable starting_at(std::uint32_t first);

  // The id the next `insert` uses.
  EntityId next_id() const noexcept;

  // Registers a world object under `next_id()` and returns that id.
  EntityId insert(EntityKind kind, std::string name, std::string def);

  // Registers a world object under a chosen id: an entity already registered for `kind` is
  // removed first, `next` grows past `id` (unless id + 1 wraps to 0), and an entity stored
  // under `id` is replaced (its reverse entry goes with it).
  void insert_id(EntityId id, EntityKind kind, std::string name, std::string def);

  // Takes the entity out; none when there is no such entity.
  std::optional<Entity> remove(EntityId id);

  const Entity* get(EntityId id) const;
  Entity* get_mut(EntityId id);

  // The entity's world id when it exists and is of that kind.
  std::optional<bv_game::TankId> tank(EntityId id) const;
  std::optional<bv_game::FlagId> flag(EntityId id) const;
  std::optional<bv_game::TriggerId> trigger(EntityId id) const;

  // Reverse lookups through the index.
  const Entity* of_kind(const EntityKind& kind) const;
  const Entity* of_tank(bv_game::TankId id) const { return of_kind(EntityKind{id}); }
  const Entity* of_flag(bv_game::FlagId id) const { return of_kind(EntityKind{id}); }
  const Entity* of_trigger(bv_game::TriggerId id) const { return of_kind(EntityKind{id}); }

  // The first entity in id order whose name equals `name` ignoring ASCII case.
  std::optional<EntityId> named(std::string_view name) const;

  const std::map<EntityId, Entity>& entities() const noexcept { return entities_; }

 private:
  std::map<EntityId, Entity> entities_;
  std::unordered_map<EntityKind, EntityId> index_;
  std::uint32_t next_ = 1;
};

// A world step's event as the rules see it.
struct GameEvent {
  struct Killed {
    EntityId victim{};
    std::optional<EntityId> killer;
    friend bool operator==(const Killed&, const Killed&) = default;
  };
  struct TankRemoved {
    EntityId tank{};
    friend bool operator==(const TankRemoved&, const TankRemoved&) = default;
  };
  struct PowerUpEntered {
    EntityId trigger{};
    EntityId tank{};
    std::string name;  // the power-up's definition name as the world reported it
    friend bool operator==(const PowerUpEntered&, const PowerUpEntered&) = default;
  };
  struct PowerUpLeft {
    EntityId trigger{};
    EntityId tank{};
    std::string name;
    friend bool operator==(const PowerUpLeft&, const PowerUpLeft&) = default;
  };
  struct FlagOutOfBounds {
    EntityId flag{};
    friend bool operator==(const FlagOutOfBounds&, const FlagOutOfBounds&) = default;
  };
  using Variant = std::variant<Killed, TankRemoved, PowerUpEntered, PowerUpLeft, FlagOutOfBounds>;

  Variant value;

  // The gameplay event of one world event; none for the kinds the rules do not follow and
  // when an object it names has no entity.
  static std::optional<GameEvent> of_world(const EntityTable& table,
                                           const bv_game::world::Event& event);
  // `of_world` of each event in order, those without a result left out.
  static std::vector<GameEvent> of_world_events(const EntityTable& table,
                                                std::span<const bv_game::world::Event> events);

  friend bool operator==(const GameEvent&, const GameEvent&) = default;
};

}  // namespace bv_gameplay::entity
