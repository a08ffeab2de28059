// `openbv --import` over the synthetic install: its progress and closing lines, the tree it
// installs, a second run that replaces it, and a folder that holds no install.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bv_assets/data/mission.hpp"
#include "bv_assets/data/ron.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/entry/entry.hpp"
#include "bv_import/testing/synthetic_install.hpp"

// Runs the built program as a child process and judges an import by what it leaves behind: the
// exit status, the two output streams and the folders on disk. Each run's streams go to files that
// the next run in the same folder truncates, so their text is copied into the returned Ran before
// the caller can start another run. The progress line format is also checked in-process, by
// calling the formatter directly.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using bv_base::testing::TempDir;

// A file that cannot be opened gives an empty string rather than an error, so a missing file shows
// up as a failed comparison in the caller.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The status stays -1 when the program could not be started or was ended by a signal; real exit
// codes are 0 to 255, so the two cannot be confused.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs openbv with `args` and the test's environment plus `env` ("NAME=value"), its outputs into
// files of `dir`, and waits for it.
Ran run_openbv(const fs::path& dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
  std::vector<char*> envp;
  // The extra entries go ahead of the inherited ones, so a lookup that stops at the first match
  // finds the test's value when a name occurs twice.
  for (std::string& e : env) envp.push_back(e.data());
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must come before the pointers are taken below: inserting moves the strings, which would leave
  // earlier data() pointers dangling.
  args.insert(args.begin(), OPENBV_EXE);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Ran ran;
  if (::posix_spawn(&pid, OPENBV_EXE, &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    // A signal can interrupt the wait before the child ends; without the retry, the initial 0 in
    // status would read as exit code 0.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ran.out = read(out);
  ran.err = read(err);
  return ran;
}

// A final newline adds no empty line: "a\nb\n" gives two entries, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The import renders the mission pictures; on this machine made to have no GPU (the backend
// list names none), each keeps the importer's stand-in with the reason in the report.
TEST(ImportMode, ImportsAnInstallAndASecondRunReplacesTheTree) {
  TempDir dir("import_mode");
  bv_import::testing::write_synthetic_install(dir / "Brimvale", bv_import::mapping::Mapping::builtin(),
                                              bv_import::testing::kSmallPictureSide);
  const fs::path tree = dir / "gamedata";
  const std::vector<std::string> args = {"--import", (dir / "Brimvale/game").string(), "--assets", tree.string(),
                                         "--data", (dir / "data").string()};
  const std::vector<std::string> no_gpu = {"BV_GPU_BACKEND=none"};
  const Ran first = run_openbv(dir.path(), args, no_gpu);
  ASSERT_EQ(first.status, 0) << first.err;
  // 429 files: the small pictures of this install get no normal maps.
  EXPECT_EQ(first.out, fmt::format("429 files written to {}\n", tree.string()));
  const auto err = lines_of(first.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err[0], fmt::format("importing {} into {}", (dir / "Brimvale/game").string(), tree.string()));
  // The percentage is right-aligned in three columns, so 0, 50 and 100 all fit the pattern. The
  // first literal ends in "|" so that the alternation runs on into the second.
  const std::regex progress(R"(  [ 0-9]{2}[0-9]%  (Copying bundled files|Copying models|Converting textures|Copying sounds|)"
                            R"(Converting maps|Making weapon effects|Making normal maps|Rendering mission pictures|Finishing))");
  std::size_t progress_lines = 0;
  // regex_match needs the whole line to fit, so the opening "importing" line and the report lines
  // are not counted.
  for (const std::string& line : err) progress_lines += std::regex_match(line, progress) ? 1 : 0;
  EXPECT_GE(progress_lines, 1u) << first.err;
  EXPECT_NE(first.err.find("import: 429 files imported, 25 warnings.\n"), std::string::npos) << first.err;
  // The expected text stops at the colon, leaving the reason after it open.
  EXPECT_NE(first.err.find("import:   missions/bv1_1.png: not rendered (no OpenGL context to draw it: "), std::string::npos)
      << first.err;
  EXPECT_EQ(first.err.find("placeholder"), std::string::npos) << first.err;

  EXPECT_EQ(read(tree / ".ours-version"), "0.4.3");
  // Neither sibling folder of the tree may remain after a successful run.
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
  EXPECT_FALSE(fs::exists(dir / "gamedata.old"));
  const auto mission = bv_assets::data::from_ron<bv_assets::data::mission::Mission>(read(tree / "missions/bv1_1.ron"));
  ASSERT_TRUE(mission) << mission.error();
  EXPECT_NE(read(tree / "missions/bv1_1.ron").find("terrain_file: \"missions/bv1_1.ter\""), std::string::npos);
  const std::string log = read(dir / "data/logs/import.log");
  EXPECT_TRUE(log.starts_with("OpenBV import of the Brimvale game data, ")) << log;
  // The log names the install's root, although the command line passed its "game" subfolder.
  EXPECT_NE(log.find(fmt::format("\nfrom: {}\ninto: {}\nresult: imported\n\n429 files imported", (dir / "Brimvale").string(),
                                 tree.string())),
            std::string::npos)
      << log;

  // A file no import writes: its absence after the second run shows that the tree was replaced,
  // not merged into.
  std::ofstream(tree / "left-over.txt") << "from the first run";
  const Ran second = run_openbv(dir.path(), args, no_gpu);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_FALSE(fs::exists(tree / "left-over.txt"));
  EXPECT_FALSE(fs::exists(dir / "gamedata.old"));
}

// A failed import reports only on standard error and does not create the target folder.
TEST(ImportMode, NoInstallNoImport) {
  TempDir dir("import_mode_none");
  fs::create_directories(dir / "empty");
  const Ran ran = run_openbv(dir.path(), {"--import", (dir / "empty").string(), "--assets", (dir / "gamedata").string(),
                                          "--data", (dir / "data").string()});
  EXPECT_EQ(ran.status, 1);
  EXPECT_TRUE(ran.out.empty()) << ran.out;
  EXPECT_NE(ran.err.find(fmt::format("No Brimvale installation in {}: it has no \"game\" folder.", (dir / "empty").string())),
            std::string::npos)
      << ran.err;
  EXPECT_FALSE(fs::exists(dir / "gamedata"));
}

TEST(ImportMode, ProgressLine) {
  using bv_import::import::Phase;
  using bv_import::import::Progress;
  EXPECT_EQ(openbv::progress_line(Progress{"x", Phase::own_files, 0, 542}), "    0%  Copying bundled files\n");
  // 271 of 542 is exactly half, hence 50%.
  EXPECT_EQ(openbv::progress_line(Progress{"x", Phase::normal_maps, 271, 542}), "   50%  Making normal maps\n");
  EXPECT_EQ(openbv::progress_line(Progress{"", Phase::finishing, 542, 542}), "  100%  Finishing\n");
  // A total of zero must give 0% instead of dividing by it.
  EXPECT_EQ(openbv::progress_line(Progress{"", Phase::preparing, 0, 0}), "    0%  Preparing\n");
}

}  // namespace
