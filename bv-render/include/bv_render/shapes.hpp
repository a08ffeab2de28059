// Shape materials for scene building. Image file lists: a material animated by an image file
// list (".ifl") shows a sequence of images, each for a number of animation ticks (30 a second).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv_render::shapes {

// One line of an image file list: the image name as written (case, folder and extension kept)
// and the ticks it is shown, at least 1.
struct IflFrame {
  std::string image;
  std::uint32_t ticks = 1;
  friend bool operator==(const IflFrame&, const IflFrame&) = default;
};

// Image-list text (ISO 8859-1) as frames, in file order. Every line with a token is a frame:
// the first token is the image name, the second the tick count (decimal, an optional leading
// '+'; missing, not a number, 0 or above 4294967295 count as 1), any further ones are ignored.
// Tokens are separated by Unicode white space, so the bytes 0x85 and 0xA0 separate too; there
// is no comment syntax.
std::vector<IflFrame> parse_ifl(std::string_view latin1_text);

// The image file list `name` in `dir`, found case-insensitively as `dir`/`name`, else as
// `dir`/`name`.ifl. None when neither exists, it cannot be read or it holds no frame, or when
// the name would leave `dir` (a ".." component, a NUL).
std::optional<std::vector<IflFrame>> ifl_frames(const std::filesystem::path& dir, std::string_view name);

// Timelines longer than this many ticks are cut there (about 36 minutes at 30 ticks a second),
// so a list that claims billions of ticks for one frame costs no more memory than a long lamp.
inline constexpr std::size_t kMaxTimelineTicks = std::size_t{1} << 16;

// The image file of every tick of the material `material` of the shape at `shape_path`: each
// frame's image file (textures::image_file in the shape's folder) repeated its tick count,
// frames in order. The material matches by name, ASCII case-insensitively and with or without
// ".ifl", and must be an image-list material (name ending ".ifl" or flag bit 0x08000000); the
// first such one is used. None when the shape, the material, the list or any frame's image
// cannot be found. A consumer shows entry t modulo the length at tick t.
std::optional<std::vector<std::filesystem::path>> ifl_timeline(const std::filesystem::path& shape_path,
                                                               std::string_view material);

// The entry of a non-empty timeline shown `seconds` into the animation: entry
// pose::ifl_frame(seconds) modulo the timeline's length.
const std::filesystem::path& timeline_image(const std::vector<std::filesystem::path>& timeline, float seconds);

}  // namespace bv_render::shapes
