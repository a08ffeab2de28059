// Image file lists: parsing, finding a list beside a shape and a material's per-tick timeline.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/shapes.hpp"
#include "bv_render/testing/files.hpp"

namespace {

namespace fs = std::filesystem;
namespace shapes = bv_render::shapes;
using bv_render::testing::write_file;
using Frames = std::vector<shapes::IflFrame>;

TEST(ParseIfl, FramesAndTickCounts) {
  // The first token of a line is the name and the second the tick count. A count that is absent,
  // zero, signed negative, not wholly digits or beyond 32 bits becomes 1, so no frame lasts zero
  // ticks: 4294967295 is kept, 4294967296 turns into 1. The literal "\x85" "4" is split because a
  // hex escape would otherwise swallow the 4.
  struct Case {
    const char* what;
    std::string text;
    Frames frames;
  } cases[] = {
      {"counts, a default and a zero", "a.png 3\nb.png\nc.png 0\n", {{"a.png", 3}, {"b.png", 1}, {"c.png", 1}}},
      {"a count that is not a number; further tokens ignored", "a.png x 7", {{"a.png", 1}}},
      {"plus sign", "a.png +2", {{"a.png", 2}}},
      {"negative", "a.png -2", {{"a.png", 1}}},
      {"lone signs, fractions, overflow",
       "a +\nb -\nc 1.5\nd 4294967295\ne 4294967296\nf 2x",
       {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 4294967295u}, {"e", 1}, {"f", 1}}},
      {"blank lines and lines of spaces and tabs", "\n  \t \nx.png 2\n\n", {{"x.png", 2}}},
      {"no comment syntax", "# note\n", {{"#", 1}}},
      {"carriage returns", "a.png 3\r\nb.png\r\n", {{"a.png", 3}, {"b.png", 1}}},
      {"Latin-1 white space separates", "a.png\x85" "4\nb.png\xa0" "5", {{"a.png", 4}, {"b.png", 5}}},
      {"names kept as written, Latin-1 as UTF-8", "Sub\\LAMP\xe9.PNG 2", {{"Sub\\LAMP\xc3\xa9.PNG", 2}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shapes::parse_ifl(c.text), c.frames);
  }
}

TEST(IflFrames, FindsTheListByNameOrWithItsSuffix) {
  bv_base::testing::TempDir dir("ifl-frames");
  write_file(dir / "shape/lamp.ifl", "on.png 2\noff.png\n");
  write_file(dir / "shape/Sign.IFL", "sign.png\n");
  // This list holds only white space, so it parses to no frames. The lookup reports that as
  // nullopt, the same as a missing file, and not as an empty vector.
  write_file(dir / "shape/empty.ifl", " \n\n");
  // Lies one level above the searched folder, so that "../secret" names a list that really exists
  // and is still not found.
  write_file(dir / "secret.ifl", "x.png\n");
  const Frames lamp{{"on.png", 2}, {"off.png", 1}};
  EXPECT_EQ(shapes::ifl_frames(dir / "shape", "Lamp"), lamp);      // Lamp.ifl, in any case
  EXPECT_EQ(shapes::ifl_frames(dir / "shape", "LAMP.IFL"), lamp);  // the name itself
  EXPECT_EQ(shapes::ifl_frames(dir / "shape", "sign.ifl"), (Frames{{"sign.png", 1}}));
  EXPECT_EQ(shapes::ifl_frames(dir / "shape", "empty"), std::nullopt);  // no frame: nothing
  EXPECT_EQ(shapes::ifl_frames(dir / "shape", "missing"), std::nullopt);
  EXPECT_EQ(shapes::ifl_frames(dir / "shape", "../secret"), std::nullopt);
}

// A shape in `dir`/models whose materials are "glass" (a plain texture), "lamp" (an image
// list by its flag) and "Sign.ifl" (one by its name).
class IflTimeline : public ::testing::Test {
 protected:
  void SetUp() override {
    bv_assets::dts::Shape shape;
    shape.materials = {{"glass", 0, {}, {}, {}, 1.0f, 0.0f},
                       {"Lamp", 0x08000000u, {}, {}, {}, 1.0f, 0.0f},
                       {"Sign.ifl", 0, {}, {}, {}, 1.0f, 0.0f}};
    bv_render::testing::write_shape(models() / "post.dts", shape);
    // The last frame tests two things at once: its count of 0 becomes one tick, and C.PNG must
    // find c.png.
    write_file(models() / "lamp.ifl", "a.png 3\nb.png\nC.PNG 0\n");
    write_file(models() / "glass.ifl", "a.png\n");
    write_file(models() / "sign.ifl", "a.png 2\nmissing.png\n");
    // The list asks for b.png but only b.jpg exists, so the extension has to be looked up. The
    // contents are no pictures: building a timeline needs the files to exist, not to decode.
    for (const char* image : {"a.png", "b.jpg", "c.png"}) write_file(models() / image, "x");
  }
  fs::path models() const { return dir_ / "models"; }
  bv_base::testing::TempDir dir_{"ifl-timeline"};
};

TEST_F(IflTimeline, ExpandsEachFrameItsTickCount) {
  const auto a = models() / "a.png", b = models() / "b.jpg", c = models() / "c.png";
  // 3 + 1 + 1 ticks give five entries, one path per tick.
  const std::vector<fs::path> want{a, a, a, b, c};
  EXPECT_EQ(shapes::ifl_timeline(models() / "post.dts", "lamp"), want);
  // Shape and material names match in any letter case, and a material named without the suffix is
  // also found with it.
  EXPECT_EQ(shapes::ifl_timeline(models() / "POST.dts", "LAMP.IFL"), want);
}

// The timeline is all or nothing: one missing image discards it, whereas a shape set shows such a
// frame as white.
TEST_F(IflTimeline, NothingWhenAnyPartIsMissing) {
  struct Case {
    const char* shape;
    const char* material;
  } cases[] = {
      {"post.dts", "glass"},     // a list exists, but glass is not a list material
      {"post.dts", "sign"},      // one frame's image is missing
      {"post.dts", "window"},    // no such material
      {"gone.dts", "lamp"},      // no such shape
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.material);
    EXPECT_EQ(shapes::ifl_timeline(models() / c.shape, c.material), std::nullopt);
  }
}

TEST(TimelineImage, ThirtyTicksASecondWrappingAtTheEnd) {
  // Five entries, so the image is entry floor(seconds * 30) mod 5: 1.1 s is tick 33, which wraps
  // to 3 and shows "b".
  const std::vector<fs::path> timeline{"a", "a", "a", "b", "c"};
  struct Case {
    // The 1e30 case is far beyond any 64-bit tick, so the tick is expected to stop at the largest
    // one, 18446744073709551615. That is divisible by 5 and gives entry 0. Its expected text
    // points into timeline, which must outlive the table.
    float seconds;
    const char* image;
  } cases[] = {
      {0.0f, "a"},   {0.099f, "a"}, {0.1f, "b"},  {0.134f, "c"},  // ticks 0, 2, 3, 4
      {0.17f, "a"},  {1.0f, "a"},   {1.1f, "b"},                   // ticks 5 and 30 wrap to 0, 33 to 3
      {-4.0f, "a"},  {std::nanf(""), "a"},                        // negative and NaN: tick 0
      {1e30f, timeline[std::numeric_limits<std::uint64_t>::max() % 5].c_str()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shapes::timeline_image(timeline, c.seconds), c.image) << c.seconds;
  }
}

TEST_F(IflTimeline, ClaimedTicksAreCappedInMemory) {
  // Replaces the list from SetUp. The count fits in 32 bits, so parsing keeps it and the limit has
  // to come from the expansion, which would otherwise store four billion paths.
  write_file(models() / "lamp.ifl", "a.png 4000000000\nb.png\n");
  const auto timeline = shapes::ifl_timeline(models() / "post.dts", "lamp");
  ASSERT_TRUE(timeline);
  EXPECT_EQ(timeline->size(), shapes::kMaxTimelineTicks);
  // The cap is reached inside the first frame, so b.png gets no entry.
  EXPECT_EQ(timeline->back(), models() / "a.png");
}

}  // namespace
