/*
 * Checks the readers for sequence records and material lists. Input comes either from the matching
 * writers, to show that a value survives the round trip, or from bytes laid out or altered by
 * hand, to reach limits and errors. A Reader moves through the bytes as it reads, so nothing
 * remaining at the end shows that a record was consumed exactly. Names in a sequence are indices
 * into a table passed beside the reader.
 */
#include <gtest/gtest.h>

#include "bv_assets/dts.hpp"
#include "bv_assets/testing/dts_writer.hpp"

namespace {

using namespace bv_assets::dts;
using bv_assets::bytes::Reader;
using bv_assets::bytes::Writer;
using bv_assets::testing::write_materials;
using bv_assets::testing::write_sequence;
using Bytes = std::vector<std::uint8_t>;

// A sequence record whose integer sets are given as raw words.
Bytes sequence_with_set_words(std::int32_t name, const std::vector<std::uint32_t>& words) {
  Writer w;
  w.i32(name);
  // Each field gets a different value, 1 to 13, so fields read in the wrong order show up in the
  // checks.
  for (int i = 0; i < 13; ++i) w.u32(static_cast<std::uint32_t>(i + 1));
  w.f32(0.5f);
  for (int set = 0; set < 8; ++set) {
    w.u32(0xDEADBEEF);  // ignored word
    w.u32(static_cast<std::uint32_t>(words.size()));
    for (auto word : words) w.u32(word);
  }
  return std::move(w).take();
}

TEST(DtsSequence, ReadsIntegerSetsAsAscendingIndices) {
  const std::vector<std::string> names = {"run"};
  // Bit b of word w stands for index 32 * w + b: 5 gives 0 and 2, and the top bit of the second
  // word gives 63.
  const Bytes b = sequence_with_set_words(0, {0x00000005u, 0x80000000u});
  Reader r(b);
  auto s = read_sequence(r, names);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(r.remaining(), 0u);
  const std::vector<std::uint32_t> expected = {0, 2, 63};
  for (const auto* set : {&s->rotated_nodes, &s->translated_nodes, &s->scaled_nodes, &s->ifl_members,
                          &s->visibility_members, &s->frame_members, &s->material_frame_members}) {
    EXPECT_EQ(*set, expected);
  }
  EXPECT_EQ(s->name, "run");
  EXPECT_EQ(s->flags, 1u);
  EXPECT_EQ(s->keyframe_count, 2u);
  EXPECT_EQ(s->priority, 4);
  EXPECT_EQ(s->trigger_count, 13);
  EXPECT_EQ(s->tool_begin, 0.5f);

  // A name index of -1 means no name and reads as an empty string.
  const Bytes empty = sequence_with_set_words(-1, {});
  Reader e(empty);
  auto t = read_sequence(e, names);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->name, "");
  EXPECT_TRUE(t->rotated_nodes.empty());
  EXPECT_EQ(empty.size(), 4u + 14u * 4u + 8u * 8u);  // an empty set takes 8 bytes
}

TEST(DtsSequence, BoundsIntegerSetSize) {
  Writer w;
  // Fifteen words cover the name, the 13 integers and the float, so the next two are the ignored
  // word and the size of the first set.
  for (int i = 0; i < 15; ++i) w.u32(0);
  w.u32(0);
  w.u32(65537);
  Bytes b = std::move(w).take();
  Reader r(b);
  EXPECT_EQ(read_sequence(r, {}).error().text(), "implausible integer set size 65537");

  // 65536 words are accepted (here they run past the end of the data instead).
  b[b.size() - 4] = 0;
  // The size is little-endian: 65537 is 01 00 01 00, and clearing the lowest byte leaves 65536.
  b[b.size() - 3] = 0;
  b[b.size() - 2] = 1;
  Reader r2(b);
  // The limit lets the size through, and the read then fails at the first missing word, right at
  // the end of the data.
  EXPECT_EQ(read_sequence(r2, {}).error().text(), fmt::format("unexpected end of file at {:#x}", b.size()));
}

TEST(DtsSequence, RoundTripsThroughTheWriter) {
  Sequence q;
  q.name = "Fire";
  q.keyframe_count = 4;
  q.base_rotation = -3;
  // 31 and 32 lie on either side of a word boundary, and 100 is bit 4 of the fourth word.
  q.rotated_nodes = {1, 31, 32, 100};
  q.visibility_members = {5};
  Writer w;
  // The last argument is the name's index, so the table below must have "Fire" at position 1.
  write_sequence(w, q, 1);
  const std::vector<std::string> names = {"x", "Fire"};
  Reader r(w.bytes());
  EXPECT_EQ(read_sequence(r, names), q);
}

Material material(std::string name) {
  Material m;
  m.name = std::move(name);
  m.flags = 0x08000004u;
  m.reflectance_map = 2;
  // Index 0 is a real map and must not be mistaken for an absent one.
  m.bump_map = 0;
  m.detail_scale = 1.5f;
  m.reflection_amount = 0.25f;
  return m;
}

TEST(DtsMaterials, VersionTwentyFiveAddsOneDiscardedArray) {
  const std::vector<Material> materials = {material("textures\\tank/hull.png"), material("caf\u00fc.ifl")};
  Writer v24, v25;
  write_materials(v24, materials, 24);
  write_materials(v25, materials, 25);
  // The extra array has one 4-byte value for each material, so two materials add 8 bytes.
  EXPECT_EQ(v25.size(), v24.size() + materials.size() * 4);
  for (auto [version, bytes] : {std::pair{std::uint16_t{24}, &v24.bytes()}, {std::uint16_t{25}, &v25.bytes()}}) {
    Reader r(*bytes);
    auto read = read_materials(r, version);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, materials);
    // Both versions give the same materials; nothing left over shows that the extra array was read
    // as well.
    EXPECT_EQ(r.remaining(), 0u);
  }
  Reader r(v24.bytes());
  auto read = read_materials(r, 24);
  EXPECT_EQ((*read)[0].bump_map, 0u);
  EXPECT_FALSE((*read)[0].detail_map.has_value());
}

TEST(DtsMaterials, RejectsBadLists) {
  Writer w;
  write_materials(w, std::vector<Material>{material("a")}, 24);
  Bytes version2 = w.bytes();
  version2[0] = 2;
  Reader r(version2);
  EXPECT_EQ(read_materials(r, 24).error().text(), "unsupported material list version 2");

  Bytes huge = w.bytes();
  // The count takes bytes 1 to 4 behind the version byte, lowest first, so this sets its highest
  // byte.
  huge[4] = 1;  // count 0x01000001
  Reader h(huge);
  EXPECT_EQ(read_materials(h, 24).error().text(), "implausible material count 16777217");

  Bytes cut = w.bytes();
  cut.pop_back();
  Reader c(cut);
  // The last 4-byte value has lost one byte. The error names where that value begins, three bytes
  // before the new end.
  EXPECT_EQ(read_materials(c, 24).error().text(), fmt::format("unexpected end of file at {:#x}", cut.size() - 3));

  const Bytes latin = {1, 1, 0, 0, 0, 2, 'm', 0xFC, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255,
                       255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  Reader l(latin);
  auto read = read_materials(l, 24);
  ASSERT_TRUE(read) << read.error();
  // The single name byte 0xFC comes out as the character U+00FC.
  EXPECT_EQ((*read)[0].name, "m\u00fc");
  EXPECT_FALSE((*read)[0].bump_map.has_value());
}

TEST(DtsMaterials, TextureNameAndImageFileLists) {
  const std::pair<const char*, const char*> names[] = {
      {"textures\\tank/hull.png", "hull.png"}, {"hull.png", "hull.png"}, {"dir/", ""}, {"a\\b\\c.png", "c.png"}};
  // The name is cut after the last slash or backslash, whichever comes later, so a path that ends
  // in one gives an empty name.
  for (auto [name, texture] : names) EXPECT_EQ(material(name).texture_name(), texture) << name;
  // The extension matches in any case, but it needs its dot and must stand at the very end.
  EXPECT_TRUE(material("Anim.IFL").is_ifl());
  EXPECT_TRUE(material(".ifl").is_ifl());
  EXPECT_FALSE(material("ifl").is_ifl());
  EXPECT_FALSE(material("anim.ifl.png").is_ifl());
}

}  // namespace
