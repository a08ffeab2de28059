/*
 * Runs the shell's screens against a fake link and a recording trace: the start of the menus, the
 * loading and solo screens, the in-game menu, quitting, and the cached lists of levels and
 * missions. A test first sets up the menus, sets what the fake server should report, clears the
 * trace and then shows a screen, so the comparison holds just what that screen did. The shell's
 * run and the server's record are two copies of the same progress, and the solo screen has to
 * bring them together. The mission tests replace the readers in the shell before the first call,
 * because the lists are kept once built.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include <bv_base/text.hpp>
#include <bv_game/fields.hpp>

#include "bv_engine/files/mods.hpp"
#include "shell/fixture.hpp"

namespace bv_engine::shell {
namespace {

using bv_shell::catalog::MissionMeta;
using shell_test::Files;
using shell_test::Rig;
using shell_test::Trace;
using Lines = std::vector<std::string>;

class ScreensTest : public ::testing::Test {
 protected:
  // Just the canvas is made ready here. The menus stay inactive until a test calls init_menu.
  ScreensTest() { rig.host->canvas.created = true; }
  Rig rig;
};

TEST_F(ScreensTest, NothingIsShownBeforeTheMenusAreSetUp) {
  rig.shell().loading.title = "Loading";
  // Every one of these ids must be turned away before it changes anything: no stack entry, no
  // emptied loading title and no stored message.
  for (std::uint8_t id : {0, 6, 8, 9, 10}) show(rig.shell(), rig.host->canvas, rig.host->sched.now, id, "text");
  EXPECT_TRUE(rig.host->canvas.stack.empty());
  EXPECT_EQ(rig.shell().loading.title, "Loading");
  EXPECT_FALSE(rig.shell().message);
}

TEST_F(ScreensTest, InitMenuCountsPlaysAndShowsThePlayerScreen) {
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  auto& prefs = rig.shell().prefs;
  // The count is stored as a float, though its text reads "1" without a decimal point.
  EXPECT_NE(prefs.value("player.play_count")->as_float(), nullptr);
  EXPECT_EQ(prefs.get("player.play_count"), "1");
  EXPECT_EQ(*prefs.value("player.unlock_baby_boss"), VarValue::Int(1));
  EXPECT_EQ(rig.host->canvas.content(), canvas::loadPlayerGui);
  EXPECT_EQ(rig.host->canvas.cursor, "DefaultCursor");
  prefs.set("player.play_count", "41.5");
  // A switch that holds any text, even "0", is the player's own setting and survives the second
  // start.
  prefs.set("player.unlock_baby_boss", "0");
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  EXPECT_EQ(prefs.get("player.play_count"), "42.5");
  EXPECT_EQ(prefs.get("player.unlock_baby_boss"), "0");
}

// Each start of the menus adds 1 to the stored count, read as a 32-bit float from the text
// (a float through its 6-digit text), and stores the sum as a float; an empty or absent count
// gives 1. The boss tank's switch is set to the integer 1 only where its text is empty.
TEST_F(ScreensTest, InitMenuCountsFromAnyStoredCountAndFillsOnlyAnEmptySwitch) {
  struct Count {
    // Left empty, the preference is not declared at all, which is a different case from an empty
    // text.
    std::optional<VarValue> before;
    float after;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Text without a leading number reads as 0 and gives 1, while " 7 plays" reads as 7 and gives 8.
  // The large float goes through its 6-digit text: 16777216 becomes 1.67772e+07, that is 16777200,
  // and adding 1 gives 16777201. A number too large for a float becomes infinity and stays so
  // after the addition.
  const Count counts[] = {
      {std::nullopt, 1.0f},
      {VarValue::Str(""), 1.0f},
      {VarValue::Str("   "), 1.0f},
      {VarValue::Str("abc"), 1.0f},
      {VarValue::Str(" 7 plays"), 8.0f},
      {VarValue::Str("-5"), -4.0f},
      {VarValue::Int(41), 42.0f},
      {VarValue::Float(41.5f), 42.5f},
      {VarValue::Float(16777216.0f), 16777201.0f},  // seen as "1.67772e+07"
      {VarValue::Str("1e999"), inf},
  };
  for (const Count& c : counts) {
    auto& prefs = rig.shell().prefs;
    // Replaced in place, so each case starts with no stored values and the reference stays valid.
    prefs = bv_shell::prefs::Prefs{};
    if (c.before) prefs.declare("player.play_count", *c.before);
    init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
    const VarValue* after = prefs.value("player.play_count");
    ASSERT_TRUE(after && after->as_float()) << (c.before ? c.before->as_string() : "(absent)");
    EXPECT_EQ(*after->as_float(), c.after) << (c.before ? c.before->as_string() : "(absent)");
  }

  struct Switch {
    std::optional<VarValue> before;
    VarValue after;
  };
  // What counts is an empty text, not a false or zero value: a single blank and the integer 0,
  // whose text is "0", are both kept with their type.
  const Switch switches[] = {
      {std::nullopt, VarValue::Int(1)},
      {VarValue::Str(""), VarValue::Int(1)},
      {VarValue::Str(" "), VarValue::Str(" ")},
      {VarValue::Str("0"), VarValue::Str("0")},
      {VarValue::Int(0), VarValue::Int(0)},
      {VarValue::Str("no"), VarValue::Str("no")},
  };
  for (const Switch& c : switches) {
    auto& prefs = rig.shell().prefs;
    prefs = bv_shell::prefs::Prefs{};
    if (c.before) prefs.declare("player.unlock_baby_boss", *c.before);
    init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
    ASSERT_TRUE(prefs.value("player.unlock_baby_boss"));
    EXPECT_EQ(*prefs.value("player.unlock_baby_boss"), c.after) << (c.before ? c.before->as_string() : "(absent)");
  }
}

TEST_F(ScreensTest, LoadingEmptiesItsTextsEvenWhenShowing) {
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  show(rig.shell(), rig.host->canvas, rig.host->sched.now, canvas::loadingGui, "");
  rig.shell().loading = LoadingInfo{"Title", "Text", 0.5f};
  // The loading screen is already the content here, so the emptying must not depend on a change of
  // content. The text passed in does not reach the loading texts.
  show(rig.shell(), rig.host->canvas, rig.host->sched.now, canvas::loadingGui, "ignored");
  EXPECT_EQ(rig.shell().loading.title, "");
  EXPECT_EQ(rig.shell().loading.text, "");
  EXPECT_EQ(rig.shell().loading.progress, 0.0f);
  EXPECT_EQ(rig.host->canvas.content(), canvas::loadingGui);
}

// A run back from its first level: the rules server's record holds what the level gave.
void start_played_run(Rig& rig, std::int32_t lives) {
  using Pair = std::pair<std::string, std::string>;
  // The few fields a level needs here; the medal value makes the bronze count in the record worth
  // points.
  const std::vector<Pair> pairs = {{"mission", "a"}, {"level_type", "battle"}, {"bronze_pts", "100"}};
  const auto level = bv_shell::solo::SpLevel::from_fields(
      1, bv_game::fields::Fields("SPLevel1", "SPLevelData", pairs));
  // The level is captured by value, because the shell keeps the reader after this function has
  // returned.
  rig.shell().read_levels = [level](const fs::GameFs&) {
    return std::vector<bv_shell::solo::SpLevel>{level};
  };
  // The reader must be in place first, since the run looks up level 1 through it.
  ASSERT_TRUE(new_run_at(rig.shell(), rig.host->fs, rig.host->log, 1));
  // The link is changed after the run has started, so the start still sees the fake's defaults and
  // the screen under test sees a mapped, live campaign on its first level.
  rig.link->live = rig.link->mapped = true;
  rig.link->campaign_flag = true;
  rig.link->position = {1u, 1u};
  // Filled in last, so nothing done while starting the run can alter it. It stands for what the
  // server counted during play and is ahead of the shell's own run.
  SoloRecord record;
  record.solo_score = 1000.0;
  record.lives = lives;
  record.bronze = 3;
  rig.link->record = record;
}

TEST_F(ScreensTest, BackToTheSoloScreenTalliesTheLevel) {
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  start_played_run(rig, 2);
  // Drops what starting the menus and the run left in the trace.
  rig.trace.clear();
  show(rig.shell(), rig.host->canvas, rig.host->sched.now, canvas::soloPlayGui, "");
  ASSERT_TRUE(rig.shell().tally);
  ASSERT_TRUE(rig.shell().run);
  // The tally adds the level's rewards to the 1000 points from the record. The exact sum is left
  // open, so that this test does not fix the scoring rules.
  EXPECT_GT(rig.shell().run->score, 1000.0);
  EXPECT_EQ(rig.link->record->solo_score, rig.shell().run->score) << "the tallied run is pushed back";
  // The medals are turned into score once. Setting the count back to 0 in the record keeps them
  // from being counted again on the next level.
  EXPECT_EQ(rig.link->record->bronze, 0);
  EXPECT_EQ(rig.trace, (Trace{"link.lives '2'"}));
  EXPECT_EQ(rig.host->canvas.content(), canvas::soloPlayGui);
}

TEST_F(ScreensTest, BackToTheSoloScreenWithoutLivesEndsTheSession) {
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  start_played_run(rig, 0);
  rig.trace.clear();
  show(rig.shell(), rig.host->canvas, rig.host->sched.now, canvas::soloPlayGui, "");
  EXPECT_FALSE(rig.shell().run);
  EXPECT_FALSE(rig.shell().tally);
  // The screen to return to is set before the disconnect, so that it is already known when the
  // session ends. No lives line appears, since there is no run left to show.
  EXPECT_EQ(rig.trace, (Trace{"link.return_content 6", "link.disconnect"}));
  EXPECT_EQ(rig.host->canvas.content(), canvas::loadPlayerGui);
}

TEST_F(ScreensTest, SoloScreenWithoutACampaignOnlyShows) {
  init_menu(rig.shell(), rig.host->canvas, rig.host->sched.now);
  start_played_run(rig, 2);
  // The run and the record are both still there; turning off the campaign flag alone is enough to
  // skip the tally and the lives text.
  rig.link->campaign_flag = false;
  rig.trace.clear();
  show(rig.shell(), rig.host->canvas, rig.host->sched.now, canvas::soloPlayGui, "");
  EXPECT_FALSE(rig.shell().tally);
  EXPECT_EQ(rig.trace, Trace{});
  EXPECT_EQ(rig.host->canvas.content(), canvas::soloPlayGui);
}

TEST_F(ScreensTest, TheInGameMenuHoldsOnlyALocalGame) {
  struct Case {
    bool campaign;
    std::optional<bool> multiplayer;
    Trace expected;
  };
  // Time is slowed to almost nothing when a campaign runs or multiplayer is explicitly false. An
  // unset value counts as multiplayer and leaves time alone, and the campaign wins over a
  // multiplayer setting of true. Closing the menu gives the keys back first and then the normal
  // speed.
  const std::vector<Case> cases = {
      {false, true, {"pop MoveMap", "push MoveMap"}},
      {false, std::nullopt, {"pop MoveMap", "push MoveMap"}},
      {false, false, {"pop MoveMap", "link.time_scale text 0.00001", "push MoveMap",
                      "link.time_scale text 1"}},
      {true, true, {"pop MoveMap", "link.time_scale text 0.00001", "push MoveMap",
                    "link.time_scale text 1"}},
  };
  for (const Case& k : cases) {
    // A rig of its own for each case, because the menu state and the trace would carry over.
    Rig r;
    // This early call must leave no line either: the trace is not cleared and is compared as a
    // whole at the end.
    quit_show(r.shell(), r.host->canvas);
    EXPECT_FALSE(r.shell().open_pause) << "nothing before the menus are set up";
    // Set directly and not through init_menu, which keeps the trace down to what the in-game menu
    // does.
    r.shell().active = true;
    r.link->campaign_flag = k.campaign;
    r.link->multiplayer_setting = k.multiplayer;
    quit_show(r.shell(), r.host->canvas);
    EXPECT_TRUE(r.shell().open_pause);
    quit_hide(r.shell(), r.host->canvas);
    EXPECT_EQ(r.trace, k.expected);
  }
}

TEST_F(ScreensTest, QuitResumesTimeAndAsksToQuit) {
  quit(rig.shell(), rig.host->quit);
  EXPECT_TRUE(rig.host->quit);
  // Here the scale is passed as a number, unlike the text "1" the in-game menu uses, so the line
  // lacks the word "text".
  EXPECT_EQ(rig.trace, (Trace{"link.time_scale 1"}));
}

TEST_F(ScreensTest, LevelsAreCachedOnceFound) {
  int reads = 0;
  // The counter is captured by reference, and the new reader below adds to the same one.
  rig.shell().read_levels = [&reads](const fs::GameFs&) {
    ++reads;
    return std::vector<bv_shell::solo::SpLevel>{};
  };
  EXPECT_FALSE(levels(rig.shell(), rig.host->fs, rig.host->log));
  // An empty result is not kept, so this call reads again and warns again. Levels that turn up
  // later can still be found.
  EXPECT_FALSE(levels(rig.shell(), rig.host->fs, rig.host->log));
  EXPECT_EQ(rig.log(), (Lines{"W shell: no solo levels", "W shell: no solo levels"}));
  rig.shell().read_levels = [&reads](const fs::GameFs&) {
    ++reads;
    return std::vector<bv_shell::solo::SpLevel>(2);
  };
  EXPECT_EQ(levels(rig.shell(), rig.host->fs, rig.host->log)->size(), 2u);
  EXPECT_EQ(levels(rig.shell(), rig.host->fs, rig.host->log)->size(), 2u);
  // Two reads for the empty results and one for the found levels; the fourth call is answered from
  // the cache.
  EXPECT_EQ(reads, 3);
}

// Mission files whose text starts with "name:" are readable; their name follows.
std::optional<MissionMeta> meta_of(const fs::GameFs& files, std::string_view path) {
  const auto text = files.read(path);
  // A missing file and a text without the prefix both give no result, which the mission list
  // treats as an unreadable file.
  if (!text || !text->starts_with("name:")) return std::nullopt;
  // The 5 is the length of "name:", so "name:Blue" gives the name Blue.
  return MissionMeta{bv_assets::layout::mission_id(path), text->substr(5), "", std::nullopt};
}

TEST(MissionList, CatalogLayersHiddenIdsAndUnreadableFiles) {
  // Each file tests one rule. The catalog's name replaces the one in bv1_2, "SECRET" hides
  // secret.ron despite the letter case, broken.ron is left out with a warning, and the map in the
  // arena subfolder is left out without one.
  const Files assets = {
      {"missions/catalog.ron",
       "(missions: [(id: \"bv1_2\", world: 1, name: \"Second\")], hidden: [\"SECRET\"])"},
      {"missions/bv1_1.ron", "name:Green One"},
      {"missions/bv1_2.ron", "name:Green Two"},
      {"missions/secret.ron", "name:Hidden"},
      {"missions/broken.ron", "garbage"},
      {"missions/arena/extra.ron", "name:Deep"},
  };
  Rig rig(assets);
  // A mod adds a catalog that hides another mission, and one that does not parse.
  test_files::put(rig.data() / "mods/More/missions/catalog.ron", "(hidden: [\"bv1_1\"])");
  test_files::put(rig.data() / "mods/Bad/missions/catalog.ron", "(missions: [");
  const auto loaded = mods::load(rig.data(), {"More", "Bad"});
  ASSERT_EQ(loaded.mods.size(), 2u);
  // The rig was built without mods, so its file system has to be replaced before the list is built
  // for the first time.
  rig.host->fs = fs::GameFs::with_mods(rig.host->fs.root(), rig.data(), loaded.mods);
  rig.shell().read_meta = meta_of;

  const auto& list = missions(rig.shell(), rig.host->fs, rig.host->log);
  std::vector<std::string> ids;
  for (const auto& info : list) ids.push_back(info.id);
  // Of the five mission files just bv1_2 is left, since bv1_1 falls to the mod's catalog. The
  // catalog that does not parse costs one warning and does not spoil the other two.
  EXPECT_EQ(ids, (std::vector<std::string>{"bv1_2"}));
  EXPECT_EQ(list[0].name, "Second");
  const auto log = rig.log();
  // One line for the bad catalog and one for the broken mission. Hidden missions are left out on
  // purpose and so are not logged.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].starts_with("W missions/catalog.ron: ")) << log[0];
  EXPECT_EQ(log[1], "W missions/broken.ron: not a readable mission file; left out of the map list");
  // Built once: a second call neither reads nor logs again.
  EXPECT_EQ(&missions(rig.shell(), rig.host->fs, rig.host->log), &list);
  EXPECT_EQ(rig.log().size(), 2u);
}

TEST(MissionList, TheCatalogInAnyLetterCaseIsNoMission) {
  // The catalog holds text that meta_of can read, so it would appear as a map if its name were
  // compared by exact letters.
  Rig rig(Files{{"missions/Catalog.RON", "name:Not a map"}, {"missions/bv2_1.ron", "name:Blue"}});
  rig.shell().read_meta = meta_of;
  std::vector<std::string> ids;
  for (const auto& info : missions(rig.shell(), rig.host->fs, rig.host->log)) ids.push_back(info.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"bv2_1"}));
}

TEST(MissionList, NamesAreCachedPerId) {
  Rig rig(Files{{"missions/bv2_1.ron", "name:Blue"}, {"missions/hidden.ron", "name:Hidden Map"},
                {"missions/catalog.ron", "(hidden: [\"hidden\"])"}});
  rig.shell().read_meta = meta_of;
  const auto name = [&rig](std::string_view id) {
    return mission_name(rig.shell(), rig.host->fs, rig.host->log, id);
  };
  // The id is matched without regard to letter case.
  EXPECT_EQ(name("BV2_1"), "Blue");
  // Hiding takes a mission off the list but not its name away: it is still looked up for a map
  // that is running or named by others.
  EXPECT_EQ(name("hidden"), "Hidden Map") << "read from its file";
  // With no file to read, the id itself serves as the name, and that answer is cached too.
  EXPECT_EQ(name("later"), "later");
  test_files::put(rig.host->fs.root() / "missions/later.ron", "name:Later");
  // A new file system object makes sure that the file just written can be found, so the old answer
  // below can come only from the name cache.
  rig.host->fs = fs::GameFs::with_mods(rig.host->fs.root(), rig.data(), {});
  EXPECT_EQ(name("later"), "later") << "kept until restart";
  // An id that would lead out of the mission folder comes back unchanged.
  EXPECT_EQ(name("../x"), "../x");
}

}  // namespace
}  // namespace bv_engine::shell
