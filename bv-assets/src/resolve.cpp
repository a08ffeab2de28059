/*
 * Turns the paths written in asset files into file system paths and finds the files they name even
 * when letter case differs. Text goes through split_written(), which picks the root or the base;
 * resolve() joins the two and lets mods::redirect replace the result, and resolve_contained()
 * checks the text before handing it to resolve(). Searching the disk is separate: find_ci() walks
 * a path one component at a time, and find_texture() calls it for each spelling it tries. Failures
 * come back as nullopt.
 */
#include "bv_assets/resolve.hpp"

#include "bv_assets/mods.hpp"

#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

namespace bv_assets {

namespace fs = std::filesystem;

namespace {

struct Joined {
  bool from_base = false;
  std::string rest;  // the part joined to the root or the base
};

// Leading slashes are dropped because joining an absolute path would discard the root:
// "\tex\a.png" gives {false, "tex/a.png"}, and "./a.png" gives {true, "a.png"}.
Joined split_written(std::string_view rel) {
  std::string text(rel);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.size() >= 2 && text[0] == '.' && text[1] == '/') return {true, text.substr(2)};
  const auto first = text.find_first_not_of('/');
  return {false, first == std::string::npos ? std::string() : text.substr(first)};
}

}  // namespace

std::optional<std::string> unicode_lower(std::string_view utf8) {
  if (!bv_base::utf8::valid(utf8)) return std::nullopt;
  if (utf8.size() > 4096) return std::nullopt;  // longer than any file name
  UErrorCode err = U_ZERO_ERROR;
  // UTF-16 never needs more units than UTF-8 has bytes (four bytes make two units), so this size
  // is enough.
  std::u16string wide(utf8.size(), u'\0');
  int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, utf8.data(),
                static_cast<int32_t>(utf8.size()), &err);
  if (U_FAILURE(err)) return std::nullopt;
  // Lower-casing grows a string by at most three times (a character to three).
  std::u16string lower(static_cast<std::size_t>(wide_len) * 3 + 1, u'\0');
  err = U_ZERO_ERROR;
  const int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(),
                                         wide_len, "", &err);
  if (U_FAILURE(err)) return std::nullopt;
  // One UTF-16 unit becomes at most three UTF-8 bytes; a surrogate pair takes four for its two
  // units.
  std::string out(static_cast<std::size_t>(lower_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len, &err);
  if (U_FAILURE(err)) return std::nullopt;
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

namespace {

// With the error code overload, a path that cannot be examined counts as absent instead of
// throwing.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

}  // namespace

fs::path resolve(const fs::path& root, const fs::path& base, std::string_view rel) {
  const Joined j = split_written(rel);
  const fs::path joined = (j.from_base ? base : root) / fs::path(j.rest);
  if (auto mod = mods::redirect(joined)) return *mod;
  return joined;
}

std::optional<fs::path> resolve_contained(const fs::path& root, const fs::path& base,
                                          std::string_view rel) {
  const Joined j = split_written(rel);
  // System calls end a path at the first NUL, so the file opened would differ from the text
  // checked here.
  if (j.rest.find('\0') != std::string::npos) return std::nullopt;
  // ".//x" leaves "/x" after the split, which would replace the base when joined.
  if (!j.rest.empty() && j.rest.front() == '/') return std::nullopt;
  std::string_view rest = j.rest;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Whole parts are compared, so "a/../b" is refused while "a..b" passes.
    if (part == "..") return std::nullopt;
    // Without this break the loop would not end: npos + 1 wraps to 0 and removes nothing.
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return resolve(root, base, rel);
}

std::optional<fs::path> find_ci(const fs::path& path) {
  fs::path wanted = path;
  if (auto mod = mods::redirect(path)) wanted = *mod;
  if (path_exists(wanted)) return wanted;

  fs::path cur;
  for (const fs::path& component : wanted) {
    fs::path candidate = cur / component;
    // The first component, such as "/" or a relative directory, is taken as written, since there
    // is no directory yet to list.
    if (cur.empty() || path_exists(candidate)) {
      cur = std::move(candidate);
      continue;
    }
    const auto want = unicode_lower(component.native());
    if (!want) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(cur, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> match;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      const fs::path name = it->path().filename();
      // A name that cannot be lowered gives nullopt and so never equals `want`. If several names
      // differ only in case, the first one listed wins.
      if (unicode_lower(name.native()) == want) {
        match = name;
        break;
      }
    }
    if (!match) return std::nullopt;
    cur /= *match;
  }
  // A path of a single component reaches this point without having been matched against the disk.
  if (!path_exists(cur)) return std::nullopt;
  return cur;
}

std::optional<fs::path> find_texture(const fs::path& path) {
  static constexpr std::array<std::string_view, 4> kExtensions{"png", "jpg", "bmp", "gif"};
  const std::string ext = path.extension().native();
  if (ext.size() > 1 && bv_base::utf8::valid(ext)) {
    const std::string lower = bv_base::text::ascii_lower(std::string_view(ext).substr(1));
    if (std::find(kExtensions.begin(), kExtensions.end(), lower) != kExtensions.end()) {
      if (auto found = find_ci(path)) return found;
    }
  }
  // Extensions are appended, not swapped, so "wall.v2" is tried as "wall.v2.png" first and
  // "wall.v2.gif" last.
  for (const auto extension : kExtensions) {
    fs::path candidate = path;
    candidate += ".";
    candidate += std::string(extension);
    if (auto found = find_ci(candidate)) return found;
  }
  return std::nullopt;
}

}  // namespace bv_assets
