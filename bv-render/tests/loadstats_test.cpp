// Load statistics: the switch, the line formats on a captured stream, runs and spans.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_render/loadstats.hpp"
#include "bv_render/textures.hpp"

namespace {

namespace loadstats = bv_render::loadstats;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Checks the load log at three levels: how the switch's value is read, what a Recorder writes, and
// what the program-wide functions print in a real process. The Recorder is given its output and
// its clock, so the fixture can move time by hand and compare whole lines exactly. `start` opens a
// run and milestones give the time since then, until one marked as last closes it; spans and notes
// need no run.
TEST(LoadStats, OnForAnyValueButZero) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"0", false}, {"", true}, {"00", true}, {"false", true}, {"1", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(loadstats::switched_on(c.value), c.on) << (c.value ? c.value : "unset");
  }
}

// A recorder writing into `lines` on a clock the test moves.
class Recording : public ::testing::Test {
 protected:
  loadstats::Recorder recorder(bool on) {
    // Both callbacks capture the fixture, so the recorder must not outlive the test. The line
    // arrives as a view and is copied to be kept.
    return loadstats::Recorder(
        on, [this](std::string_view line) { lines_.emplace_back(line); }, [this] { return now_; });
  }
  Lines lines_;
  loadstats::Clock::time_point now_{};
};

TEST_F(Recording, RunsMilestonesSpansAndNotes) {
  auto stats = recorder(true);
  // No run is open, so this leaves no line in the expected list.
  stats.milestone("before any run", false);
  stats.start("solo level");
  now_ += 1500ms;
  stats.milestone("scene rebuild starts", false);
  {
    const auto span = stats.span([] { return std::string("build_scene"); });
    // The span prints when its block ends, so this counts: 12.345 ms, shown to one decimal as
    // 12.3.
    now_ += 12345us;
  }
  now_ += 3280us;  // 1515.625 ms in all, a value a double holds exactly
  stats.milestone("first game frame drawn", true);
  stats.milestone("first game frame drawn", true);  // the run has ended
  stats.note([] { return "preload total: 3.0 ms"; });
  EXPECT_EQ(lines_, (Lines{"[load] ---- solo level ----\n", "[load] @1500 ms: scene rebuild starts\n",
                           "[load] build_scene: 12.3 ms\n", "[load] @1515.625 ms: first game frame drawn\n",
                           "[load] preload total: 3.0 ms\n"}));
}

TEST_F(Recording, OffPrintsNothingAndBuildsNoLabel) {
  auto stats = recorder(false);
  // Labels come from callables so that a switched-off recorder can skip the work of building them;
  // this flag would reveal a call.
  bool built = false;
  const auto make = [&] {
    built = true;
    return std::string("label");
  };
  stats.start("solo level");
  stats.milestone("scene + renderer ready", true);
  { const auto span = stats.span(make); }
  stats.note(make);
  stats.cache_note("texture caches");
  EXPECT_FALSE(built);
  EXPECT_TRUE(lines_.empty());
  EXPECT_FALSE(stats.enabled());
}

TEST_F(Recording, CacheNotesInWholeMebibytes) {
  bv_render::textures::trim();
  const auto layer = std::make_shared<const std::vector<std::uint8_t>>(bv_render::textures::kLayerBytes, 9);
  ASSERT_TRUE(bv_render::textures::mips(layer, true));
  ASSERT_TRUE(bv_render::textures::mips(layer, false));
  ASSERT_TRUE(bv_render::textures::mips(layer, true));
  auto stats = recorder(true);
  // Together they are about 0.67 MiB, so the 0 shows that sizes are rounded down, not to the
  // nearest.
  stats.cache_note("texture caches after trim");  // 2 x 349,524 bytes of mips: 0 MB
  EXPECT_EQ(lines_, (Lines{"[load] texture caches after trim: layers 0 MB, normal maps 0 MB, mips 0 MB\n"}));
  bv_render::textures::trim();
}

TEST(LoadStats, MillisecondsOfADuration) {
  EXPECT_EQ(loadstats::milliseconds(1500ms), 1500.0);
  // Written as seconds times 1000 because the comparison is exact and another order of operations
  // could round differently.
  EXPECT_EQ(loadstats::milliseconds(2s + 1ns), (2.0 + 1e-9) * 1000.0);
}

// The program's own recorder reads BV_LOAD_STATS once, so each case runs in a fresh process and
// is checked on its standard error.
TEST(LoadStatsProcess, PrintsLoadLinesOnStandardErrorWhenSwitchedOn) {
  // This style runs the test binary again for each case, instead of only forking a process that
  // may already have read the variable.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries `enabled()`, and the anchored pattern allows nothing else on the stream.
  EXPECT_EXIT(
      {
        ::setenv("BV_LOAD_STATS", "1", 1);
        loadstats::start("Quick Play");
        { const auto span = loadstats::span([] { return std::string("build_scene"); }); }
        loadstats::note([] { return std::string("preload total: 1.0 ms"); });
        loadstats::milestone("first game frame drawn", true);
        std::exit(loadstats::enabled() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "^\\[load\\] ---- Quick Play ----\n\\[load\\] build_scene: [0-9]+\\.[0-9] ms\n"
      "\\[load\\] preload total: 1\\.0 ms\n\\[load\\] @[0-9.]+ ms: first game frame drawn\n$");
  // The exit code is inverted here: 0 means the switch is off.
  EXPECT_EXIT(
      {
        ::setenv("BV_LOAD_STATS", "0", 1);
        loadstats::start("Quick Play");
        loadstats::note([] { return std::string("never"); });
        std::exit(loadstats::enabled() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
