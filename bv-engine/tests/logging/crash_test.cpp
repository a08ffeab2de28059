// Crash reports: the header of the first report, appended reports, an unwritable data
// directory, and a fault after shutdown began.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/logging/crash.hpp"

namespace {

namespace crash = bv_engine::crash;
using bv_base::testing::TempDir;

// Reads the bytes unchanged, so the expected texts can name exact newlines. A file that cannot be
// opened gives an empty string, and the searches below then fail.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CrashReports, FirstReportHasTheHeaderLaterOnesAreAppended) {
  TempDir dir("crash");
  // The last argument contains quotes, so the header's command line shows whether they are
  // escaped.
  crash::set_command_line({"openbv", "--data", "a \"b\""});
  crash::install(dir.path());
  EXPECT_EQ(crash::log_path(), dir / "logs" / "crash.log");
  const auto first = crash::write_report("error: one");
  ASSERT_TRUE(first) << first.error();
  crash::panic("it broke", "x.cpp:3");
  const std::string text = slurp(*first);
  // rfind with position 0 tests only the start of the text. The time itself differs on each run
  // and is left out.
  EXPECT_EQ(text.rfind("OpenBV 0.4.3 (linux x86_64), unix time ", 0), 0u) << text;
  EXPECT_NE(text.find("\ncommand line: [\"openbv\", \"--data\", \"a \\\"b\\\"\"]\n\nerror: one\n"),
            std::string::npos)
      << text;
  // The panic must follow the first report directly, with no second header between them.
  EXPECT_NE(text.find("error: one\nthread '"), std::string::npos) << text;
  EXPECT_NE(text.find("' panicked at x.cpp:3:\nit broke\n\nbacktrace:\n"), std::string::npos) << text;
  EXPECT_EQ(crash::first_panic(), "it broke at x.cpp:3");
  crash::panic("later");
  EXPECT_EQ(crash::first_panic(), "it broke at x.cpp:3");

  // A data directory below a regular file cannot hold the report; the dialog says why.
  std::ofstream(dir / "file") << "x";
  // Installing again moves the log path, but the result in "first" still names the old file, which
  // the last dialog check relies on.
  crash::install(dir / "file" / "data");
  const auto failed = crash::write_report("error: two");
  ASSERT_FALSE(failed);
  const std::string dialog = crash::dialog_text("boom", failed);
  EXPECT_EQ(dialog.rfind("OpenBV stopped because of an error:\n\nboom\n\n(The report could not be "
                         "written to " + crash::log_path().string() + ": ", 0),
            0u)
      << dialog;
  EXPECT_EQ(crash::dialog_text("boom", first),
            "OpenBV stopped because of an error:\n\nboom\n\nThe details are in " + first->string() +
                " (the game's log is console.log in the same folder).");
}

TEST(CrashReportsDeathTest, FaultAfterShutdownBeganPrintsANoteAndFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process, so the fault does not end the test run. exit_started
  // has to come before the signal: the expected end is exit code 1 with the note, not death by
  // SIGSEGV. The parentheses are escaped because the text is a regular expression.
  EXPECT_EXIT(
      {
        crash::exit_started();
        ::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(1),
      "note: a fault while the game was closing \\(the settings were saved\\); exiting");
}

}  // namespace
