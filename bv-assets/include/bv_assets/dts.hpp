// Brimvale's binary shape files (".dts", versions 23 to 25) as a plain, immutable data model:
// the skeleton, objects with one mesh per detail, sub-shapes and detail levels, animation
// tables and sequences, the material list, and what is derived from them (node transforms,
// render geometry).
//
// Parsing is a pure function of the bytes: no file system, no global state, no logging, and
// safe to run for many files at once. Failures are one short English text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_assets/bytes.hpp"
#include "bv_assets/dts/alloc.hpp"
#include "bv_assets/math.hpp"

namespace bv_assets::dts {

using math::Mat34;
using math::Quat;
using math::Vec2;
using math::Vec3;

struct Node {
  std::string name;
  std::optional<std::uint32_t> parent;  // absent when the file gives a negative value
  Quat rotation;                        // default rotation
  Vec3 translation;                     // default translation

  // 3x4 matrix from the default rotation and translation (rotation part transposed, see
  // local_transform below).
  Mat34 local_transform() const noexcept;
  friend bool operator==(const Node&, const Node&) = default;
};

struct Object {
  std::string name;
  std::optional<std::uint32_t> node;
  std::uint32_t first_mesh = 0;
  std::uint32_t mesh_count = 0;  // one mesh per object detail
  float visibility = 1.0f;       // default visibility; 1.0 beyond the object-state table
  friend bool operator==(const Object&, const Object&) = default;
};

struct SubShape {
  std::uint64_t first_node = 0;
  std::uint64_t node_count = 0;
  std::uint64_t first_object = 0;
  std::uint64_t object_count = 0;
  friend bool operator==(const SubShape&, const SubShape&) = default;
};

struct DetailLevel {
  std::string name;
  std::int32_t sub_shape = 0;      // index into sub_shapes; negative for none
  std::int32_t object_detail = 0;  // which of each object's meshes this level draws
  float size = 0.0f;
  float average_error = 0.0f;
  float max_error = 0.0f;
  std::int32_t poly_count = 0;
  friend bool operator==(const DetailLevel&, const DetailLevel&) = default;
};

struct IflMaterial {
  std::string name;
  std::uint32_t material = 0;  // material slot; negative file values become 0
  std::int32_t first_frame = 0;
  std::int32_t first_frame_time = 0;
  std::int32_t frame_count = 0;
  friend bool operator==(const IflMaterial&, const IflMaterial&) = default;
};

// A trigger of the shape's trigger table (state word, then position in the sequence).
struct Trigger {
  std::uint32_t state = 0;
  float position = 0.0f;
  friend bool operator==(const Trigger&, const Trigger&) = default;
};

enum class MeshKind : std::uint8_t { Standard = 0, Skin = 1, Decal = 2, Sorted = 3, Null = 4 };
enum class PrimitiveKind : std::uint8_t { List, Strip, Fan };

using Triangle = std::array<std::uint32_t, 3>;

struct Primitive {
  std::optional<std::uint32_t> material;  // absent when bit 28 of `raw` is set
  std::uint32_t start = 0;                // first position in the mesh's indices
  std::uint32_t count = 0;                // number of indices
  PrimitiveKind kind = PrimitiveKind::List;
  std::uint32_t raw = 0;  // the file's type-and-material word

  // Bits 30-31 type (0 list, 1 strip, 2 fan, 3 read as strip), bit 28 no material, bits 0-27
  // material slot.
  static Primitive from_word(std::uint32_t start, std::uint32_t count, std::uint32_t word) noexcept;
  // Appends this primitive's triangles; nothing when start + count exceeds the index list.
  void triangles_into(std::span<const std::uint32_t> indices, std::vector<Triangle>& out) const;
  friend bool operator==(const Primitive&, const Primitive&) = default;
};

struct Skin {
  std::vector<std::array<float, 16>> transforms;  // four rows of four, file order
  std::vector<std::uint32_t> vertex_indices;
  std::vector<std::uint32_t> bone_indices;
  std::vector<float> weights;
  std::vector<std::uint32_t> nodes;  // the node of each bone
  friend bool operator==(const Skin&, const Skin&) = default;
};

struct Mesh {
  MeshKind kind = MeshKind::Null;
  std::uint32_t frame_count = 0;
  std::uint32_t material_frame_count = 0;
  std::optional<std::uint32_t> parent;  // earlier mesh this one took shared data from
  Bounds bounds = empty_bounds();
  Vec3 center;
  float radius = 0.0f;
  std::vector<Vec3> vertices;  // all frames one after the other
  std::vector<Vec2> tex_coords;
  std::vector<Vec3> normals;
  std::vector<std::uint8_t> encoded_normals;
  std::vector<Primitive> primitives;
  std::vector<std::uint32_t> indices;
  std::uint32_t vertices_per_frame = 0;  // 0: all vertices form one frame
  std::uint32_t flags = 0;
  std::optional<Skin> skin;

  static Bounds empty_bounds() noexcept;
  // The empty mesh: what decal and null meshes read as.
  static Mesh empty(MeshKind kind);

  std::vector<Triangle> triangles() const;
  std::size_t frame_vertex_count() const noexcept;
  friend bool operator==(const Mesh&, const Mesh&) = default;
};

struct Sequence {
  std::string name;
  std::uint32_t flags = 0;
  std::uint32_t keyframe_count = 0;
  float duration = 0.0f;
  std::int32_t priority = 0;
  std::int32_t first_ground_frame = 0;
  std::int32_t ground_frame_count = 0;
  std::int32_t base_rotation = 0;
  std::int32_t base_translation = 0;
  std::int32_t base_scale = 0;
  std::int32_t base_object_state = 0;
  std::int32_t base_decal_state = 0;
  std::int32_t first_trigger = 0;
  std::int32_t trigger_count = 0;
  float tool_begin = 0.0f;
  // Integer sets, ascending.
  std::vector<std::uint32_t> rotated_nodes;
  std::vector<std::uint32_t> translated_nodes;
  std::vector<std::uint32_t> scaled_nodes;
  std::vector<std::uint32_t> ifl_members;
  std::vector<std::uint32_t> visibility_members;
  std::vector<std::uint32_t> frame_members;
  std::vector<std::uint32_t> material_frame_members;
  friend bool operator==(const Sequence&, const Sequence&) = default;
};

struct Material {
  std::string name;  // texture path as written, '/' or '\' separators
  std::uint32_t flags = 0;
  std::optional<std::uint32_t> reflectance_map;  // absent for 0xFFFFFFFF
  std::optional<std::uint32_t> bump_map;
  std::optional<std::uint32_t> detail_map;
  float detail_scale = 0.0f;
  float reflection_amount = 0.0f;

  // The name after its last '/' or '\'; the whole name when it has neither.
  std::string_view texture_name() const noexcept;
  // True when the name, ASCII lower-cased, ends with ".ifl".
  bool is_ifl() const noexcept;
  friend bool operator==(const Material&, const Material&) = default;
};

// One drawable piece of a detail level in shape space: one object and one material.
struct RenderMesh {
  std::optional<std::uint32_t> material;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;  // one per position
  std::vector<Vec2> tex_coords;  // one per position
  std::vector<std::uint32_t> source_vertices;  // mesh vertex each position came from
  std::vector<Triangle> triangles;  // indices into positions; never empty
  std::uint32_t object = 0;
  std::uint32_t mesh = 0;
  friend bool operator==(const RenderMesh&, const RenderMesh&) = default;
};

struct ObjectRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ObjectRange&, const ObjectRange&) = default;
};

struct Shape {
  std::uint16_t version = 24;
  std::uint16_t exporter_version = 0;
  std::uint32_t smallest_visible_size = 0;
  std::uint32_t smallest_visible_detail = 0;
  float radius = 0.0f;
  float tube_radius = 0.0f;
  Vec3 center;
  Bounds bounds;
  std::vector<Node> nodes;
  std::vector<Object> objects;
  std::vector<IflMaterial> ifl_materials;
  std::vector<SubShape> sub_shapes;
  std::vector<Quat> node_rotations;
  std::vector<Vec3> node_translations;
  std::vector<float> uniform_scales;
  std::vector<Vec3> aligned_scales;
  std::vector<Vec3> arbitrary_scale_factors;
  std::vector<Quat> arbitrary_scale_rotations;
  std::vector<Vec3> ground_translations;  // empty in version 23
  std::vector<float> object_state_visibility;
  std::vector<std::uint32_t> object_state_frames;
  std::vector<std::uint32_t> object_state_material_frames;
  std::vector<Trigger> triggers;
  std::vector<DetailLevel> details;
  std::vector<Mesh> meshes;
  std::vector<std::string> names;
  std::vector<Sequence> sequences;
  std::vector<Material> materials;
  std::uint32_t checkpoint_count = 0;  // checkpoints passed in the body

  // Parses a whole file; the only entry point other subsystems use.
  [[nodiscard]] static bytes::Result<Shape> parse(std::span<const std::uint8_t> data);
  // Parent and mesh-range checks; run by parse as its last step.
  [[nodiscard]] bytes::Result<void> validate() const;

  // Default-pose world transform of every node (world = parent world * local).
  std::vector<Mat34> node_world_transforms() const;
  // World transforms at a key frame of the first sequence named `sequence` (ASCII case
  // ignored); absent when there is none. The frame is clamped to the sequence's last.
  std::optional<std::vector<Mat34>> node_world_transforms_at(std::string_view sequence,
                                                             std::uint32_t frame) const;

  // Objects drawn at a detail level; [0, 0) for an invalid level.
  ObjectRange detail_objects(std::size_t detail) const noexcept;
  // Geometry of one detail level, leaving out objects invisible by default.
  std::vector<RenderMesh> detail_geometry(std::size_t detail) const;
  // The same, including objects invisible by default.
  std::vector<RenderMesh> detail_geometry_all(std::size_t detail) const;
  std::vector<RenderMesh> detail_geometry_impl(std::size_t detail, bool include_invisible) const;

  friend bool operator==(const Shape&, const Shape&) = default;
};

// Reads the body (everything between the header and the sequences). The result has no
// sequences or materials.
[[nodiscard]] bytes::Result<Shape> assemble(Alloc& alloc, std::uint16_t version);

// Reads one mesh of the given file type; `earlier` are the meshes read before it.
[[nodiscard]] bytes::Result<Mesh> read_mesh(Alloc& alloc, std::uint32_t type, std::span<const Mesh> earlier);

// Reads one sequence after the body; names resolve through `names`.
[[nodiscard]] bytes::Result<Sequence> read_sequence(bytes::Reader& reader, std::span<const std::string> names);

// Reads the material list that ends the file.
[[nodiscard]] bytes::Result<std::vector<Material>> read_materials(bytes::Reader& reader, std::uint16_t version);

// Local transform from a quaternion (need not be unit length) and a translation. The rotation
// part is the transpose of the usual rotation matrix of the quaternion; every consumer relies
// on this form.
Mat34 local_transform(Quat q, Vec3 t) noexcept;

// The first three columns times v, without translation.
using math::transform_vector;

// One optional bone matrix per initial transform of the skin: world[node] * initial transform.
std::vector<std::optional<Mat34>> skin_default_pose(const Skin& skin, std::span<const Mat34> world);

}  // namespace bv_assets::dts
