// An engine over the program's own asset tree (or `assets`), with a data directory under
// `data`, no sound device and no echo; the test fails when it cannot be built.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include <bv_engine/testing/local_player.hpp>
#include <bv_engine/testing/quiet_engine.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::testing {

inline std::optional<engine::Engine> own_engine(
    const std::filesystem::path& data, const std::filesystem::path& assets = std::filesystem::path(BV_SOURCE_DIR) / "assets") {
  auto made = quiet_engine(data, assets);
  EXPECT_TRUE(made) << made.error();
  if (!made) return std::nullopt;
  return std::optional<engine::Engine>(std::move(*made));
}

// Sets the preferences, then hosts a local game of `mission` as the menus' Host tab does.
inline void host_local_game(engine::Engine& engine, const std::map<std::string, std::string>& prefs,
                            std::string_view mission) {
  auto& store = shell::of(engine.host.shell).prefs;
  for (const auto& [key, value] : prefs) store.set(key, value);
  shell::host_game(shell::of(engine.host.shell), engine.host.canvas, engine.host.sched.now, mission);
}

// The local player of a hosted game answers the mission's phases (the network session carries
// these answers once it exists) and enters the game; its client id, none (with a failure) when
// the game has no local player.
inline std::optional<server::ClientId> enter_local_player(engine::Engine& engine) {
  const auto me = answer_local_phases(engine);
  EXPECT_TRUE(me) << "no local player";
  return me;
}

// Runs `ticks` engine ticks and counts the tanks that moved more than half a metre between the
// 20th tick and the last.
inline std::size_t run_and_count_moved(engine::Engine& engine, int ticks) {
  std::map<std::uint32_t, bv_game::geom::Vec3> start;
  for (int i = 0; i < ticks; ++i) {
    engine.tick();
    if (i == 20 && engine.host.play.sim)
      for (const auto& tank : engine.host.play.sim->world.tanks) start[static_cast<std::uint32_t>(tank.id)] = tank.position;
  }
  if (!engine.host.play.sim) return 0;
  const auto& tanks = engine.host.play.sim->world.tanks;
  return static_cast<std::size_t>(std::count_if(tanks.begin(), tanks.end(), [&](const auto& tank) {
    const auto it = start.find(static_cast<std::uint32_t>(tank.id));
    return it != start.end() && bv_assets::math::length(tank.position - it->second) > 0.5f;
  }));
}

}  // namespace bv_engine::testing
