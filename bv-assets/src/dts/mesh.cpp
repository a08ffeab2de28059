// Meshes of a shape body. Standard, skin and sorted meshes keep their geometry; decal meshes
// and the extra data of sorted meshes are read past so the three streams stay in step.
//
// Standard/skin/sorted mesh: guard "mesh start" | frame count, material frame count, parent
// | bounds (6 f32), centre (3 f32), radius | vertex count, vertices | tvert count, tverts
// | normals | encoded normals (8-bit) | primitive count, (start, count) pairs (16-bit), words
// | index count, indices (16-bit) | merge count, merge indices (16-bit) | vertices per frame,
// flags | guard "mesh end" | skin or sorted extras.
#include <algorithm>
#include <limits>

#include "bv_assets/dts.hpp"
#include "bv_base/result.hpp"

namespace bv_assets::dts {

namespace {

using bytes::Result;

// A mesh with a parent reads nothing for a shared array: it copies the parent's first n
// entries. Without a parent it reads n entries from the streams.
template <typename T, typename ReadFn>
[[nodiscard]] Result<std::vector<T>> shared(Alloc& a, const Mesh* parent, const std::vector<T>* parent_array, std::uint64_t n,
                              ReadFn read) {
  if (parent != nullptr) {
    // Callers pass a null array exactly when the parent is null, so it can be dereferenced here.
    if (parent_array->size() < n) return tl::unexpected(bytes::error("shared data larger than parent's ({})", n));
    // Charged before the copy, so an oversized request fails without allocating.
    BV_TRY(a.charge_shared(n * sizeof(T)));
    return std::vector<T>(parent_array->begin(), parent_array->begin() + static_cast<std::ptrdiff_t>(n));
  }
  return read(n);
}

// The counts sit in the 32-bit stream between the data they describe, so each must be read before
// its block is skipped. A primitive takes two 16-bit words and one 32-bit word: three primitives
// skip six and three. The kept mesh is empty and only holds the place in the numbering.
[[nodiscard]] Result<Mesh> read_decal(Alloc& a) {
  const auto n = BV_TRY(a.count("decal primitive"));
  BV_TRY(a.skip16(2 * std::uint64_t{n}));
  BV_TRY(a.skip32(n));
  const auto m = BV_TRY(a.count("decal index"));
  BV_TRY(a.skip16(m));
  const auto k = BV_TRY(a.count("decal start"));
  BV_TRY(a.skip32(9 * std::uint64_t{k}));
  BV_TRY(a.skip32(1));
  BV_TRY(a.check_guard("decal mesh"));
  return Mesh::empty(MeshKind::Decal);
}

// Nothing is kept, but every count has to be read to know how far to move. A cluster takes eight
// 32-bit words, then come four counted arrays of one word per entry and a single closing word.
[[nodiscard]] Result<void> read_sorted_extras(Alloc& a) {
  const auto clusters = BV_TRY(a.count("cluster"));
  BV_TRY(a.skip32(8 * std::uint64_t{clusters}));
  for (const char* name : {"start cluster", "first vert", "num verts", "first tvert"}) {
    const auto n = BV_TRY(a.count(name));
    BV_TRY(a.skip32(n));
  }
  BV_TRY(a.skip32(1));
  return a.check_guard("sorted mesh");
}

bytes::Error non_skin_parent(const char* group) {
  return bytes::error("skin shares {} with a non-skin parent", group);
}

// Copies the parent skin's first n entries of an array, or fails naming the array group.
template <typename T>
[[nodiscard]] Result<std::vector<T>> from_parent_skin(Alloc& a, const std::vector<T>& array, std::uint64_t n, const char* group) {
  // A parent array that is too short is reported as a non-skin parent, whatever the reason for its
  // length.
  if (array.size() < n) return tl::unexpected(non_skin_parent(group));
  BV_TRY(a.charge_shared(n * sizeof(T)));
  return std::vector<T>(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(n));
}

// Reads the block after the "mesh end" guard. With a parent, the counts still come from the
// stream, but the arrays are copied from the parent and take nothing from it. The mesh's own lists
// must already be filled, because they decide whether the initial lists are used.
[[nodiscard]] Result<void> read_skin(Alloc& a, Mesh& mesh, const Mesh* parent) {
  const auto ns = BV_TRY(a.count("skin vertex"));
  auto init_vertices = BV_TRY(shared(a, parent, parent ? &parent->vertices : nullptr, ns,
                                     [&](std::uint64_t n) { return a.vec3s(n); }));
  auto init_normals = BV_TRY(shared(a, parent, parent ? &parent->normals : nullptr, ns,
                                    [&](std::uint64_t n) { return a.vec3s(n); }));
  auto init_encoded = BV_TRY(shared(a, parent, parent ? &parent->encoded_normals : nullptr, ns,
                                    [&](std::uint64_t n) { return a.u8s(n); }));
  // The initial lists stand in for the mesh's own lists only where those are empty.
  if (mesh.vertices.empty()) mesh.vertices = std::move(init_vertices);
  if (mesh.normals.empty()) mesh.normals = std::move(init_normals);
  if (mesh.encoded_normals.empty()) mesh.encoded_normals = std::move(init_encoded);

  const Skin* parent_skin = nullptr;
  if (parent != nullptr) {
    // Everything from here on is copied from the parent's skin, so a parent without one cannot be
    // used.
    if (!parent->skin) return tl::unexpected(non_skin_parent("transforms"));
    parent_skin = &*parent->skin;
  }

  Skin skin;
  const auto t = BV_TRY(a.count("initial transform"));
  if (parent_skin) {
    auto copy = BV_TRY(from_parent_skin(a, parent_skin->transforms, t, "transforms"));
    skin.transforms = std::move(copy);
  } else {
    // Sixteen floats per transform, back to back: transform 2 takes values 32 to 47. The read
    // comes before the resize, so a count beyond the stream fails without allocating transforms.
    const auto values = BV_TRY(a.f32s(16 * std::uint64_t{t}));
    skin.transforms.resize(t);
    for (std::size_t i = 0; i < skin.transforms.size(); ++i) {
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(16 * i), 16, skin.transforms[i].begin());
    }
  }

  const auto w = BV_TRY(a.count("skin weight"));
  if (parent_skin) {
    // Three arrays of equal length, copied and charged one by one; entry k of each belongs to the
    // same influence.
    auto vi = BV_TRY(from_parent_skin(a, parent_skin->vertex_indices, w, "weights"));
    auto bi = BV_TRY(from_parent_skin(a, parent_skin->bone_indices, w, "weights"));
    auto wt = BV_TRY(from_parent_skin(a, parent_skin->weights, w, "weights"));
    skin.vertex_indices = std::move(vi);
    skin.bone_indices = std::move(bi);
    skin.weights = std::move(wt);
  } else {
    // The arrays are stored one after another, not interleaved, so the order of these three reads
    // is fixed.
    auto vi = BV_TRY(a.u32s(w));
    auto bi = BV_TRY(a.u32s(w));
    auto wt = BV_TRY(a.f32s(w));
    skin.vertex_indices = std::move(vi);
    skin.bone_indices = std::move(bi);
    skin.weights = std::move(wt);
  }

  const auto b = BV_TRY(a.count("skin node"));
  auto nodes = BV_TRY(parent_skin ? from_parent_skin(a, parent_skin->nodes, b, "nodes") : a.u32s(b));
  skin.nodes = std::move(nodes);

  BV_TRY(a.check_guard("skin"));
  // Attached only after the guard has matched, so a failed read leaves the mesh without a skin.
  mesh.skin = std::move(skin);
  return {};
}

[[nodiscard]] Result<Mesh> read_geometry_mesh(Alloc& a, MeshKind kind, std::span<const Mesh> earlier) {
  BV_TRY(a.check_guard("mesh start"));
  Mesh mesh = Mesh::empty(kind);
  const auto frames = BV_TRY(a.u32());
  const auto material_frames = BV_TRY(a.u32());
  const auto parent_raw = BV_TRY(a.u32());
  const auto bounds = BV_TRY(a.bounds());
  const auto center = BV_TRY(a.vec3());
  const auto radius = BV_TRY(a.f32());
  mesh.frame_count = frames;
  mesh.material_frame_count = material_frames;
  mesh.bounds = bounds;
  mesh.center = center;
  mesh.radius = radius;

  // A negative value means no parent: 0xFFFFFFFF reads as -1.
  const auto parent_index = static_cast<std::int32_t>(parent_raw);
  const Mesh* parent = nullptr;
  if (parent_index >= 0) {
    // A parent must come earlier in the list, which rules out a mesh being its own parent and any
    // cycle. With five meshes read, index 4 is valid and 5 fails.
    if (static_cast<std::size_t>(parent_index) >= earlier.size()) {
      return tl::unexpected(bytes::error("parent mesh {} not yet read", parent_index));
    }
    mesh.parent = static_cast<std::uint32_t>(parent_index);
    parent = &earlier[static_cast<std::size_t>(parent_index)];
  }

  const auto nv = BV_TRY(a.count("vertex"));
  auto vertices = BV_TRY(shared(a, parent, parent ? &parent->vertices : nullptr, nv,
                                [&](std::uint64_t n) { return a.vec3s(n); }));
  mesh.vertices = std::move(vertices);

  const auto nt = BV_TRY(a.count("tvert"));
  auto tverts = BV_TRY(shared(a, parent, parent ? &parent->tex_coords : nullptr, nt,
                              [&](std::uint64_t n) { return a.vec2s(n); }));
  mesh.tex_coords = std::move(tverts);

  // Normals and encoded normals have no count of their own and reuse the vertex count, so these
  // lists have equal length.
  auto normals = BV_TRY(shared(a, parent, parent ? &parent->normals : nullptr, nv,
                               [&](std::uint64_t n) { return a.vec3s(n); }));
  mesh.normals = std::move(normals);

  auto encoded = BV_TRY(shared(a, parent, parent ? &parent->encoded_normals : nullptr, nv,
                               [&](std::uint64_t n) { return a.u8s(n); }));
  mesh.encoded_normals = std::move(encoded);

  const auto np = BV_TRY(a.count("primitive"));
  // Each primitive's start and count from the 16-bit stream, then its word from the 32-bit one.
  const auto ranges = BV_TRY(a.u16s(2 * std::uint64_t{np}));
  const auto words = BV_TRY(a.u32s(np));
  mesh.primitives.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Ranges 0, 6, 6, 4 describe two primitives: start 0 with count 6, and start 6 with count 4.
    mesh.primitives.push_back(Primitive::from_word(ranges[2 * i], ranges[2 * i + 1], words[i]));
  }

  const auto ni = BV_TRY(a.count("index"));
  auto indices = BV_TRY(a.u16s(ni));
  // Indices are stored in 16 bits but widened here, since triangles_into works on 32-bit ones.
  mesh.indices.assign(indices.begin(), indices.end());

  const auto merges = BV_TRY(a.count("merge index"));
  // Merge indices are not kept; the skip only moves the 16-bit cursor to the guard.
  BV_TRY(a.skip16(merges));

  const auto per_frame = BV_TRY(a.u32());
  const auto flags = BV_TRY(a.u32());
  mesh.vertices_per_frame = per_frame;
  mesh.flags = flags;
  // Must be checked before the extras, which end with a guard of their own and so use the next
  // number.
  BV_TRY(a.check_guard("mesh end"));

  if (kind == MeshKind::Skin) {
    BV_TRY(read_skin(a, mesh, parent));
  } else if (kind == MeshKind::Sorted) {
    BV_TRY(read_sorted_extras(a));
  }
  return mesh;
}

}  // namespace

// Inverted limits, so that taking the minimum and maximum with a first point yields that point.
Bounds Mesh::empty_bounds() noexcept {
  constexpr float inf = std::numeric_limits<float>::infinity();
  return Bounds{{inf, inf, inf}, {-inf, -inf, -inf}};
}

Mesh Mesh::empty(MeshKind kind) {
  Mesh m;
  m.kind = kind;
  return m;
}

// The caller must pass the meshes read so far in stream order, as parents are looked up by index
// in that list. A type 4 mesh takes nothing from the streams, not even a guard.
[[nodiscard]] Result<Mesh> read_mesh(Alloc& alloc, std::uint32_t type, std::span<const Mesh> earlier) {
  switch (type) {
    case 0: return read_geometry_mesh(alloc, MeshKind::Standard, earlier);
    case 1: return read_geometry_mesh(alloc, MeshKind::Skin, earlier);
    case 2: return read_decal(alloc);
    case 3: return read_geometry_mesh(alloc, MeshKind::Sorted, earlier);
    case 4: return Mesh::empty(MeshKind::Null);
    default: return tl::unexpected(bytes::error("unknown mesh type {:#x}", type));
  }
}

// The top two bits select the kind, bit 28 set means no material, and the low 28 bits are the
// material slot. 0x80000005 is a fan with material 5; 0x50000005 is a strip without material. The
// whole word stays in raw.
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

// Appends to out without clearing it, so several primitives can share one list. A primitive
// reaching past the index list adds nothing at all; the sum is made in 64 bits so it cannot wrap.
void Primitive::triangles_into(std::span<const std::uint32_t> indices, std::vector<Triangle>& out) const {
  const std::uint64_t s = start;
  const std::uint64_t c = count;
  if (s + c > indices.size()) return;
  const auto at = [&](std::uint64_t k) { return indices[static_cast<std::size_t>(s + k)]; };
  // Strips and fans may repeat an index, which gives triangles without area; these are dropped.
  // Lists do not pass through this check.
  const auto add_unless_degenerate = [&](std::uint32_t a, std::uint32_t b, std::uint32_t d) {
    if (a != b && b != d && a != d) out.push_back({a, b, d});
  };
  switch (kind) {
    case PrimitiveKind::List:
      // Left-over indices are ignored: a count of 7 gives two triangles.
      for (std::uint64_t t = 0; t + 3 <= c; t += 3) out.push_back({at(t), at(t + 1), at(t + 2)});
      break;
    case PrimitiveKind::Strip:
      for (std::uint64_t k = 2; k < c; ++k) {
        // Each step of a strip reverses the winding, so odd steps swap the first two corners to
        // keep all faces turned the same way. Indices 0, 1, 2, 3 give (0,1,2) and (2,1,3).
        if (k % 2 == 0) {
          add_unless_degenerate(at(k - 2), at(k - 1), at(k));
        } else {
          add_unless_degenerate(at(k - 1), at(k - 2), at(k));
        }
      }
      break;
    case PrimitiveKind::Fan:
      // All triangles share the first index: 0, 1, 2, 3 give (0,1,2) and (0,2,3).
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
  // With 100 vertices, 25 per frame gives 25, while 0 or 200 gives all 100. The result never
  // exceeds the vertex list, which first_frame relies on.
  if (vertices_per_frame != 0 && vertices_per_frame < vertices.size()) return vertices_per_frame;
  return vertices.size();
}

}  // namespace bv_assets::dts
