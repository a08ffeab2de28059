/*
 * Checks how meshes and their primitives survive being written and parsed. Most tests build a
 * Shape in memory, let write_shape turn it into bytes and compare what Shape::parse returns with
 * the original, or compare the error text. Where equality can't show what was stored, the stream
 * lengths in the header of two outputs are compared instead. The primitive tests need no bytes:
 * they decode a type word and expand index lists directly.
 */
#include <gtest/gtest.h>

#include "bv_assets/dts.hpp"
#include "bv_assets/testing/dts_writer.hpp"

namespace {

using namespace bv_assets::dts;
using bv_assets::testing::sample_shape;
using bv_assets::testing::SkinLayout;
using bv_assets::testing::StreamWriter;
using bv_assets::testing::WriteOptions;
using bv_assets::testing::write_shape;
using Bytes = std::vector<std::uint8_t>;

// Reads a little-endian word; the caller must leave four bytes at `at`. The top byte is made
// unsigned before the shift, since 0x80 or more shifted by 24 does not fit in an int.
std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
// Length of the 32-bit and 16-bit streams in words, from the header.
std::uint32_t words32(const Bytes& b) { return u32_at(b, 8); }
// The header gives where the 16-bit and the 8-bit stream start, so their difference is the length
// of the 16-bit stream. It is in 4-byte words: two 16-bit values add 1.
std::uint32_t words16(const Bytes& b) { return u32_at(b, 12) - u32_at(b, 8); }

// Builds one triangle over the first three vertices, whatever the number of vertices. With fewer
// than three, the caller has to fill the lists itself. Encoded normals count up and wrap after
// 255.
Mesh grid_mesh(MeshKind kind, std::uint32_t vertices) {
  Mesh m = Mesh::empty(kind);
  m.frame_count = 1;
  m.bounds = {{0, 0, 0}, {1, 1, 1}};
  for (std::uint32_t i = 0; i < vertices; ++i) {
    m.vertices.push_back({float(i), 0, 0});
    m.normals.push_back({0, 0, 1});
    m.encoded_normals.push_back(static_cast<std::uint8_t>(i));
    m.tex_coords.push_back({float(i) / 8, 0});
  }
  m.indices = {0, 1, 2};
  m.primitives = {Primitive::from_word(0, 3, 0)};
  return m;
}

// A one-object shape whose meshes are `meshes`.
Shape shape_with(std::vector<Mesh> meshes) {
  Shape s = sample_shape(24, 1);
  s.meshes = std::move(meshes);
  // The only object has to span the whole mesh list, so its count follows the list.
  s.objects[0].mesh_count = static_cast<std::uint32_t>(s.meshes.size());
  return s;
}

[[nodiscard]] tl::expected<Shape, bv_assets::bytes::Error> round_trip(const Shape& s, const WriteOptions& o = {}) {
  return Shape::parse(write_shape(s, o));
}

TEST(DtsMesh, NullMeshReadsNothing) {
  // The mesh after the null one is the real test: reading too much or too little for the null mesh
  // would put it out of step.
  const Shape s = shape_with({grid_mesh(MeshKind::Standard, 3), Mesh::empty(MeshKind::Null),
                              grid_mesh(MeshKind::Standard, 3)});
  auto parsed = round_trip(s);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->meshes, s.meshes);
  const Shape two = shape_with({grid_mesh(MeshKind::Standard, 3), grid_mesh(MeshKind::Standard, 3)});
  // A null mesh has no checkpoints of its own, so both shapes pass the same number.
  EXPECT_EQ(parsed->checkpoint_count, round_trip(two)->checkpoint_count);
  // Only the type word of the null mesh is added to the 32-bit stream.
  EXPECT_EQ(words32(write_shape(s)), words32(write_shape(two)) + 1);
}

TEST(DtsMesh, DecalMeshIsReadPastAndEmpty) {
  // The decal comes first, so the standard mesh behind it only parses correctly if the decal's
  // data was consumed exactly.
  const Shape s = shape_with({Mesh::empty(MeshKind::Decal), grid_mesh(MeshKind::Standard, 3)});
  WriteOptions with_data;
  with_data.decal_primitives = 2;
  with_data.decal_indices = 6;
  with_data.decal_starts = 1;
  const Bytes empty = write_shape(s);
  const Bytes full = write_shape(s, with_data);
  EXPECT_EQ(words32(full), words32(empty) + 11);  // 2 + 9; the trailing word is in both
  EXPECT_EQ(words16(full), words16(empty) + 5);   // 4 + 6 values
  auto parsed = Shape::parse(full);
  ASSERT_TRUE(parsed) << parsed.error();
  // The decal's primitives, indices and starts are read to move the streams on and then dropped.
  EXPECT_EQ(parsed->meshes[0], Mesh::empty(MeshKind::Decal));
  EXPECT_EQ(parsed->meshes[1], s.meshes[1]);
}

TEST(DtsMesh, SortedMeshKeepsGeometry) {
  const Shape s = shape_with({grid_mesh(MeshKind::Sorted, 4)});
  WriteOptions o;
  // The clusters exist only in the write options and have no place in the Mesh, so equal meshes
  // show that they are read past.
  o.sorted_clusters = 3;
  auto parsed = round_trip(s, o);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->meshes, s.meshes);
}

TEST(DtsMesh, ParentSharesLeadingEntries) {
  Mesh parent = grid_mesh(MeshKind::Standard, 12);
  Mesh child = grid_mesh(MeshKind::Standard, 0);
  child.parent = 0;
  // The child repeats the start of its parent's lists: 10 of 12 vertices, and only 5 texture
  // coordinates, as each list has its own count.
  child.vertices.assign(parent.vertices.begin(), parent.vertices.begin() + 10);
  child.normals.assign(parent.normals.begin(), parent.normals.begin() + 10);
  child.encoded_normals.assign(parent.encoded_normals.begin(), parent.encoded_normals.begin() + 10);
  child.tex_coords.assign(parent.tex_coords.begin(), parent.tex_coords.begin() + 5);
  const Shape s = shape_with({parent, child});
  auto parsed = round_trip(s);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->meshes[1], child);
  // The child wrote no vertex, tvert or normal data of its own.
  Shape unshared = s;
  unshared.meshes[1].parent.reset();
  // Without the parent link the child's lists are written out: 30 words of vertices, 10 of texture
  // coordinates and 30 of normals. Encoded normals go to the 8-bit stream and don't show here.
  EXPECT_EQ(words32(write_shape(unshared)) - words32(write_shape(s)), 10u * 3 + 5u * 2 + 10u * 3);

  Shape too_many = s;
  // One more than the parent's 12 vertices, so there is nothing to copy the last one from.
  too_many.meshes[1].vertices.resize(13);
  EXPECT_EQ(round_trip(too_many).error().text(), "mesh 1: shared data larger than parent's (13)");
}

TEST(DtsMesh, SharedCopiesHaveABudget) {
  // 20000 vertices with normals and encoded normals copy 500000 bytes into each child; 540
  // children would copy 270 MB from a file of under 1 MB.
  Mesh parent = grid_mesh(MeshKind::Standard, 20000);
  // Leaves 12 + 12 + 1 = 25 bytes for each vertex, which makes the 500000 bytes a child copies.
  parent.tex_coords.clear();
  Mesh child = parent;
  child.parent = 0;
  std::vector<Mesh> meshes(540, child);
  // The parent takes slot 0, so mesh n is the nth child.
  meshes.front() = parent;
  const Bytes bytes = write_shape(shape_with(meshes));
  EXPECT_LT(bytes.size(), 1u << 20);
  auto parsed = Shape::parse(bytes);
  ASSERT_FALSE(parsed);
  // 536 children copy 268000000 bytes and still fit in 268435456; the 537th passes the limit.
  EXPECT_EQ(parsed.error().text(), "mesh 537: shared data exceeds 268435456 bytes in total");
}

// Binds each vertex with weight 1 to a single identity bone on node 0. Entry i of vertex_indices,
// bone_indices and weights belongs together, so the three lists must keep the same length.
Skin sample_skin(std::uint32_t vertices) {
  Skin skin;
  skin.transforms = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  for (std::uint32_t v = 0; v < vertices; ++v) {
    skin.vertex_indices.push_back(v);
    skin.bone_indices.push_back(0);
    skin.weights.push_back(1.0f);
  }
  skin.nodes = {0};
  return skin;
}

TEST(DtsMesh, SkinFallsBackToInitialLists) {
  Mesh skin = grid_mesh(MeshKind::Skin, 50);
  skin.skin = sample_skin(50);
  // The vertex data is written either in the skin's initial lists or in the mesh's own, and both
  // must parse to the same mesh.
  for (SkinLayout layout : {SkinLayout::Initial, SkinLayout::Own}) {
    WriteOptions o;
    o.skin_layout = layout;
    auto parsed = round_trip(shape_with({skin}), o);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->meshes[0], skin);
  }

  // 40 own vertices and 50 initial ones: the mesh keeps its own 40.
  WriteOptions hand;
  hand.mesh_hook = [](StreamWriter& w, std::size_t) {
    w.guard();
    w.u32(1);
    w.u32(1);
    w.i32(-1);
    // Six floats for the bounds, three for the centre and one for the radius.
    for (int i = 0; i < 10; ++i) w.f32(0);  // bounds, centre, radius
    w.u32(40);
    // Own vertices have x = 1 and encoded normals 7, the initial ones further down x = 2 and 9, so
    // the result shows which list was used.
    for (int i = 0; i < 40; ++i) w.vec3({1, float(i), 0});
    w.u32(0);  // tverts
    for (int i = 0; i < 40; ++i) w.vec3({0, 0, 1});
    for (int i = 0; i < 40; ++i) w.u8(7);
    w.u32(0);  // primitives
    w.u32(0);  // indices
    w.u32(0);  // merge indices
    w.u32(0);
    w.u32(0);
    w.guard();
    w.u32(50);
    for (int i = 0; i < 50; ++i) w.vec3({2, float(i), 0});
    for (int i = 0; i < 50; ++i) w.vec3({0, 1, 0});
    for (int i = 0; i < 50; ++i) w.u8(9);
    // Three zero counts close the skin part, which is why the parsed skin exists but has no
    // transforms.
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.guard();
    return true;
  };
  auto parsed = round_trip(shape_with({skin}), hand);
  ASSERT_TRUE(parsed) << parsed.error();
  const Mesh& m = parsed->meshes[0];
  ASSERT_EQ(m.vertices.size(), 40u);
  EXPECT_EQ(m.vertices[39], (Vec3{1, 39, 0}));
  EXPECT_EQ(m.normals.size(), 40u);
  EXPECT_EQ(m.encoded_normals, std::vector<std::uint8_t>(40, 7));
  ASSERT_TRUE(m.skin.has_value());
  EXPECT_TRUE(m.skin->transforms.empty());
}

TEST(DtsMesh, SkinSharesOnlyWithSkinParents) {
  Mesh parent = grid_mesh(MeshKind::Skin, 4);
  parent.skin = sample_skin(4);
  Mesh child = parent;
  child.parent = 0;
  // Three of the parent's four entries: a skin may share a shorter start of its parent's lists, as
  // plain meshes do.
  child.skin->weights.resize(3);
  child.skin->vertex_indices.resize(3);
  child.skin->bone_indices.resize(3);
  auto parsed = round_trip(shape_with({parent, child}));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->meshes[1], child);

  Mesh standard = grid_mesh(MeshKind::Standard, 4);
  Mesh orphan = grid_mesh(MeshKind::Skin, 0);
  orphan.parent = 0;
  orphan.skin = Skin{};  // all skin counts 0
  // The kind of the parent is checked even when nothing would be copied, and transforms are the
  // first list to be refused.
  EXPECT_EQ(round_trip(shape_with({standard, orphan})).error().text(),
            "mesh 1: skin shares transforms with a non-skin parent");

  // The parent is a skin here, but five entries exceed its four. That gives the same message as a
  // parent of the wrong kind, with the name of the list that failed.
  Mesh greedy = child;
  greedy.skin->weights.resize(5);
  greedy.skin->vertex_indices.resize(5);
  greedy.skin->bone_indices.resize(5);
  EXPECT_EQ(round_trip(shape_with({parent, greedy})).error().text(),
            "mesh 1: skin shares weights with a non-skin parent");
  Mesh nodes = child;
  nodes.skin->nodes.resize(2);
  EXPECT_EQ(round_trip(shape_with({parent, nodes})).error().text(),
            "mesh 1: skin shares nodes with a non-skin parent");
  Mesh transforms = child;
  transforms.skin->transforms.resize(2);
  EXPECT_EQ(round_trip(shape_with({parent, transforms})).error().text(),
            "mesh 1: skin shares transforms with a non-skin parent");
}

TEST(DtsPrimitive, DecodesTypeAndMaterialWord) {
  struct Case {
    std::uint32_t word;
    PrimitiveKind kind;
    std::optional<std::uint32_t> material;
  };
  // The top two bits choose the kind, and the strip bit wins when both are set. Bit 28 means no
  // material and hides the low bits, so the 3 in the first row is lost. Otherwise the low 28 bits
  // are the material.
  const Case cases[] = {
      {0x40000000u | (1u << 28) | 3u, PrimitiveKind::Strip, std::nullopt},
      {0x80000000u | 7u, PrimitiveKind::Fan, 7u},
      {0xC0000000u | 1u, PrimitiveKind::Strip, 1u},
      {0x20000000u | 0x0FFFFFFFu, PrimitiveKind::List, 0x0FFFFFFFu},  // bit 29 ignored
  };
  for (const auto& c : cases) {
    const Primitive p = Primitive::from_word(4, 5, c.word);
    EXPECT_EQ(p.kind, c.kind) << std::hex << c.word;
    EXPECT_EQ(p.material, c.material) << std::hex << c.word;
    EXPECT_EQ(p.raw, c.word);
    EXPECT_EQ(p.start, 4u);
    EXPECT_EQ(p.count, 5u);
  }
}

std::vector<Triangle> triangles_of(std::uint32_t word, std::vector<std::uint32_t> indices, std::uint32_t start = 0,
                                   std::optional<std::uint32_t> count = std::nullopt) {
  std::vector<Triangle> out;
  // Without a count the primitive runs from start to the end of the indices; a given count may
  // reach past it.
  Primitive::from_word(start, count.value_or(static_cast<std::uint32_t>(indices.size()) - start), word)
      .triangles_into(indices, out);
  return out;
}

TEST(DtsPrimitive, TurnsIntoTriangles) {
  constexpr std::uint32_t list = 0, strip = 0x40000000u, fan = 0x80000000u;
  using T = std::vector<Triangle>;
  // Each second strip triangle swaps its first two indices to keep the winding: 1, 2, 3 becomes 2,
  // 1, 3.
  EXPECT_EQ(triangles_of(strip, {0, 1, 2, 3}), (T{{0, 1, 2}, {2, 1, 3}}));
  // The triangle 0, 0, 1 is dropped but still counts for the alternation, so 0, 1, 2 comes out
  // swapped.
  EXPECT_EQ(triangles_of(strip, {0, 0, 1, 2}), (T{{1, 0, 2}}));
  EXPECT_EQ(triangles_of(fan, {5, 6, 7, 8}), (T{{5, 6, 7}, {5, 7, 8}}));
  EXPECT_EQ(triangles_of(fan, {5, 5, 7, 8}), (T{{5, 7, 8}}));
  EXPECT_EQ(triangles_of(list, {0, 1, 2, 3, 4, 5, 6}), (T{{0, 1, 2}, {3, 4, 5}}));
  EXPECT_EQ(triangles_of(list, {1, 1, 1}), (T{{1, 1, 1}}));  // lists keep degenerate triangles
  EXPECT_EQ(triangles_of(list, {0, 1, 2, 3}, 2, 3), T{});      // past the index list
  // The alternation starts at the primitive's own start, not at the start of the index list.
  EXPECT_EQ(triangles_of(strip, {9, 0, 1, 2}, 1), (T{{0, 1, 2}}));

  Mesh m = Mesh::empty(MeshKind::Standard);
  m.indices = {0, 1, 2, 3, 4, 5};
  // The first primitive needs indices 4 to 6 of a list that ends at 5. It adds nothing, and the
  // ones after it are still expanded in order.
  m.primitives = {Primitive::from_word(4, 3, list), Primitive::from_word(0, 3, list),
                  Primitive::from_word(3, 3, fan)};
  EXPECT_EQ(m.triangles(), (T{{0, 1, 2}, {3, 4, 5}}));
}

TEST(DtsMesh, FrameVertexCount) {
  Mesh m = grid_mesh(MeshKind::Standard, 24);
  // Zero means that all vertices form one frame, and a value above the vertex count is cut down to
  // it.
  for (auto [per_frame, expected] : {std::pair{8u, 8u}, {0u, 24u}, {30u, 24u}, {24u, 24u}}) {
    m.vertices_per_frame = per_frame;
    EXPECT_EQ(m.frame_vertex_count(), expected) << per_frame;
  }
}

}  // namespace
