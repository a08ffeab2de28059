#include "bv_import/import.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/utf8.hpp"
#include "bv_import/own_files.hpp"

namespace bv_import::import {

namespace {

std::string display(const std::filesystem::path& p) { return bv_base::utf8::lossy(p.native()); }

std::string os_error(const std::filesystem::path& p, int err) {
  return fmt::format("{}: {}", display(p), std::strerror(err));
}

// A marker longer than this is no version text.
constexpr std::uintmax_t kMaxMarkerBytes = 4096;

}  // namespace

bool is_install(const std::filesystem::path& folder) {
  return bv_assets::find_ci(folder / "game/data/missions").has_value() &&
         bv_assets::find_ci(folder / "game/server/scripts").has_value();
}

tl::expected<void, std::string> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return tl::unexpected(fmt::format("{}: {}", display(parent), ec.message()));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return tl::unexpected(os_error(path, errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return tl::unexpected(os_error(path, err));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // A delayed write error (a full disk on some file systems) shows only here.
  if (::close(fd) != 0 && errno != EINTR) return tl::unexpected(os_error(path, errno));
  return {};
}

tl::expected<bool, std::string> refresh_ours(const std::filesystem::path& tree) {
  const auto marker = bv_assets::read_regular_file(tree / kMarkerName, kMaxMarkerBytes);
  if (marker && bv_base::utf8::trim(*marker) == kOursVersion) return false;
  for (const own_files::File& f : own_files::table()) {
    if (auto written = write_file(tree / f.path, f.bytes); !written) {
      return tl::unexpected(std::move(written.error()));
    }
  }
  return true;
}

}  // namespace bv_import::import
