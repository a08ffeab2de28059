// Shape file container.
//
// Header: u16 version (23..25) | u16 exporter version | u32 body size S (words)
//         | u32 start of the 16-bit stream A (words) | u32 start of the 8-bit stream B (words)
// Body (4S bytes): 32-bit stream [0, 4A), 16-bit stream [4A, 4B), 8-bit stream [4B, 4S),
//         read through Alloc with checkpoints.
// Then: u32 sequence count, the sequences, the material list, and nothing more.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "bv_assets/dts.hpp"
#include "bv_assets/dts/names.hpp"
#include "bv_assets/latin1.hpp"
#include "bv_base/result.hpp"

namespace bv_assets::dts {

namespace {

using bytes::Result;

// Smallest number of body bytes one sequence takes after the body.
constexpr std::size_t kMinSequenceBytes = 4 * 15 + 8 * 8;

struct Counts {
  std::uint32_t nodes = 0, objects = 0, decals = 0, sub_shapes = 0, ifl_materials = 0;
  std::uint32_t node_rotations = 0, node_translations = 0, uniform_scales = 0, aligned_scales = 0;
  std::uint32_t arbitrary_scales = 0, ground_frames = 0, object_states = 0, decal_states = 0;
  std::uint32_t triggers = 0, details = 0, meshes = 0, names = 0;
};

[[nodiscard]] Result<Counts> read_counts(Alloc& a, std::uint16_t version) {
  Counts c;
  struct Entry {
    const char* name;
    std::uint32_t* out;
  };
  std::vector<Entry> entries = {
      {"node", &c.nodes},
      {"object", &c.objects},
      {"decal", &c.decals},
      {"sub-shape", &c.sub_shapes},
      {"ifl material", &c.ifl_materials},
      {"node rotation", &c.node_rotations},
      {"node translation", &c.node_translations},
      {"uniform scale", &c.uniform_scales},
      {"aligned scale", &c.aligned_scales},
      {"arbitrary scale", &c.arbitrary_scales},
  };
  if (version >= 24) entries.push_back({"ground frame", &c.ground_frames});
  entries.insert(entries.end(), {{"object state", &c.object_states},
                                 {"decal state", &c.decal_states},
                                 {"trigger", &c.triggers},
                                 {"detail", &c.details},
                                 {"mesh", &c.meshes},
                                 {"name", &c.names}});
  for (const auto& e : entries) {
    const auto n = BV_TRY(a.count(e.name));
    *e.out = n;
  }
  return c;
}

template <typename T, typename ReadFn>
[[nodiscard]] Result<std::vector<T>> read_list(std::uint32_t n, std::size_t hint, ReadFn read) {
  std::vector<T> out;
  out.reserve(hint);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto v = BV_TRY(read());
    out.push_back(std::move(v));
  }
  return out;
}

struct RawNode {
  std::int32_t name = -1, parent = -1;
};
struct RawObject {
  std::int32_t name = -1, mesh_count = 0, first_mesh = 0, node = -1;
};
struct RawIfl {
  std::int32_t name = -1, material = 0, first_frame = 0, first_frame_time = 0, frame_count = 0;
};
struct RawDetail {
  std::int32_t name = -1, sub_shape = 0, object_detail = 0;
  float size = 0, average_error = 0, max_error = 0;
  std::int32_t poly_count = 0;
};

// Reads `n` signed 32-bit values into the given fields.
template <std::size_t N>
[[nodiscard]] Result<void> read_i32s(Alloc& a, const std::array<std::int32_t*, N>& fields) {
  for (std::int32_t* f : fields) {
    const auto v = BV_TRY(a.u32());
    *f = static_cast<std::int32_t>(v);
  }
  return {};
}

// Entries to reserve for a list of `count` records of `size` bytes in memory and at least
// `min_file_size` bytes each in the `remaining` bytes of their stream: no more than the stream
// or the record budget can hold.
std::size_t affordable(const Alloc& a, std::uint64_t count, std::size_t remaining, std::size_t min_file_size,
                       std::size_t size) {
  const std::size_t by_budget = static_cast<std::size_t>(std::min<std::uint64_t>(a.records_left(), SIZE_MAX));
  return std::min(reserve_hint(count, remaining, min_file_size), reserve_hint(count, by_budget, size));
}

// Memory of a sequence beyond its file bytes: the record and its integer sets' members.
std::uint64_t record_bytes(const Sequence& s) {
  std::uint64_t members = 0;
  for (const auto* set : {&s.rotated_nodes, &s.translated_nodes, &s.scaled_nodes, &s.ifl_members,
                          &s.visibility_members, &s.frame_members, &s.material_frame_members}) {
    members += set->size();
  }
  return sizeof(Sequence) + members * sizeof(std::uint32_t);
}

[[nodiscard]] Result<std::string> read_name8(Alloc& a) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const auto b = BV_TRY(a.u8());
    if (b == 0) break;
    bytes.push_back(b);
  }
  return latin1(bytes);
}

// The sub-shapes' node and object ranges, as four parallel lists.
struct SubShapeLists {
  std::vector<std::uint32_t> first_nodes, first_objects, node_counts, object_counts;
};

// The body's records as the file gives them, before their names are resolved: the name table
// comes last in the body.
struct RawBody {
  std::vector<RawNode> nodes;
  std::vector<RawObject> objects;
  std::vector<RawIfl> ifl_materials;
  SubShapeLists sub_shapes;
  std::vector<math::Quat> default_rotations;
  std::vector<math::Vec3> default_translations;
  std::vector<RawDetail> details;
};

// The two values after the counts, kept unchanged.
[[nodiscard]] Result<void> read_smallest_visible(Alloc& a, Shape& shape) {
  shape.smallest_visible_size = BV_TRY(a.u32());
  shape.smallest_visible_detail = BV_TRY(a.u32());
  return a.check_guard("counts");
}

[[nodiscard]] Result<void> read_bounds(Alloc& a, Shape& shape) {
  shape.radius = BV_TRY(a.f32());
  shape.tube_radius = BV_TRY(a.f32());
  shape.center = BV_TRY(a.vec3());
  shape.bounds = BV_TRY(a.bounds());
  return a.check_guard("bounds");
}

// Each node: name, parent, three skipped values.
[[nodiscard]] Result<std::vector<RawNode>> read_nodes(Alloc& a, std::uint32_t count) {
  auto nodes = BV_TRY(read_list<RawNode>(count, reserve_hint(count, a.remaining32(), 20), [&]() -> Result<RawNode> {
    RawNode n;
    BV_TRY(read_i32s<2>(a, {&n.name, &n.parent}));
    BV_TRY(a.skip32(3));
    return n;
  }));
  BV_TRY(a.check_guard("nodes"));
  return nodes;
}

// Each object: name, mesh count, first mesh, node, two skipped values.
[[nodiscard]] Result<std::vector<RawObject>> read_objects(Alloc& a, std::uint32_t count) {
  auto objects = BV_TRY(read_list<RawObject>(count, reserve_hint(count, a.remaining32(), 24), [&]() -> Result<RawObject> {
    RawObject o;
    BV_TRY(read_i32s<4>(a, {&o.name, &o.mesh_count, &o.first_mesh, &o.node}));
    BV_TRY(a.skip32(2));
    return o;
  }));
  BV_TRY(a.check_guard("objects"));
  return objects;
}

// Decals are not interpreted.
[[nodiscard]] Result<void> skip_decals(Alloc& a, std::uint32_t count) {
  BV_TRY(a.skip32(5 * std::uint64_t{count}));
  return a.check_guard("decals");
}

[[nodiscard]] Result<std::vector<RawIfl>> read_ifl_materials(Alloc& a, std::uint32_t count) {
  auto ifls = BV_TRY(read_list<RawIfl>(count, reserve_hint(count, a.remaining32(), 20), [&]() -> Result<RawIfl> {
    RawIfl f;
    BV_TRY(read_i32s<5>(a, {&f.name, &f.material, &f.first_frame, &f.first_frame_time, &f.frame_count}));
    return f;
  }));
  BV_TRY(a.check_guard("ifl materials"));
  return ifls;
}

// Sub-shape starts, then counts; the third list of each is not interpreted.
[[nodiscard]] Result<SubShapeLists> read_sub_shapes(Alloc& a, std::uint32_t count) {
  SubShapeLists lists;
  lists.first_nodes = BV_TRY(a.u32s(count));
  lists.first_objects = BV_TRY(a.u32s(count));
  BV_TRY(a.skip32(count));
  BV_TRY(a.check_guard("sub-shape starts"));
  lists.node_counts = BV_TRY(a.u32s(count));
  lists.object_counts = BV_TRY(a.u32s(count));
  BV_TRY(a.skip32(count));
  BV_TRY(a.check_guard("sub-shape counts"));
  return lists;
}

// The nodes' default rotations and translations into `raw`, the animation tables into `shape`.
[[nodiscard]] Result<void> read_node_transforms(Alloc& a, const Counts& c, RawBody& raw, Shape& shape) {
  raw.default_rotations = BV_TRY(a.quat16s(c.nodes));
  raw.default_translations = BV_TRY(a.vec3s(c.nodes));
  shape.node_translations = BV_TRY(a.vec3s(c.node_translations));
  shape.node_rotations = BV_TRY(a.quat16s(c.node_rotations));
  return a.check_guard("node transforms");
}

[[nodiscard]] Result<void> read_node_scales(Alloc& a, const Counts& c, Shape& shape) {
  shape.uniform_scales = BV_TRY(a.f32s(c.uniform_scales));
  shape.aligned_scales = BV_TRY(a.vec3s(c.aligned_scales));
  shape.arbitrary_scale_factors = BV_TRY(a.vec3s(c.arbitrary_scales));
  shape.arbitrary_scale_rotations = BV_TRY(a.quat16s(c.arbitrary_scales));
  return a.check_guard("node scales");
}

// Ground frames (not in version 23); their rotations are not interpreted.
[[nodiscard]] Result<void> read_ground_frames(Alloc& a, std::uint16_t version, std::uint32_t count, Shape& shape) {
  if (version < 24) return {};
  shape.ground_translations = BV_TRY(a.vec3s(count));
  BV_TRY(a.skip16(4 * std::uint64_t{count}));
  return a.check_guard("ground frames");
}

// Visibility, frame and material frame of each state, one after another, kept as three columns.
[[nodiscard]] Result<void> read_object_states(Alloc& a, std::uint32_t count, Shape& shape) {
  const auto states = BV_TRY(a.u32s(3 * std::uint64_t{count}));
  const std::size_t state_count = states.size() / 3;
  shape.object_state_visibility.resize(state_count);
  shape.object_state_frames.resize(state_count);
  shape.object_state_material_frames.resize(state_count);
  for (std::size_t i = 0; i < state_count; ++i) {
    shape.object_state_visibility[i] = std::bit_cast<float>(states[3 * i]);
    shape.object_state_frames[i] = states[3 * i + 1];
    shape.object_state_material_frames[i] = states[3 * i + 2];
  }
  return a.check_guard("object states");
}

// Decal states are not interpreted.
[[nodiscard]] Result<void> skip_decal_states(Alloc& a, std::uint32_t count) {
  BV_TRY(a.skip32(count));
  return a.check_guard("decal states");
}

// Each trigger: state word and position.
[[nodiscard]] Result<void> read_triggers(Alloc& a, std::uint32_t count, Shape& shape) {
  const auto triggers = BV_TRY(a.u32s(2 * std::uint64_t{count}));
  shape.triggers.reserve(triggers.size() / 2);
  for (std::size_t i = 0; i + 1 < triggers.size(); i += 2) {
    shape.triggers.push_back({triggers[i], std::bit_cast<float>(triggers[i + 1])});
  }
  return a.check_guard("triggers");
}

[[nodiscard]] Result<std::vector<RawDetail>> read_details(Alloc& a, std::uint32_t count) {
  auto details = BV_TRY(read_list<RawDetail>(count, reserve_hint(count, a.remaining32(), 28), [&]() -> Result<RawDetail> {
    RawDetail d;
    BV_TRY(read_i32s<3>(a, {&d.name, &d.sub_shape, &d.object_detail}));
    for (float* f : {&d.size, &d.average_error, &d.max_error}) {
      *f = BV_TRY(a.f32());
    }
    BV_TRY(read_i32s<1>(a, {&d.poly_count}));
    return d;
  }));
  BV_TRY(a.check_guard("details"));
  return details;
}

// Each mesh: its type, then the mesh, which may share data with one read before it.
[[nodiscard]] Result<void> read_meshes(Alloc& a, std::uint32_t count, Shape& shape) {
  shape.meshes.reserve(affordable(a, count, a.remaining32(), 4, sizeof(Mesh)));
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto type = BV_TRY(a.u32());
    if (auto m = a.charge_records(sizeof(Mesh)); !m) {
      return tl::unexpected(bytes::error("mesh {}: {}", i, m.error().text()));
    }
    auto mesh = read_mesh(a, type, shape.meshes);
    if (!mesh) return tl::unexpected(bytes::error("mesh {}: {}", i, mesh.error().text()));
    shape.meshes.push_back(std::move(*mesh));
  }
  return a.check_guard("meshes");
}

// The name table: zero-terminated latin-1 texts in the 8-bit stream.
[[nodiscard]] Result<void> read_names(Alloc& a, std::uint32_t count, Shape& shape) {
  shape.names.reserve(affordable(a, count, a.remaining8(), 1, sizeof(std::string)));
  for (std::uint32_t i = 0; i < count; ++i) {
    BV_TRY(a.charge_records(sizeof(std::string)));
    auto name = BV_TRY(read_name8(a));
    shape.names.push_back(std::move(name));
  }
  return a.check_guard("names");
}

// Every section of the body, in file order, each ending at its checkpoint.
[[nodiscard]] Result<RawBody> read_sections(Alloc& a, std::uint16_t version, const Counts& c, Shape& shape) {
  RawBody raw;
  BV_TRY(read_bounds(a, shape));
  raw.nodes = BV_TRY(read_nodes(a, c.nodes));
  raw.objects = BV_TRY(read_objects(a, c.objects));
  BV_TRY(skip_decals(a, c.decals));
  raw.ifl_materials = BV_TRY(read_ifl_materials(a, c.ifl_materials));
  raw.sub_shapes = BV_TRY(read_sub_shapes(a, c.sub_shapes));
  BV_TRY(read_node_transforms(a, c, raw, shape));
  BV_TRY(read_node_scales(a, c, shape));
  BV_TRY(read_ground_frames(a, version, c.ground_frames, shape));
  BV_TRY(read_object_states(a, c.object_states, shape));
  BV_TRY(skip_decal_states(a, c.decal_states));
  BV_TRY(read_triggers(a, c.triggers, shape));
  raw.details = BV_TRY(read_details(a, c.details));
  BV_TRY(read_meshes(a, c.meshes, shape));
  BV_TRY(read_names(a, c.names, shape));
  return raw;
}

void build_nodes(const RawBody& raw, Shape& shape) {
  shape.nodes.reserve(raw.nodes.size());
  for (std::size_t i = 0; i < raw.nodes.size(); ++i) {
    const RawNode& r = raw.nodes[i];
    Node n;
    n.name = resolve_name(shape.names, r.name);
    if (r.parent >= 0) n.parent = static_cast<std::uint32_t>(r.parent);
    n.rotation = raw.default_rotations[i];
    n.translation = raw.default_translations[i];
    shape.nodes.push_back(std::move(n));
  }
}

// An object beyond the object-state table is fully visible.
[[nodiscard]] Result<void> build_objects(const RawBody& raw, Shape& shape) {
  shape.objects.reserve(raw.objects.size());
  for (std::size_t j = 0; j < raw.objects.size(); ++j) {
    const RawObject& r = raw.objects[j];
    if (r.mesh_count < 0 || r.first_mesh < 0) {
      return tl::unexpected(bytes::error("object {} has negative mesh range", j));
    }
    Object o;
    o.name = resolve_name(shape.names, r.name);
    if (r.node >= 0) o.node = static_cast<std::uint32_t>(r.node);
    o.first_mesh = static_cast<std::uint32_t>(r.first_mesh);
    o.mesh_count = static_cast<std::uint32_t>(r.mesh_count);
    o.visibility = j < shape.object_state_visibility.size() ? shape.object_state_visibility[j] : 1.0f;
    shape.objects.push_back(std::move(o));
  }
  return {};
}

void build_sub_shapes(const SubShapeLists& lists, Shape& shape) {
  const std::size_t count = lists.first_nodes.size();
  shape.sub_shapes.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    shape.sub_shapes.push_back(
        {lists.first_nodes[i], lists.node_counts[i], lists.first_objects[i], lists.object_counts[i]});
  }
}

// A negative material slot is slot 0.
void build_ifl_materials(const RawBody& raw, Shape& shape) {
  shape.ifl_materials.reserve(raw.ifl_materials.size());
  for (const RawIfl& r : raw.ifl_materials) {
    shape.ifl_materials.push_back({resolve_name(shape.names, r.name),
                                   static_cast<std::uint32_t>(r.material < 0 ? 0 : r.material), r.first_frame,
                                   r.first_frame_time, r.frame_count});
  }
}

void build_details(const RawBody& raw, Shape& shape) {
  shape.details.reserve(raw.details.size());
  for (const RawDetail& r : raw.details) {
    shape.details.push_back({resolve_name(shape.names, r.name), r.sub_shape, r.object_detail, r.size,
                             r.average_error, r.max_error, r.poly_count});
  }
}

// The records that refer to the name table, built once it has been read.
[[nodiscard]] Result<void> build_records(const RawBody& raw, Shape& shape) {
  build_nodes(raw, shape);
  BV_TRY(build_objects(raw, shape));
  build_sub_shapes(raw.sub_shapes, shape);
  build_ifl_materials(raw, shape);
  build_details(raw, shape);
  return {};
}

}  // namespace

[[nodiscard]] Result<Shape> assemble(Alloc& a, std::uint16_t version) {
  Shape shape;
  shape.version = version;
  const Counts counts = BV_TRY(read_counts(a, version));
  BV_TRY(read_smallest_visible(a, shape));
  const RawBody raw = BV_TRY(read_sections(a, version, counts, shape));
  BV_TRY(build_records(raw, shape));
  shape.checkpoint_count = a.checkpoint_count();
  return shape;
}

Result<Shape> Shape::parse(std::span<const std::uint8_t> data) {
  bytes::Reader r(data);
  const auto version = BV_TRY(r.u16());
  const auto exporter = BV_TRY(r.u16());
  if (version < 23 || version > 25) {
    return tl::unexpected(bytes::error("unsupported dts version {} (exporter {})", version, exporter));
  }
  std::uint32_t header[3];
  for (auto& v : header) {
    const auto x = BV_TRY(r.u32());
    v = x;
  }
  const std::uint32_t size = header[0], start16 = header[1], start8 = header[2];
  if (start16 > start8 || start8 > size) {
    return tl::unexpected(bytes::error("bad stream offsets {}/{}/{}", start16, start8, size));
  }
  const auto body = BV_TRY(r.take(std::size_t{size} * 4));

  Alloc alloc(body.subspan(0, std::size_t{start16} * 4),
              body.subspan(std::size_t{start16} * 4, std::size_t{start8 - start16} * 4),
              body.subspan(std::size_t{start8} * 4));
  auto shape = BV_TRY(assemble(alloc, version));

  // The 16-bit and 8-bit streams are padded to whole words.
  if (alloc.remaining32() != 0 || alloc.remaining16() > 2 || alloc.remaining8() > 3) {
    return tl::unexpected(bytes::error("unconsumed stream data (32/16/8-bit bytes): ({}, {}, {})", alloc.remaining32(),
                                       alloc.remaining16(), alloc.remaining8()));
  }

  const auto sequence_count = BV_TRY(r.u32());
  if (sequence_count > data.size()) {
    return tl::unexpected(bytes::error("implausible sequence count {}", sequence_count));
  }
  shape.sequences.reserve(reserve_hint(sequence_count, r.remaining(), kMinSequenceBytes));
  for (std::uint32_t i = 0; i < sequence_count; ++i) {
    auto seq = BV_TRY(read_sequence(r, shape.names));
    if (auto m = alloc.charge_records(record_bytes(seq)); !m) {
      return tl::unexpected(bytes::error("sequence {}: {}", i, m.error().text()));
    }
    shape.sequences.push_back(std::move(seq));
  }

  auto materials = BV_TRY(read_materials(r, version));
  shape.materials = std::move(materials);

  if (r.remaining() != 0) return tl::unexpected(bytes::error("{} trailing bytes", r.remaining()));
  BV_TRY(shape.validate());
  shape.exporter_version = exporter;
  return shape;
}

Result<void> Shape::validate() const {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].parent && *nodes[i].parent >= nodes.size()) {
      return tl::unexpected(bytes::error("node {} has bad parent", i));
    }
  }
  for (std::size_t j = 0; j < objects.size(); ++j) {
    const Object& o = objects[j];
    if (std::uint64_t{o.first_mesh} + o.mesh_count > meshes.size()) {
      return tl::unexpected(bytes::error("object {} mesh range out of bounds", j));
    }
    if (o.node && *o.node >= nodes.size()) return tl::unexpected(bytes::error("object {} node out of range", j));
  }
  return {};
}

}  // namespace bv_assets::dts
