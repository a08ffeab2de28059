/*
 * Runs the engine's game step without a window or real sound, through a fixture that builds an
 * engine on temporary assets with fake hooks and fake audio. A test chooses rules, client session,
 * tanks and preferences on the hooks, then calls update_world or step and reads the results from
 * the game, the log, the sounds played and the recorded hook calls. The hooks and the fixture
 * share one trace, so the order of calls can be compared as text. Tanks are made while the game is
 * being built, so the list to spawn has to be set before the mission is loaded.
 */
#include "bv_engine/tick/step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include <bv_assets/testing/scene_object.hpp>
#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/fake_audio.hpp>

#include "bv_engine/engine/engine.hpp"
#include "game/fixture.hpp"

namespace {

using namespace bv_engine;
using namespace bv_engine::game;
namespace fx = bv_engine::game::testing;
using bv_assets::testing::scene_object;
using bv_engine::testing::FakeAudio;
using tick::KdaEvent;
using Trace = std::vector<std::string>;
using bv_gameplay::client::binds::Axis;

// Hooks that record what the step asks and calls, with a rules server that can be switched
// off, a local connection or a client session, and tanks made when the game is built.
class FakeHooks final : public tick::Hooks {
 public:
  // The trace belongs to the caller and is held by reference, so it must outlive the hooks; tests
  // clear it to drop the calls made while the game was being built.
  explicit FakeHooks(Trace& t) : trace(t) {}

  const bv_shell::prefs::PrefValues& preferences(host::ServerPart&) override { return prefs.values(); }
  // An empty optional means that there are no rules at all, which differs from a default
  // RulesState: NetRolesSetTheWorldSwitches gets the client role from the first and the local role
  // from the second.
  std::optional<tick::RulesState> rules(host::ServerPart&) override { return rules_state; }
  std::optional<EntityId> local_entity(host::ServerPart&) override { return local; }
  std::vector<EntityId> controlled_entities(host::ServerPart&) override {
    trace.push_back("controlled_entities");
    return controlled;
  }
  // Adds the tanks listed in spawn and keeps their entity ids in made. The list is emptied first,
  // so after a rebuild made[0] is a tank of the new game and not an id from the old one.
  void materialize_pending(host::ServerPart&, GameSim& game) override {
    trace.push_back("materialize_pending");
    made.clear();
    for (const auto& [def, at] : spawn) {
      // A tank that add_tank refuses leaves no gap, so later ids would move up an index; two_tanks
      // checks the count before it relies on positions.
      if (const auto id = game.add_tank(def, "", at, Mat3{})) made.push_back(*id);
    }
  }
  void health_packs(host::ServerPart&, GameSim&, std::span<const TriggerId> ids) override {
    trace.push_back(fmt::format("health_packs {}", ids.size()));
  }
  // Keeps the events for tests that compare records and writes just their count to the trace.
  // in_slot tells whether play.sim held the game at the moment of the call.
  void track(host::RulesAccess host, std::span<const KdaEvent> events, std::int64_t) override {
    trace.push_back(fmt::format("track {} in_slot={}", events.size(), host.play.sim.has_value()));
    kda.insert(kda.end(), events.begin(), events.end());
  }
  void tank_destroyed(host::RulesAccess host, EntityId tank, std::optional<EntityId> killer) override {
    // Ids are written as plain numbers and a missing killer as 0, so a test can build the same
    // line and search for it, such as "tank_destroyed 8 7 in_slot=true".
    trace.push_back(fmt::format("tank_destroyed {} {} in_slot={}", static_cast<std::uint32_t>(tank),
                                killer ? static_cast<std::uint32_t>(*killer) : 0u, host.play.sim.has_value()));
  }
  void delete_tank(host::RulesAccess, EntityId tank) override {
    trace.push_back(fmt::format("delete_tank {}", static_cast<std::uint32_t>(tank)));
  }
  void pickup_entered(host::RulesAccess, std::size_t i, EntityId, EntityId) override {
    trace.push_back(fmt::format("pickup_entered {}", i));
  }
  bool client_session(host::NetPart&) override { return client; }
  // The same local id answers both this and local_entity, but here it counts only while a client
  // session is on.
  std::optional<EntityId> client_entity(host::NetPart&) override { return client ? local : std::nullopt; }
  void world_rebuilt(host::NetPart&, GameSim&) override { trace.push_back("world_rebuilt"); }
  void push_move(host::NetPart&, const bv_game::vehicle::Move& m) override {
    trace.push_back("push_move");
    pushed.push_back(m);
  }
  void apply_remote_moves(host::NetPart&, GameSim&) override { trace.push_back("apply_remote_moves"); }
  void apply_states(host::NetPart&, GameSim&) override { trace.push_back("apply_states"); }
  bool replicating(host::NetPart&) override { return replicate; }
  void capture(host::NetPart&, GameSim&, std::span<const bv_game::world::Event>) override {
    trace.push_back("capture");
  }
  void bottom_print(host::ClientPart&, std::uint64_t, std::string_view text, std::string_view time,
                    std::string_view lines) override {
    // The hook is handed the client part and not the whole host, so the game slot is reached
    // through engine_host, which must be set before a step prints anything.
    trace.push_back(
        fmt::format("bottom_print {} {} {} in_slot={}", text, time, lines, engine_host->play.sim.has_value()));
    prints.emplace_back(text);
  }

  Trace& trace;
  const host::EngineHost* engine_host = nullptr;  // whose game slot a print looks at
  // Starts with aim mode "0"; the free-aim test switches it to "1" after its tanks are made.
  bv_shell::prefs::Prefs prefs = [] {
    bv_shell::prefs::Prefs p;
    p.set("input.aim_mode", "0");
    return p;
  }();
  // Rules are present by default and not dedicated, so a test that changes nothing plays a local
  // game.
  std::optional<tick::RulesState> rules_state = tick::RulesState{};
  std::optional<EntityId> local;
  std::vector<EntityId> controlled;
  std::vector<std::pair<std::string, Vec3>> spawn;
  std::vector<EntityId> made;
  std::vector<KdaEvent> kda;
  std::vector<bv_game::vehicle::Move> pushed;
  std::vector<std::string> prints;
  bool client = false;
  bool replicate = false;
};

// Builds a mission tree in memory with a terrain as its only child, so no mission file is read.
// The serial tells missions apart: update_world keeps the game while it stays the same and
// rebuilds when it changes. Passing a terrain file that does not exist gives a mission whose build
// fails.
MissionLoad flat_mission(std::uint32_t serial, std::string terrain = "terrains/flat.ter") {
  MissionNode root{scene_object("SimGroup", "MissionGroup", {}), {}, 1};
  root.children.push_back(MissionNode{
      scene_object("Terrain", "Terrain", {{"terrain_file", std::move(terrain)}, {"square_size", "8"}}), {}, 2});
  return MissionLoad::from_tree(root, serial);
}

// Owns the assets folder, the engine and the shared trace for one test. The fakes belong to the
// engine, and the fixture keeps plain pointers to them, which are valid as long as engine_ holds
// it.
class GameStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(assets_ / "missions");
    // The terrain has to be on disk before a test loads flat_mission, whose default terrain is
    // this file.
    fx::write_terrain(assets_ / "terrains" / "flat.ter", 5);
    auto audio = std::make_unique<FakeAudio>();
    audio->profiles = {"fireSound", "dryFireSound"};
    // The raw pointer is taken before the unique_ptr is moved into the services; afterwards the
    // local one is null. The hooks below follow the same pattern.
    audio_ = audio.get();
    auto hooks = std::make_unique<FakeHooks>(trace_);
    hooks_ = hooks.get();
    engine::Services services;
    services.audio = std::move(audio);
    services.parts.game = std::make_unique<tick::GameStep>(std::move(hooks));
    auto made = engine::Engine::create({assets_, tmp_.path() / "data", {}, false, false, false}, std::move(services));
    // A failed create stops here with its error as the message, before the result is dereferenced.
    ASSERT_TRUE(made) << made.error();
    engine_.emplace(std::move(*made));
    // Set only after engine_ holds the engine, because host() reads through it.
    hooks_->engine_host = &host();
    for (const auto& o : fx::own_def_objects()) {
      ASSERT_TRUE(host().defs.declare(o.class_name, o.name, o.parent, o.def, o.fields)) << o.name;
    }
  }
  host::EngineHost& host() { return engine_->host; }
  void step() { host().game->step(host()); }
  // Counts the log lines that are warnings and contain the text anywhere, so a short prefix such
  // as "simulation: " gathers the warnings of several missions. Info lines with the same text are
  // not counted.
  std::size_t warnings_with(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(host().log.lines().begin(), host().log.lines().end(), [&](const auto& l) {
      return l.first == log::Level::Warning && l.second.find(text) != std::string::npos;
    }));
  }
  // Loads the flat mission with two medium tanks 8 units apart, the first one controlled.
  void two_tanks() {
    // The spawn list comes first because materialize_pending reads it inside update_world. The
    // local and controlled ids can be set only after that call, since the ids do not exist
    // earlier.
    hooks_->spawn = {{"MediumTank", {100, 100, 3}}, {"MediumTank", {100, 108, 3}}};
    host().play.mission = flat_mission(1);
    tick::update_world(host(), *hooks_);
    ASSERT_TRUE(host().play.sim);
    ASSERT_EQ(hooks_->made.size(), 2u);
    hooks_->local = hooks_->made[0];
    hooks_->controlled = {hooks_->made[0]};
  }
  GameSim& game() { return *host().play.sim; }
  // Looks up the world's tank id from the entity id at each call. Nothing is checked: the game
  // must exist, i must be below made.size() and the entity must still be a tank.
  TankId tank(std::size_t i) { return *game().entities.tank(hooks_->made[i]); }

  // Declaration order matters here. assets_ is computed from tmp_, so tmp_ comes first, and
  // engine_ comes last so that it is destroyed before the trace its hooks refer to and before the
  // folder it works in.
  bv_base::testing::TempDir tmp_{"game_step"};
  std::filesystem::path assets_ = tmp_.path() / "assets";
  Trace trace_;
  FakeHooks* hooks_ = nullptr;
  FakeAudio* audio_ = nullptr;
  std::optional<engine::Engine> engine_;
};

TEST_F(GameStepTest, ConstructionMakesTheGlobalActionMapOffTheStack) {
  EXPECT_TRUE(host().input.has_map("globalactionmap"));
  EXPECT_TRUE(host().input.stack().empty());
}

// Goes through the life of the game slot: the same serial keeps the game, a new serial replaces
// it, and no mission empties it. The next entity id is carried in play.next_entity, outside the
// game, so it survives both the replacement and the drop.
TEST_F(GameStepTest, UpdateWorldBuildsKeepsRebuildsAndDrops) {
  two_tanks();
  const auto first_next = static_cast<std::uint32_t>(game().entities.next_id());
  EXPECT_EQ(host().play.next_entity, first_next);
  EXPECT_TRUE(game().world.height_field.has_value());
  game().world.clock = 777;  // a marker that survives only while the game is kept

  // The mission still has serial 1, so this call must leave the game alone and the marker in
  // place.
  tick::update_world(host(), *hooks_);
  EXPECT_EQ(game().world.clock, 777);

  host().play.mission = flat_mission(2);
  tick::update_world(host(), *hooks_);
  ASSERT_TRUE(host().play.sim);
  EXPECT_EQ(game().mission_serial, 2u);
  EXPECT_EQ(game().world.clock, 0);
  // Entity ids go on from the previous game's.
  EXPECT_GE(static_cast<std::uint32_t>(hooks_->made[0]), first_next);

  // Read before the drop, because the game that knows the next id is gone afterwards.
  const auto before_drop = static_cast<std::uint32_t>(game().entities.next_id());
  host().play.mission.reset();
  tick::update_world(host(), *hooks_);
  EXPECT_FALSE(host().play.sim);
  EXPECT_EQ(host().play.next_entity, before_drop);
  const auto info = std::count_if(host().log.lines().begin(), host().log.lines().end(), [](const auto& l) {
    return l.second == "Simulation: 0 statics, 0 triggers, terrain true";
  });
  // Two builds, for serials 1 and 2, give two lines; the call that kept the game and the one that
  // dropped it add none.
  EXPECT_EQ(info, 2);
}

// The warning is tied to the mission serial while the attempt is not: five steps on serial 1 warn
// once, and serial 2 adds a second warning even though the missing file is the same.
TEST_F(GameStepTest, FailedBuildIsRetriedEveryStepButLoggedOncePerMission) {
  host().play.mission = flat_mission(1, "terrains/missing.ter");
  for (int i = 0; i < 5; ++i) step();
  EXPECT_FALSE(host().play.sim);
  EXPECT_EQ(warnings_with("simulation: terrain terrains/missing.ter not found"), 1u);

  host().play.mission = flat_mission(2, "terrains/missing.ter");
  step();
  step();
  EXPECT_EQ(warnings_with("simulation: "), 2u);

  // The file appears: the next step builds.
  fx::write_terrain(assets_ / "terrains" / "missing.ter", 2);
  // The serial is still 2, so a build that failed earlier must not stop a later attempt on the
  // same mission.
  step();
  EXPECT_TRUE(host().play.sim);
}

// The role follows the rules first: dedicated rules give server, other rules give local, and the
// client role appears in the case with a client session and no rules. Client worlds are not
// authoritative and predict fire and boosts; the other two roles are the reverse.
TEST_F(GameStepTest, NetRolesSetTheWorldSwitches) {
  struct Case {
    const char* name;
    bool client;
    bool local;
    std::optional<tick::RulesState> rules;
    NetRole role;
    bool authoritative;
    bool predict;
  };
  const Case cases[] = {
      {"local game", false, true, tick::RulesState{}, NetRole::local, true, false},
      {"dedicated", false, false, tick::RulesState{.dedicated = true}, NetRole::server, true, false},
      {"client", true, false, std::nullopt, NetRole::client, false, true},
      {"listen host with a client session", true, true, tick::RulesState{.dedicated = true}, NetRole::server, true,
       false},
  };
  std::uint32_t serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks_->client = c.client;
    // No tanks are spawned here, so id 99 merely stands for having a local entity and names
    // nothing in the game.
    hooks_->local = c.local ? std::optional(EntityId{99}) : std::nullopt;
    hooks_->rules_state = c.rules;
    trace_.clear();
    // A fresh serial forces a rebuild in each case; with a repeated one the game of the previous
    // case would be kept, together with its role.
    host().play.mission = flat_mission(++serial);
    tick::update_world(host(), *hooks_);
    ASSERT_TRUE(host().play.sim);
    EXPECT_EQ(game().net_role, c.role);
    EXPECT_EQ(game().world.config.authoritative, c.authoritative);
    EXPECT_EQ(game().world.config.predict_fire, c.predict);
    EXPECT_EQ(game().world.config.predict_boosts, c.predict);
    // The hook is expected once for the client role and not at all for the others, including the
    // host that has a client session beside its rules.
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "world_rebuilt"), c.role == NetRole::client ? 1 : 0);
  }
}

// The controlled tank fires until the other dies; the kill is scored, sounded and reported to
// the rules in the step's order.
TEST_F(GameStepTest, HeadlessTwoTanksTheControlledOneKillsTheOther) {
  two_tanks();
  for (int i = 0; i < 40; ++i) step();  // settle on the ground
  const TankId shooter = tank(0);
  const TankId victim = tank(1);
  ASSERT_TRUE(game().world.tank(shooter));
  ASSERT_FALSE(game().world.tank(shooter)->corpse);

  game().world.tank(shooter)->ammo = 100;  // the rules hand a player its rounds
  game().world.tank(shooter)->turret_pitch = 0.3f;  // the gun points at the other tank
  // This reference is used only before the shooting starts. The loop looks the tank up again each
  // time, because a destroyed tank may already be gone from the world.
  auto& target = *game().world.tank(victim);
  target.damage = target.params->damage_amount - 2.5f;  // a few hits from death
  trace_.clear();
  host().play.moves.trigger(0);  // fire held
  bool killed = false;
  for (int i = 0; i < 400 && !killed; ++i) {
    step();
    // A missing tank and a corpse both count as killed. The null test comes first, so the corpse
    // flag is read only from a tank that exists.
    killed = game().world.tank(victim) == nullptr || game().world.tank(victim)->corpse;
  }
  // The message may dereference the tank: it is evaluated only when killed is false, and then the
  // last step found the tank present.
  ASSERT_TRUE(killed) << "damage " << game().world.tank(victim)->damage;
  EXPECT_TRUE(game().effects.last_fire.contains(shooter));
  EXPECT_FALSE(audio_->played.empty());
  EXPECT_EQ(audio_->played.front().profile, "fireSound");

  const EntityId shooter_entity = hooks_->made[0];
  const EntityId victim_entity = hooks_->made[1];
  const KdaEvent kill{KdaEvent::Kill{shooter_entity, victim_entity}};
  EXPECT_NE(std::find(hooks_->kda.begin(), hooks_->kda.end(), kill), hooks_->kda.end());
  EXPECT_NE(std::find(hooks_->kda.begin(), hooks_->kda.end(), KdaEvent{KdaEvent::Hit{victim_entity, shooter_entity}}),
            hooks_->kda.end());

  // The kill step: remote moves, controlling clients, health packs, the scoreboard with the
  // game in its slot, then the rules' reaction with the game back.
  const std::string destroyed = fmt::format("tank_destroyed {} {} in_slot=true", static_cast<std::uint32_t>(victim_entity),
                                            static_cast<std::uint32_t>(shooter_entity));
  // Finding the exact line proves the victim, the killer and the filled game slot in one go, since
  // all three are part of the text.
  const auto at = std::find(trace_.begin(), trace_.end(), destroyed);
  ASSERT_NE(at, trace_.end());
  // Guards the at - 4 below, which would otherwise point before the start of the trace.
  ASSERT_GE(at - trace_.begin(), 4);
  // Copies the four calls before the destruction and the destruction itself, so tail[4] is the
  // line just found. The track count is left open because hits may be reported in the same step as
  // the kill.
  const Trace tail(at - 4, at + 1);
  EXPECT_EQ(tail[0], "apply_remote_moves");
  EXPECT_EQ(tail[1], "controlled_entities");
  EXPECT_EQ(tail[2], "health_packs 0");
  EXPECT_TRUE(tail[3].starts_with("track ") && tail[3].ends_with(" in_slot=true")) << tail[3];
}

// A client sends its move and takes the server's states, and the whole trace is compared, so an
// added track, health_packs or capture call would fail the test.
TEST_F(GameStepTest, ClientRoleSendsTheMoveScoresNothingAndSounds) {
  hooks_->client = true;
  hooks_->rules_state.reset();
  hooks_->spawn = {{"MediumTank", {100, 100, 40}}};
  host().play.mission = flat_mission(1);
  tick::update_world(host(), *hooks_);
  ASSERT_TRUE(host().play.sim);
  ASSERT_EQ(game().net_role, NetRole::client);
  // The id is known only after the game is built, and the trace is cleared next so that the
  // build's own calls stay out of the comparison.
  hooks_->local = hooks_->made[0];
  trace_.clear();
  host().play.moves.set_axis(Axis::Forward, 1);
  step();
  EXPECT_EQ(trace_, (Trace{"push_move", "controlled_entities", "apply_states"}));
  ASSERT_EQ(hooks_->pushed.size(), 1u);
  EXPECT_EQ(hooks_->pushed[0].drive, 1.0f);
  // A dry fire between steps is sounded in the next step.
  game().world.push_event(bv_game::world::event::DryFired{tank(0)});
  step();
  EXPECT_EQ(audio_->played_names(), (std::vector<std::string>{"dryFireSound"}));
}

// Scoring and replication go on for a dedicated server, while sounds, engine voices and treads
// stay empty. The dry fire is the same event that gives a sound in the client test.
TEST_F(GameStepTest, DedicatedServerScoresButDrawsNothing) {
  // The rules must be dedicated before two_tanks, because the role is set when the game is built.
  hooks_->rules_state = tick::RulesState{.dedicated = true};
  two_tanks();
  ASSERT_EQ(game().net_role, NetRole::server);
  hooks_->replicate = true;
  game().world.push_event(bv_game::world::event::DryFired{tank(0)});
  game().world.push_event(bv_game::world::event::Killed{tank(0), tank(1)});
  trace_.clear();
  step();
  EXPECT_TRUE(audio_->played.empty());
  EXPECT_TRUE(game().sounds.engine_voices.empty());
  EXPECT_TRUE(game().treads.empty());
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), "capture"), trace_.end());
  ASSERT_EQ(hooks_->kda.size(), 1u);
  EXPECT_EQ(hooks_->kda[0], (KdaEvent{KdaEvent::Kill{hooks_->made[0], hooks_->made[1]}}));
}

// Pushes one world event per case and compares the records made from it in the next step. The
// order of ids differs: Damaged and Killed name the attacker first, Hit names the victim first,
// and Kill names the killer first.
TEST_F(GameStepTest, KillAndHitRecords) {
  two_tanks();
  namespace ev = bv_game::world::event;
  const TankId a = tank(0);
  const TankId b = tank(1);
  // An id that no tank has. As an attacker or a victim it suppresses the record, but as a killer
  // it leaves a Kill without a killer, so the death is still scored.
  const TankId stranger{999999};
  const EntityId ea = hooks_->made[0];
  const EntityId eb = hooks_->made[1];
  struct Case {
    const char* name;
    bv_game::world::Event event;
    std::optional<KdaEvent> record;
  };
  const Case cases[] = {
      {"hit", ev::Damaged{a, b, 1.5f}, KdaEvent{KdaEvent::Hit{eb, ea}}},
      {"self hit", ev::Damaged{b, b, 1.5f}, std::nullopt},
      {"zero damage", ev::Damaged{a, b, 0.0f}, std::nullopt},
      {"no attacker", ev::Damaged{std::nullopt, b, 1.0f}, std::nullopt},
      {"attacker not an entity", ev::Damaged{stranger, b, 1.0f}, std::nullopt},
      {"kill", ev::Killed{a, b}, KdaEvent{KdaEvent::Kill{ea, eb}}},
      {"killer not an entity", ev::Killed{stranger, b}, KdaEvent{KdaEvent::Kill{std::nullopt, eb}}},
      {"victim not an entity", ev::Killed{a, stranger}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, since the hooks append and would otherwise carry earlier records
    // along.
    hooks_->kda.clear();
    game().world.push_event(c.event);
    step();
    std::vector<KdaEvent> want;
    if (c.record) want.push_back(*c.record);
    // Steps may add real hits of their own only with fire, which nobody presses here.
    EXPECT_EQ(hooks_->kda, want);
  }
}

// A hint appears when a value crosses its line between two steps, not while it stays beyond it.
// The cases therefore depend on their order, as each one starts from the damage and ammo the
// previous one left.
TEST_F(GameStepTest, HintsAtTheirLinesOnce) {
  two_tanks();
  step();
  auto& t = *game().world.tank(tank(0));
  ASSERT_TRUE(t.weapon && t.params->default_projectile);
  const float damage_amount = t.params->damage_amount;
  const int rounds = t.weapon->rounds;
  // The cut to an integer decides the edge: a weapon with 24 rounds gives 4.8 and so 4, which
  // means that 4 rounds bring the hint and 5 do not.
  const int ammo_line = static_cast<int>(0.2f * static_cast<float>(rounds));
  // Also cut down to a whole number: a damage amount of 90 gives 58.5 and a line of 58. Reaching
  // the line is enough, as the second case shows.
  const float line = std::trunc(0.65f * damage_amount);

  struct Case {
    const char* name;
    float damage;
    std::int32_t ammo;
    bool solo;
    std::vector<std::string> prints;
  };
  const std::vector<Case> cases = {
      {"below both lines", line - 0.1f, ammo_line + 1, false, {}},
      {"damage reaches its line", line, ammo_line + 1, false, {std::string(tick::kHealthHint)}},
      {"not again above it", line + 1.0f, ammo_line + 1, false, {}},
      {"ammo reaches its line", line + 1.0f, ammo_line, false, {std::string(tick::kAmmoHint)}},
      {"solo: no health hint", 0.0f, ammo_line + 1, true, {}},
      {"solo: health line passed", line, ammo_line, true, {std::string(tick::kAmmoHint)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks_->rules_state = tick::RulesState{.solo_campaign = c.solo};
    hooks_->prints.clear();
    // The tank is looked up again in each case and its values are set just before the step that
    // judges them.
    auto& tk = *game().world.tank(tank(0));
    tk.damage = c.damage;
    tk.ammo = c.ammo;
    step();
    EXPECT_EQ(hooks_->prints, c.prints);
    // The low-ammo flag is a level and not an event: it stays true for as long as the ammo is at
    // or below the line, also when no hint is printed.
    EXPECT_EQ(game().low_ammo, c.ammo <= ammo_line);
  }
  // Without a controlled tank the watch keeps its last values.
  hooks_->local.reset();
  // A copy, so the step below cannot change it. The tank's damage is then set to 0, which would
  // show up in the watch if the step still followed that tank.
  const auto watch = game().hint_watch;
  game().world.tank(tank(0))->damage = 0;
  step();
  ASSERT_TRUE(game().hint_watch && watch);
  EXPECT_EQ(game().hint_watch->damage, watch->damage);
}

// Yaw wraps around while pitch is clamped, and the pitch input is subtracted: an input of -10 ends
// at the upper limit of 1.45 and +10 at the lower limit of -0.6.
TEST_F(GameStepTest, FreeAimCameraSteersWithinItsLimits) {
  two_tanks();
  hooks_->prefs.set("input.aim_mode", "1");
  // This step creates the free-aim camera after the preference has changed; the yaw can be set
  // only once it exists.
  step();
  ASSERT_TRUE(game().cameras.free_aim);
  constexpr float pi = std::numbers::pi_v<float>;
  // Adding the input of 0.1 gives pi + 0.05, and taking off a full turn leaves -pi + 0.05.
  game().cameras.free_aim->yaw = pi - 0.05f;
  host().play.moves.yaw = 0.1f;
  host().play.moves.pitch = -10.0f;
  step();
  EXPECT_NEAR(game().cameras.free_aim->yaw, -pi + 0.05f, 1e-5f);  // past pi to just above -pi
  EXPECT_EQ(game().cameras.free_aim->pitch, 1.45f);
  EXPECT_EQ(host().play.moves.aim(), (std::pair{0.0f, 0.0f}));  // the input was taken
  host().play.moves.pitch = 10.0f;
  step();
  EXPECT_EQ(game().cameras.free_aim->pitch, -0.6f);
  // The turret is steered toward the view: the move carries a turret input, no local aim.
  EXPECT_FALSE(game().interpolation.local_aim);
}

// The hull turns by itself when the turret is at its limit, given here as a fraction from -1 to 1.
// The edge lies between 0.9998, which does not count, and 0.99995, which does. A full steering
// input wins: at the right limit, steering left still gives -1.
TEST_F(GameStepTest, AutoTurnAtTheTurretsLimitOnly) {
  two_tanks();
  hooks_->prefs.set("input.auto_turn", "1");
  struct Case {
    const char* name;
    float turret_yaw;
    float left;  // the steer-left input
    float turn;
  };
  const Case cases[] = {
      {"at the right limit", 1.0f, 0, 1.0f},
      {"at the left limit", -0.99995f, 0, -1.0f},
      {"short of the limit", 0.9998f, 0, 0.0f},
      {"full deflection kept", 1.0f, 1, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again before each step, so that a case does not depend on where the turret was left
    // by the one before.
    game().world.tank(tank(0))->turret_yaw = c.turret_yaw;
    host().play.moves.set_axis(Axis::Left, c.left);
    step();
    EXPECT_EQ(game().world.tank(tank(0))->move_input.turn, c.turn);
  }
  hooks_->prefs.set("input.auto_turn", "");
  // The last case left the steering at full left, so it is released here; a turn of 0 then comes
  // from the preference and not from the input.
  host().play.moves.set_axis(Axis::Left, 0);
  game().world.tank(tank(0))->turret_yaw = 1.0f;
  step();
  EXPECT_EQ(game().world.tank(tank(0))->move_input.turn, 0.0f);
}

TEST_F(GameStepTest, TreadsRunForTanksThatWereThereAndStopForCorpses) {
  // Written before the game is built, so the model file is already there when the tanks are made.
  fx::write_shape(assets_ / "models" / "tanks" / "tank02.dts");
  two_tanks();
  host().play.moves.set_axis(Axis::Forward, 1);
  for (int i = 0; i < 40; ++i) step();
  // Also guards the at() calls below, which throw when the tank has no treads.
  ASSERT_TRUE(game().treads.contains(tank(0)));
  EXPECT_NE(game().treads.at(tank(0)).state.left_delta, 0.0f);  // driving moves the treads
  game().world.tank(tank(0))->corpse = true;
  step();  // turns into a corpse during this step's start
  step();
  EXPECT_EQ(game().treads.at(tank(0)).state.left_delta, 0.0f);
  EXPECT_EQ(game().treads.at(tank(0)).state.right_delta, 0.0f);
}

// A trigger with a valid definition can be entered and still lead to no pickup_entered call, since
// that hook takes an index and this definition has none.
TEST_F(GameStepTest, PowerUpEntryOutsideThePickupTableCallsNothing) {
  auto pad = scene_object("PowerUpDef", "TestPad", {});
  ASSERT_TRUE(host().defs.declare(pad.class_name, pad.name, std::nullopt, true, pad.fields));
  two_tanks();
  const auto entity = game().add_trigger(scene_object("PowerUp", "pad", {{"def", "TestPad"}}));
  ASSERT_TRUE(entity);
  // The event is pushed by hand with the world's trigger id, so the tank does not have to drive
  // onto the pad.
  game().world.push_event(bv_game::world::event::PowerUpEntered{"TestPad", *game().entities.trigger(*entity), tank(0)});
  trace_.clear();
  step();
  EXPECT_EQ(std::count_if(trace_.begin(), trace_.end(), [](const std::string& t) { return t.starts_with("pickup"); }), 0);
}

TEST(GameStepRules, AimPreviewQuantisation) {
  constexpr float pi = std::numbers::pi_v<float>;
  // Past half a turn the 16-bit count wraps to the other side.
  EXPECT_NEAR(tick::aim_preview({3.15f, 0.0f}, true).first, -3.1331f / pi, 1e-4f);
  // 0.00001 radians is about a tenth of a count and rounds to 0; the next check passes false and
  // keeps the small value.
  EXPECT_EQ(tick::aim_preview({1e-5f, 0.0f}, true).first, 0.0f);
  EXPECT_FLOAT_EQ(tick::aim_preview({1e-5f, pi / 2}, false).first, 1e-5f / pi);
  EXPECT_NEAR(tick::aim_preview({0.0f, pi / 2}, true).second, 0.5f, 1e-4f);
}

}  // namespace
