#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bv_render/gputime.hpp"
#include "bv_render/testing/fake_timer.hpp"
#include "bv_render/testing/headless.hpp"

namespace {

using bv_render::gputime::GpuTimer;
using bv_render::testing::FakeGpu;
using bv_render::testing::FakeQueries;

struct Timed {
  FakeGpu gpu;
  std::vector<std::string> lines;
  GpuTimer timer{std::make_unique<FakeQueries>(gpu),
                 [this](std::string_view l) { lines.emplace_back(l); }};

  void frame(std::vector<std::string> marks) {
    timer.begin();
    for (const auto& m : marks) timer.mark(m);
    timer.end();
    timer.submitted();
  }
};

TEST(GpuTimer, ReportsAveragesAfter300Views) {
  Timed t;
  // Odd frames also mark "post": its sum is still divided by all measured frames, and it is
  // listed where first seen, after the first frame's "total".
  for (int i = 0; i < 300; ++i) {
    t.frame(i % 2 == 1 ? std::vector<std::string>{"scene", "blend", "post"}
                       : std::vector<std::string>{"scene", "blend"});
  }
  ASSERT_TRUE(t.lines.empty());
  t.timer.begin();  // reads the 300th frame
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(t.lines[0],
            "[gpu] 300 views, avg ms: scene 2.00 (max 2.00), blend 2.00 (max 2.00), "
            "total 5.00 (max 6.00), post 1.00 (max 2.00)\n");
}

TEST(GpuTimer, FlushReportsTheFramesReadSoFarOnce) {
  Timed t;
  t.timer.flush();
  EXPECT_TRUE(t.lines.empty()) << "no frames, no line";
  for (int i = 0; i < 3; ++i) t.frame({"scene"});
  t.timer.begin();  // reads the third frame
  t.timer.flush();
  t.timer.flush();
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(t.lines[0], "[gpu] 3 views, avg ms: scene 2.00 (max 2.00), total 2.00 (max 2.00)\n");
}

TEST(GpuTimer, FramesWithoutMarksStoreNothingAndMarksStopAt15) {
  Timed t;
  t.frame({});
  EXPECT_EQ(t.gpu.writes, 1);  // only "start"
  EXPECT_TRUE(t.gpu.slots.empty());

  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("m" + std::to_string(i));
  t.frame(twenty);
  ASSERT_EQ(t.gpu.slots.size(), 1u);
  EXPECT_EQ(t.gpu.slots.begin()->second.size(), 16u);  // "start" and the first 15 marks
}

TEST(GpuTimer, FramesGoUntimedWhileEverySlotIsInFlight) {
  Timed t;
  t.gpu.maps_succeed = false;  // a failed mapping keeps its slot forever
  for (int i = 0; i < 4; ++i) t.frame({"scene"});
  const int writes = t.gpu.writes;
  t.frame({"scene"});
  EXPECT_EQ(t.gpu.writes, writes) << "no free slot: nothing is written";
}

TEST(GpuTimer, SwitchedByTheEnvironment) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(bv_render::gputime::timing_wanted(c.value), c.on) << (c.value ? c.value : "unset");
  }
}

// A headless device opened while BV_GPU_TIMING asks for timestamp queries, and its timer.
struct TimedGpu {
  decltype(bv_render::testing::headless_gpu()) gpu;
  std::optional<GpuTimer> timer;
};
TimedGpu timed_gpu() {
  setenv("BV_GPU_TIMING", "1", 1);
  TimedGpu out{bv_render::testing::headless_gpu(), std::nullopt};
  if (out.gpu) out.timer = GpuTimer::create(*out.gpu->device);
  unsetenv("BV_GPU_TIMING");
  return out;
}

TEST(GpuTimer, PrintsItsLineUnderMesa) {
  auto timed = timed_gpu();
  auto& g = timed.gpu;
  ASSERT_TRUE(g) << g.error();
  auto& timer = timed.timer;
  ASSERT_TRUE(timer) << "the device was opened without timestamp queries";
  // Big enough that clearing it takes measurable time on any machine.
  auto target = bv_render::gpu::render_target(*g->device, "timed", 1024, 1024,
                                              bv_render::gpu::TextureFormat::rgba8_unorm);
  ASSERT_TRUE(target);

  int views = 0;
  std::string line;
  for (; views < 2000; ++views) {
    testing::internal::CaptureStderr();
    timer->begin();
    {
      auto pass = g->device->begin_render_pass(*target, bv_render::gpu::ClearColor{0, 0, 1, 1});
      ASSERT_TRUE(pass);
    }
    timer->mark("clear");
    timer->end();
    g->device->submit();
    timer->submitted();
    // Each view finished before the next, as a window's frames are: its slot reads at once.
    g->device->wait_idle();
    line = testing::internal::GetCapturedStderr();
    if (line.find("[gpu] ") != std::string::npos) break;
  }
  EXPECT_LT(views, 2000) << "no report after 2000 views";
  // The timestamps read back are the ones the frames wrote: the clears took time.
  EXPECT_EQ(line.find("clear 0.00 (max 0.00)"), std::string::npos) << line;
}

// The frame's first interval runs from when the frame began, not from when the GPU reached a
// stamp of its own: the recording before the first pass counts, and nothing is drawn for it.
TEST(GpuTimer, AFrameIsTimedFromItsBeginning) {
  auto timed = timed_gpu();
  auto& g = timed.gpu;
  ASSERT_TRUE(g) << g.error();
  auto& timer = timed.timer;
  ASSERT_TRUE(timer) << "the device was opened without timestamp queries";
  auto target = bv_render::gpu::render_target(*g->device, "timed", 256, 256, bv_render::gpu::TextureFormat::rgba8_unorm);
  ASSERT_TRUE(target);
  const auto clear = [&] {
    auto pass = g->device->begin_render_pass(*target, bv_render::gpu::ClearColor{0, 0, 1, 1});
    ASSERT_TRUE(pass);
  };
  // The target was drawn last before the frame, as a window's is.
  clear();
  g->device->submit();
  g->device->wait_idle();

  timer->begin();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  clear();
  timer->mark("first pass");
  timer->end();
  g->device->submit();
  timer->submitted();
  g->device->wait_idle();
  testing::internal::CaptureStderr();
  timer->begin();  // reads the frame
  timer->flush();
  const std::string line = testing::internal::GetCapturedStderr();
  const auto at = line.find("first pass ");
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_GE(std::atof(line.c_str() + at + 11), 60.0) << line;
}

}  // namespace
