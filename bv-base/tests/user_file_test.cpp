/*
 * Checks how user files are saved, cleaned up and set aside, on real files in a temporary folder.
 * A save either replaces the whole file or leaves the old one untouched, and a failed save leaves
 * no temporary file behind. The tests provoke failures through the system itself, with a file size
 * limit, a folder in the way or a missing parent, and then compare contents, modes and the
 * folder's listing.
 */
#include "bv_base/user_file.hpp"

#include "bv_base/testing/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace uf = bv_base::user_file;

class UserFile : public testing::Test {
 protected:
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The stream is a temporary, so the file is flushed and closed before the next statement looks
  // at it.
  static void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Drops the file type bits and keeps the permissions with set-user-ID, set-group-ID and
    // sticky.
    return st.st_mode & 07777;
  }
  // Lists hidden names too, so a forgotten temporary file shows up. Sorting is needed because
  // directory order is unspecified.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  bv_base::testing::TempDir tmp_{"user_file"};
  // Initialised from tmp_, which must therefore be declared before it.
  const fs::path& dir_ = tmp_.path();
};

TEST_F(UserFile, ReplacesTheContentAndLeavesNoTemporaryFile) {
  const fs::path file = dir_ / "players.ron";
  ASSERT_TRUE(uf::write_atomic(file, "first", uf::kSharedFile));
  EXPECT_EQ(read(file), "first");
  ASSERT_TRUE(uf::write_atomic(file, std::string(100000, 'x'), uf::kSharedFile));
  EXPECT_EQ(read(file), std::string(100000, 'x'));
  ASSERT_TRUE(uf::write_atomic(file, "", uf::kSharedFile));
  EXPECT_EQ(read(file), "");
  EXPECT_EQ(names(), std::vector<std::string>{"players.ron"});
}

TEST_F(UserFile, GivesExactlyTheModeWhateverTheUmask) {
  // This mask would turn a requested 0640 into 0600 if the mode were only passed at creation. The
  // umask belongs to the whole process, so it is put back at the end.
  const mode_t old_umask = ::umask(077);
  // From the second round on the file already exists, so the new mode must win over the old file's
  // mode as well.
  for (const mode_t mode : {uf::kPrivateFile, uf::kSharedFile, mode_t{0640}}) {
    const fs::path file = dir_ / "settings.ron";
    ASSERT_TRUE(uf::write_atomic(file, "x", mode));
    EXPECT_EQ(mode_of(file), mode) << std::oct << mode;
  }
  ::umask(old_umask);
}

TEST_F(UserFile, AFailureInTheMiddleKeepsTheOldFile) {
  const fs::path file = dir_ / "scores.ron";
  put(file, "old scores");

  // The write fails part-way: the file size limit stops it after a few bytes.
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process. While it is ignored, the write past the limit fails with
  // an error that can be reported.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
  // again.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 4096 bytes exceed the 16 allowed. The result is judged only after limit and handler are
  // restored, so a failed assertion can't leave them changed for later tests.
  const auto written = uf::write_atomic(file, std::string(4096, 'n'), uf::kSharedFile);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("File too large"), std::string::npos) << written.error();
  EXPECT_EQ(read(file), "old scores");
  EXPECT_EQ(names(), std::vector<std::string>{"scores.ron"});

  // The rename fails: a folder stands where the file should go.
  const fs::path taken = dir_ / "progress.ron";
  // A file can't be renamed over a folder, so this save fails at its last step, after the new
  // content has been written.
  fs::create_directory(taken);
  put(taken / "keep", "kept");
  const auto replaced = uf::write_atomic(taken, "new", uf::kSharedFile);
  ASSERT_FALSE(replaced);
  EXPECT_NE(replaced.error().find(taken.string()), std::string::npos) << replaced.error();
  EXPECT_EQ(read(taken / "keep"), "kept");
  EXPECT_EQ(names(), (std::vector<std::string>{"progress.ron", "scores.ron"}));
}

TEST_F(UserFile, ErrorsNameThePathAndTheReason) {
  const fs::path file = dir_ / "missing" / "players.ron";
  const auto written = uf::write_atomic(file, "x", uf::kSharedFile);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find(file.string()), std::string::npos) << written.error();
  EXPECT_NE(written.error().find("No such file or directory"), std::string::npos) << written.error();
  // Moving a file that doesn't exist is an error too.
  EXPECT_FALSE(uf::move_aside(file));
}

TEST_F(UserFile, CreatesTheFolderWithItsMode) {
  // Neither level exists yet, so the parent must be created as well and get the same mode.
  const fs::path folder = dir_ / "data" / "openbv";
  ASSERT_TRUE(uf::create_folder(folder, uf::kUserFolder));
  EXPECT_EQ(mode_of(folder), uf::kUserFolder);
  EXPECT_EQ(mode_of(dir_ / "data"), uf::kUserFolder);

  // An existing folder is left as it is.
  fs::permissions(folder, fs::perms(0755));
  ASSERT_TRUE(uf::create_folder(folder, uf::kUserFolder));
  EXPECT_EQ(mode_of(folder), mode_t{0755});

  put(dir_ / "plain", "");
  const auto blocked = uf::create_folder(dir_ / "plain", uf::kUserFolder);
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("plain"), std::string::npos) << blocked.error();
}

// Temporary files of killed saves go at the next start, in subfolders too; other files,
// skipped folders and links stay.
TEST_F(UserFile, RemovesStaleTemporariesOnly) {
  fs::create_directories(dir_ / "data");
  fs::create_directories(dir_ / "mods/m");
  for (const char* name : {".banlist.ron.tmp-a1B2c3", ".settings.ron.tmp-XyZ789", "data/.binds.ron.tmp-000000"})
    put(dir_ / name, "partial");
  // Each name misses one condition: no temporary ending, five characters after the dash instead of
  // six, no leading dot, or a place inside the skipped folder.
  const std::vector<std::string> kept = {"banlist.ron", ".hidden", ".x.tmp-short", "tmp-abcdef", "mods/m/.a.ron.tmp-abcdef"};
  for (const auto& name : kept) put(dir_ / name, "keep");
  // The link's own name fits the pattern, so only its being a link keeps it.
  fs::create_symlink(dir_ / "banlist.ron", dir_ / ".link.ron.tmp-abcdef");
  // Two files at the top and one in data make 3. A missing folder counts as nothing to remove, not
  // as a failure.
  EXPECT_EQ(uf::remove_stale_temporaries(dir_, {"mods"}), 3u);
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_TRUE(fs::is_symlink(dir_ / ".link.ron.tmp-abcdef"));
  EXPECT_FALSE(fs::exists(dir_ / ".banlist.ron.tmp-a1B2c3"));
  EXPECT_FALSE(fs::exists(dir_ / "data/.binds.ron.tmp-000000"));
  EXPECT_EQ(uf::remove_stale_temporaries(dir_ / "missing"), 0u);
}

TEST_F(UserFile, MovesADamagedFileToTheNextFreeBackupName) {
  const fs::path file = dir_ / "players.ron";
  std::vector<std::string> log;
  const auto sink = [&](std::string_view line) { log.emplace_back(line); };
  const char* const want[] = {"players.ron.bad", "players.ron.bad.1", "players.ron.bad.2"};
  // Each round damages the file anew while the earlier backups stay, so the name moves on from
  // .bad to .bad.1 and .bad.2. The distinct contents prove that no backup was overwritten.
  for (int i = 0; i < 3; ++i) {
    put(file, "damaged " + std::to_string(i));
    const auto moved = uf::move_aside(file, sink);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->filename(), want[i]);
    EXPECT_EQ(read(*moved), "damaged " + std::to_string(i));
    EXPECT_FALSE(fs::exists(file));
  }
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], "moved the damaged file " + file.string() + " to " + file.string() + ".bad.1");

  // A free name below a taken one is used first; no sink is fine.
  fs::remove(dir_ / "players.ron.bad");
  put(file, "again");
  const auto moved = uf::move_aside(file);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->filename(), "players.ron.bad");
}

}  // namespace
