#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bv_assets/dts.hpp"

namespace {

using namespace bv_assets::dts;

constexpr std::uint32_t kList = 0;
constexpr std::uint32_t kNoMaterial = 1u << 28;

Mesh quad_mesh() {
  Mesh m = Mesh::empty(MeshKind::Standard);
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  m.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  m.tex_coords = {{0, 0}, {1, 0}, {1, 1}};  // one short: the last vertex gets (0, 0)
  m.indices = {0, 1, 2, 0, 2, 3};
  m.primitives = {Primitive::from_word(0, 6, kList | 4)};
  return m;
}

Node node_at(Vec3 t) {
  Node n;
  n.translation = t;
  return n;
}

// One object per mesh, all drawn by detail level 0 (object detail 0).
Shape shape_of(std::vector<Mesh> meshes) {
  Shape s;
  s.nodes.push_back(Node{});
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    Object o;
    o.name = "o" + std::to_string(i);
    o.node = 0;
    o.first_mesh = static_cast<std::uint32_t>(i);
    o.mesh_count = 1;
    s.objects.push_back(o);
  }
  s.meshes = std::move(meshes);
  s.sub_shapes.push_back({0, 1, 0, s.objects.size()});
  s.details.push_back({"d", 0, 0, 1.0f, 0, 0, 0});
  return s;
}

TEST(DtsGeometry, DetailObjectRanges) {
  Shape s = shape_of(std::vector<Mesh>(6, quad_mesh()));
  s.sub_shapes.push_back({0, 0, 3, 5});
  s.sub_shapes.push_back({0, 0, 9, 1});
  s.details = {{"a", 0, 0, 1, 0, 0, 0}, {"b", 1, 0, 1, 0, 0, 0}, {"c", -1, 0, 1, 0, 0, 0},
               {"d", 3, 0, 1, 0, 0, 0}, {"e", 2, 0, 1, 0, 0, 0}};
  EXPECT_EQ(s.detail_objects(0), (ObjectRange{0, 6}));
  EXPECT_EQ(s.detail_objects(1), (ObjectRange{3, 6}));
  EXPECT_EQ(s.detail_objects(2), (ObjectRange{0, 0}));
  EXPECT_EQ(s.detail_objects(3), (ObjectRange{0, 0}));
  EXPECT_EQ(s.detail_objects(4).start, s.detail_objects(4).end);  // start beyond the objects
  EXPECT_EQ(s.detail_objects(5), (ObjectRange{0, 0}));
  EXPECT_TRUE(s.detail_geometry(5).empty());
  EXPECT_EQ(s.detail_geometry(1).size(), 3u);
  EXPECT_TRUE(s.detail_geometry(4).empty());
}

TEST(DtsGeometry, BuildsCompactMeshes) {
  const Shape s = shape_of({quad_mesh()});
  const auto g = s.detail_geometry(0);
  ASSERT_EQ(g.size(), 1u);
  const RenderMesh& r = g[0];
  EXPECT_EQ(r.material, 4u);
  EXPECT_EQ(r.object, 0u);
  EXPECT_EQ(r.mesh, 0u);
  EXPECT_EQ(r.positions, s.meshes[0].vertices);
  EXPECT_EQ(r.source_vertices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(r.triangles, (std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}}));
  EXPECT_EQ(r.tex_coords.back(), (Vec2{0, 0}));
  EXPECT_EQ(r.normals.size(), 4u);
}

TEST(DtsGeometry, VisibilityAndObjectDetail) {
  Shape s = shape_of({quad_mesh(), quad_mesh(), quad_mesh()});
  s.objects[0].visibility = 0.0f;
  s.objects[1].visibility = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(s.detail_geometry(0).size(), 1u);
  EXPECT_EQ(s.detail_geometry_all(0).size(), 3u);

  // Level 1 draws object detail 2, which objects of two meshes lack.
  Shape d = shape_of({quad_mesh(), quad_mesh(), quad_mesh(), quad_mesh(), quad_mesh()});
  d.objects = {d.objects[0], d.objects[1]};
  d.objects[0].mesh_count = 2;
  d.objects[1].first_mesh = 2;
  d.objects[1].mesh_count = 3;
  d.sub_shapes[0].object_count = 2;
  d.details.push_back({"far", 0, 2, 1, 0, 0, 0});
  const auto g = d.detail_geometry(1);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].object, 1u);
  EXPECT_EQ(g[0].mesh, 4u);

  Shape skipped = shape_of({quad_mesh(), Mesh::empty(MeshKind::Decal), Mesh::empty(MeshKind::Null)});
  EXPECT_EQ(skipped.detail_geometry(0).size(), 1u);
}

TEST(DtsGeometry, UsesOnlyTheFirstFrame) {
  Mesh m = Mesh::empty(MeshKind::Standard);
  for (int i = 0; i < 24; ++i) {
    m.vertices.push_back({float(i), 0, 0});
    m.normals.push_back({0, 0, 1});
  }
  m.vertices_per_frame = 8;
  m.indices = {0, 1, 2, 3, 9, 4, 5, 6, 7, 10, 11, 12};
  m.primitives = {Primitive::from_word(0, 12, kList)};
  const auto g = shape_of({m}).detail_geometry(0);
  ASSERT_EQ(g.size(), 1u);
  // The second triangle stops at vertex 9 after adding vertex 3; the last adds nothing.
  EXPECT_EQ(g[0].source_vertices, (std::vector<std::uint32_t>{0, 1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(g[0].triangles, (std::vector<Triangle>{{0, 1, 2}, {4, 5, 6}}));

  Mesh out_of_range = m;
  out_of_range.indices = {9, 10, 11};
  out_of_range.primitives = {Primitive::from_word(0, 3, kList)};
  EXPECT_TRUE(shape_of({out_of_range}).detail_geometry(0).empty());
}

TEST(DtsGeometry, RepairsNormals) {
  // Ten vertices and nine normals: all ten become (0, 0, 1) and need no repair.
  Mesh few = Mesh::empty(MeshKind::Standard);
  for (int i = 0; i < 10; ++i) few.vertices.push_back({float(i % 3), float(i / 3), 0});
  few.normals.assign(9, {1, 0, 0});
  few.indices = {0, 1, 3, 1, 4, 3, 4, 5, 7, 6, 7, 9, 8, 9, 2};
  few.primitives = {Primitive::from_word(0, 15, kList)};
  const auto repaired = shape_of({few}).detail_geometry(0);
  ASSERT_EQ(repaired.size(), 1u);
  EXPECT_EQ(repaired[0].normals, std::vector<Vec3>(10, Vec3{0, 0, 1}));

  // Lengths 2 and 0 are rebuilt from the face (p[c]-p[a]) x (p[b]-p[a]); an unused marked
  // normal becomes (0, 0, 1); a good one stays.
  Mesh bad = Mesh::empty(MeshKind::Standard);
  bad.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
  bad.normals = {{0, 2, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 3}};
  bad.indices = {0, 1, 2, 3, 3, 3};
  bad.primitives = {Primitive::from_word(0, 3, kList), Primitive::from_word(3, 3, kList | 1)};
  const auto g = shape_of({bad}).detail_geometry(0);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].normals, (std::vector<Vec3>{{0, 0, -1}, {0, 0, -1}, {1, 0, 0}}));
  // The degenerate list triangle of vertex 3 adds a zero face: (0, 0, 1).
  EXPECT_EQ(g[1].normals, (std::vector<Vec3>{{0, 0, 1}}));
}

TEST(DtsGeometry, GroupsByMaterialInFirstUseOrder) {
  Mesh m = quad_mesh();
  m.indices = {0, 1, 2, 0, 2, 3, 1, 2, 3, 0, 1, 3};
  m.primitives = {Primitive::from_word(0, 3, kList | 2), Primitive::from_word(3, 3, kList | 0),
                  Primitive::from_word(6, 3, kList | 2), Primitive::from_word(9, 3, kList | kNoMaterial)};
  const auto g = shape_of({m}).detail_geometry(0);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].material, 2u);
  EXPECT_EQ(g[1].material, 0u);
  EXPECT_EQ(g[2].material, std::nullopt);
  EXPECT_EQ(g[0].triangles.size(), 2u);
  EXPECT_EQ(g[0].source_vertices, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(DtsGeometry, PlacesObjectsAtTheirNode) {
  Shape s = shape_of({quad_mesh()});
  s.nodes[0].translation = {0, 5, 0};
  const auto g = s.detail_geometry(0);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].positions[2], (Vec3{1, 6, 0}));
  EXPECT_EQ(g[0].normals[2], (Vec3{0, 0, 1}));
}

TEST(DtsGeometry, SkinsAtTheDefaultPose) {
  Mesh m = Mesh::empty(MeshKind::Skin);
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.normals = {{0, 0, 1}, {0, 0, 1}};  // the third falls back to (0, 0, 1)
  m.indices = {0, 1, 2};
  m.primitives = {Primitive::from_word(0, 3, kList)};
  Skin skin;
  const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  skin.transforms = {identity, identity, identity};
  skin.nodes = {0, 1, 7};  // bone 2 has no node
  // Vertex 0: 0.25 on bone 0 and 0.75 on bone 1; vertex 1 only on the absent bone 2;
  // vertex 2: one weight with no weight entry (counts 0), so its accumulators stay zero.
  skin.vertex_indices = {0, 0, 1, 2};
  skin.bone_indices = {0, 1, 2, 0};
  skin.weights = {0.25f, 0.75f, 1.0f};
  m.skin = skin;
  Shape s = shape_of({m});
  s.nodes.push_back(node_at({4, 0, 0}));
  s.objects[0].node.reset();
  const auto g = s.detail_geometry(0);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].positions[0], (Vec3{3, 0, 0}));   // 0.25 * 0 + 0.75 * 4
  EXPECT_EQ(g[0].positions[1], (Vec3{1, 0, 0}));   // untouched
  EXPECT_EQ(g[0].positions[2], (Vec3{0, 0, 0}));   // touched with weight 0
  EXPECT_EQ(g[0].normals[0], (Vec3{0, 0, 1}));
  // A zero normal accumulator stays zero; the repair finds only the zero face of three
  // collinear positions and falls back to (0, 0, 1).
  EXPECT_EQ(g[0].normals[2], (Vec3{0, 0, 1}));
}

}  // namespace
