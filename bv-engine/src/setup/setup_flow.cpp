/*
 * Drives the import of the game data, from picking a folder to a finished report. handle() takes
 * the screen's actions and poll() moves background work along, so poll() has to be called
 * regularly while an import or a folder dialog is running. Both write to `state`, which the screen
 * shows. A finished import waits in pending_ until Continue turns it into the outcome; Back and
 * Quit set the outcome directly. run_blocking takes the same path without a screen by sending the
 * actions and polling itself.
 */
#include "bv_engine/setup/setup_flow.hpp"

#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_base/user_file.hpp"
#include "bv_engine/desktop/opener.hpp"
#include "bv_engine/files/fs.hpp"
#include "bv_engine/logging/crash.hpp"
#include "bv_import/locate.hpp"
#include "bv_import/mapping.hpp"

namespace bv_engine::gamedata {

namespace {

using bv_import::import::InstallError;
using Kind = bv_menu::screens::setup::SetupAction::Kind;

// Returns at least one element, even for empty text, and "a\n" gives "a" and "". failure_report
// and write_log rely on this when they take the first or last line unchecked.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

constexpr std::string_view kVersion = "0.4.3";

}  // namespace

std::string progress_line(std::string_view phase, std::size_t done, std::size_t total) {
  // A total of 0 is replaced by 1 to avoid dividing by zero. The percentage rounds down: 1 of 3
  // prints 33.
  return fmt::format("  {:3}%  {}\n", done * 100 / (total == 0 ? 1 : total), phase);
}

// Builds a one-line headline and a full list. For "a\nb\nc\nd" the headline is "The import failed:
// a; b (and 2 more problems)." and the details are "Problems (4):" followed by all four lines,
// indented.
std::pair<std::string, std::vector<std::string>> failure_report(const std::string& text) {
  const auto lines = split_lines(text);
  std::string joined = lines[0];
  if (lines.size() >= 2) joined += "; " + lines[1];
  if (lines.size() >= 3) joined += fmt::format(" (and {} more problems)", lines.size() - 2);
  std::vector<std::string> details{fmt::format("Problems ({}):", lines.size())};
  for (const std::string& line : lines) details.push_back("  " + line);
  return {fmt::format("The import failed: {}.", joined), std::move(details)};
}

SetupFlow::SetupFlow(bool reimport, std::filesystem::path target, std::optional<std::string> source,
                     std::optional<std::filesystem::path> logs, bool dialog)
    : state(bv_menu::screens::setup::SetupState::make(reimport)),
      browser(browse),
      target_(std::move(target)),
      logs_(std::move(logs)) {
  state.path = source.value_or("");
  state.data_dir = target_.string();
  state.can_browse = dialog;
}

SetupFlow SetupFlow::make(bool reimport, std::filesystem::path target, std::optional<std::string> source) {
  const auto data = crash::data_dir().value_or(fs::default_data_dir());
  return SetupFlow(reimport, std::move(target), std::move(source), data / "logs", dialog_available());
}

SetupFlow::~SetupFlow() {
  // A flow dropped during an import stops it and waits: the importer then leaves the old tree.
  if (job_) {
    job_->cancel();
    (void)job_->join();
  }
}

void SetupFlow::handle(const SetupAction& action) {
  switch (action.kind) {
    case Kind::Import: {
      // One import at a time: a second request is ignored while a job is held.
      if (job_) return;
      state.notice.reset();
      state.report.reset();
      start_import(action.folder);
      return;
    }
    case Kind::Cancel:
      if (job_) {
        // Only asks the job to stop. The job stays in place until poll() sees it finish, and
        // finish_job then clears the cancelling flag.
        job_->cancel();
        state.cancelling = true;
      }
      return;
    case Kind::Back:
      // Leaving without an import is possible only on a reimport and while no job is held.
      if (!job_ && state.reimport) outcome_ = Outcome{Outcome::Play{}};
      return;
    case Kind::Quit:
      if (job_) {
        // Unlike Cancel, Quit waits for the job to end before it sets the outcome, so this call
        // can block.
        job_->cancel();
        (void)job_->join();
        // Without this the destructor would cancel and join the same job again.
        job_.reset();
      }
      outcome_ = Outcome{Outcome::Quit{}};
      return;
    case Kind::OpenLog:
      if (logs_) {
        if (auto opened = desktop::open_folder(*logs_); !opened) std::fprintf(stderr, "import: %s\n", opened.error().c_str());
      }
      return;
    case Kind::Continue:
      state.report.reset();
      // The exchange empties pending_, so a second Continue cannot deliver the same import twice.
      // After a failed import this action just closes the report.
      if (pending_) outcome_ = Outcome{std::move(*std::exchange(pending_, std::nullopt))};
      return;
    case Kind::Browse:
      if (picker_ || job_ || !browser) return;
      picker_ = browser(std::filesystem::path(std::string(bv_base::text::trim(state.path))));
      state.choosing = true;
      return;
  }
}

// Checks the folder before any job starts. A folder without a usable root only sets state.error;
// an install with missing files also gets a report and a log through failed().
void SetupFlow::start_import(const std::string& folder) {
  const auto root = bv_import::locate::find_root(std::string_view(folder));
  if (!root) {
    state.error = root.error();
    return;
  }
  // The field now shows the root that was found, which may differ from the folder that was passed
  // in.
  state.path = root->string();
  const auto missing = bv_import::locate::missing_required(*root, bv_import::mapping::Mapping::builtin());
  if (!missing.empty()) {
    std::vector<std::string> details{fmt::format("Missing from the install ({}):", missing.size())};
    for (const std::string& path : missing) details.push_back("  " + path);
    failed(root->string(), bv_import::locate::incomplete(*root, missing), details);
    return;
  }
  state.error.reset();
  // Set here so that there is progress to show before the first poll().
  state.progress = bv_menu::screens::setup::SetupProgress{"Preparing", "", 0, 0};
  state.cancelling = false;
  job_ = ImportJob::start(options(*root, target_, pictures));
}

void SetupFlow::poll() {
  // A zero wait only asks whether the dialog has answered, so poll() does not block on it.
  if (picker_ && picker_->wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    // picker_ is cleared before get(), which rethrows what the dialog threw; either way a later
    // Browse is not blocked by the old one.
    auto queue = std::move(*picker_);
    picker_.reset();
    state.choosing = false;
    try {
      // An empty answer leaves the path and any earlier error as they were.
      if (const auto chosen = queue.get()) {
        state.error.reset();
        state.path = chosen->string();
        // Checks the choice early to show an error, but does not start the import or replace the
        // path with the root.
        if (const auto root = bv_import::locate::find_root(std::string_view(state.path)); !root)
          state.error = root.error();
      }
    } catch (const std::exception&) {
      // The dialog could not run: the screen asks for a typed path from now on.
      state.can_browse = false;
    }
  }
  if (job_) {
    if (const auto p = job_->progress())
      state.progress = bv_menu::screens::setup::SetupProgress{std::string(bv_import::import::phase_label(p->phase)),
                                                             p->label, p->done, p->total};
    // Comes after the progress update, because finish_job takes the job away and clears the
    // progress.
    if (job_->finished()) finish_job();
  }
}

void SetupFlow::finish_job() {
  auto job = std::move(job_);
  const std::string source = job->source().string();
  auto result = job->join();
  state.progress.reset();
  state.cancelling = false;
  if (!result) {
    // A cancelled import leaves a notice only: no error, no report and no log.
    if (result.error().kind == InstallError::Kind::cancelled) {
      state.notice = "Import cancelled; nothing was changed.";
      return;
    }
    const auto [headline, details] = failure_report(result.error().message);
    failed(source, headline, details);
    return;
  }
  const auto lines = result->lines();
  const auto log = write_log(source, true, lines);
  bv_menu::screens::setup::SetupReport report;
  // The first line is the summary and the rest is the body, so the report must have at least one
  // line.
  report.summary = lines.front();
  report.lines.assign(lines.begin() + 1, lines.end());
  report.log = log ? log->string() : std::string();
  report.ok = true;
  state.report = std::move(report);
  pending_ = Outcome::Imported{target_, source, std::move(*result)};
}

// Serves both an install with missing files and a job that failed. The headline goes into the log,
// the error and the report; the error names the log file only if one was written.
void SetupFlow::failed(const std::string& source, const std::string& headline,
                       const std::vector<std::string>& details) {
  std::vector<std::string> lines{headline};
  lines.insert(lines.end(), details.begin(), details.end());
  const auto log = write_log(source, false, lines);
  state.error = log ? fmt::format("{} The full report is in {}.", headline, log->string()) : headline;
  state.report = bv_menu::screens::setup::SetupReport{headline, details, log ? log->string() : std::string(), false};
}

std::optional<std::filesystem::path> SetupFlow::write_log(const std::string& source, bool ok,
                                                          const std::vector<std::string>& lines) {
  const std::string text = log_text(source, target_, ok, lines);
  auto printed = split_lines(text);
  if (printed.back().empty()) printed.pop_back();  // after the final line feed
  // Goes to stderr even when there is no log folder or the file cannot be written.
  for (const std::string& line : printed) fmt::print(stderr, "import: {}\n", line);
  if (!logs_) return std::nullopt;
  if (!bv_base::user_file::create_folder(*logs_, bv_base::user_file::kUserFolder)) return std::nullopt;
  // The qualifier is needed: a plain write_log would find this member instead of the namespace
  // function.
  return gamedata::write_log(*logs_, text);
}

void SetupFlow::refresh() {
  std::error_code ec;
  const std::string folder(bv_base::text::trim(state.path));
  // The error_code overload keeps an unreadable path from throwing; it just counts as no folder.
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) handle({Kind::Import, folder});
  // Set after handle(), which clears the notice when it takes an Import. job_ tells whether the
  // refresh really began.
  state.notice = job_ ? fmt::format("Updated to {}: refreshing the game data from your Brimvale folder.", kVersion)
                      : fmt::format("Updated to {}: import the game data again from your Brimvale folder (Back "
                                    "keeps the current data).",
                                    kVersion);
}

tl::expected<bv_import::import::Report, std::string> SetupFlow::run_blocking(const std::string& source) {
  // If the folder is rejected, no job is set, the loop is skipped and state.error is returned
  // below.
  handle({Kind::Import, source});
  std::optional<std::pair<std::string, std::size_t>> shown;  // phase label and 5 % step
  while (job_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    poll();
    // poll() clears the progress when it finishes the job, so there may be nothing left to print.
    if (!state.progress) continue;
    const auto& p = *state.progress;
    const std::size_t total = p.total == 0 ? 1 : p.total;
    // Prints once per phase and 5 % step: with a total of 50, 5 to 7 are all step 2 and 8 starts
    // step 3.
    const std::pair now{p.phase, p.done * 20 / total};
    if (shown == now) continue;
    shown = now;
    std::fputs(progress_line(p.phase, p.done, p.total).c_str(), stderr);
  }
  // Stands in for the user's Continue, which moves the pending import into the outcome read next.
  if (pending_) handle({Kind::Continue, {}});
  if (auto outcome = take_outcome()) {
    if (auto* imported = std::get_if<Outcome::Imported>(&outcome->value)) return std::move(imported->report);
  }
  if (state.error) return tl::unexpected(*state.error);
  if (state.report) return tl::unexpected(state.report->summary);
  return tl::unexpected(std::string("the import did not run"));
}

}  // namespace bv_engine::gamedata
