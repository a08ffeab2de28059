#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <thread>

#include "bv_assets/dts.hpp"
#include "bv_assets/testing/dts_writer.hpp"

namespace {

using bv_assets::dts::Alloc;
using bv_assets::dts::Mesh;
using bv_assets::dts::MeshKind;
using bv_assets::dts::Shape;
using bv_assets::testing::NameTable;
using bv_assets::testing::sample_shape;
using bv_assets::testing::StreamWriter;
using bv_assets::testing::write_shape;
using Bytes = std::vector<std::uint8_t>;

std::string parse_error(const Bytes& b) {
  auto s = Shape::parse(b);
  return s ? std::string("parsed") : s.error().text();
}

void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Byte offset of 32-bit body word `word` in a file.
constexpr std::size_t word_at(std::size_t word) { return 16 + 4 * word; }
// Words before the object records of a version 24/25 file with `nodes` nodes: 17 counts, two
// plain values, a checkpoint, 11 bounds values, a checkpoint, 5 per node, a checkpoint.
constexpr std::size_t objects_word(std::size_t nodes) { return 17 + 2 + 1 + 11 + 1 + 5 * nodes + 1; }

// A file of an empty shape with the given extra unread bytes in the 16-bit and 8-bit streams
// and extra unread 32-bit words.
Bytes empty_file(std::uint16_t version, std::size_t extra16, std::size_t extra8, int extra32 = 0) {
  Shape empty;
  empty.version = version;
  StreamWriter w;
  NameTable names;
  bv_assets::testing::write_body(w, empty, names);
  for (int i = 0; i < extra32; ++i) w.u32(0);
  bv_assets::bytes::Writer tail;
  tail.u32(0);
  bv_assets::testing::write_materials(tail, {}, version);
  return bv_assets::testing::file_bytes(version, 1, w.body(extra16, extra8), tail.bytes());
}

TEST(DtsShape, RoundTripsEveryVersion) {
  for (std::uint16_t version : {23, 24, 25}) {
    SCOPED_TRACE(version);
    Shape original = sample_shape(version, 3);
    const Bytes bytes = write_shape(original);
    auto parsed = Shape::parse(bytes);
    ASSERT_TRUE(parsed) << parsed.error();
    original.checkpoint_count = parsed->checkpoint_count;
    EXPECT_EQ(*parsed, original);
    // One checkpoint per section, plus two per standard mesh; version 23 lacks ground frames.
    EXPECT_EQ(parsed->checkpoint_count, (version == 23 ? 16u : 17u) + 2u * 6u);
    EXPECT_EQ(parsed->exporter_version, 7);
  }
}

TEST(DtsShape, RejectsBadHeaders) {
  const Bytes good = write_shape(sample_shape());
  Bytes v22 = good;
  v22[0] = 22;
  Bytes offsets = good;
  put_u32(offsets, 8, 5);
  put_u32(offsets, 12, 4);
  put_u32(offsets, 4, 10);
  Bytes offsets2 = good;
  put_u32(offsets2, 12, 0xFFFF);
  Bytes long_body = good;
  put_u32(long_body, 4, 0x10000);
  put_u32(long_body, 12, 0x10000);
  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"one byte", {24}, "unexpected end of file at 0x0"},
      {"version 22", v22, "unsupported dts version 22 (exporter 7)"},
      {"3-byte version 22", {22, 0, 7}, "unexpected end of file at 0x2"},
      {"A > B", offsets, "bad stream offsets 5/4/10"},
      {"B > S", offsets2, fmt::format("bad stream offsets {}/65535/{}", good[8] | (good[9] << 8), good[4] | (good[5] << 8))},
      {"body past the end", long_body, "unexpected end of file at 0x10"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.bytes), c.error) << c.what;
}

TEST(DtsShape, ToleratesStreamPaddingOnly) {
  // An empty version 24 shape reads 34 bytes of 16-bit and 17 bytes of 8-bit data, leaving 2
  // and 3 bytes of padding; version 23 reads 32 and 16, leaving none.
  EXPECT_EQ(parse_error(empty_file(24, 0, 0)), "parsed");
  EXPECT_EQ(parse_error(empty_file(23, 0, 0)), "parsed");
  EXPECT_EQ(parse_error(empty_file(24, 4, 0)), "unconsumed stream data (32/16/8-bit bytes): (0, 6, 3)");
  EXPECT_EQ(parse_error(empty_file(24, 0, 4)), "unconsumed stream data (32/16/8-bit bytes): (0, 2, 7)");
  EXPECT_EQ(parse_error(empty_file(23, 0, 1)), "unconsumed stream data (32/16/8-bit bytes): (0, 0, 4)");
  EXPECT_EQ(parse_error(empty_file(24, 0, 0, 1)), "unconsumed stream data (32/16/8-bit bytes): (4, 2, 3)");
}

TEST(DtsShape, EmptyStreamsFailOnlyWhenRead) {
  Bytes b = empty_file(24, 0, 0);
  // Make the 16-bit stream empty (A = B): the first checkpoint then runs out of it.
  const std::uint32_t start8 = b[12] | (b[13] << 8);
  put_u32(b, 8, start8);
  EXPECT_EQ(parse_error(b), "16-bit stream: unexpected end of file at 0x0");
}

TEST(DtsShape, RejectsDamagedBodies) {
  const Shape sample = sample_shape(24, 2);
  const Bytes good = write_shape(sample);
  Bytes node_count = good;
  put_u32(node_count, word_at(0), 0xFFFFFFFF);
  Bytes guard = good;
  put_u32(guard, word_at(19), 9);
  Bytes negative_range = good;
  put_u32(negative_range, word_at(objects_word(2) + 1), 0xFFFFFFFF);

  Shape bad_parent = sample;
  bad_parent.nodes[1].parent = 2;
  Shape bad_range = sample;
  bad_range.objects[1].first_mesh = 3;
  Shape bad_node = sample;
  bad_node.objects[0].node = 5;
  Shape bad_mesh_parent = sample;
  bad_mesh_parent.meshes[1].parent = 1;
  Shape bad_mesh_type = sample;
  bad_mesh_type.meshes[2].kind = static_cast<bv_assets::dts::MeshKind>(9);

  Bytes trailing = good;
  trailing.push_back(0);
  // The sequence count sits right after the body.
  Bytes sequences = good;
  const std::size_t body_end = 16 + 4 * std::size_t(good[4] | (good[5] << 8) | (good[6] << 16));
  put_u32(sequences, body_end, static_cast<std::uint32_t>(good.size() + 1));
  Bytes cut = good;
  cut.resize(body_end + 2);

  struct Case {
    const char* what;
    Bytes bytes;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"node count -1", node_count, "implausible node count -1"},
      {"first checkpoint", guard, "checkpoint 0 (counts) mismatch: got 9/0/0 at 32-bit word 19"},
      {"negative mesh range", negative_range, "object 0 has negative mesh range"},
      {"bad parent", write_shape(bad_parent), "node 1 has bad parent"},
      {"mesh range", write_shape(bad_range), "object 1 mesh range out of bounds"},
      {"object node", write_shape(bad_node), "object 0 node out of range"},
      {"mesh parent is itself", write_shape(bad_mesh_parent), "mesh 1: parent mesh 1 not yet read"},
      {"mesh type", write_shape(bad_mesh_type), "mesh 2: unknown mesh type 0x9"},
      {"trailing byte", trailing, "1 trailing bytes"},
      {"sequence count", sequences, fmt::format("implausible sequence count {}", good.size() + 1)},
      {"cut after the body", cut, fmt::format("unexpected end of file at {:#x}", body_end)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.bytes), c.error) << c.what;
}

TEST(DtsShape, ResolvesNamesNodesAndVisibility) {
  Shape s = sample_shape(24, 3);
  s.objects[1].name = "";       // written as name index -1
  s.objects[2].node.reset();    // written as node -1
  s.nodes[2].parent = 2;        // names itself: passes validation
  s.nodes[0].name = "t\u00eate";  // latin-1 byte 0xE9 in the name table
  s.names[0] = s.nodes[0].name;
  s.object_state_visibility = {0.25f};
  s.object_state_frames = {3};
  s.object_state_material_frames = {4};
  s.objects[0].visibility = 0.25f;
  Bytes bytes = write_shape(s);
  // Point object 0's name past the end of the name table.
  put_u32(bytes, word_at(objects_word(3)), 1000);

  auto parsed = Shape::parse(bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->objects[0].name, "");
  EXPECT_EQ(parsed->objects[1].name, "");
  EXPECT_EQ(parsed->objects[2].name, "object2");
  EXPECT_FALSE(parsed->objects[2].node.has_value());
  EXPECT_EQ(parsed->nodes[2].parent, 2u);
  EXPECT_EQ(parsed->nodes[0].name, "t\u00eate");
  EXPECT_EQ(parsed->objects[0].visibility, 0.25f);
  EXPECT_EQ(parsed->objects[1].visibility, 1.0f);  // beyond the object-state table
  EXPECT_EQ(parsed->object_state_frames, std::vector<std::uint32_t>{3});
  EXPECT_EQ(parsed->triggers.size(), 1u);
  EXPECT_EQ(parsed->triggers[0].position, 0.5f);
}

TEST(DtsShape, CraftedRecordsStayWithinAMemoryBudget) {
  // Small files whose records would take many times their size in memory: a null mesh is one
  // word of the file, an empty name one byte, 32 members of an integer set one word.
  const auto with_null_meshes = [](std::size_t n) {
    Shape s = sample_shape(24, 1);
    s.meshes.resize(s.meshes.size() + n, Mesh::empty(MeshKind::Null));
    s.objects[0].mesh_count = static_cast<std::uint32_t>(s.meshes.size());
    return s;
  };
  const auto with_empty_names = [](std::size_t n) {
    Shape s = sample_shape(24, 1);
    s.names.resize(s.names.size() + n);
    return s;
  };
  std::vector<std::uint32_t> full_set(65536 * 32);  // every bit of the largest set
  std::iota(full_set.begin(), full_set.end(), 0u);
  Shape full_sets = sample_shape(24, 1);
  full_sets.sequences[0].rotated_nodes = full_set;
  full_sets.sequences[0].translated_nodes = full_set;

  // The error for a file whose body is `body` bytes; meshes are the first records counted.
  using Expected = std::function<std::string(std::uint64_t body)>;
  const auto exceeds = [](std::uint64_t body) {
    return fmt::format("records exceed {} bytes of memory in total", Alloc::record_budget(body));
  };
  struct Case {
    const char* what;
    Shape shape;
    Expected error;
  };
  const Case cases[] = {
      {"20000 null meshes", with_null_meshes(20000), [](std::uint64_t) { return std::string("parsed"); }},
      {"40000 null meshes", with_null_meshes(40000),
       [&](std::uint64_t body) {
         return fmt::format("mesh {}: {}", Alloc::record_budget(body) / sizeof(Mesh), exceeds(body));
       }},
      {"400000 empty names", with_empty_names(400000), exceeds},
      {"two full integer sets", full_sets, [&](std::uint64_t body) { return "sequence 0: " + exceeds(body); }},
  };
  for (const Case& c : cases) {
    const Bytes bytes = write_shape(c.shape);
    EXPECT_LT(bytes.size(), std::size_t{2} << 20) << c.what;
    bv_assets::bytes::Reader header(bytes);
    ASSERT_TRUE(header.skip(4));
    const std::uint64_t body = 4 * std::uint64_t{header.u32().value()};  // the body's size in words
    EXPECT_EQ(parse_error(bytes), c.error(body)) << c.what;
  }
}

TEST(DtsShape, ParsesOnManyThreadsAtOnce) {
  const Bytes bytes = write_shape(sample_shape(25, 20));
  const auto reference = Shape::parse(bytes);
  ASSERT_TRUE(reference);
  std::vector<std::thread> threads;
  std::vector<int> same(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto s = Shape::parse(bytes);
        same[t] += s && *s == *reference;
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(same[t], 20) << t;
}

}  // namespace
