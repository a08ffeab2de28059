#include "bv_assets/data/load.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "bv_assets/mods.hpp"
#include "bv_base/utf8.hpp"

namespace bv_assets::data {

namespace {

std::string os_message(int error) { return std::error_code(error, std::generic_category()).message(); }

// The whole file as bytes, or the operating system's message.
[[nodiscard]] tl::expected<std::string, std::string> read_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(os_message(errno));
  struct stat info {};
  std::string bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return tl::unexpected(os_message(error));
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

[[nodiscard]] tl::expected<LoadedText, std::string> read_text(const std::filesystem::path& path) {
  LoadedText loaded;
  loaded.path = bv_assets::mods::redirect(path).value_or(path);
  auto bytes = read_bytes(loaded.path);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", loaded.path.string(), bytes.error()));
  if (!bv_base::utf8::valid(*bytes)) {
    return tl::unexpected(fmt::format("{}: the file is not valid UTF-8 text", loaded.path.string()));
  }
  loaded.text = std::move(*bytes);
  return loaded;
}

}  // namespace bv_assets::data
