// The menu backend's profiles, tanks, garage preview, solo status, high scores and round
// results, asked of a booted engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <bv_menu/context_port.hpp>

#include "../user_files.hpp"
#include "menu/fixture.hpp"

namespace bv_engine::menu_test {
namespace {

namespace mb = bv_menu::backend;

TEST_F(MenuEngine, ProfilesAreCreatedSelectedAndDeletedWithTheMenusTexts) {
  auto b = frame();
  EXPECT_TRUE(b.players().empty());
  EXPECT_EQ(b.current_player(), std::nullopt);
  EXPECT_EQ(b.create_player("  ").error(), "Please enter a player name.");
  // The blanks around the name are dropped before it is stored, and a name of blanks alone counts
  // as empty.
  ASSERT_TRUE(b.create_player("  Ann "));
  // The list is read again after a change, and the new profile is the current one.
  ASSERT_EQ(b.players().size(), 1u);
  EXPECT_EQ(b.players()[0].name, "Ann");
  EXPECT_EQ(b.current_player(), std::optional<std::string>("Ann"));
  // Creating a player also moves the canvas on to the tank choice.
  EXPECT_EQ(host().canvas.content(), std::optional<std::uint8_t>(canvas::tankSelectionGui));
  EXPECT_TRUE(std::filesystem::exists(tmp / "user" / "players.ron"));
  // Asking takes the request: the first call after a new profile gives true and clears it, so a
  // caller must keep the answer.
  EXPECT_TRUE(b.wants_tutorial_prompt());
  EXPECT_FALSE(b.wants_tutorial_prompt());

  // Creation ignores case when it looks for duplicates, although the message repeats the name as
  // typed. Two profiles can therefore never differ by case alone.
  EXPECT_EQ(b.create_player("ANN").error(), "A player named \"ANN\" already exists.");
  ASSERT_TRUE(b.create_player("Bob"));
  EXPECT_EQ(b.select_player("ann").error(), "No player named \"ann\"") << "selection compares exactly";
  ASSERT_TRUE(b.select_player("Ann"));
  EXPECT_EQ(sh().prefs.get("player.name"), "Ann");
  EXPECT_EQ(sh().prefs.get("player.team"), "");

  // Gives Bob progress to lose. After the deletion his highest level is 1 again, so a later player
  // of the same name would not inherit level 4.
  sh().progress.record_reached("Bob", 4);
  ASSERT_TRUE(b.delete_player("Bob"));
  EXPECT_EQ(sh().progress.highest("Bob"), 1u);
  EXPECT_NE(test_files::contents(tmp / "user" / "progress.ron").find("OpenBV"), std::string::npos);
  EXPECT_EQ(b.delete_player("Ann").error(), "The last player cannot be deleted.");
  // Ann is the only player left, yet the answer is about the unknown name, so that check comes
  // before the one for the last player.
  EXPECT_EQ(b.delete_player("Zed").error(), "No player named \"Zed\"");

  // Ann and these five make six, the limit.
  for (const char* name : {"P2", "P3", "P4", "P5", "P6"}) ASSERT_TRUE(b.create_player(name));
  // An empty name is reported even with the list full, so the order of the checks is empty name,
  // count, duplicate.
  EXPECT_EQ(b.create_player("  ").error(), "Please enter a player name.");
  EXPECT_EQ(b.create_player("P7").error(), "There can be at most 6 players.");
  EXPECT_EQ(b.create_player("p2").error(), "There can be at most 6 players.") << "the count comes first";
  // Only changes that succeeded are logged; none of the refused calls above leaves an entry.
  EXPECT_EQ(data().actions, (std::vector<std::string>{"create Ann", "create Bob", "select Ann", "delete Bob",
                                                      "create P2", "create P3", "create P4", "create P5", "create P6"}));
}

TEST_F(MenuEngine, TanksHaveBarsFromTheirDefinitionsAndTheFourthCanBeLocked) {
  auto b = frame();
  const auto tanks = b.tanks();
  ASSERT_EQ(tanks.size(), 4u);
  EXPECT_EQ(tanks[0].name, "Light");
  EXPECT_EQ(tanks[3].name, "Baby Boss");
  for (const auto& t : tanks) {
    for (float bar : t.bars) EXPECT_TRUE(bar >= 0.0f && bar <= 1.0f) << t.name;
  }
  EXPECT_FALSE(tanks[3].locked) << "the unlock flag is on by default";

  // A definition's figures replace the defaults; an armour scale of 0 counts as 0.01.
  const std::vector<std::pair<std::string, std::string>> fields{{"max_speed", "8"}, {"armor_scale", "0"}, {"turn_rate", " "}};
  // Declares the definition while the backend object exists; the bars are worked out again at the
  // next call. A speed of 8 gives half a bar, and the armour scale, raised from 0 to 0.01, gives a
  // full bar and no more.
  ASSERT_TRUE(host().defs.declare("TankDef", "LightTank", std::nullopt, false, fields));
  const auto light = b.tanks()[0];
  EXPECT_FLOAT_EQ(light.bars[0], 0.5f);
  EXPECT_FLOAT_EQ(light.bars[2], 61.0f / 82.0f) << "a blank field keeps the default";
  EXPECT_FLOAT_EQ(light.bars[3], 1.0f);

  sh().prefs.set("player.unlock_baby_boss", "0");
  const auto locked = b.tanks()[3];
  EXPECT_TRUE(locked.locked);
  EXPECT_EQ(locked.lock_reason, std::optional<std::string>("Score more than 500,000 points in a solo campaign to unlock."));

  // The leading number counts, so " +2x" is 2, and a negative or blank text gives 0. The fourth
  // tank is locked here, so "7" falls back to tank 1; once it is unlocked, the same text gives the
  // last tank, 3.
  const std::pair<const char*, std::size_t> stored[] = {{" +2x", 2}, {"-1", 0}, {"7", 1}, {"", 0}, {"1", 1}};
  for (const auto& [text, want] : stored) {
    sh().prefs.set("player.tank", text);
    EXPECT_EQ(b.selected_tank(), want) << text;
  }
  sh().prefs.set("player.unlock_baby_boss", "1");
  sh().prefs.set("player.tank", "7");
  EXPECT_EQ(b.selected_tank(), 3u);

  sh().prefs.set("player.unlock_baby_boss", "0");
  sh().prefs.set("player.tank", "1");
  // Empties the action log so that the final check sees only the choices below.
  data().actions.clear();
  // Tank 3 is locked and tank 4 does not exist. Both calls leave the preference at "1" and log
  // nothing.
  b.select_tank(3);
  b.select_tank(4);
  EXPECT_EQ(sh().prefs.get("player.tank"), "1");
  b.select_tank(2);
  EXPECT_EQ(sh().prefs.get("player.tank"), "2");
  EXPECT_EQ(data().actions, std::vector<std::string>{"tank 2"});
}

TEST_F(MenuEngine, TheGaragePreviewIsRequestedAndShownOnceRendered) {
  auto b = frame();
  // The first call has no picture to give; it leaves a request in the bridge's data for the frame
  // driver to carry out.
  EXPECT_EQ(b.tank_preview(2, {300, 200}), std::nullopt);
  ASSERT_TRUE(data().preview_request);
  // The file numbers start at 1, so tank index 2 uses the files numbered 03.
  EXPECT_EQ(data().preview_request->shape, host().fs.root() / "models" / "tanks" / "tank03.dts");
  EXPECT_EQ(data().preview_request->jar, host().fs.root() / "models" / "tanks" / "brainjar03.dts");
  EXPECT_EQ(data().preview_request->size, (std::array<std::uint32_t, 2>{300, 200}));
  // A copy, because the next call could replace the request it is compared with.
  const menu::PreviewRequest asked = *data().preview_request;
  EXPECT_EQ(b.tank_preview(4, {1, 1}), std::nullopt);
  EXPECT_EQ(data().preview_request, asked) << "an index past the tanks asks for nothing";

  // The frame driver rendered tank 2; another tank's picture is not shown for it.
  data().preview_tank = 2;
  data().preview = bv_gui::TextureId{bv_gui::TextureId::Kind::user, 77};
  EXPECT_EQ(b.tank_preview(2, {300, 200}), data().preview);
  EXPECT_EQ(b.tank_preview(1, {300, 200}), std::nullopt);
}

TEST_F(MenuEngine, SoloStatusWithoutARunShowsTheFirstLevel) {
  auto b = frame();
  ASSERT_TRUE(b.create_player("Ann"));
  // Level 5 has been reached but no run exists, so the status must show level 1 and use the 5 only
  // for unlocking.
  sh().progress.record_reached("Ann", 5);
  const auto table = shell::levels(sh(), host().fs, host().log);
  ASSERT_TRUE(table && !table->empty()) << "the own asset tree has a campaign";
  const mb::SoloStatus status = frame().solo_status();
  EXPECT_EQ(status.level, 1u);
  EXPECT_EQ(status.lives, 3);
  EXPECT_EQ(status.score, 0);
  EXPECT_FALSE(status.running);
  EXPECT_FALSE(status.tally);
  // The first entry may send the player on to another level. goto_level counts from 1, with 0
  // meaning no jump, hence the minus 1 for the index.
  const auto& first = table->front().goto_level == 0 ? table->front() : (*table)[table->front().goto_level - 1];
  EXPECT_EQ(status.mission, first.mission);
  EXPECT_EQ(status.title, shell::mission_name(sh(), host().fs, host().log, first.mission));
  const auto rows = bv_shell::solo::campaign_levels(*table, 20);
  ASSERT_EQ(status.levels.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(status.levels[i].number, rows[i].level);
    EXPECT_EQ(status.levels[i].unlocked, rows[i].level <= 5) << i;
  }
  // A run that was started but whose level has no tank of the player still shows level 1.
  ASSERT_TRUE(shell::new_run_at(sh(), host().fs, host().log, 1));
  EXPECT_EQ(frame().solo_status().level, 1u);
  EXPECT_FALSE(frame().solo_status().running);
}

TEST(SoloTally, RowsAndStepsAreSortedIntoTheMenusRecord) {
  bv_shell::solo::Tally tally;
  // The first row is of kind 0: 3 units at 150 points make 450. The second is of kind 3: 2 at 300
  // make 600, out of 5 there were. Together they give the 1050 of the last step.
  tally.rows = {bv_shell::solo::Counted{0, 150, 450, 3}, bv_shell::solo::CountedOf{{3, 300, 600, 2}, 5},
                bv_shell::solo::SurvivalBonus{2500}, bv_shell::solo::BossBonus{0.5}, bv_shell::solo::CompletionBonus{6e6}};
  tally.steps = {{450, 150, 2, 0, 0}, {1050, -1, -4, 4, 3}};
  // Far above what a 64-bit integer holds. Converting it directly would be undefined in C++, so
  // the result has to stop at the largest value.
  tally.score_before = 1e30;
  tally.score_after = 1050;
  tally.lives_before = 2;
  const mb::SoloTally t = menu::solo_tally(tally);
  EXPECT_EQ(t.start_score, std::numeric_limits<std::int64_t>::max()) << "the score before the tally, saturated";
  // The points are placed by kind and not by row order; kinds 1 and 2 have no row and stay 0.
  EXPECT_EQ(t.unit_points, (std::array<std::int64_t, 4>{150, 0, 0, 300}));
  EXPECT_EQ(t.brains_total, 5u);
  EXPECT_EQ(t.survival_bonus, 2500);
  EXPECT_EQ(t.completion_bonus, 6000000);
  EXPECT_EQ(t.start_lives, 2);
  ASSERT_EQ(t.steps.size(), 2u);
  EXPECT_EQ(t.steps[0].kind, 6) << "a blink of 150 ms";
  EXPECT_EQ(t.steps[1].kind, 2);
  EXPECT_EQ(t.steps[1].icon, mb::TallyKind::Brain);
  // The step's count of -4 is raised to 0.
  EXPECT_EQ(t.steps[1].count, 0);
}

TEST_F(MenuEngine, HighScoresAreFilledWithTheDefaultsOnceAndWritten) {
  const auto file = tmp / "user" / "hiscores.ron";
  // Removed first, so that finding the file later proves that the call wrote it.
  std::filesystem::remove(file);
  // A single row leaves room for the defaults, which fill the table to ten and must keep Ann's
  // score.
  sh().hiscores = bv_shell::hiscores::HiScores({{"Ann", 900, 3}});
  const auto rows = frame().high_scores();
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r.name == "Ann" && r.score == 900; }));
  ASSERT_TRUE(std::filesystem::exists(file));
  // Deleted again, so a second write would show as a new file.
  std::filesystem::remove(file);
  EXPECT_EQ(frame().high_scores(), rows);
  EXPECT_FALSE(std::filesystem::exists(file)) << "a full table is not written again";
}

TEST(ResultRow, FieldsAreReadFromTheRowText) {
  // The literal is split after \x01 because the "A" of "Ann" would otherwise be read as another
  // hex digit. The control character is dropped from the name, and "[Admin]" does not stop the row
  // from matching the player.
  const auto row = menu::result_row("ui/icons/GreenDot\t\x01" "Ann [Admin]\t12\t3\t1\t0\t2", "Ann");
  EXPECT_EQ(row.name, "Ann [Admin]");
  EXPECT_TRUE(row.is_self);
  EXPECT_EQ(row.team, 1);
  EXPECT_EQ(row.score, 12);
  EXPECT_EQ((std::array{row.kills, row.deaths, row.assists}), (std::array<std::uint32_t, 3>{3, 1, 0}));
  // Five fields are enough for the score, but the kills, deaths and assists are read only from a
  // row of at least seven.
  const auto short_row = menu::result_row("BlueDot\tBob\t7\t3\t1", "");
  EXPECT_EQ(short_row.team, 2);
  EXPECT_EQ(short_row.score, 7);
  EXPECT_EQ(short_row.kills, 0u) << "fewer than 7 fields";
  EXPECT_FALSE(short_row.is_self);
  const auto bare = menu::result_row("RedDot\tCy", "Cy");
  EXPECT_EQ(bare.score, 0);
  EXPECT_EQ(bare.team, -1);
  EXPECT_TRUE(bare.is_self);
  EXPECT_EQ(menu::result_row("", "x").name, "");
}

TEST_F(MenuEngine, RoundResultsCountDownFromTheEndOfTheRound) {
  EXPECT_EQ(frame().round_results(), std::nullopt) << "no round has ended";
  auto& end = client().state.end_game;
  // Bob comes first here with the lower score, 3 against 8, so the order of the result shows that
  // the rows are sorted.
  end.players = {{"1", "GreenDot\tBob\t3\t1\t2\t0\t9"}, {"2", "BlueDot\tAnn\t8\t2\t0\t1\t9"}};
  end.teams = {{"1", "GreenDot\tGreen\t3\t3"}};
  sh().prefs.set("player.name", "Ann");
  // The round ended at 9000 ms and it is now 10000, so one second has passed. With 2 seconds left,
  // the whole wait is 3 seconds.
  host().sched.now = 10000;
  data().results_time = 9000;
  glue().server_for_change().setup.scrum = true;
  const auto r = frame().round_results();
  ASSERT_TRUE(r);
  ASSERT_EQ(r->rows.size(), 2u);
  EXPECT_EQ(r->rows[0].name, "Ann") << "highest score first";
  EXPECT_TRUE(r->rows[0].is_self);
  EXPECT_EQ(r->teams.size(), 1u);
  EXPECT_TRUE(r->goals);
  EXPECT_TRUE(r->kda);
  ASSERT_TRUE(r->next_map_in);
  EXPECT_FLOAT_EQ(*r->next_map_in, 2.0f);
  EXPECT_EQ(r->loading, std::nullopt);
  client().state.loading_progress = "0.25";
  // Eleven seconds after the end the wait is long over, and the countdown stops at 0 instead of
  // going negative.
  host().sched.now = 20000;
  const auto later = frame().round_results();
  EXPECT_FLOAT_EQ(*later->next_map_in, 0.0f);
  EXPECT_EQ(later->loading, std::optional<float>(0.25f));
}

}  // namespace
}  // namespace bv_engine::menu_test
