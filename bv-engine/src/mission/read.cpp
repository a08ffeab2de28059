// Mission files read through the game file system: parsed, built into the loaded tree's nodes,
// their catalogue metadata, and a mission argument made a game path.

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include <bv_assets/layout.hpp>
#include <bv_assets/resolve.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>

#include "bv_engine/mission/mission.hpp"

namespace bv_engine::mission {

using bv_base::text::iequals;
namespace data_mission = bv_assets::data::mission;

namespace {

// Where a text stops being UTF-8: "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I"; none for valid text.
std::optional<std::string> utf8_error(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      // E0 followed by less than A0 would be an overlong form, and ED followed by more than 9F a
      // surrogate. Among the four-byte leads, F0 needs 90 or more for the same reason as E0, and
      // F4 stops at 8F because U+10FFFF is the last code point.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      // Reached for a stray continuation byte, 80 to BF, and for C0, C1 and F5 to FF, which cannot
      // begin a valid sequence.
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    for (std::size_t k = 1; k < len; ++k) {
      if (i + k >= text.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      const auto b = static_cast<unsigned char>(text[i + k]);
      const bool ok = k == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
      // k is the number of bytes accepted before the bad one: E2 28 reports 1 byte and E2 82 28
      // reports 2, with the index of the lead byte both times.
      if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
    }
    i += len;
  }
  return std::nullopt;
}

// The id is taken before the children are converted, so ids run parent first: from a counter of 0,
// a group with two leaf children gets 1 and they get 2 and 3.
game::MissionNode from_scene(const SceneObject& object, std::uint32_t& counter) {
  game::MissionNode node;
  node.id = ++counter;
  node.object.class_name = object.class_name;
  node.object.name = object.name;
  node.object.fields = object.fields;
  node.object.parent = object.parent;
  node.object.def = object.def;
  for (const auto& child : object.children) node.children.push_back(from_scene(child, counter));
  return node;
}

}  // namespace

// A missing file, bad UTF-8 and a parse error are logged with the path; when the file exists but
// the read gives nothing, the function returns without logging here.
std::optional<data_mission::Mission> parse_ron(fs::GameFs& files, log::Logger& log,
                                               std::string_view path) {
  if (!files.exists(path)) {
    log.error(fmt::format("Missing file: {}!", path));
    return std::nullopt;
  }
  const auto bytes = files.read(path);
  if (!bytes) return std::nullopt;
  if (const auto bad = utf8_error(*bytes)) {
    log.error(fmt::format("{}: {}", path, *bad));
    return std::nullopt;
  }
  auto parsed = data_mission::parse(*bytes);
  if (!parsed) {
    log.error(fmt::format("{}: {}", path, parsed.error()));
    return std::nullopt;
  }
  return std::move(*parsed);
}

game::MissionNode build(const data_mission::MissionObject& object, std::uint32_t& counter) {
  // The scene form carries the class, the legacy fields as pairs, the parent, the def flag and
  // a group's children converted in order.
  return from_scene(object.to_scene_object(), counter);
}

// Quiet counterpart of parse_ron: it fails with nullopt and logs nothing itself. A missing Info or
// Group node is no failure; the fields it would fill keep their defaults.
std::optional<bv_shell::catalog::MissionMeta> mission_meta(const fs::GameFs& files, std::string_view path) {
  if (!files.exists(path)) return std::nullopt;
  const auto bytes = files.read(path);
  if (!bytes || !bv_base::utf8::valid(*bytes)) return std::nullopt;
  const auto parsed = data_mission::parse(*bytes);
  if (!parsed) return std::nullopt;
  std::vector<SceneObject> tree;
  for (const auto& object : parsed->objects) tree.push_back(object.to_scene_object());
  const SceneObject* info = nullptr;
  const SceneObject* group = nullptr;
  for (const auto* node : all_nodes(tree)) {
    // The first match in walk order is kept, and both pointers refer into `tree`.
    if (!info && iequals(node->class_name, "Info") && iequals(node->name, "MissionInfo")) info = node;
    if (!group && iequals(node->class_name, "Group") && iequals(node->name, "MissionGroup")) group = node;
  }
  bv_shell::catalog::MissionMeta meta;
  meta.id = bv_assets::layout::mission_id(path);
  if (info) meta.name = std::string(info->get("display_name").value_or(""));
  if (group) meta.music = std::string(group->get("music_track").value_or(""));
  if (info) {
    if (const auto world = info->get("world")) {
      // A decimal number 0 to 255, an optional "+" first, blanks around it allowed.
      auto text = bv_base::text::trim(*world);
      if (!text.empty() && text.front() == '+') text.remove_prefix(1);
      // At most three digits reach std::stoi, so it can neither throw nor overflow. " +42 " gives
      // 42 and "007" gives 7, while "0042" is refused for its length and "256" by the check below.
      const bool digits = !text.empty() && text.size() <= 3 &&
                          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits) {
        const int value = std::stoi(std::string(text));
        if (value <= 255) meta.world = static_cast<std::uint8_t>(value);
      }
    }
  }
  return meta;
}

tl::expected<std::string, std::string> game_relative(const std::filesystem::path& asset_root,
                                                     std::string_view argument) {
  namespace fs = std::filesystem;
  std::string normalised = bv_base::utf8::lossy(argument);
  std::replace(normalised.begin(), normalised.end(), '\\', '/');

  // Order matters, since the first candidate that passes the checks below wins: a bare mission id,
  // a legacy path, a path under the asset root, then the argument as given.
  std::vector<fs::path> candidates;
  if (normalised.find('/') == std::string::npos && normalised.find('.') == std::string::npos)
    if (const auto id_path = bv_assets::layout::mission(normalised)) candidates.push_back(asset_root / *id_path);
  if (const auto legacy = bv_assets::layout::migrate_mission(argument)) candidates.push_back(asset_root / *legacy);
  candidates.push_back(asset_root / fs::path(normalised));
  candidates.push_back(fs::path(std::string(argument)));

  std::error_code ec;
  const auto root = fs::canonical(asset_root, ec);
  if (!ec) {
    for (const auto& candidate : candidates) {
      const auto found = bv_assets::find_ci(candidate);
      if (!found) continue;
      // Symbolic links are resolved on both sides, so the comparison sees real locations and a
      // link that leads out of the root is skipped.
      const auto file = fs::canonical(*found, ec);
      if (ec) continue;
      const auto rel = file.lexically_relative(root);
      // An empty result means that no relative path could be formed, as with different root names;
      // a leading ".." means the file lies outside the root.
      if (rel.empty() || *rel.begin() == "..") continue;
      std::string text = rel.generic_string();
      std::replace(text.begin(), text.end(), '\\', '/');
      if (text.size() < 4 || !iequals(std::string_view(text).substr(text.size() - 4), ".ron")) continue;
      return text;
    }
  }
  return tl::unexpected(fmt::format("{}: not a mission of the asset directory {}", argument, asset_root.string()));
}

}  // namespace bv_engine::mission
