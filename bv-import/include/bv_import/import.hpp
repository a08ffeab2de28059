// Importing an install into the asset tree: the import job with its progress, cancel and
// report; the per-entry conversions; the install step that swaps the new tree into place; what
// makes a folder an install; writing the tree's files; and keeping the program's own files in
// an existing tree current.
//
// An import builds the whole tree in "<target>.tmp" beside the target: the own files first,
// then every entry of the recipe in three passes (pass 0 copies and converts game files, pass 1
// makes weapon effects and normal maps from pass 0's assets, pass 2 mission pictures), then the
// marker. Only a run without errors and without a cancel replaces the target, which is
// moved to "<target>.old" for the moment of the swap and deleted after it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_import/mapping.hpp"

namespace bv_import::import {

// The program version recorded in an imported tree.
inline constexpr std::string_view kOursVersion = "0.4.3";
// The marker at the root of the asset tree that holds the version of the last full import. Only
// a complete import run writes it.
inline constexpr std::string_view kMarkerName = ".ours-version";
// The error text of a run stopped by its cancel flag.
inline constexpr std::string_view kCancelled = "import cancelled";
// The largest game file an import reads; the install's largest files are a few MiB.
inline constexpr std::uintmax_t kMaxGameFileBytes = std::uintmax_t{64} << 20;

// The kind of work a step does, shown by its label.
enum class Phase : std::uint8_t {
  preparing = 0,    // shown by the caller before the first record; the job never sends it
  own_files = 1,    // the program's own files
  models = 2,       // Copy entries of ".dts" shapes
  textures = 3,     // Image, Ifl and Dml entries
  sounds = 4,       // the other Copy entries
  maps = 5,         // Terrain and Mission entries
  effects = 6,      // Recolour and Sound entries
  normal_maps = 7,  // NormalMap entries
  pictures = 8,     // Picture entries
  finishing = 9,    // the final record, sent by `install`
};

// "Preparing", "Copying bundled files", ..., "Finishing".
std::string_view phase_label(Phase phase);
// The phase of a recipe entry (models .. pictures).
Phase phase_of(const mapping::Entry& entry);

// One progress record, sent before each step.
struct Progress {
  std::string label;  // the asset or own-file path about to be made; empty in the final record
  Phase phase = Phase::preparing;
  std::size_t done = 0;   // steps begun before this one
  std::size_t total = 0;  // all steps; never less than `done`
  bool operator==(const Progress&) const = default;
};

// One mission picture asked of the renderer.
struct PictureJob {
  std::string output;  // asset path of the PNG to write
  std::string mission;
  std::array<float, 6> camera{};  // eye x, y, z, heading, pitch (degrees), field of view
};

// Writes the picture of `job` under `tree` (the tree being built, where every other asset of
// the run already is), or says why not. Called on the import's workers, for several pictures at
// once: it must be safe to call from several threads.
using PictureRenderer =
    std::function<tl::expected<void, std::string>(const std::filesystem::path& tree, const PictureJob& job)>;
// Receives each progress record, on the import thread.
using ProgressSink = std::function<void(const Progress&)>;
// Told, on the import thread as the run starts, how many pictures the run will ask for at once,
// so that the renderer can get that many ready while the other passes run.
using PicturePrepare = std::function<void(std::size_t at_once)>;

struct Options {
  std::filesystem::path root;  // the install root
  std::filesystem::path data;  // the asset tree to create or replace
  std::string ffmpeg = "ffmpeg";  // the external audio program, looked up on the search path
  PictureRenderer pictures;       // none: placeholder pictures drawn from the terrain
  PicturePrepare prepare_pictures;  // none, or without `pictures`: nothing is prepared
  ProgressSink progress;
  std::shared_ptr<std::atomic<bool>> cancel;  // set by another thread to stop the run
  // Threads that make the entries of a pass side by side (0: one per processor the process may
  // run on, as its affinity mask allows; at most four for the mission pictures). Progress and
  // cancel stay on the calling thread, and the report is the same for any count.
  std::size_t workers = 0;

  // The two paths, "ffmpeg", and no renderer, progress sink or cancel flag.
  static Options make(std::filesystem::path root, std::filesystem::path data);
};

struct Skipped {
  std::string asset;
  std::string reason;
  bool operator==(const Skipped&) const = default;
};

// The outcome of a successful run.
struct Report {
  std::vector<std::string> warnings;  // each begins with the asset path and ": "
  std::vector<Skipped> skipped;
  std::vector<std::string> not_found;  // game paths optional work looked for in vain, each once
  std::size_t imported = 0;            // files written into the tree, own files included

  void skip(std::string asset, std::string reason);
  void add_not_found(std::string game_path);
  // The summary line, the tutorial note when the slides were skipped, then the groups
  // "Skipped", "Not found in the install" and "Warnings" with their items. Never empty.
  std::vector<std::string> lines() const;
};

// Why `install` produced no tree.
struct InstallError {
  enum class Kind : std::uint8_t { cancelled, failed };
  Kind kind = Kind::failed;
  std::string message;  // for `failed`: one line per problem
  bool operator==(const InstallError&) const = default;
};

// Builds the tree in "<data>.tmp" and swaps it into place at `data` when the run succeeded.
// A target (or a "<data>.old" beside it) that exists but is no asset tree (a file, or a
// non-empty folder holding neither the marker nor the files of an imported game) is refused
// before anything is written. While it runs, memory the import frees stays with the allocator
// for its next file (bv_base::heap::KeepFreed).
[[nodiscard]] tl::expected<Report, InstallError> install(const Options& options);

// `path` with `suffix` appended to its last component ("gamedata" + suffix without one).
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix);

// True when `folder` is the root of an install: "game/data/missions" and "game/server/scripts"
// both exist below it, in any letter case.
bool is_install(const std::filesystem::path& folder);

// True when `folder` holds an asset tree an import may replace: it is missing, an empty folder,
// or a folder with the marker or the files of an imported game.
bool replaceable_tree(const std::filesystem::path& folder);

// Writes `bytes` to `path`, replacing any file there, after creating the missing folders above
// it. Errors: "<folder>: <system's reason>" or "<file>: <system's reason>".
[[nodiscard]] tl::expected<void, std::string> write_file(const std::filesystem::path& path,
                                                         std::string_view bytes);

// Rewrites every own file into the asset tree at `tree` unless the tree's marker, trimmed, holds
// kOursVersion. True when the files were written, false when the tree is current; the first
// failed write ends the call with its error (files written before it stay). The marker itself
// is left alone: it records the last full import.
[[nodiscard]] tl::expected<bool, std::string> refresh_ours(const std::filesystem::path& tree);

// One run's working state. `install` makes one and runs it on the fresh tree; tests drive it
// directly on a folder of their own.
class Importer {
 public:
  // The report starts empty; the source table maps every game path the recipe imports (and the
  // game paths own files replace), lower-cased, to its asset path.
  Importer(Options options, const mapping::Mapping& recipe);

  // Own files, the three passes, the marker. Errors: the first fatal problem, kCancelled, or
  // every failed entry's error, one per line.
  [[nodiscard]] tl::expected<Report, std::string> run() &&;

  // Before each step: kCancelled when the cancel flag is set, else sends the progress record
  // and counts the step.
  [[nodiscard]] tl::expected<void, std::string> step(Phase phase, std::string_view label);
  // Writes an asset (a plain relative path) into the tree and counts it.
  [[nodiscard]] tl::expected<void, std::string> write(std::string_view asset, std::string_view bytes);
  // Counts a file that another routine wrote.
  void wrote(std::string_view asset);
  // The bytes of a game file of the install. Errors: "<game path>: not in the game install
  // <root>", "<file>: <reason>".
  [[nodiscard]] tl::expected<std::string, std::string> read_game_file(std::string_view game_path) const;

  // Makes the asset of one entry, recording warnings and missing files in the report.
  [[nodiscard]] tl::expected<void, std::string> one(const mapping::Entry& entry);
  // The asset a file reference inside a game file resolves to: `name` ("\" read as "/") is
  // "~/..." (below "game/"), "./..." (below `folder`), or a path beginning "game/" or "common/";
  // looked up lower-cased in the source table, then with the other picture or sound extensions.
  std::optional<std::string> reference(std::string_view name, std::string_view folder) const;

  const Report& report() const { return report_; }

 private:
  struct Shared;
  // A worker's importer for one entry: the same install, tree and sources, an empty report.
  explicit Importer(std::shared_ptr<const Shared> shared);

  [[nodiscard]] tl::expected<void, std::string> own_files();
  [[nodiscard]] tl::expected<void, std::string> pass(int number, std::vector<std::string>& errors);
  // Skips the entry when a source asset was not made or an optional entry lacks a required
  // game file; true when it did.
  bool skip_before_making(const mapping::Entry& entry, Report& into) const;
  void merge(const mapping::Entry& entry, Report fragment, std::optional<std::string> error,
             std::vector<std::string>& errors);

  [[nodiscard]] tl::expected<void, std::string> image(const mapping::Entry& entry, const mapping::Image& how);
  [[nodiscard]] tl::expected<void, std::string> image_list(const mapping::Entry& entry, const std::string& path);
  [[nodiscard]] tl::expected<void, std::string> sky_list(const mapping::Entry& entry, const mapping::Dml& how);
  [[nodiscard]] tl::expected<void, std::string> terrain(const mapping::Entry& entry, const std::string& path);
  [[nodiscard]] tl::expected<void, std::string> mission(const mapping::Entry& entry, const std::string& path);
  [[nodiscard]] tl::expected<void, std::string> recolour(const mapping::Entry& entry, const mapping::Recolour& how);
  [[nodiscard]] tl::expected<void, std::string> sound(const mapping::Entry& entry, const mapping::Sound& how);
  [[nodiscard]] tl::expected<void, std::string> normal_map(const mapping::Entry& entry, const std::string& from);
  [[nodiscard]] tl::expected<void, std::string> picture(const mapping::Entry& entry, const mapping::Picture& how);
  // The sound made by the external program; the reason when it could not.
  [[nodiscard]] tl::expected<void, std::string> sound_by_program(const mapping::Entry& entry,
                                                                 const mapping::Sound& how);
  bool cancelled() const;
  // kCancelled when the cancel flag is set. The long steps call it between their stages, so a
  // cancel never waits for a whole conversion.
  [[nodiscard]] tl::expected<void, std::string> not_cancelled() const;
  const Options& options() const;
  // The tree's file at an asset path; an error for a path that could leave the tree.
  [[nodiscard]] tl::expected<std::filesystem::path, std::string> in_tree(std::string_view asset) const;

  std::shared_ptr<const Shared> shared_;  // options, recipe and source table
  Report report_;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
};

}  // namespace bv_import::import
