// The import job over the synthetic install: progress, the report, the tree it installs, and
// the install step's swap, cancel and failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bv_assets/data/mission.hpp"
#include "bv_assets/data/ron.hpp"
#include "bv_assets/file_read.hpp"
#include "bv_assets/terrain.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_import/import.hpp"
#include "bv_import/testing/synthetic_install.hpp"

namespace bv_import::import {
namespace {

namespace fs = std::filesystem;
using bv_base::testing::TempDir;

// Not on any search path: every Sound entry takes the built-in mixer.
constexpr const char* kNoFfmpeg = "bv-test-no-such-ffmpeg";

// A failed read becomes the error in angle brackets, so a comparison against expected contents
// fails and prints the reason. Call sites therefore need no check of their own.
std::string read(const fs::path& p) {
  auto bytes = bv_assets::read_regular_file(p);
  return bytes ? *bytes : "<" + bytes.error() + ">";
}

using bv_import::testing::tree_snapshot;

// One synthetic install shared by the tests of this file, with pictures too small for normal
// maps: the maps cost most of an import, and one test makes them all.
const fs::path& install_dir() {
  // The three statics are initialised in this order on the first call, and both later ones need
  // `dir`. Being static, the folder outlives each test that uses it, so a test must only read from
  // it. One that needs changes takes a copy through `own_install`.
  static const TempDir dir("import_job_install");
  static const bool written = [] {
    // The third argument makes the pictures small. The full import test leaves it out and gets
    // pictures of the default size.
    bv_import::testing::write_synthetic_install(dir / "Brimvale", mapping::Mapping::builtin(),
                                                bv_import::testing::kSmallPictureSide);
    return true;
  }();
  (void)written;
  static const fs::path root = dir / "Brimvale";
  return root;
}

// Setting the ffmpeg name here keeps results independent of the machine: with a real ffmpeg on the
// path, the mixer warnings that the tests count would not appear.
Options options_for(const fs::path& root, const fs::path& target) {
  Options o = Options::make(root, target);
  o.ffmpeg = kNoFfmpeg;
  return o;
}

// A copy of the shared install that a test may change.
fs::path own_install(const TempDir& dir) {
  // The copy belongs to the caller's `TempDir` and goes away with it, so files removed or broken
  // there never reach the shared install.
  fs::copy(install_dir(), dir / "Brimvale", fs::copy_options::recursive);
  return dir / "Brimvale";
}

TEST(ImportJob, SyntheticInstallBecomesACompleteTree) {
  TempDir dir("import_full");
  bv_import::testing::write_synthetic_install(dir / "Brimvale", mapping::Mapping::builtin());
  const fs::path target = dir / "gamedata";
  std::vector<Progress> records;
  Options o = options_for(dir / "Brimvale", target);
  // The callback keeps a copy of each record, in the order of the calls, so that the whole
  // sequence can be checked once the run is over.
  o.progress = [&](const Progress& p) { records.push_back(p); };
  const auto report = install(o);
  ASSERT_TRUE(report) << report.error().message;

  const mapping::Mapping recipe = mapping::Mapping::builtin();
  // Nothing skipped or missing; the own maps' pictures are placeholders and the four weapon
  // sounds come from the built-in mixer.
  EXPECT_TRUE(report->skipped.empty());
  EXPECT_TRUE(report->not_found.empty()) << fmt::format("{}", fmt::join(report->not_found, "\n"));
  std::size_t placeholders = 0, mixed = 0;
  // Each warning is matched by its fixed tail, because the text before it differs from one asset
  // to the next. The two counts, 6 and 4, add up to the 10 warnings checked below, so a warning of
  // some third kind fails the test.
  for (const std::string& w : report->warnings) {
    if (w.find(": the map's picture shows its terrain from above") != std::string::npos) ++placeholders;
    if (w.find(": made with the game's own sound mixer (bv-test-no-such-ffmpeg is not installed)") != std::string::npos) ++mixed;
  }
  EXPECT_EQ(placeholders, 6u);
  EXPECT_EQ(mixed, 4u);
  EXPECT_EQ(report->warnings.size(), 10u) << fmt::format("{}", fmt::join(report->warnings, "\n"));
  // One import is counted for each own file and each recipe entry. The marker is not among them,
  // which is why the snapshot of the tree further down expects 542 + 1 files.
  EXPECT_EQ(report->imported, 542u);
  EXPECT_EQ(report->lines().front(), "542 files imported, 10 warnings.");

  // Progress: the total from the first record on, every step once, then the final record.
  ASSERT_EQ(records.size(), 543u);
  // `done` is the number of steps finished before the one being reported: record 0 has done 0 and
  // record 541 has done 541. The closing record, with an empty name and done 542, makes 543 in
  // all.
  for (std::size_t i = 0; i < 542; ++i) {
    EXPECT_EQ(records[i].done, i);
    EXPECT_EQ(records[i].total, 542u);
  }
  EXPECT_EQ(records.front(), (Progress{"data/ai.ron", Phase::own_files, 0, 542}));
  EXPECT_EQ(records.back(), (Progress{"", Phase::finishing, 542, 542}));
  // Steps 0 to 118 come before the first recipe entry, so index 119 pins the order of own files
  // first and recipe entries after. Adding or removing an own file moves this index as well as the
  // totals.
  EXPECT_EQ(records[119].phase, Phase::maps) << "the first entry converts a mission";

  // The tree: the marker, every asset, and no working folders left beside it.
  EXPECT_EQ(read(target / ".ours-version"), "0.4.3");
  // Both working folders sit beside the target, named after it with a suffix. After a successful
  // run neither may remain.
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
  EXPECT_FALSE(fs::exists(dir / "gamedata.old"));
  for (const std::string& own : recipe.ours) EXPECT_TRUE(fs::is_regular_file(target / own)) << own;
  // Going through the recipe itself, not a fixed list, means that a new entry is checked without a
  // change here. The snapshot's size then rules out extra files.
  for (const mapping::Entry& entry : recipe.files) EXPECT_TRUE(fs::is_regular_file(target / entry.asset)) << entry.asset;
  EXPECT_EQ(tree_snapshot(target).size(), 542u + 1u);

  // Missions parse, with their references rewritten to assets of the tree.
  for (const char* id : {"bv1_1", "bv2_4", "bluebrain", "target"}) {
    const std::string text = read(target / "missions" / (std::string(id) + ".ron"));
    // The file is parsed with the `Mission` type from `bv_assets`, so an output that is merely
    // present but not valid as a mission fails here.
    const auto mission = bv_assets::data::from_ron<bv_assets::data::mission::Mission>(text);
    ASSERT_TRUE(mission) << id << ": " << mission.error();
    EXPECT_FALSE(mission->objects.empty()) << id;
  }
  const std::string bv2_4 = read(target / "missions/bv2_4.ron");
  // The quotes are part of each search string, so the whole reference must match. A longer path
  // that merely contains the name does not count.
  for (const char* ref : {"\"missions/bv2_4.ter\"", "\"sky/skyblue.dml\"", "\"models/props/blue/rockblue01.dts\"",
                          "\"terrain/detail/detail1.png\""}) {
    EXPECT_NE(bv2_4.find(ref), std::string::npos) << ref << "\n" << bv2_4;
  }
  // Terrain materials, image-file lists and sky lists name the imported files.
  const std::string ter = read(target / "missions/bv3_1.ter");
  // The parser takes unsigned bytes, hence the cast. The span only points into `ter`, which has to
  // stay alive during the call.
  const auto terrain = bv_assets::terrain::Terrain::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(ter.data()), ter.size()));
  ASSERT_TRUE(terrain);
  // Terrain materials carry the full path from the root of the tree, while the image-file list and
  // the sky list below hold bare file names.
  EXPECT_EQ(terrain->names[0], "terrain/red/redterrain01.png");
  EXPECT_EQ(terrain->names[1], "terrain/red/redterrain02.png");
  EXPECT_EQ(read(target / "models/tanks/ltread.ifl"),
            "tanktread01.png 2\ntanktread02.png 2\ntanktread03.png 2\ntanktread04.png 2\ntanktread05.png 2\n"
            "tanktread06.png 2\ntanktread07.png 2\n");
  EXPECT_EQ(read(target / "sky/sky_day.dml"), "day_0001.png\nday_0002.png\nday_0003.png\nday_0004.png\nday_0005.png\n");
}

TEST(ImportJob, ASecondRunReplacesTheTree) {
  TempDir dir("import_twice");
  const fs::path target = dir / "gamedata";
  ASSERT_TRUE(install(options_for(install_dir(), target)));
  // A file that no import writes is planted in the first tree. If the second run merged into the
  // old folder instead of replacing it, `stale` would still be there.
  ASSERT_TRUE(write_file(target / "stale/left-over.txt", "from the first tree"));
  const auto again = install(options_for(install_dir(), target));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(fs::exists(target / "stale"));
  EXPECT_EQ(read(target / ".ours-version"), "0.4.3");
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
  EXPECT_FALSE(fs::exists(dir / "gamedata.old"));
}

TEST(ImportJob, CancelAtAnyStepLeavesTheOldTreeByteIdentical) {
  TempDir dir("import_cancel");
  const fs::path target = dir / "gamedata";
  ASSERT_TRUE(install(options_for(install_dir(), target)));
  // The extra file tells the old tree from a freshly imported one. Without it, a swap that went
  // ahead despite the cancel could produce the same snapshot and pass unnoticed.
  ASSERT_TRUE(write_file(target / "mine.txt", "kept"));
  // The snapshot has to be taken after `mine.txt` is written, since every later comparison expects
  // that file to be in it.
  const auto before = tree_snapshot(target);
  // One cut in each kind of work: own files, pass 0, the normal maps, the last step.
  for (const std::size_t at : {std::size_t{0}, std::size_t{60}, std::size_t{300}, std::size_t{430}, std::size_t{541}}) {
    SCOPED_TRACE(at);
    Options o = options_for(install_dir(), target);
    // Each pass needs a new flag: one left set by the pass before would cancel the run before it
    // reached step `at`.
    o.cancel = std::make_shared<std::atomic<bool>>(false);
    std::size_t last = 0;
    // The flag is captured as a copy of the shared pointer, so the callback holds it on its own
    // account. `last` and `at` are captured by reference, which is fine because `install` returns
    // before they go out of scope.
    o.progress = [&, flag = o.cancel](const Progress& p) {
      last = p.done;
      // The flag is set while step `at` is being announced, and no later record may follow. For
      // 541 that includes the closing record: had it been sent, `last` would be 542.
      if (p.done == at) flag->store(true);
    };
    const auto result = install(o);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (InstallError{InstallError::Kind::cancelled, "import cancelled"}));
    EXPECT_EQ(last, at) << "no step after the cancel";
    // Comparing inside EXPECT_TRUE keeps a failure short, where EXPECT_EQ would try to print both
    // trees in full.
    EXPECT_TRUE(tree_snapshot(target) == before);
    EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
    EXPECT_FALSE(fs::exists(dir / "gamedata.old"));
  }
  // A cancel in the middle of a long step, a mission picture half rendered: the run ends there,
  // with no further picture, and leaves no file of its own behind.
  SCOPED_TRACE("while a picture renders");
  Options o = options_for(install_dir(), target);
  o.workers = 1;  // with more, the pictures that started beside the first one finish too
  o.cancel = std::make_shared<std::atomic<bool>>(false);
  std::size_t renders = 0;
  // The callback reports success although it has set the flag, so the run can only learn of the
  // cancel from the flag, not from a failed picture. The return type is spelled out because
  // `return {}` gives the lambda nothing to deduce it from.
  o.pictures = [&, flag = o.cancel](const fs::path& tree, const PictureJob& job) -> tl::expected<void, std::string> {
    ++renders;
    // The half-made picture goes into the tree that the run hands over. The checks below then show
    // that it reached neither the target nor a leftover working folder.
    EXPECT_TRUE(write_file(tree / job.output, "half a picture"));
    flag->store(true);
    return {};
  };
  const auto result = install(o);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, InstallError::Kind::cancelled);
  EXPECT_EQ(renders, 1u);
  EXPECT_TRUE(tree_snapshot(target) == before);
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
  EXPECT_FALSE(fs::exists(dir / "gamedata.old"));
}

TEST(ImportJob, TheRendererIsToldOnceBeforeTheFirstStepHowManyPicturesItDrawsAtOnce) {
  // workers -> pictures at once: one thread draws one; more draw two at most.
  for (const auto& [workers, at_once] : {std::pair<std::size_t, std::size_t>{1, 1}, {2, 2}, {5, 2}}) {
    SCOPED_TRACE(workers);
    TempDir dir("import_prepare");
    Options o = options_for(install_dir(), dir / "gamedata");
    o.workers = workers;
    std::vector<std::string> events;
    // Pictures may be drawn on two threads at once, so their callback locks before touching
    // `events`. The other two callbacks go without the lock because they add their entries before
    // the first picture starts.
    std::mutex mutex;
    o.prepare_pictures = [&](std::size_t n) { events.push_back(fmt::format("prepare {}", n)); };
    o.progress = [&](const Progress& p) {
      // Only the record with done 0 is noted. Later steps add nothing, so the expected list does
      // not depend on how many there are.
      if (p.done == 0) events.push_back("first step");
    };
    o.pictures = [&](const fs::path&, const PictureJob&) -> tl::expected<void, std::string> {
      std::lock_guard lock(mutex);
      // Consecutive pictures collapse into a single entry, which makes the list the same however
      // many pictures are drawn. Calling `back()` relies on the prepare entry already being there.
      if (events.back() != "picture") events.push_back("picture");
      // A picture that cannot be drawn does not fail the import: `install` is still expected to
      // succeed below.
      return tl::unexpected(std::string("no renderer here"));
    };
    ASSERT_TRUE(install(o));
    EXPECT_EQ(events, (std::vector<std::string>{fmt::format("prepare {}", at_once), "first step", "picture"}));
  }
  // Without a renderer there is nothing to prepare.
  TempDir dir("import_prepare_none");
  // `pictures` stays unset here while `prepare_pictures` is set, so the second callback must
  // depend on the first.
  Options o = options_for(install_dir(), dir / "gamedata");
  std::size_t prepared = 0;
  o.prepare_pictures = [&](std::size_t) { ++prepared; };
  ASSERT_TRUE(install(o));
  EXPECT_EQ(prepared, 0u);
}

TEST(ImportJob, FailedRequiredEntriesAreAllReportedAndNothingIsInstalled) {
  TempDir dir("import_failed");
  const fs::path root = own_install(dir);
  const fs::path target = dir / "gamedata";
  ASSERT_TRUE(write_file(target / "mine.txt", "the old tree"));
  // The marker makes the target a tree that may be replaced. With `mine.txt` alone it would look
  // like the folders that the refusal test below expects to be turned down, and the failure would
  // not come from the broken entries.
  ASSERT_TRUE(write_file(target / ".ours-version", "0.4.2"));
  ASSERT_TRUE(write_file(root / "game/data/missions/BV1_2.ter", "no terrain"));
  fs::remove(root / "game/data/shapes/tanks/tank02.dts");
  // A folder under the file's name is found in the install but cannot be read, which makes this a
  // failed read and not a missing file.
  fs::create_directories(root / "game/data/shapes/tanks/tank02.dts");  // no file to read
  const auto result = install(options_for(root, target));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, InstallError::Kind::failed);
  const std::string& message = result.error().message;
  // Failures are joined by newlines, so exactly one newline means two failures: the run went on
  // after the first and collected the second.
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  // The terrain that was read but not understood is named by its path inside the install. The
  // shape that could not be read is named by its full path on disk.
  EXPECT_TRUE(message.starts_with("game/data/missions/BV1_2.ter: ")) << message;
  EXPECT_NE(message.find("\n" + (root / "game/data/shapes/tanks/tank02.dts").string() + ": "), std::string::npos)
      << message;
  EXPECT_EQ(read(target / "mine.txt"), "the old tree");
  EXPECT_EQ(read(target / ".ours-version"), "0.4.2");
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
}

TEST(ImportJob, MissingOptionalFilesAreSkipsAndAMissionThatFailsIsLeftOut) {
  TempDir dir("import_optional");
  const fs::path root = own_install(dir);
  // All eight slides go, and slide 3 loses its transparency picture as well. With the music file,
  // the icon's transparency picture and the mission picture, that makes 8 + 1 + 1 + 1 + 1 = 12
  // files not found.
  for (int slide = 1; slide <= 8; ++slide) fs::remove(root / fmt::format("game/client/ui/backgrounds/Marquee{}.jpg", slide));
  fs::remove(root / "game/client/ui/backgrounds/Marquee3.alpha.jpg");
  fs::remove(root / "game/data/sound/b1.ogg");
  fs::remove(root / "game/client/ui/bitmaps/Lives.alpha.jpg");
  fs::remove(root / "game/client/ui/Missions/BV2_2.jpg");
  // The assignment has no value, so the mission cannot be parsed. The compiled copy beside it is
  // not used in its place; it only adds a remark to the message.
  ASSERT_TRUE(write_file(root / "game/data/missions/target.mis", "new SimGroup(MissionGroup) { x = ; };"));
  ASSERT_TRUE(write_file(root / "game/data/missions/target.mis.dso", "compiled"));
  const auto report = install(options_for(root, dir / "gamedata"));
  ASSERT_TRUE(report) << report.error().message;
  const auto lines = report->lines();
  ASSERT_GE(lines.size(), 3u);
  // The counts measure different things. The eight slides and the music file give nine of the ten
  // skips, but slide 3 is skipped once while two of its files are not found, and the icon is still
  // imported, with a warning.
  EXPECT_EQ(lines[0], "419 files imported, 10 skipped, 12 optional files not found in the install, 12 warnings.");
  EXPECT_EQ(lines[1], "The install has no tutorial art: the tutorial is not offered.");
  EXPECT_EQ(lines[2], "Skipped (10):");
  // The match is on the whole line, so the two-space indent of list items and the exact wording
  // both count.
  const auto has = [&](std::string_view line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("  ui/backgrounds/marquee1.png: optional, not found: tutorial disabled"));
  EXPECT_TRUE(has("  ui/backgrounds/marquee3.png: optional, not found: tutorial disabled"));
  EXPECT_TRUE(has("  sound/music/b1.ogg: optional, not found: game/data/sound/b1.ogg"));
  EXPECT_TRUE(has("Not found in the install (12):"));
  EXPECT_TRUE(has("  game/client/ui/backgrounds/Marquee3.jpg"));
  EXPECT_TRUE(has("  game/client/ui/backgrounds/Marquee3.alpha.jpg"));
  EXPECT_TRUE(has("  game/client/ui/Missions/BV2_2.jpg"));
  EXPECT_TRUE(has("  ui/icons/lives.png: imported without transparency (game/client/ui/bitmaps/Lives.alpha.jpg is not "
                  "in the install)"));
  // This line is found by its beginning and checked by its ending, because the parser's own reason
  // stands between the two.
  const auto mission = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("  missions/target.ron: mission left out, its file could not be read (game/data/missions/target.mis: ");
  });
  ASSERT_NE(mission, lines.end());
  EXPECT_TRUE(mission->ends_with("; the install also has game/data/missions/target.mis.dso, a compiled copy the import "
                                 "does not read"))
      << *mission;
  // Skips and warnings do not hold back the marker: the tree counts as a finished import of this
  // version.
  EXPECT_EQ(read(dir / "gamedata/.ours-version"), "0.4.3");
}

TEST(ImportJob, RefusesToReplaceAFolderThatIsNoAssetTree) {
  TempDir dir("import_refuses");
  const fs::path target = dir / "Documents";
  // The folder has contents but no marker, which is what separates somebody's own folder from an
  // earlier import.
  ASSERT_TRUE(write_file(target / "letter.txt", "dear"));
  const auto result = install(options_for(install_dir(), target));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, InstallError::Kind::failed);
  EXPECT_TRUE(result.error().message.starts_with(target.string() + ": not an asset tree")) << result.error().message;
  EXPECT_EQ(read(target / "letter.txt"), "dear");
  EXPECT_FALSE(fs::exists(dir / "Documents.tmp"));
  // A plain file in the target's place is refused too; an empty folder is taken.
  ASSERT_TRUE(write_file(dir / "file", "x"));
  EXPECT_FALSE(install(options_for(install_dir(), dir / "file")));
  EXPECT_EQ(read(dir / "file"), "x");
  // So is a folder of other files where the old tree would be moved.
  ASSERT_TRUE(write_file(dir / "gamedata.old/notes.txt", "mine"));
  // The target itself does not exist here, so only the folder beside it can be the cause, and the
  // message has to name that folder and not the target.
  const auto in_the_way = install(options_for(install_dir(), dir / "gamedata"));
  ASSERT_FALSE(in_the_way);
  EXPECT_TRUE(in_the_way.error().message.starts_with((dir / "gamedata.old").string() + ": not an asset tree"));
  EXPECT_EQ(read(dir / "gamedata.old/notes.txt"), "mine");
  // A path where nothing exists yet is acceptable as a target, which is what lets a first import
  // run at all.
  EXPECT_TRUE(replaceable_tree(dir / "missing"));
  fs::create_directories(dir / "empty");
  EXPECT_TRUE(replaceable_tree(dir / "empty"));
}

TEST(ImportJob, NoInstallAtTheRootFails) {
  TempDir dir("import_no_install");
  const auto result = install(options_for(dir / "nothing", dir / "gamedata"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            (dir / "nothing").string() + ": not a Brimvale install (no game/data/missions, game/server/scripts)");
  // The check of the install comes before any writing: neither the target nor its working folder
  // is created.
  EXPECT_FALSE(fs::exists(dir / "gamedata"));
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
}

}  // namespace
}  // namespace bv_import::import

namespace bv_import::import {
namespace {

// The recipe's header names the import's documentation and the folders' source lists.
TEST(ImportRecipe, ItsDocumentationAndSourceListsExist) {
  // The macro must hold the path of the source tree, so this test needs that tree to be present
  // when it runs, not just the built program.
  const fs::path source = BV_SOURCE_DIR;
  EXPECT_NE(mapping::builtin_text().find("docs/import.md"), std::string_view::npos);
  EXPECT_NE(mapping::builtin_text().find("assets/*/SOURCES.md"), std::string_view::npos);
  EXPECT_TRUE(fs::is_regular_file(source / "docs/import.md"));
  const auto recipe = mapping::Mapping::builtin();
  // `ours` is copied because the recipe's assets are appended to it; the recipe itself stays as it
  // was.
  std::vector<std::string> paths = recipe.ours;
  for (const mapping::Entry& entry : recipe.files) paths.push_back(entry.asset);
  for (const std::string& path : paths) {
    // The folder is the part before the first slash, so "data/ai.ron" gives "data". Many paths
    // share a folder and check the same list again. A path without a slash would be taken whole
    // and fail.
    const std::string folder = path.substr(0, path.find('/'));
    EXPECT_TRUE(fs::is_regular_file(source / "assets" / folder / "SOURCES.md")) << folder;
  }
}

}  // namespace
}  // namespace bv_import::import
