// Render geometry of one detail level: per object and material, compact vertex lists of the
// first vertex frame at the default pose, in shape space, with repaired normals.
#include <cmath>
#include <unordered_map>

#include "bv_assets/dts.hpp"

namespace bv_assets::dts {

namespace {

// Stands in where a mesh supplies no normal, or where no faces yield one.
constexpr Vec3 kUp{0.0f, 0.0f, 1.0f};
// Group key of primitives without material (material slots use 28 bits).
constexpr std::uint64_t kNoMaterialKey = std::uint64_t{1} << 32;

// Triangles of one material, still numbered by the mesh's own vertices; build_render_mesh
// renumbers them.
struct Group {
  std::optional<std::uint32_t> material;
  std::vector<Triangle> triangles;
};

// Positions and normals of the first frame: skinned at the default pose when the mesh has
// skin data, unposed otherwise.
void first_frame(const Mesh& mesh, std::size_t n, std::span<const Mat34> world, std::vector<Vec3>& positions,
                 std::vector<Vec3>& normals) {
  // The caller takes n from frame_vertex_count, which never exceeds the vertex list, so this range
  // stays inside it.
  positions.assign(mesh.vertices.begin(), mesh.vertices.begin() + static_cast<std::ptrdiff_t>(n));
  normals.resize(n);
  if (mesh.kind != MeshKind::Skin) {
    // Without skinning it is all or nothing: a list shorter than n is ignored and every vertex
    // gets kUp. Skin meshes below fill only the missing entries.
    if (mesh.normals.size() >= n) {
      std::copy(mesh.normals.begin(), mesh.normals.begin() + static_cast<std::ptrdiff_t>(n), normals.begin());
    } else {
      std::fill(normals.begin(), normals.end(), kUp);
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) normals[i] = i < mesh.normals.size() ? mesh.normals[i] : kUp;
  if (!mesh.skin) return;

  const Skin& skin = *mesh.skin;
  const auto bones = skin_default_pose(skin, world);
  // Results are summed apart from the inputs, because a vertex with several influences must read
  // its original position each time.
  std::vector<Vec3> pos_acc(n), nrm_acc(n);
  std::vector<bool> touched(n, false);
  // Entry k of the index, bone and weight lists describes one influence. Entries with no bone, no
  // pose for that bone or a vertex beyond the frame are passed over, and a missing weight counts
  // as zero.
  for (std::size_t k = 0; k < skin.vertex_indices.size(); ++k) {
    if (k >= skin.bone_indices.size()) continue;
    const std::uint32_t b = skin.bone_indices[k];
    if (b >= bones.size() || !bones[b]) continue;
    const std::uint32_t v = skin.vertex_indices[k];
    if (v >= n) continue;
    const float weight = k < skin.weights.size() ? skin.weights[k] : 0.0f;
    // The weights are used as given and not rescaled: influences of 0.75 and 0.25 make a full
    // blend.
    pos_acc[v] += math::transform_point(*bones[b], positions[v]) * weight;
    nrm_acc[v] += transform_vector(*bones[b], normals[v]) * weight;
    touched[v] = true;
  }
  for (std::size_t v = 0; v < n; ++v) {
    // Vertices that no usable influence reached keep their unposed position and normal.
    if (!touched[v]) continue;
    positions[v] = pos_acc[v];
    const float len_sq = math::length_squared(nrm_acc[v]);
    // Blending changes the length, so the normal is rescaled. A zero sum is left alone to avoid
    // dividing by zero; unless the node transform lengthens it, repair_normals finds it too short.
    normals[v] = len_sq > 0.0f ? nrm_acc[v] / std::sqrt(len_sq) : nrm_acc[v];
  }
}

// Normals of length below 0.5 or from 1.5 up are rebuilt from the faces around them,
// weighted by face area.
void repair_normals(std::span<const Vec3> positions, std::vector<Vec3>& normals, const std::vector<Group>& groups) {
  const std::size_t n = normals.size();
  std::vector<bool> marked(n, false);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    const float len = math::length(normals[i]);
    if (len >= 1.5f || len < 0.5f) {
      marked[i] = true;
      any = true;
    }
  }
  if (!any) return;
  std::vector<Vec3> acc(n);
  for (const Group& g : groups) {
    for (const Triangle& t : g.triangles) {
      const auto [a, b, c] = t;
      if (a >= n || b >= n || c >= n) continue;
      // Only faces with a marked corner matter. They also add to unmarked corners, but those sums
      // are never used.
      if (!marked[a] && !marked[b] && !marked[c]) continue;
      // The cross product is as long as twice the face area, so adding it unscaled gives the area
      // weighting. The operand order sets the facing: a = (0,0,0), b = (1,0,0), c = (0,1,0) gives
      // (0,0,-1).
      const Vec3 face = math::cross(positions[c] - positions[a], positions[b] - positions[a]);
      acc[a] += face;
      acc[b] += face;
      acc[c] += face;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!marked[i]) continue;
    const float len_sq = math::length_squared(acc[i]);
    // A vertex without faces, or whose faces cancel out, has no direction to take.
    normals[i] = len_sq > 0.0f ? acc[i] / std::sqrt(len_sq) : kUp;
  }
}

// Marks a mesh vertex that the current group has not used yet.
constexpr std::uint32_t kUnassigned = 0xFFFFFFFFu;

// `remap` holds n unassigned entries on entry and on return (only the entries used are reset,
// so a mesh with many groups costs no more than its triangles).
RenderMesh build_render_mesh(const Group& g, const Mesh& mesh, std::size_t n, std::span<const Vec3> positions,
                             std::span<const Vec3> normals, std::uint32_t object, std::uint32_t mesh_index,
                             std::vector<std::uint32_t>& remap) {
  RenderMesh out;
  out.material = g.material;
  out.object = object;
  out.mesh = mesh_index;
  // Gives a mesh vertex its compact number on first use and copies its data then, which keeps the
  // output lists parallel. Triangles (7,2,9) and (9,2,4) become (0,1,2) and (2,1,3), with source
  // vertices 7, 2, 9, 4.
  const auto assign = [&](std::uint32_t v) {
    if (remap[v] == kUnassigned) {
      remap[v] = static_cast<std::uint32_t>(out.positions.size());
      out.positions.push_back(positions[v]);
      out.normals.push_back(normals[v]);
      out.source_vertices.push_back(v);
      out.tex_coords.push_back(v < mesh.tex_coords.size() ? mesh.tex_coords[v] : Vec2{});
    }
    return remap[v];
  };
  for (const Triangle& t : g.triangles) {
    const auto [a, b, c] = t;
    // Each corner is tested before assign uses it to index remap. A triangle dropped at a later
    // corner leaves its earlier corners in the vertex lists.
    if (a >= n) continue;
    const std::uint32_t na = assign(a);
    if (b >= n) continue;
    const std::uint32_t nb = assign(b);
    if (c >= n) continue;
    const std::uint32_t nc = assign(c);
    out.triangles.push_back({na, nb, nc});
  }
  for (const std::uint32_t v : out.source_vertices) remap[v] = kUnassigned;
  return out;
}

}  // namespace

ObjectRange Shape::detail_objects(std::size_t detail) const noexcept {
  if (detail >= details.size()) return {};
  const std::int32_t sub = details[detail].sub_shape;
  if (sub < 0 || static_cast<std::size_t>(sub) >= sub_shapes.size()) return {};
  const SubShape& s = sub_shapes[static_cast<std::size_t>(sub)];
  // Both ends are clamped to the object list, and start to end, so the range never runs backwards.
  // With 10 objects, first 8 and count 5 give 8 to 10, and first 12 gives an empty range.
  const std::uint64_t end = std::min<std::uint64_t>(s.first_object + s.object_count, objects.size());
  const std::uint64_t start = std::min<std::uint64_t>(s.first_object, end);
  return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
}

std::vector<RenderMesh> Shape::detail_geometry(std::size_t detail) const { return detail_geometry_impl(detail, false); }

std::vector<RenderMesh> Shape::detail_geometry_all(std::size_t detail) const {
  return detail_geometry_impl(detail, true);
}

std::vector<RenderMesh> Shape::detail_geometry_impl(std::size_t detail, bool include_invisible) const {
  const std::vector<Mat34> world = node_world_transforms();
  std::vector<RenderMesh> result;
  const ObjectRange range = detail_objects(detail);
  // This must come before details is indexed: an invalid detail number arrives here as an empty
  // range.
  if (range.start >= range.end) return result;
  const std::int32_t d = details[detail].object_detail;

  std::vector<Vec3> positions, normals;
  std::vector<std::uint32_t> remap;
  for (std::size_t j = range.start; j < range.end; ++j) {
    const Object& object = objects[j];
    // Written as a negation so that a NaN visibility is skipped too.
    if (!include_invisible && !(object.visibility > 0.0f)) continue;
    if (d < 0 || static_cast<std::uint32_t>(d) >= object.mesh_count) continue;
    // The detail number selects one of the object's consecutive meshes: first mesh 12 and detail 2
    // give mesh 14. The sum is made in 64 bits so it cannot wrap.
    const std::uint64_t mesh_index = std::uint64_t{object.first_mesh} + static_cast<std::uint32_t>(d);
    if (mesh_index >= meshes.size()) continue;  // only for shapes that skipped validation
    const Mesh& mesh = meshes[static_cast<std::size_t>(mesh_index)];
    if (mesh.kind == MeshKind::Decal || mesh.kind == MeshKind::Null) continue;

    const std::size_t n = mesh.frame_vertex_count();
    first_frame(mesh, n, world, positions, normals);
    // Objects without a valid node keep the positions from first_frame.
    if (object.node && *object.node < world.size()) {
      const Mat34& m = world[*object.node];
      for (auto& p : positions) p = math::transform_point(m, p);
      for (auto& nv : normals) nv = transform_vector(m, nv);
    }

    // Groups in order of first use; the index finds a material's group without a scan, so a
    // damaged mesh with many materials stays linear.
    std::vector<Group> groups;
    std::unordered_map<std::uint64_t, std::size_t> group_of;
    for (const Primitive& prim : mesh.primitives) {
      const std::uint64_t key = prim.material ? *prim.material : kNoMaterialKey;
      // groups.size() is the slot a new group is about to get, so the push must follow at once
      // when the key was added.
      const auto [it, added] = group_of.try_emplace(key, groups.size());
      if (added) groups.push_back(Group{prim.material, {}});
      prim.triangles_into(mesh.indices, groups[it->second].triangles);
    }
    // Runs after the node transform, so lengths and faces are measured in shape space, and after
    // all groups are filled, since one vertex can belong to faces of several materials.
    repair_normals(positions, normals, groups);

    remap.assign(n, kUnassigned);
    for (const Group& g : groups) {
      RenderMesh rm = build_render_mesh(g, mesh, n, positions, normals, static_cast<std::uint32_t>(j),
                                        static_cast<std::uint32_t>(mesh_index), remap);
      // A group can end up empty when its primitives are out of range or degenerate.
      if (!rm.triangles.empty()) result.push_back(std::move(rm));
    }
  }
  return result;
}

}  // namespace bv_assets::dts
