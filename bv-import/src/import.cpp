// The import job: own files, the three passes over the recipe, the report, and the install step
// that swaps the new tree into place. The per-entry conversions are in import_entry.cpp.
#include "bv_import/import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/layout.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/heap.hpp"
#include "bv_base/processors.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_import/locate.hpp"
#include "bv_import/own_files.hpp"
#include "import_shared.hpp"
#include "display.hpp"

namespace bv_import::import {

namespace fs = std::filesystem;

namespace {


// Takes the error number as a value, so a caller can save errno before another call changes it.
std::string os_error(const fs::path& p, int err) {
  return fmt::format("{}: {}", display(p), std::strerror(err));
}

// A marker longer than this is no version text.
constexpr std::uintmax_t kMaxMarkerBytes = 4096;

// The pass an entry belongs to: 0 game files; 1 weapon effects and normal maps, which read only
// pass 0's assets, side by side so that neither waits on the other's longest file; 2 pictures,
// which read everything.
int pass_of(const mapping::How& how) {
  return std::visit(
      [](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, mapping::Recolour> || std::is_same_v<C, mapping::Sound> ||
                      std::is_same_v<C, mapping::NormalMap>)
          return 1;
        if constexpr (std::is_same_v<C, mapping::Picture>) return 2;
        // Kinds not named above land here, so a new kind that reads other assets needs a line of
        // its own.
        return 0;
      },
      how.value);
}
// Must be one more than the highest number pass_of returns; run would never make the entries of a
// pass beyond it.
constexpr int kPasses = 3;

// Mission pictures drawn at once, at most. Under the software renderer each holds its own large
// frame buffers and scene: four instead of two saved a tenth of the import's time for half again
// its peak memory, so two overlap one picture's scene and file with the other's drawing.
constexpr std::size_t kPictureWorkers = 2;

// Runs jobs on a few threads. `submit` waits while every thread is busy, so the caller's steps
// stay at most `threads` entries ahead of the work; without threads (none could be started) a
// job runs at once on the caller's thread.
class Workers {
 public:
  explicit Workers(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this] { serve(); });
      } catch (const std::system_error&) {
        // The threads already started are kept, so the pool may be smaller than asked for, or
        // empty.
        break;
      }
    }
  }
  ~Workers() {
    {
      // Setting the flag under the mutex keeps a thread from checking it, missing the notification
      // and then sleeping for good. Jobs still queued are run before the joins return.
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(std::function<void()> job) {
    if (threads_.empty()) {
      job();
      return;
    }
    std::unique_lock lock(mutex_);
    // Queued jobs count as well as running ones. With two threads, one job running and one queued,
    // a third submit waits until a job has finished.
    idle_.wait(lock, [&] { return busy_ + queue_.size() < threads_.size(); });
    queue_.push_back(std::move(job));
    wake_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // An empty queue is not enough, since the last job may have been taken and still be running.
    // Without threads both conditions hold at once.
    idle_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      // The wait has ended, so an empty queue here means closing_ is set. Testing the queue and
      // not the flag lets remaining jobs finish first.
      if (queue_.empty()) return;
      std::function<void()> job = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the same lock as the pop, so wait never sees an empty queue and no busy
      // thread while a job is in hand.
      ++busy_;
      lock.unlock();
      // Runs with the mutex free, so other threads can take jobs meanwhile. An exception leaving a
      // job would end the program through std::terminate; jobs should hand failures back as data,
      // as pass does with Made.
      job();
      lock.lock();
      --busy_;
      // submit and wait sleep on the same condition variable for different conditions, so waking a
      // single sleeper could pick one that cannot go on yet.
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t busy_ = 0;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

std::size_t worker_count(std::size_t asked) {
  // Zero means one worker for each available processor, and at least one.
  if (asked > 0) return asked;
  return std::max(1u, bv_base::processors::available());
}

// The threads that make a pass of `entries` entries; 0 when they are made on the calling thread.
std::size_t pass_threads(int number, std::size_t entries, std::size_t asked) {
  // A single entry gains nothing from a thread, so pass makes it directly.
  if (entries < 2) return 0;
  // Each picture's renderer spreads its drawing over every processor already and holds its own
  // frame buffers, so fewer pictures than processors are drawn side by side; that is enough to
  // fill the time one spends building its scene or writing its file.
  const std::size_t threads = std::min(worker_count(asked), entries);
  // With 8 workers asked for and 5 entries, an ordinary pass gets 5 threads and the picture pass
  // 2.
  return number == 2 ? std::min(threads, kPictureWorkers) : threads;
}

}  // namespace

// ---- phases, options, report

std::string_view phase_label(Phase phase) {
  // Indexed by the number of the Phase, so the order here must follow the enum. A value past the
  // end gets the first label.
  static constexpr std::string_view kLabels[] = {
      "Preparing",          "Copying bundled files", "Copying models",      "Converting textures",
      "Copying sounds",     "Converting maps",       "Making weapon effects", "Making normal maps",
      "Rendering mission pictures", "Finishing"};
  const auto i = static_cast<std::size_t>(phase);
  return i < std::size(kLabels) ? kLabels[i] : kLabels[0];
}

Phase phase_of(const mapping::Entry& entry) {
  return std::visit(
      [](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, mapping::Copy>) {
          // Copied files are told apart by extension alone, in any letter case: ".dts" is a model,
          // and anything else counts as a sound.
          return bv_base::text::ascii_lower(c.path).ends_with(".dts") ? Phase::models : Phase::sounds;
        } else if constexpr (std::is_same_v<C, mapping::Image> || std::is_same_v<C, mapping::Ifl> ||
                             std::is_same_v<C, mapping::Dml>) {
          return Phase::textures;
        } else if constexpr (std::is_same_v<C, mapping::Terrain> || std::is_same_v<C, mapping::Mission>) {
          return Phase::maps;
        } else if constexpr (std::is_same_v<C, mapping::Recolour> || std::is_same_v<C, mapping::Sound>) {
          return Phase::effects;
        } else if constexpr (std::is_same_v<C, mapping::NormalMap>) {
          return Phase::normal_maps;
        } else {
          // Takes every kind not named above, so a new kind would be shown as a mission picture
          // until it gets its own branch.
          return Phase::pictures;
        }
      },
      entry.how.value);
}

Options Options::make(fs::path root, fs::path data) {
  Options o;
  o.root = std::move(root);
  o.data = std::move(data);
  return o;
}

void Report::skip(std::string asset, std::string reason) {
  skipped.push_back({std::move(asset), std::move(reason)});
}

void Report::add_not_found(std::string game_path) {
  // Several entries can lack the same file, which is listed once. Paths are compared exactly, so
  // another letter case makes a second line.
  if (std::find(not_found.begin(), not_found.end(), game_path) == not_found.end())
    not_found.push_back(std::move(game_path));
}

std::vector<std::string> Report::lines() const {
  // Counts of zero are left out of the summary: 120 imported, 3 skipped and one warning give "120
  // files imported, 3 skipped, 1 warning."
  const auto part = [](std::size_t n, std::string_view what) {
    return n == 0 ? std::string() : fmt::format(", {} {}", n, what);
  };
  std::vector<std::string> out;
  out.push_back(fmt::format("{} files imported{}{}{}.", imported, part(skipped.size(), "skipped"),
                            part(not_found.size(), "optional files not found in the install"),
                            part(warnings.size(), warnings.size() == 1 ? "warning" : "warnings")));
  // One skipped slide is enough for this line.
  if (std::any_of(skipped.begin(), skipped.end(),
                  [](const Skipped& s) { return mapping::tutorial_slide(s.asset).has_value(); })) {
    out.emplace_back("The install has no tutorial art: the tutorial is not offered.");
  }
  const auto group = [&](std::string_view title, const std::vector<std::string>& items) {
    if (items.empty()) return;
    out.push_back(fmt::format("{} ({}):", title, items.size()));
    for (const std::string& item : items) out.push_back("  " + item);
  };
  std::vector<std::string> skips;
  for (const Skipped& s : skipped) skips.push_back(fmt::format("{}: {}", s.asset, s.reason));
  group("Skipped", skips);
  group("Not found in the install", not_found);
  group("Warnings", warnings);
  return out;
}

// ---- files and folders

fs::path sibling(const fs::path& path, std::string_view suffix) {
  // "a/b" with ".tmp" gives "a/b.tmp". Staying in the same folder lets install swap trees with
  // plain renames.
  fs::path p = path;
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "a/b/" names "a/b"
  if (p.has_filename() && p.filename() != "." && p.filename() != "..")
    return p.parent_path() / (p.filename().string() + std::string(suffix));
  // A path without a usable name, such as "/" or "..", gets "gamedata" and the suffix inside it.
  return p / ("gamedata" + std::string(suffix));
}

bool is_install(const fs::path& folder) {
  return bv_assets::find_ci(folder / "game/data/missions").has_value() &&
         bv_assets::find_ci(folder / "game/server/scripts").has_value();
}

bool replaceable_tree(const fs::path& folder) {
  std::error_code ec;
  // Looks at a link itself, so a dangling link is not mistaken for a free path; the directory test
  // below then refuses it.
  const auto status = fs::symlink_status(folder, ec);
  if (ec || status.type() == fs::file_type::not_found) return true;
  if (!fs::is_directory(folder, ec)) return false;
  // An empty folder may be replaced. A folder that cannot be read also compares equal to the end
  // iterator, and ec then turns the answer to false.
  if (fs::directory_iterator(folder, ec) == fs::directory_iterator()) return !ec;
  // A folder with content must carry the marker or be recognised as test data; otherwise install
  // refuses to move or delete it.
  return fs::exists(folder / kMarkerName, ec) || bv_assets::testdata::present_in(folder);
}

// Creates missing parent folders and replaces what the file held. A failure can leave a partly
// written file behind, which is why install builds a separate tree and swaps it in when complete.
tl::expected<void, std::string> write_file(const fs::path& path, std::string_view bytes) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return tl::unexpected(fmt::format("{}: {}", display(parent), ec.message()));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return tl::unexpected(os_error(path, errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A signal interrupted the call before anything was written, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return tl::unexpected(os_error(path, err));
    }
    // write may accept fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A delayed write error (a full disk on some file systems) shows only here.
  if (::close(fd) != 0 && errno != EINTR) return tl::unexpected(os_error(path, errno));
  return {};
}

// Returns false when the marker already holds the current version and true after rewriting the
// program's own files. A marker that is missing or cannot be read counts as out of date.
tl::expected<bool, std::string> refresh_ours(const fs::path& tree) {
  const auto marker = bv_assets::read_regular_file(tree / kMarkerName, kMaxMarkerBytes);
  if (marker && bv_base::utf8::trim(*marker) == kOursVersion) return false;
  for (const own_files::File& f : own_files::table()) {
    if (auto written = write_file(tree / f.path, f.bytes); !written) {
      return tl::unexpected(std::move(written.error()));
    }
  }
  return true;
}

// ---- the importer

Importer::Importer(Options options, const mapping::Mapping& recipe) {
  // Filled in here and afterwards held through a pointer to const, so the workers can read it side
  // by side without a lock.
  auto shared = std::make_shared<Shared>(std::move(options), recipe);
  for (const mapping::Entry& entry : recipe.files) {
    const std::string* game_path = std::visit(
        [](const auto& c) -> const std::string* {
          using C = std::remove_cvref_t<decltype(c)>;
          if constexpr (std::is_same_v<C, mapping::Image> || std::is_same_v<C, mapping::Dml>) {
            return &c.from;
          } else if constexpr (std::is_same_v<C, mapping::Copy> || std::is_same_v<C, mapping::Ifl> ||
                               std::is_same_v<C, mapping::Terrain> || std::is_same_v<C, mapping::Mission>) {
            return &c.path;
          } else {
            return nullptr;
          }
        },
        entry.how.value);
    // Keys are lower case, so lookups must lower their path too. When two entries name the same
    // game file the later one wins, and the replaced list below overrides both.
    if (game_path) shared->sources[bv_base::text::ascii_lower(*game_path)] = entry.asset;
  }
  for (const auto& [game_path, asset] : recipe.replaced) shared->sources[bv_base::text::ascii_lower(game_path)] = asset;
  shared_ = std::move(shared);
}

// Used for the workers: they share the options and recipe but have their own report, so making
// entries needs no lock on it.
Importer::Importer(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}

const Options& Importer::options() const { return shared_->options; }

// Without a cancel flag the run cannot be cancelled.
bool Importer::cancelled() const { return shared_->options.cancel && shared_->options.cancel->load(); }

tl::expected<void, std::string> Importer::not_cancelled() const {
  if (cancelled()) return tl::unexpected(std::string(kCancelled));
  return {};
}

// Turns an asset name into a path below the data folder. Empty names, a leading '/' and any ':'
// are refused in addition to the containment check.
tl::expected<fs::path, std::string> Importer::in_tree(std::string_view asset) const {
  // Asset paths come from the recipe; one that could leave the tree is refused all the same.
  if (auto path = bv_assets::resolve_contained(options().data, options().data, asset);
      path && !asset.empty() && !asset.starts_with('/') && asset.find(':') == std::string_view::npos) {
    return options().data / asset;
  }
  return tl::unexpected(fmt::format("{}: not a plain path inside the asset tree", asset));
}

tl::expected<void, std::string> Importer::step(Phase phase, std::string_view label) {
  // Checked before progress is reported, so a cancelled run announces no further entry.
  if (auto going = not_cancelled(); !going) return going;
  // Reported as an entry begins, so done_ is the number begun before it, not the number finished.
  // The maximum keeps the total from falling below that count.
  if (options().progress) options().progress(Progress{std::string(label), phase, done_, std::max(total_, done_)});
  ++done_;
  return {};
}

tl::expected<void, std::string> Importer::write(std::string_view asset, std::string_view bytes) {
  auto path = in_tree(asset);
  if (!path) return tl::unexpected(path.error());
  if (auto written = write_file(*path, bytes); !written) return written;
  // Counted after the write has succeeded, so failed files do not appear in the total.
  ++report_.imported;
  return {};
}

void Importer::wrote(std::string_view) { ++report_.imported; }

tl::expected<std::string, std::string> Importer::read_game_file(std::string_view game_path) const {
  const auto found = locate::game_file(options().root, game_path);
  // An absent file and one that is present but cannot be read give different messages.
  if (!found) return tl::unexpected(fmt::format("{}: not in the game install {}", game_path, display(options().root)));
  auto bytes = bv_assets::read_regular_file(*found, kMaxGameFileBytes);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", display(*found), bytes.error()));
  return bytes;
}

tl::expected<void, std::string> Importer::own_files() {
  for (const std::string& path : shared_->recipe.ours) {
    if (auto stepped = step(Phase::own_files, path); !stepped) return stepped;
    const auto bytes = own_files::find(path);
    if (!bytes) {
      // A missing own file ends the run at once, whereas errors of recipe entries are collected
      // and reported together.
      return tl::unexpected(
          fmt::format("{} (built-in file) is not built into this program; pass the directory that has it (--ours)", path));
    }
    if (auto written = write(path, *bytes); !written) return written;
  }
  return {};
}

// Decides on the calling thread whether an entry can be made at all, and notes the reason in its
// fragment. It reads report_, which pass updates after its workers are done, so it sees skips from
// earlier passes but not from the current one.
bool Importer::skip_before_making(const mapping::Entry& entry, Report& into) const {
  // Sources not made by an earlier pass.
  std::vector<std::string> sources;
  if (const auto* r = std::get_if<mapping::Recolour>(&entry.how.value)) sources = {r->from};
  if (const auto* n = std::get_if<mapping::NormalMap>(&entry.how.value)) sources = {n->path};
  if (const auto* s = std::get_if<mapping::Sound>(&entry.how.value)) sources = s->from;
  for (const std::string& source : sources) {
    const bool unmade = std::any_of(report_.skipped.begin(), report_.skipped.end(),
                                    [&](const Skipped& s) { return s.asset == source; });
    // One missing source is enough to skip the entry, even when others were made.
    if (unmade) {
      into.skip(entry.asset, fmt::format("made from {}, which was not imported", source));
      return true;
    }
  }
  // Optional entries whose required game files the install lacks.
  if (!entry.optional() || std::holds_alternative<mapping::Picture>(entry.how.value)) return false;
  const std::vector<std::string> required = entry.how.required_files();
  std::vector<std::string> lacking;
  bool required_lacking = false;
  for (const std::string& path : entry.how.game_files()) {
    if (locate::game_file(options().root, path)) continue;
    lacking.push_back(path);
    // A lacking file that is not required does not cause a skip by itself, but is listed once a
    // required one is missing too. If A is required and B is not, lacking B alone still lets the
    // entry be made, while lacking both reports both.
    if (std::find(required.begin(), required.end(), path) != required.end()) required_lacking = true;
  }
  if (!required_lacking) return false;
  for (const std::string& path : lacking) into.add_not_found(path);
  into.skip(entry.asset, mapping::tutorial_slide(entry.asset)
                             ? std::string("optional, not found: tutorial disabled")
                             : fmt::format("optional, not found: {}", fmt::join(lacking, ", ")));
  return true;
}

// Adds one entry's results to the main report. pass calls it in recipe order after the workers
// have finished, so the report does not depend on which thread was faster.
void Importer::merge(const mapping::Entry& entry, Report fragment, std::optional<std::string> error,
                     std::vector<std::string>& errors) {
  for (std::string& w : fragment.warnings) report_.warnings.push_back(std::move(w));
  for (Skipped& s : fragment.skipped) report_.skipped.push_back(std::move(s));
  for (std::string& p : fragment.not_found) report_.add_not_found(std::move(p));
  report_.imported += fragment.imported;
  if (!error) return;
  // An unreadable mission is left out and the import goes on. Errors of other kinds are collected,
  // and run fails on them at the end.
  if (const auto* m = std::get_if<mapping::Mission>(&entry.how.value)) {
    const bool compiled = locate::game_file(options().root, m->path + ".dso").has_value();
    report_.skip(entry.asset,
                 fmt::format("mission left out, its file could not be read ({}){}", *error,
                             compiled ? fmt::format("; the install also has {}.dso, a compiled copy the import does not read",
                                                    m->path)
                                      : std::string()));
    return;
  }
  errors.push_back(std::move(*error));
}

tl::expected<void, std::string> Importer::pass(int number, std::vector<std::string>& errors) {
  std::vector<const mapping::Entry*> entries;
  for (const mapping::Entry& entry : shared_->recipe.files) {
    if (pass_of(entry.how) == number) entries.push_back(&entry);
  }
  struct Made {
    Report fragment;
    std::optional<std::string> error;
    bool skipped = false;
  };
  // Sized in advance, so each job writes to its own slot and nothing moves under it. Being
  // declared before the workers, it also outlives them: their destructor joins the threads first.
  std::vector<Made> made(entries.size());
  std::optional<Workers> workers;
  if (const std::size_t threads = pass_threads(number, entries.size(), options().workers); threads > 0) {
    workers.emplace(threads);
  }
  std::optional<std::string> stopped;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const mapping::Entry& entry = *entries[i];
    if (auto stepped = step(phase_of(entry), entry.asset); !stepped) {
      // Leaves the loop without returning, so that jobs already submitted are waited for below.
      stopped = stepped.error();
      break;
    }
    made[i].skipped = skip_before_making(entry, made[i].fragment);
    if (made[i].skipped) continue;
    // entry refers to an element of the recipe, not to a loop variable, so the job may use it
    // after the loop has moved on. The index is copied because it changes.
    const auto make = [this, &entry, &made, i] {
      if (cancelled()) return;  // queued before the cancel, started after it
      Importer worker(shared_);
      auto result = worker.one(entry);
      made[i].fragment = std::move(worker.report_);
      if (!result) made[i].error = std::move(result.error());
    };
    if (workers) {
      workers->submit(make);
    } else {
      make();
    }
  }
  // No slot may be read before this, as a job could still be writing it.
  if (workers) workers->wait();
  // A cancel seen only by the entries still being made stops the run here.
  if (!stopped && cancelled()) stopped = std::string(kCancelled);
  // On a cancel the fragments are dropped unmerged, since run returns no report in that case.
  if (stopped) return tl::unexpected(std::move(*stopped));
  for (std::size_t i = 0; i < entries.size(); ++i) merge(*entries[i], std::move(made[i].fragment), std::move(made[i].error), errors);
  return {};
}

// Callable only on an expiring Importer, because the report is moved out at the end. The order is
// fixed: own files, folders, the passes by number, and last the marker.
tl::expected<Report, std::string> Importer::run() && {
  const Options& o = options();
  if (!is_install(o.root)) {
    return tl::unexpected(fmt::format("{}: not a Brimvale install (no game/data/missions, game/server/scripts)",
                                      display(o.root)));
  }
  std::error_code ec;
  fs::create_directories(o.data, ec);
  if (ec) return tl::unexpected(fmt::format("{}: {}", display(o.data), ec.message()));
  // One step for each own file and each recipe entry, skipped ones included: 40 and 960 give a
  // total of 1000.
  total_ = shared_->recipe.ours.size() + shared_->recipe.files.size();
  if (o.pictures && o.prepare_pictures) {
    // The renderer's studios are opened while the own files, game files and normal maps are
    // made, instead of by each picture thread as the last pass begins.
    const auto pictures = static_cast<std::size_t>(std::count_if(
        shared_->recipe.files.begin(), shared_->recipe.files.end(), [](const mapping::Entry& e) { return pass_of(e.how) == 2; }));
    // Asks for as many as the picture pass will use. A lone picture has 0 threads there and is
    // drawn on the calling thread, hence at least one.
    if (pictures > 0) o.prepare_pictures(std::max<std::size_t>(1, pass_threads(2, pictures, o.workers)));
  }
  if (auto written = own_files(); !written) return tl::unexpected(written.error());
  // Every folder of the tree exists before the workers write into it side by side.
  std::set<std::string> folders;
  for (const mapping::Entry& entry : shared_->recipe.files) {
    // "a/b/c.png" adds "a/b"; the set keeps one copy however many assets share the folder.
    if (const auto slash = entry.asset.rfind('/'); slash != std::string::npos) folders.insert(entry.asset.substr(0, slash));
  }
  for (const std::string& folder : folders) {
    // A failure is not reported here; write_file tries to create the folder again and returns the
    // error.
    if (auto path = in_tree(folder); path) fs::create_directories(*path, ec);
  }
  std::vector<std::string> errors;
  // Errors do not stop the later passes, so one run can list the problems of all three; a cancel
  // returns at once.
  for (int number = 0; number < kPasses; ++number) {
    if (auto done = pass(number, errors); !done) return tl::unexpected(done.error());
  }
  if (!errors.empty()) return tl::unexpected(fmt::format("{}", fmt::join(errors, "\n")));
  // Written last, so a marker made here means that every pass went through without errors.
  // replaceable_tree and refresh_ours both look for it.
  const fs::path marker = o.data / kMarkerName;
  if (auto written = write_file(marker, kOursVersion); !written) {
    const std::string prefix = display(marker) + ": ";
    std::string_view reason = written.error();
    // write_file starts its message with the full path of the marker, which is cut off so that the
    // short name is not followed by it. A message about the parent folder has another prefix and
    // stays whole.
    if (reason.starts_with(prefix)) reason.remove_prefix(prefix.size());
    return tl::unexpected(fmt::format("{}: {}", kMarkerName, reason));
  }
  return std::move(report_);
}

// ---- install

tl::expected<Report, InstallError> install(const Options& options) {
  const auto failed = [](std::string message) {
    return tl::unexpected(InstallError{InstallError::Kind::failed, std::move(message)});
  };
  const auto cancelled = [] { return tl::unexpected(InstallError{InstallError::Kind::cancelled, std::string(kCancelled)}); };
  const fs::path& target = options.data;
  // The import is built in this sibling folder, and the target stays as it is until the new tree
  // is complete.
  const fs::path fresh = sibling(target, ".tmp");
  const fs::path old = sibling(target, ".old");
  // The swap moves the target aside and deletes it, and deletes what it finds in the way of the
  // old tree: only ever asset trees.
  for (const fs::path& folder : {target, old}) {
    if (!replaceable_tree(folder)) {
      return failed(fmt::format("{}: not an asset tree (no {} in it); choose an empty or new folder for the import",
                                display(folder), kMarkerName));
    }
  }
  std::error_code ec;
  if (const fs::path parent = target.parent_path(); !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return failed(fmt::format("{}: {}", display(parent), ec.message()));
  }
  fs::remove_all(fresh, ec);

  Options into = options;
  into.data = fresh;
  const mapping::Mapping recipe = mapping::Mapping::builtin();
  // Images, frames and sounds of a megabyte and more are made and dropped one after another.
  std::optional<bv_base::heap::KeepFreed> keep_freed(std::in_place);
  auto report = Importer(std::move(into), recipe).run();
  keep_freed.reset();
  // Read once after the run. A cancel that arrives later is ignored, so the swap is not broken off
  // halfway.
  const bool cancel_set = options.cancel && options.cancel->load();
  if (!report) {
    fs::remove_all(fresh, ec);
    // Any failure while the flag is set counts as a cancel, whatever its message says.
    if (report.error() == kCancelled || cancel_set) return cancelled();
    return failed(std::move(report.error()));
  }
  if (cancel_set) {
    fs::remove_all(fresh, ec);
    return cancelled();
  }
  if (options.progress) options.progress(Progress{"", Phase::finishing, report->imported, report->imported});
  // Must be gone before the rename below, which cannot replace a folder that has content.
  fs::remove_all(old, ec);
  // A link counts as a target even when it points nowhere, and the rename moves the link itself.
  const bool had_target = fs::exists(fs::symlink_status(target, ec));
  if (had_target) {
    fs::rename(target, old, ec);
    // Nothing has moved yet, so the previous tree is still in its place.
    if (ec) return failed(fmt::format("{}: {}", display(target), ec.message()));
  }
  fs::rename(fresh, target, ec);
  if (ec) {
    // Kept before the old tree is moved back, since that rename overwrites ec.
    const std::string reason = ec.message();
    if (had_target) fs::rename(old, target, ec);
    return failed(fmt::format("{}: {}", display(target), reason));
  }
  // The new tree is already in place, so a failure to delete the old one does not fail the
  // install; the next install tries again.
  fs::remove_all(old, ec);
  return std::move(*report);
}

}  // namespace bv_import::import
