/*
 * Opens a folder in the desktop's file manager by starting xdg-open without waiting for it.
 * Success means only that the program was started.
 */
#include "bv_engine/desktop/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "bv_base/fatal.hpp"

extern char** environ;

namespace bv_engine::desktop {

tl::expected<void, std::string> open_folder(const std::filesystem::path& path) {
  static constexpr const char* kOpener = "xdg-open";
  std::string program = kOpener;
  std::string arg = path.string();
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, so the message is built from
  // rc.
  const int rc = ::posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ);
  if (rc != 0) {
    return tl::unexpected(fmt::format("cannot open {} with {}: {}", arg, kOpener,
                                      std::error_code(rc, std::generic_category()).message()));
  }
  try {
    // Someone must wait for the child, or it stays a zombie after it exits; a detached thread does
    // so without blocking the caller.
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

}  // namespace bv_engine::desktop
