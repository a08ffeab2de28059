// Interrupts: the first stop signal becomes one quit request; the second ends the process with
// status 130.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/console/stop.hpp"
#include "bv_engine/engine/engine.hpp"

namespace {

using namespace std::chrono_literals;

bool wait_for_stop() {
  for (int i = 0; i < 500 && !bv_engine::console::stop_requested(); ++i)
    std::this_thread::sleep_for(10ms);
  return bv_engine::console::stop_requested();
}

TEST(StopSignalsDeathTest, FirstQuitsInOrderSecondEndsWith130) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  bv_base::testing::TempDir dir("stop");
  std::filesystem::create_directories(dir / "assets" / "missions");
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(
        {
          bv_engine::engine::Config config;
          config.assets = dir / "assets";
          config.data = dir / "data";
          config.echo = false;
          auto engine = bv_engine::engine::Engine::create(config);
          if (!engine) std::_Exit(3);
          bv_engine::console::install_stop_handler();
          bv_engine::console::take_stop(engine->host.log, engine->host.quit);
          if (engine->host.quit) std::_Exit(4);  // nothing pending yet
          ::kill(::getpid(), sig);
          if (!wait_for_stop()) std::_Exit(5);
          bv_engine::console::take_stop(engine->host.log, engine->host.quit);
          if (!engine->host.quit) std::_Exit(6);
          // The child runs no destructors: its own copy of the folder goes before the last signal.
          std::error_code ignored;
          std::filesystem::remove_all(dir.path(), ignored);
          ::kill(::getpid(), sig);
          std::this_thread::sleep_for(5s);
          std::_Exit(7);
        },
        testing::ExitedWithCode(130), "");
  }
}

}  // namespace
