/*
 * Serialises a Shape into the bytes of a DTS file. StreamWriter collects 32-, 16- and 8-bit values
 * in three separate streams, and body() joins them with the word offsets the header needs.
 * write_body fills those streams section by section, with a guard value in all three between
 * sections. Names become table indices through NameTable, and they must all be registered before
 * the counts are written. Sequences and materials do not use the split streams: write_shape puts
 * them in a plain tail that file_bytes adds after the body.
 */
#include "bv_assets/dts/writer.hpp"

#include <algorithm>
#include <cmath>

#include "bv_assets/latin1.hpp"

namespace bv_assets::dts::writer {

namespace {

constexpr std::uint32_t kNoMap = 0xFFFFFFFFu;

// An absent index is written as -1.
std::int32_t optional_index(const std::optional<std::uint32_t>& v) {
  return v ? static_cast<std::int32_t>(*v) : -1;
}

void write_vec3s(StreamWriter& w, std::span<const dts::Vec3> vs) {
  for (const auto& v : vs) w.vec3(v);
}

}  // namespace

void StreamWriter::vec3(dts::Vec3 v) {
  f32(v.x);
  f32(v.y);
  f32(v.z);
}

void StreamWriter::bounds(const dts::Bounds& b) {
  vec3(b.min);
  vec3(b.max);
}

// The count is 64-bit so that products such as 9 * decal_starts, made by the callers, do not wrap
// at 32 bits.
void StreamWriter::zeros32(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) s32_.u32(0);
}

void StreamWriter::zeros16(std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) s16_.u16(0);
}

void StreamWriter::quat16(dts::Quat q) {
  for (float c : {q.x, q.y, q.z, q.w}) {
    // Clamping keeps the scaled value within int16 range: 1 becomes 32767, 0.5 becomes 16384 and
    // -1 becomes -32767.
    const float scaled = std::round(std::clamp(c, -1.0f, 1.0f) * 32767.0f);
    // The step through int16 matters, because converting a negative float straight to an unsigned
    // type is undefined. -0.5 gives -16384, stored as 0xC000.
    s16_.u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(scaled)));
  }
}

void StreamWriter::guard() {
  // The same running number goes to each stream, cut to that stream's width, so the 8-bit copy
  // starts again at 0 after 255.
  guard_values(checkpoint_, static_cast<std::uint16_t>(checkpoint_), static_cast<std::uint8_t>(checkpoint_));
}

void StreamWriter::guard_values(std::uint32_t v32, std::uint16_t v16, std::uint8_t v8) {
  s32_.u32(v32);
  s16_.u16(v16);
  s8_.u8(v8);
  // The number advances even when the caller chose the values, so later guards keep the count they
  // would have had.
  ++checkpoint_;
}

// Joins the streams in the order 32, 16, 8 bits without changing them. Offsets are in 4-byte
// words, so each part is padded to a multiple of 4. With 8, 6 and 5 bytes, start16 is 2, the 14
// bytes so far are padded to 16, start8 is 4, and the total of 21 is padded to 24, giving
// size_words 6.
StreamWriter::Body StreamWriter::body(std::size_t extra16, std::size_t extra8) const {
  Body b;
  b.bytes = s32_.bytes();
  b.start16 = static_cast<std::uint32_t>(b.bytes.size() / 4);
  b.bytes.insert(b.bytes.end(), s16_.bytes().begin(), s16_.bytes().end());
  // The extra space is counted in bytes, is zero-filled, and goes before the padding so that
  // start8 stays on a word boundary.
  b.bytes.resize(b.bytes.size() + extra16);
  while (b.bytes.size() % 4 != 0) b.bytes.push_back(0);
  b.start8 = static_cast<std::uint32_t>(b.bytes.size() / 4);
  b.bytes.insert(b.bytes.end(), s8_.bytes().begin(), s8_.bytes().end());
  b.bytes.resize(b.bytes.size() + extra8);
  while (b.bytes.size() % 4 != 0) b.bytes.push_back(0);
  b.size_words = static_cast<std::uint32_t>(b.bytes.size() / 4);
  return b;
}

// The header takes 16 bytes: two 16-bit values, then three word counts. The tail is not included
// in size_words, so that size tells where the tail begins.
std::vector<std::uint8_t> file_bytes(std::uint16_t version, std::uint16_t exporter, const StreamWriter::Body& body,
                                     std::span<const std::uint8_t> tail) {
  bytes::Writer w;
  w.u16(version);
  w.u16(exporter);
  w.u32(body.size_words);
  w.u32(body.start16);
  w.u32(body.start8);
  w.append(body.bytes);
  w.append(tail);
  return std::move(w).take();
}

// Finds the name by exact, case-sensitive match, or appends it and returns the new last index.
// Entries are not moved, so indices handed out earlier stay valid. An empty name gives -1 and adds
// nothing, unless the table already holds an empty entry.
std::int32_t NameTable::index(std::string_view name) {
  const auto it = std::find(names_.begin(), names_.end(), name);
  if (it != names_.end()) return static_cast<std::int32_t>(it - names_.begin());
  if (name.empty()) return -1;
  names_.emplace_back(name);
  return static_cast<std::int32_t>(names_.size() - 1);
}

// Writes one mesh after its kind, which write_body has already put in the stream. Each array
// follows its own count. A mesh with a parent still writes the counts of its shared arrays but
// leaves out their contents.
void write_mesh(StreamWriter& w, const dts::Mesh& mesh, const WriteOptions& options) {
  using dts::MeshKind;
  // A null mesh has no data at all, not even a guard.
  if (mesh.kind == MeshKind::Null) return;
  if (mesh.kind == MeshKind::Decal) {
    w.u32(options.decal_primitives);
    // Each primitive takes two 16-bit values and one 32-bit value, as in the ordinary mesh section
    // further down.
    w.zeros16(2 * std::uint64_t{options.decal_primitives});
    w.zeros32(options.decal_primitives);
    w.u32(options.decal_indices);
    w.zeros16(options.decal_indices);
    w.u32(options.decal_starts);
    w.zeros32(9 * std::uint64_t{options.decal_starts});
    w.u32(0);
    w.guard();
    return;
  }

  const bool shared = mesh.parent.has_value();
  const bool skin_initial = mesh.kind == MeshKind::Skin && options.skin_layout == SkinLayout::Initial;
  const auto nv = static_cast<std::uint32_t>(mesh.vertices.size());
  // In the Initial layout a skin's vertices go in the skin section, so the count here is 0;
  // otherwise they would be written twice.
  const std::uint32_t own_vertices = skin_initial ? 0 : nv;

  // Vertices, normals and encoded normals of the first n vertices (normals padded with zeros
  // when the model has fewer); a mesh with a parent writes none of them.
  const auto write_vertex_data = [&](std::uint32_t n) {
    if (shared) return;
    write_vec3s(w, std::span(mesh.vertices).first(n));
    // The vertex count governs all three arrays, so missing normals are filled in to keep the
    // later data in position.
    for (std::uint32_t i = 0; i < n; ++i) w.vec3(i < mesh.normals.size() ? mesh.normals[i] : dts::Vec3{});
    for (std::uint32_t i = 0; i < n; ++i) w.u8(i < mesh.encoded_normals.size() ? mesh.encoded_normals[i] : 0);
  };

  w.guard();
  w.u32(mesh.frame_count);
  w.u32(mesh.material_frame_count);
  w.i32(optional_index(mesh.parent));
  w.bounds(mesh.bounds);
  w.vec3(mesh.center);
  w.f32(mesh.radius);
  // Vertex count, vertices, tvert count, tverts, normals, encoded normals.
  w.u32(own_vertices);
  if (!shared) write_vec3s(w, std::span(mesh.vertices).first(own_vertices));
  w.u32(static_cast<std::uint32_t>(mesh.tex_coords.size()));
  if (!shared) {
    for (const auto& t : mesh.tex_coords) {
      w.f32(t.x);
      w.f32(t.y);
    }
    for (std::uint32_t i = 0; i < own_vertices; ++i) w.vec3(i < mesh.normals.size() ? mesh.normals[i] : dts::Vec3{});
    for (std::uint32_t i = 0; i < own_vertices; ++i) {
      w.u8(i < mesh.encoded_normals.size() ? mesh.encoded_normals[i] : 0);
    }
  }
  w.u32(static_cast<std::uint32_t>(mesh.primitives.size()));
  for (const auto& p : mesh.primitives) {
    // Start and count go to the 16-bit stream and the raw word to the 32-bit stream, so each
    // primitive is split between the two.
    w.u16(static_cast<std::uint16_t>(p.start));
    w.u16(static_cast<std::uint16_t>(p.count));
  }
  for (const auto& p : mesh.primitives) w.u32(p.raw);
  w.u32(static_cast<std::uint32_t>(mesh.indices.size()));
  for (const auto i : mesh.indices) w.u16(static_cast<std::uint16_t>(i));
  w.u32(0);  // merge indices
  w.u32(mesh.vertices_per_frame);
  w.u32(mesh.flags);
  w.guard();

  if (mesh.kind == MeshKind::Skin) {
    // Initial vertices, normals and encoded normals.
    const std::uint32_t initial = skin_initial ? nv : 0;
    w.u32(initial);
    // Outside the Initial layout this count is 0 and the call writes nothing.
    write_vertex_data(initial);
    // A skin mesh without skin data is written with zero counts rather than with a section
    // missing.
    const dts::Skin empty;
    const dts::Skin& skin = mesh.skin ? *mesh.skin : empty;
    w.u32(static_cast<std::uint32_t>(skin.transforms.size()));
    if (!shared) {
      for (const auto& t : skin.transforms) {
        for (float f : t) w.f32(f);
      }
    }
    // This one count covers vertex indices, bone indices and weights, so the two latter lists are
    // padded with zeros to its length.
    w.u32(static_cast<std::uint32_t>(skin.vertex_indices.size()));
    if (!shared) {
      for (auto v : skin.vertex_indices) w.u32(v);
      for (std::size_t k = 0; k < skin.vertex_indices.size(); ++k) {
        w.u32(k < skin.bone_indices.size() ? skin.bone_indices[k] : 0);
      }
      for (std::size_t k = 0; k < skin.vertex_indices.size(); ++k) {
        w.f32(k < skin.weights.size() ? skin.weights[k] : 0.0f);
      }
    }
    w.u32(static_cast<std::uint32_t>(skin.nodes.size()));
    if (!shared) {
      for (auto n : skin.nodes) w.u32(n);
    }
    w.guard();
  } else if (mesh.kind == MeshKind::Sorted) {
    w.u32(options.sorted_clusters);
    // Eight zero words are written per cluster.
    w.zeros32(8 * std::uint64_t{options.sorted_clusters});
    // Each of the four lists has a count of 1 and a single zero element.
    for (int list = 0; list < 4; ++list) {  // start cluster, first vert, num verts, first tvert
      w.u32(1);
      w.u32(0);
    }
    w.u32(0);
    w.guard();
  }
}

// Writes the whole split-stream part of the file. Sections must keep this order, since within a
// stream only position tells one value from the next. The counts at the top fix the length of the
// later sections, so a change to one must be matched in the other.
void write_body(StreamWriter& w, const dts::Shape& s, NameTable& names, const WriteOptions& options) {
  // Resolve every name first: the table is written at the end of the body.
  std::vector<std::int32_t> node_names, object_names, ifl_names, detail_names;
  for (const auto& n : s.nodes) node_names.push_back(names.index(n.name));
  for (const auto& o : s.objects) object_names.push_back(names.index(o.name));
  for (const auto& f : s.ifl_materials) ifl_names.push_back(names.index(f.name));
  for (const auto& d : s.details) detail_names.push_back(names.index(d.name));
  // The index is not needed yet, but registering the name now puts it in the table. write_shape
  // asks for it again after the table has been written, when a new entry would be lost.
  for (const auto& q : s.sequences) names.index(q.name);

  const auto count = [&](std::size_t n) { w.u32(static_cast<std::uint32_t>(n)); };
  count(s.nodes.size());
  count(s.objects.size());
  count(options.decals);
  count(s.sub_shapes.size());
  count(s.ifl_materials.size());
  count(s.node_rotations.size());
  count(s.node_translations.size());
  count(s.uniform_scales.size());
  count(s.aligned_scales.size());
  count(s.arbitrary_scale_factors.size());
  // This count and the ground section further down depend on the same version test and must change
  // together.
  if (s.version >= 24) count(s.ground_translations.size());
  count(s.object_state_visibility.size());
  count(options.decal_states);
  count(s.triggers.size());
  count(s.details.size());
  count(s.meshes.size());
  // The table itself comes last, but its size is needed here, so no name may be added after this
  // point.
  count(names.names().size());
  w.u32(s.smallest_visible_size);
  w.u32(s.smallest_visible_detail);
  w.guard();

  w.f32(s.radius);
  w.f32(s.tube_radius);
  w.vec3(s.center);
  w.bounds(s.bounds);
  w.guard();

  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    w.i32(node_names[i]);
    w.i32(optional_index(s.nodes[i].parent));
    w.zeros32(3);
  }
  w.guard();
  for (std::size_t j = 0; j < s.objects.size(); ++j) {
    const auto& o = s.objects[j];
    w.i32(object_names[j]);
    w.u32(o.mesh_count);
    w.u32(o.first_mesh);
    w.i32(optional_index(o.node));
    w.zeros32(2);
  }
  w.guard();
  w.zeros32(5 * std::uint64_t{options.decals});
  w.guard();
  for (std::size_t i = 0; i < s.ifl_materials.size(); ++i) {
    const auto& f = s.ifl_materials[i];
    w.i32(ifl_names[i]);
    w.u32(f.material);
    w.i32(f.first_frame);
    w.i32(f.first_frame_time);
    w.i32(f.frame_count);
  }
  w.guard();
  for (const auto& sub : s.sub_shapes) w.u32(static_cast<std::uint32_t>(sub.first_node));
  for (const auto& sub : s.sub_shapes) w.u32(static_cast<std::uint32_t>(sub.first_object));
  // A third array, as long as the two before it, is filled with zeros.
  w.zeros32(s.sub_shapes.size());
  w.guard();
  for (const auto& sub : s.sub_shapes) w.u32(static_cast<std::uint32_t>(sub.node_count));
  for (const auto& sub : s.sub_shapes) w.u32(static_cast<std::uint32_t>(sub.object_count));
  w.zeros32(s.sub_shapes.size());
  w.guard();

  // Quaternions go to the 16-bit stream and vectors to the 32-bit one, so only the order within
  // each type counts. Default rotations must come before the sequence rotations, and default
  // translations before the sequence translations.
  for (const auto& n : s.nodes) w.quat16(n.rotation);
  for (const auto& n : s.nodes) w.vec3(n.translation);
  write_vec3s(w, s.node_translations);
  for (const auto& q : s.node_rotations) w.quat16(q);
  w.guard();

  for (float f : s.uniform_scales) w.f32(f);
  write_vec3s(w, s.aligned_scales);
  write_vec3s(w, s.arbitrary_scale_factors);
  for (std::size_t i = 0; i < s.arbitrary_scale_factors.size(); ++i) {
    w.quat16(i < s.arbitrary_scale_rotations.size() ? s.arbitrary_scale_rotations[i] : dts::Quat{});
  }
  w.guard();

  if (s.version >= 24) {
    write_vec3s(w, s.ground_translations);
    // Four 16-bit zeros per entry take the room of one quaternion as quat16 writes it.
    w.zeros16(4 * std::uint64_t{s.ground_translations.size()});
    w.guard();
  }

  // The visibility list sets the number of states; entries missing from the two frame lists are
  // written as 0.
  for (std::size_t i = 0; i < s.object_state_visibility.size(); ++i) {
    w.f32(s.object_state_visibility[i]);
    w.u32(i < s.object_state_frames.size() ? s.object_state_frames[i] : 0);
    w.u32(i < s.object_state_material_frames.size() ? s.object_state_material_frames[i] : 0);
  }
  w.guard();
  w.zeros32(options.decal_states);
  w.guard();
  for (const auto& t : s.triggers) {
    w.u32(t.state);
    w.f32(t.position);
  }
  w.guard();
  for (std::size_t i = 0; i < s.details.size(); ++i) {
    const auto& d = s.details[i];
    w.i32(detail_names[i]);
    w.i32(d.sub_shape);
    w.i32(d.object_detail);
    w.f32(d.size);
    w.f32(d.average_error);
    w.f32(d.max_error);
    w.i32(d.poly_count);
  }
  w.guard();

  for (std::size_t i = 0; i < s.meshes.size(); ++i) {
    w.u32(static_cast<std::uint32_t>(s.meshes[i].kind));
    // A hook that returns true has written the mesh itself. One that returns false should have
    // written nothing, or its values would come before those of write_mesh. The kind is already
    // out in both cases.
    if (options.mesh_hook && options.mesh_hook(w, i)) continue;
    write_mesh(w, s.meshes[i], options);
  }
  w.guard();

  for (const auto& name : names.names()) {
    // A name that cannot be turned into Latin-1 is written with its bytes unchanged. The zero byte
    // after it marks where the next name starts.
    const std::string bytes = to_latin1(name).value_or(name);
    for (char c : bytes) w.u8(static_cast<std::uint8_t>(c));
    w.u8(0);
  }
  w.guard();
}

// Writes the members as a bit mask, after a zero word and the number of mask words. Members 3 and
// 33 need two words, 8 and 2, so the output is 0, 2, 8, 2. Duplicates set the same bit again, and
// an empty set gives just 0, 0.
void write_integer_set(bytes::Writer& w, std::span<const std::uint32_t> members) {
  std::uint32_t words = 0;
  for (auto m : members) words = std::max(words, m / 32 + 1);
  std::vector<std::uint32_t> bits(words, 0);
  for (auto m : members) bits[m / 32] |= 1u << (m % 32);
  w.u32(0);
  w.u32(words);
  for (auto b : bits) w.u32(b);
}

void write_sequence(bytes::Writer& w, const dts::Sequence& q, std::int32_t name_index) {
  w.i32(name_index);
  w.u32(q.flags);
  w.u32(q.keyframe_count);
  w.f32(q.duration);
  // The list order is the file order, so fields cannot be rearranged here.
  for (std::int32_t v : {q.priority, q.first_ground_frame, q.ground_frame_count, q.base_rotation,
                         q.base_translation, q.base_scale, q.base_object_state, q.base_decal_state,
                         q.first_trigger, q.trigger_count}) {
    w.i32(v);
  }
  w.f32(q.tool_begin);
  // The fourth set has no source in Sequence and is written empty, which keeps the sets after it
  // in their places.
  const std::vector<std::uint32_t> none;
  for (const auto* set : {&q.rotated_nodes, &q.translated_nodes, &q.scaled_nodes, &none, &q.ifl_members,
                          &q.visibility_members, &q.frame_members, &q.material_frame_members}) {
    write_integer_set(w, *set);
  }
}

void write_materials(bytes::Writer& w, std::span<const dts::Material> materials, std::uint16_t version) {
  w.u8(1);
  w.u32(static_cast<std::uint32_t>(materials.size()));
  for (const auto& m : materials) {
    const std::string bytes = to_latin1(m.name).value_or(m.name);
    w.u8(static_cast<std::uint8_t>(bytes.size()));
    w.append(std::string_view(bytes).substr(0, 255));
  }
  // From here on the data is stored field by field: one value for every material before the next
  // field begins.
  for (const auto& m : materials) w.u32(m.flags);
  for (const auto& m : materials) w.u32(m.reflectance_map.value_or(kNoMap));
  for (const auto& m : materials) w.u32(m.bump_map.value_or(kNoMap));
  for (const auto& m : materials) w.u32(m.detail_map.value_or(kNoMap));
  if (version == 25) {
    // Only version 25 has this extra word per material; the third material gets 0xABCD0002.
    for (std::size_t i = 0; i < materials.size(); ++i) w.u32(0xABCD0000u + static_cast<std::uint32_t>(i));
  }
  for (const auto& m : materials) w.f32(m.detail_scale);
  for (const auto& m : materials) w.f32(m.reflection_amount);
}

// The name table starts from the shape's own names, so existing indices are kept. The body has to
// be written before the tail, because write_body registers the sequence names that are looked up
// here.
std::vector<std::uint8_t> write_shape(const dts::Shape& shape, const WriteOptions& options) {
  StreamWriter w;
  NameTable names(shape.names);
  write_body(w, shape, names, options);
  bytes::Writer tail;
  tail.u32(static_cast<std::uint32_t>(shape.sequences.size()));
  for (const auto& q : shape.sequences) write_sequence(tail, q, names.index(q.name));
  write_materials(tail, shape.materials, shape.version);
  return file_bytes(shape.version, shape.exporter_version, w.body(), tail.bytes());
}

}  // namespace bv_assets::dts::writer
