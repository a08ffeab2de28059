/*
 * Tests the operations of World that run outside its tick: adding objects, looking them up,
 * removing them, carrying flags, applying damage, changing weapons and placing tanks. A test sets
 * up a world, calls one of these and then compares three pieces of shared state: the object lists,
 * the queue of pending events and the random number state. Random results are checked by drawing
 * from a copy of that state beforehand, so the number and order of draws are part of what is
 * fixed. Many tests clear the event queue after the setup, because setup calls may report events
 * too.
 */
#include "bv_game/world.hpp"

#include "bv_game/bot.hpp"
#include "bv_game/testing/scenario.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

namespace {

using namespace bv_game;
using bv_game::world::Event;
using bv_game::world::World;
namespace ev = bv_game::world::event;
namespace t = bv_game::testing;
using geom::Mat3;
using geom::Vec3;

// A test may change this copy freely; the record that t::tank_params() hands out stays as it is.
std::shared_ptr<data::TankParams> tank_params_copy() {
  return std::make_shared<data::TankParams>(*t::tank_params());
}

// ---------------------------------------------------------------------------------------------
// Scenario

TEST(WorldScenario, ArenaHasRampBoxAndZones) {
  // The ground is level at the origin and has risen to 8 at x = 64. The single static is the box,
  // with two triangles on each of its six faces.
  World w = t::arena();
  ASSERT_TRUE(w.height_field);
  EXPECT_FLOAT_EQ(w.height_field->height(0.0f, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(w.height_field->height(64.0f, 0.0f), 8.0f);
  ASSERT_EQ(w.statics.size(), 1u);
  EXPECT_EQ(w.statics[0].triangles.size(), 12u);
  EXPECT_FLOAT_EQ(w.statics[0].bounds.min.x, -45.0f);
  EXPECT_FLOAT_EQ(w.statics[0].bounds.max.z, 10.0f);
  // Every face normal of the box points away from its centre.
  const Vec3 centre{-40.0f, 0.0f, 5.0f};
  for (std::size_t i = 0; i < w.statics[0].triangles.size(); ++i) {
    const auto& tri = w.statics[0].triangles[i];
    // The centroid lies on the face, so its offset from the centre has a positive part along an
    // outward normal. On the top face that part is 10 - 5 = 5; a triangle wound the other way
    // would give -5.
    const Vec3 mid = (tri[0] + tri[1] + tri[2]) / 3.0f;
    EXPECT_GT(bv_assets::math::dot(w.statics[0].normals[i], mid - centre), 0.0f) << i;
  }
  EXPECT_TRUE(w.markers.contains("zonea"));
  EXPECT_TRUE(w.markers.contains("zoneb"));
  // Building the arena uses up no identifier and no random draw, so tests on top of it can count
  // both from their start values.
  EXPECT_EQ(w.next_id, 1u);
  EXPECT_EQ(w.rng, rng::kWorldSeed);
}

TEST(WorldScenario, SharedRecordsCarryTheirTables) {
  EXPECT_EQ(t::tank_params()->name, "test_tank");
  ASSERT_TRUE(t::tank_params()->default_projectile);
  EXPECT_EQ(t::tank_params()->default_projectile->name, "shell");
  EXPECT_FLOAT_EQ(t::tank_params()->repair_rate, 0.0f);
  EXPECT_EQ(t::bouncer()->bounces, 3);
  EXPECT_TRUE(t::bouncer()->keep_previous_weapon);
  ASSERT_TRUE(t::volcano()->projectile);
  EXPECT_EQ(t::volcano()->projectile->name, "rock");
  EXPECT_EQ(t::boost()->num_states, 2);
  EXPECT_EQ(t::power_up()->thread_sequences[1], "activate");
  EXPECT_FLOAT_EQ(t::bot_ai()->home_range, 100.0f);
}

// ---------------------------------------------------------------------------------------------
// New world and identifiers

TEST(WorldNew, StartsWithTheTableValues) {
  World w;
  EXPECT_EQ(w.clock, 0);
  EXPECT_EQ(w.next_id, 1u);
  EXPECT_FALSE(w.area);
  EXPECT_FALSE(w.height_field);
  EXPECT_EQ(w.gravity, 1.0f);
  EXPECT_EQ(w.floor, -100.0f);
  EXPECT_EQ(w.rng, 29377);
  // The constant is larger than the greatest int32_t, so the state is compared as unsigned bits.
  EXPECT_EQ(static_cast<uint32_t>(w.rng_aux), 0xDEADBEEFu);
  const world::Config& c = w.config;
  EXPECT_TRUE(c.authoritative);
  EXPECT_TRUE(c.quantise_player_moves);
  EXPECT_TRUE(c.tank_separation);
  // One flag that is on makes the whole chain true, so this single check covers all six.
  EXPECT_FALSE(c.ignore_player_moves || c.no_team_allied || c.brain_eject || c.predict_boosts || c.predict_fire ||
               c.replaying);
  EXPECT_TRUE(w.tanks.empty() && w.flags.empty() && w.triggers.empty() && w.statics.empty() &&
              w.events.empty() && w.markers.empty() && w.spawn_points.empty());
}

TEST(WorldIds, OneCounterAcrossKinds) {
  World w;
  const TankId tank = w.add_tank_at(t::tank_params(), {}, Mat3::identity());
  const FlagId flag = w.add_flag(t::flag(), {});
  const TriggerId pad = w.add_power_up("pad", t::at({}), t::pad_shape(), t::power_up());
  // The return value is a position in the list of statics, not an identifier.
  const uint32_t static_index = w.add_static(t::box_shape({}, {1, 1, 1}), t::at({}));
  const ProjectileId shot = w.spawn_projectile(t::shell(), {}, {}, tank, 1.0f);
  EXPECT_EQ(static_cast<uint32_t>(tank), 1u);
  EXPECT_EQ(static_cast<uint32_t>(flag), 2u);
  EXPECT_EQ(static_cast<uint32_t>(pad), 3u);
  EXPECT_EQ(static_cast<uint32_t>(shot), 4u);
  // Statics take no identifier: the pad's collision plate came first.
  EXPECT_EQ(static_index, 1u);
  EXPECT_EQ(w.next_id, 5u);
}

TEST(WorldAdd, NewTankHasInitialValues) {
  World w;
  const Mat3 rot = t::facing(1.0f, 0.0f);
  const TankId id = w.add_tank_at(t::tank_params(), {1, 2, 3}, rot);
  const world::Tank* tank = w.tank(id);
  ASSERT_NE(tank, nullptr);
  EXPECT_EQ(tank->position, (Vec3{1, 2, 3}));
  EXPECT_EQ(tank->rotation, rot);
  // A tank starts without weapon and rounds although its parameters name a default projectile;
  // something has to call set_projectile before it can hold one.
  EXPECT_EQ(tank->burst_left, 1);
  EXPECT_EQ(tank->ammo, 0);
  EXPECT_FALSE(tank->weapon);
  EXPECT_FALSE(tank->bot);
  EXPECT_FALSE(tank->removed || tank->corpse || tank->trigger_released);
  EXPECT_EQ(tank->move_input, vehicle::Move{});
}

TEST(WorldAdd, NewFlagIsLooseAndNotResting) {
  World w;
  const FlagId id = w.add_flag(t::flag(), {1, 2, 3});
  const world::Flag* f = w.flag(id);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->carrier || f->goal || f->last_carrier);
  EXPECT_EQ(f->position, (Vec3{1, 2, 3}));
  EXPECT_FALSE(f->resting || f->replicated);
  EXPECT_EQ(f->pickup_block, 0);
}

TEST(WorldAdd, MarkerNamesAreLowerCasedAndReplaced) {
  World w;
  w.add_marker("Spawn_A", geom::Aabb{{0, 0, 0}, {1, 1, 1}});
  // Both spellings become "spawn_a", so the second box overwrites the first. Code that reads the
  // map directly has to use the lower-case key.
  w.add_marker("SPAWN_a", geom::Aabb{{2, 2, 2}, {3, 3, 3}});
  ASSERT_EQ(w.markers.size(), 1u);
  EXPECT_EQ(w.markers.at("spawn_a").min, (Vec3{2, 2, 2}));
}

// ---------------------------------------------------------------------------------------------
// Pads

TEST(WorldPads, PadCollisionShapeBecomesOwnedStatic) {
  World w;
  const TriggerId pad = w.add_power_up("pad", t::at({10, 0, 0}), t::pad_shape(), t::power_up());
  ASSERT_EQ(w.statics.size(), 1u);
  EXPECT_EQ(w.statics[0].owner, pad);
  // The static's bounds are in world space: the pad stands at x = 10 and its plate reaches one
  // unit to the left, to 9.
  EXPECT_FLOAT_EQ(w.statics[0].bounds.min.x, 9.0f);
  // A shape without collision mesh adds no static.
  w.add_volcano("v", t::at({}), t::volcano_shape(), t::volcano());
  EXPECT_EQ(w.statics.size(), 1u);
}

// A pad that may start switched off for a random time. That takes a cleared starts_on, a positive
// max_off_ms and an authoritative world. The time then lies between 1000 and 3000.
data::PowerUpParams random_start_pad() {
  data::PowerUpParams p = *t::power_up();
  p.starts_on = false;
  p.min_off_ms = 1000;
  p.max_off_ms = 3000;
  return p;
}

TEST(WorldPads, AuthoritativeRandomStartSwitchesPadOff) {
  World w;
  w.clock = 640;
  // A copy of the state, so that drawing the expected value here leaves the world's own sequence
  // where it was.
  int32_t expected_rng = w.rng;
  const float u = rng::draw_f32(expected_rng);
  const TriggerId id = w.add_power_up("pad", t::at({}), t::pad_shape(),
                                      std::make_shared<data::PowerUpParams>(random_start_pad()));
  const world::Trigger* pad = w.trigger(id);
  ASSERT_NE(pad, nullptr);
  EXPECT_FALSE(pad->on);
  // The sum is formed in double and cut to a whole number once, at the end. With u = 0.5 the pad
  // stays off until 640 + 1000 + 1000 = 2640. Rounding the parts separately could differ by one.
  EXPECT_EQ(pad->off_until, static_cast<int64_t>(640.0 + 1000.0 + static_cast<double>(u) * 2000.0));
  EXPECT_EQ(w.rng, expected_rng);
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0], Event(ev::PowerUpSwitched{id, false}));
}

TEST(WorldPads, NonAuthoritativeOrStartingOnPadDrawsNothing) {
  struct Case {
    bool authoritative;
    bool starts_on;
    int32_t max_off_ms;
  };
  // Each case breaks one condition for the random start: the world has no authority, the pad
  // starts on, or the longest off time is 0. The pad then stays on and the random state is
  // untouched.
  for (const Case c : {Case{false, false, 3000}, Case{true, true, 3000}, Case{true, false, 0}}) {
    World w;
    w.config.authoritative = c.authoritative;
    data::PowerUpParams p = random_start_pad();
    p.starts_on = c.starts_on;
    p.max_off_ms = c.max_off_ms;
    const TriggerId id =
        w.add_power_up("pad", t::at({}), t::pad_shape(), std::make_shared<data::PowerUpParams>(p));
    EXPECT_TRUE(w.trigger(id)->on);
    EXPECT_EQ(w.trigger(id)->off_until, 0);
    EXPECT_EQ(w.rng, rng::kWorldSeed);
    EXPECT_TRUE(w.events.empty());
  }
}

// Unlike the random start of a power-up pad, these draws do not depend on authority. A world
// without it still uses up the same numbers and keeps its random state in line.
TEST(WorldPads, BoostAndVolcanoDrawEvenWhenNotAuthoritative) {
  for (bool authoritative : {true, false}) {
    World w;
    w.config.authoritative = authoritative;
    w.clock = 320;
    int32_t expected = w.rng;
    const float u = rng::draw_f32(expected);
    const TriggerId boost = w.add_boost("b", t::at({}), t::pad_shape(), t::boost());
    const auto& b = std::get<pads::Boost>(w.trigger(boost)->kind);
    ASSERT_TRUE(b.state_end);
    // The first state lasts between 1000 and 2000. With u = 0.25 it ends at 320 + 1000 + 250 =
    // 1570.
    EXPECT_EQ(*b.state_end, static_cast<int64_t>(320.0 + 1000.0 + static_cast<double>(u) * 1000.0));
    EXPECT_EQ(b.state, 0u);
    EXPECT_EQ(w.rng, expected);

    // This draw goes on from the state that the boost left behind, so swapping the two additions
    // would change both results.
    const uint32_t delay = rng::bounded(expected, 2000);
    const TriggerId volcano = w.add_volcano("v", t::at({}), t::volcano_shape(), t::volcano());
    const auto& v = std::get<pads::VolcanoState>(w.trigger(volcano)->kind);
    EXPECT_EQ(v.next_eruption, 320 + 2000 + static_cast<int64_t>(delay));
    EXPECT_EQ(v.zone_cursor, 0u);
    EXPECT_EQ(v.rocks_left, 0u);
    EXPECT_EQ(w.rng, expected);
    EXPECT_TRUE(w.events.empty());
  }
}

TEST(WorldPads, BoostWithoutFirstStateDurationDrawsNothing) {
  World w;
  data::BoostParams p = *t::boost();
  // A shortest duration of 0 leaves the first state without an end time, so there is no random
  // length to draw.
  p.min_durations[0] = 0;
  const TriggerId id = w.add_boost("b", t::at({}), t::pad_shape(), std::make_shared<data::BoostParams>(p));
  EXPECT_FALSE(std::get<pads::Boost>(w.trigger(id)->kind).state_end);
  EXPECT_EQ(w.rng, rng::kWorldSeed);
}

TEST(WorldPads, RandomStartTimeSaturates) {
  World w;
  // Near the top of int64_t a double cannot hold the clock exactly, and this value rounds up to
  // 2^63. Casting that back would be undefined, so the result has to be clamped to the largest
  // int64_t.
  w.clock = std::numeric_limits<int64_t>::max() - 10;
  const TriggerId id = w.add_power_up("pad", t::at({}), t::pad_shape(),
                                      std::make_shared<data::PowerUpParams>(random_start_pad()));
  EXPECT_EQ(w.trigger(id)->off_until, std::numeric_limits<int64_t>::max());
}

TEST(WorldPads, PowerUpPartOfEveryKind) {
  t::Scenario s = t::scenario();
  // power_up() gives the part that pads, boosts and volcanoes have in common, so callers can read
  // the name and sequences without asking for the kind first.
  EXPECT_EQ(s.world.trigger(s.power_up)->power_up().name, "health_pad");
  EXPECT_EQ(s.world.trigger(s.boost)->power_up().thread_sequences[1], "pulse");
  EXPECT_EQ(s.world.trigger(s.volcano)->power_up().name, "volcano");
  EXPECT_TRUE(s.world.trigger(s.boost)->is_boost());
  EXPECT_FALSE(s.world.trigger(s.power_up)->is_boost());
}

TEST(WorldPads, PlayUserThread) {
  t::Scenario s = t::scenario();
  World& w = s.world;
  // Building the scenario may queue events of its own; clearing them lets the final comparison
  // cover just the calls below.
  w.events.clear();
  w.clock = 96;
  // Thread 4, an unknown pad and a thread without sequence change nothing.
  EXPECT_FALSE(w.play_user_thread(s.power_up, 4, true, 1.0f));
  EXPECT_FALSE(w.play_user_thread(TriggerId{999}, 1, true, 1.0f));
  EXPECT_FALSE(w.play_user_thread(s.power_up, 0, true, 1.0f));
  EXPECT_FALSE(w.trigger(s.power_up)->user_thread);
  EXPECT_TRUE(w.events.empty());

  // No restart is asked for, but the pad has no thread yet, so this first call still records the
  // current clock, 96, as the start time.
  EXPECT_TRUE(w.play_user_thread(s.power_up, 1, false, 0.5f));
  EXPECT_EQ(w.trigger(s.power_up)->user_thread, (pads::UserThread{"activate", 96, 1, 0.5f}));
  // Same thread without restart: only the value changes.
  w.clock = 128;
  EXPECT_TRUE(w.play_user_thread(s.power_up, 1, false, 0.75f));
  EXPECT_EQ(w.trigger(s.power_up)->user_thread, (pads::UserThread{"activate", 96, 1, 0.75f}));
  // Restart: a new start time.
  EXPECT_TRUE(w.play_user_thread(s.power_up, 1, true, 0.25f));
  EXPECT_EQ(w.trigger(s.power_up)->user_thread, (pads::UserThread{"activate", 128, 1, 0.25f}));
  // Every successful call reports an event, even one that changes nothing but the value. The event
  // does not tell whether the thread was restarted.
  const std::vector<Event> expected = {ev::UserThreadPlayed{s.power_up, 1, 0.5f},
                                       ev::UserThreadPlayed{s.power_up, 1, 0.75f},
                                       ev::UserThreadPlayed{s.power_up, 1, 0.25f}};
  EXPECT_EQ(w.events, expected);
}

// ---------------------------------------------------------------------------------------------
// Lookups and removal

TEST(WorldLookup, RemovedTanksAreSkipped) {
  World w;
  const TankId id = w.add_tank_at(t::tank_params(), {}, Mat3::identity());
  w.set_team(id, 3);
  // The tank is marked but still in the list, which is how a removed tank looks before the list is
  // cleaned up. Its fields are therefore read through front(), because tank() refuses to return
  // it.
  w.tanks.front().removed = true;
  EXPECT_EQ(w.tank(id), nullptr);
  EXPECT_FALSE(w.is_corpse(id));
  EXPECT_FALSE(w.get_flag(id));
  w.set_team(id, 5);
  EXPECT_EQ(w.tanks.front().team, 3);
  EXPECT_FALSE(w.set_projectile(id, t::shell()));

  // A live copy with the same identifier behind the removed one is found.
  world::Tank copy = w.tanks.front();
  copy.removed = false;
  copy.corpse = true;
  w.tanks.push_back(copy);
  ASSERT_EQ(w.tank(id), &w.tanks.back());
  EXPECT_TRUE(w.is_corpse(id));
}

TEST(WorldLookup, FindsEveryTankInAnyOrder) {
  // Tanks stand in the order of their ids, with other objects' ids between them; a list put
  // in another order by hand is still searched whole.
  World w;
  std::vector<TankId> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back(w.add_tank_at(t::tank_params(), {static_cast<float>(i), 0, 0}, Mat3::identity()));
    // The extra identifiers make gaps: the tanks get 1, 3, 4, 5, 7 and so on. A lookup that
    // computes the list position from the identifier would miss.
    if (i % 3 == 0) (void)w.take_id();
  }
  const auto all_found = [&] {
    for (const TankId id : ids) {
      const world::Tank* tank = w.tank(id);
      if (tank == nullptr || tank->id != id) return false;
    }
    // Identifiers start at 1, so 0 lies below all tanks and 9999 above them; both ends of a search
    // must come back empty.
    return w.tank(TankId{9999}) == nullptr && w.tank(TankId{0}) == nullptr;
  };
  EXPECT_TRUE(all_found());
  // Now the identifiers fall along the list, and the rotation after it adds a jump in the middle.
  // A search that relies on rising order alone would lose tanks in both cases.
  std::reverse(w.tanks.begin(), w.tanks.end());
  EXPECT_TRUE(all_found());
  std::rotate(w.tanks.begin(), w.tanks.begin() + 13, w.tanks.end());
  EXPECT_TRUE(all_found());
}

TEST(WorldLookup, SettersOnLiveTank) {
  World w;
  const TankId id = w.add_tank_at(t::tank_params(), {}, Mat3::identity());
  vehicle::Move move;
  move.turn = 0.5f;
  move.fire = true;
  w.set_move(id, move);
  w.set_team(id, 2);
  w.set_player_name(id, "Ace");
  w.set_controlling_client(id, 1);
  const world::Tank& tank = *w.tank(id);
  EXPECT_EQ(tank.move_input, move);
  EXPECT_EQ(tank.team, 2);
  EXPECT_EQ(tank.name, "Ace");
  EXPECT_EQ(tank.controlling_client, 1);
  // Unknown tanks are ignored.
  w.set_move(TankId{77}, move);
  w.set_player_name(TankId{77}, "x");
  EXPECT_EQ(w.tanks.size(), 1u);
}

TEST(WorldLookup, ProjectileLookupSkipsRemoved) {
  World w;
  world::Projectile p;
  p.id = ProjectileId{5};
  p.removed = true;
  w.projectiles.push_back(p);
  EXPECT_EQ(w.projectile(ProjectileId{5}), nullptr);
  p.removed = false;
  // The list stores copies, so changing p after the first push leaves the removed entry as it was
  // and adds a live one behind it.
  w.projectiles.push_back(p);
  EXPECT_EQ(w.projectile(ProjectileId{5}), &w.projectiles.back());
}

TEST(WorldRemove, RemoveTankDropsItsFlag) {
  t::Scenario s = t::scenario();
  World& w = s.world;
  w.events.clear();
  // The second argument is a position in the flag list, not an identifier. Mounting reports a
  // pickup, which is cleared next so that the removal's events stand alone.
  carry::mount_at(w, 0, *w.tank(s.tank));
  w.events.clear();
  w.remove_tank(s.tank);
  EXPECT_TRUE(w.tanks.front().removed);
  EXPECT_FALSE(w.tanks.front().carried_flag);
  const world::Flag& f = *w.flag(s.flag);
  EXPECT_FALSE(f.carrier);
  EXPECT_EQ(f.last_carrier, s.tank);
  EXPECT_EQ(f.pickup_block, 30);
  // The flag is let go before the tank is reported as removed, so anyone reading the events in
  // order sees the drop first.
  const std::vector<Event> expected = {ev::FlagDropped{s.tank, s.flag}, ev::TankRemoved{s.tank}};
  EXPECT_EQ(w.events, expected);
  // A second removal finds no live tank.
  w.remove_tank(s.tank);
  EXPECT_EQ(w.events.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Flag carrying

TEST(WorldFlags, ReleaseUnknownFlagStillReportsDrop) {
  World w;
  // The event is built from the two arguments alone, so it appears although the world holds
  // neither the flag nor the tank.
  w.release_flag(FlagId{42}, TankId{7});
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0], Event(ev::FlagDropped{TankId{7}, FlagId{42}}));
}

TEST(WorldFlags, ReleaseLeavesTankRecordAlone) {
  t::Scenario s = t::scenario();
  World& w = s.world;
  carry::mount_at(w, 0, *w.tank(s.tank));
  // Set by hand, so that the check below can tell whether the release cleared it.
  w.flags[0].resting = true;
  w.release_flag(s.flag, s.tank);
  EXPECT_FALSE(w.flags[0].carrier);
  EXPECT_FALSE(w.flags[0].resting);
  EXPECT_EQ(w.flags[0].last_carrier, s.tank);
  EXPECT_EQ(w.flags[0].pickup_block, 30);
  // release_flag changes the flag's side only. The tank still names the flag, so a caller has to
  // clear carried_flag itself or use clear_mount, which undoes both sides.
  EXPECT_EQ(w.tank(s.tank)->carried_flag, s.flag);
}

TEST(WorldFlags, ClearMountOnLooseFlagReportsNothing) {
  t::Scenario s = t::scenario();
  World& w = s.world;
  w.events.clear();
  // A flag without carrier and an unknown flag are both left alone: no drop is reported and no
  // pickup block starts.
  w.clear_mount(s.flag);
  w.clear_mount(FlagId{999});
  EXPECT_TRUE(w.events.empty());
  EXPECT_EQ(w.flags[0].pickup_block, 0);
}

TEST(WorldFlags, ClearMountFreesCarrierEvenWhenRemoved) {
  t::Scenario s = t::scenario();
  World& w = s.world;
  carry::mount_at(w, 0, *w.tank(s.tank));
  // A plain tank lookup skips this tank from here on. clear_mount must reach it all the same, or
  // the removed tank would go on naming a flag that is free.
  w.tanks.front().removed = true;
  w.events.clear();
  w.clear_mount(s.flag);
  EXPECT_FALSE(w.tanks.front().carried_flag);
  EXPECT_FALSE(w.flags[0].carrier);
  EXPECT_EQ(w.flags[0].last_carrier, s.tank);
  EXPECT_EQ(w.flags[0].pickup_block, 30);
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0], Event(ev::FlagDropped{s.tank, s.flag}));
}

TEST(WorldFlags, MountAtTakesFlagFromPreviousCarrier) {
  t::Scenario s = t::scenario();
  World& w = s.world;
  // Added before any tank reference is taken, since adding may move the list of tanks.
  const TankId other = w.add_tank_at(t::tank_params(), {20, 0, 0}, Mat3::identity());
  w.events.clear();
  carry::mount_at(w, 0, *w.tank(s.tank));
  EXPECT_EQ(w.flags[0].carrier, s.tank);
  EXPECT_EQ(w.get_flag(s.tank), s.flag);
  EXPECT_EQ(w.flags[0].pickup_block, 0);

  carry::mount_at(w, 0, *w.tank(other));
  // The handover clears the first carrier's record and notes it as last_carrier, with the same
  // pickup block of 30 as a drop. It reports no FlagDropped, just the second pickup.
  EXPECT_FALSE(w.tank(s.tank)->carried_flag);
  EXPECT_EQ(w.get_flag(other), s.flag);
  EXPECT_EQ(w.flags[0].carrier, other);
  EXPECT_EQ(w.flags[0].last_carrier, s.tank);
  EXPECT_EQ(w.flags[0].pickup_block, 30);
  const std::vector<Event> expected = {ev::FlagPickedUp{s.flag, s.tank}, ev::FlagPickedUp{s.flag, other}};
  EXPECT_EQ(w.events, expected);
}

TEST(WorldFlagsDeathTest, MountAtOutsideTheListStops) {
  World w;
  world::Tank tank;
  // The world has no flags, so position 0 is already outside the list. The process must stop with
  // a message containing "mount_at".
  EXPECT_DEATH(carry::mount_at(w, 0, tank), "mount_at");
}

TEST(WorldFlags, PositionAndGoal) {
  t::Scenario s = t::scenario();
  World& w = s.world;
  w.flags[0].velocity = {1, 2, 3};
  w.flags[0].resting = true;
  carry::mount_at(w, 0, *w.tank(s.tank));
  // Moving the flag also stops it and ends its rest, so that it does not hang at the new place.
  // The carrier stays: placing a flag is not a drop.
  w.set_flag_position(s.flag, {7, 8, 9});
  EXPECT_EQ(w.flags[0].position, (Vec3{7, 8, 9}));
  EXPECT_EQ(w.flags[0].velocity, Vec3{});
  EXPECT_FALSE(w.flags[0].resting);
  EXPECT_EQ(w.flags[0].carrier, s.tank);
  w.set_goal(s.flag, s.boost);
  EXPECT_EQ(w.flags[0].goal, s.boost);
  w.set_goal(s.flag, std::nullopt);
  EXPECT_FALSE(w.flags[0].goal);
}

// ---------------------------------------------------------------------------------------------
// Damage

TEST(WorldDamage, ScalesCapsAndFloors) {
  World w;
  auto params = tank_params_copy();
  params->armor_scale = 0.5f;
  params->damage_amount = 10.0f;
  const TankId id = w.add_tank_at(params, {}, Mat3::identity());
  // The amount is multiplied by armor_scale first: 4 x 0.5 = 2. The next hit adds 50 and is capped
  // at damage_amount 10, and the negative one takes 50 away and stops at 0.
  w.apply_damage(id, std::nullopt, 4.0f);
  EXPECT_FLOAT_EQ(w.tank(id)->damage, 2.0f);
  w.apply_damage(id, std::nullopt, 100.0f);
  EXPECT_FLOAT_EQ(w.tank(id)->damage, 10.0f);
  w.apply_damage(id, std::nullopt, -100.0f);
  EXPECT_FLOAT_EQ(w.tank(id)->damage, 0.0f);
  ASSERT_EQ(w.events.size(), 3u);
  // The event carries the scaled amount before the cap: 50, although the tank's damage rose by
  // just 8.
  EXPECT_EQ(w.events[1], Event(ev::Damaged{std::nullopt, id, 50.0f}));
  // Unknown victims are ignored.
  w.apply_damage(TankId{99}, id, 1.0f);
  EXPECT_EQ(w.events.size(), 3u);
}

TEST(WorldDamage, NaNCapAddsWithoutCapping) {
  World w;
  auto params = tank_params_copy();
  // Comparisons with NaN are false, so such a limit must act as no limit rather than spread into
  // the damage. The floor at 0 still holds: 1e6 - 2e6 gives 0.
  params->damage_amount = std::numeric_limits<float>::quiet_NaN();
  const TankId id = w.add_tank_at(params, {}, Mat3::identity());
  w.apply_damage(id, std::nullopt, 1e6f);
  EXPECT_FLOAT_EQ(w.tank(id)->damage, 1e6f);
  w.apply_damage(id, std::nullopt, -2e6f);
  EXPECT_FLOAT_EQ(w.tank(id)->damage, 0.0f);
}

TEST(WorldDamage, NonFiniteAmountOrArmourCountsAsNone) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const struct {
    float armor;
    float amount;
  } cases[] = {{1.0f, kNaN}, {1.0f, kInf}, {1.0f, -kInf}, {kNaN, 2.0f}, {kInf, 2.0f}, {-kInf, 2.0f},
               {kInf, 0.0f}, {1e30f, 1e30f}};
  for (const auto& c : cases) {
    World w;
    auto params = tank_params_copy();
    params->damage_amount = std::numeric_limits<float>::quiet_NaN();  // no cap to hide the fault
    const TankId id = w.add_tank_at(params, {}, Mat3::identity());
    // Starts from 3 rather than 0, so that damage which is wiped out or turned into NaN shows up
    // as well.
    w.apply_damage(id, std::nullopt, 3.0f);
    // The tank shares this record, so the new armour applies to a tank already in the world.
    params->armor_scale = c.armor;
    w.apply_damage(id, std::nullopt, c.amount);
    EXPECT_FLOAT_EQ(w.tank(id)->damage, 3.0f) << c.armor << " x " << c.amount;
    EXPECT_EQ(w.events.back(), Event(ev::Damaged{std::nullopt, id, 0.0f})) << c.armor << " x " << c.amount;
  }
}

TEST(WorldDamage, BotCountersFollowRepeatedAttackers) {
  World w;
  const TankId bot = w.add_tank_at(t::tank_params(), {}, Mat3::identity());
  const TankId a = w.add_tank_at(t::tank_params(), {20, 0, 0}, Mat3::identity());
  const TankId b = w.add_tank_at(t::tank_params(), {40, 0, 0}, Mat3::identity());
  w.tank(bot)->bot = std::make_unique<ai::Bot>();
  // The brain lives on the heap and belongs to the tank, and no tank is added after this line, so
  // the reference stays good for the whole test.
  const ai::Bot& brain = *w.tank(bot)->bot;

  w.apply_damage(bot, a, 1.0f);  // first hit by a: not a repeat
  EXPECT_FLOAT_EQ(brain.hurt_level, 1.0f);
  EXPECT_FLOAT_EQ(brain.revenge_level, 0.0f);
  w.apply_damage(bot, a, 1.0f);  // repeat by a
  w.apply_damage(bot, a, 1.0f);
  EXPECT_FLOAT_EQ(brain.hurt_level, 3.0f);
  EXPECT_FLOAT_EQ(brain.revenge_level, 2.0f);
  w.apply_damage(bot, a, 0.0f);  // no positive amount: repeat counter reset, no hit
  EXPECT_FLOAT_EQ(brain.revenge_level, 0.0f);
  EXPECT_FLOAT_EQ(brain.hurt_level, 3.0f);
  // Counting goes on from 3 after the empty hit: this one makes 4 and the hit by b makes 5.
  w.apply_damage(bot, a, 1.0f);
  w.apply_damage(bot, b, 1.0f);  // another attacker resets the repeat counter
  EXPECT_FLOAT_EQ(brain.revenge_level, 0.0f);
  EXPECT_FLOAT_EQ(brain.hurt_level, 5.0f);
  EXPECT_EQ(w.tank(bot)->last_attacker, b);
  // Damage without attacker leaves the counters and clears the last attacker.
  w.apply_damage(bot, std::nullopt, 1.0f);
  EXPECT_FLOAT_EQ(brain.hurt_level, 5.0f);
  EXPECT_FALSE(w.tank(bot)->last_attacker);
}

TEST(WorldDamage, HurtMeReadsTextLikeAtoi) {
  World w;
  auto params = tank_params_copy();
  params->armor_scale = 0.5f;
  const TankId id = w.add_tank_at(params, {}, Mat3::identity());
  w.tank(id)->damage = 8.0f;
  // Leading blanks are skipped, then a sign and digits are read up to the first other character,
  // which gives -12. Scaled by 0.5 that is -6, so 8 falls to 2. Text without leading digits, such
  // as "x5", counts as 0.
  w.hurt_me(id, " -12x");
  EXPECT_FLOAT_EQ(w.tank(id)->damage, 2.0f);  // healed 12 x 0.5
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0], Event(ev::Damaged{id, id, -6.0f}));
  EXPECT_EQ(w.tank(id)->last_attacker, id);
  w.hurt_me(id, "x5");
  EXPECT_FLOAT_EQ(w.tank(id)->damage, 2.0f);
  w.hurt_me(id, "\t+3");
  EXPECT_FLOAT_EQ(w.tank(id)->damage, 3.5f);
}

// ---------------------------------------------------------------------------------------------
// Weapon change

struct WeaponCase {
  const char* what;
  // weapon and kept are what the tank holds before the change, given is what it picks up, and the
  // want fields are the outcome. A null pointer means no weapon in that place.
  std::shared_ptr<const data::ProjectileParams> weapon;
  std::shared_ptr<const data::ProjectileParams> kept;
  std::shared_ptr<const data::ProjectileParams> given;
  std::shared_ptr<const data::ProjectileParams> want_weapon;
  std::shared_ptr<const data::ProjectileParams> want_kept;
  int32_t want_ammo;
  int32_t want_kept_ammo;
  bool changed;
};

// Copies the record under another name, which gives a different pointer with the same rules. The
// upper-case variant proves that weapons are matched by name without regard to case, not by
// address.
std::shared_ptr<const data::ProjectileParams> renamed(const std::shared_ptr<const data::ProjectileParams>& p,
                                                      const char* name, bool keepable = true) {
  auto copy = std::make_shared<data::ProjectileParams>(*p);
  copy->name = name;
  copy->can_be_kept = keepable;
  return copy;
}

TEST(WorldWeapon, ChangeRules) {
  const auto shell = t::shell();        // does not keep the previous weapon, 10 rounds
  const auto bouncer = t::bouncer();    // keeps the previous weapon, 5 rounds
  const auto bouncer_upper = renamed(bouncer, "BOUNCER");
  const auto fixed = renamed(shell, "fixed", false);
  // The tank enters with 3 rounds and 7 kept ones. In the third row the shell moves to the kept
  // place with its 3 rounds. In the fourth and sixth the current weapon is not worth keeping,
  // being barred or of the same name, so the older kept shell stays with its 7. The first row
  // refills the kept weapon from 7 to 5 and leaves the current one alone.
  const std::vector<WeaponCase> cases = {
      {"kept weapon picked up again refills it", shell, bouncer, bouncer_upper, shell, bouncer, 3, 5, false},
      {"plain weapon drops the kept one", bouncer, fixed, shell, shell, nullptr, 10, 0, true},
      {"keeping weapon keeps the current one", shell, nullptr, bouncer, bouncer, shell, 5, 3, true},
      {"current weapon that cannot be kept", fixed, shell, bouncer, bouncer, shell, 5, 7, true},
      {"no current weapon", nullptr, shell, bouncer, bouncer, shell, 5, 7, true},
      {"same name as current", bouncer, shell, bouncer_upper, bouncer_upper, shell, 5, 7, true},
  };
  for (const WeaponCase& c : cases) {
    SCOPED_TRACE(c.what);
    world::Tank tank;
    tank.weapon = c.weapon;
    tank.prev_weapon = c.kept;
    tank.ammo = 3;
    tank.prev_ammo = 7;
    tank.burst_left = 1;
    tank.last_fire = 5;
    world::set_projectile(tank, c.given, 640);
    EXPECT_EQ(tank.weapon, c.want_weapon);
    EXPECT_EQ(tank.prev_weapon, c.want_kept);
    EXPECT_EQ(tank.ammo, c.want_ammo);
    EXPECT_EQ(tank.prev_ammo, c.want_kept_ammo);
    // A real change restarts the firing state: the last shot counts as fired now, at 640, the
    // trigger counts as released and a running burst ends. A mere refill of the kept weapon must
    // not disturb any of it.
    EXPECT_EQ(tank.last_fire, c.changed ? 640 : 5);
    EXPECT_EQ(tank.trigger_released, c.changed);
    EXPECT_EQ(tank.burst_left, c.changed ? 0 : 1);
  }
}

TEST(WorldWeapon, MemberUsesWorldClock) {
  World w;
  w.clock = 960;
  const TankId id = w.add_tank_at(t::tank_params(), {}, Mat3::identity());
  EXPECT_TRUE(w.set_projectile(id, t::shell()));
  EXPECT_EQ(w.tank(id)->last_fire, 960);
  EXPECT_EQ(w.tank(id)->ammo, 10);
  EXPECT_FALSE(w.set_projectile(TankId{50}, t::shell()));
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST(WorldTank, CopiesDeepCopyTheBrain) {
  world::Tank a(TankId{1}, t::tank_params(), {1, 2, 3}, Mat3::identity());
  a.bot = std::make_unique<ai::Bot>();
  a.bot->hurt_level = 2.0f;
  a.name = "bot";
  world::Tank b = a;
  ASSERT_TRUE(b.bot);
  // The tank owns its brain through a unique_ptr, so a copy needs a brain of its own. The
  // parameter record, in contrast, stays shared between the copies.
  EXPECT_NE(b.bot.get(), a.bot.get());
  b.bot->hurt_level = 5.0f;
  EXPECT_FLOAT_EQ(a.bot->hurt_level, 2.0f);
  EXPECT_EQ(b.params, a.params);
  EXPECT_EQ(b.name, "bot");
  world::Tank c;
  c = b;
  EXPECT_FLOAT_EQ(c.bot->hurt_level, 5.0f);
  // Assigning a tank without a brain must also take away the one that c already has.
  c = world::Tank{};
  EXPECT_FALSE(c.bot);
}

// ---------------------------------------------------------------------------------------------
// Spawn places

TEST(WorldSpawn, ClearanceOfFreeSpotOnlyRaises) {
  World w;
  w.add_tank_at(t::tank_params(), {100, 0, 0}, Mat3::identity());
  // The probe starts 15 above the given point. It is free at once, so there is no sideways shift
  // and no random draw.
  EXPECT_EQ(w.spawn_clearance({0, 0, 0}, std::nullopt), (Vec3{0, 0, 15}));
  EXPECT_EQ(w.rng, rng::kWorldSeed);
}

TEST(WorldSpawn, ClearanceMovesAwayFromCrowdedSpots) {
  World w;
  // A tall stack of tanks over the point keeps the probe crowded for a few tries.
  for (int i = 0; i < 4; ++i) {
    // The tanks stand at heights 15, 25, 35 and 45, exactly where the probe looks on its first
    // four tries. The fifth look, at 55, is free.
    w.add_tank_at(t::tank_params(), {0, 0, 15.0f + 10.0f * static_cast<float>(i)}, Mat3::identity());
  }
  int32_t expected_rng = w.rng;
  Vec3 expected{0, 0, 15};
  for (int i = 0; i < 4; ++i) {
    // A crowded try costs two draws, x before y, and shifts each axis by 4u - 2, between -2 and 2:
    // u = 0.75 moves it by 1. The sums are made in double and rounded to float on each try,
    // because the result is compared exactly.
    const double u1 = rng::draw_f64(expected_rng);
    const double u2 = rng::draw_f64(expected_rng);
    expected.x = static_cast<float>(static_cast<double>(expected.x) + 4.0 * u1 - 2.0);
    expected.y = static_cast<float>(static_cast<double>(expected.y) + 4.0 * u2 - 2.0);
    expected.z += 10.0f;
  }
  EXPECT_EQ(w.spawn_clearance({0, 0, 0}, std::nullopt), expected);
  EXPECT_EQ(w.rng, expected_rng);
}

TEST(WorldSpawn, ClearanceIgnoresExcludedAndRemovedTanks) {
  World w;
  const TankId self = w.add_tank_at(t::tank_params(), {0, 0, 15}, Mat3::identity());
  w.add_tank_at(t::tank_params(), {0, 0, 15}, Mat3::identity());
  w.tanks.back().removed = true;
  // Both tanks stand right at the probe's first place. One is excluded by its identifier and the
  // other is marked as removed, so neither may push the point away.
  EXPECT_EQ(w.spawn_clearance({0, 0, 0}, self), (Vec3{0, 0, 15}));
}

TEST(WorldSpawn, ClearanceGivesUpAfter64Tries) {
  World w;
  // A column of tanks far higher than 64 tries can climb.
  for (int i = 0; i < 80; ++i) {
    w.add_tank_at(t::tank_params(), {0, 0, 15.0f + 10.0f * static_cast<float>(i)}, Mat3::identity());
    // The x and y columns of length 100 stretch the tanks sideways, so that the random shifts do
    // not carry the probe out of the column before its tries run out.
    w.tanks.back().rotation = Mat3::from_cols({100, 0, 0}, {0, 100, 0}, {0, 0, 1});
  }
  const Vec3 p = w.spawn_clearance({0, 0, 0}, std::nullopt);
  // Each of the 64 tries adds 10. The probe then returns its last place even though that is still
  // crowded, so callers cannot take a result as proof of free space.
  EXPECT_FLOAT_EQ(p.z, 15.0f + 640.0f);
}

TEST(WorldSpawnDeathTest, RandomSpawnPointNeedsBrain) {
  World w;
  world::Tank tank;
  // The home and its range come from the brain, so calling this for a tank without one is a
  // programming error that stops the process.
  EXPECT_DEATH(ai::random_spawn_point(w, tank), "bot");
}

// The tank is not added to a world; random_spawn_point takes it as an argument and reads its
// position and brain directly.
world::Tank bot_at(Vec3 position, Vec3 home) {
  world::Tank tank(TankId{1}, t::tank_params(), position, Mat3::identity());
  tank.bot = std::make_unique<ai::Bot>();
  tank.bot->params = t::bot_ai();  // home_range 100
  tank.bot->home = home;
  return tank;
}

TEST(WorldSpawn, RandomSpawnPointOutOfRangeReturnsHome) {
  World w;
  const world::Tank tank = bot_at({0, 0, 0}, {7, 8, 9});
  EXPECT_EQ(ai::random_spawn_point(w, tank), (Vec3{7, 8, 9}));
  // The points are 500 and 300 away, both beyond the range of 100. As with the empty list above,
  // the home is returned without a draw.
  w.spawn_points = {{500, 0, 0}, {0, 300, 0}};
  EXPECT_EQ(ai::random_spawn_point(w, tank), (Vec3{7, 8, 9}));
  EXPECT_EQ(w.rng, rng::kWorldSeed);
}

TEST(WorldSpawn, RandomSpawnPointNegativeRangeHoldsNoPoint) {
  World w;
  world::Tank tank = bot_at({0, 0, 0}, {7, 8, 9});
  auto params = std::make_shared<ai::TankAiParams>(*t::bot_ai());
  // Squaring the range for the distance test would turn -100 into 100 and let both points in, so
  // the sign has to be looked at first.
  params->home_range = -100.0f;
  tank.bot->params = params;
  w.spawn_points = {{10, 0, 0}, {0, 50, 0}};
  EXPECT_EQ(ai::random_spawn_point(w, tank), (Vec3{7, 8, 9}));
  EXPECT_EQ(w.rng, rng::kWorldSeed);
}

TEST(WorldSpawn, RandomSpawnPointPicksAmongPointsInRange) {
  World w;
  const world::Tank tank = bot_at({0, 0, 0}, {7, 8, 9});
  // Three of the points are in range: those at distance 10 and 50, and the one at exactly 100, so
  // the limit itself counts as inside.
  w.spawn_points = {{500, 0, 0}, {10, 0, 0}, {0, 300, 0}, {0, 50, 0}, {0, 0, 100}};
  int32_t expected_rng = w.rng;
  // The second argument is the highest index that may come up, here 2 for three points, not their
  // number.
  const uint32_t index = rng::bounded(expected_rng, 2);
  // The points in range move to the front and both groups keep their order. This changes the
  // world's own list, so positions noted before the call no longer hold.
  const std::vector<Vec3> reordered = {{10, 0, 0}, {0, 50, 0}, {0, 0, 100}, {500, 0, 0}, {0, 300, 0}};
  EXPECT_EQ(ai::random_spawn_point(w, tank), reordered[index]);
  EXPECT_EQ(w.spawn_points, reordered);
  EXPECT_EQ(w.rng, expected_rng);
  // Over many draws every point in range comes up and none outside it.
  std::vector<int> seen(5, 0);
  // The order is settled after the first call, so the later ones just draw among the first three
  // points.
  for (int i = 0; i < 200; ++i) {
    const Vec3 p = ai::random_spawn_point(w, tank);
    for (std::size_t k = 0; k < reordered.size(); ++k) {
      if (reordered[k] == p) ++seen[k];
    }
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
  EXPECT_GT(seen[2], 0);
  EXPECT_EQ(seen[3] + seen[4], 0);
}

// ---------------------------------------------------------------------------------------------
// Placing a tank

TEST(WorldPlace, TankIsLevelledAtItsYaw) {
  struct Case {
    const char* what;
    Vec3 forward;
    float c;
    float e;
  };
  // The height part of the vector is judged as given, without normalising: 0.5 still keeps the
  // yaw, and 1 already counts as vertical although (3, 4, 1) is fairly flat. For (3, 4, 0.5) the
  // level part has length 5, which gives 0.6 and 0.8.
  const Case cases[] = {
      {"forward straight up faces +y", {0.0f, 0.2f, 0.98f}, 0.0f, 1.0f},
      {"forward straight down faces +y", {0.3f, 0.0f, -0.97f}, 0.0f, 1.0f},
      {"tilted forward keeps its yaw", {3.0f, 4.0f, 0.5f}, 0.6f, 0.8f},
      {"steep unnormalised forward counts as up", {3.0f, 4.0f, 1.0f}, 0.0f, 1.0f},
      {"zero forward faces +y", {0.0f, 0.0f, 0.0f}, 0.0f, 1.0f},
      {"non-finite forward faces +y", {std::numeric_limits<float>::infinity(), 1.0f, 0.0f}, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    // Without authority the clearance step is left out, so the tank ends at exactly the position
    // asked for instead of being raised.
    w.config.authoritative = false;
    const TankId id = w.add_tank_at(t::tank_params(), {}, Mat3::identity());
    w.tank(id)->velocity = {1, 2, 3};
    w.tank(id)->spring_velocities = {1, 1, 1, 1};
    w.set_tank_transform(id, {5, 6, 7}, Mat3::from_cols({1, 0, 0}, c.forward, {0, 0, 1}));
    const world::Tank& tank = *w.tank(id);
    EXPECT_EQ(tank.rotation, t::facing(c.c, c.e));
    EXPECT_EQ(tank.position, (Vec3{5, 6, 7}));
    // Placing a tank keeps its speed but zeroes the spring velocities, which belong to the stance
    // it had before.
    EXPECT_EQ(tank.velocity, (Vec3{1, 2, 3}));
    EXPECT_EQ(tank.spring_velocities, (std::array<float, 4>{}));
  }
}

TEST(WorldPlace, KeepsCurrentRotationWhenNoneGiven) {
  World w;
  // Again without authority, so that no clearance step plays a part and the rotation is the one
  // thing under test.
  w.config.authoritative = false;
  const TankId id = w.add_tank_at(t::tank_params(), {}, t::facing(1.0f, 0.0f));
  w.set_tank_transform(id, {0, 0, 0}, std::nullopt);
  EXPECT_EQ(w.tank(id)->rotation, t::facing(1.0f, 0.0f));
}

TEST(WorldPlace, StandsOnTerrainAndClearsOtherTanks) {
  World w = t::arena();
  const TankId id = w.add_tank_at(t::tank_params(), {}, Mat3::identity());
  w.set_tank_transform(id, {0, 0, 50}, std::nullopt);
  // On flat ground at height 0, then raised 15 by the authoritative clearance.
  EXPECT_EQ(w.tank(id)->position, (Vec3{0, 0, 15}));
  EXPECT_TRUE(w.tank(id)->ground_contact);

  // A tank standing at the cleared spot pushes the next one further up.
  const TankId other = w.add_tank_at(t::tank_params(), {}, Mat3::identity());
  // The first tank stands at 15, where this probe begins, so at least one more step up is needed.
  // The tank being placed must not count as its own obstacle.
  w.set_tank_transform(other, {0, 0, 50}, std::nullopt);
  EXPECT_GT(w.tank(other)->position.z, 15.0f);
  // An unknown tank is ignored.
  w.set_tank_transform(TankId{99}, {}, std::nullopt);
}

}  // namespace
