// The load hold of a scripted player: which points a hold file lists, and a wait that lasts
// exactly as long as the file lists its point.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/frame/load_hold.hpp"

namespace {

namespace load_hold = bv_engine::frame::load_hold;
using load_hold::Point;

TEST(LoadHold, ListsAPointOnALineOfItsOwn) {
  const struct {
    const char* text;
    bool load, scene;
  } cases[] = {
      {"", false, false},
      {"load\n", true, false},
      {"scene", false, true},
      {"load\nscene\n", true, true},
      {"  scene \r\n", false, true},
      {"loads\nscenery\n", false, false},
      {"load scene\n", false, false},
      {"LOAD\n", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_hold::lists(c.text, Point::Load), c.load) << c.text;
    EXPECT_EQ(load_hold::lists(c.text, Point::Scene), c.scene) << c.text;
  }
}

TEST(LoadHold, WaitsWhileTheFileListsThePoint) {
  bv_base::testing::TempDir tmp("load-hold");
  const auto file = tmp / "hold";
  bv_engine::log::Logger log(tmp.path(), false);
  // What a script reads: the console log the wait writes before it waits.
  const auto logged = [&tmp](std::string_view line) {
    std::ifstream in(tmp / "logs/console.log");
    for (std::string text; std::getline(in, text);)
      if (text == line) return true;
    return false;
  };

  ::unsetenv("BV_LOAD_HOLD");
  { std::ofstream(file) << "scene\n"; }
  load_hold::wait(log, Point::Scene);  // no variable: no hold
  ::setenv("BV_LOAD_HOLD", file.c_str(), 1);
  load_hold::wait(log, Point::Load);  // another point
  EXPECT_TRUE(log.lines().empty());

  // The wait ends once the script takes the point's line away, keeping the other.
  { std::ofstream(file) << "load\nscene\n"; }
  std::thread release([&file, &logged] {
    while (!logged("Load hold: load")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ofstream(file) << "scene\n";
  });
  load_hold::wait(log, Point::Load);
  release.join();
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].second, "Load hold: load");

  std::thread remove([&file, &logged] {
    while (!logged("Load hold: scene")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::remove(file.c_str());
  });
  load_hold::wait(log, Point::Scene);
  remove.join();
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[1].second, "Load hold: scene");
  ::unsetenv("BV_LOAD_HOLD");
}

}  // namespace
