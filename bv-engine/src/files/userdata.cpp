/*
 * Keeps the files of one user folder behind an index from lowercased name to spelled name, read
 * once when Dir is built. create and rename update the index only after the disk operation
 * succeeded, so the two agree as long as changes go through the same Dir. Names in use are
 * refused, not overwritten; free finds an unused name, and move_aside uses it to clear the way for
 * a new file.
 */
#include "bv_engine/files/userdata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include <bv_base/text.hpp>
#include <bv_base/user_file.hpp>

namespace bv_engine::userdata {

namespace {

namespace stdfs = std::filesystem;

IoError exists_error(std::string_view name) {
  return IoError{std::make_error_code(std::errc::file_exists), fmt::format("{} exists", name)};
}

IoError system_error(std::error_code code) { return IoError{code, code.message()}; }

IoError errno_error(int err) { return system_error(std::error_code(err, std::generic_category())); }

// Creates the folder and its missing parents private (0700), whatever the umask.
[[nodiscard]] tl::expected<void, IoError> private_folder(const stdfs::path& folder) {
  auto made = bv_base::user_file::create_folder(folder, bv_base::user_file::kUserFolder);
  // create_folder reports a text without a code, so a general I/O error is given as the code.
  if (!made) return tl::unexpected(IoError{std::make_error_code(std::errc::io_error), std::move(made.error())});
  return {};
}

bool present_on_disk(const stdfs::path& path) {
  // Looks at a link itself and not at its target, so a dangling link counts as present. A missing
  // path sets ec.
  std::error_code ec;
  (void)stdfs::symlink_status(path, ec);
  return !ec;
}

}  // namespace

Dir::Dir(stdfs::path root) : root_(std::move(root)) {
  fs::index_dir::walk(root_, root_, {}, index_);
}

// Returns the indexed spelling, which is needed to open the file on a disk that tells case apart.
std::optional<std::string> Dir::find(std::string_view name) const {
  const auto it = index_.find(bv_base::text::ascii_lower(name));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

// The index check catches a name that differs only in ASCII case; O_EXCL below catches a file that
// appeared on disk after the index was read.
tl::expected<void, IoError> Dir::create(std::string_view name, std::string_view bytes) {
  if (find(name)) return tl::unexpected(exists_error(name));
  const stdfs::path path = root_ / stdfs::path(std::string(name));
  if (auto made = private_folder(path.parent_path()); !made) return tl::unexpected(made.error());

  // User files are private, whatever the umask (settings converted from old preferences hold
  // the server password).
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bv_base::user_file::kPrivateFile);
  if (fd < 0) return tl::unexpected(errno_error(errno));
  if (::fchmod(fd, bv_base::user_file::kPrivateFile) != 0) {
    // Kept before close and unlink, which may change errno.
    const int err = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return tl::unexpected(errno_error(err));
  }
  // The file is new and ours: when it cannot be written whole, it is removed again rather than
  // left truncated in the way of a later attempt.
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(path.c_str());
    return tl::unexpected(errno_error(err));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // A delayed write error can surface here. The fail helper is not used, as it would close the
  // descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return tl::unexpected(errno_error(err));
  }
  index_[bv_base::text::ascii_lower(name)] = std::string(name);
  return {};
}

// Tries base, base.1, base.2 and so on: with "a.bad" and "a.bad.1" taken it gives "a.bad.2". The
// disk is asked as well, since the index misses files added behind its back. The name is not
// reserved.
std::string Dir::free(std::string_view base) const {
  auto taken = [&](const std::string& candidate) {
    return find(candidate) || present_on_disk(root_ / stdfs::path(candidate));
  };
  std::string candidate(base);
  constexpr std::int32_t kLast = std::numeric_limits<std::int32_t>::max();
  // The bound keeps the counter from overflowing. If it were reached, a taken name would come
  // back, which rename then refuses.
  for (std::int32_t counter = 1; taken(candidate) && counter < kLast; ++counter) {
    candidate = fmt::format("{}.{}", base, counter);
  }
  return candidate;
}

tl::expected<void, IoError> Dir::rename(std::string_view from, std::string_view to) {
  const auto source = find(from);
  if (!source) {
    return tl::unexpected(
        IoError{std::make_error_code(std::errc::no_such_file_or_directory), std::string(from)});
  }
  const stdfs::path target = root_ / stdfs::path(std::string(to));
  // A POSIX rename replaces an existing file without a word, so the target is checked first.
  if (find(to) || present_on_disk(target)) return tl::unexpected(exists_error(to));
  if (auto made = private_folder(target.parent_path()); !made) return tl::unexpected(made.error());
  std::error_code ec;
  // The caller's spelling may differ in case from the disk, so the indexed one is used.
  stdfs::rename(root_ / stdfs::path(*source), target, ec);
  if (ec) return tl::unexpected(system_error(ec));
  index_.erase(bv_base::text::ascii_lower(*source));
  index_[bv_base::text::ascii_lower(to)] = std::string(to);
  return {};
}

std::optional<std::string> Dir::read(std::string_view name) {
  const auto spelled = find(name);
  if (!spelled) return std::nullopt;
  return fs::read_file(root_ / stdfs::path(*spelled));
}

// Creates a file and fails when the name exists; to replace a file, the caller first has to move
// the old one away.
tl::expected<void, std::string> Dir::write(std::string_view name, std::string_view text) {
  auto done = create(name, text);
  if (!done) return tl::unexpected(std::move(done.error().message));
  return {};
}

// Adds ".bad" to the name, plus a number if that is taken, and returns the new name. After that,
// create accepts the old name again.
tl::expected<std::string, std::string> Dir::move_aside(std::string_view name) {
  const auto spelled = find(name);
  if (!spelled) return tl::unexpected(fmt::format("{}: not found", name));
  const std::string target = free(fmt::format("{}.bad", *spelled));
  auto moved = rename(*spelled, target);
  if (!moved) return tl::unexpected(std::move(moved.error().message));
  return target;
}

}  // namespace bv_engine::userdata
