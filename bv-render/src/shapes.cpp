/*
 * Expands the image list behind a shape's material into one image path per tick and picks the path
 * for a given time. ifl_timeline finds the material, has ifl_frames locate and parse its list,
 * then repeats each frame's image for as many ticks as it lasts, so timeline_image needs only an
 * index. A missing list or image anywhere on that path yields nullopt, not a partial timeline.
 */
#include "bv_render/shapes.hpp"

#include <charconv>

#include "bv_assets/dts.hpp"
#include "bv_assets/file_read.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/convert.hpp"
#include "bv_base/fatal.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_render/pose.hpp"
#include "bv_render/textures.hpp"

namespace bv_render::shapes {

namespace {

namespace fs = std::filesystem;

// Image lists are a few lines; anything near this size is not one.
constexpr std::uintmax_t kMaxIflBytes = std::uintmax_t{1} << 20;

// A Latin-1 byte is white space when its code point is.
bool is_space(char c) { return bv_base::utf8::is_white_space(static_cast<unsigned char>(c)); }

// The whole token must be a positive number that fits 32 bits, otherwise the frame lasts one tick:
// "+3" gives 3, while "0", "2x" and "-1" give 1. The plus is dropped by hand because from_chars
// rejects it.
std::uint32_t ticks_of(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  std::uint32_t ticks = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), ticks);
  if (token.empty() || error != std::errc() || end != token.data() + token.size() || ticks == 0) return 1;
  return ticks;
}

// The name as material and list names compare: ASCII lower-cased, one trailing ".ifl" dropped.
std::string list_key(std::string_view name) {
  std::string key = bv_base::text::ascii_lower(name);
  if (key.ends_with(".ifl")) key.resize(key.size() - 4);
  return key;
}

std::optional<fs::path> find_list(const fs::path& dir, std::string_view name) {
  const auto joined = bv_assets::resolve_contained(dir, dir, name);
  if (!joined) return std::nullopt;
  // The name as given wins. The suffix is then appended, not substituted, so "a.b" is tried next
  // as "a.b.ifl".
  if (auto found = bv_assets::find_ci(*joined)) return found;
  fs::path with_suffix = *joined;
  with_suffix += ".ifl";
  return bv_assets::find_ci(with_suffix);
}

}  // namespace

std::vector<IflFrame> parse_ifl(std::string_view text) {
  std::vector<IflFrame> frames;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a line feed takes all the remaining text, which ends the loop.
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    std::string_view tokens[2];
    std::size_t found = 0;
    // A carriage return before the line feed is white space like any other.
    for (std::size_t at = 0; found < 2;) {
      while (at < line.size() && is_space(line[at])) ++at;
      if (at == line.size()) break;
      const std::size_t start = at;
      while (at < line.size() && !is_space(line[at])) ++at;
      tokens[found++] = line.substr(start, at - start);
    }
    // Blank lines add no frame, and tokens after the second are ignored.
    if (found == 0) continue;
    frames.push_back({bv_base::text::latin1(tokens[0]), found == 2 ? ticks_of(tokens[1]) : 1});
  }
  return frames;
}

std::optional<std::vector<IflFrame>> ifl_frames(const fs::path& dir, std::string_view name) {
  const auto file = find_list(dir, name);
  if (!file) return std::nullopt;
  const auto bytes = bv_assets::read_regular_file(*file, kMaxIflBytes);
  if (!bytes) return std::nullopt;
  auto frames = parse_ifl(*bytes);
  // A list without frames counts as a failure, because timeline_image cannot index an empty
  // timeline.
  if (frames.empty()) return std::nullopt;
  return frames;
}

std::optional<std::vector<fs::path>> ifl_timeline(const fs::path& shape_path, std::string_view material) {
  const auto file = bv_assets::find_ci(shape_path);
  if (!file || !file->has_parent_path()) return std::nullopt;
  const fs::path dir = file->parent_path();
  const auto shape = pose::shape(shape_path);
  if (!shape) return std::nullopt;

  const std::string key = list_key(material);
  const bv_assets::dts::Material* list = nullptr;
  for (const auto& m : shape->materials) {
    if (list_key(m.name) == key && (m.is_ifl() || (m.flags & kIflMaterialFlag))) {
      list = &m;
      break;
    }
  }
  if (!list) return std::nullopt;
  const auto frames = ifl_frames(dir, list->texture_name());
  if (!frames) return std::nullopt;

  std::vector<fs::path> timeline;
  for (const auto& frame : *frames) {
    auto image = textures::image_file(dir, frame.image);
    if (!image) return std::nullopt;
    // The size never passes the cap, so this cannot wrap. With 10 ticks of room a frame of 500
    // adds 10; later frames add none, yet their images must still exist.
    const std::size_t room = kMaxTimelineTicks - timeline.size();
    timeline.insert(timeline.end(), std::min<std::size_t>(frame.ticks, room), *image);
  }
  return timeline;
}

// The reference points into the timeline, so it lasts only as long as that vector is unchanged.
const fs::path& timeline_image(const std::vector<fs::path>& timeline, float seconds) {
  if (timeline.empty()) bv_base::fatal("timeline_image: an empty timeline");
  const auto tick = bv_base::convert::sat_cast<std::uint64_t>(pose::ifl_frame(seconds));
  // Playback loops: tick 12 of a 5-entry timeline shows entry 2.
  return timeline[static_cast<std::size_t>(tick % timeline.size())];
}

}  // namespace bv_render::shapes
