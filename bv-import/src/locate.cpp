#include "bv_import/locate.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "bv_assets/resolve.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_import/import.hpp"
#include "display.hpp"

namespace bv_import::locate {

namespace {

// How far up from the named folder the root may be, and the widest first level below it that
// is searched one level deeper (naming the home folder must stay quick).
constexpr int kLevelsUp = 3;
constexpr std::size_t kMaxWideLevel = 200;


bool resolves(const std::filesystem::path& p) { return bv_assets::find_ci(p).has_value(); }

// The folder above `p`; none at a root or for an empty path. A trailing '/' names the folder
// itself, so it is dropped first.
std::optional<std::filesystem::path> parent_of(std::filesystem::path p) {
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path();
}

bool is_exe(const std::filesystem::path& p) {
  return bv_base::text::iequals(p.extension().native(), ".exe");
}

std::optional<std::filesystem::path> search_down(const std::filesystem::path& from) {
  const auto level1 = subdirs(from);
  for (const auto& dir : level1) {
    if (import::is_install(dir)) return dir;
  }
  if (level1.size() > kMaxWideLevel) return std::nullopt;
  for (const auto& dir : level1) {
    for (const auto& sub : subdirs(dir)) {
      if (import::is_install(sub)) return sub;
    }
  }
  return std::nullopt;
}

}  // namespace

tl::expected<std::filesystem::path, std::string> find_root(
    std::string_view typed, const std::optional<std::filesystem::path>& home) {
  const std::string text = bv_base::utf8::lossy(typed);
  const std::string_view trimmed = bv_base::utf8::trim(text);
  if (trimmed.empty()) return tl::unexpected(std::string("Choose the folder where Brimvale is installed."));

  std::filesystem::path path = trimmed.starts_with("~/") && home
                                   ? *home / std::filesystem::path(trimmed.substr(2))
                                   : std::filesystem::path(trimmed);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return tl::unexpected(fmt::format("{}: there is no such folder.", display(path)));
  }
  const bool is_folder = std::filesystem::is_directory(status);
  if (std::filesystem::is_regular_file(status) && is_exe(path)) {
    if (!import::is_install(path.parent_path())) {
      return tl::unexpected(fmt::format(
          "{} is a Windows program, not the installed game. Install Brimvale first (on Linux or "
          "macOS with Wine: wine Setup.exe), then choose the folder that holds the \"game\" folder.",
          display(path)));
    }
  }
  const std::filesystem::path start = is_folder ? path : parent_of(path).value_or(std::filesystem::path());

  std::optional<std::filesystem::path> up = start;
  for (int level = 0; level <= kLevelsUp && up; ++level, up = parent_of(*up)) {
    if (import::is_install(*up)) return *up;
  }
  if (auto below = search_down(start)) return *below;
  // The folder that was searched is not what the player typed: name the file itself.
  if (!is_folder) {
    return tl::unexpected(fmt::format(
        "{} is a file, not a folder. Choose the folder Brimvale was installed or unpacked to (it "
        "holds the \"game\" and \"common\" folders).",
        display(path)));
  }
  return tl::unexpected(diagnose(start));
}

tl::expected<std::filesystem::path, std::string> find_root(std::string_view typed) {
  std::optional<std::filesystem::path> home;
  if (const char* h = std::getenv("HOME")) home = h;
  return find_root(typed, home);
}

std::string diagnose(const std::filesystem::path& folder) {
  if (!resolves(folder / "game")) {
    return fmt::format(
        "No Brimvale installation in {}: it has no \"game\" folder. Choose the folder Brimvale was "
        "installed or unpacked to (it holds the \"game\" and \"common\" folders; the installer .exe "
        "itself won't do).",
        display(folder));
  }
  std::vector<std::string_view> absent;
  for (const std::string_view need : {"game/data/missions", "game/server/scripts"}) {
    if (!resolves(folder / need)) absent.push_back(need);
  }
  return fmt::format("No complete Brimvale installation in {}: {} {} missing.", display(folder),
                     fmt::join(absent, " and "), absent.size() == 1 ? "is" : "are");
}

std::vector<std::filesystem::path> subdirs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    if (std::filesystem::is_directory(it->path(), entry_ec)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::filesystem::path> game_file(const std::filesystem::path& root,
                                               std::string_view game_path) {
  if (auto found = bv_assets::find_ci(root / game_path)) return found;
  const auto dot = game_path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string ext = bv_base::text::ascii_lower(game_path.substr(dot + 1));
  static constexpr std::array<std::string_view, 4> kPictures{"png", "jpg", "bmp", "gif"};
  static constexpr std::array<std::string_view, 2> kSounds{"ogg", "wav"};
  std::span<const std::string_view> others;
  if (std::find(kPictures.begin(), kPictures.end(), ext) != kPictures.end()) {
    others = kPictures;
  } else if (std::find(kSounds.begin(), kSounds.end(), ext) != kSounds.end()) {
    others = kSounds;
  }
  const std::string_view stem = game_path.substr(0, dot);
  for (const std::string_view other : others) {
    if (other == ext) continue;
    if (auto found = bv_assets::find_ci(root / fmt::format("{}.{}", stem, other))) return found;
  }
  return std::nullopt;
}

std::vector<std::string> missing_required(const std::filesystem::path& root,
                                          const mapping::Mapping& recipe) {
  std::vector<std::string> missing;
  for (const mapping::Entry& entry : recipe.files) {
    if (entry.optional()) continue;
    for (std::string& path : entry.how.required_files()) {
      if (!game_file(root, path)) missing.push_back(std::move(path));
    }
  }
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  return missing;
}

std::string incomplete(const std::filesystem::path& root, std::span<const std::string> missing) {
  const std::size_t n = missing.size();
  const std::string more = n > 3 ? fmt::format(" and {} more", n - 3) : std::string();
  return fmt::format(
      "The Brimvale installation in {} is incomplete: {} of the files the game needs {} missing "
      "({}{}). Reinstall Brimvale or choose another copy.",
      display(root), n, n == 1 ? "is" : "are", fmt::join(missing.first(std::min<std::size_t>(n, 3)), ", "),
      more);
}

}  // namespace bv_import::locate
