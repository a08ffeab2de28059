/*
 * Exercises the server rules for the solo campaign and for target practice against a recording
 * host that logs the calls the rules make. Two fixtures, Solo and Practice, prepare the level or
 * the targets, the drop points and a joined local player. The tests then destroy tanks or advance
 * the host's clock, and compare the counters in the server state with the lines in the host's log.
 * Log order matters, because many checks compare whole lists or look only at the last line. Tank
 * scales are also checked as pure arithmetic, without a host.
 */
#include <gtest/gtest.h>

#include <set>

#include "data_fixture.hpp"
#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using host::GroupMember;

std::string e(EntityId id) { return std::to_string(static_cast<std::uint32_t>(id)); }

// The weights are chosen so that draws and scores are easy to predict: bronze at 100 covers all
// but one value of the tier draw, and 20, 60 and 20 add up to 100 for the sizes. Tests change
// single fields of their own copy.
state::Campaign level_one() {
  state::Campaign c;
  c.name = "SPLevel1";
  c.bronze = 100;
  c.light = 20;
  c.medium = 60;
  c.heavy = 20;
  c.damage_scale = 1;
  c.armor_scale = 2;
  c.fire_scale = 4;
  c.min_bot_ticks = 1;
  c.max_bot_ticks = 3;
  c.quick_shot_time = 2500;
  c.bronze_pts = 100;
  c.silver_pts = 200;
  c.gold_pts = 300;
  c.boss_pts = 1000;
  return c;
}

// A campaign already at level 1, so a test can call one rule without starting a run. The level is
// stored twice: host.solo_levels is what start_campaign reads, while server.solo.campaign is the
// running level that tests alter. Changing one leaves the other as it was.
struct Solo : Rules {
  ClientId player = 0;

  Solo() {
    // The factors 2, 3 and 5 are the base damage, armour and fire scales. They differ from each
    // other so that a mixed-up scale shows in the expected numbers.
    for (std::string_view name : state::kSoloTanks) tank_def(host.game_data, name, 2, 3, 5);
    tank_def(host.game_data, "BossTank");
    host.groups["GreenPlayerDropPoints"] = {GroupMember{GroupMember::Point{"1 1 1 1 0 0 0"}}};
    host.groups["BluePlayerDropPoints"] = {GroupMember{GroupMember::Point{"2 2 2 1 0 0 0"}}};
    server.setup.solo_campaign = true;
    server.cleanup.emplace();
    host.solo_levels = {level_one()};
    server.solo.campaign = level_one();
    server.solo.level_number = 1;
    player = join(kLocalClient);
    server.roster.record_mut(player)->lives = 3;
  }
  ClientRecord& rec() { return *server.roster.record_mut(player); }
  // The definitions of the tanks the rules asked the host for, in order.
  std::vector<std::string> new_tank_names() const {
    std::vector<std::string> out;
    for (const std::string& line : host.calls_starting("new_tank")) {
      // The search starts at index 9, just past "new_tank ", so it finds the space after the first
      // argument. The number behind that space is a position in tanks.defs, which gives the name.
      const auto pos = std::stoul(line.substr(line.find(' ', 9) + 1));
      out.push_back(host.game_data.tanks.defs.at(pos).name);
    }
    return out;
  }
  // Whether the rules asked for the round's end: a timer of no delay.
  bool end_asked() const {
    // The space in " 0" matters: a delay of 5000 also ends in the digit 0 and would otherwise pass
    // for the end of the round.
    for (const std::string& line : host.calls_starting("schedule")) {
      if (line.ends_with(" 0")) return true;
    }
    return false;
  }
  // Makes a tank that belongs to no client and gives it a definition by name. It is placed
  // directly in the host and leaves no "new_tank" line, so new_tank_names() reports only tanks the
  // rules created.
  EntityId bot_tank(std::string_view def) {
    const EntityId id = tank(std::nullopt);
    host.entities[id].tank_def = host.game_data.tanks.find(def);
    return id;
  }
  // Sets the clock to an absolute time before the kill, because the quick-shot rule works on the
  // time between kills. Each call makes a new victim, and a killer of nullopt stands for a tank
  // destroyed by nobody.
  void kill_at(std::uint64_t ms, std::string_view def, std::optional<EntityId> killer) {
    host.set_now(ms);
    server.tank_destroyed(host, bot_tank(def), killer);
  }
};

TEST(SoloStart, StartBotsAndTheBoss) {
  struct Case {
    float start_bots;
    state::LevelKind kind;
    std::size_t bots;
    bool boss;
  };
  // A fractional count rounds up: 4.5 gives five bots, as a loop running while i < 4.5 would. On a
  // boss level the boss comes on top of the start bots and last, so 2 gives three tanks.
  for (const Case c : {Case{4, state::LevelKind::Battle, 4, false}, Case{4.5f, state::LevelKind::Battle, 5, false},
                       Case{0, state::LevelKind::Battle, 0, false}, Case{2, state::LevelKind::Boss, 3, true}}) {
    Solo s;
    s.server.solo.campaign->start_bots = c.start_bots;
    s.server.solo.campaign->kind = c.kind;
    s.server.spawn_solo_start_bots(s.host);
    const auto names = s.new_tank_names();
    EXPECT_EQ(names.size(), c.bots) << c.start_bots;
    // The test for an empty list comes first because the case with 0 start bots has no last name
    // to read.
    EXPECT_EQ(!names.empty() && names.back() == "BossTank", c.boss) << c.start_bots;
    EXPECT_EQ(s.server.solo.live_bots, static_cast<float>(c.bots));
    EXPECT_EQ(s.server.solo.bots_spawned, static_cast<float>(c.bots));
    for (const std::string& line : s.host.calls_starting("set_team")) EXPECT_TRUE(line.ends_with(" Red"));
    for (const auto& [id, ent] : s.host.entities) {
      if (ent.tank_def) {
        EXPECT_EQ(ent.transform, "1 1 1 1 0 0 0") << "campaign bots start at the green points";
      }
    }
  }
}

TEST(SoloStart, DrawsClassAndSizeFromTheLevel) {
  Solo s;
  std::map<std::string, int> counts;
  // 10100 is 101 times 100, so each value of a draw from 0 to 100 is expected about 100 times.
  // Bronze takes 0 to 99 and leaves only 100 for gold, hence about 100 gold tanks and no silver
  // one.
  constexpr int kBots = 10100;
  for (int i = 0; i < kBots; ++i) s.server.spawn_campaign_bot(s.host, std::nullopt);
  for (const std::string& name : s.new_tank_names()) {
    for (const char* part : {"Bronze", "Silver", "Gold", "LightTank", "MediumTank", "HeavyTank"}) {
      // Adds 0 or 1, so every name is counted once under its tier and once under its size. Parts
      // that never occur still get an entry of 0.
      counts[part] += name.find(part) != std::string::npos;
    }
  }
  EXPECT_EQ(counts["Silver"], 0);
  EXPECT_NEAR(counts["Gold"], kBots / 101, 40) << "r1 = 100 beats bronze 100";
  EXPECT_NEAR(counts["LightTank"], kBots * 20 / 101, 200);
  EXPECT_NEAR(counts["MediumTank"], kBots * 60 / 101, 200);
  // Heavy gets 21 values rather than its weight of 20: light and medium take 80 of the 101, and
  // the rest falls to heavy. That makes about 2100 tanks, against 2000 light and 6000 medium.
  EXPECT_NEAR(counts["HeavyTank"], kBots * 21 / 101, 200);

  // A named tank the table has is used as it is; without a level no draw makes a known name.
  Solo named;
  named.server.spawn_campaign_bot(named.host, "BossTank");
  EXPECT_EQ(named.new_tank_names(), std::vector<std::string>{"BossTank"});
}

// Kills within the level's 2500 ms of the previous one build a chain: the first quick shot
// multiplies by 5, the second by 10. The kill at 20000 comes 8000 ms after the last, so it scores
// the plain 100 and sets quick_shots back to 0.
TEST(SoloKills, PointsByTierAndQuickShots) {
  Solo s;
  const EntityId own = s.tank(s.player);
  s.host.calls.clear();
  s.kill_at(10000, "BronzeLightTank", own);   // 100
  s.kill_at(11000, "SilverLightTank", own);   // quick: 200 x 5
  s.kill_at(12000, "GoldHeavyTank", own);     // quick: 300 x 10
  s.kill_at(20000, "BronzeMediumTank", own);  // slow: 100
  EXPECT_EQ(s.rec().solo_score, 100.0 + 1000 + 3000 + 100);
  EXPECT_EQ(s.rec().quick_shots, 0);
  EXPECT_EQ(s.rec().last_kill_at, 20000);
  // The slots are bronze, silver, gold and boss, counted by kills without regard to the
  // multiplier.
  EXPECT_EQ(s.rec().tier_kills, (std::array<std::int32_t, 4>{2, 1, 1, 0}));
  EXPECT_EQ(s.server.solo.bots_destroyed, 4.0f);
  std::vector<std::string> prints;
  for (const auto& m : s.host.sent_to(s.player)) prints.push_back(testing::describe(m));
  EXPECT_EQ(prints, (std::vector<std::string>{"BottomPrint \"x5 Quick-shot bonus!\" \"2\" \"2\"",
                                              "BottomPrint \"x10 Quick-shot bonus!\" \"2\" \"2\""}));
  const std::string p = std::to_string(s.player);
  // The score sent is the running total, and for a quick shot it goes out before the sound. The
  // totals are 100, then 100 + 1000, then 1100 + 3000, then 4100 + 100.
  EXPECT_EQ(s.host.calls_starting("hud"),
            (std::vector<std::string>{"hud " + p + " score \"100\"", "hud " + p + " sound \"SPQuick\"",
                                      "hud " + p + " score \"1100\"", "hud " + p + " sound \"SPQuick\"",
                                      "hud " + p + " score \"4100\"", "hud " + p + " score \"4200\""}));
}

TEST(SoloKills, CrossingTenThousandGrantsALife) {
  Solo s;
  const EntityId own = s.tank(s.player);
  // One bronze kill of 100 points takes 9950 to 10050, just over the threshold, and the fixture's
  // 3 lives become 4. The check on the last hud line shows that the lives are sent after the
  // score.
  s.rec().solo_score = 9950;
  s.kill_at(50000, "BronzeLightTank", own);
  EXPECT_EQ(s.rec().solo_score, 10050.0);
  EXPECT_EQ(s.rec().lives, 4);
  const std::string p = std::to_string(s.player);
  EXPECT_EQ(s.host.calls_starting("hud").back(), "hud " + p + " lives \"4\"");
}

TEST(SoloKills, ABotNotKilledByThePlayerIsReplaced) {
  Solo s;
  s.server.solo.live_bots = 2;
  s.server.solo.bots_spawned = 2;
  const EntityId other_bot = s.bot_tank("SilverMediumTank");
  s.kill_at(5000, "BronzeLightTank", other_bot);
  s.kill_at(6000, "BronzeLightTank", std::nullopt);
  EXPECT_EQ(s.server.solo.bots_destroyed, 0.0f);
  // A replacement leaves both counters at 2, so it uses up none of the level's bots. The score
  // stays without a value, which differs from a score of 0.
  EXPECT_EQ(s.server.solo.bots_spawned, 2.0f);
  EXPECT_EQ(s.server.solo.live_bots, 2.0f);
  EXPECT_EQ(s.rec().solo_score, std::nullopt);
  // Both replacements are gold heavy tanks although the tanks lost were bronze light ones. With
  // bronze at 100, a weighted draw would give gold only about once in 101.
  EXPECT_EQ(s.new_tank_names(), (std::vector<std::string>{"GoldHeavyTank", "GoldHeavyTank"}));

  // A player without lives scores nothing either.
  s.rec().lives = 0;
  s.kill_at(7000, "BronzeLightTank", s.tank(s.player));
  EXPECT_EQ(s.rec().solo_score, std::nullopt);
}

TEST(SoloLives, LosingTanksUntilGameOver) {
  Solo s;
  s.rec().lives = 2;
  s.rec().solo_score = 4321;
  // Started only so that a tick is pending when the game ends. Without it the checks on the
  // schedule at the end of the test would pass for no reason.
  s.server.start_solo_spawner(s.host);
  s.server.tank_destroyed(s.host, s.tank(s.player), std::nullopt);
  EXPECT_EQ(s.rec().lives, 1);
  EXPECT_EQ(s.rec().deaths, 1);
  s.server.tank_destroyed(s.host, s.tank(s.player), std::nullopt);
  EXPECT_EQ(s.rec().lives, 0);
  std::vector<std::string> prints;
  for (const auto& m : s.host.sent_to(s.player)) prints.push_back(testing::describe(m));
  EXPECT_EQ(prints, (std::vector<std::string>{
                        "CenterPrint \"Your brain has been separated from your tank, press SPACE.\" \"0\" \"2\"",
                        "CenterPrint \"G A M E  O V E R\" \"0\" \"2\""}));
  // The list has a single entry, so the score is offered at the loss of the last life and not at
  // the first loss.
  EXPECT_EQ(s.host.calls_starting("offer_high_score"), std::vector<std::string>{"offer_high_score 4321"});

  // The pending solo tick runs once more and stops the chain.
  const std::size_t before = s.host.calls_starting("schedule").size();
  // Sixty seconds would hold twelve ticks of 5000 ms if the chain went on, so an unchanged count
  // of "schedule" lines shows that no tick set up another.
  s.host.advance(s.server, 60000);
  EXPECT_EQ(s.host.calls_starting("schedule").size(), before);
  EXPECT_EQ(s.host.pending_count(), 0u);
}

TEST(SoloLives, ATankWhoseClientLeftEndsTheRunForNobody) {
  Solo s;
  const EntityId own = s.tank(s.player);
  // The client goes before its tank is destroyed, so the tank still has an owner that the roster
  // no longer knows. The rules then address the hud line to "-", with an empty value, and offer a
  // score of 0.
  s.server.roster.clients.erase(s.player);
  s.server.tank_destroyed(s.host, own, std::nullopt);
  EXPECT_EQ(s.host.calls_starting("hud"), std::vector<std::string>{"hud - lives \"\""});
  EXPECT_EQ(s.host.calls_starting("offer_high_score"), std::vector<std::string>{"offer_high_score 0"});
}

// The tick at which the level ends (counted from 1), or 0 when it did not end within `ticks`.
int level_end_tick(Solo& s, int ticks) {
  s.server.solo.timer = s.server.start_solo_spawner(s.host);
  for (int tick = 1; tick <= ticks; ++tick) {
    // One tick takes 5000 ms. end_asked() searches the whole log, so the helper needs a Solo on
    // which no end was asked before, or it would return 1 at once.
    s.host.advance(s.server, 5000);
    if (s.end_asked()) return tick;
  }
  return 0;
}

TEST(SoloLevelEnd, TheFourTestsAndTheirGuard) {
  struct Case {
    const char* what;
    float end_bots, destroyed, max_ticks;
    bool boss_killed;
    int brains, brain_group;
    std::int64_t last_kill_at;
    int want;
  };
  // A limit of 0 switches its test off, so 3 destroyed bots end nothing when end_bots is 0 or
  // truncates to 0. A brain_group of -1 means that no group is made at all. In the last case the
  // first tick, at 5000 ms, comes only 500 ms after the kill at 4500, and the end waits for tick
  // 2.
  const Case cases[] = {
      {"nothing ends it", 0, 0, 0, false, 0, -1, 0, 0},
      {"enough bots destroyed", 3, 3, 0, false, 0, -1, 0, 1},
      {"end_bots 0.5 truncates to 0", 0.5f, 3, 0, false, 0, -1, 0, 0},
      {"the boss", 0, 0, 0, true, 0, -1, 0, 1},
      {"every brain collected", 0, 0, 0, false, 8, 8, 0, 1},
      {"brains short", 0, 0, 0, false, 7, 8, 0, 0},
      {"a twelve-tick limit", 0, 0, 12, false, 0, -1, 0, 12},
      {"the last kill just now: the next tick", 3, 3, 0, false, 0, -1, 4500, 2},
  };
  for (const Case& c : cases) {
    Solo s;
    s.server.solo.campaign->end_bots = c.end_bots;
    s.server.solo.campaign->max_mission_ticks = c.max_ticks;
    // Keeps the ticks from releasing bots, so only the values set by the case can end the level.
    s.server.solo.campaign->max_spawn_bots = 0;
    s.rec().brains = c.brains;
    s.rec().last_kill_at = c.last_kill_at;
    if (c.brain_group >= 0) {
      s.host.groups["BrainGroup"] = std::vector<GroupMember>(
          static_cast<std::size_t>(c.brain_group), GroupMember{GroupMember::Point{"0 0 0"}});
    }
    s.server.solo.timer = s.server.start_solo_spawner(s.host);
    s.server.solo.bots_destroyed = c.destroyed;
    // Must follow the start of the spawner: a boss already counted when the level starts does not
    // end it, as the next test shows. The dereference also needs tier_kills to hold a value by
    // now.
    if (c.boss_killed) (*s.rec().tier_kills)[3] = 1;
    int ended = 0;
    for (int tick = 1; tick <= 20 && !ended; ++tick) {
      s.host.advance(s.server, 5000);
      if (s.end_asked()) ended = tick;
    }
    EXPECT_EQ(ended, c.want) << c.what;
    if (ended) {
      EXPECT_EQ(s.host.pending_count(), 0u) << c.what << ": no tick after the end";
    }
  }
}

TEST(SoloLevelEnd, ABossOfAnEarlierLevelDoesNotEndThisOne) {
  Solo s;
  s.rec().tier_kills = std::array<std::int32_t, 4>{0, 0, 0, 1};
  s.server.solo.campaign->max_spawn_bots = 0;
  // The boss kill is in the record before level_end_tick() starts the spawner, so it belongs to
  // what the level started with. Five ticks pass without an end.
  EXPECT_EQ(level_end_tick(s, 5), 0);
}

TEST(SoloSpawner, ReleasesBotsOnTheCountdown) {
  Solo s;
  s.server.solo.campaign->min_bot_ticks = 1;
  s.server.solo.campaign->max_bot_ticks = 3;
  std::set<float> seen;
  for (int i = 0; i < 200; ++i) {
    s.server.solo.next_bot_tick(s.server.rng);
    seen.insert(s.server.solo.bot_countdown);
  }
  // Both ends of the range can be drawn. With 200 draws from three values, missing one of them is
  // practically impossible.
  EXPECT_EQ(seen, (std::set<float>{1, 2, 3}));

  // A range of a million goes through its "%g" text, "1e+06", and reads as 1.
  s.server.solo.campaign->min_bot_ticks = 0;
  s.server.solo.campaign->max_bot_ticks = 1000000;
  seen.clear();
  for (int i = 0; i < 200; ++i) {
    s.server.solo.next_bot_tick(s.server.rng);
    seen.insert(s.server.solo.bot_countdown);
  }
  EXPECT_EQ(seen, (std::set<float>{0, 1}));

  // With a countdown of 0 each tick releases a bot up to the level's caps.
  Solo caps;
  caps.server.solo.campaign->min_bot_ticks = 0;
  caps.server.solo.campaign->max_bot_ticks = 0;
  caps.server.solo.campaign->max_spawn_bots = 3;
  caps.server.solo.campaign->max_live_bots = 2;
  // Called only to run six ticks; the result is not needed. Two bots come out and then the cap of
  // 2 live bots holds back the rest, though 3 may be spawned in all.
  level_end_tick(caps, 6);
  EXPECT_EQ(caps.server.solo.bots_spawned, 2.0f);
  // Lowering the count by hand makes room for one more bot. The next tick brings the total to 3,
  // and the one after releases nothing because both caps are reached.
  caps.server.solo.live_bots = 1;
  caps.host.advance(caps.server, 5000);
  caps.host.advance(caps.server, 5000);
  EXPECT_EQ(caps.server.solo.bots_spawned, 3.0f);
}

TEST(SoloScales, ComputedFromTheBaseScales) {
  const std::string_view names[] = {"A", "B"};
  const std::array<float, 3> factors[] = {{2, 3, 5}, {1, 1, 1}};
  const state::SoloScales scales =
      state::compute_solo_scales(names, factors, state::level_multipliers(1.5f, 2, 4));
  // Damage is multiplied and the other two are divided: 2 x 1.5 = 3, 3 / 2 = 1.5 and 5 / 4 = 1.25.
  // The results are kept as text. Lookups ignore case but need the full key, so "damage" finds
  // nothing.
  ASSERT_EQ(scales.entries.size(), 2u);
  EXPECT_EQ(scales.entries[0].damage_scale, "3");
  EXPECT_EQ(scales.entries[0].armor_scale, "1.5");
  EXPECT_EQ(scales.entries[0].fire_scale, "1.25");
  EXPECT_EQ(scales.get("a", "FIRE_SCALE"), "1.25");
  EXPECT_EQ(scales.get("b", "damage"), std::nullopt);

  // A level without armour or fire scale (0, negative or not a number) keeps the base.
  for (const float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const auto m = state::level_multipliers(1, bad, bad);
    EXPECT_EQ(m[1], 1.0) << bad;
    EXPECT_EQ(m[2], 1.0) << bad;
  }
}

TEST(SoloScales, EachLevelBringsItsOwn) {
  Solo s;
  s.server.solo.start_campaign(s.host);
  ASSERT_TRUE(s.host.tank_scales);
  EXPECT_EQ(s.host.tank_scales->entries.size(), 9u);
  EXPECT_EQ(s.host.tank_scales->get("GoldHeavyTank", "armor_scale"), "1.5") << "3 / level 1's 2";

  // A run that starts at level 3: the first step's level sets the scales, not level 1.
  state::CampaignStep step;
  step.mission = "missions/third.ron";
  step.level = level_one();
  step.level.name = "SPLevel3";
  step.level.damage_scale = 3;
  step.level.armor_scale = 0;  // missing in the file
  step.level.fire_scale = 10;
  step.level_number = 3;
  step.levels_played = 1;
  s.host.sp_steps = {step};
  // With no level played yet, the host is asked with "true", for the first step of a run. The
  // second call below asks with "false".
  s.server.solo.levels_played = 0;
  EXPECT_EQ(s.server.solo.next_level(s.host), "missions/third.ron");
  EXPECT_EQ(s.host.calls_starting("next_sp_mission"), std::vector<std::string>{"next_sp_mission true"});
  EXPECT_EQ(s.server.solo.level_number, 3u);
  EXPECT_EQ(s.server.solo.campaign->name, "SPLevel3");
  // From the bases 2, 3 and 5: damage 2 x 3 = 6, armour stays 3 because its scale is 0, and fire
  // is 5 / 10 = 0.5. Level 1 would have given 2, 1.5 and 1.25.
  EXPECT_EQ(s.host.tank_scales->get("silverlighttank", "damage_scale"), "6");
  EXPECT_EQ(s.host.tank_scales->get("silverlighttank", "armor_scale"), "3");
  EXPECT_EQ(s.host.tank_scales->get("silverlighttank", "fire_scale"), "0.5");

  // The next call moves on; no step leaves everything as it was.
  EXPECT_EQ(s.server.solo.next_level(s.host), "");
  EXPECT_EQ(s.host.calls_starting("next_sp_mission").back(), "next_sp_mission false");
  EXPECT_EQ(s.server.solo.level_number, 3u);

  // Without a level 1 the scales are the base ones with no damage.
  Solo bare;
  bare.host.solo_levels.clear();
  bare.server.solo.start_campaign(bare.host);
  EXPECT_EQ(bare.host.tank_scales->get("GoldLightTank", "damage_scale"), "0");
  EXPECT_EQ(bare.host.tank_scales->get("GoldLightTank", "armor_scale"), "3");
}

// Target practice with one local player who already has a tank, which serves as the killer in most
// tests.
struct Practice : Rules {
  ClientId player = 0;
  EntityId own{};
  Practice() {
    for (const char* name : {"TargetLight", "TargetMedium", "TargetSaucer"}) tank_def(host.game_data, name);
    host.groups["GreenPlayerDropPoints"] = {GroupMember{GroupMember::Point{"3 3 3 1 0 0 0"}}};
    server.setup.target_practice = true;
    server.cleanup.emplace();
    player = join(kLocalClient);
    own = tank(player);
  }
  EntityId target(std::string_view def) {
    server.spawn_target(host, host.game_data.tanks.find(def));
    // Takes the last entity as the new target, which holds as long as new ids sort after the
    // existing ones.
    return std::prev(host.entities.end())->first;
  }
  // Lists targets made through target() as well as those the rules add, so expected lists start
  // with the test's own target unless the log was cleared after it.
  std::vector<std::string> spawned() const {
    std::vector<std::string> out;
    for (const std::string& line : host.calls_starting("new_tank")) {
      const auto pos = std::stoul(line.substr(line.find(' ', 9) + 1));
      out.push_back(host.game_data.tanks.defs.at(pos).name);
    }
    return out;
  }
};

TEST(TargetPractice, ScoresReplacesAndBringsTheSaucer) {
  Practice p;
  const EntityId t = p.target("TargetLight");
  EXPECT_EQ(p.host.entities.at(t).transform, "3 3 3 1 0 0 0");
  EXPECT_EQ(p.host.calls_starting("set_team").back(), "set_team " + e(t) + " Green");
  p.server.roster.record_mut(p.player)->kills = 8;
  p.host.calls.clear();
  p.server.tank_destroyed(p.host, t, p.own);
  EXPECT_EQ(p.server.roster.record(p.player)->kills, 9);
  EXPECT_EQ(p.server.roster.record(p.player)->score, 1.0);
  EXPECT_EQ(p.spawned(), std::vector<std::string>{"TargetLight"});

  p.host.calls.clear();
  p.server.tank_destroyed(p.host, p.target("TargetMedium"), p.own);
  // The first name is the target made in the call above. Its death is kill number 10, after 8 set
  // by hand and one more, and the saucer comes before the replacement.
  EXPECT_EQ(p.spawned(), (std::vector<std::string>{"TargetMedium", "TargetSaucer", "TargetMedium"}))
      << "the 10th kill brings a saucer besides the replacement";

  // A destroyed saucer is not replaced; a target destroyed by another or by the world scores
  // nothing and is replaced.
  p.host.calls.clear();
  p.server.tank_destroyed(p.host, p.target("TargetSaucer"), p.own);
  const EntityId other = p.target("TargetLight");
  p.server.tank_destroyed(p.host, p.target("TargetLight"), other);
  p.server.tank_destroyed(p.host, p.target("TargetLight"), std::nullopt);
  // The five light targets are the shooter, then two victims with a replacement after each. The
  // saucer stands alone, though destroying it still counted as kill 11.
  EXPECT_EQ(p.spawned(), (std::vector<std::string>{"TargetSaucer", "TargetLight", "TargetLight", "TargetLight",
                                                   "TargetLight", "TargetLight"}));
  EXPECT_EQ(p.server.roster.record(p.player)->kills, 11);
}

TEST(TargetPractice, AShooterWithoutARecordBringsASaucerEveryTime) {
  Practice p;
  const ClientId bare = p.join(kBareClient);
  const EntityId gun = p.tank(bare);
  p.server.tank_destroyed(p.host, p.target("TargetLight"), gun);
  p.server.tank_destroyed(p.host, p.target("TargetLight"), gun);
  const auto names = p.spawned();
  // Two kills are far short of ten, yet each brings a saucer, since this client has no record in
  // which kills could be counted.
  EXPECT_EQ(std::count(names.begin(), names.end(), "TargetSaucer"), 2);
}

TEST(TargetPractice, FiveKillsEndThePractice) {
  Practice p;
  p.server.roster.record_mut(p.player)->kills = 3;
  const auto done_timers = [&] {
    std::size_t n = 0;
    for (const auto& [id, t] : p.server.timers.pending()) n += std::holds_alternative<timers::PracticeDone>(t);
    return n;
  };
  p.server.tank_destroyed(p.host, p.target("TargetLight"), p.own);
  EXPECT_EQ(done_timers(), 0u);
  p.server.tank_destroyed(p.host, p.target("TargetLight"), p.own);
  EXPECT_EQ(done_timers(), 1u);
  // Pending timers are ordered by id, so the last is the newest one, and it is due 1500 ms on.
  EXPECT_EQ(p.host.due(p.server.timers.pending().rbegin()->first), 1500u);
  // Still exactly five: a world kill schedules it again; at six no more.
  p.server.tank_destroyed(p.host, p.target("TargetLight"), std::nullopt);
  EXPECT_EQ(done_timers(), 2u);
  p.server.tank_destroyed(p.host, p.target("TargetLight"), p.own);
  EXPECT_EQ(done_timers(), 2u);

  // Joins after both timers were set but before they run, and is still told: the clients are
  // looked up when a timer fires. Two timers and two clients make the four hud lines below.
  const ClientId second = p.join(kRemoteClient);
  p.host.advance(p.server, 2000);
  EXPECT_EQ(p.host.calls_starting("hud"),
            (std::vector<std::string>{fmt::format("hud {} targetPracticeDone \"\"", p.player),
                                      fmt::format("hud {} targetPracticeDone \"\"", second),
                                      fmt::format("hud {} targetPracticeDone \"\"", p.player),
                                      fmt::format("hud {} targetPracticeDone \"\"", second)}));
  Rules alone;
  alone.server.target_practice_done(alone.host);
  EXPECT_EQ(alone.host.calls_starting("hud"), std::vector<std::string>{"hud - targetPracticeDone \"\""});
}

TEST(TargetPractice, ThePlayersOwnTank) {
  Practice p;
  // The target that fires is the killer here. The player's loss brings the message but no
  // replacement, so the list holds only that target.
  p.server.tank_destroyed(p.host, p.own, p.target("TargetLight"));
  ASSERT_EQ(p.host.sent_to(p.player).size(), 1u);
  EXPECT_EQ(testing::describe(p.host.sent_to(p.player)[0]),
            "CenterPrint \"Your brain has been separated from your tank, press SPACE.\" \"0\" \"1\"");
  EXPECT_EQ(p.spawned(), std::vector<std::string>{"TargetLight"}) << "only the shooter itself";
}

}  // namespace
}  // namespace bv_gameplay::server::test
