#include "bv_base/user_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

namespace bv_base::user_file {

namespace {

namespace fs = std::filesystem;

// "<what> <path>: <reason>" with the reason of errno `error`.
std::string failure(std::string_view what, const fs::path& path, int error) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

// Closes a descriptor once, unless it was handed back.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  // Closes now; the errno of a failed close, else 0.
  int close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Removes the temporary file unless the rename took it.
class TempName {
 public:
  explicit TempName(std::string name) : name_(std::move(name)) {}
  TempName(const TempName&) = delete;
  TempName& operator=(const TempName&) = delete;
  ~TempName() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  const std::string& name() const noexcept { return name_; }
  void release() noexcept { name_.clear(); }

 private:
  std::string name_;
};

// Writes every byte, going on after short writes and interrupts; 0 or the errno.
int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

fs::path folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

namespace {

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempSuffix = 6;  // the characters mkostemp fills in

bool is_our_temporary(std::string_view name) {
  if (name.size() < 1 + 1 + kTempMark.size() + kTempSuffix || name.front() != '.') return false;
  return name.substr(name.size() - kTempSuffix - kTempMark.size(), kTempMark.size()) == kTempMark;
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& folder, std::initializer_list<std::string_view> skip_top) {
  std::size_t removed = 0;
  std::error_code ec;
  // Links are neither followed nor removed: only the program's own files in its own folders.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it.depth() == 0 && it->is_directory(type_ec) &&
        std::find(skip_top.begin(), skip_top.end(), it->path().filename().string()) != skip_top.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(type_ec) || !it->is_regular_file(type_ec)) continue;
    if (!is_our_temporary(it->path().filename().string())) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

[[nodiscard]] tl::expected<void, std::string> write_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  if (path.filename().empty()) return tl::unexpected(failure("write", path, EISDIR));
  const fs::path folder = folder_of(path);
  // A hidden name beside the target, so the rename stays within one file system.
  // Built by appending: g++ 12 at -O3 warns falsely on `"." + std::string&&`.
  std::string temp_name = ".";
  temp_name += path.filename().string();
  temp_name += kTempMark;
  temp_name += "XXXXXX";
  std::string pattern = (folder / temp_name).string();
  Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) return tl::unexpected(failure("create a temporary file for", path, errno));
  TempName temp(pattern);

  if (::fchmod(fd.get(), mode) != 0) return tl::unexpected(failure("set the mode of", temp.name(), errno));
  if (const int e = write_all(fd.get(), bytes); e != 0) return tl::unexpected(failure("write", temp.name(), e));
  if (::fsync(fd.get()) != 0) return tl::unexpected(failure("flush", temp.name(), errno));
  if (const int e = fd.close(); e != 0) return tl::unexpected(failure("close", temp.name(), e));
  if (::rename(temp.name().c_str(), path.c_str()) != 0) return tl::unexpected(failure("replace", path, errno));
  temp.release();

  // The rename is durable only once the folder's entry is on disk.
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return tl::unexpected(failure("open the folder", folder, errno));
  if (::fsync(dir.get()) != 0) return tl::unexpected(failure("flush the folder", folder, errno));
  return {};
}

[[nodiscard]] tl::expected<void, std::string> create_folder(const fs::path& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return tl::unexpected(failure("create the folder", path, ENOTDIR));
  }
  if (errno != ENOENT) return tl::unexpected(failure("create the folder", path, errno));
  const fs::path parent = path.parent_path();
  if (!parent.empty() && parent != path) {
    if (auto made = create_folder(parent, mode); !made) return made;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    if (errno == EEXIST) return create_folder(path, mode);  // made meanwhile by someone else
    return tl::unexpected(failure("create the folder", path, errno));
  }
  if (::chmod(path.c_str(), mode) != 0) return tl::unexpected(failure("set the mode of", path, errno));
  return {};
}

[[nodiscard]] tl::expected<fs::path, std::string> move_aside(const fs::path& path, const LogSink& log) {
  // A bound keeps a folder full of old copies from turning this into a long walk.
  constexpr int kMaxBackups = 1000;
  for (int n = 0; n < kMaxBackups; ++n) {
    fs::path backup = path;
    backup += n == 0 ? std::string(".bad") : fmt::format(".bad.{}", n);
    // RENAME_NOREPLACE refuses to take a name that exists, even one made a moment ago.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0) {
      if (log) log(fmt::format("moved the damaged file {} to {}", path.string(), backup.string()));
      return backup;
    }
    if (errno == EEXIST) continue;
    if (errno == EINVAL) {
      // A file system without RENAME_NOREPLACE: check, then rename.
      struct stat st {};
      if (::lstat(backup.c_str(), &st) == 0) continue;
      if (::rename(path.c_str(), backup.c_str()) == 0) {
        if (log) log(fmt::format("moved the damaged file {} to {}", path.string(), backup.string()));
        return backup;
      }
    }
    return tl::unexpected(failure("move aside", path, errno));
  }
  return tl::unexpected(fmt::format("move aside {}: no free backup name up to .bad.{}", path.string(), kMaxBackups - 1));
}

}  // namespace bv_base::user_file
