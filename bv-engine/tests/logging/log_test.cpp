/*
 * Checks that a logger sends each message to up to three places: the file logs/console.log,
 * standard output and a list in memory. Each test builds its logger on a fresh temporary
 * directory, logs a few lines and compares those places with each other. The second constructor
 * argument switches only the echo to standard output.
 */
#include "bv_engine/logging/log.hpp"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>

#include "bv_engine/files/fs.hpp"

namespace bv_engine::log {
namespace {

using bv_base::testing::TempDir;

// The fallback text tells a file that could not be read from one that is empty.
std::string console_log(const TempDir& dir) {
  return fs::read_file(dir / "logs" / "console.log").value_or("<missing>");
}

TEST(EngineLog, WritesFileEchoesAndKeepsLines) {
  TempDir dir("log");
  Logger log(dir.path(), true);
  ASSERT_TRUE(log.has_file());
  ::testing::internal::CaptureStdout();
  log.info("first");
  // A message with a line break stays one entry in memory, though it fills two lines in the file.
  log.warn("two\nlines");
  log.error("");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "first\ntwo\nlines\n\n");
  EXPECT_EQ(console_log(dir), "first\ntwo\nlines\n\n");
  const std::vector<std::pair<Level, std::string>> want{
      {Level::Info, "first"}, {Level::Warning, "two\nlines"}, {Level::Error, ""}};
  EXPECT_EQ(log.lines(), want);
}

TEST(EngineLog, QuietWritesNothingToStdoutButKeepsFileAndMemory) {
  TempDir dir("log");
  Logger log(dir.path(), false);
  ::testing::internal::CaptureStdout();
  log.info("hidden");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(console_log(dir), "hidden\n");
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(EngineLog, EachRunTruncatesTheFile) {
  TempDir dir("log");
  // The temporary logger is destroyed at the end of this statement, before the second one opens
  // the same file.
  Logger(dir.path(), false).info("old run");
  Logger log(dir.path(), false);
  log.info("new run");
  EXPECT_EQ(console_log(dir), "new run\n");
}

TEST(EngineLog, MemoryKeepsOnlyTheFirstLinesButTheFileGetsAll) {
  TempDir dir("log");
  Logger log(dir.path(), false);
  for (std::size_t i = 1; i <= kMaxLines + 1; ++i) log.info(std::to_string(i));
  ASSERT_EQ(log.lines().size(), kMaxLines);
  EXPECT_EQ(log.lines().back().second, std::to_string(kMaxLines));
  const std::string file = console_log(dir);
  EXPECT_NE(file.find("\n20001\n"), std::string::npos);
}

TEST(EngineLog, UnwritableOrMissingDataDirectoryGivesAWorkingLogWithoutFile) {
  TempDir dir("log");
  // A plain file where the folder should be: the folder "logs" can never be made, whoever runs
  // the test (a read-only directory would not stop a privileged user).
  std::ofstream(dir / "blocked") << "x";
  for (const auto& data : {std::optional(dir / "blocked"), std::optional<std::filesystem::path>()}) {
    Logger log(data, false);
    EXPECT_FALSE(log.has_file());
    log.warn("still logged");
    EXPECT_EQ(log.lines().size(), 1u);
  }
}

}  // namespace
}  // namespace bv_engine::log
