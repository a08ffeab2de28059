#include "bv_assets/resolve.hpp"

#include "bv_assets/mods.hpp"

#include <bv_base/text.hpp>

#include <string>
#include <system_error>

namespace bv_assets {

namespace fs = std::filesystem;

namespace {

struct Joined {
  bool from_base = false;
  std::string rest;  // the part joined to the root or the base
};

Joined split_written(std::string_view rel) {
  std::string text(rel);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  if (text.size() >= 2 && text[0] == '.' && text[1] == '/') return {true, text.substr(2)};
  const auto first = text.find_first_not_of('/');
  return {false, first == std::string::npos ? std::string() : text.substr(first)};
}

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
  if (j.rest.find('\0') != std::string::npos) return std::nullopt;
  if (!j.rest.empty() && j.rest.front() == '/') return std::nullopt;
  std::string_view rest = j.rest;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    if (part == "..") return std::nullopt;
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
    if (cur.empty() || path_exists(candidate)) {
      cur = std::move(candidate);
      continue;
    }
    const std::string want = bv_base::text::ascii_lower(component.string());
    std::error_code ec;
    fs::directory_iterator it(cur, ec);
    if (ec) return std::nullopt;
    std::optional<fs::path> match;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      const fs::path name = it->path().filename();
      if (bv_base::text::ascii_lower(name.string()) == want) {
        match = name;
        break;
      }
    }
    if (!match) return std::nullopt;
    cur /= *match;
  }
  if (!path_exists(cur)) return std::nullopt;
  return cur;
}

}  // namespace bv_assets
