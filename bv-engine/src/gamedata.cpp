/*
 * Judges whether a game data folder is present and current, refreshes the built-in files in it,
 * chooses where an import goes and opens a folder on the desktop. The functions keep no state
 * between calls and work from the path they are given. A failed launch is returned as text for the
 * caller to show, while a failed refresh is only printed to stderr.
 */
#include "bv_engine/gamedata.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/layout.hpp"
#include "bv_base/fatal.hpp"
#include "bv_base/text.hpp"
#include "bv_import/import.hpp"

extern char** environ;

namespace bv_engine::gamedata {

// Success means only that the opener was started; its exit status is not looked at.
tl::expected<void, std::string> open_folder(const std::filesystem::path& path) {
  static constexpr const char* kOpener = "xdg-open";
  // The argument array needs writable character pointers, so both strings are held in locals that
  // live through the spawn.
  std::string program = kOpener;
  std::string arg = path.string();
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // The call returns the error number itself and not through errno, which is why rc goes into the
  // message.
  const int rc = ::posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    return tl::unexpected(fmt::format("cannot open {} with {}: {}", arg, kOpener,
                                      std::error_code(rc, std::generic_category()).message()));
  }
  try {
    // A detached thread waits for the child, so the caller is not held up and the finished child
    // does not stay behind as a zombie. The wait is repeated when a signal interrupts it.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    bv_base::fatal("failed to spawn thread");
  }
  return {};
}

bool present(const std::filesystem::path& dir) { return bv_assets::testdata::present_in(dir); }

// A folder with a marker is stale when the marker's trimmed text differs from the present version.
// One without a marker is stale only if it is a place that imports go to, so a folder of the
// user's own is not reported.
bool stale(const std::filesystem::path& dir) {
  const auto marker = bv_assets::read_regular_file(dir / bv_import::import::kMarkerName, 4096);
  if (marker) return bv_base::text::trim(*marker) != bv_import::import::kOursVersion;
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(dir, ec);
  if (ec) return false;
  for (const auto& place : bv_assets::layout::imported_candidates()) {
    std::error_code place_ec;
    // Both sides are resolved, so a link to an import folder still matches. Candidates that do not
    // resolve are passed over.
    const auto resolved = std::filesystem::canonical(place, place_ec);
    if (!place_ec && resolved == canonical) return true;
  }
  return false;
}

void refresh_ours(const std::filesystem::path& dir) {
  // The result has three outcomes: an error, files rewritten, or nothing to do, which prints
  // nothing.
  const auto rewritten = bv_import::import::refresh_ours(dir);
  if (!rewritten)
    fmt::print(stderr, "game data: the built-in files in {} not updated: {}\n", dir.string(),
               rewritten.error());
  else if (*rewritten)
    fmt::print(stderr, "game data: the built-in files in {} updated to {}\n", dir.string(),
               bv_import::import::kOursVersion);
}

std::filesystem::path target_for(const std::filesystem::path& assets, bool given) {
  if (given || assets.filename() == "gamedata") return assets;
  return bv_assets::layout::import_target();
}

}  // namespace bv_engine::gamedata
