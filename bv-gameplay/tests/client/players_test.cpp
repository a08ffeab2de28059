/*
 * Follows scoreboard rows from join records through score, ping and kill-count updates to the
 * views and the end-of-game copy. A row is one tab-separated string, so the tests compare whole
 * strings to catch a value written into the wrong field. Pings and KDA values are stored apart
 * from the rows and may arrive before the player joins. Once the ping column is on, it sits before
 * the total and shifts that field by one.
 */
#include "bv_gameplay/client/players.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_gameplay/client/text.hpp"

using namespace bv_gameplay::client::players;

namespace {

// The trailing defaults let a test spell out just the fields it cares about; an empty team gives
// the red icon.
JoinRecord join(std::string id, std::string name, std::string team, std::string score,
                std::string total = "0", std::string admin = "0", std::string super = "0") {
  return JoinRecord{std::move(id), std::move(name), std::move(team), std::move(score),
                    std::move(total), std::move(admin), std::move(super)};
}

std::vector<std::string> keys(const TextList& list) {
  std::vector<std::string> out;
  for (const auto& row : list.rows) out.push_back(row.key);
  return out;
}

}  // namespace

TEST(PlayerList, JoinBuildsTheRow) {
  struct Case {
    const char* name;
    JoinRecord join;
    std::string want;
  };
  // Fields run icon, name with rank, score, three KDA numbers, total. The team name matches in
  // either case, and a team that is neither blue nor green gets the red dot. Markup is removed
  // from the name.
  const Case cases[] = {
      {"admin on blue", join("3", "<b>Ann</b>", "blueteam", "5", "12", "1", "0"),
       "ui/icons/BlueDot\tAnn [Admin]\t5\t0\t0\t0\t12"},
      {"no rank ends the name in a blank", join("3", "Ann", "GreenTeam", "5", "12"),
       "ui/icons/GreenDot\tAnn \t5\t0\t0\t0\t12"},
      {"super wins over admin, other team is red",
       join("4", "<i><b>Bo</b></i>", "Rebels", "1", "2", "1", "1"),
       "ui/icons/RedDot\tBo [Super]\t1\t0\t0\t0\t2"},
  };
  for (const auto& c : cases) {
    PlayerList list;
    list.update(c.join);
    ASSERT_EQ(list.players.rows.size(), 1u) << c.name;
    EXPECT_EQ(list.players.rows[0].text, c.want) << c.name;
  }
}

TEST(PlayerList, KeysMatchAsNumbersAndRowsSortByScore) {
  PlayerList list;
  list.update(join("1", "a", "", "5"));
  list.update(join("2", "b", "", "12"));
  list.update(join("3", "c", "", "5"));
  // Higher scores come first, compared as numbers: as text, 5 would sort above 12. Players 1 and 3
  // tie at 5 and stay in join order.
  EXPECT_EQ(keys(list.players), (std::vector<std::string>{"2", "1", "3"}));

  list.update(join("03", "c2", "", "20"));  // replaces the row of id 3
  // The replaced row keeps its old key "3", although the update said "03".
  EXPECT_EQ(keys(list.players), (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_EQ(list.players.find(" 3"), 0u);
  EXPECT_EQ(list.players.find("x"), std::nullopt);  // reads 0

  list.remove("2");
  list.remove("99");
  EXPECT_EQ(keys(list.players), (std::vector<std::string>{"3", "1"}));
}

TEST(PlayerList, ScoreUpdatesAndThePingColumn) {
  PlayerList list;
  list.update(join("1", "a", "", "5", "7"));
  list.update(join("2", "b", "", "6", "8"));
  list.update_score("9", "100", "100");  // unknown: nothing added
  EXPECT_EQ(list.players.rows.size(), 2u);
  list.update_score("1", "10", "11");
  EXPECT_EQ(keys(list.players), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(list.players.rows[0].text, "ui/icons/RedDot\ta \t10\t0\t0\t0\t11");

  // Player 7 has not joined yet, so this ping is held for later. Player 2 has none and gets an
  // empty field, seen below as two tabs in a row.
  list.set_pings({{1, 40}, {7, 99}});
  EXPECT_TRUE(list.ping_column);
  EXPECT_EQ(list.players.rows[0].text, "ui/icons/RedDot\ta \t10\t0\t0\t0\t40\t11");
  EXPECT_EQ(list.players.rows[1].text, "ui/icons/RedDot\tb \t6\t0\t0\t0\t\t8");
  // The total has moved one field to the right, so the update must write behind the ping, even an
  // empty one.
  list.update_score("2", "3", "4");
  EXPECT_EQ(list.players.rows[1].text, "ui/icons/RedDot\tb \t3\t0\t0\t0\t\t4");

  // Later joins carry the stored ping, or an empty field.
  list.update(join("7", "c", "", "1", "2"));
  list.update(join("8", "d", "", "0", "2"));
  EXPECT_EQ(list.players.rows[3].text, "ui/icons/RedDot\td \t0\t0\t0\t0\t\t2");
  EXPECT_EQ(list.players.rows[2].text, "ui/icons/RedDot\tc \t1\t0\t0\t0\t99\t2");

  // The ping column and the pings outlive a clear.
  list.clear();
  EXPECT_TRUE(list.ping_column);
  list.update(join("1", "a", "", "5", "7"));
  EXPECT_EQ(list.players.rows[0].text, "ui/icons/RedDot\ta \t5\t0\t0\t0\t40\t7");
}

TEST(PlayerList, KdaUpdatesRowsAndAFullSetForgetsTheRest) {
  PlayerList list;
  // Set before the player exists; the join below picks the stored numbers up.
  list.set_kda({{1, {3, 1, 2}}}, false);
  list.update(join("1", "a", "", "5"));
  list.update(join("2", "b", "", "4"));
  EXPECT_EQ(list.players.rows[0].text, "ui/icons/RedDot\ta \t5\t3\t1\t2\t0");
  list.set_kda({{2, {1, 1, 1}}, {2, {4, 0, 0}}}, false);  // the later pair wins
  EXPECT_EQ(list.players.rows[1].text, "ui/icons/RedDot\tb \t4\t4\t0\t0\t0");
  // With true the set is complete: player 1 is missing from it, so the stored numbers are dropped
  // and the row goes back to zeros.
  list.set_kda({{2, {5, 5, 5}}}, true);
  EXPECT_EQ(list.players.rows[0].text, "ui/icons/RedDot\ta \t5\t0\t0\t0\t0");
  EXPECT_EQ(list.kda_of("02"), (Kda{5, 5, 5}));
  EXPECT_EQ(list.kda_of("1"), Kda{});
  // Five fields are too few to hold all three numbers, so the text comes back unchanged.
  EXPECT_EQ(with_kda("a\tb\tc\td\te", Kda{1, 2, 3}), "a\tb\tc\td\te");
}

TEST(PlayerList, ZeroScoresGroupsByTeamIcon) {
  PlayerList list;
  list.update(join("1", "r", "Reds", "50"));
  list.update(join("2", "g", "GreenTeam", "40"));
  list.update(join("3", "b1", "BlueTeam", "30"));
  list.update(join("4", "b2", "BlueTeam", "35"));
  list.add_team("1", "Green Team", "9", "9");
  list.add_team("2", "Blue Team", "3", "3");
  list.zero_scores();
  // The groups come out blue, green, red. Within blue, player 4 stays ahead of 3 because 35 beat
  // 30 before the scores were zeroed.
  EXPECT_EQ(keys(list.players), (std::vector<std::string>{"4", "3", "2", "1"}));
  EXPECT_EQ(keys(list.teams), (std::vector<std::string>{"2", "1"}));
  for (const auto& row : list.players.rows) {
    EXPECT_EQ(bv_gameplay::client::text::get_field(row.text, 2), "0");
  }
}

TEST(PlayerList, RowViews) {
  struct Case {
    const char* name;
    std::string text;
    bool kda, ping;
    RowView want;
  };
  // The last number stands for the icon: 1 green, 2 blue, 0 for red or an unknown icon. A missing
  // ping field gives an empty string when the column is on and no value when it is off, while
  // missing KDA fields give no value at all.
  const Case cases[] = {
      {"player with ping", "ui/icons/GREENDOT\t An\x01n [Admin] \t5\t1\t2\t3\t40\t9", true, true,
       {"Ann [Admin]", "5", std::array<std::string, 3>{"1", "2", "3"}, "40", 1}},
      {"player without the ping column", "ui/icons/BlueDot\tBo \t5\t1\t2\t3\t9", true, false,
       {"Bo", "5", std::array<std::string, 3>{"1", "2", "3"}, std::nullopt, 2}},
      {"team", "ui/icons/RedDot\tReds\t7\t8", false, false,
       {"Reds", "7", std::nullopt, std::nullopt, 0}},
      {"short icon field", "Dot\tx", true, true, {"x", "", std::nullopt, "", 0}},
      {"empty", "", true, false, {"", "", std::nullopt, std::nullopt, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(row_view(c.text, c.kda, c.ping), c.want) << c.name;
}

TEST(PlayerList, RowsShowTeamsOnlyOnceATeamIsAdded) {
  PlayerList list;
  list.update(join("1", "a", "", "5"));
  auto [players, teams] = list.rows();
  EXPECT_EQ(players.size(), 1u);
  EXPECT_TRUE(teams.empty());
  list.add_team("1", "<b>Blue Team</b>", "3", "4");
  // The icon is chosen by the name as sent, before the markup goes.
  EXPECT_EQ(list.teams.rows[0].text, "ui/icons/RedDot\tBlue Team\t3\t4");
  list.update_team_score("1", "6", "7");
  EXPECT_EQ(list.teams.rows[0].text, "ui/icons/RedDot\tBlue Team\t6\t7");
  // Team rows have no KDA or ping fields, so their views leave both unset.
  teams = list.rows().second;
  ASSERT_EQ(teams.size(), 1u);
  EXPECT_EQ(teams[0].kda, std::nullopt);
  EXPECT_EQ(teams[0].ping, std::nullopt);
  list.clear();
  EXPECT_FALSE(list.show_teams);
  EXPECT_TRUE(list.rows().second.empty());
}

TEST(EndGame, CopiesSortedRows) {
  EndGame end;
  end.copy_from(PlayerList{});
  EXPECT_TRUE(end.players.empty() && end.teams.empty());

  // Rows as zero_scores leaves them: grouped by icon, not sorted by score.
  PlayerList list;
  list.players.rows = {{"1", "ui/icons/BlueDot\ta\t5"}, {"2", "ui/icons/RedDot\tb\t9"},
                       {"3", "ui/icons/RedDot\tc\t5"}};
  list.teams.rows = {{"1", "ui/icons/BlueDot\tBlue\t1"}, {"2", "ui/icons/RedDot\tRed\t2"}};
  end.copy_from(list);
  // The copy is sorted by score: 9 first, then the two rows with 5 in their old order. The indexes
  // refer to the list's own order, so this also fails if copying sorts the source.
  EXPECT_EQ(end.players, (std::vector<Row>{list.players.rows[1], list.players.rows[0],
                                           list.players.rows[2]}));
  EXPECT_EQ(end.teams, (std::vector<Row>{list.teams.rows[1], list.teams.rows[0]}));
}
