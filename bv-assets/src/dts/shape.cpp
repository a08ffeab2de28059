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

}  // namespace

[[nodiscard]] Result<Shape> assemble(Alloc& a, std::uint16_t version) {
  Shape shape;
  shape.version = version;

  const auto counts = BV_TRY(read_counts(a, version));
  const Counts& c = counts;
  const auto svs = BV_TRY(a.u32());
  const auto svd = BV_TRY(a.u32());
  shape.smallest_visible_size = svs;
  shape.smallest_visible_detail = svd;
  BV_TRY(a.check_guard("counts"));

  // 1. Bounds.
  {
    const auto radius = BV_TRY(a.f32());
    const auto tube = BV_TRY(a.f32());
    const auto center = BV_TRY(a.vec3());
    const auto bounds = BV_TRY(a.bounds());
    shape.radius = radius;
    shape.tube_radius = tube;
    shape.center = center;
    shape.bounds = bounds;
    BV_TRY(a.check_guard("bounds"));
  }

  // 2. Nodes: name, parent, three skipped values.
  const auto raw_nodes = BV_TRY(read_list<RawNode>(c.nodes, reserve_hint(c.nodes, a.remaining32(), 20), [&]() -> Result<RawNode> {
    RawNode n;
    BV_TRY(read_i32s<2>(a, {&n.name, &n.parent}));
    BV_TRY(a.skip32(3));
    return n;
  }));
  BV_TRY(a.check_guard("nodes"));

  // 3. Objects: name, mesh count, first mesh, node, two skipped values.
  const auto raw_objects = BV_TRY(read_list<RawObject>(c.objects, reserve_hint(c.objects, a.remaining32(), 24), [&]() -> Result<RawObject> {
    RawObject o;
    BV_TRY(read_i32s<4>(a, {&o.name, &o.mesh_count, &o.first_mesh, &o.node}));
    BV_TRY(a.skip32(2));
    return o;
  }));
  BV_TRY(a.check_guard("objects"));

  // 4. Decals: not interpreted.
  BV_TRY(a.skip32(5 * std::uint64_t{c.decals}));
  BV_TRY(a.check_guard("decals"));

  // 5. IFL materials.
  const auto raw_ifls = BV_TRY(read_list<RawIfl>(c.ifl_materials, reserve_hint(c.ifl_materials, a.remaining32(), 20), [&]() -> Result<RawIfl> {
    RawIfl f;
    BV_TRY(read_i32s<5>(a, {&f.name, &f.material, &f.first_frame, &f.first_frame_time, &f.frame_count}));
    return f;
  }));
  BV_TRY(a.check_guard("ifl materials"));

  // 6 and 7. Sub-shape starts and counts; the third list of each is not interpreted.
  const auto first_nodes = BV_TRY(a.u32s(c.sub_shapes));
  const auto first_objects = BV_TRY(a.u32s(c.sub_shapes));
  BV_TRY(a.skip32(c.sub_shapes));
  BV_TRY(a.check_guard("sub-shape starts"));
  const auto node_counts = BV_TRY(a.u32s(c.sub_shapes));
  const auto object_counts = BV_TRY(a.u32s(c.sub_shapes));
  BV_TRY(a.skip32(c.sub_shapes));
  BV_TRY(a.check_guard("sub-shape counts"));

  // 8. Node transforms.
  auto quats = [&](std::uint32_t n) { return a.quat16s(n); };
  const auto default_rotations = BV_TRY(quats(c.nodes));
  const auto default_translations = BV_TRY(a.vec3s(c.nodes));
  auto node_translations = BV_TRY(a.vec3s(c.node_translations));
  auto node_rotations = BV_TRY(quats(c.node_rotations));
  shape.node_translations = std::move(node_translations);
  shape.node_rotations = std::move(node_rotations);
  BV_TRY(a.check_guard("node transforms"));

  // 9. Node scales.
  auto uniform = BV_TRY(a.f32s(c.uniform_scales));
  auto aligned = BV_TRY(a.vec3s(c.aligned_scales));
  auto arbitrary_factors = BV_TRY(a.vec3s(c.arbitrary_scales));
  auto arbitrary_rotations = BV_TRY(quats(c.arbitrary_scales));
  shape.uniform_scales = std::move(uniform);
  shape.aligned_scales = std::move(aligned);
  shape.arbitrary_scale_factors = std::move(arbitrary_factors);
  shape.arbitrary_scale_rotations = std::move(arbitrary_rotations);
  BV_TRY(a.check_guard("node scales"));

  // 10. Ground frames (not in version 23); their rotations are not interpreted.
  if (version >= 24) {
    auto ground = BV_TRY(a.vec3s(c.ground_frames));
    shape.ground_translations = std::move(ground);
    BV_TRY(a.skip16(4 * std::uint64_t{c.ground_frames}));
    BV_TRY(a.check_guard("ground frames"));
  }

  // 11. Object states.
  // Visibility, frame and material frame of each state, one after another.
  const auto states = BV_TRY(a.u32s(3 * std::uint64_t{c.object_states}));
  const std::size_t state_count = states.size() / 3;
  shape.object_state_visibility.resize(state_count);
  shape.object_state_frames.resize(state_count);
  shape.object_state_material_frames.resize(state_count);
  for (std::size_t i = 0; i < state_count; ++i) {
    shape.object_state_visibility[i] = std::bit_cast<float>(states[3 * i]);
    shape.object_state_frames[i] = states[3 * i + 1];
    shape.object_state_material_frames[i] = states[3 * i + 2];
  }
  BV_TRY(a.check_guard("object states"));

  // 12. Decal states: not interpreted.
  BV_TRY(a.skip32(c.decal_states));
  BV_TRY(a.check_guard("decal states"));

  // 13. Triggers: state word and position.
  const auto triggers = BV_TRY(a.u32s(2 * std::uint64_t{c.triggers}));
  shape.triggers.reserve(triggers.size() / 2);
  for (std::size_t i = 0; i + 1 < triggers.size(); i += 2) {
    shape.triggers.push_back({triggers[i], std::bit_cast<float>(triggers[i + 1])});
  }
  BV_TRY(a.check_guard("triggers"));

  // 14. Details.
  const auto raw_details = BV_TRY(read_list<RawDetail>(c.details, reserve_hint(c.details, a.remaining32(), 28), [&]() -> Result<RawDetail> {
    RawDetail d;
    BV_TRY(read_i32s<3>(a, {&d.name, &d.sub_shape, &d.object_detail}));
    for (float* f : {&d.size, &d.average_error, &d.max_error}) {
      *f = BV_TRY(a.f32());
    }
    BV_TRY(read_i32s<1>(a, {&d.poly_count}));
    return d;
  }));
  BV_TRY(a.check_guard("details"));

  // 15. Meshes; a mesh may share data with one read before it.
  shape.meshes.reserve(affordable(a, c.meshes, a.remaining32(), 4, sizeof(Mesh)));
  for (std::uint32_t i = 0; i < c.meshes; ++i) {
    const auto type = BV_TRY(a.u32());
    if (auto m = a.charge_records(sizeof(Mesh)); !m) {
      return tl::unexpected(bytes::error("mesh {}: {}", i, m.error().text()));
    }
    auto mesh = read_mesh(a, type, shape.meshes);
    if (!mesh) return tl::unexpected(bytes::error("mesh {}: {}", i, mesh.error().text()));
    shape.meshes.push_back(std::move(*mesh));
  }
  BV_TRY(a.check_guard("meshes"));

  // 16. Names: zero-terminated latin-1 texts in the 8-bit stream.
  shape.names.reserve(affordable(a, c.names, a.remaining8(), 1, sizeof(std::string)));
  for (std::uint32_t i = 0; i < c.names; ++i) {
    BV_TRY(a.charge_records(sizeof(std::string)));
    auto name = BV_TRY(read_name8(a));
    shape.names.push_back(std::move(name));
  }
  BV_TRY(a.check_guard("names"));

  // Build the records.
  shape.nodes.reserve(raw_nodes.size());
  for (std::size_t i = 0; i < raw_nodes.size(); ++i) {
    const RawNode& r = raw_nodes[i];
    Node n;
    n.name = resolve_name(shape.names, r.name);
    if (r.parent >= 0) n.parent = static_cast<std::uint32_t>(r.parent);
    n.rotation = default_rotations[i];
    n.translation = default_translations[i];
    shape.nodes.push_back(std::move(n));
  }
  shape.objects.reserve(raw_objects.size());
  for (std::size_t j = 0; j < raw_objects.size(); ++j) {
    const RawObject& r = raw_objects[j];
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
  shape.sub_shapes.reserve(c.sub_shapes);
  for (std::size_t i = 0; i < c.sub_shapes; ++i) {
    shape.sub_shapes.push_back({first_nodes[i], node_counts[i], first_objects[i], object_counts[i]});
  }
  shape.ifl_materials.reserve(raw_ifls.size());
  for (const RawIfl& r : raw_ifls) {
    shape.ifl_materials.push_back({resolve_name(shape.names, r.name),
                                   static_cast<std::uint32_t>(r.material < 0 ? 0 : r.material), r.first_frame,
                                   r.first_frame_time, r.frame_count});
  }
  shape.details.reserve(raw_details.size());
  for (const RawDetail& r : raw_details) {
    shape.details.push_back({resolve_name(shape.names, r.name), r.sub_shape, r.object_detail, r.size,
                             r.average_error, r.max_error, r.poly_count});
  }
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
