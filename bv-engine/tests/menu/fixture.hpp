// A client engine over the program's own assets, booted to the main menu with its menu bridge
// installed, and the backend of one menu frame over it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>

#include "../own_engine.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/menu/backend.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::menu_test {

class MenuEngine : public ::testing::Test {
 protected:
  void SetUp() override { boot(); }
  void boot() {
    auto made = testing::own_engine(tmp / "user");
    ASSERT_TRUE(made);
    engine.emplace(std::move(*made));
    ASSERT_TRUE(engine->boot());
    ASSERT_TRUE(engine->menu != nullptr);
  }
  host::EngineHost& host() { return engine->host; }
  shell::Shell& sh() { return shell::of(engine->host.shell); }
  client::Client& client() { return *client::client_of(engine->host); }
  server::ServerGlue& glue() { return *server::glue_of(engine->host.server); }
  menu::BridgeData& data() { return engine->menu->data; }
  // The bridge follows the canvas and the shell's requests, as each menu frame begins.
  void sync_menu() { engine->menu->sync(sh(), host().canvas, host().sched.now); }
  // A fresh backend, as one menu frame has it.
  menu::Backend frame() { return menu::Backend(engine->menu->data, engine->host); }
  // A new player "Ann" chooses a 15-minute custom game on the own first map with these bots;
  // false when the player cannot be made.
  [[nodiscard]] bool start_custom(std::vector<bv_menu::backend::BotSetup> bots = {}) {
    if (!frame().create_player("Ann")) return false;
    bv_menu::backend::CustomGame game;
    game.mission = "missions/bv1_5.ron";
    game.minutes = 15;
    game.bots = std::move(bots);
    engine->menu->apply(bv_menu::MenuAction{bv_menu::MenuAction::StartCustom{game}}, engine->host);
    return true;
  }
  bool logged(std::string_view text) const {
    const auto& lines = engine->host.log.lines();
    return std::any_of(lines.begin(), lines.end(), [text](const auto& line) { return line.second == text; });
  }
  bool any_log_holds(std::string_view text) const {
    const auto& lines = engine->host.log.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [text](const auto& line) { return line.second.find(text) != std::string::npos; });
  }

  bv_base::testing::TempDir tmp{"menu_engine"};
  std::optional<engine::Engine> engine;
};

}  // namespace bv_engine::menu_test
