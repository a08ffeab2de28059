/*
 * Checks how an install is found from whatever path a user gives, and what is said when there is
 * none or it is incomplete. The tests build small folder trees, often with one-byte files, because
 * these searches go by names and not by contents. `find_root` turns typed text into a root or a
 * message, `game_file` looks up one file under a root, and `missing_required` applies a recipe to
 * that root. `incomplete` then words the resulting list. Expected messages are written out in
 * full, so a change of wording has to be made here too.
 */
#include "bv_import/locate.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_import/import.hpp"
#include "bv_import/testing/synthetic_install.hpp"

namespace bv_import::locate {
namespace {

using bv_base::testing::TempDir;
using bv_import::testing::write_install_folders;
namespace fs = std::filesystem;

void make_dirs(const fs::path& p) { fs::create_directories(p); }

// An answer of find_root as text, so a failed comparison shows it.
std::string shown(const tl::expected<fs::path, std::string>& answer) {
  // The prefixes keep the two outcomes apart, so a root never compares equal to a message with the
  // same text.
  return answer ? "root " + answer->string() : "message " + answer.error();
}
// Missing parent folders are created by `write_file`, so callers can name a deep path directly.
void touch(const fs::path& p) { ASSERT_TRUE(import::write_file(p, "x")) << p; }

TEST(IsInstall, NeedsBothFoldersInAnyLetterCase) {
  TempDir dir("is_install");
  // Each part of the path has its own mix of letter cases, so every level must be matched without
  // regard to case.
  make_dirs(dir / "full/Game/Data/Missions");
  make_dirs(dir / "full/Game/SERVER/scripts");
  make_dirs(dir / "half/game/data/missions");
  make_dirs(dir / "other_half/game/server/scripts");
  touch(dir / "files/game/data/missions");  // any kind of file counts
  touch(dir / "files/game/server/scripts");
  EXPECT_TRUE(import::is_install(dir / "full"));
  EXPECT_TRUE(import::is_install(dir / "files"));
  EXPECT_FALSE(import::is_install(dir / "half"));
  EXPECT_FALSE(import::is_install(dir / "other_half"));
  EXPECT_FALSE(import::is_install(dir / "nowhere"));
}

// One tree holding installs at several depths, and the answer for each path a user might give.
TEST(FindRoot, FindsTheInstallAboveBelowOrBesideTheNamedPath) {
  TempDir dir("find_root");
  const fs::path& t = dir.path();
  write_install_folders(t / "direct");
  make_dirs(t / "direct/game/data/missions/deep");
  // A program beside a `game` folder leads to that install, while the one under `loose`, with no
  // install around it, gets the message about Windows programs.
  touch(t / "direct/Setup.EXE");
  touch(t / "direct/game/readme.txt");
  write_install_folders(t / "holder/inside");
  write_install_folders(t / "holder2/mid/inside");
  // `b_install` is created before `a_install`, yet the latter is the expected answer: the choice
  // goes by name, not by order of creation.
  write_install_folders(t / "pair/b_install");
  write_install_folders(t / "pair/a_install");
  touch(t / "loose/Setup.exe");
  touch(t / "loose/notes/readme.txt");
  make_dirs(t / "wide/201");
  // The two wide folders pin the limit on how many subfolders are searched. With 201 the search
  // gives up even though the install is in the very first, d000; with 200 it finds the one in the
  // last, d199. The zero padding keeps the names in numeric order when sorted.
  for (int i = 0; i < 201; ++i) make_dirs(t / fmt::format("wide/201/d{:03}", i));
  write_install_folders(t / "wide/201/d000/install");
  make_dirs(t / "wide/200");
  for (int i = 0; i < 200; ++i) make_dirs(t / fmt::format("wide/200/d{:03}", i));
  write_install_folders(t / "wide/200/d199/install");

  struct Case {
    std::string typed;
    tl::expected<fs::path, std::string> want;
  };
  // These helpers repeat the expected messages with the path filled in, so each case below only
  // has to say which message it wants.
  const auto windows = [](const fs::path& p) {
    return tl::unexpected(fmt::format(
        "{} is a Windows program, not the installed game. Install Brimvale first (on Linux or macOS "
        "with Wine: wine Setup.exe), then choose the folder that holds the \"game\" folder.",
        p.string()));
  };
  const auto no_game = [](const fs::path& p) {
    return tl::unexpected(fmt::format(
        "No Brimvale installation in {}: it has no \"game\" folder. Choose the folder Brimvale was "
        "installed or unpacked to (it holds the \"game\" and \"common\" folders; the installer .exe "
        "itself won't do).",
        p.string()));
  };
  // A file that is neither an install's file nor a program: the message names what was typed.
  const auto file = [](const fs::path& p) {
    return tl::unexpected(fmt::format(
        "{} is a file, not a folder. Choose the folder Brimvale was installed or unpacked to (it "
        "holds the \"game\" and \"common\" folders).",
        p.string()));
  };
  // An install is found from up to three levels inside it: `game/data/missions` still leads to the
  // root, the folder below it does not. White space around the text is dropped, but a trailing
  // slash stays in the answer. A byte that is not valid UTF-8 is shown as the replacement
  // character, EF BF BD. A lone "~" is not expanded.
  const Case cases[] = {
      {(t / "direct").string(), t / "direct"},
      {(t / "direct").string() + "/", t / "direct/"},
      {"  " + (t / "direct").string() + "\t\n", t / "direct"},
      {(t / "direct/game").string(), t / "direct"},
      {(t / "direct/game/data/missions").string(), t / "direct"},
      {(t / "direct/game/readme.txt").string(), t / "direct"},
      // Four levels below the root: too far up, and nothing below.
      {(t / "direct/game/data/missions/deep").string(), no_game(t / "direct/game/data/missions/deep")},
      {(t / "direct/Setup.EXE").string(), t / "direct"},
      {(t / "loose/Setup.exe").string(), windows(t / "loose/Setup.exe")},
      {(t / "loose/notes/readme.txt").string(), file(t / "loose/notes/readme.txt")},
      {(t / "holder").string(), t / "holder/inside"},
      {(t / "holder2").string(), t / "holder2/mid/inside"},
      {(t / "pair").string(), t / "pair/a_install"},
      {(t / "wide/200").string(), t / "wide/200/d199/install"},
      {(t / "wide/201").string(), no_game(t / "wide/201")},
      {(t / "absent").string(), tl::unexpected((t / "absent").string() + ": there is no such folder.")},
      {(t / "bad\xff").string(), tl::unexpected((t / "bad\xEF\xBF\xBD").string() + ": there is no such folder.")},
      {" \t\n", tl::unexpected(std::string("Choose the folder where Brimvale is installed."))},
      {"", tl::unexpected(std::string("Choose the folder where Brimvale is installed."))},
      {"~/direct", t / "direct"},
      {"~/holder/inside/game", t / "holder/inside"},
      {"~", tl::unexpected(std::string("~: there is no such folder."))},
  };
  for (const Case& c : cases) {
    // The temporary folder is passed as the home folder, so "~/direct" resolves inside the test's
    // own tree and not in the real home.
    EXPECT_EQ(shown(find_root(c.typed, t)), shown(c.want)) << c.typed;
  }
  // Without a home folder "~/" is an ordinary relative name.
  EXPECT_EQ(find_root("~/direct", std::nullopt).error(), "~/direct: there is no such folder.");
}

TEST(FindRoot, SaysWhichInstallFoldersAreMissing) {
  TempDir dir("diagnose");
  make_dirs(dir / "bare/game");
  make_dirs(dir / "no_scripts/game/data/missions");
  make_dirs(dir / "no_missions/Game/server/scripts");
  // The verb is a parameter because the message agrees in number: two missing folders "are", one
  // "is".
  const auto message = [&](const char* folder, const char* missing, const char* verb) {
    return fmt::format("No complete Brimvale installation in {}: {} {} missing.", (dir / folder).string(),
                       missing, verb);
  };
  EXPECT_EQ(find_root((dir / "bare").string(), std::nullopt).error(),
            message("bare", "game/data/missions and game/server/scripts", "are"));
  EXPECT_EQ(find_root((dir / "no_scripts").string(), std::nullopt).error(),
            message("no_scripts", "game/server/scripts", "is"));
  // Here `diagnose` is called directly, and the capital in `Game` shows that letter case does not
  // make a folder count as missing.
  EXPECT_EQ(diagnose(dir / "no_missions"), message("no_missions", "game/data/missions", "is"));
}

TEST(Subdirs, SortedFoldersOnlyWithLinksFollowed) {
  TempDir dir("subdirs");
  // `b` and `B` must be two separate folders, so this test needs a file system that tells letter
  // cases apart.
  make_dirs(dir / "list/b");
  make_dirs(dir / "list/B");
  make_dirs(dir / "list/a/inner");
  touch(dir / "list/file");
  make_dirs(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "list/link");
  // A link is judged by what it points to: the one to a folder is listed, this one to a file is
  // not.
  fs::create_symlink(dir / "list/file", dir / "list/file_link");
  // The order is by character code, which puts capitals first: B, a, b. `inner` is absent because
  // only direct subfolders are listed.
  EXPECT_EQ(subdirs(dir / "list"),
            (std::vector<fs::path>{dir / "list/B", dir / "list/a", dir / "list/b", dir / "list/link"}));
  // A path that is missing or is a file gives an empty list, not an error.
  EXPECT_TRUE(subdirs(dir / "absent").empty());
  EXPECT_TRUE(subdirs(dir / "list/file").empty());
}

TEST(GameFile, FindsTheFileOrTheSameNameInAnotherFormat) {
  TempDir dir("game_file");
  const fs::path& root = dir.path();
  // The same name exists in two formats, and the request for .jpg must get the .JPG: the format
  // asked for goes before a substitute.
  touch(root / "game/data/Case/Tank01.JPG");
  touch(root / "game/data/Case/Tank01.png");
  touch(root / "game/data/shapes/only_png.PNG");
  touch(root / "game/data/shapes/gif_only.gif");
  touch(root / "game/data/sound/boom.ogg");
  touch(root / "game/data/sound/beep.wav");
  touch(root / "game/data/shapes/tank.png");
  touch(root / "game/data/shapes/noext");
  struct Case {
    std::string_view game_path;
    std::optional<fs::path> want;
  };
  // Substitutes stay within one kind of file: a picture may stand in for a picture and .ogg and
  // .wav for each other. A request for tank.dts is not answered with tank.png, and boom.mp3 finds
  // nothing although boom.ogg is there. A bare trailing dot matches nothing either.
  const Case cases[] = {
      {"GAME/Data/CASE/tank01.jpg", root / "game/data/Case/Tank01.JPG"},
      {"game/data/shapes/only_png.bmp", root / "game/data/shapes/only_png.PNG"},
      {"game/data/shapes/gif_only.JPG", root / "game/data/shapes/gif_only.gif"},
      {"game/data/sound/boom.wav", root / "game/data/sound/boom.ogg"},
      {"game/data/sound/beep.ogg", root / "game/data/sound/beep.wav"},
      {"game/data/shapes/tank.dts", std::nullopt},   // shapes have no other format
      {"game/data/shapes/noext", root / "game/data/shapes/noext"},
      {"game/data/shapes/absent", std::nullopt},
      {"game/data/shapes/tank.", std::nullopt},
      {"game/data/sound/boom.mp3", std::nullopt},
      {"game/data/missing/only_png.bmp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(game_file(root, c.game_path), c.want) << c.game_path;
}

TEST(MissingRequired, ListsRequiredFilesOnceSorted) {
  TempDir dir("missing_required");
  write_install_folders(dir.path());
  touch(dir / "game/present.dts");
  touch(dir / "game/as_png.png");
  // Of the files absent here, only three are required. `game/z.dts` is used by two entries but
  // must be listed once, and `as_png` is present in another format. The interface icon, the music,
  // the mission's picture and the transparency pictures are optional, and a normal map is made
  // from another asset, so it asks for no game file.
  const mapping::Mapping recipe{
      .files = {{"models/z.dts", mapping::How{mapping::Copy{"game/z.dts"}}},
                {"models/z2.dts", mapping::How{mapping::Copy{"game/z.dts"}}},
                {"models/present.dts", mapping::How{mapping::Copy{"game/present.dts"}}},
                {"models/as_png.png", mapping::How{mapping::Image{"game/as_png.jpg", "game/as_png.alpha.jpg", true}}},
                {"models/b.png", mapping::How{mapping::Image{"game/b.jpg", "game/b.alpha.jpg", true}}},
                {"ui/icons/a.png", mapping::How{mapping::Image{"game/ui_a.jpg", {}, true}}},
                {"sound/music/m.ogg", mapping::How{mapping::Copy{"game/m.ogg"}}},
                {"missions/x.png", mapping::How{mapping::Picture{"x", {}, "game/x.jpg"}}},
                {"models/b.normal.png", mapping::How{mapping::NormalMap{"models/b.png"}}},
                {"missions/a.ron", mapping::How{mapping::Mission{"game/a.mis"}}}},
      .ours = {},
      .replaced = {}};
  EXPECT_EQ(missing_required(dir.path(), recipe),
            (std::vector<std::string>{"game/a.mis", "game/b.jpg", "game/z.dts"}));
}

TEST(MissingRequired, SyntheticInstallIsCompleteUntilAFileGoes) {
  TempDir dir("synthetic");
  const auto recipe = mapping::Mapping::builtin();
  const auto written = bv_import::testing::write_synthetic_install(dir / "Brimvale", recipe);
  // 292 entries read a game file; 30 Image entries add a transparency picture.
  EXPECT_EQ(written.size(), 292u + 30u);
  EXPECT_EQ(shown(find_root((dir / "Brimvale/game").string(), std::nullopt)), "root " + (dir / "Brimvale").string());
  EXPECT_TRUE(missing_required(dir / "Brimvale", recipe).empty());

  // Five files go, but the music, the slide's transparency picture and the mission picture are
  // optional, so only the shape and the mission are reported.
  for (const char* gone : {"game/data/shapes/tanks/tank01.dts", "game/data/missions/BV2_3.mis",
                           "game/data/sound/b1.ogg", "game/client/ui/backgrounds/Marquee1.alpha.jpg",
                           "game/client/ui/Missions/BV1_1.jpg"}) {
    fs::remove(dir / "Brimvale" / gone);
  }
  // A picture present in another format still counts.
  fs::rename(dir / "Brimvale/game/data/skies/SkyRed01.jpg", dir / "Brimvale/game/data/skies/skyred01.PNG");
  EXPECT_EQ(missing_required(dir / "Brimvale", recipe),
            (std::vector<std::string>{"game/data/missions/BV2_3.mis", "game/data/shapes/tanks/tank01.dts"}));
}

TEST(Incomplete, ListsThreeAndCountsTheRest) {
  // This folder need not exist: the message is made from the path and the list alone.
  const fs::path root = "/games/Brimvale";
  const std::vector<std::string> five{"game/a", "game/b", "game/c", "game/d", "game/e"};
  const auto message = [](std::string_view count_verb, std::string_view list) {
    return fmt::format(
        "The Brimvale installation in /games/Brimvale is incomplete: {} missing ({}). Reinstall "
        "Brimvale or choose another copy.",
        count_verb, list);
  };
  EXPECT_EQ(incomplete(root, five), message("5 of the files the game needs are", "game/a, game/b, game/c and 2 more"));
  // With four files the cut still comes after three, leaving "and 1 more". With exactly three, the
  // next check expects the list without that ending.
  EXPECT_EQ(incomplete(root, std::span(five).first(4)),
            message("4 of the files the game needs are", "game/a, game/b, game/c and 1 more"));
  EXPECT_EQ(incomplete(root, std::span(five).first(3)), message("3 of the files the game needs are", "game/a, game/b, game/c"));
  // A single missing file switches the verb to "is", while "files" stays plural because it names
  // the whole set.
  EXPECT_EQ(incomplete(root, std::span(five).first(1)), message("1 of the files the game needs is", "game/a"));
}

}  // namespace
}  // namespace bv_import::locate
