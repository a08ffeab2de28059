/*
 * Sends tanks onto pads through pickup_entered and checks what each pad kind does, then covers
 * resets of the ball, the campaign's brain pickup and team letters. Immediate effects are read
 * from the host's log of calls, while delayed ones, such as a sound for a client or a pad's swap,
 * are read from the server's pending timers. The clock is not run forward here, so those timers
 * pile up and can be counted. Random outcomes come from a seeded generator and repeat from run to
 * run.
 */
#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using host::GroupMember;
using data::PickupKind;

// Writes an entity id as the plain unsigned number that the host's log lines contain.
std::string e(EntityId id) { return std::to_string(static_cast<std::uint32_t>(id)); }

// A rules server whose game data holds a definition for the pad kinds under test. The names matter
// as much as the kinds: the rules find some definitions by name, such as Heal for the swap of a
// weapon pad and TestPowerup for that of a health pad.
struct PadWorld : Rules {
  data::Ref<data::PickupDef> weapon, health, ammo, goal, brain, test_random, test_heal, heal;
  std::vector<data::Ref<data::ProjectileDef>> projectiles;

  PadWorld() {
    data::GameData& g = host.game_data;
    weapon = pickup(g, "WeaponPad", PickupKind::Weapon);
    health = pickup(g, "HealthPad", PickupKind::Health);
    ammo = pickup(g, "AmmoPad", PickupKind::Ammo);
    goal = pickup(g, "GoalPad", PickupKind::Goal);
    brain = pickup(g, "Brain", PickupKind::Brain);
    test_random = pickup(g, "TestRandomPad", PickupKind::TestRandom);
    test_heal = pickup(g, "TestHealPad", PickupKind::TestHeal);
    heal = pickup(g, "Heal", PickupKind::Health);
    pickup(g, "TestPowerup", PickupKind::Weapon);
    // The rules look these sounds up by name; without ActivateHeal or ActivateReload there would
    // be no definition for the expected sound timers to refer to.
    for (const char* sound_name : {"ActivateHeal", "ActivateReload", "PupOffSound", "Zap"}) sound(g, sound_name);
  }
  // Projectiles with their roll weights, the first with the sound "Zap".
  void weapons(const std::vector<std::uint32_t>& weights) {
    data::GameData& g = host.game_data;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      data::ProjectileDef p;
      p.name = "Gun" + std::to_string(i);
      projectiles.push_back(put(g.projectiles, p));
      // A weight is the number of times a projectile stands in the weapon list. Weights {3, 1}
      // give the entries Gun0, Gun0, Gun0, Gun1, so an even draw over the list picks Gun0 three
      // times in four.
      for (std::uint32_t w = 0; w < weights[i]; ++w) {
        g.weapons.push_back(data::Weapon{projectiles.back(), i == 0 ? g.sounds.find("Zap") : std::nullopt});
      }
    }
  }
  data::Ref<data::BallDef> practice_ball() {
    data::BallDef practice;
    // The practice start is found through a definition of this very name, while the practice flag
    // is what marks a ball as a practice ball.
    practice.name = "PracticeBallData";
    practice.practice = true;
    return put(host.game_data.balls, practice);
  }
  // Counts swaps that are still waiting; adding the bool from holds_alternative adds 1 for a
  // match.
  std::size_t restores() const {
    std::size_t n = 0;
    for (const auto& [id, t] : server.timers.pending()) n += std::holds_alternative<timers::RestorePickup>(t);
    return n;
  }
  // Copies the timers in id order without their ids, so that a test can compare the whole list,
  // order included.
  std::vector<timers::Timer> pending() const {
    std::vector<timers::Timer> out;
    for (const auto& [id, t] : server.timers.pending()) out.push_back(t);
    return out;
  }
};

TEST(WeaponPad, DrawIsWeightedByTheRoll) {
  PadWorld w;
  w.weapons({3, 1});
  const ClientId id = w.join(kLocalClient);
  const EntityId tank = w.tank(id);
  const EntityId pad = w.host.add_entity();
  for (int i = 0; i < 4000; ++i) w.server.pickup_entered(w.host, w.weapon, pad, tank);
  const auto given = w.host.calls_starting("set_projectile");
  const auto first = std::count(given.begin(), given.end(), "set_projectile " + e(tank) + " 0");
  EXPECT_EQ(given.size(), 4000u);
  // With 4000 draws the standard deviation of the share is about 0.007, so 0.03 is more than four
  // of them: wide enough for an honest draw, yet far from the 0.5 of an unweighted one.
  EXPECT_NEAR(static_cast<double>(first) / 4000.0, 0.75, 0.03);
  // Only the first weapon has a sound, heard by its owner a second later.
  std::size_t sounds = 0;
  for (const auto& t : w.pending()) {
    if (const auto* s = std::get_if<timers::ClientSound>(&t)) {
      EXPECT_EQ(s->client, id);
      ++sounds;
    }
  }
  // A sound for any other weapon, or a missing one for Gun0, breaks this equality.
  EXPECT_EQ(sounds, static_cast<std::size_t>(first));
}

TEST(WeaponPad, HealSwapAboutThreeInElevenOutsideTheCampaign) {
  struct Case {
    const char* what;
    bool solo;
    bool test_random;
    double low, high;
  };
  // The swap is drawn from 0 to 10 and happens for three of the eleven values, about 0.273. Over
  // 11000 entries the deviation is near 0.004, so the band from 0.25 to 0.30 is generous. The
  // campaign and the test pad must give no swap at all, so both bounds are 0.
  const Case cases[] = {
      {"hosted game", false, false, 0.25, 0.30},
      {"solo campaign", true, false, 0, 0},
      {"test random pad", false, true, 0, 0},
  };
  for (const Case& c : cases) {
    PadWorld w;
    w.weapons({1, 1, 1});
    w.server.setup.solo_campaign = c.solo;
    // A tank without an owner will do, because the swap does not depend on a client.
    const EntityId tank = w.tank(std::nullopt);
    const EntityId pad = w.host.add_entity();
    constexpr int kDraws = 11000;
    for (int i = 0; i < kDraws; ++i) {
      w.server.pickup_entered(w.host, c.test_random ? w.test_random : w.weapon, pad, tank);
    }
    // A swap leaves one pending timer and none of them fires, so the number of timers is the
    // number of swaps, although the same pad is entered each time.
    const double share = static_cast<double>(w.restores()) / kDraws;
    EXPECT_GE(share, c.low) << c.what;
    EXPECT_LE(share, c.high) << c.what;
  }
}

TEST(WeaponPad, EmptyListGivesNothingButStillRollsTheSwap) {
  PadWorld w;
  const EntityId tank = w.tank(w.join(kLocalClient));
  const EntityId pad = w.host.add_entity();
  bv_game::rng::EngineRng expect{kRngSeed};
  for (int i = 0; i < 50; ++i) {
    w.server.pickup_entered(w.host, w.weapon, pad, tank);
    // The projectile draw uses the list size minus one, here -1, and still has to advance the
    // generator as the server does. Leaving out either call would put the two states out of step.
    expect.get_random_max(-1);
    expect.get_random_max(10);
  }
  EXPECT_TRUE(w.host.calls_starting("set_projectile").empty());
  EXPECT_EQ(w.server.rng.state(), expect.state());
  EXPECT_GT(w.restores(), 0u);
  for (const auto& t : w.pending()) {
    // std::get throws for another kind of timer, so this also proves that no weapon sound was
    // scheduled when nothing was given.
    const auto& restore = std::get<timers::RestorePickup>(t);
    EXPECT_EQ(restore.pickup, w.heal);
    EXPECT_EQ(restore.entity, pad);
  }
}

TEST(HealthPad, HealsSwapsAndTellsOnlyPlayers) {
  struct Case {
    std::uint8_t kind;
    bool sound;
  };
  // A local and a quiet client both hear the pad, while a bot gets the same healing and swap but
  // no sound.
  for (const Case c : {Case{kLocalClient, true}, Case{kQuietClient, true}, Case{kBotClient, false}}) {
    PadWorld w;
    const ClientId owner = c.kind == kBotClient ? w.bot("Bob") : w.join(c.kind);
    const EntityId tank = w.tank(owner);
    const EntityId pad = w.host.add_entity();
    w.server.pickup_entered(w.host, w.health, pad, tank);
    // Healing is damage with a negative sign, so the log shows -100.
    EXPECT_EQ(w.host.calls_starting("hurt"), (std::vector<std::string>{"hurt " + e(tank) + " -100"}));
    // The swap is scheduled before the sound, and the comparison depends on that order.
    std::vector<timers::Timer> want{timers::RestorePickup{*w.host.game_data.pickups.find("TestPowerup"), pad}};
    if (c.sound) want.push_back(timers::ClientSound{*w.host.game_data.sounds.find("ActivateHeal"), owner});
    EXPECT_EQ(w.pending(), want) << int(c.kind);
    // The highest id is the newest timer. For a bot that is the swap, which is why the due time is
    // checked only when a sound is expected.
    const TimerId sound_timer = w.server.timers.pending().rbegin()->first;
    if (c.sound) {
      // The clock still stands at 0, so a due time of 1000 is a delay of one second.
      EXPECT_EQ(w.host.due(sound_timer), 1000u);
    }
  }
  // The test pad heals without the swap.
  PadWorld w;
  const EntityId tank = w.tank(w.join(kLocalClient));
  w.server.pickup_entered(w.host, w.test_heal, w.host.add_entity(), tank);
  EXPECT_EQ(w.host.calls_starting("hurt").size(), 1u);
  EXPECT_EQ(w.restores(), 0u);
}

TEST(AmmoPad, AnimatesSoundsAndReloads) {
  PadWorld w;
  data::GameData& g = w.host.game_data;
  g.pickups.defs[w.ammo.pos].sound_off = g.sounds.find("Zap");
  data::ProjectileDef p;
  p.name = "Cannon";
  const auto cannon = put(g.projectiles, p);
  const auto def = tank_def(g, "MediumTank");
  // An ammo pad hands the tank the default projectile of its own definition, so the tank needs a
  // definition that names one.
  g.tanks.defs[def.pos].default_projectile = cannon;
  const ClientId a = w.join(kLocalClient);
  // Joined only to show that a bare client is left out when the pad's sound goes to the players.
  const ClientId b = w.join(kBareClient);
  const EntityId tank = w.tank(a);
  w.host.entities[tank].tank_def = def;
  const EntityId pad = w.host.add_entity();
  w.host.entities[pad].pickup_def = w.ammo;
  // The sound is played at the pad's transform, which must turn up unchanged in the play3d line.
  w.host.entities[pad].transform = "4 5 6 1 0 0 0";
  w.server.pickup_entered(w.host, w.ammo, pad, tank);
  const auto zap = std::to_string(g.sounds.find("Zap")->pos);
  EXPECT_EQ(w.host.calls_starting("play"),
            (std::vector<std::string>{"play_user_thread " + e(pad) + " 1 1 1",
                                      fmt::format("play3d {} {} 4 5 6 1 0 0 0", a, zap)}))
      << "the bare client " << b << " hears nothing";
  EXPECT_EQ(w.host.calls_starting("set_projectile"),
            (std::vector<std::string>{"set_projectile " + e(tank) + " " + std::to_string(cannon.pos)}));
  // A single timer in the list also shows that an ammo pad does not swap.
  EXPECT_EQ(w.pending(), (std::vector<timers::Timer>{timers::ClientSound{*g.sounds.find("ActivateReload"), a}}));
}

TEST(GoalPad, ScoresTheCarriedBall) {
  struct Case {
    bool teams;
    const char* message;
  };
  for (const Case c : {Case{true, "Ann scored a goal for the Green team!"}, Case{false, "Ann scored a goal!"}}) {
    PadWorld w;
    w.server.setup.scrum = true;
    w.server.setup.teams = c.teams;
    if (c.teams) w.make_teams();
    // The ball returns to a drop point, raised by 10 and without the rotation: "1 2 3 0 0 1 0"
    // becomes "1 2 13".
    w.host.groups["PlayerDropPoints"] = {GroupMember{GroupMember::Point{"1 2 3 0 0 1 0"}}};
    const ClientId a = w.join(kLocalClient);
    w.server.roster.record_mut(a)->name = "Ann";
    if (c.teams) w.put_on_team(a, kGreen);
    const EntityId tank = w.tank(a);
    const EntityId pad = w.host.add_entity();
    const EntityId ball = w.host.add_entity();
    // A tank without the ball: nothing at all.
    w.server.pickup_entered(w.host, w.goal, pad, tank);
    EXPECT_TRUE(w.host.calls_starting("play3d").empty());
    EXPECT_TRUE(w.host.sent.empty());

    // The second entry differs from the first just in the carried ball, so whatever happens now is
    // caused by it.
    w.host.carried[tank] = ball;
    w.server.pickup_entered(w.host, w.goal, pad, tank);
    EXPECT_EQ(w.host.calls_starting("play3d").size(), 1u);
    EXPECT_EQ(w.host.calls_starting("clear_mount"), (std::vector<std::string>{"clear_mount " + e(ball)}));
    EXPECT_EQ(w.host.entities.at(ball).transform, "1 2 13");
    ASSERT_FALSE(w.host.sent.empty());
    EXPECT_EQ(testing::describe(w.host.sent.front().message),
              fmt::format("bottomPrint \"{}\" \"4\" \"2\"", c.message));
    // The goal counts once for the player and, with teams on, once for the team as well.
    EXPECT_EQ(w.server.roster.record(a)->score, 1.0);
    if (c.teams) {
      EXPECT_EQ(w.server.roster.teams->at(1).score, 1.0);
    }
  }
}

TEST(GoalPad, OutsideABallGameOnlyThePracticeBallCounts) {
  // Scrum is not set, so this is no ball game. Tank, pad and ball stay the same throughout and
  // just the ball's definition changes, which leaves the practice flag to decide between no effect
  // and a goal.
  PadWorld w;
  data::GameData& g = w.host.game_data;
  const auto practice_ref = w.practice_ball();
  data::BallDef plain;
  plain.name = "MatchBall";
  const auto plain_ref = put(g.balls, plain);
  w.host.groups["PracticeBall"] = {GroupMember{GroupMember::Point{"8 8 8 1 0 0 0"}}};
  const ClientId a = w.join(kLocalClient);
  const EntityId tank = w.tank(a);
  const EntityId pad = w.host.add_entity();
  const EntityId ball = w.host.add_entity();
  w.host.carried[tank] = ball;
  w.host.entities[ball].ball_def = plain_ref;
  w.server.pickup_entered(w.host, w.goal, pad, tank);
  EXPECT_TRUE(w.host.sent.empty());
  EXPECT_TRUE(w.host.calls_starting("clear_mount").empty());

  w.host.entities[ball].ball_def = practice_ref;
  w.server.pickup_entered(w.host, w.goal, pad, tank);
  // A practice ball takes the start point's transform whole, neither raised nor stripped of its
  // rotation.
  EXPECT_EQ(w.host.entities.at(ball).transform, "8 8 8 1 0 0 0");
  ASSERT_EQ(w.host.sent.size(), 1u);
  // The message goes to the scorer alone, unlike a goal in a ball game, which scores for the
  // match.
  EXPECT_EQ(w.host.sent[0].target, a);
  EXPECT_EQ(testing::describe(w.host.sent[0].message), "CenterPrint \"Practice goal!\" \"2\" \"1\"");
}

TEST(Ball, OutOfBoundsAndThePracticeStart) {
  PadWorld w;
  data::GameData& g = w.host.game_data;
  const auto practice_ref = w.practice_ball();
  const EntityId ball = w.host.add_entity();
  w.host.entities[ball].ball_def = practice_ref;
  // A marker and not a real transform, so that any write to it shows.
  w.host.entities[ball].transform = "dropped";

  // A practice ball whose start group begins with a sub-group stays where it was dropped.
  w.host.groups["PracticeBall"] = {GroupMember{GroupMember::Group{"Inner", {"1 1 1"}}}};
  EXPECT_EQ(w.server.practice_ball_start(w.host), std::nullopt);
  w.server.ball_out_of_bounds(w.host, ball);
  EXPECT_EQ(w.host.entities.at(ball).transform, "dropped");
  // The ball is taken off its mount even when there is no start point to move it to.
  EXPECT_EQ(w.host.calls_starting("clear_mount").size(), 1u);

  w.host.groups["PracticeBall"] = {GroupMember{GroupMember::Point{"2 2 2 1 0 0 0"}}};
  w.server.ball_out_of_bounds(w.host, ball);
  EXPECT_EQ(w.host.entities.at(ball).transform, "2 2 2 1 0 0 0");

  // Any other ball is reset above a drop point and aimed at the goal.
  pickup(g, "DefaultGoal", PickupKind::Goal);
  w.host.exec_mission("m");
  w.host.groups["PlayerDropPoints"] = {GroupMember{GroupMember::Point{"5 5 5 1 0 0 0"}}};
  // Without a definition the ball is no practice ball, so the same call now takes the drop point
  // path, and 5 + 10 gives the height of 15.
  w.host.entities[ball].ball_def.reset();
  w.server.ball_out_of_bounds(w.host, ball);
  EXPECT_EQ(w.host.entities.at(ball).transform, "5 5 15");
  const EntityId goal = *w.host.find_entity("Goal");
  EXPECT_EQ(w.host.calls_starting("set_goal"), (std::vector<std::string>{"set_goal " + e(ball) + " " + e(goal)}));

  // The start group alone is not enough: with a valid point but no definition of the expected name
  // there is still no practice start.
  PadWorld none;
  none.host.groups["PracticeBall"] = {GroupMember{GroupMember::Point{"2 2 2"}}};
  EXPECT_EQ(none.server.practice_ball_start(none.host), std::nullopt) << "no PracticeBallData";
}

TEST(BrainPickup, ScoresOnlyTheSoloPlayersOwnTank) {
  PadWorld w;
  w.server.setup.solo_campaign = true;
  // The campaign state is an optional and must exist before its points can be set.
  w.server.solo.campaign.emplace();
  w.server.solo.campaign->brain_pts = 150;
  const ClientId player = w.join(kLocalClient);
  // Chosen so that one brain passes 10000: 9900 + 150 = 10050, and the lives go from 2 to 3 with
  // the extra sound.
  w.server.roster.record_mut(player)->solo_score = 9900;
  w.server.roster.record_mut(player)->lives = 2;
  const EntityId own = w.tank(player);
  const EntityId bot_tank = w.tank(w.bot("Bob"));
  const EntityId pad = w.host.add_entity();
  // An odd time makes it plain that last_kill_at is stamped from the host's clock.
  w.host.set_now(777);

  w.server.pickup_entered(w.host, w.brain, pad, bot_tank);
  EXPECT_TRUE(w.host.calls_starting("hud").empty()) << "a bot's brain does nothing";

  w.server.pickup_entered(w.host, w.brain, pad, own);
  const ClientRecord& rec = *w.server.roster.record(player);
  EXPECT_EQ(rec.solo_score, 10050.0);
  EXPECT_EQ(rec.brains, 1);
  EXPECT_EQ(rec.last_kill_at, 777);
  EXPECT_EQ(rec.lives, 3);
  const std::string p = std::to_string(player);
  // The order is part of the check: score, brain count, then the sound and the new number of
  // lives.
  EXPECT_EQ(w.host.calls_starting("hud"),
            (std::vector<std::string>{"hud " + p + " score \"10050\"", "hud " + p + " brainsCount \"1\"",
                                      "hud " + p + " sound \"SPExtra\"", "hud " + p + " lives \"3\""}));

  // Outside the campaign a brain is nothing.
  w.server.setup.solo_campaign = false;
  w.server.pickup_entered(w.host, w.brain, pad, own);
  EXPECT_EQ(w.server.roster.record(player)->brains, 1);
}

// The letter is empty in three different cases: before there is a team list, for a client that is
// on no team, and for an id that the roster does not know. None of them may fail, and the first
// client joins before the teams exist so that it can serve for two of them.
TEST(TeamLetter, FirstLetterOfTheTeam) {
  Rules r;
  const ClientId lone = r.join();
  EXPECT_EQ(r.server.roster.team_letter(lone), "") << "no team list";
  r.make_teams();
  const ClientId green = r.join();
  r.put_on_team(green, kGreen);
  const ClientId blue = r.join();
  r.put_on_team(blue, kBlue);
  EXPECT_EQ(r.server.roster.team_letter(green), "G");
  EXPECT_EQ(r.server.roster.team_letter(blue), "B");
  EXPECT_EQ(r.server.roster.team_letter(lone), "");
  EXPECT_EQ(r.server.roster.team_letter(9999), "");
}

}  // namespace
}  // namespace bv_gameplay::server::test
