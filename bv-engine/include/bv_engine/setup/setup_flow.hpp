// The logic behind the first-run and re-import setup screen: it reacts to the screen's actions,
// checks the chosen Brimvale folder, runs the import on its own thread, copies the progress and
// the result into the screen's state and finally hands the launcher an outcome. The one-shot
// import mode drives the same flow without a screen (`run_blocking`).
#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "bv_engine/setup/gamedata.hpp"
#include "bv_import/import.hpp"
#include "bv_menu/screens/setup.hpp"

namespace bv_engine::gamedata {

// How the flow ended.
struct Outcome {
  // The target now holds the imported game data.
  struct Imported {
    std::filesystem::path target;
    std::optional<std::string> source;
    bv_import::import::Report report;
  };
  // Leave the setup and play with the data already there (re-import only).
  struct Play {};
  struct Quit {};
  std::variant<Imported, Play, Quit> value;
};

// A folder dialog's answer: the chosen folder, or none when the user cancelled. A queue closed
// without an answer means the dialog could not run.
using PickerQueue = std::future<std::optional<std::filesystem::path>>;

class SetupFlow {
 public:
  using SetupAction = bv_menu::screens::setup::SetupAction;
  // Starts the folder dialog in a start folder; its queue.
  using Browser = std::function<PickerQueue(const std::filesystem::path& start)>;

  // A flow for a first start or a re-import into `target`, the folder field holding `source`.
  // `logs` is where the import log goes (none: no log file); `dialog` says whether a native
  // folder dialog can be shown.
  SetupFlow(bool reimport, std::filesystem::path target, std::optional<std::string> source,
            std::optional<std::filesystem::path> logs, bool dialog);
  // The flow as the program makes it: the import log in "logs" of the data directory the crash
  // reports use (else of the default one), the folder dialog when one can be shown.
  static SetupFlow make(bool reimport, std::filesystem::path target, std::optional<std::string> source);
  ~SetupFlow();
  SetupFlow(SetupFlow&&) noexcept = default;
  SetupFlow& operator=(SetupFlow&&) noexcept = default;

  void handle(const SetupAction& action);
  // Once per frame: the folder dialog's answer, the import's progress and its end.
  void poll();
  // Opened after a program update: imports again at once from a folder that still exists.
  void refresh();
  // Shows a failed import: writes the log, keeps the headline with the folder field and shows
  // the report.
  void failed(const std::string& source, const std::string& headline, const std::vector<std::string>& details);
  // Writes the import log; its path, or none.
  std::optional<std::filesystem::path> write_log(const std::string& source, bool ok,
                                                 const std::vector<std::string>& lines);

  // Runs an import of `source` to its end on this thread, printing the progress as
  // "  <percent>%  <phase>" lines on standard error; the report or the error text.
  [[nodiscard]] tl::expected<bv_import::import::Report, std::string> run_blocking(const std::string& source);

  bool importing() const noexcept { return job_ != nullptr; }
  bool has_pending() const noexcept { return pending_.has_value(); }
  std::optional<Outcome> take_outcome() { return std::exchange(outcome_, std::nullopt); }
  const std::filesystem::path& target() const noexcept { return target_; }

  bv_menu::screens::setup::SetupState state;
  // Starts folder dialogs; `browse` by default. Tests put a fake here.
  Browser browser;
  // Imports render the mission pictures (else the importer's stand-ins are kept).
  bool pictures = true;

 private:
  void start_import(const std::string& folder);
  void finish_job();

  std::optional<PickerQueue> picker_;
  std::filesystem::path target_;
  std::unique_ptr<ImportJob> job_;
  std::optional<std::filesystem::path> logs_;
  std::optional<Outcome::Imported> pending_;
  std::optional<Outcome> outcome_;
};

// "  <percent>%  <phase label>\n", the percentage right-aligned in three columns (a total of 0
// counts as 1).
std::string progress_line(std::string_view phase, std::size_t done, std::size_t total);

// "The import failed: <first>; <second> (and <n> more problems)." and the "Problems (<n>):"
// detail lines of an importer's failure text.
std::pair<std::string, std::vector<std::string>> failure_report(const std::string& text);

}  // namespace bv_engine::gamedata
