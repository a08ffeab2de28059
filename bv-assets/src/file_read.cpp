/*
 * Reads a whole file into a string, but only if it is a regular file within a size limit. Failures
 * come back as message text, and the descriptor is closed on every path.
 */
#include "bv_assets/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace bv_assets {

namespace {

std::string os_message(int error) { return std::error_code(error, std::generic_category()).message(); }

// Closes the descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

tl::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
  // Non-blocking, so opening a named pipe returns at once; the type is checked next.
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return tl::unexpected(os_message(errno));
  struct stat info {};
  // The type and size are taken from the open descriptor, not the path, so they belong to the very
  // file that is read.
  if (::fstat(file.fd, &info) != 0) return tl::unexpected(os_message(errno));
  if (S_ISDIR(info.st_mode)) return tl::unexpected(os_message(EISDIR));
  if (!S_ISREG(info.st_mode)) return tl::unexpected(std::string("not a regular file"));
  const auto too_large = [&] { return tl::unexpected(fmt::format("larger than {} bytes", max_bytes)); };
  // Checked before the reserve, so an oversized file does not cause a large allocation.
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) return too_large();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A read interrupted by a signal is simply tried again.
      if (errno == EINTR) continue;
      return tl::unexpected(os_message(errno));
    }
    if (bytes.size() + static_cast<std::size_t>(got) > max_bytes) return too_large();  // grew while read
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace bv_assets
