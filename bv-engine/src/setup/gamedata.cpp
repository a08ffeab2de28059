/*
 * Finds, checks and imports the game data, and keeps a record of the import. options() prepares an
 * import's settings, if wanted with a picture renderer that draws from a shared pool of studios.
 * ImportJob::start takes those settings and runs the import on a thread of its own, which reports
 * progress under a mutex; join() hands out the result once. browse() likewise asks for a folder on
 * a separate thread and answers through a future.
 */
#include "bv_engine/setup/gamedata.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/layout.hpp"
#include "bv_base/text.hpp"
#include "bv_base/user_file.hpp"
#include "bv_engine/setup/portal.hpp"
#include "bv_engine/shell/shell.hpp"
#include "bv_engine/view/mission_picture.hpp"
#include "bv_import/child.hpp"
#include "bv_import/import.hpp"

namespace bv_engine::gamedata {

bool present(const std::filesystem::path& dir) { return bv_assets::testdata::present_in(dir); }

bool stale(const std::filesystem::path& dir) {
  const auto marker = bv_assets::read_regular_file(dir / bv_import::import::kMarkerName, 4096);
  // A readable marker settles the question alone; trimming lets it end in a newline and still
  // match.
  if (marker) return bv_base::text::trim(*marker) != bv_import::import::kOursVersion;
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(dir, ec);
  // Without a marker the directory is stale only if it is one of the known import places. One that
  // cannot be resolved is not taken for such a place.
  if (ec) return false;
  for (const auto& place : bv_assets::layout::imported_candidates()) {
    // Each place has its own error code, so one that does not exist is skipped and the search goes
    // on.
    std::error_code place_ec;
    const auto resolved = std::filesystem::canonical(place, place_ec);
    if (!place_ec && resolved == canonical) return true;
  }
  return false;
}

void refresh_ours(const std::filesystem::path& dir) {
  // Three outcomes: an error is printed and not passed on, true is reported as an update, and
  // false, nothing rewritten, stays silent.
  const auto rewritten = bv_import::import::refresh_ours(dir);
  if (!rewritten)
    fmt::print(stderr, "game data: the built-in files in {} not updated: {}\n", dir.string(),
               rewritten.error());
  else if (*rewritten)
    fmt::print(stderr, "game data: the built-in files in {} updated to {}\n", dir.string(),
               bv_import::import::kOursVersion);
}

std::filesystem::path target_for(const std::filesystem::path& assets, bool given) {
  // An explicitly given path is kept whatever its name. Otherwise /x/gamedata is kept, while
  // /x/other gives way to the layout's import target. A trailing slash makes filename() empty, so
  // /x/gamedata/ gives way too.
  if (given || assets.filename() == "gamedata") return assets;
  return bv_assets::layout::import_target();
}

namespace {

using StudioOpened = tl::expected<std::unique_ptr<mission_picture::Studio>, std::string>;

// The studios of one renderer, each lent to one call at a time: a picture drawn in the studio of
// an earlier one keeps its device, pipelines and targets instead of making them anew. A machine
// without a GPU context fails every picture the same way: it is found out once.
struct Studios {
  // Guards the three fields below. It is held while studios change hands, not while one is opened
  // by a call or drawn in.
  std::mutex mutex;
  std::optional<std::string> no_gpu;
  std::vector<std::unique_ptr<mission_picture::Studio>> idle;
  std::vector<std::future<StudioOpened>> opening;  // opened ahead of the calls, on threads of their own
};

// A studio opened on this thread and left current on none, for whichever thread draws in it.
[[nodiscard]] StudioOpened open_released() {
  auto opened = mission_picture::Studio::open();
  if (opened) (*opened)->release();
  return opened;
}

// A call takes an idle studio first, then one being opened, and opens its own only when both lists
// are empty. With one idle and one opening, three calls at once get the idle one, the pending one
// and a new one. The shared pointer keeps the pool alive as long as a renderer exists.
bv_import::import::PictureRenderer draw_in(std::shared_ptr<Studios> shared) {
  return [shared](const std::filesystem::path& tree,
                  const bv_import::import::PictureJob& job) -> tl::expected<void, std::string> {
    std::unique_ptr<mission_picture::Studio> studio;
    std::optional<std::future<StudioOpened>> pending;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->no_gpu) return tl::unexpected(*shared->no_gpu);
      if (!shared->idle.empty()) {
        studio = std::move(shared->idle.back());
        shared->idle.pop_back();
      } else if (!shared->opening.empty()) {
        pending = std::move(shared->opening.back());
        shared->opening.pop_back();
      }
    }
    try {
      if (!studio) {
        // Waiting for a pending studio happens outside the lock, so other calls can meanwhile take
        // and return theirs.
        auto opened = pending ? pending->get() : mission_picture::Studio::open();
        if (!opened) {
          std::lock_guard lock(shared->mutex);
          shared->no_gpu = opened.error();
          return tl::unexpected(opened.error());
        }
        studio = std::move(*opened);
      }
      auto drawn = mission_picture::render_for_import(*studio, tree, job);
      // Must come before the studio goes back to the pool, as the next call may draw in it from
      // another thread. A picture that failed with an error still returns its studio.
      studio->release();
      std::lock_guard lock(shared->mutex);
      shared->idle.push_back(std::move(studio));
      return drawn;
    } catch (const std::exception&) {
      // After an exception the studio is destroyed instead of going back to the pool. no_gpu stays
      // unset, so later pictures are still tried.
      return tl::unexpected(std::string("the renderer failed"));
    }
  };
}

}  // namespace

bv_import::import::Options options(const std::filesystem::path& root, const std::filesystem::path& target,
                                   bool pictures) {
  auto made = bv_import::import::Options::make(root, target);
  if (pictures) {
    // Both callbacks hold the same pool, which is how the renderer finds the studios opened ahead.
    auto studios = std::make_shared<Studios>();
    made.pictures = draw_in(studios);
    // Opening a device takes a tenth of a second or more: the import's first pictures find
    // theirs open.
    made.prepare_pictures = [studios](std::size_t at_once) {
      std::lock_guard lock(studios->mutex);
      // Studios already idle or opening count: for four at once with one idle, three are started.
      // Those lent out at the moment do not count. The new threads never take this mutex, so
      // starting them under it cannot deadlock.
      while (studios->idle.size() + studios->opening.size() < at_once) {
        try {
          studios->opening.push_back(std::async(std::launch::async, open_released));
        } catch (const std::system_error&) {
          break;  // no thread: the calls open their own
        }
      }
    };
  }
  return made;
}

// Each renderer made here has a fresh pool and nothing opened ahead, so its first picture opens a
// studio itself.
bv_import::import::PictureRenderer picture_renderer() { return draw_in(std::make_shared<Studios>()); }

std::string time_stamp(std::time_t when) {
  // Times before the epoch are clamped: -5 prints as 1970-01-01 00:00 UTC.
  return fmt::format("{:%Y-%m-%d %H:%M} UTC", fmt::gmtime(std::max<std::time_t>(when, 0)));
}

std::string log_text(const std::filesystem::path& source, const std::filesystem::path& target, bool ok,
                     const std::vector<std::string>& lines) {
  std::string text = fmt::format("OpenBV import of the Brimvale game data, {}\n", time_stamp(std::time(nullptr)));
  text += fmt::format("from: {}\ninto: {}\nresult: {}\n\n", source.string(), target.string(), ok ? "imported" : "failed");
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

namespace {

bool zenity_on_path(const char* path) {
  if (!path) return false;
  std::string_view dirs(path);
  while (true) {
    const auto colon = dirs.find(':');
    // Without a further colon the count is npos and substr takes the whole rest. "/usr/bin::/bin"
    // gives /usr/bin, an empty entry that is skipped, and /bin.
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(std::filesystem::path(dir) / "zenity", ec)) return true;
    }
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

bool dialog_available(const char* dbus_address, const char* path) {
  // zenity first: looking at PATH costs nothing, a question on the bus may take a while.
  if (zenity_on_path(path)) return true;
  // An empty bus address counts as none, so the portal is not asked.
  return dbus_address && *dbus_address && portal::folder_chooser_answers(dbus_address);
}

bool dialog_available() { return dialog_available(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("PATH")); }

// Returns at once. The future yields the folder, or nullopt when the user cancelled, or throws
// from get() when no dialog could be shown.
std::future<std::optional<std::filesystem::path>> browse(const std::filesystem::path& start) {
  static constexpr const char* kTitle = "Locate your Brimvale installation";
  std::promise<std::optional<std::filesystem::path>> promise;
  auto answer = promise.get_future();
  std::filesystem::path folder;
  std::error_code ec;
  const char* home = std::getenv("HOME");
  // A start that is empty or no directory falls back to HOME; if that is unset too, the dialog
  // opens without a suggestion.
  if (!start.empty() && std::filesystem::is_directory(start, ec)) {
    folder = start;
  } else if (home && *home) {
    folder = home;
  }
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string address = bus ? bus : "";
  std::vector<std::string> args{"--file-selection", "--directory", "--no-markup", fmt::format("--title={}", kTitle)};
  // Joining with an empty path adds a closing slash, /home/a becoming /home/a/, so that zenity
  // opens inside the folder and does not select it in its parent.
  if (!folder.empty()) args.push_back("--filename=" + (folder / "").string());
  try {
    // The thread is detached and may outlive this call, so it owns all it uses; kTitle is static
    // and needs no capture. A future from a promise does not block when dropped, so a caller may
    // walk away from an open dialog.
    std::thread([promise = std::move(promise), args = std::move(args), address = std::move(address),
                 folder = std::move(folder)]() mutable {
      // The desktop portal's dialog first; zenity when no portal could show one.
      const portal::Choice choice = portal::choose_folder(address, kTitle, folder);
      if (choice.kind == portal::Choice::Kind::chosen) {
        promise.set_value(choice.folder);
        return;
      }
      if (choice.kind == portal::Choice::Kind::cancelled) {
        promise.set_value(std::nullopt);
        return;
      }
      const auto ran = bv_import::child::run("zenity", args, nullptr);
      // Status 1 is the dialog's Cancel; anything else that is not a success means no dialog.
      if (!ran || (!ran->success && ran->status != "exit status: 1")) {
        promise.set_exception(std::make_exception_ptr(std::runtime_error("no folder dialog")));
        return;
      }
      // zenity ends the path with a newline, which is no part of it. After Cancel the text is
      // empty and becomes nullopt below.
      std::string chosen = ran->success ? ran->out : std::string();
      while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
      promise.set_value(chosen.empty() ? std::nullopt : std::optional<std::filesystem::path>(chosen));
    }).detach();
  } catch (const std::system_error&) {
    bv_base::fatal("failed to spawn thread");
  }
  return answer;
}

std::optional<std::filesystem::path> write_log(const std::filesystem::path& logs, const std::string& text) {
  const auto path = logs / "import.log";
  if (!bv_base::user_file::write_atomic(path, text, bv_base::user_file::kPrivateFile)) return std::nullopt;
  return path;
}

void record_source(shell::Shell& shell, fs::GameFs& files, log::Logger& log,
                   const std::filesystem::path& source) {
  shell::set_pref(shell, "game_data.source", source.string());
  // The time recorded is that of this call, so it belongs right after a successful import.
  shell::set_pref(shell, "game_data.imported", time_stamp(std::time(nullptr)));
  shell::save_prefs(shell, files, log);
}

std::unique_ptr<ImportJob> ImportJob::start(bv_import::import::Options options) {
  std::unique_ptr<ImportJob> job(new ImportJob);
  // Both paths are copied here because options is moved into the job further down.
  job->source_ = options.root;
  job->target_ = options.data;
  ImportJob* self = job.get();
  // The callback holds a bare pointer to the job. That holds up because the job stays at one heap
  // address while its unique_ptr moves, and its destructor waits for the thread.
  options.progress = [self](const bv_import::import::Progress& p) {
    std::lock_guard lock(self->mutex_);
    self->progress_ = p;
  };
  options.cancel = job->cancel_;
  // Has to be in place before the thread is created, since main reads options_ without a lock.
  job->options_ = std::move(options);
  // pthreads are used directly because std::thread cannot set a stack size, here 64 MiB.
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, 64u * 1024 * 1024);
  pthread_t thread;
  const int rc = ::pthread_create(&thread, &attr, &ImportJob::main, self);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread_create returns its error code and does not set errno. The failure is stored like a
    // finished import, so callers need no separate path: join() finds no thread to wait for and
    // returns this error.
    job->result_ = tl::unexpected(bv_import::import::InstallError{
        bv_import::import::InstallError::Kind::failed, fmt::format("cannot start the import: {}", std::strerror(rc))});
    job->finished_ = true;
  } else {
    job->thread_ = thread;
  }
  return job;
}

void* ImportJob::main(void* arg) {
  auto* job = static_cast<ImportJob*>(arg);
  ::pthread_setname_np(::pthread_self(), "import");
  // This result stands if install throws before it can give one.
  Result result = tl::unexpected(bv_import::import::InstallError{bv_import::import::InstallError::Kind::failed,
                                                                  "the import stopped unexpectedly"});
  try {
    result = bv_import::import::install(job->options_);
  } catch (const std::exception&) {
    // Out of memory or threads: reported like any failed import.
  }
  // The picture renderer's idle studios (GPU devices with their targets) are freed here, on the
  // import's thread, rather than when the job is dropped; both callbacks hold them.
  job->options_.pictures = nullptr;
  job->options_.prepare_pictures = nullptr;
  job->result_ = std::move(result);
  // Set last, so result_ is already filled in when the job shows as finished.
  job->finished_ = true;
  return nullptr;
}

ImportJob::~ImportJob() {
  if (thread_) {
    // The thread works on this object's members, so it must end before they go. Cancelling first
    // shortens the wait; after join() thread_ is empty and nothing is waited for.
    cancel();
    ::pthread_join(*thread_, nullptr);
  }
}

std::optional<bv_import::import::Progress> ImportJob::progress() const {
  // The import's thread may be writing a new report, so the copy is made under the lock.
  std::lock_guard lock(mutex_);
  return progress_;
}

// Blocks until the import ends and does not cancel it.
ImportJob::Result ImportJob::join() {
  if (thread_) {
    ::pthread_join(*thread_, nullptr);
    // Joining a pthread twice is undefined, so the handle is dropped for later calls and the
    // destructor.
    thread_.reset();
  }
  if (!result_) {
    return tl::unexpected(bv_import::import::InstallError{bv_import::import::InstallError::Kind::failed, "no import"});
  }
  Result out = std::move(*result_);
  // The result is given out once; a second join() reports "no import".
  result_.reset();
  return out;
}

}  // namespace bv_engine::gamedata
