/*
 * Tests the registry that links entity ids to world tanks, flags and triggers, and the translation
 * of world events into game events that relies on it. The table is used in both directions, from
 * id to object and from object to entity, and the tests check that inserts and removals keep the
 * two in step. Event tests register their objects first, because an event is translated by looking
 * up the entities of the objects it names.
 */
#include "bv_gameplay/entity.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace bv_gameplay::entity {
namespace {

using bv_game::FlagId;
using bv_game::TankId;
using bv_game::TriggerId;
namespace ev = bv_game::world::event;

EntityId id(std::uint32_t n) { return EntityId{n}; }

TEST(EntityTable, HandsOutIdsFromTheStart) {
  // Id 0 is never handed out by a table started at 0; its first insert gets 1.
  EntityTable zero = EntityTable::starting_at(0);
  EXPECT_EQ(zero.insert(TankId{1}, "a", "T"), id(1));
  EntityTable five = EntityTable::starting_at(5);
  EXPECT_EQ(five.next_id(), id(5));
  EXPECT_EQ(five.insert(TankId{1}, "a", "T"), id(5));
  EXPECT_EQ(five.insert(TankId{2}, "b", "T"), id(6));
}

TEST(EntityTable, InsertIdMovesNextOnlyForward) {
  struct Case {
    std::uint32_t inserted;
    std::uint32_t next_after;
  };
  // The next id starts at 3. An inserted id at or above it moves it to one past that id, so 10
  // gives 11, while 2 changes nothing. The largest id has no successor in 32 bits, so the next id
  // stays at 3.
  const Case cases[] = {{10, 11}, {2, 3}, {3, 4}, {4294967295u, 3}};
  for (const auto& c : cases) {
    EntityTable t = EntityTable::starting_at(3);
    t.insert_id(id(c.inserted), FlagId{9}, "f", "Flag");
    EXPECT_EQ(t.next_id(), id(c.next_after)) << c.inserted;
    ASSERT_NE(t.get(id(c.inserted)), nullptr);
  }
}

TEST(EntityTable, ReinsertingAWorldObjectReplacesItsEntity) {
  EntityTable t = EntityTable::starting_at(1);
  const EntityId old = t.insert(TankId{7}, "first", "Scout");
  t.get_mut(old)->team = 1;
  // A world object has one entity at a time: the second insert removes the old id and starts
  // afresh, so the team set before is lost. Ids held from before the insert no longer resolve.
  const EntityId now = t.insert(TankId{7}, "second", "Scout");
  EXPECT_NE(old, now);
  EXPECT_EQ(t.get(old), nullptr);
  ASSERT_NE(t.of_tank(TankId{7}), nullptr);
  EXPECT_EQ(t.of_tank(TankId{7})->id, now);
  EXPECT_EQ(t.of_tank(TankId{7})->name, "second");
  EXPECT_FALSE(t.of_tank(TankId{7})->team);
  EXPECT_EQ(t.entities().size(), 1u);
}

TEST(EntityTable, InsertIdOverAnotherObjectDropsItsReverseEntry) {
  EntityTable t = EntityTable::starting_at(1);
  t.insert_id(id(4), TankId{1}, "tank", "T");
  // The id now belongs to the flag. If the tank's reverse entry stayed, looking up the tank would
  // lead to the flag's entity.
  t.insert_id(id(4), FlagId{2}, "flag", "F");
  EXPECT_EQ(t.of_tank(TankId{1}), nullptr);
  EXPECT_EQ(t.flag(id(4)), FlagId{2});
}

TEST(EntityTable, RemoveAndLookups) {
  EntityTable t = EntityTable::starting_at(1);
  const EntityId tank = t.insert(TankId{1}, "Tank", "Scout");
  const EntityId flag = t.insert(FlagId{2}, "Flag", "Ball");
  const EntityId pad = t.insert(TriggerId{3}, "Pad", "Heal");

  // Typed lookups give nothing when the id belongs to another kind or to no entity.
  EXPECT_EQ(t.tank(tank), TankId{1});
  EXPECT_EQ(t.flag(tank), std::nullopt);
  EXPECT_EQ(t.tank(flag), std::nullopt);
  EXPECT_EQ(t.trigger(pad), TriggerId{3});
  EXPECT_EQ(t.tank(id(99)), std::nullopt);
  // Same number, other kind: no match.
  EXPECT_EQ(t.of_flag(FlagId{1}), nullptr);

  EXPECT_FALSE(t.remove(id(99)));
  EXPECT_EQ(t.entities().size(), 3u);
  // Removal hands back the entity, so its data can still be read after both lookups have lost it.
  const auto removed = t.remove(flag);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->name, "Flag");
  EXPECT_EQ(t.of_kind(FlagId{2}), nullptr);
  EXPECT_EQ(t.get(flag), nullptr);
  // Ids are not reused.
  EXPECT_EQ(t.insert(FlagId{2}, "Flag", "Ball"), id(4));
}

TEST(EntityTable, NamedIgnoresAsciiCaseOnlyAndTakesTheLowestId) {
  EntityTable t = EntityTable::starting_at(1);
  // Inserting id 8 moves the next id to 9, and the later insert at 3 does not move it back, so the
  // tank below gets 9. The goal with id 3 wins the lookup although it was inserted second.
  t.insert_id(id(8), TriggerId{1}, "Goal", "DefaultGoal");
  t.insert_id(id(3), TriggerId{2}, "GOAL", "DefaultGoal");
  t.insert(TankId{5}, "Ärger", "T");
  EXPECT_EQ(t.named("goal"), id(3));
  EXPECT_EQ(t.named("Goa"), std::nullopt);
  // Case folding stops at ASCII, so the two umlauts count as different characters.
  EXPECT_EQ(t.named("ärger"), std::nullopt);
  EXPECT_EQ(t.named("Ärger"), id(9));
}

TEST(GameEvents, MapWorldEventsThroughTheRegistry) {
  EntityTable t = EntityTable::starting_at(1);
  const EntityId a = t.insert(TankId{1}, "a", "T");
  const EntityId b = t.insert(TankId{2}, "b", "T");
  const EntityId pad = t.insert(TriggerId{3}, "pad", "Heal");
  const EntityId flag = t.insert(FlagId{4}, "ball", "Ball");

  struct Case {
    const char* name;
    bv_game::world::Event in;
    std::optional<GameEvent> want;
  };
  // The world event names the killer first, the game event the victim first. A victim without an
  // entity drops the event, but an unknown killer only leaves that field empty. Pad events need
  // both the pad and the tank.
  const std::vector<Case> cases{
      {"kill with known killer", ev::Killed{TankId{2}, TankId{1}}, GameEvent{GameEvent::Killed{a, b}}},
      {"kill by an unregistered tank", ev::Killed{TankId{9}, TankId{1}},
       GameEvent{GameEvent::Killed{a, std::nullopt}}},
      {"kill without killer", ev::Killed{std::nullopt, TankId{1}},
       GameEvent{GameEvent::Killed{a, std::nullopt}}},
      {"kill of an unregistered tank", ev::Killed{TankId{1}, TankId{9}}, std::nullopt},
      {"tank removed", ev::TankRemoved{TankId{2}}, GameEvent{GameEvent::TankRemoved{b}}},
      {"unknown tank removed", ev::TankRemoved{TankId{3}}, std::nullopt},
      {"power-up entered", ev::PowerUpEntered{"Heal", TriggerId{3}, TankId{1}},
       GameEvent{GameEvent::PowerUpEntered{pad, a, "Heal"}}},
      {"power-up left", ev::PowerUpLeft{"Heal", TriggerId{3}, TankId{2}},
       GameEvent{GameEvent::PowerUpLeft{pad, b, "Heal"}}},
      {"pad without entity", ev::PowerUpEntered{"Heal", TriggerId{8}, TankId{1}}, std::nullopt},
      {"tank without entity on a pad", ev::PowerUpLeft{"Heal", TriggerId{3}, TankId{8}},
       std::nullopt},
      {"flag out of bounds", ev::FlagOutOfBounds{FlagId{4}},
       GameEvent{GameEvent::FlagOutOfBounds{flag}}},
      {"a tank's number is no flag", ev::FlagOutOfBounds{FlagId{1}}, std::nullopt},
      {"shot fired", ev::Fired{}, std::nullopt},
      {"flag picked up", ev::FlagPickedUp{FlagId{4}, TankId{1}}, std::nullopt},
      {"pad switched", ev::PowerUpSwitched{TriggerId{3}, true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(GameEvent::of_world(t, c.in), c.want) << c.name;

  // Runs all the inputs again as one step: the results keep their order, and events without a
  // translation are skipped.
  std::vector<bv_game::world::Event> step;
  for (const auto& c : cases) step.push_back(c.in);
  std::vector<GameEvent> want;
  for (const auto& c : cases)
    if (c.want) want.push_back(*c.want);
  EXPECT_EQ(GameEvent::of_world_events(t, step), want);
}

TEST(GameEvents, StepsWithoutRuleEventsGiveNothing) {
  EntityTable t = EntityTable::starting_at(1);
  t.insert(TankId{1}, "a", "T");
  EXPECT_TRUE(GameEvent::of_world_events(t, {}).empty());
  // Shots are no game events, so a step full of them gives the same empty list as a step without
  // events.
  const std::vector<bv_game::world::Event> fired{ev::Fired{}, ev::Fired{}};
  EXPECT_TRUE(GameEvent::of_world_events(t, fired).empty());
}

}  // namespace
}  // namespace bv_gameplay::entity
