/*
 * Checks how a launch turns its arguments and the host's settings into the server's setup,
 * rotation and first mission. World names and the rotation setting are tested as parsing on their
 * own, then the listen, dedicated, target practice and campaign launches run on a Match, whose
 * host records errors and file checks as text lines. Where a launch draws a random mission, a
 * second generator with the same seed repeats the draw, so the expected mission depends on how
 * many draws came before it.
 */
#include <gtest/gtest.h>

#include "match_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using host::SettingId;

TEST(Launch, WorldNames) {
  using launch::World;
  // Names match whole and without regard to case; a plural, a prefix, a leading space or an empty
  // text is no world. "all" yields an engaged optional with a default World, which must stay
  // distinct from nullopt, the answer for an unknown name.
  const std::pair<std::string, std::optional<World>> cases[] = {
      {"green", World{1}}, {"Green", World{1}}, {"BLUE", World{2}}, {"red", World{3}},
      {"moon", World{4}},  {"all", World{}},    {"GREENS", std::nullopt},
      {"GRE", std::nullopt}, {"", std::nullopt}, {" green", std::nullopt},
  };
  for (const auto& [text, world] : cases) EXPECT_EQ(launch::world_of(text), world) << text;
}

TEST(Launch, RotationSettingPieces) {
  struct Case {
    std::string setting;
    std::vector<std::string> rotation;
    std::vector<std::string> errors;
  };
  // Commas, spaces, tabs and the ideographic space separate pieces, and the empty piece between
  // two commas is dropped. A mission is kept once, at its first place: "bv2_3 all" starts with
  // bv2_3 and then adds the other three in catalog order. If no piece names a mission, the
  // rotation is the mission passed in, with one error per unknown piece and none for an empty
  // setting.
  const Case cases[] = {
      {"bv1_1, bv1_1,,bv2_3", {"missions/bv1_1.ron", "missions/bv2_3.ron"}, {}},
      {"BLUE", {"missions/bv2_3.ron"}, {}},
      {"bv2_3\xE3\x80\x80" "all",  // an ideographic space between the pieces
       {"missions/bv2_3.ron", "missions/bv1_1.ron", "missions/bv1_10.ron", "missions/bv4_2.ron"},
       {}},
      {"nosuch\tother",
       {"missions/launch.ron"},
       {"error server.map_rotation: no mission nosuch",
        "error server.map_rotation: no mission other"}},
      {"../bv1_1 a:b", {"missions/launch.ron"},
       {"error server.map_rotation: no mission ../bv1_1",
        "error server.map_rotation: no mission a:b"}},
      {"", {"missions/launch.ron"}, {}},
  };
  for (const Case& c : cases) {
    Match m;
    m.set(SettingId::MapRotation, c.setting);
    EXPECT_EQ(m.server.rotation_setting(m.host, "missions/launch.ron"), c.rotation) << c.setting;
    EXPECT_EQ(m.host.calls_starting("error"), c.errors) << c.setting;
    // The refused name must not reach the host's file check, so the recorded is_file lines are
    // searched as well as the errors.
    for (const std::string& line : m.host.calls_starting("is_file")) {
      EXPECT_EQ(line.find(".."), std::string::npos) << "a path outside the missions folder";
    }
  }
}

TEST(Launch, ListenReadsTheRandomFlagAndAnswersTheLocalConnection) {
  // The flag is read as a number, with a leading space and a sign allowed; nonzero turns it on,
  // and text without a number counts as 0.
  const std::pair<std::string, bool> cases[] = {
      {" +1", true}, {"-1", true}, {"1", true}, {"0", false}, {"abc", false}, {"", false}};
  for (const auto& [text, random] : cases) {
    Match m;
    m.set(SettingId::MapRotationRandom, text);
    m.set(SettingId::PlayerName, "Me");
    m.set(SettingId::PlayerTeam, "GreenTeam");
    m.set(SettingId::PlayerTank, "2");
    // Set beforehand to prove that the launch clears it; a fresh setup would not show that.
    m.server.setup.target_practice = true;
    const LocalConnect local = m.server.launch_listen(m.host, "missions/bv1_1.ron", true, true);
    EXPECT_EQ(m.server.setup.random_rotation, random) << text;
    EXPECT_EQ(local, (LocalConnect{"Me", "GreenTeam", "2"}));
    EXPECT_TRUE(m.server.setup.scrum);
    EXPECT_FALSE(m.server.setup.is_target_practice());
    EXPECT_EQ(m.server.session.game_type, "Team Scrum");
    // No rotation setting was given, so the launched mission is the whole rotation.
    EXPECT_EQ(m.server.setup.rotation, std::vector<std::string>{"missions/bv1_1.ron"});
  }
}

TEST(Launch, DedicatedModes) {
  using state::DedicatedMode;
  // The two flags are the expected scrum and teams, in that order.
  const std::tuple<DedicatedMode, bool, bool> cases[] = {
      {DedicatedMode::Battle, false, false}, {DedicatedMode::TeamBattle, false, true},
      {DedicatedMode::Scrum, true, false},   {DedicatedMode::TeamScrum, true, true}};
  for (const auto& [mode, scrum, teams] : cases) {
    Match m;
    m.server.setup.dedicated_mode = mode;
    m.server.launch_dedicated(m.host, "missions/bv1_1.ron");
    EXPECT_EQ(m.server.setup.scrum, scrum);
    EXPECT_EQ(m.server.setup.teams, teams);
    EXPECT_EQ(m.server.session.mission, "missions/bv1_1.ron");
    EXPECT_EQ(m.server.session.networked, true);
  }
}

TEST(Launch, DedicatedByWorldName) {
  Match m;
  // A second mission of world 4 gives the draw two candidates, so the index below can be 0 or 1.
  m.host.catalog.push_back({"missions/bv4_5.ron", 4, "Moon Crater"});
  m.set(SettingId::MapRotation, "bv1_1");
  m.server.launch_dedicated(m.host, "MOON");
  const std::vector<std::string> moon{"missions/bv4_2.ron", "missions/bv4_5.ron"};
  EXPECT_EQ(m.server.setup.rotation, moon) << "the preference plays no part";
  bv_game::rng::EngineRng expected{kRngSeed};
  EXPECT_EQ(m.server.session.mission, moon[expected.get_random_max(1)]);

  // The catalog has no mission of world 3, so the launch logs an error and falls back to all four
  // missions.
  Match empty;
  empty.server.launch_dedicated(empty.host, "red");
  EXPECT_EQ(empty.host.calls_starting("error"),
            std::vector<std::string>{
                "error --mission red: no maps of that world; every world's instead"});
  EXPECT_EQ(empty.server.setup.rotation.size(), 4u);
  EXPECT_TRUE(empty.server.session.objects_loaded);

  Match none;
  none.host.catalog.clear();
  // The generator has to move even for an empty list, so its state is compared rather than the
  // mission.
  const std::int32_t before = none.server.rng.state();
  none.server.launch_dedicated(none.host, "all");
  EXPECT_NE(none.server.rng.state(), before) << "drawn even from no missions";
  EXPECT_EQ(none.host.calls_starting("error").back(),
            "error createServer: mission name unspecified");
}

// With random rotation on, the first mission comes from the rotation and not from the argument,
// but a single entry leaves the argument in force. For three entries the index is drawn from 0 to
// 2.
TEST(Launch, DedicatedRandomRotationDrawsTheFirstMission) {
  Match one;
  one.set(SettingId::MapRotationRandom, "1");
  one.set(SettingId::MapRotation, "bv2_3");
  one.server.launch_dedicated(one.host, "missions/bv1_1.ron");
  EXPECT_EQ(one.server.session.mission, "missions/bv1_1.ron") << "one entry: the given mission";

  Match three;
  three.set(SettingId::MapRotationRandom, "1");
  three.set(SettingId::MapRotation, "bv1_1 bv1_10 bv2_3");
  three.server.launch_dedicated(three.host, "missions/bv1_1.ron");
  bv_game::rng::EngineRng expected{kRngSeed};
  EXPECT_EQ(three.server.session.mission, three.server.setup.rotation[expected.get_random_max(2)]);
}

// Launched over a running game, practice and the campaign still start as asked: the old game's
// teardown must not clear the flags the launch writes.
TEST(Launch, PracticeAndCampaignOverARunningGame) {
  Match m;
  m.host.catalog.push_back({"missions/target.ron", 0, "Target Range"});
  m.set(SettingId::PlayerName, "Me");
  m.set(SettingId::PlayerTeam, "BlueTeam");
  m.set(SettingId::PlayerTank, "0");
  // Gives the first game bot slots to tear down; the assertion below makes sure there are some
  // before the practice launch must empty them.
  m.host.bots_configured = {{"LightTank", "Robo", ""}};
  m.serve("missions/bv1_1.ron", true);
  m.server.setup.rotation = {"missions/bv1_1.ron"};
  ASSERT_FALSE(m.server.bot_slots.empty());

  const LocalConnect practice = m.server.launch_target_practice(m.host);
  // The team preference is BlueTeam, yet the returned team is empty, because practice has no
  // teams.
  EXPECT_EQ(practice, (LocalConnect{"Me", "", "0"}));
  EXPECT_TRUE(m.server.setup.is_target_practice());
  EXPECT_FALSE(m.server.setup.teams);
  EXPECT_TRUE(m.server.setup.rotation.empty());
  EXPECT_TRUE(m.server.bot_slots.empty());
  EXPECT_EQ(m.server.session.mission, "missions/target.ron");
  EXPECT_EQ(m.server.session.networked, false);
  EXPECT_TRUE(m.server.session.objects_loaded);

  // Launched straight over the practice game, so the practice flag has to go while the campaign
  // flag stays.
  const LocalConnect solo = m.server.launch_campaign(m.host);
  EXPECT_EQ(solo, (LocalConnect{"Me", "", "0"}));
  EXPECT_TRUE(m.server.setup.is_solo_campaign());
  EXPECT_FALSE(m.server.setup.is_target_practice());
  EXPECT_TRUE(m.server.setup.rotation.empty());
}

}  // namespace
}  // namespace bv_gameplay::server::test
