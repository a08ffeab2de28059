/*
 * Works out where the program's files are: it turns mission names into asset paths, lists a folder
 * tree in a fixed order, and chooses the data, import and mod folders. The functions ending in
 * `_for` take the candidate folders as arguments; their short forms fill these in from the running
 * executable, the paths compiled into the build and the environment. Where several places are
 * possible, the order of the list is the order of preference.
 */
#include "bv_assets/layout.hpp"

#include "bv_assets/resolve.hpp"

#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

namespace bv_assets::layout {

namespace text = bv_base::text;

// "BV1_1" becomes "missions/bv1_1.ron". The explicit length of 4 keeps the NUL in the set of
// refused characters; without it the view would end just before that character.
std::optional<std::string> mission(std::string_view id) {
  // The id comes from consoles, servers and settings files: it must name a file directly in
  // the missions folder.
  if (id.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return std::nullopt;
  if (id == "." || id.find("..") != std::string_view::npos) return std::nullopt;
  return fmt::format("{}/{}.ron", "missions", text::ascii_lower(id));
}

// Keeps what lies between the last slash of either kind and the last dot, so "missions\BV1_1.ron"
// gives "bv1_1".
std::string mission_id(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return text::ascii_lower(name);
}

// ".\game\data\missions\Foo.mis" gets forward slashes, loses "./", the folder and the suffix, and
// leaves mission() as "missions/foo.ron". A path outside the two known folders gives nullopt.
std::optional<std::string> migrate_mission(std::string_view raw) {
  std::string rest(text::trim(raw));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  std::string_view view = rest;
  while (view.starts_with("./")) view.remove_prefix(2);
  while (view.starts_with('/')) view.remove_prefix(1);
  if (view.empty()) return std::nullopt;

  constexpr std::string_view kGame = "game/data/missions/";
  constexpr std::string_view kHome = "~/data/missions/";
  if (text::istarts_with(view, kGame)) view.remove_prefix(kGame.size());
  else if (text::istarts_with(view, kHome)) view.remove_prefix(kHome.size());
  else return std::nullopt;

  if (view.ends_with(".mis") || view.ends_with(".MIS")) view.remove_suffix(4);
  // A bare ".mis" leaves nothing here, and mission() would make "missions/.ron" of the empty text.
  if (view.empty() || view.find('/') != std::string_view::npos) return std::nullopt;
  return mission(view);
}

}  // namespace bv_assets::layout

namespace bv_assets::layout {

namespace fs = std::filesystem;

namespace {

// An environment variable, with the empty text counting as unset.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string name_text(const fs::path& name) { return bv_base::utf8::lossy(name.native()); }

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Device and inode name a folder whatever path led to it, which a path comparison could not do
// across links. The ordering is there for std::set.
struct FolderId {
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderId& o) const { return std::tie(dev, ino) < std::tie(o.dev, o.ino); }
};

// Whether a link found in the walk resolves to a place inside the walked tree (`real_root`, the
// tree's own resolved path). A link out of the tree is refused like a path with "..": nothing
// from outside may answer for a game path.
bool link_stays_inside(const fs::path& link, const fs::path& real_root) {
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  if (ec) return false;
  // With the root at /a/mod, a target /a/mod/x gives "x" and passes, while /a/other gives
  // "../other" and is refused. A link to the root itself gives "." and passes; the walk then stops
  // at it because the root is already in `seen`.
  const fs::path rel = target.lexically_relative(real_root);
  return !rel.empty() && *rel.begin() != "..";
}

// Depth-first listing into `out`. `prefix` is the folder's path below the root, with a closing
// slash or empty at the top. A folder that cannot be read ends its own listing only; what was
// found so far stays.
void walk(const fs::path& dir, const std::string& prefix, const WalkOptions& options, const fs::path& real_root,
          std::set<FolderId>& seen, std::vector<FileEntry>& out) {
  struct stat info {};
  // stat follows links, so a linked folder is recorded under its target's identity.
  if (::stat(dir.c_str(), &info) != 0) return;
  if (!seen.insert({info.st_dev, info.st_ino}).second) return;  // a link back into the walk
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const std::string name = name_text(it->path().filename());
    if (options.skip_hidden && name.starts_with('.')) continue;
    // An empty prefix means the root's direct children, so a folder of the same name deeper down
    // is still listed.
    if (prefix.empty() && std::any_of(options.skip_top.begin(), options.skip_top.end(),
                                      [&](const std::string& skip) { return text::iequals(name, skip); })) {
      continue;
    }
    std::error_code type_ec;
    // A dangling link is dropped here too, since canonical() needs a target that exists.
    if (it->is_symlink(type_ec) && !link_stays_inside(it->path(), real_root)) continue;
    const bool folder = it->is_directory(type_ec);
    if (type_ec) continue;
    if (folder) walk(it->path(), prefix + name + "/", options, real_root, seen, out);
    else out.emplace_back(prefix + name, it->path());
  }
}

// The folder of the asset component's sources in the checkout this program was built from.
fs::path build_source_dir() { return fs::path(BV_ASSETS_SOURCE_DIR); }

}  // namespace

std::vector<FileEntry> files(const fs::path& root) { return files(root, WalkOptions{}); }

std::vector<FileEntry> files(const fs::path& root, const WalkOptions& options) {
  std::vector<FileEntry> out;
  std::set<FolderId> seen;
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return out;
  walk(root, "", options, real_root, seen, out);
  // directory_iterator promises no order. Sorting keeps results the same between runs, including
  // which of two names differing only in case wins in a mod overlay.
  std::stable_sort(out.begin(), out.end());
  return out;
}

// Without either variable the folder is relative, so it depends on the working directory.
fs::path user_data_dir() {
  if (auto xdg = env("XDG_DATA_HOME")) return fs::path(*xdg) / "openbv";
  if (auto home = env("HOME")) return fs::path(*home) / ".local/share" / "openbv";
  return "openbv-data";
}

std::optional<fs::path> source_checkout() {
  // The asset component's folder sits directly in the checkout's root, beside the others.
  const fs::path root = build_source_dir().parent_path();
  if (is_dir(root / "bv-assets")) return root;
  return std::nullopt;
}

// If the binary is replaced while it runs, Linux adds " (deleted)" to the link's text. That
// changes the file name only, so the parent folder stays right.
std::optional<fs::path> exe_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

// default_dir takes the first of these that holds a complete import, so the order matters. The
// first entry is relative to the working directory.
std::vector<fs::path> imported_candidates() {
  std::vector<fs::path> out{"gamedata"};
  if (auto checkout = source_checkout()) out.push_back(*checkout / "gamedata");
  if (auto exe = exe_dir()) out.push_back(*exe / "gamedata");
  out.push_back(user_data_dir() / "gamedata");
  return out;
}

// `exe` is the executable's folder, not the file: /usr/bin gives /usr/share/openbv. The root
// folder is its own parent and has no such neighbour.
std::optional<fs::path> installed_data_dir(const fs::path& exe) {
  if (!exe.has_parent_path() || exe.parent_path() == exe) return std::nullopt;
  return exe.parent_path() / "share" / "openbv";
}

std::optional<fs::path> build_dir() {
  const fs::path dir(BV_BUILD_DIR);
  if (is_dir(dir)) return dir;
  return std::nullopt;
}

bool development_run_for(const std::optional<fs::path>& exe, const std::optional<fs::path>& checkout,
                         const std::optional<fs::path>& build) {
  if (!exe) return false;
  std::error_code ec;
  const fs::path at = fs::weakly_canonical(*exe, ec);
  if (ec) return false;
  const auto inside = [&at](const std::optional<fs::path>& tree) {
    if (!tree) return false;
    std::error_code tree_ec;
    const fs::path root = fs::weakly_canonical(*tree, tree_ec);
    // Reaching root's end means that all its parts match. Comparing parts rather than text keeps
    // /src/game2 from counting as inside /src/game.
    return !tree_ec && std::mismatch(root.begin(), root.end(), at.begin(), at.end()).first == root.end();
  };
  return inside(build) || inside(checkout);
}

bool development_run() { return development_run_for(exe_dir(), source_checkout(), build_dir()); }

fs::path default_dir() {
  // The variable overrides everything and is taken as given, without a look at the folder.
  if (auto dir = env("BV_ASSETS")) return *dir;
  for (const auto& candidate : imported_candidates()) {
    if (testdata::present_in(candidate)) return candidate;
  }
  if (is_dir(fs::path("assets") / "missions")) return "assets";
  if (const auto exe = exe_dir()) {
    if (const auto data = installed_data_dir(*exe); data && is_dir(*data / "assets" / "missions"))
      return *data / "assets";
  }
  return build_source_dir().parent_path() / "assets";
}

// Creates a real file because permission bits do not tell of a read-only mount. The process id
// keeps two running programs from removing each other's probe. A missing folder counts as not
// writable, since open() does not create it.
bool writable(const fs::path& dir) {
  const fs::path probe = dir / fmt::format(".bv-write-probe-{}", ::getpid());
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  std::error_code ec;
  fs::remove(probe, ec);
  return true;
}

fs::path import_target_for(const std::optional<fs::path>& checkout, const std::optional<fs::path>& exe,
                           const fs::path& user_dir) {
  if (checkout) return *checkout / "gamedata";
  if (exe) {
    bool bundle = false;
    for (const auto& part : *exe) {
      // Tests each part of the path, so Game.app/Contents/MacOS counts as a bundle although its
      // last part has no such ending. Bundles are passed over even when they are writable.
      if (text::ascii_lower(name_text(part)).ends_with(".app")) bundle = true;
    }
    if (!bundle && writable(*exe)) return *exe / "gamedata";
  }
  return user_dir / "gamedata";
}

fs::path import_target() { return import_target_for(source_checkout(), exe_dir(), user_data_dir()); }

// For /opt/x/bin the order is /opt/x/bin/mods, /opt/x/share/openbv/mods, /opt/x/Resources/mods and
// /usr/share/openbv/mods.
std::vector<fs::path> installed_mod_dirs(const fs::path& exe) {
  std::vector<fs::path> out{exe / "mods"};
  if (const auto data = installed_data_dir(exe)) {
    out.push_back(*data / "mods");
    out.push_back(exe.parent_path() / "Resources" / "mods");
  }
  out.push_back(fs::path("/usr/share") / "openbv" / "mods");
  return out;
}

// The user's folder comes first, so mods::discover prefers a mod there to one of the same id
// elsewhere. Folders that resolve to the same place are kept once, at their first position: with
// the executable in /usr/bin, /usr/share/openbv/mods comes up twice.
std::vector<fs::path> mod_dirs_for(const fs::path& user_dir, const std::optional<fs::path>& checkout,
                                   const std::optional<fs::path>& exe) {
  std::vector<fs::path> all{user_dir / "mods"};
  if (checkout) all.push_back(*checkout / "mods");
  if (exe) {
    for (auto& dir : installed_mod_dirs(*exe)) all.push_back(std::move(dir));
  }
  std::vector<fs::path> out;
  std::vector<fs::path> seen;
  for (auto& dir : all) {
    std::error_code ec;
    fs::path same = fs::canonical(dir, ec);
    // A folder that does not exist cannot be resolved, so it is compared by its spelling and stays
    // in the list.
    if (ec) same = dir;
    if (std::find(seen.begin(), seen.end(), same) != seen.end()) continue;
    seen.push_back(std::move(same));
    out.push_back(std::move(dir));
  }
  return out;
}

// `base` replaces the user's folder only; the checkout and installed folders are still searched.
std::vector<fs::path> mod_dirs(const std::optional<fs::path>& base) {
  return mod_dirs_for(base ? *base : user_data_dir(), source_checkout(), exe_dir());
}

}  // namespace bv_assets::layout

namespace bv_assets::testdata {

// One file from each of three folders has to be found, so an import that stopped before reaching
// one of them is not taken for a complete one.
bool present_in(const std::filesystem::path& dir) {
  for (const char* rel : {"missions/bv1_1.ron", "data/tanks.ron", "models/tanks/tank01.dts"}) {
    if (!find_ci(dir / rel)) return false;
  }
  return true;
}

}  // namespace bv_assets::testdata
