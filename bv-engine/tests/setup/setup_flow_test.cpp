// The setup flow behind the first-run screen: checking the folder, the import on its thread
// with its progress, the report, and leaving by Continue, Back or Quit.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/setup/setup_flow.hpp"
#include "bv_import/mapping.hpp"
#include "bv_import/testing/synthetic_install.hpp"

namespace {

namespace fs = std::filesystem;
using bv_base::testing::TempDir;
using bv_engine::gamedata::Outcome;
using bv_engine::gamedata::SetupFlow;
using Kind = SetupFlow::SetupAction::Kind;

const fs::path& install() { return bv_import::testing::small_install(); }

// Polls until the job has ended (bounded: a hung import fails the test).
void poll_until_done(SetupFlow& flow) {
  // 6000 rounds of 10 ms give the import at least 60 s before the loop gives up. Each round sleeps
  // first and then polls, since it is poll() that brings the end of the job into the flow's state
  // on this thread.
  for (int i = 0; i < 6000 && flow.importing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    flow.poll();
  }
  // A fatal failure here leaves just this helper; the calling test runs on into its own checks.
  ASSERT_FALSE(flow.importing());
}

TEST(SetupFlow, FolderCheckedBeforeAnyImport) {
  TempDir dir("setup_flow_check");
  // A first run: nothing to go back to, no remembered folder, a log folder, and no folder dialog.
  // The other tests vary these same five arguments.
  SetupFlow flow(false, dir / "gamedata", std::nullopt, dir / "logs", false);
  // An empty path is refused inside handle() itself, with a message but without a thread or a
  // report, so no poll is needed before the checks.
  flow.handle({Kind::Import, ""});
  EXPECT_TRUE(flow.state.error) << "the locate message";
  EXPECT_FALSE(flow.importing());
  EXPECT_FALSE(flow.state.report);

  // An install that lacks its files: a failure report with the list, and the log.
  bv_import::testing::write_install_folders(dir / "partial");
  // The folders exist here but not their files, so this path gets further than the empty one: it
  // ends in a report as well as an error. The answer is still given within handle(), before any
  // import thread starts.
  flow.handle({Kind::Import, (dir / "partial").string()});
  EXPECT_FALSE(flow.importing());
  ASSERT_TRUE(flow.state.report);
  EXPECT_FALSE(flow.state.report->ok);
  ASSERT_FALSE(flow.state.report->lines.empty());
  // Just the start of the line is compared, so the test does not depend on how many files the
  // synthetic install would need.
  EXPECT_TRUE(flow.state.report->lines[0].starts_with("Missing from the install (")) << flow.state.report->lines[0];
  EXPECT_EQ(flow.state.report->log, (dir / "logs" / "import.log").string());
  ASSERT_TRUE(flow.state.error);
  // The leading blank matters: the sentence about the log is appended to the failure message, so
  // both read as one text.
  EXPECT_TRUE(flow.state.error->ends_with(" The full report is in " + flow.state.report->log + ".")) << *flow.state.error;
  // Continue (shown as "Back") returns to the folder step with the message kept.
  flow.handle({Kind::Continue, {}});
  EXPECT_FALSE(flow.state.report);
  EXPECT_TRUE(flow.state.error);
  // Continue on a failed report stays inside the flow. An outcome here would close the setup
  // screen with nothing imported.
  EXPECT_FALSE(flow.take_outcome());
}

TEST(SetupFlow, FailureHeadlineAndDetails) {
  // Each line of the text is one problem. The headline quotes the first two and counts the rest, 5
  // - 2 = 3, while the details list all five, indented by two blanks below their total.
  const auto [headline, details] = bv_engine::gamedata::failure_report("a\nb\nc\nd\ne");
  EXPECT_EQ(headline, "The import failed: a; b (and 3 more problems).");
  EXPECT_EQ(details, (std::vector<std::string>{"Problems (5):", "  a", "  b", "  c", "  d", "  e"}));
  // With a single problem there is nothing left to count, so the bracketed part is dropped.
  EXPECT_EQ(bv_engine::gamedata::failure_report("only").first, "The import failed: only.");
}

TEST(SetupFlow, BackOnlyWhenImportingAgain) {
  TempDir dir("setup_flow_back");
  SetupFlow first(false, dir / "gamedata", std::nullopt, std::nullopt, false);
  // With false as the first argument Back is ignored, because there is no earlier game data to
  // return to.
  first.handle({Kind::Back, {}});
  EXPECT_FALSE(first.take_outcome());
  SetupFlow again(true, dir / "gamedata", "/games/Brimvale", std::nullopt, false);
  EXPECT_EQ(again.state.path, "/games/Brimvale");
  again.handle({Kind::Back, {}});
  const auto outcome = again.take_outcome();
  ASSERT_TRUE(outcome);
  // Back after an earlier import ends the flow with Play: the existing tree is used as it is, and
  // no import result comes with it.
  EXPECT_TRUE(std::holds_alternative<Outcome::Play>(outcome->value));
}

TEST(SetupFlow, ImportThenContinueGivesTheImportedTree) {
  TempDir dir("setup_flow_import");
  SetupFlow flow(false, dir / "gamedata", std::nullopt, dir / "logs", false);
  EXPECT_TRUE(flow.pictures) << "imports render the mission pictures";
  // Must be set before the Import action, which starts the job at once.
  flow.pictures = false;  // the renderer has a test of its own
  flow.handle({Kind::Import, install().string()});
  // The job counts as running as soon as handle() returns, and its progress is there before the
  // first poll, so the screen has something to draw in the very next frame.
  ASSERT_TRUE(flow.importing());
  ASSERT_TRUE(flow.state.progress);
  // The test has not polled yet, so this is the phase the flow starts with and does not depend on
  // how far the thread has come.
  EXPECT_EQ(flow.state.progress->phase, "Preparing");
  flow.handle({Kind::Import, install().string()});  // ignored while the import runs
  poll_until_done(flow);
  // Progress and report follow one another: the end of the job clears the first and fills the
  // second.
  EXPECT_FALSE(flow.state.progress);
  ASSERT_TRUE(flow.state.report);
  EXPECT_TRUE(flow.state.report->ok);
  EXPECT_EQ(flow.state.report->log, (dir / "logs" / "import.log").string());
  // A finished import is held back as pending. take_outcome() stays empty until Continue releases
  // it, so the report can be read before the screen closes.
  EXPECT_TRUE(flow.has_pending());
  EXPECT_FALSE(flow.take_outcome()) << "the player's Continue comes first";
  flow.handle({Kind::Continue, {}});
  auto outcome = flow.take_outcome();
  ASSERT_TRUE(outcome);
  const auto* imported = std::get_if<Outcome::Imported>(&outcome->value);
  ASSERT_NE(imported, nullptr);
  // The outcome carries the target and the source exactly as they were given, the source as the
  // text of the Import action.
  EXPECT_EQ(imported->target, dir / "gamedata");
  EXPECT_EQ(imported->source, install().string());
  EXPECT_GT(imported->report.imported, 0u);
  EXPECT_TRUE(fs::exists(dir / "gamedata" / "missions" / "bv1_1.ron"));
}

TEST(SetupFlow, CancelAndQuitKeepTheOldTree) {
  TempDir dir("setup_flow_cancel");
  fs::create_directories(dir / "gamedata" / "data");
  std::ofstream(dir / "gamedata" / "data" / "old.ron") << "the old tree";
  std::ofstream(dir / "gamedata" / ".ours-version") << "0.4.2";  // an earlier import
  // Taken after both files are written; the stream temporaries close at the end of their
  // statements, so their text is on disk by now. Both halves of the test compare against this one
  // snapshot.
  const auto before = bv_import::testing::tree_snapshot(dir / "gamedata");

  SetupFlow cancelled(false, dir / "gamedata", std::nullopt, std::nullopt, false);
  cancelled.handle({Kind::Import, install().string()});
  // Cancel just asks the thread to stop and returns. The cancelling flag stays up until a later
  // poll sees that the job has ended.
  cancelled.handle({Kind::Cancel, {}});
  EXPECT_TRUE(cancelled.state.cancelling);
  poll_until_done(cancelled);
  // A cancelled import ends in a notice and not in a report, so there is nothing to confirm with
  // Continue.
  EXPECT_EQ(cancelled.state.notice, "Import cancelled; nothing was changed.");
  EXPECT_FALSE(cancelled.state.report);
  EXPECT_FALSE(cancelled.state.cancelling);
  EXPECT_EQ(bv_import::testing::tree_snapshot(dir / "gamedata"), before);

  // Quit waits for the import thread before the flow ends.
  SetupFlow quit(false, dir / "gamedata", std::nullopt, std::nullopt, false);
  quit.handle({Kind::Import, install().string()});
  quit.handle({Kind::Quit, {}});
  // No poll lies between Quit and this check, so handle() itself must have waited for the thread.
  EXPECT_FALSE(quit.importing());
  const auto outcome = quit.take_outcome();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(std::holds_alternative<Outcome::Quit>(outcome->value));
  EXPECT_EQ(bv_import::testing::tree_snapshot(dir / "gamedata"), before);
  // A stopped import must also leave no gamedata.tmp folder beside the target.
  EXPECT_FALSE(fs::exists(dir / "gamedata.tmp"));
}

TEST(SetupFlow, FolderDialogAnswers) {
  TempDir dir("setup_flow_browse");
  // The blanks around the path are deliberate: the dialog must start in the trimmed folder. The
  // last argument allows browsing.
  SetupFlow flow(false, dir / "gamedata", "  " + dir.path().string() + " ", std::nullopt, true);
  std::vector<fs::path> starts;
  // The promise stands in for the dialog, so the test decides when the answer arrives.
  std::promise<std::optional<fs::path>> answer;
  // A promise hands out its future once and throws on a second get_future(), so a second Browse
  // that reached this function would fail loudly as well as add a second start.
  flow.browser = [&](const fs::path& start) {
    starts.push_back(start);
    return answer.get_future();
  };
  flow.handle({Kind::Browse, {}});
  flow.handle({Kind::Browse, {}});  // a dialog is open already
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], dir.path()) << "the trimmed folder text";
  EXPECT_TRUE(flow.state.choosing);
  // The future has no value yet; poll() must look at it without waiting, or the screen would
  // freeze while the dialog is open.
  flow.poll();
  EXPECT_TRUE(flow.state.choosing) << "no answer yet";
  // This folder does not exist. The answer is still taken over as the path, and the check that
  // runs at once reports it, without an Import action.
  answer.set_value(dir / "nowhere");
  flow.poll();
  EXPECT_FALSE(flow.state.choosing);
  EXPECT_EQ(flow.state.path, (dir / "nowhere").string());
  EXPECT_TRUE(flow.state.error) << "tested at once";

  // A dialog that could not run turns browsing off.
  std::promise<std::optional<fs::path>> broken;
  flow.browser = [&](const fs::path&) { return broken.get_future(); };
  flow.handle({Kind::Browse, {}});
  // The failure travels through the future and surfaces when poll() reads it. It must be caught
  // there and turned into can_browse = false.
  broken.set_exception(std::make_exception_ptr(std::runtime_error("no dialog")));
  flow.poll();
  EXPECT_FALSE(flow.state.choosing);
  EXPECT_FALSE(flow.state.can_browse);
}

TEST(SetupFlow, DialogAvailabilityAndTimeStamps) {
  TempDir dir("setup_flow_dialog");
  // The arguments are the bus address and the program search path. An empty address counts as
  // none, and the folder on the path holds no zenity.
  EXPECT_FALSE(bv_engine::gamedata::dialog_available("", dir.path().c_str()));
  // A bus address alone is no dialog: nothing answers there (folder_dialog_test asks a portal).
  EXPECT_FALSE(bv_engine::gamedata::dialog_available((dir / "no-bus").string().insert(0, "unix:path=").c_str(), nullptr));
  fs::create_directories(dir / "bin" / "zenity");  // a folder of that name is not the program
  // A search path entry that does not exist is passed over, so the check goes on to the next one.
  const std::string path = "/nonexistent:" + (dir / "bin").string();
  EXPECT_FALSE(bv_engine::gamedata::dialog_available(nullptr, path.c_str()));
  fs::create_directories(dir / "bin2");
  // Written as a plain file without execute permission, and still accepted: the check goes by name
  // and file type.
  std::ofstream(dir / "bin2" / "zenity") << "#!/bin/sh\n";
  // The folder named zenity comes before the real file here, so the search must go on past the
  // wrong match.
  const std::string path2 = path + ":" + (dir / "bin2").string();
  EXPECT_TRUE(bv_engine::gamedata::dialog_available(nullptr, path2.c_str()));

  // The full time is 09:07:59; the seconds are cut off, not rounded up to 09:08.
  EXPECT_EQ(bv_engine::gamedata::time_stamp(1933146479), "2031-04-05 09:07 UTC");
  // Times before 1970 are clamped to the epoch; -5 would otherwise print as 23:59 on the last day
  // of 1969.
  EXPECT_EQ(bv_engine::gamedata::time_stamp(-5), "1970-01-01 00:00 UTC");
}

}  // namespace
