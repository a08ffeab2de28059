/*
 * Runs the solo campaign, the message box and the launch functions on a Rig, which collects link
 * and audio calls in rig.trace and warnings and errors in rig.log(). Campaign tests install a
 * level table with give_levels before new_run_at, because a run is built over that table;
 * next_sp_mission then walks it and names the mission to load. The files handed to the Rig's
 * constructor decide which missions exist. Tests that look at screens set canvas.created and call
 * init_menu first. Most checks compare whole traces, so a missing, extra or reordered call fails
 * them.
 */
#include <gtest/gtest.h>

#include <bv_game/fields.hpp>

#include "shell/fixture.hpp"

namespace bv_engine::shell {
namespace {

using bv_shell::solo::SpLevel;
using shell_test::Files;
using shell_test::Rig;
using shell_test::Trace;
using Lines = std::vector<std::string>;

// Takes its numbers as text, because from_fields reads them from string pairs. Armor and fire
// scale stay at 1, so levels differ in mission and damage scale. The looping campaign below passes
// goto_level 1 to send its last level back to the first.
SpLevel level(std::int32_t number, std::string mission, std::string damage = "1",
              std::string goto_level = "0") {
  using Pair = std::pair<std::string, std::string>;
  std::vector<Pair> pairs = {{"mission", std::move(mission)},
                             {"level_type", "battle"},
                             {"damage_scale", std::move(damage)},
                             {"armor_scale", "1"},
                             {"fire_scale", "1"},
                             {"goto_level", std::move(goto_level)}};
  return SpLevel::from_fields(number, bv_game::fields::Fields("SPLevel" + std::to_string(number),
                                                             "SPLevelData", pairs));
}

// Five campaign levels a to e; the given missions exist in the asset tree.
std::vector<SpLevel> five() {
  std::vector<SpLevel> out;
  const char* ids[] = {"a", "b", "c", "d", "e"};
  // The damage scale is the level number plus a half, 1.5 for level 1 up to 5.5 for level 5, so a
  // trace that prints it tells which entry was read.
  for (int i = 0; i < 5; ++i) out.push_back(level(i + 1, ids[i], std::to_string(i + 1) + ".5"));
  return out;
}

// All files get the same body "()": the tests care about which mission paths are found, not about
// what is in them.
Files missions(std::initializer_list<const char*> ids) {
  Files out;
  for (const char* id : ids) out.emplace_back(fmt::format("missions/{}.ron", id), "()");
  return out;
}

void give_levels(Rig& rig, std::vector<SpLevel> table) {
  // The lambda holds its own copy of the table and ignores the file system, so repeated reads give
  // the same levels and the caller's vector need not outlive this call.
  rig.shell().read_levels = [table](const fs::GameFs&) { return table; };
}

TEST(SoloCampaign, ARestartKeepsAFreshRunAndStartsOverAfterALevel) {
  Rig rig(missions({"a", "b", "c", "d", "e"}));
  give_levels(rig, five());
  ASSERT_TRUE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 3));
  // The run was started at 3 and has not handed out a level yet, so the restart flag leaves it
  // alone and the first mission is c.
  auto next = next_sp_mission(rig.shell(), rig.host->fs, rig.host->log, true);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, "missions/c.ron");
  EXPECT_EQ(next->level.mission, "c");
  EXPECT_EQ(next->index, 3u);
  EXPECT_EQ(next->advanced, 3u);
  // Now a level has been handed out, and the same call starts over at level 1, not at the level 3
  // the run began with.
  next = next_sp_mission(rig.shell(), rig.host->fs, rig.host->log, true);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, "missions/a.ron");
  EXPECT_EQ(next->advanced, 1u);
  // Without the restart flag the run steps on from a to b.
  next = next_sp_mission(rig.shell(), rig.host->fs, rig.host->log, false);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, "missions/b.ron");
}

TEST(SoloCampaign, StartingAboveLevelOneAppliesTheLevelsOwnScales) {
  Rig rig(missions({"a", "b", "c", "d", "e"}));
  give_levels(rig, five());
  apply_level_scales(rig.shell());  // no run: nothing
  ASSERT_TRUE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 4));
  // next sits one below the start level, so the step made by next_sp_mission lands on level 4 and
  // its mission d.
  EXPECT_EQ(rig.shell().run->next, 3u);
  apply_level_scales(rig.shell());
  // The damage scale 3.5 belongs to entry number 3 in five(), the number held in next. The single
  // line also shows that the call made before there was a run left no trace.
  EXPECT_EQ(rig.trace, (Trace{"link.apply_solo_scales 3.5 1 1"}));
  EXPECT_EQ(next_sp_mission(rig.shell(), rig.host->fs, rig.host->log, false)->path, "missions/d.ron");
}

TEST(SoloCampaign, NewRunFailsWithoutATableOrALevelItCannotReach) {
  // This Rig gets no level table, so even level 1 is refused, with one warning.
  Rig rig;
  EXPECT_FALSE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 1));
  EXPECT_EQ(rig.log(), (Lines{"W shell: no solo levels"}));
  give_levels(rig, five());
  // Set by hand so that the two outcomes can be told apart: a refused run leaves the flag as it
  // is, an accepted one clears it.
  rig.shell().solo_over = true;
  // The table has five levels, so 6 is one past its end and is refused.
  EXPECT_FALSE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 6));
  EXPECT_TRUE(rig.shell().solo_over) << "a refused run changes nothing";
  // Level 0 is not refused like 6; it is raised to 1, as the start value below shows.
  EXPECT_TRUE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 0));
  EXPECT_FALSE(rig.shell().solo_over);
  EXPECT_EQ(rig.shell().run->start, 1u);
}

TEST(SoloCampaign, MissingMissionsAreSkipped) {
  Rig rig(missions({"c"}));
  // Progress is kept per player name, and the lookup of the highest level below uses this one.
  rig.shell().prefs.set("player.name", "Rook");
  give_levels(rig, five());
  ASSERT_TRUE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 1));
  const auto next = next_sp_mission(rig.shell(), rig.host->fs, rig.host->log, false);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, "missions/c.ron");
  // Levels 1 and 2 are tried in table order and leave one warning each before level 3 is found.
  EXPECT_EQ(rig.log(), (Lines{"W solo: missions/a.ron is not in the game data; level 1 skipped",
                              "W solo: missions/b.ron is not in the game data; level 2 skipped"}));
  // The progress of the level reached was saved.
  EXPECT_EQ(rig.shell().progress.highest("Rook"), 3u);
  EXPECT_TRUE(std::filesystem::exists(rig.data() / "progress.ron"));
}

TEST(SoloCampaign, ACampaignWithoutAnyMissionGivesNone) {
  // A campaign whose last entry loops back to the first goes round until its budget is spent.
  Rig rig;
  // Entry 3 has an empty mission and goto_level 1. With no mission files in this Rig the walk goes
  // 1, 2, 3 and back to 1 without finding anything, so it needs a limit of its own to stop.
  give_levels(rig, {level(1, "a"), level(2, "b"), level(3, "", "1", "1")});
  ASSERT_TRUE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 1));
  EXPECT_FALSE(next_sp_mission(rig.shell(), rig.host->fs, rig.host->log, false));
  const auto log = rig.log();
  // The number of laps is left open: the first two lines and the last one are compared, whatever
  // the budget puts between them.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "W solo: missions/a.ron is not in the game data; level 1 skipped");
  EXPECT_EQ(log[1], "W solo: missions/b.ron is not in the game data; level 2 skipped");
  EXPECT_EQ(log.back(), "W solo: no level of the campaign is in the game data");

  // A plain list simply ends: one warning per level.
  Rig plain;
  give_levels(plain, {level(1, "a"), level(2, "b")});
  ASSERT_TRUE(new_run_at(plain.shell(), plain.host->fs, plain.host->log, 1));
  EXPECT_FALSE(next_sp_mission(plain.shell(), plain.host->fs, plain.host->log, false));
  // Two levels give two skip warnings and nothing more, so running off the end does not add the
  // closing line that the looping campaign gets.
  EXPECT_EQ(plain.log().size(), 2u);
}

TEST(SoloCampaign, LivesOnTheHud) {
  struct Case {
    bool mapped;
    std::optional<SoloRecord> record;
    std::string shown;
  };
  SoloRecord minus_one;
  minus_one.lives = -1;
  // While mapped is false the text is 3 whatever the record holds; the -1 is there to show that it
  // is ignored. Once mapped, -1 is printed as it stands, and a default record gives the same empty
  // text as no record at all.
  const std::vector<Case> cases = {{false, minus_one, "link.lives '3'"},
                                   {true, minus_one, "link.lives '-1'"},
                                   {true, SoloRecord{}, "link.lives ''"},
                                   {true, std::nullopt, "link.lives ''"}};
  for (const Case& k : cases) {
    Rig rig;
    rig.link->mapped = k.mapped;
    rig.link->record = k.record;
    show_lives_hud(rig.shell());
    EXPECT_EQ(rig.trace, (Trace{k.shown}));
  }
}

// The local player's record after a level: score and counts the rules server kept.
SoloRecord played_record() {
  SoloRecord r;
  // An easily recognised score: a later test looks for 12345 as the player's best and in the text
  // of players.ron.
  r.solo_score = 12345.0;
  r.lives = 2;
  r.bronze = 4;
  r.silver = 1;
  r.gold = 0;
  r.brains = 0;
  r.brains_total = 0;
  // Starts unpaid; the test that continues a run sets it to 1 to see it cleared.
  r.bonus_paid = 0;
  r.bosses = 0;
  return r;
}

TEST(SoloCampaign, EndOfTheGameWritesPlayersHighScoresAndProgressInOrder) {
  // Nothing can be written to the data directory, so every save leaves an error line, and the
  // order of those lines gives the order of the saves.
  Rig rig({}, /*data_writable=*/false);
  give_levels(rig, five());
  // The menus do not exist yet, so this early call must return without saving or logging.
  solo_end_game(rig.shell(), rig.host->fs, rig.host->log, rig.host->canvas, rig.host->sched.now);
  EXPECT_TRUE(rig.log().empty()) << "nothing happens before the menus are set up";
  // Set by hand because no create_canvas call is made here, which would otherwise set it.
  rig.host->canvas.created = true;
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  rig.shell().prefs.set("player.name", "Rook");
  // The table has to be loaded before the game ends, because the ending below finds no run and
  // makes one from it.
  ASSERT_TRUE(levels(rig.shell(), rig.host->fs, rig.host->log));
  rig.link->mapped = true;
  rig.link->record = played_record();
  rig.link->position = {2u, 2u};
  // Without a run: a fresh one over the table is scored.
  solo_end_game(rig.shell(), rig.host->fs, rig.host->log, rig.host->canvas, rig.host->sched.now);
  const auto log = rig.log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[0].starts_with("E saves: write players.ron: ")) << log[0];
  EXPECT_TRUE(log[1].starts_with("E saves: write hiscores.ron: ")) << log[1];
  EXPECT_TRUE(log[2].starts_with("E saves: write progress.ron: ")) << log[2];
  EXPECT_TRUE(rig.shell().solo_over);
  EXPECT_TRUE(rig.shell().run);
  // Three failed saves do not stop the ending: the run is marked as over and the game over screen
  // still comes up.
  EXPECT_EQ(rig.host->canvas.content(), canvas::soloGameOverGui);
}

TEST(SoloCampaign, EndOfTheGameEntersTheHighScores) {
  Rig rig;
  give_levels(rig, five());
  rig.host->canvas.created = true;
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  auto& shell = rig.shell();
  // The first player created gets index 0, which solo_best(0) uses below.
  ASSERT_TRUE(shell.players.create("Rook", shell.prefs));
  ASSERT_TRUE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 2));
  rig.link->mapped = true;
  rig.link->record = played_record();
  rig.link->position = {2u, 2u};
  solo_end_game(rig.shell(), rig.host->fs, rig.host->log, rig.host->canvas, rig.host->sched.now);
  // The rank is optional. It has to be present and within the table before it can be used as an
  // index into the rows.
  ASSERT_TRUE(shell.last_run_rank);
  const auto rows = shell.hiscores.entries_or_defaults();
  ASSERT_LT(*shell.last_run_rank, rows.size());
  EXPECT_EQ(rows[*shell.last_run_rank].name, "Rook");
  EXPECT_EQ(shell.players.solo_best(0), 12345u);
  // Here the directory is writable, so the files themselves are checked as well as the state in
  // memory.
  EXPECT_NE(test_files::contents(rig.data() / "hiscores.ron").find("Rook"), std::string::npos);
  EXPECT_NE(test_files::contents(rig.data() / "players.ron").find("12345"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(rig.data() / "progress.ron"));
  // Leaving the results drops the run and the session.
  rig.trace.clear();
  end_solo_game(rig.shell());
  EXPECT_FALSE(shell.run);
  // The time scale is restored before the disconnect; the message box answers that disconnect do
  // these two in the opposite order.
  EXPECT_EQ(rig.trace, (Trace{"link.time_scale 1", "link.disconnect"}));
}

TEST(SoloCampaign, AnsweringTheMessageBox) {
  struct Case {
    std::uint8_t kind, leave;
    bool yes;
    Trace expected;
  };
  // With kind 0 and leave 1, answering no disconnects and answering yes stays. With kind 2
  // answered yes, leave decides: 1 disconnects and 0 stays. The time scale goes back to 1 in each
  // case, after the disconnect if there is one.
  const std::vector<Case> cases = {
      {0, 1, false, {"link.disconnect", "link.time_scale 1"}},
      {0, 1, true, {"link.time_scale 1"}},
      {1, 0, true, {"link.disconnect", "link.time_scale 1"}},  // kind 1 answered yes is action 1
      {2, 0, true, {"link.time_scale 1"}},
      {2, 1, true, {"link.disconnect", "link.time_scale 1"}},
  };
  for (const Case& k : cases) {
    Rig rig;
    rig.shell().message = ShellMessage{"Leave?", k.kind, k.leave};
    answer_message(rig.shell(), *rig.host->audio, rig.host->canvas, rig.host->sched.now, k.yes);
    EXPECT_EQ(rig.trace, k.expected) << int(k.kind) << " " << int(k.leave) << " " << k.yes;
    EXPECT_FALSE(rig.shell().message);
    rig.trace.clear();
    // The first answer used up the message, so a second one, such as a repeated key press, must
    // not disconnect again.
    answer_message(rig.shell(), *rig.host->audio, rig.host->canvas, rig.host->sched.now, k.yes);
    EXPECT_EQ(rig.trace, Trace{}) << "no message, nothing happens";
  }
}

TEST(SoloCampaign, AnsweringAConnectionError) {
  struct Case {
    std::uint8_t back;
    std::uint8_t showing;
    bool shown;
  };
  // With back 255 the answer goes to the join screen and sets it even though it is already
  // showing. With back 5 and screen 5 showing, no screen is set; from the join screen the answer
  // moves to 5.
  for (const Case& k : {Case{255, canvas::joinGameGui, true}, Case{5, 5, false},
                        Case{5, canvas::joinGameGui, true}}) {
    Rig rig;
    rig.host->canvas.created = true;
    init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
    canvas::set_content_raw(rig.host->canvas, rig.host->sched.now, k.showing);
    rig.link->back = k.back;
    rig.link->music_on = true;
    show(rig.shell(), rig.host->canvas, rig.host->sched.now, canvas::connErrorGui, "Server full");
    ASSERT_TRUE(rig.shell().message);
    EXPECT_EQ(rig.shell().message->kind, 4);
    // Showing the error may have changed the content, so the screen under test is put back before
    // the answer.
    canvas::set_content_raw(rig.host->canvas, rig.host->sched.now, k.showing);
    rig.trace.clear();
    // The canvas keeps its own trace, which already holds the setup calls; the difference in size
    // counts what the answer added.
    const auto traced = rig.host->canvas.trace.size();
    answer_message(rig.shell(), *rig.host->audio, rig.host->canvas, rig.host->sched.now, true);
    const std::uint8_t expected = k.back == 255 ? std::uint8_t{canvas::joinGameGui} : k.back;
    EXPECT_EQ(rig.host->canvas.content(), expected);
    EXPECT_EQ(rig.host->canvas.trace.size() - traced, k.shown ? 1u : 0u);
    // The same calls are expected in all three cases, also when no screen is set. The return
    // content ends at 255, the value the first case starts with.
    EXPECT_EQ(rig.trace, (Trace{"audio.stop_all", "audio.music_stop", "link.client_disconnected",
                                "link.return_content 255", "link.shell_resolution"}));
  }
}

TEST(Launches, JoinStoresThePasswordBeforeConnecting) {
  Rig rig;
  rig.host->canvas.created = true;
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  rig.shell().prefs.set("player.name", "Rook");
  // A title left over from an earlier load, which join has to clear before the loading screen
  // shows it.
  rig.shell().loading.title = "old";
  join(rig.shell(), rig.host->canvas, rig.host->sched.now, "127.0.0.1:28000", "secret", "red");
  // The connect line carries the password argument and also the password stored at that moment. If
  // join stored it after connecting, the text in brackets would differ.
  EXPECT_EQ(rig.trace, (Trace{"link.time_scale 1", "link.return_content 10",
                              "link.connect_to 127.0.0.1:28000|secret|Rook|red (password "
                              "stored: secret)"}));
  EXPECT_EQ(rig.host->canvas.content(), canvas::loadingGui);
  EXPECT_EQ(rig.shell().loading.title, "");
}

TEST(Launches, LocalHostedSoloAndTargetPractice) {
  struct Case {
    std::function<void(host::EngineHost&)> launch;
    Trace expected;
  };
  // Each launch sets the return content before the call that creates or launches the game: 5 for a
  // local or solo game, 10 for hosting, 4 for target practice. The local launch also passes name,
  // team and tank joined by bars.
  const std::vector<Case> cases = {
      {[](host::EngineHost& h) { launch_local(of(h.shell), h.canvas, h.sched.now, "missions/bv1_1.ron"); },
       {"link.campaign false", "link.target_practice false", "link.clear_rotation",
        "link.return_content 5", "link.create_server missions/bv1_1.ron",
        "link.connect_local Rook|blue|HeavyTank", "link.ai_control false"}},
      {[](host::EngineHost& h) { host_game(of(h.shell), h.canvas, h.sched.now, "missions/bv2_1.ron"); },
       {"link.campaign false", "link.target_practice false", "link.return_content 10",
        "link.launch_listen missions/bv2_1.ron true false", "link.ai_control false"}},
      {[](host::EngineHost& h) { start_solo_level(of(h.shell), h.canvas, h.sched.now); },
       {"link.campaign false", "link.return_content 5", "link.launch_campaign"}},
      {[](host::EngineHost& h) { start_target_practice(of(h.shell), h.canvas, h.sched.now); },
       {"link.campaign false", "link.return_content 4", "link.launch_target_practice"}},
  };
  for (const Case& k : cases) {
    Rig rig;
    rig.shell().prefs.set("player.name", "Rook");
    rig.shell().prefs.set("player.team", "blue");
    rig.shell().prefs.set("player.tank", "HeavyTank");
    k.launch(*rig.host);
    EXPECT_EQ(rig.trace, k.expected);
    EXPECT_FALSE(rig.host->canvas.content()) << "no loading screen before the menus are set up";
  }
}

TEST(LaunchesDeathTest, AnEmptyServerSlotStopsTheProgram) {
  Rig rig;
  // Both death checks start from an empty slot: the first tries to change the server state, the
  // second to read it.
  rig.link->in_slot = false;
  EXPECT_DEATH(host_game(rig.shell(), rig.host->canvas, rig.host->sched.now, "missions/a.ron"), "server state changed while the server runs");
  // EXPECT_DEATH runs its statement in a child process, so setting mapped in there does not reach
  // this process.
  EXPECT_DEATH(
      {
        rig.link->mapped = true;
        bv_shell::solo::SoloRun run(five());
        pull_run(rig.shell(), run);
      },
      "server state read while the server runs");
}

TEST(SoloCampaign, ContinuingARunPreparesTheNextLevel) {
  Rig rig;
  give_levels(rig, five());
  ASSERT_TRUE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 1));
  // Counters of the finished level get non-zero values here and in the record below, so that the
  // reset can be seen.
  rig.shell().run->survival_lost = 1;
  rig.link->mapped = true;
  SoloRecord record = played_record();
  record.bonus_paid = 1;
  record.level_score = 500.0;
  rig.link->record = record;
  continue_solo_run(rig.shell(), rig.host->canvas, rig.host->sched.now);
  EXPECT_EQ(rig.shell().run->survival_lost, 0u);
  EXPECT_EQ(rig.link->record->level_score, 0.0);
  EXPECT_EQ(rig.link->record->bonus_paid, 0);
  // The lives carry over: the 2 from played_record is shown first, and the next round is asked for
  // last.
  EXPECT_EQ(rig.trace, (Trace{"link.lives '2'", "link.return_content 5", "link.next_round"}));
}

TEST(SoloCampaign, OfferedScoresAreKeptWhenBetter) {
  Rig rig;
  auto& shell = rig.shell();
  ASSERT_TRUE(shell.players.create("Rook", shell.prefs));
  offer_high_score(rig.shell(), rig.host->fs, rig.host->log, 500.0);
  EXPECT_NE(test_files::contents(rig.data() / "players.ron").find("500"), std::string::npos);
  // With the file removed, its return would prove that a save took place. The offer of 100 is
  // below the stored 500, so no file may appear.
  std::filesystem::remove(rig.data() / "players.ron");
  offer_high_score(rig.shell(), rig.host->fs, rig.host->log, 100.0);
  EXPECT_FALSE(std::filesystem::exists(rig.data() / "players.ron"));
}

}  // namespace
}  // namespace bv_engine::shell
