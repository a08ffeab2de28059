// Single entries of small recipes: references inside game files, the external audio program
// and its fallbacks, sources that were not made, and paths that would leave the tree.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_import/child.hpp"
#include "bv_import/import.hpp"
#include "bv_import/testing/synthetic_install.hpp"

namespace bv_import::import {
namespace {

namespace fs = std::filesystem;
using bv_base::testing::TempDir;
using mapping::Entry;
using mapping::How;

// Gives an unreadable file's error in angle brackets instead of failing, so a comparison that goes
// wrong prints the reason.
std::string read(const fs::path& p) {
  auto bytes = bv_assets::read_regular_file(p);
  return bytes ? *bytes : "<" + bytes.error() + ">";
}

// An install with the files of `recipe` written by the synthetic writer.
fs::path small_install(const TempDir& dir, const mapping::Mapping& recipe) {
  bv_import::testing::write_synthetic_install(dir / "install", recipe);
  return dir / "install";
}

// The mixed sound is built from the two copies, which are named by their asset paths and come
// before it. Other tests reach the mix as files[2], so its position matters. Its target is a peak
// of -6 dB.
const mapping::Mapping kSounds{
    .files = {{"sound/sfx/explode.ogg", How{mapping::Copy{"game/data/sound/explode.ogg"}}},
              {"sound/sfx/dryfire.wav", How{mapping::Copy{"game/data/sound/dryFire.wav"}}},
              {"sound/sfx/boom.ogg",
               How{mapping::Sound{{"sound/sfx/explode.ogg", "sound/sfx/dryfire.wav"},
                                  "[0:a]volume=0.5[a];[1:a]volume=0.5[b];[a][b]amix=inputs=2[out]",
                                  {mapping::Level::Kind::peak, -6.0f}}}}},
    .ours = {},
    .replaced = {}};

// A stand-in for the audio program: logs its arguments, prints the measuring lines (and, when
// asked, a megabyte on both outputs) and writes its last argument when that is a file path.
fs::path fake_ffmpeg(const TempDir& dir, std::string_view extra) {
  // The script lies outside both the install and the tree, so the importer does not meet it as a
  // game file.
  const fs::path script = dir / "fake-ffmpeg";
  // The extra commands run after logging and before the measuring lines, so they can flood the
  // outputs or stall the run. The measurements go to standard error, where ffmpeg prints them. The
  // empty loop leaves the last argument in $last: a measuring run ends in "-" and writes nothing,
  // a rendering run ends in an absolute path and creates that file.
  const std::string text = fmt::format(
      "#!/bin/sh\n"
      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '{0}'; done\n"
      "echo --- >> '{0}'\n"
      "{1}\n"
      "echo '[Parsed_volumedetect_1] max_volume: -2.5 dB' >&2\n"
      "echo '    I:         -20.0 LUFS' >&2\n"
      "for last; do :; done\n"
      "case \"$last\" in /*) echo made > \"$last\";; esac\n",
      (dir / "args.log").string(), extra);
  EXPECT_TRUE(write_file(script, text));
  ::chmod(script.c_str(), 0755);
  return script;
}

TEST(ImportSound, TheExternalProgramMeasuresThenRendersWithAnArgumentVector) {
  TempDir dir("sound_program");
  const fs::path root = small_install(dir, kSounds);
  Options o = Options::make(root, dir / "tree");
  // A megabyte on each output: read as it comes, so the program never blocks on a full pipe.
  o.ffmpeg = fake_ffmpeg(dir, "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2").string();
  const auto report = Importer(o, kSounds).run();
  ASSERT_TRUE(report) << report.error();
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(report->warnings.empty()) << report->warnings.front();
  EXPECT_EQ(report->imported, 3u);
  EXPECT_EQ(read(dir / "tree/sound/sfx/boom.ogg"), "made\n");
  // Both runs share this start. The inputs are the files already imported into the tree, not those
  // of the install, in the order the recipe lists them.
  const std::string inputs = fmt::format("-hide_banner\n-nostdin\n-y\n-i\n{0}/sound/sfx/explode.ogg\n-i\n{0}/sound/sfx/dryfire.wav\n",
                                         (dir / "tree").string());
  const std::string filter = "[0:a]volume=0.5[a];[1:a]volume=0.5[b];[a][b]amix=inputs=2[out]";
  // The log holds one argument per line and "---" after each run, so it proves exactly two runs
  // and that the filter, with its brackets and semicolons, arrived as a single argument. The first
  // run measures and discards the audio. The second applies the gain to the target: -6.0 - (-2.5)
  // = -3.50 dB. Both extend the recipe's graph from [out] to [o2].
  EXPECT_EQ(read(dir / "args.log"),
            inputs + "-filter_complex\n" + filter + ";[out]ebur128,volumedetect[o2]\n-map\n[o2]\n-f\nnull\n-\n---\n" +
                inputs + "-filter_complex\n" + filter +
                ";[out]volume=-3.50dB[o2]\n-map\n[o2]\n-v\nerror\n-ac\n1\n-ar\n44100\n-c:a\nlibvorbis\n-q:a\n4\n"
                "-map_metadata\n-1\n-fflags\n+bitexact\n" +
                (dir / "tree/sound/sfx/boom.ogg").string() + "\n---\n");
}

TEST(ImportSound, FallsBackToTheBuiltInMixerThenToACopy) {
  struct Case {
    const char* name;
    std::string program;
    std::string filter;
    std::string warning_start;
  };
  TempDir dir("sound_fallback");
  const fs::path failing = dir / "failing";
  ASSERT_TRUE(write_file(failing, "#!/bin/sh\nexit 3\n"));
  ::chmod(failing.c_str(), 0755);
  // The unchanged graph from the recipe, which the built-in mixer can also render.
  const std::string good = std::get<mapping::Sound>(kSounds.files[2].how.value).filter;
  // The first two rows differ in why the program gave nothing: it could not be started, or it
  // ended with status 3. In the third the graph names an unknown filter, so the mixer fails as
  // well and only a copy is left. Its warning carries both reasons.
  const Case cases[] = {
      {"absent", "bv-test-no-such-ffmpeg", good,
       "sound/sfx/boom.ogg: made with the game's own sound mixer (bv-test-no-such-ffmpeg is not installed)"},
      {"failing", failing.string(), good, "sound/sfx/boom.ogg: made with the game's own sound mixer (sound/sfx/boom.ogg: ffmpeg failed (exit status: 3))"},
      {"mixer fails too", "bv-test-no-such-ffmpeg", "[0:a]nosuchfilter[out]",
       "sound/sfx/boom.ogg: bv-test-no-such-ffmpeg is not installed; filter graph: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, so a file made by an earlier case cannot satisfy a later one.
    TempDir run(c.name);
    // The shared recipe is constant; the case changes a copy.
    mapping::Mapping recipe = kSounds;
    std::get<mapping::Sound>(recipe.files[2].how.value).filter = c.filter;
    const fs::path root = small_install(run, recipe);
    Options o = Options::make(root, run / "tree");
    o.ffmpeg = c.program;
    const auto report = Importer(o, recipe).run();
    ASSERT_TRUE(report) << report.error();
    // One warning covers the whole chain of attempts, even when two of them failed.
    ASSERT_EQ(report->warnings.size(), 1u);
    EXPECT_TRUE(report->warnings[0].starts_with(c.warning_start)) << report->warnings[0];
    const std::string made = read(run / "tree/sound/sfx/boom.ogg");
    if (std::string_view(c.name) == "mixer fails too") {
      // The copy is of the first source in the mix's list.
      EXPECT_TRUE(report->warnings[0].ends_with("; copied sound/sfx/explode.ogg instead")) << report->warnings[0];
      EXPECT_EQ(made, read(run / "tree/sound/sfx/explode.ogg"));
    } else {
      // The asset keeps its .ogg name although the mixer writes WAV data, so the format has to be
      // told from the leading bytes.
      EXPECT_TRUE(made.starts_with("RIFF")) << "a WAV from the built-in mixer";
    }
  }
  // A measuring run without the peak line is a reason for the mixer too.
  TempDir run("sound_no_peak");
  const fs::path root = small_install(run, kSounds);
  const fs::path quiet = run / "quiet";
  // This program succeeds but prints nothing: a zero exit status alone is not enough.
  ASSERT_TRUE(write_file(quiet, "#!/bin/sh\nexit 0\n"));
  ::chmod(quiet.c_str(), 0755);
  Options o = Options::make(root, run / "tree");
  o.ffmpeg = quiet.string();
  const auto report = Importer(o, kSounds).run();
  ASSERT_TRUE(report) << report.error();
  ASSERT_EQ(report->warnings.size(), 1u);
  // Without a measured peak there is no gain to compute, so the rendering run cannot be set up.
  EXPECT_EQ(report->warnings[0],
            "sound/sfx/boom.ogg: made with the game's own sound mixer (sound/sfx/boom.ogg: ffmpeg volumedetect gave no peak)");
}

TEST(ImportSound, ACancelStopsTheRunningProgram) {
  TempDir dir("sound_cancel");
  const fs::path root = small_install(dir, kSounds);
  Options o = Options::make(root, dir / "tree");
  // The sleep comes before the measuring lines, so the cancel after 300 ms arrives while the
  // program is still running.
  o.ffmpeg = fake_ffmpeg(dir, "sleep 30").string();
  o.cancel = std::make_shared<std::atomic<bool>>(false);
  // The thread holds its own share of the flag, so the flag lives as long as either side needs it.
  std::thread canceller([flag = o.cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    flag->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto report = Importer(o, kSounds).run();
  // Joined before the checks: an ASSERT that returned with the thread still joinable would end the
  // whole test program.
  canceller.join();
  // Ten seconds lies well between the cancel at 0.3 and the end of the 30 second sleep, so passing
  // means the program was stopped and not waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_FALSE(report);
  // A cancel ends the import. It is not taken for a failed program, which would lead on to the
  // mixer.
  EXPECT_EQ(report.error(), "import cancelled");
}

// The entries of the built-in recipe that make `assets`, in the recipe's order.
mapping::Mapping builtin_entries(const std::vector<std::string_view>& assets) {
  mapping::Mapping recipe = mapping::Mapping::builtin();
  // Filters in place, which keeps sources ahead of what is made from them. An asset the recipe
  // does not know is dropped silently, so the caller compares the counts.
  std::erase_if(recipe.files, [&](const Entry& entry) {
    return std::find(assets.begin(), assets.end(), entry.asset) == assets.end();
  });
  // The other two lists are emptied so that only the chosen entries are left to import.
  recipe.ours.clear();
  recipe.replaced.clear();
  return recipe;
}

// A cancel raised while a long step is under way: the step gives up between its stages instead
// of finishing its file, so the run ends with the cancel and the step's asset is never written.
TEST(ImportCancel, ALongStepStopsWithoutWritingItsFile) {
  // The cases cover different kinds of work. Sources come first in each list, so they are finished
  // normally before the last entry begins and is cancelled.
  const struct Case {
    const char* name;
    std::vector<std::string_view> assets;  // the last one is cancelled; the others are its sources
  } cases[] = {
      {"copy", {"sound/sfx/explode.ogg"}},
      {"picture conversion", {"terrain/green/fterrain01.png"}},
      {"normal map", {"terrain/green/fterrain01.png", "terrain/green/fterrain01.normal.png"}},
      {"recolour", {"models/reticles/splashreticle.png", "models/reticles/mortarreticle.png"}},
      {"terrain", {"terrain/green/fterrain01.png", "terrain/green/fterrain02.png", "missions/bv1_1.ter"}},
      {"mission picture",
       {"terrain/green/fterrain01.png", "terrain/green/fterrain02.png", "missions/bv1_1.ter", "missions/bv1_1.png"}},
      {"built-in mixer", {"sound/sfx/explode.ogg", "sound/sfx/explodescatter.ogg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("cancel_step");
    const mapping::Mapping recipe = builtin_entries(c.assets);
    // Catches an asset name that no longer exists in the built-in recipe; without this the case
    // could run with an entry missing.
    ASSERT_EQ(recipe.files.size(), c.assets.size());
    const fs::path root = small_install(dir, recipe);
    // No game picture for the mission: the placeholder is drawn from the terrain.
    fs::remove(root / "game/client/ui/Missions/BV1_1.jpg");
    Options o = Options::make(root, dir / "tree");
    // With no external program to start, the sound case has to go through the built-in mixer.
    o.ffmpeg = "bv-test-no-such-ffmpeg";
    o.cancel = std::make_shared<std::atomic<bool>>(false);
    const std::string_view last = c.assets.back();
    // Raised as the step begins, after the step's own check: only the step's work can see it.
    o.progress = [flag = o.cancel, last](const Progress& p) {
      if (p.label == last) flag->store(true);
    };
    const auto run = Importer(o, recipe).run();
    // If no label matched, the flag would stay down and the checks below would say nothing about
    // cancelling.
    ASSERT_TRUE(o.cancel->load()) << "the step did not begin";
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), "import cancelled");
    // Looks for the file itself, because the error alone would not show whether a finished or
    // partial asset was left behind.
    EXPECT_FALSE(fs::exists(dir / "tree" / last));
  }
}

TEST(ImportChild, KeepsTheStartAndTheEndOfAHugeOutput) {
  // Writes three million letters and a newline to standard output, then one short line to standard
  // error, so the two streams can be checked apart.
  const auto done = child::run("sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' a; echo; echo last-line >&2"}, nullptr);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done->success);
  EXPECT_EQ(done->status, "exit status: 0");
  // The kept text may exceed the limit by a few bytes, so the check allows 8 more.
  EXPECT_LE(done->out.size(), child::kMaxOutputBytes + 8);
  EXPECT_TRUE(done->out.starts_with("aaaa"));
  // The flood on standard output takes nothing away from standard error.
  EXPECT_EQ(done->err, "last-line\n");
  // cat reads standard input to its end. It returns at once with status 0 only because there is
  // nothing to read; an inherited terminal would make the test hang.
  const auto stdin_closed = child::run("sh", {"-c", "cat; echo $?"}, nullptr);
  ASSERT_TRUE(stdin_closed);
  EXPECT_EQ(stdin_closed->out, "0\n") << "standard input is /dev/null";
  const auto absent = child::run("bv-test-no-such-program", {}, nullptr);
  // A program that cannot be started is an error carrying the errno value, so a caller can tell a
  // missing program from one that ran and failed.
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message, "bv-test-no-such-program: No such file or directory");
  EXPECT_EQ(absent.error().error, ENOENT);
}

TEST(ImportReference, ResolvesThroughTheSourceTable) {
  // The table maps game files to the assets made from them. The normal map is made from another
  // asset, so no game path leads to it, and the last list adds a game file whose asset has a
  // different origin.
  const mapping::Mapping recipe{
      .files = {{"models/tanks/tank01.png", How{mapping::Image{"game/data/shapes/tanks/Tank01.jpg", std::nullopt, true}}},
                {"sound/sfx/zap.ogg", How{mapping::Copy{"game/data/sound/zap.ogg"}}},
                {"models/common/x.dts", How{mapping::Copy{"common/x.dts"}}},
                {"models/tanks/tank01.normal.png", How{mapping::NormalMap{"models/tanks/tank01.png"}}}},
      .ours = {},
      .replaced = {{"game/data/sound/vocArea.ogg", "sound/voice/vocarea.ogg"}}};
  // The folders do not exist, so the answers can come only from the recipe and not from looking at
  // the disk.
  const Importer importer(Options::make("/nowhere", "/nowhere/tree"), recipe);
  struct Case {
    std::string name;
    std::string folder;
    std::optional<std::string> asset;
  };
  // "~" stands for game, backslashes count as slashes, letter case is ignored, and "./" starts at
  // the given folder. A missing extension or another one of the same kind still matches: zap.wav
  // finds zap.ogg. A different kind does not, so tank01.dts finds no picture. A path with ".." is
  // refused even where it would lead back to a known file.
  const Case cases[] = {
      {"~/data/shapes/tanks/tank01", "", "models/tanks/tank01.png"},
      {"~\\data\\shapes\\tanks\\TANK01.PNG", "", "models/tanks/tank01.png"},
      {"./Tank01.bmp", "game/data/shapes/tanks", "models/tanks/tank01.png"},
      {"game/data/sound/zap.wav", "", "sound/sfx/zap.ogg"},
      {"GAME/data/sound/vocarea.ogg", "", "sound/voice/vocarea.ogg"},
      {"common/x.dts", "", "models/common/x.dts"},
      {"data/shapes/tanks/tank01.jpg", "", std::nullopt},  // neither game/ nor common/
      {"~/data/shapes/tanks/../tanks/tank01.jpg", "", std::nullopt},
      {"../../etc/passwd", "game", std::nullopt},
      {"~", "", std::nullopt},
      {"game/data/shapes/tanks/tank01.dts", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(importer.reference(c.name, c.folder), c.asset) << c.name;
}

TEST(ImportEntry, ASourceThatWasNotMadeSkipsWhatIsMadeFromIt) {
  TempDir dir("entry_unmade");
  const mapping::Mapping recipe{
      .files = {{"ui/icons/dot.png", How{mapping::Image{"game/client/ui/bitmaps/Dot.jpg", std::nullopt, true}}},
                {"ui/icons/dot2.png", How{mapping::Recolour{"ui/icons/dot.png", 10.0f, 0.5f, 1.0f, 0, 0}}},
                {"ui/icons/dot.normal.png", How{mapping::NormalMap{"ui/icons/dot.png"}}}},
      .ours = {},
      .replaced = {}};
  // Makes the folders alone, so Dot.jpg is missing. Because that picture is optional the run still
  // succeeds.
  bv_import::testing::write_install_folders(dir / "install");
  const auto report = Importer(Options::make(dir / "install", dir / "tree"), recipe).run();
  ASSERT_TRUE(report) << report.error();
  // Has to stop the test on a mismatch, since the next lines index the list.
  ASSERT_EQ(report->skipped.size(), 3u);
  EXPECT_EQ(report->skipped[0], (Skipped{"ui/icons/dot.png", "optional, not found: game/client/ui/bitmaps/Dot.jpg"}));
  // The reason names the asset it depends on and not the game file, so a reader can follow the
  // chain back to the first skip.
  EXPECT_EQ(report->skipped[1], (Skipped{"ui/icons/dot2.png", "made from ui/icons/dot.png, which was not imported"}));
  EXPECT_EQ(report->skipped[2], (Skipped{"ui/icons/dot.normal.png", "made from ui/icons/dot.png, which was not imported"}));
  // Lists missing game files only, each once; the two assets that depend on the picture add
  // nothing.
  EXPECT_EQ(report->not_found, (std::vector<std::string>{"game/client/ui/bitmaps/Dot.jpg"}));
}

TEST(ImportEntry, AssetPathsCannotLeaveTheTree) {
  TempDir dir("entry_escape");
  // One path climbs out with "..", the other is absolute. Joining an absolute path to a folder
  // with the / operator of std::filesystem drops the folder, so it would replace the tree
  // completely.
  const mapping::Mapping recipe{
      .files = {{"../outside.ogg", How{mapping::Copy{"game/data/sound/zap.ogg"}}},
                {"/tmp/absolute.ogg", How{mapping::Copy{"game/data/sound/zap.ogg"}}}},
      .ours = {},
      .replaced = {}};
  // The source file is present, so the asset paths are the only reason left to fail.
  const fs::path root = small_install(dir, recipe);
  const auto report = Importer(Options::make(root, dir / "tree"), recipe).run();
  ASSERT_FALSE(report);
  // Both entries are reported, one per line: the run collects errors instead of ending at the
  // first.
  EXPECT_EQ(report.error(),
            "../outside.ogg: not a plain path inside the asset tree\n/tmp/absolute.ogg: not a plain path inside the asset tree");
  // This is where the first path would have landed, one level above the tree.
  EXPECT_FALSE(fs::exists(dir / "outside.ogg"));
  EXPECT_FALSE(fs::exists("/tmp/absolute.ogg"));
}

TEST(ImportReport, Lines) {
  Report r;
  r.imported = 5;
  // Counts of zero are left out of the summary.
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"5 files imported."}));
  r.warnings = {"a.png: w1"};
  // Checks the singular; with a second warning added below the word becomes "warnings".
  EXPECT_EQ(r.lines().front(), "5 files imported, 1 warning.");
  r.warnings.push_back("b.png: w2");
  // This one skip gives two things in the report: an entry in the skipped list and the sentence
  // about the tutorial.
  r.skip("ui/backgrounds/marquee2.png", "optional, not found: tutorial disabled");
  r.add_not_found("game/x.jpg");
  // The same file again is counted once, as the "1 optional files" in the summary shows.
  r.add_not_found("game/x.jpg");
  EXPECT_EQ(r.lines(), (std::vector<std::string>{
                           "5 files imported, 1 skipped, 1 optional files not found in the install, 2 warnings.",
                           "The install has no tutorial art: the tutorial is not offered.",
                           "Skipped (1):",
                           "  ui/backgrounds/marquee2.png: optional, not found: tutorial disabled",
                           "Not found in the install (1):",
                           "  game/x.jpg",
                           "Warnings (2):",
                           "  a.png: w1",
                           "  b.png: w2",
                       }));
}

TEST(ImportInstall, SiblingFolders) {
  EXPECT_EQ(sibling("/data/gamedata", ".tmp"), fs::path("/data/gamedata.tmp"));
  // The closing slash has to go first. With the suffix simply appended, the result would be a
  // ".old" inside the folder instead of a folder beside it.
  EXPECT_EQ(sibling("/data/gamedata/", ".old"), fs::path("/data/gamedata.old"));
  EXPECT_EQ(sibling("tree", ".tmp"), fs::path("tree.tmp"));
  // The root has no name to extend, so "gamedata" is used.
  EXPECT_EQ(sibling("/", ".tmp"), fs::path("/gamedata.tmp"));
  EXPECT_EQ(phase_label(Phase::own_files), "Copying bundled files");
  EXPECT_EQ(phase_label(Phase::finishing), "Finishing");
}

}  // namespace
}  // namespace bv_import::import

namespace bv_import::import {
namespace {

// A game file that is a link to a device or a folder is refused, never read without end.
TEST(ImportEntry, LinksToSpecialFilesAreRefused) {
  TempDir dir("entry_links");
  const mapping::Mapping recipe{.files = {{"sound/sfx/zap.ogg", How{mapping::Copy{"game/data/sound/zap.ogg"}}},
                                          {"sound/sfx/hum.ogg", How{mapping::Copy{"game/data/sound/hum.ogg"}}}},
                                .ours = {},
                                .replaced = {}};
  bv_import::testing::write_install_folders(dir / "install");
  fs::create_directories(dir / "install/game/data/sound");
  // Reading this device never reaches an end, so a plain copy would run until memory or disk was
  // full.
  fs::create_symlink("/dev/zero", dir / "install/game/data/sound/zap.ogg");
  // The second link leads to a folder, and one that contains the link itself.
  fs::create_directory_symlink(dir / "install/game", dir / "install/game/data/sound/hum.ogg");
  const auto report = Importer(Options::make(dir / "install", dir / "tree"), recipe).run();
  ASSERT_FALSE(report);
  // Errors are joined by newlines, so one newline means two errors: both links were refused.
  EXPECT_EQ(std::count(report.error().begin(), report.error().end(), '\n'), 1) << report.error();
  // The message starts with the path in the install, the place where a user would have to look.
  EXPECT_TRUE(report.error().starts_with((dir / "install/game/data/sound/zap.ogg").string() + ": ")) << report.error();
  EXPECT_FALSE(fs::exists(dir / "tree/sound/sfx/zap.ogg"));
}

// A link left where the fresh tree is built is removed, not followed.
TEST(ImportInstall, ALinkInThePlaceOfTheFreshTreeIsNotFollowed) {
  TempDir dir("install_tmp_link");
  // This file stands for data that belongs to someone else and is reachable through the link.
  ASSERT_TRUE(write_file(dir / "elsewhere/keep.txt", "mine"));
  fs::create_directory_symlink(dir / "elsewhere", dir / "gamedata.tmp");
  // The install does not exist, so the import has to fail, and the test sees what happens to the
  // temporary folder in that case.
  Options o = Options::make(dir / "no-install", dir / "gamedata");
  const auto result = install(o);
  ASSERT_FALSE(result);
  // Emptying the folder through the link would have deleted this file.
  EXPECT_EQ(read(dir / "elsewhere/keep.txt"), "mine");
  // symlink_status asks about the link itself, while exists on the plain path would follow it and
  // answer for its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "gamedata.tmp")));
}

}  // namespace
}  // namespace bv_import::import
