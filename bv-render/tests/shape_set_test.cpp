// Shape sets: instances grouped by shape, detail levels, materials (blend, glass, image-list
// slots, shared layers, missing textures), skin weights, billboards and the posable load.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/shapes.hpp"
#include "bv_render/testing/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace shapes = bv_render::shapes;
namespace dts = bv_assets::dts;
using bv_render::testing::plate_shape;
using bv_render::testing::solid_image;
using bv_render::testing::write_file;
using bv_render::testing::with_levels;
using bv_render::testing::write_png;
using bv_render::testing::write_shape;

// The offsets sit in elements 12 to 14, the last column of a column-major matrix, so a test can
// read an instance's x back from model[12].
shapes::Mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

class ShapeSetLoad : public ::testing::Test {
 protected:
  fs::path root() const { return dir_.path(); }
  // The path is joined but not checked, so a test may name a missing file or another letter case.
  // The x offset doubles as a tag that tells instances apart after regrouping.
  shapes::ShapeInstance at(const std::string& path, float x = 0) {
    shapes::ShapeInstance i;
    i.transform = translation(x, 0, 0);
    i.path = root() / path;
    return i;
  }
  // Warnings go to stderr, so the load runs inside a capture. GoogleTest allows one stderr capture
  // at a time: a test that captures by itself must end that capture before calling this. Without
  // err the captured text is dropped.
  shapes::ShapeSet load(const std::vector<shapes::ShapeInstance>& instances, std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    auto set = shapes::ShapeSet::load(instances);
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (err) *err = text;
    return set;
  }
  bv_base::testing::TempDir dir_{"shape-set"};
};

TEST_F(ShapeSetLoad, InstancesGroupByShapeInInputOrder) {
  write_shape(root() / "a/plate.dts", plate_shape());
  write_shape(root() / "b/rock.dts", plate_shape(3.0f));
  std::string err;
  // A/PLATE.dts differs from a/plate.dts only in letter case and must join its group, while
  // a/gone.dts is never written.
  const auto set = load({at("a/plate.dts", 1), at("b/rock.dts", 2), at("A/PLATE.dts", 3), at("a/gone.dts", 4),
                         at("a/plate.dts", 5)},
                        &err);
  EXPECT_EQ(err.find("warning: shape not found: " + (root() / "a/gone.dts").string() + "\n"), 0u) << err;
  // The prefix "warning: " is nine characters long, so the first "shape not found" starts at index
  // 9. Searching from 10 skips it and finds only a repeat.
  EXPECT_EQ(err.find("shape not found", 10), std::string::npos) << "warned once";
  ASSERT_EQ(set.lods.size(), 2u);
  ASSERT_EQ(set.instances.size(), 4u);
  // The plate's three instances first, in input order, then the rock.
  const std::vector<float> xs{1, 3, 5, 2};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(set.instances[i].model[12], xs[i]);
  // One entry per input, in input order: the shape's group, then the index into set.instances. The
  // third input (x = 3) belongs to group 0 and lands at index 1, and the rock (x = 2) follows the
  // three plates at index 3. The missing shape keeps an empty entry, so positions still match the
  // input.
  const std::vector<std::optional<shapes::Placed>> placed{
      shapes::Placed{0, 0}, shapes::Placed{1, 3}, shapes::Placed{0, 1}, std::nullopt, shapes::Placed{0, 2}};
  EXPECT_EQ(set.placed, placed);
  // The ranges are half open: the plate owns instances 0 to 2, and the rock starts where the plate
  // ends.
  EXPECT_EQ(set.lods[0].first_instance, 0u);
  EXPECT_EQ(set.lods[0].instance_end, 3u);
  EXPECT_EQ(set.lods[1].first_instance, 3u);
  EXPECT_EQ(set.lods[1].instance_end, 4u);
  EXPECT_EQ(set.batches.size(), 2u);
  EXPECT_EQ(set.batches[1].lod_group, 1u);
  EXPECT_EQ(set.instances[0].light, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(set.instances[0].pose[0], 0xFFFFFFFFu);
  // Caster geometry and bounds in shape space.
  EXPECT_EQ(set.geometries[1].triangles.size(), 2u);
  EXPECT_EQ(set.geometries[1].min, (bv_assets::math::Vec3{-3, -3, 1}));
  EXPECT_EQ(set.layers.size(), 1u);  // the plate's texture is missing: white only
  // The timeline opens with an entry for layer 0, followed by one per material. Two shapes with
  // one untextured material each give 1 + 2 entries, all 0.
  EXPECT_EQ(set.timeline, (std::vector<std::uint32_t>{0, 0, 0}));
}

TEST_F(ShapeSetLoad, DetailLevelsBuilt) {
  // A batch is expected for each level with a positive size, up to and including smallest_level.
  // So 40, 20, -1 yields levels 0 and 1 when the limit is 5, but only level 0 when the limit is 0.
  struct Case {
    const char* what;
    std::vector<float> sizes;
    std::uint32_t smallest_level;
    std::int32_t level1_sub_shape;
    std::vector<std::uint32_t> batch_levels;
    bool level1_repeats_level0;
  } cases[] = {
      {"sizes 40, 20, -1", {40, 20, -1}, 5, 0, {0, 1}, false},
      {"smallest visible level 0", {40, 20, -1}, 0, 0, {0}, false},
      {"all sizes positive", {40, 20, 10}, 5, 0, {0, 1, 2}, false},
      {"level 1 without a sub-shape", {40, 20}, 5, -1, {0, 1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = with_levels(plate_shape(), c.sizes);
    s.smallest_visible_detail = c.smallest_level;
    s.details[1].sub_shape = c.level1_sub_shape;
    // Each pass overwrites the same file, so the expectations hold only if load reads it afresh.
    write_shape(root() / "s.dts", s);
    const auto set = load({at("s.dts")});
    std::vector<std::uint32_t> levels;
    for (const auto& b : set.batches) levels.push_back(b.level);
    EXPECT_EQ(levels, c.batch_levels);
    // The size list keeps its full length even where levels get no batch, so a level number still
    // indexes it.
    EXPECT_EQ(set.lods[0].sizes, c.sizes);
    if (c.level1_repeats_level0) {
      // A level without a sub-shape reuses the index range of level 0 instead of adding geometry,
      // so the buffer stays at the six indices of the plate's two triangles.
      EXPECT_EQ(set.batches[1].start, set.batches[0].start);
      EXPECT_EQ(set.batches[1].end, set.batches[0].end);
      EXPECT_EQ(set.indices.size(), 6u);
    } else {
      EXPECT_EQ(set.indices.size(), 6u * c.batch_levels.size());
    }
  }
}

TEST_F(ShapeSetLoad, MaterialsBlendGlassAndImageListSlots) {
  std::vector<std::string> names{"plain", "add", "sub", "trans", "BrainGlass", "brainglass2", "lit"};
  for (int i = 7; i < 20; ++i) names.push_back("filler" + std::to_string(i));
  names.push_back("late.ifl");  // index 20
  auto s = plate_shape(1.0f, 1.0f, names);
  s.materials[1].flags = 0x8 | 0x4;
  s.materials[2].flags = 0x4 | 0x200;
  s.materials[3].flags = 0x10;
  s.materials[6].flags = 0x20;
  // The new name has no .ifl suffix, so only the flag set below can mark this material as an image
  // list. Its frames then come from lamp.ifl beside the shape.
  s.materials[3].name = "lamp";
  s.materials[3].flags |= 0x08000000u;  // an image list by its flag, at index 3
  write_shape(root() / "m/s.dts", s);
  // Two ticks of on.png and one of the missing frame make three timeline entries. They follow the
  // opening entry and those of plain, add and sub, hence positions 4 to 6.
  write_file(root() / "m/lamp.ifl", "on.png 2\nmissing.png\n");
  write_file(root() / "m/late.ifl", "on.png\n");
  write_png(root() / "m/on.png", solid_image(2, 2, 3, {1, 2, 3, 255}));
  std::string err;
  const auto set = load({at("m/s.dts")}, &err);
  ASSERT_EQ(set.lods.size(), 1u);
  EXPECT_EQ(shapes::blend_of(0x8 | 0x4), shapes::Blend::Additive);
  EXPECT_EQ(shapes::blend_of(0x4 | 0x200), shapes::Blend::TranslucentSubtractive);
  EXPECT_EQ(shapes::blend_of(0x10), shapes::Blend::Translucent);
  // Bit 0x200 alone changes nothing; it turns a material subtractive only together with the
  // translucent bit 0x4 tested above.
  EXPECT_EQ(shapes::blend_of(0x200), shapes::Blend::Opaque);
  EXPECT_EQ(set.batches[0].glass, 1);  // BrainGlass

  // The lamp (index 3): on.png twice, then the missing frame as white; slot 3, translucent.
  // late.ifl (index 20): slot 255. The plain textures are missing: layer 0 and a warning each.
  EXPECT_EQ(set.layers.size(), 2u);  // white, on.png (one layer for both lists)
  // Timeline: plain, add, sub (one entry each), lamp (3), then one each for the rest.
  EXPECT_EQ(std::vector<std::uint32_t>(set.timeline.begin() + 4, set.timeline.begin() + 7),
            (std::vector<std::uint32_t>{1, 1, 0}));
  EXPECT_EQ(set.timeline.back(), 1u);  // late.ifl shows on.png
  EXPECT_NE(err.find("warning: " + (root() / "m/s.dts").string() + ": texture plain not found\n"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("texture lamp not found"), std::string::npos) << err;
  // The plate uses material 0: plain, opaque, slot 255, one timeline entry.
  EXPECT_EQ(set.vertices[0].flags, 0xFF00u);
  EXPECT_EQ(set.vertices[0].tl_len, 1u);
}

TEST_F(ShapeSetLoad, MaterialFlagsOnVertices) {
  // The second byte of the vertex flags holds the image-list slot, with 255 meaning none; the low
  // byte holds the material bits. A list at index 3 gives 0x0300, while one at index 20 gets no
  // slot and stays 0xFF00. No slot.ifl is written, so the slot follows from the name and index
  // alone. The glass bit 0x10 needs the whole name: brainglass2 does not get it.
  struct Case {
    const char* name;
    std::uint32_t file_flags;
    std::uint32_t index;  // which material the plate uses
    std::uint32_t vertex_flags;
    shapes::Blend blend;
  } cases[] = {
      {"BrainGlass", 0, 0, 0xFF00 | 0x10, shapes::Blend::Opaque},
      {"brainglass2", 0, 0, 0xFF00, shapes::Blend::Opaque},
      {"glow", 0x20 | 0x8, 0, 0xFF00 | 0x1, shapes::Blend::Additive},
      {"slot.ifl", 0, 3, 0x0300, shapes::Blend::Opaque},
      {"slot.ifl", 0, 20, 0xFF00, shapes::Blend::Opaque},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names(c.index + 1, "other");
    names[c.index] = c.name;
    auto s = plate_shape(1.0f, 1.0f, names);
    s.materials[c.index].flags = c.file_flags;
    // Points the plate's six indices at the material under test, which is the last in the list;
    // otherwise index 3 and 20 would draw with "other".
    s.meshes[0].primitives = {dts::Primitive::from_word(0, 6, c.index)};
    write_shape(root() / "f.dts", s);
    const auto set = load({at("f.dts")});
    ASSERT_FALSE(set.vertices.empty()) << c.name;
    EXPECT_EQ(set.vertices[0].flags, c.vertex_flags) << c.name << " at " << c.index;
    EXPECT_EQ(set.batches[0].blend, c.blend) << c.name;
  }
}

TEST_F(ShapeSetLoad, LayersAreSharedPerFolderAndName) {
  auto s = plate_shape(1.0f, 1.0f, {"rock", "ROCK"});
  write_shape(root() / "a/s.dts", s);
  write_shape(root() / "b/s.dts", s);
  // Both folders get identical pixels, so three layers show that sharing goes by path and not by
  // content.
  for (const char* d : {"a", "b"}) write_png(root() / d / "rock.png", solid_image(2, 2, 3, {9, 9, 9, 255}));
  const auto set = load({at("a/s.dts"), at("b/s.dts")});
  // One layer per folder: a's two materials share one, b's name in another folder is another.
  ASSERT_EQ(set.layers.size(), 3u);
  EXPECT_EQ(set.layer_paths[1], root() / "a/rock.png");
  EXPECT_EQ(set.layer_paths[2], root() / "b/rock.png");
  // After the opening 0 come a's two materials on layer 1 and b's two on layer 2.
  EXPECT_EQ(set.timeline, (std::vector<std::uint32_t>{0, 1, 1, 2, 2}));
}

TEST_F(ShapeSetLoad, SkinWeightsKeepTheFourLargest) {
  auto s = plate_shape();
  // Adds four nodes to the plate's own, giving the five bones that skin.nodes refers to.
  for (int b = 1; b < 5; ++b) s.nodes.push_back({"bone" + std::to_string(b), 0u, {}, {}});
  auto& m = s.meshes[0];
  m.kind = dts::MeshKind::Skin;
  dts::Skin skin;
  skin.transforms.assign(5, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // The three lists run in parallel: entry k gives a vertex, its bone and the weight. Vertex 0 has
  // five influences, one more than a vertex can store.
  skin.vertex_indices = {0, 0, 0, 0, 0, 9};  // the last names no vertex
  skin.bone_indices = {0, 1, 2, 3, 4, 0};
  skin.weights = {0.4f, 0.3f, 0.1f, 0.1f, 0.1f, 1.0f};
  skin.nodes = {0, 1, 2, 3, 4};
  m.skin = skin;
  write_shape(root() / "skin.dts", s);
  const auto posable = shapes::ShapeSet::load_posable(root() / "skin.dts");
  ASSERT_TRUE(posable);
  const auto& v = posable->first.vertices;
  ASSERT_GE(v.size(), 4u);
  // The four kept weights sum to 0.9 and are rescaled to bytes: 0.4 / 0.9 * 255 = 113.3, 0.3 gives
  // 85 and 0.1 gives 28.3. Bones 2, 3 and 4 tie at 0.1, and the earlier two stay.
  EXPECT_EQ(v[0].weights, (std::array<std::uint8_t, 4>{113, 85, 28, 28}));
  EXPECT_EQ(v[0].bones, (std::array<std::uint8_t, 4>{0, 1, 2, 3}));
  EXPECT_EQ(v[0].flags & shapes::kSkinned, shapes::kSkinned);
  // A vertex without any influence is left unskinned, with all weights zero.
  EXPECT_EQ(v[1].flags & shapes::kSkinned, 0u);
  EXPECT_EQ(v[1].weights, (std::array<std::uint8_t, 4>{}));
  // A static set keeps no skin.
  const auto plain = load({at("skin.dts")});
  EXPECT_EQ(plain.vertices[0].flags & shapes::kSkinned, 0u);
}

TEST_F(ShapeSetLoad, PosableBillboardsInNodeSpaceWithAShadowProxy) {
  struct Case {
    std::uint32_t mesh_flags;
    std::uint32_t vertex_flags;
  } cases[] = {{0x80000000u, shapes::kBillboard}, {0x80000000u | 0x20000000u, shapes::kBillboard | shapes::kBillboardZ},
               {0, 0}};
  for (const auto& c : cases) {
    auto s = plate_shape();
    s.nodes[0].translation = {0, 0, 5};  // the node lifts the plate to z = 6
    s.meshes[0].flags = c.mesh_flags;
    write_shape(root() / "bb.dts", s);
    const auto posable = shapes::ShapeSet::load_posable(root() / "bb.dts");
    ASSERT_TRUE(posable);
    const auto& set = posable->first;
    // The mask 0x6 covers the two billboard bits and hides the slot byte.
    EXPECT_EQ(set.vertices[0].flags & 0x6u, c.vertex_flags) << c.mesh_flags;
    // In node space the plate lies at its own height again.
    EXPECT_FLOAT_EQ(set.vertices[0].pos[2], c.vertex_flags ? 1.0f : 6.0f) << c.mesh_flags;
    // The plate's own six indices come first, so the proxy starts at 6.
    EXPECT_EQ(set.shadow_range, (std::pair<std::uint32_t, std::uint32_t>{6, 12}));
    // The last vertex belongs to the proxy, which carries no billboard bits even when the plate
    // does.
    EXPECT_EQ(set.vertices.back().flags, 0xFF00u);
    EXPECT_FLOAT_EQ(set.radius, 1.5f);
    // Half the diagonal of the flat 2 by 2 plate: sqrt(4 + 4 + 0) / 2, about 1.41. The radius
    // above is a separate value and does not follow from this box.
    EXPECT_FLOAT_EQ(set.box_radius, std::sqrt(8.0f) / 2.0f);
  }
}

TEST_F(ShapeSetLoad, PosableLoadNeedsAShapeThatDraws) {
  write_file(root() / "junk.dts", "not a shape");
  auto empty = plate_shape();
  // Without detail levels the file still parses but has nothing to draw. A posable load refuses
  // it, while the static load below accepts it.
  empty.details.clear();
  write_shape(root() / "empty.dts", empty);
  std::string err;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(shapes::ShapeSet::load_posable(root() / "junk.dts"));
  EXPECT_FALSE(shapes::ShapeSet::load_posable(root() / "empty.dts"));
  EXPECT_FALSE(shapes::ShapeSet::load_posable(root() / "gone.dts"));
  err = ::testing::internal::GetCapturedStderr();
  // The capture spans all three loads and only its start is compared, so junk.dts has to be loaded
  // first.
  EXPECT_EQ(err.find("warning: " + (root() / "junk.dts").string() + ": "), 0u) << err;
  const auto set = load({at("empty.dts")});
  EXPECT_EQ(set.placed.size(), 1u);
  EXPECT_TRUE(set.placed[0]);  // loaded, with nothing to draw
  EXPECT_TRUE(set.batches.empty());
  // With no triangles the bounds fall back to zero.
  EXPECT_EQ(set.geometries[0].min, (bv_assets::math::Vec3{}));
}

}  // namespace
