/*
 * Runs tables of inputs through the setup's parsers and text builders and compares the exact
 * results, then checks the values a freshly built setup and session start with. The tests share no
 * state, and a failing table row prints its input so it can be found.
 */
#include "bv_gameplay/server/state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace bv_gameplay::server::state {
namespace {

// Case and surrounding white space are ignored, so "  boss\n" is Boss. The rest must be the whole
// word: "brains" and "b oss" give nullopt rather than a near match.
TEST(GameSetupState, LevelKindParse) {
  struct Case {
    const char* text;
    std::optional<LevelKind> want;
  };
  const Case cases[] = {
      {"battle", LevelKind::Battle}, {"  boss\n", LevelKind::Boss}, {"BRAIN", LevelKind::Brain},
      {"brains", std::nullopt},      {"", std::nullopt},            {"b oss", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_level_kind(c.text), c.want) << c.text;
}

// Unknown text has no error value here and falls back to Battle. Case is ignored but white space
// is not trimmed, so " TS" ends up as Battle with both flags false.
TEST(GameSetupState, DedicatedModeParse) {
  struct Case {
    const char* text;
    DedicatedMode want;
    bool scrum;
    bool teams;
  };
  const Case cases[] = {
      {"tb", DedicatedMode::TeamBattle, false, true},
      {"s", DedicatedMode::Scrum, true, false},
      {"TS", DedicatedMode::TeamScrum, true, true},
      {"TSX", DedicatedMode::Battle, false, false},
      {" TS", DedicatedMode::Battle, false, false},
      {"", DedicatedMode::Battle, false, false},
      {"B", DedicatedMode::Battle, false, false},
  };
  for (const auto& c : cases) {
    const DedicatedMode mode = parse_dedicated_mode(c.text);
    EXPECT_EQ(mode, c.want) << c.text;
    EXPECT_EQ(is_scrum(mode), c.scrum) << c.text;
    EXPECT_EQ(is_team(mode), c.teams) << c.text;
  }
}

TEST(GameSetupState, SecsText) {
  struct Case {
    double seconds;
    const char* want;
  };
  // Values are rounded to three decimals and trailing zeros dropped: 1.23456 gives "1.235" and
  // 59.9999 gives "60". A negative that rounds to zero loses its sign, and NaN and the infinities
  // become "0". 1e20 is past the 64-bit integer range, so a detour through an integer would break
  // that row.
  const Case cases[] = {
      {35.0, "35"},
      {2.5, "2.5"},
      {1.23456, "1.235"},
      {100.0, "100"},
      {-0.0001, "0"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.0004, "0"},
      {59.9999, "60"},
      {-2.25, "-2.25"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {1e20, "100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(secs_text(c.seconds), c.want) << c.seconds;
}

TEST(GameSetupState, DefaultsAndGameTypes) {
  GameSetup setup;
  EXPECT_EQ(setup.time_limit, 900.0f);
  EXPECT_EQ(setup.intermission, 3u);
  EXPECT_EQ(setup.vote_wait, 180000u);
  EXPECT_EQ(setup.object_delay, 5000u);
  EXPECT_TRUE(setup.teams);
  EXPECT_FALSE(setup.scrum);
  EXPECT_EQ(setup.dedicated_mode, DedicatedMode::Battle);
  EXPECT_FALSE(setup.is_solo_campaign());
  setup.solo_campaign = false;
  EXPECT_FALSE(setup.is_solo_campaign());
  setup.target_practice = true;
  EXPECT_TRUE(setup.is_target_practice());

  struct Case {
    bool scrum;
    bool teams;
    const char* want;
  };
  const Case cases[] = {{false, false, "Battlemode"},
                        {false, true, "Team Battlemode"},
                        {true, false, "Scrum"},
                        {true, true, "Team Scrum"}};
  for (const auto& c : cases) {
    // One setup serves all four rows, so both flags are written before game_type() is asked.
    setup.scrum = c.scrum;
    setup.teams = c.teams;
    EXPECT_EQ(setup.game_type(), c.want);
  }
}

TEST(GameSetup, DescriptionExtraTellsTheRoundTimeAndTheRotation) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Fractions of a second are cut: 90.4 gives 1:30. Zero, negative and non-finite limits read as
  // no limit, while a huge finite one is held at 99999:59, which also keeps the text within
  // kDescriptionExtraMax.
  const struct Case {
    float time_limit;
    std::size_t maps;
    bool random;
    const char* want;
  } cases[] = {
      {900.0f, 4, true, "time limit 15:00, 4 maps, random order"},
      {900.0f, 4, false, "time limit 15:00, 4 maps"},
      {90.4f, 1, true, "time limit 1:30, 1 map"},  // one map has no order
      {0.0f, 0, false, "no time limit, 0 maps"},
      {-5.0f, 2, false, "no time limit, 2 maps"},
      {kNaN, 2, false, "no time limit, 2 maps"},
      {kInf, 2, true, "no time limit, 2 maps, random order"},
      {3e38f, 2, true, "time limit 99999:59, 2 maps, random order"},
  };
  for (const auto& c : cases) {
    GameSetup setup;
    setup.time_limit = c.time_limit;
    // The same path is repeated because the text depends on how many entries there are.
    setup.rotation.assign(c.maps, "missions/bv1_1.ron");
    setup.random_rotation = c.random;
    const std::string extra = setup.description_extra();
    EXPECT_EQ(extra, c.want) << c.time_limit;
    EXPECT_LE(extra.size(), kDescriptionExtraMax);
  }

  const Session session;
  // networked is an optional, so this checks that it holds no value yet, which differs from
  // holding false.
  EXPECT_FALSE(session.networked);
  EXPECT_FALSE(session.next_mission);
  EXPECT_EQ(session.mission_seq, 0u);
}

}  // namespace
}  // namespace bv_gameplay::server::state
