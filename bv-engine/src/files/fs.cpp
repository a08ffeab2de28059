/*
 * Answers game paths, in which ASCII case does not count, from three layers: the user's data
 * folder over the enabled mods over the base assets. with_mods scans the disk once into indexes
 * keyed by lowercased path. Lookups normalize and lowercase the path and ask those indexes, so a
 * file that another program adds later stays unknown. Writes go to the data folder alone, and the
 * written file then hides the asset of the same path.
 */
#include "bv_engine/files/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/layout.hpp"
#include "bv_base/text.hpp"
#include "bv_base/user_file.hpp"
#include "bv_base/utf8.hpp"

namespace bv_engine::fs {

namespace stdfs = std::filesystem;
namespace text = bv_base::text;

namespace {

// Folds A to Z only, so paths that differ in the case of a non-ASCII letter stay two keys.
std::string key_of(std::string_view rel) { return text::ascii_lower(rel); }

std::string os_message(int error) { return std::error_code(error, std::generic_category()).message(); }

[[nodiscard]] tl::expected<void, std::string> append_file(const stdfs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, bv_base::user_file::kPrivateFile);
  if (fd < 0) return tl::unexpected(fmt::format("{}: {}", path.string(), os_message(errno)));
  // The mode given to open counts only for a new file and is cut by the umask; this sets it on an
  // existing file too.
  if (::fchmod(fd, bv_base::user_file::kPrivateFile) != 0) {
    // close may change errno, so the value is kept first.
    const int error = errno;
    ::close(fd);
    return tl::unexpected(fmt::format("{}: {}", path.string(), os_message(error)));
  }
  while (!bytes.empty()) {
    // write may take fewer bytes than asked: if 6 of 10 go out, the next round sends the last 4.
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return tl::unexpected(fmt::format("{}: {}", path.string(), os_message(error)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (::close(fd) != 0) return tl::unexpected(fmt::format("{}: {}", path.string(), os_message(errno)));
  return {};
}

}  // namespace

// Gives the relative form with single forward slashes: "\data\.\maps//a.mis" becomes
// "data/maps/a.mis". A leading separator is dropped, so an absolute path is read as a relative
// one. Case is kept, and a path with no parts left gives nullopt.
std::optional<std::string> normalize(std::string_view path) {
  std::string out;
  std::size_t start = 0;
  // At the last part end is the size, so start becomes size + 1 and the loop stops.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // ".." could climb out of the folder the path is joined to, a colon can name a drive, and a
    // NUL would cut the path short in C calls.
    if (part == ".." || part.find(':') != std::string_view::npos || part.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool wildcard_match(std::string_view pattern_text, std::string_view subject_text) {
  // Characters, not bytes: "?" stands for one whole UTF-8 character.
  const auto chars = [](std::string_view in) {
    std::u32string out;
    for (std::size_t pos = 0; pos < in.size();) {
      const char32_t c = bv_base::utf8::next_char(in, pos);
      out += c < 0x80 ? static_cast<char32_t>(text::ascii_lower(static_cast<char>(c))) : c;
    }
    return out;
  };
  const std::u32string pattern = chars(pattern_text);
  const std::u32string subject = chars(subject_text);
  std::size_t t = 0;
  std::size_t p = 0;
  std::optional<std::pair<std::size_t, std::size_t>> star;  // pattern position, text position
  while (t < subject.size()) {
    // A "*" in the pattern is always a wildcard, also where the text has a "*" too.
    if (p < pattern.size() && pattern[p] == U'*') {
      star = {p, t};
      ++p;
    } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == subject[t])) {
      ++p;
      ++t;
    } else if (star) {
      // On a mismatch the last "*" takes one more character and matching resumes after it. For
      // "a*b" on "abab" the first "b" fits too early; the star then grows over "b" and "ba", and
      // the final "b" fits.
      t = ++star->second;
      p = star->first + 1;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

stdfs::path default_data_dir() { return bv_assets::layout::user_data_dir(); }

// The cause of a failure is dropped: a missing file and a failed read both give nullopt.
std::optional<std::string> read_file(const stdfs::path& path) {
  auto bytes = bv_assets::read_regular_file(path, kMaxReadBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// Adds the files below dir to map, from lowercased path to spelled path, both relative to root
// even when dir is a subfolder. Entries already in map stay, and of two names that differ only in
// ASCII case the later one wins.
void index_dir::walk(const stdfs::path& root, const stdfs::path& dir, const std::vector<std::string>& skip,
                     Map& map) {
  const bool top = dir == root;
  std::string prefix;
  if (!top) {
    const auto rel = bv_assets::mods::rel_under(dir, root);
    if (!rel) return;  // a folder outside the root has no game paths
    prefix = *rel + "/";
  }
  bv_assets::layout::WalkOptions options;
  options.skip_hidden = false;
  if (top) options.skip_top = skip;
  for (auto& [rel, full] : bv_assets::layout::files(dir, options)) {
    std::string path = prefix + rel;
    std::replace(path.begin(), path.end(), '\\', '/');
    map.insert_or_assign(key_of(path), std::move(path));
  }
}

// Puts the mods' files over a copy of the base index. The base index itself stays untouched,
// because read_layers needs the base version of a file that a mod replaces.
GameFs GameFs::with_mods(stdfs::path root, stdfs::path data_dir, std::vector<bv_assets::mods::ModInfo> mods) {
  GameFs gfs;
  for (auto& [rel, full] : bv_assets::layout::files(root)) {
    std::string key = key_of(rel);
    gfs.base_files_.insert_or_assign(std::move(key), Entry(std::move(rel), std::move(full)));
  }
  std::vector<const bv_assets::mods::ModInfo*> enabled;
  for (const auto& mod : mods) enabled.push_back(&mod);
  bv_assets::mods::Overlay overlay(root, enabled);
  gfs.files_ = gfs.base_files_;
  for (const auto& [key, entry] : overlay.files()) gfs.files_.insert_or_assign(key_of(entry.first), entry);
  // The overlay is moved away here, so its files have to be in files_ by now.
  bv_assets::mods::install(std::move(overlay));
  // These two folders are left out, so their contents do not turn up as user files under paths
  // such as "mods/x/a.cs".
  index_dir::walk(data_dir, data_dir, {"mods", "gamedata"}, gfs.data_files_);
  gfs.root_ = std::move(root);
  gfs.data_dir_ = std::move(data_dir);
  gfs.mods_ = std::move(mods);
  return gfs;
}

// Returns the base version and then each mod's version in the order of mods_, not just the winning
// one. User files are left out. A layer that lacks the file or cannot be read is skipped, so a
// position in the result does not tell the layer.
std::vector<std::string> GameFs::read_layers(std::string_view path) const {
  std::vector<std::string> out;
  const auto norm = normalize(path);
  if (!norm) return out;
  const std::string key = key_of(*norm);
  if (const auto found = base_files_.find(key); found != base_files_.end()) {
    if (auto bytes = read_file(found->second.second)) out.push_back(std::move(*bytes));
  }
  for (const auto& mod : mods_) {
    const auto file = std::find_if(mod.files.begin(), mod.files.end(),
                                   [&](const auto& f) { return text::iequals(f.first, key); });
    if (file == mod.files.end()) continue;
    if (auto bytes = read_file(file->second)) out.push_back(std::move(*bytes));
  }
  return out;
}

// User files go in second, so a path found in both indexes appears once, in the user's spelling.
// The map has no order, hence the sort.
std::vector<std::string> GameFs::list() const {
  std::unordered_map<std::string, std::string> all;
  for (const auto& [key, entry] : files_) all.insert_or_assign(key, entry.first);
  for (const auto& [key, rel] : data_files_) all.insert_or_assign(key, rel);
  std::vector<std::string> out;
  out.reserve(all.size());
  for (auto& [key, rel] : all) out.push_back(std::move(rel));
  std::sort(out.begin(), out.end());
  return out;
}

// The pattern is held against the whole path and "*" also crosses slashes, so "*.mis" finds
// "data/maps/a.mis".
std::vector<std::string> GameFs::find_files(std::string_view pattern) const {
  std::vector<std::string> out = list();
  std::erase_if(out, [&](const std::string& rel) { return !wildcard_match(pattern, rel); });
  return out;
}

bool GameFs::exists(std::string_view path) const { return resolve(path).has_value(); }

// The user's copy goes before a mod or base file. Only the indexes are asked, so the file may be
// gone from the disk by now.
std::optional<stdfs::path> GameFs::resolve(std::string_view path) const {
  const auto norm = normalize(path);
  if (!norm) return std::nullopt;
  const std::string key = key_of(*norm);
  if (const auto found = data_files_.find(key); found != data_files_.end()) return data_dir_ / found->second;
  if (const auto found = files_.find(key); found != files_.end()) return found->second.second;
  return std::nullopt;
}

std::optional<std::string> GameFs::read(std::string_view path) const {
  const auto full = resolve(path);
  if (!full) return std::nullopt;
  return read_file(*full);
}

std::optional<std::string> GameFs::read_data(std::string_view path) const {
  const auto norm = normalize(path);
  if (!norm) return std::nullopt;
  const auto found = data_files_.find(key_of(*norm));
  if (found == data_files_.end()) return std::nullopt;
  return read_file(data_dir_ / found->second);
}

tl::expected<stdfs::path, std::string> GameFs::write(std::string_view path, std::string_view bytes, bool append) {
  const auto norm = normalize(path);
  if (!norm) return tl::unexpected(fmt::format("bad path {}", text::quoted(path)));
  std::string key = key_of(*norm);
  std::string rel = *norm;
  // A known spelling is kept: on a disk that tells case apart, writing "Prefs.cs" over "prefs.cs"
  // would otherwise leave two files for one key.
  if (const auto found = data_files_.find(key); found != data_files_.end()) {
    rel = found->second;
  } else if (const auto asset = files_.find(key); asset != files_.end()) {
    rel = asset->second.first;
  }
  const stdfs::path full = data_dir_ / rel;

  // The user's folder, the folders in it and its files are private, whatever the umask.
  if (auto made = bv_base::user_file::create_folder(data_dir_, bv_base::user_file::kUserFolder); !made) {
    return tl::unexpected(made.error());
  }
  if (auto made = bv_base::user_file::create_folder(full.parent_path(), bv_base::user_file::kUserFolder); !made) {
    return tl::unexpected(made.error());
  }

  if (append) {
    if (auto done = append_file(full, bytes); !done) return tl::unexpected(done.error());
  } else if (auto done = bv_base::user_file::write_atomic(full, bytes, bv_base::user_file::kPrivateFile); !done) {
    return tl::unexpected(done.error());
  }
  // Indexed only after the write succeeded, so a failed one does not hide the asset.
  data_files_.insert_or_assign(std::move(key), std::move(rel));
  return full;
}

}  // namespace bv_engine::fs
