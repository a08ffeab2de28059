// A plain game window over a booted engine, until the game window with its launcher and menus
// takes its place: it draws the frame driver into an OpenGL window, passes keys to the engine's
// bindings, saves requested screenshots and ends when the window closes or the engine quits.
#pragma once

#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "bv_engine/engine/engine.hpp"

namespace bv_engine::window {

// Runs the window until the engine's quit flag is set (window closed, the bound quit key), then
// shuts the engine down. With `local_mission` (a game path) a local game with the configured
// bots starts on it at once. Errors: "window: {}", "graphics: {}".
[[nodiscard]] tl::expected<void, std::string> run_frame_window(engine::Engine& engine, const std::optional<std::string>& local_mission);

}  // namespace bv_engine::window
