// Shapes for scene building. Image file lists: a material animated by an image file list
// (".ifl") shows a sequence of images, each for a number of animation ticks (30 a second).
// Shape sets: placed shape files turned into one vertex and index list, shared texture layers,
// per-material texture timelines, draw batches per detail level and blend mode, per-instance
// records for instanced drawing, level-of-detail groups and shadow-caster geometry.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_assets/dts.hpp"
#include "bv_render/render/view.hpp"
#include "bv_render/textures.hpp"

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

// The material flag bit of an image-list material (beside a name ending ".ifl").
inline constexpr std::uint32_t kIflMaterialFlag = 0x08000000u;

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

// ---- Shape sets ------------------------------------------------------------------------------

using Mat4 = render::view::Mat4;

// One placed static shape of a scene (built by the scene's shape pass).
struct ShapeInstance {
  Mat4 transform{};  // translation x rotation x scale, column-major
  std::filesystem::path path;  // as resolved from the mission, before the case-insensitive lookup
  float light_boost = 0.0f;
  bool static_shadow = false;
  bool tree_lighting = false;
  friend bool operator==(const ShapeInstance&, const ShapeInstance&) = default;
};

// Vertex flag bits (ShapeVertex::flags).
inline constexpr std::uint32_t kSelfIlluminated = 0x1;  // not lit by the sun
inline constexpr std::uint32_t kBillboard = 0x2;        // posable sets: drawn facing the camera
inline constexpr std::uint32_t kBillboardZ = 0x4;       // ... turning about the vertical axis only
inline constexpr std::uint32_t kSkinned = 0x8;          // bones and weights are valid
inline constexpr std::uint32_t kGlass = 0x10;
inline constexpr std::uint32_t kIflSlotMask = 0xFF00;   // the material's image-list slot, 255 for none

// The GPU vertex layout, uploaded unchanged (56 bytes).
struct ShapeVertex {
  std::array<float, 3> pos{};     // shape space (posable billboards: their node's space)
  std::array<float, 3> normal{};  // (0, 0, 1) where the mesh has none
  std::array<float, 2> uv{};
  std::uint32_t tl_start = 0;  // first timeline entry of the vertex's material
  std::uint32_t tl_len = 1;    // number of timeline entries of that material
  std::uint32_t flags = 0;
  std::uint32_t object = 0;    // the shape object of the render mesh
  std::array<std::uint8_t, 4> bones{};    // node indices of up to four skin influences
  std::array<std::uint8_t, 4> weights{};  // 0..255 for 0..1
  friend bool operator==(const ShapeVertex&, const ShapeVertex&) = default;
};
static_assert(sizeof(ShapeVertex) == 56);

// How a batch blends, by the material's file flags (first match): 3 additive (0x8); 2 (0x4 or
// 0x10, with 0x200); 1 (0x4 or 0x10, without 0x200); 0 opaque.
enum class Blend : std::uint8_t { Opaque = 0, Translucent = 1, TranslucentSubtractive = 2, Additive = 3 };

struct MaterialInfo {
  std::uint32_t tl_start = 0;
  std::uint32_t tl_len = 1;
  std::uint32_t flags = kIflSlotMask;  // slot in bits 8..15, kSelfIlluminated, kGlass
  Blend blend = Blend::Opaque;
  friend bool operator==(const MaterialInfo&, const MaterialInfo&) = default;
};

// The GPU instance layout, uploaded unchanged (112 bytes).
struct InstanceData {
  Mat4 model{};  // m0..m3
  std::array<float, 4> light{1.0f, 0.0f, 0.0f, 0.0f};  // x: sun diffuse scale, set by the scene's bake
  std::array<std::uint32_t, 4> pose{0xFFFFFFFFu, 0, 0, 0};  // x = 0xFFFFFFFF: not posed
  std::array<float, 4> shadow{};
  friend bool operator==(const InstanceData&, const InstanceData&) = default;
};
static_assert(sizeof(InstanceData) == 112);

// One instanced draw: indices [start, end) over instances [first_instance, instance_end).
struct ShapeBatch {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t first_instance = 0;
  std::uint32_t instance_end = 0;
  std::uint32_t lod_group = 0;
  std::uint32_t level = 0;  // detail level within the group
  Blend blend = Blend::Opaque;
  std::uint8_t glass = 0;   // 1 when any material of the shape is glass
  friend bool operator==(const ShapeBatch&, const ShapeBatch&) = default;
};

// One per loaded shape: what the renderer needs to pick a detail level.
struct LodGroup {
  std::vector<float> sizes;  // every detail level's size, in file order
  float radius = 0.0f;
  float smallest_visible_size = 0.0f;
  std::int32_t smallest_visible_level = 0;
  std::uint32_t first_instance = 0;
  std::uint32_t instance_end = 0;
  friend bool operator==(const LodGroup&, const LodGroup&) = default;
};

// One per loaded shape: the caster triangles (shadow level, else collision level, else level 0)
// and the level-0 bounds, in shape space.
struct ShapeGeometry {
  std::vector<std::array<bv_assets::math::Vec3, 3>> triangles;
  bv_assets::math::Vec3 min;
  bv_assets::math::Vec3 max;
};

struct Placed {
  std::uint32_t geometry = 0;  // into ShapeSet::geometries
  std::uint32_t instance = 0;  // into ShapeSet::instances
  friend bool operator==(const Placed&, const Placed&) = default;
};

// The CPU side of shape rendering; immutable once built. Lists are in the order they were
// filled; each shape's instances are consecutive.
struct ShapeSet {
  std::vector<ShapeVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<textures::LayerBuffer> layers;  // entry 0 is textures::white()
  std::vector<std::optional<std::filesystem::path>> layer_paths;  // each layer's image file; 0 has none
  std::vector<std::uint32_t> timeline;  // layer indices; a material's frames are a run of it
  std::vector<InstanceData> instances;
  std::vector<ShapeBatch> batches;
  std::vector<LodGroup> lods;
  std::vector<ShapeGeometry> geometries;
  std::vector<std::optional<Placed>> placed;  // one per input instance; none when not loaded
  std::pair<std::uint32_t, std::uint32_t> shadow_range{0, 0};  // posable sets: shadow proxy indices
  float radius = 0.0f;                   // posable sets: the header's radius
  std::array<float, 3> center{};         // posable sets: the header's center
  float box_radius = 0.0f;               // posable sets: half the header bounds' diagonal

  // The set of `instances`. Never fails: an instance whose shape is missing ("warning: shape
  // not found: {}"), unreadable or unparsable ("warning: {path}: {error}") is reported on
  // standard error and left out; a missing texture prints "warning: {shape}: texture {name} not
  // found" and shows layer 0. Files are read, parsed and their textures decoded on the parallel
  // map's workers; everything else runs in shape order on the calling thread.
  static ShapeSet load(const std::vector<ShapeInstance>& instances);

  // One shape built for posing (objects hidden by default kept, billboards in node space, skin
  // weights, a shadow proxy), placed once with the identity transform, with its parsed shape.
  // None when the shape is not found, does not parse or has nothing to draw.
  static std::optional<std::pair<ShapeSet, bv_assets::dts::Shape>> load_posable(const std::filesystem::path& path);
};

// The blend mode of a material's file flags.
Blend blend_of(std::uint32_t material_flags) noexcept;

// textures::image_file then textures::layer: the decoded layer of an image name in `dir`; none,
// silently, for a missing file or a failed decode.
std::optional<textures::LayerBuffer> load_image_shared(const std::filesystem::path& dir, std::string_view name);

}  // namespace bv_render::shapes
