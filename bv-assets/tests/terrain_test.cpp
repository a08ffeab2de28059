/*
 * Checks the terrain format in both directions. Most tests start from make_terrain, turn it into
 * bytes with to_bytes and read those back with Terrain::parse, then compare values, sizes or error
 * texts. The damage tests change one thing in a good terrain or its bytes, so the expected message
 * can have only that cause. Height lookups are checked on the terrain in memory.
 */
#include "bv_assets/terrain.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using bv_assets::terrain::Terrain;

// A terrain of the given shift with patterned grids, two used material slots and texts.
Terrain make_terrain(std::uint8_t shift) {
  Terrain t;
  t.block_shift = shift;
  // The grid has 2^shift cells on a side, so shift 3 gives 8 * 8 = 64 cells.
  const std::size_t n = std::size_t{1} << (2 * shift);
  t.raw = {1, 2, 3, 4, 5, 6, 7, 8};
  t.heights.resize(n);
  t.materials.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The product is cut to 16 bits, but 37 is odd, so even the 65536 cells of shift 8 all get
    // different heights and a misplaced one shows up.
    t.heights[i] = static_cast<std::uint16_t>(i * 37 + shift);
    t.materials[i] = static_cast<std::uint8_t>(i % 5);
  }
  t.names[0] = "terrain/grass.png";
  t.names[3] = "terrain/rock\u00e9.png";
  t.alpha[0] = std::vector<std::uint8_t>(n, 200);
  t.alpha[3] = std::vector<std::uint8_t>(n, 55);
  t.text1 = "first";
  t.text2 = "caf\u00e9";
  return t;
}

std::vector<std::uint8_t> bytes_of(const Terrain& t) {
  auto b = t.to_bytes();
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the caller goes on with no bytes.
  EXPECT_TRUE(b) << b.error();
  return b ? *b : std::vector<std::uint8_t>{};
}

std::string parse_error(const std::vector<std::uint8_t>& b) {
  auto t = Terrain::parse(b);
  // A wrongly accepted input gives "parsed", which then fails the comparison with the expected
  // message.
  return t ? std::string("parsed") : t.error().text();
}

TEST(TerrainParse, RoundTripsEveryBlockShiftByteForByte) {
  for (std::uint8_t shift = 1; shift <= 8; ++shift) {
    SCOPED_TRACE(int(shift));
    const Terrain original = make_terrain(shift);
    const auto bytes = bytes_of(original);
    auto parsed = Terrain::parse(bytes);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, original);
    auto again = parsed->to_bytes();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, bytes);
  }
}

TEST(TerrainParse, BlockShiftEightGivesFullGrids) {
  const auto bytes = bytes_of(make_terrain(8));
  // 10 header bytes, 2 * 65536 heights, 65536 materials, names, 2 alpha maps, texts.
  const std::size_t names = 8 + 17 + 17;
  EXPECT_EQ(bytes.size(), 10u + 131072u + 65536u + names + 2u * 65536u + 4u + 5u + 4u + 4u);
  auto parsed = Terrain::parse(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->size(), 256u);
  EXPECT_EQ(parsed->heights.size(), 65536u);
  EXPECT_EQ(parsed->alpha[3]->size(), 65536u);
  EXPECT_FALSE(parsed->alpha[1].has_value());
}

TEST(TerrainParse, RejectsDamagedFiles) {
  const auto good = bytes_of(make_terrain(2));
  auto with_byte = [&](std::size_t at, std::uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  auto extra = good;
  extra.push_back(0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // The offset in an end-of-file error is where the unfinished field starts, not where the data
  // stops: a cut at byte 20 is reported at 0xa, the start of the heights. Likewise a cut in the
  // last text is reported at its first character, 4 bytes before the full end.
  const std::vector<Case> cases = {
      {"empty", {}, "unexpected end of file at 0x0"},
      {"version 3", with_byte(0, 3), "unsupported terrain version 3"},
      {"block shift 0", with_byte(1, 0), "implausible block shift 0"},
      {"block shift 13", with_byte(1, 13), "implausible block shift 13"},
      {"cut in the heights", std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
       "unexpected end of file at 0xa"},
      {"cut in the last text", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
       "unexpected end of file at " + fmt::format("{:#x}", good.size() - 4)},
      {"one trailing byte", extra, "1 trailing bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.bytes), c.error) << c.what;
}

TEST(TerrainHeight, WrapsBothCoordinates) {
  Terrain t = make_terrain(3);
  t.heights[0] = 32;
  const auto s = static_cast<std::int64_t>(t.size());
  EXPECT_EQ(t.height(0, 0), 1.0f);
  EXPECT_EQ(t.height(s, s), t.height(0, 0));
  EXPECT_EQ(t.height(-1, 0), t.height(s - 1, 0));
  // With s = 8 the second coordinate is -23, which wraps to 1 because -23 + 3 * 8 = 1.
  EXPECT_EQ(t.height(2, -3 * s + 1), t.height(2, 1));
  // INT64_MIN is a multiple of 8 and wraps to 0; INT64_MAX is one below a multiple and wraps to 7.
  EXPECT_EQ(t.height(INT64_MIN, INT64_MAX), t.height(0, s - 1));
  // Cell 5 + 6 * 8 = 53 holds 53 * 37 + 3 = 1964, which is 61.375 in steps of 1/32.
  EXPECT_EQ(t.height(5, 6), static_cast<float>(t.heights[5 + 6 * 8]) * 0.03125f);
}

TEST(TerrainWrite, ChecksNamesAndMaps) {
  Terrain t = make_terrain(1);
  // 255 is the longest name that its single length byte can describe.
  t.names[0] = std::string(255, 'a');
  auto ok = t.to_bytes();
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(Terrain::parse(*ok)->names[0].size(), 255u);

  t.names[0] = std::string(256, 'a');
  EXPECT_EQ(t.to_bytes().error().text(), "material path \"" + std::string(256, 'a') + "\" too long");

  t = make_terrain(1);
  t.names[2] = "a\u0100\"b";
  EXPECT_EQ(t.to_bytes().error().text(), "\"a\u0100\\\"b\" is not latin-1");

  t = make_terrain(1);
  t.text2 = "\u20ac";
  EXPECT_EQ(t.to_bytes().error().text(), "\"\u20ac\" is not latin-1");

  t = make_terrain(1);
  t.names[1] = "second";
  EXPECT_EQ(t.to_bytes().error().text(), "material \"second\" needs 4 alpha values");
  // A map of the wrong length gets the same message as an absent one; shift 1 needs 2 * 2 = 4
  // values.
  t.alpha[1] = std::vector<std::uint8_t>(3);
  EXPECT_EQ(t.to_bytes().error().text(), "material \"second\" needs 4 alpha values");

  t = make_terrain(1);
  t.heights.pop_back();
  EXPECT_EQ(t.to_bytes().error().text(), "heights/material map do not match the block size");
  t = make_terrain(1);
  // The grids still hold 4 cells. A cell count of 1 << 80 does not fit in 64 bits, so the mismatch
  // has to be reported without relying on that shift.
  t.block_shift = 40;
  EXPECT_EQ(t.to_bytes().error().text(), "heights/material map do not match the block size");
}

TEST(TerrainWrite, DropsAlphaOfEmptyNames) {
  Terrain t = make_terrain(1);
  t.alpha[5] = std::vector<std::uint8_t>(4, 9);
  auto parsed = Terrain::parse(*t.to_bytes());
  ASSERT_TRUE(parsed);
  EXPECT_FALSE(parsed->alpha[5].has_value());
  // The file holds no map for a slot without a name, so t has to lose its own before the two can
  // be equal.
  t.alpha[5].reset();
  EXPECT_EQ(*parsed, t);
}

}  // namespace
