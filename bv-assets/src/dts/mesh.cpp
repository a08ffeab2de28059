// Meshes of a shape body. Standard, skin and sorted meshes keep their geometry; decal meshes
// and the extra data of sorted meshes are read past so the three streams stay in step.
//
// Standard/skin/sorted mesh: guard "mesh start" | frame count, material frame count, parent
// | bounds (6 f32), centre (3 f32), radius | vertex count, vertices | tvert count, tverts
// | normals | encoded normals (8-bit) | primitive count, (start, count) pairs (16-bit), words
// | index count, indices (16-bit) | merge count, merge indices (16-bit) | vertices per frame,
// flags | guard "mesh end" | skin or sorted extras.
#include <limits>

#include "bv_assets/dts.hpp"

namespace bv_assets::dts {

namespace {

using bytes::Result;

// A mesh with a parent reads nothing for a shared array: it copies the parent's first n
// entries. Without a parent it reads n entries from the streams.
template <typename T, typename ReadFn>
Result<std::vector<T>> shared(Alloc& a, const Mesh* parent, const std::vector<T>* parent_array, std::uint64_t n,
                              ReadFn read) {
  if (parent != nullptr) {
    if (parent_array->size() < n) return tl::unexpected(bytes::error("shared data larger than parent's ({})", n));
    if (auto c = a.charge_shared(n * sizeof(T)); !c) return tl::unexpected(c.error());
    return std::vector<T>(parent_array->begin(), parent_array->begin() + static_cast<std::ptrdiff_t>(n));
  }
  return read(n);
}

Result<std::vector<std::uint8_t>> read_bytes8(Alloc& a, std::uint64_t n) {
  std::vector<std::uint8_t> out;
  out.reserve(reserve_hint(n, a.remaining8(), 1));
  for (std::uint64_t i = 0; i < n; ++i) {
    auto b = a.u8();
    if (!b) return tl::unexpected(b.error());
    out.push_back(*b);
  }
  return out;
}

Result<std::vector<float>> read_floats(Alloc& a, std::uint64_t n) {
  std::vector<float> out;
  out.reserve(reserve_hint(n, a.remaining32(), 4));
  for (std::uint64_t i = 0; i < n; ++i) {
    auto f = a.f32();
    if (!f) return tl::unexpected(f.error());
    out.push_back(*f);
  }
  return out;
}

Result<Mesh> read_decal(Alloc& a) {
  auto n = a.count("decal primitive");
  if (!n) return tl::unexpected(n.error());
  if (auto s = a.skip16(2 * std::uint64_t{*n}); !s) return tl::unexpected(s.error());
  if (auto s = a.skip32(*n); !s) return tl::unexpected(s.error());
  auto m = a.count("decal index");
  if (!m) return tl::unexpected(m.error());
  if (auto s = a.skip16(*m); !s) return tl::unexpected(s.error());
  auto k = a.count("decal start");
  if (!k) return tl::unexpected(k.error());
  if (auto s = a.skip32(9 * std::uint64_t{*k}); !s) return tl::unexpected(s.error());
  if (auto s = a.skip32(1); !s) return tl::unexpected(s.error());
  if (auto g = a.check_guard("decal mesh"); !g) return tl::unexpected(g.error());
  return Mesh::empty(MeshKind::Decal);
}

Result<void> read_sorted_extras(Alloc& a) {
  auto clusters = a.count("cluster");
  if (!clusters) return tl::unexpected(clusters.error());
  if (auto s = a.skip32(8 * std::uint64_t{*clusters}); !s) return tl::unexpected(s.error());
  for (const char* name : {"start cluster", "first vert", "num verts", "first tvert"}) {
    auto n = a.count(name);
    if (!n) return tl::unexpected(n.error());
    if (auto s = a.skip32(*n); !s) return tl::unexpected(s.error());
  }
  if (auto s = a.skip32(1); !s) return tl::unexpected(s.error());
  return a.check_guard("sorted mesh");
}

bytes::Error non_skin_parent(const char* group) {
  return bytes::error("skin shares {} with a non-skin parent", group);
}

// Copies the parent skin's first n entries of an array, or fails naming the array group.
template <typename T>
Result<std::vector<T>> from_parent_skin(Alloc& a, const std::vector<T>& array, std::uint64_t n, const char* group) {
  if (array.size() < n) return tl::unexpected(non_skin_parent(group));
  if (auto c = a.charge_shared(n * sizeof(T)); !c) return tl::unexpected(c.error());
  return std::vector<T>(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(n));
}

Result<void> read_skin(Alloc& a, Mesh& mesh, const Mesh* parent) {
  auto ns = a.count("skin vertex");
  if (!ns) return tl::unexpected(ns.error());
  auto init_vertices = shared(a, parent, parent ? &parent->vertices : nullptr, *ns,
                              [&](std::uint64_t n) { return a.vec3s(n); });
  if (!init_vertices) return tl::unexpected(init_vertices.error());
  auto init_normals = shared(a, parent, parent ? &parent->normals : nullptr, *ns,
                             [&](std::uint64_t n) { return a.vec3s(n); });
  if (!init_normals) return tl::unexpected(init_normals.error());
  auto init_encoded = shared(a, parent, parent ? &parent->encoded_normals : nullptr, *ns,
                             [&](std::uint64_t n) { return read_bytes8(a, n); });
  if (!init_encoded) return tl::unexpected(init_encoded.error());
  // The initial lists stand in for the mesh's own lists only where those are empty.
  if (mesh.vertices.empty()) mesh.vertices = std::move(*init_vertices);
  if (mesh.normals.empty()) mesh.normals = std::move(*init_normals);
  if (mesh.encoded_normals.empty()) mesh.encoded_normals = std::move(*init_encoded);

  const Skin* parent_skin = nullptr;
  if (parent != nullptr) {
    if (!parent->skin) return tl::unexpected(non_skin_parent("transforms"));
    parent_skin = &*parent->skin;
  }

  Skin skin;
  auto t = a.count("initial transform");
  if (!t) return tl::unexpected(t.error());
  if (parent_skin) {
    auto copy = from_parent_skin(a, parent_skin->transforms, *t, "transforms");
    if (!copy) return tl::unexpected(copy.error());
    skin.transforms = std::move(*copy);
  } else {
    skin.transforms.reserve(reserve_hint(*t, a.remaining32(), 64));
    for (std::uint32_t i = 0; i < *t; ++i) {
      std::array<float, 16> m{};
      for (float& v : m) {
        auto f = a.f32();
        if (!f) return tl::unexpected(f.error());
        v = *f;
      }
      skin.transforms.push_back(m);
    }
  }

  auto w = a.count("skin weight");
  if (!w) return tl::unexpected(w.error());
  if (parent_skin) {
    auto vi = from_parent_skin(a, parent_skin->vertex_indices, *w, "weights");
    if (!vi) return tl::unexpected(vi.error());
    auto bi = from_parent_skin(a, parent_skin->bone_indices, *w, "weights");
    if (!bi) return tl::unexpected(bi.error());
    auto wt = from_parent_skin(a, parent_skin->weights, *w, "weights");
    if (!wt) return tl::unexpected(wt.error());
    skin.vertex_indices = std::move(*vi);
    skin.bone_indices = std::move(*bi);
    skin.weights = std::move(*wt);
  } else {
    auto vi = a.u32s(*w);
    if (!vi) return tl::unexpected(vi.error());
    auto bi = a.u32s(*w);
    if (!bi) return tl::unexpected(bi.error());
    auto wt = read_floats(a, *w);
    if (!wt) return tl::unexpected(wt.error());
    skin.vertex_indices = std::move(*vi);
    skin.bone_indices = std::move(*bi);
    skin.weights = std::move(*wt);
  }

  auto b = a.count("skin node");
  if (!b) return tl::unexpected(b.error());
  auto nodes = parent_skin ? from_parent_skin(a, parent_skin->nodes, *b, "nodes") : a.u32s(*b);
  if (!nodes) return tl::unexpected(nodes.error());
  skin.nodes = std::move(*nodes);

  if (auto g = a.check_guard("skin"); !g) return tl::unexpected(g.error());
  mesh.skin = std::move(skin);
  return {};
}

Result<Mesh> read_geometry_mesh(Alloc& a, MeshKind kind, std::span<const Mesh> earlier) {
  if (auto g = a.check_guard("mesh start"); !g) return tl::unexpected(g.error());
  Mesh mesh = Mesh::empty(kind);
  auto frames = a.u32();
  if (!frames) return tl::unexpected(frames.error());
  auto material_frames = a.u32();
  if (!material_frames) return tl::unexpected(material_frames.error());
  auto parent_raw = a.u32();
  if (!parent_raw) return tl::unexpected(parent_raw.error());
  auto bounds = a.bounds();
  if (!bounds) return tl::unexpected(bounds.error());
  auto center = a.vec3();
  if (!center) return tl::unexpected(center.error());
  auto radius = a.f32();
  if (!radius) return tl::unexpected(radius.error());
  mesh.frame_count = *frames;
  mesh.material_frame_count = *material_frames;
  mesh.bounds = *bounds;
  mesh.center = *center;
  mesh.radius = *radius;

  const auto parent_index = static_cast<std::int32_t>(*parent_raw);
  const Mesh* parent = nullptr;
  if (parent_index >= 0) {
    if (static_cast<std::size_t>(parent_index) >= earlier.size()) {
      return tl::unexpected(bytes::error("parent mesh {} not yet read", parent_index));
    }
    mesh.parent = static_cast<std::uint32_t>(parent_index);
    parent = &earlier[static_cast<std::size_t>(parent_index)];
  }

  auto nv = a.count("vertex");
  if (!nv) return tl::unexpected(nv.error());
  auto vertices = shared(a, parent, parent ? &parent->vertices : nullptr, *nv,
                         [&](std::uint64_t n) { return a.vec3s(n); });
  if (!vertices) return tl::unexpected(vertices.error());
  mesh.vertices = std::move(*vertices);

  auto nt = a.count("tvert");
  if (!nt) return tl::unexpected(nt.error());
  auto tverts = shared(a, parent, parent ? &parent->tex_coords : nullptr, *nt,
                       [&](std::uint64_t n) { return a.vec2s(n); });
  if (!tverts) return tl::unexpected(tverts.error());
  mesh.tex_coords = std::move(*tverts);

  auto normals = shared(a, parent, parent ? &parent->normals : nullptr, *nv,
                        [&](std::uint64_t n) { return a.vec3s(n); });
  if (!normals) return tl::unexpected(normals.error());
  mesh.normals = std::move(*normals);

  auto encoded = shared(a, parent, parent ? &parent->encoded_normals : nullptr, *nv,
                        [&](std::uint64_t n) { return read_bytes8(a, n); });
  if (!encoded) return tl::unexpected(encoded.error());
  mesh.encoded_normals = std::move(*encoded);

  auto np = a.count("primitive");
  if (!np) return tl::unexpected(np.error());
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges;
  ranges.reserve(reserve_hint(*np, a.remaining16(), 4));
  for (std::uint32_t i = 0; i < *np; ++i) {
    auto start = a.u16();
    if (!start) return tl::unexpected(start.error());
    auto count = a.u16();
    if (!count) return tl::unexpected(count.error());
    ranges.emplace_back(*start, *count);
  }
  mesh.primitives.reserve(ranges.size());
  for (std::uint32_t i = 0; i < *np; ++i) {
    auto word = a.u32();
    if (!word) return tl::unexpected(word.error());
    mesh.primitives.push_back(Primitive::from_word(ranges[i].first, ranges[i].second, *word));
  }

  auto ni = a.count("index");
  if (!ni) return tl::unexpected(ni.error());
  mesh.indices.reserve(reserve_hint(*ni, a.remaining16(), 2));
  for (std::uint32_t i = 0; i < *ni; ++i) {
    auto index = a.u16();
    if (!index) return tl::unexpected(index.error());
    mesh.indices.push_back(*index);
  }

  auto merges = a.count("merge index");
  if (!merges) return tl::unexpected(merges.error());
  if (auto s = a.skip16(*merges); !s) return tl::unexpected(s.error());

  auto per_frame = a.u32();
  if (!per_frame) return tl::unexpected(per_frame.error());
  auto flags = a.u32();
  if (!flags) return tl::unexpected(flags.error());
  mesh.vertices_per_frame = *per_frame;
  mesh.flags = *flags;
  if (auto g = a.check_guard("mesh end"); !g) return tl::unexpected(g.error());

  if (kind == MeshKind::Skin) {
    if (auto s = read_skin(a, mesh, parent); !s) return tl::unexpected(s.error());
  } else if (kind == MeshKind::Sorted) {
    if (auto s = read_sorted_extras(a); !s) return tl::unexpected(s.error());
  }
  return mesh;
}

}  // namespace

Bounds Mesh::empty_bounds() noexcept {
  constexpr float inf = std::numeric_limits<float>::infinity();
  return Bounds{{inf, inf, inf}, {-inf, -inf, -inf}};
}

Mesh Mesh::empty(MeshKind kind) {
  Mesh m;
  m.kind = kind;
  return m;
}

Result<Mesh> read_mesh(Alloc& alloc, std::uint32_t type, std::span<const Mesh> earlier) {
  switch (type) {
    case 0: return read_geometry_mesh(alloc, MeshKind::Standard, earlier);
    case 1: return read_geometry_mesh(alloc, MeshKind::Skin, earlier);
    case 2: return read_decal(alloc);
    case 3: return read_geometry_mesh(alloc, MeshKind::Sorted, earlier);
    case 4: return Mesh::empty(MeshKind::Null);
    default: return tl::unexpected(bytes::error("unknown mesh type {:#x}", type));
  }
}

Primitive Primitive::from_word(std::uint32_t start, std::uint32_t count, std::uint32_t word) noexcept {
  Primitive p;
  p.start = start;
  p.count = count;
  p.raw = word;
  switch (word >> 30) {
    case 0: p.kind = PrimitiveKind::List; break;
    case 2: p.kind = PrimitiveKind::Fan; break;
    default: p.kind = PrimitiveKind::Strip; break;  // 1, and 3 read as a strip
  }
  if ((word & (1u << 28)) == 0) p.material = word & 0x0FFFFFFFu;
  return p;
}

void Primitive::triangles_into(std::span<const std::uint32_t> indices, std::vector<Triangle>& out) const {
  const std::uint64_t s = start;
  const std::uint64_t c = count;
  if (s + c > indices.size()) return;
  const auto at = [&](std::uint64_t k) { return indices[static_cast<std::size_t>(s + k)]; };
  const auto add_unless_degenerate = [&](std::uint32_t a, std::uint32_t b, std::uint32_t d) {
    if (a != b && b != d && a != d) out.push_back({a, b, d});
  };
  switch (kind) {
    case PrimitiveKind::List:
      for (std::uint64_t t = 0; t + 3 <= c; t += 3) out.push_back({at(t), at(t + 1), at(t + 2)});
      break;
    case PrimitiveKind::Strip:
      for (std::uint64_t k = 2; k < c; ++k) {
        if (k % 2 == 0) {
          add_unless_degenerate(at(k - 2), at(k - 1), at(k));
        } else {
          add_unless_degenerate(at(k - 1), at(k - 2), at(k));
        }
      }
      break;
    case PrimitiveKind::Fan:
      for (std::uint64_t k = 2; k < c; ++k) add_unless_degenerate(at(0), at(k - 1), at(k));
      break;
  }
}

std::vector<Triangle> Mesh::triangles() const {
  std::vector<Triangle> out;
  for (const auto& p : primitives) p.triangles_into(indices, out);
  return out;
}

std::size_t Mesh::frame_vertex_count() const noexcept {
  if (vertices_per_frame != 0 && vertices_per_frame < vertices.size()) return vertices_per_frame;
  return vertices.size();
}

}  // namespace bv_assets::dts
