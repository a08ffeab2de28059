// Game data: where an import goes, whether a tree is present or stale, the import job on its
// own thread with its log, and handing folders and links to the desktop.
#pragma once

#include <atomic>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pthread.h>

#include <tl/expected.hpp>

#include "bv_import/import.hpp"

namespace bv_engine::fs {
class GameFs;
}
namespace bv_engine::log {
class Logger;
}
namespace bv_engine::shell {
class Shell;
}

namespace bv_engine::gamedata {

// Whether the asset tree at `dir` holds an imported game.
bool present(const std::filesystem::path& dir);

// Whether the program's own files in the tree must be rewritten: its marker names another
// version, or it has no marker and is one of the standard places of an imported tree.
bool stale(const std::filesystem::path& dir);

// Rewrites the program's own files in the tree; reports the outcome on standard error and never
// stops the caller.
void refresh_ours(const std::filesystem::path& dir);

// Where an import goes: the asset path itself when it ends in "gamedata" or was given
// explicitly, else the layout's default import target.
std::filesystem::path target_for(const std::filesystem::path& assets, bool given);

// The importer's options for an install root and a target tree; with `pictures` they carry the
// engine's mission-picture renderer, without it the importer draws its stand-in pictures. The
// renderer's studios are opened on threads of their own when the import tells how many pictures
// it draws at once (`prepare_pictures`), so its first pictures find them open.
bv_import::import::Options options(const std::filesystem::path& root, const std::filesystem::path& target,
                                   bool pictures);

// The engine's mission-picture renderer for the importer: each job's mission drawn offscreen
// (pads posed at 1.0 s, supersampling 2) into a 1528 x 528 picture at the job's path under the
// tree. Without an OpenGL context every job fails with "no OpenGL context to draw it: <reason>"
// (tried once per renderer), and the importer keeps its stand-in with that note. Calls may come
// from several threads at once: each draws in an offscreen studio of its own, taken from those
// that earlier calls left idle (their devices live as long as the renderer).
bv_import::import::PictureRenderer picture_renderer();

// The text of the import log: "OpenBV import of the Brimvale game data, <UTC time>", the
// "from:", "into:" and "result:" lines, an empty line, then the report's lines.
std::string log_text(const std::filesystem::path& source, const std::filesystem::path& target, bool ok,
                     const std::vector<std::string>& lines);

// Writes log_text to "import.log" in `logs` (created when missing); its path, or none when it
// could not be written.
std::optional<std::filesystem::path> write_log(const std::filesystem::path& logs, const std::string& text);

// The time as the preferences and logs write it: "2031-04-05 09:07 UTC" (UTC, to the minute; a
// time before 1970 counts as 1970).
std::string time_stamp(std::time_t when);

// Whether a native folder dialog can be shown: "zenity" is a regular file in a folder of PATH,
// or the desktop portal on the named session bus answers that its file chooser picks folders
// (a bus without a portal is not enough). The environment's values are passed in.
bool dialog_available(const char* dbus_address, const char* path);
bool dialog_available();

// The folder dialog "Locate your Brimvale installation" on a thread of its own, opening in
// `start` when that is a folder, else in HOME: the desktop portal's, asked on the session bus of
// DBUS_SESSION_BUS_ADDRESS, else "zenity" (started with an argument vector). The future gives
// the chosen folder or none (cancelled); it holds an exception (a closed queue) when neither
// dialog could run.
std::future<std::optional<std::filesystem::path>> browse(const std::filesystem::path& start);

// Records where the game data came from and when in the shell's preferences, and saves them.
void record_source(shell::Shell& shell, fs::GameFs& files, log::Logger& log,
                   const std::filesystem::path& source);

// One import running on the thread "import" (64 MiB stack). The job publishes the importer's
// latest progress record and takes a cancel request at any time; `join` gives the outcome.
class ImportJob {
 public:
  using Result = tl::expected<bv_import::import::Report, bv_import::import::InstallError>;

  // Puts the job's own progress sink and cancel flag into `options` and starts the thread. When
  // no thread can be started, the job ends at once with the failure "cannot start the import:
  // <reason>".
  static std::unique_ptr<ImportJob> start(bv_import::import::Options options);
  ~ImportJob();
  ImportJob(const ImportJob&) = delete;
  ImportJob& operator=(const ImportJob&) = delete;

  // A copy of the latest progress record; none before the first.
  std::optional<bv_import::import::Progress> progress() const;
  // Asks the import to stop at its next step.
  void cancel() { cancel_->store(true); }
  // Whether the import thread has ended.
  bool finished() const { return finished_.load(); }
  // Waits for the thread and gives install's outcome (once; later calls fail with "no import").
  [[nodiscard]] Result join();

  const std::filesystem::path& source() const { return source_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  ImportJob() = default;
  static void* main(void* job);

  std::filesystem::path source_;
  std::filesystem::path target_;
  mutable std::mutex mutex_;
  std::optional<bv_import::import::Progress> progress_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> finished_{false};
  bv_import::import::Options options_;
  std::optional<Result> result_;
  std::optional<pthread_t> thread_;
};

}  // namespace bv_engine::gamedata
