// The program entry: reads the command line, installs the crash reports and runs the chosen
// mode on the thread "engine" (32 MiB stack); the main thread only waits and turns the outcome
// into the exit status.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "bv_engine/entry/args.hpp"
#include "bv_engine/window/app.hpp"
#include "bv_import/import.hpp"

namespace openbv {

// 0 after a normal end, 1 after a fatal error or a failure of the engine thread, 2 after a
// command-line error or a help request.
int main(int argc, char** argv);

// The body of the thread "engine": runs one mode to its end.
[[nodiscard]] tl::expected<void, std::string> run(const Args& args);

// An engine built over `assets` with the entry's settings and booted.
[[nodiscard]] tl::expected<bv_engine::engine::Engine, std::string> boot_engine(const Args& args,
                                                                 const std::filesystem::path& assets);

// Loads the "--mission" mission straight into the engine (nothing without one): the scene alone,
// for the development camera of "--mission" with "--debug".
[[nodiscard]] tl::expected<void, std::string> load_mission(const Args& args, bv_engine::engine::Engine& engine,
                                             const std::filesystem::path& assets);

// Starts a local game on the mission of "--mission", else of the game argument "-mission"
// (nothing without one). On a data folder without players the game waits for the first one:
// the menus show the New player dialog and start it once the player is made.
[[nodiscard]] tl::expected<void, std::string> start_mission(const Args& args, bv_engine::engine::Engine& engine,
                                              const std::filesystem::path& assets);

// The game window over an asset tree: the engine booted, the command line's mission started (or
// loaded for the development camera), no window yet. The launcher's boot callback.
[[nodiscard]] tl::expected<std::unique_ptr<bv_engine::app::App>, std::string> window_app(const Args& args,
                                                                            const std::filesystem::path& assets);

// The import mode: imports the Brimvale folder of `args` into `target` with progress lines on
// standard error, checks the new tree by booting an engine on it and prints "<n> files written
// to <target>" on standard output. A folder without a complete install, a failed and a cancelled
// import give their message; the previous tree then stays as it was.
[[nodiscard]] tl::expected<void, std::string> run_import(const Args& args, const std::filesystem::path& target);

// "  <percent>%  <phase label>\n", the percentage right-aligned in three columns.
std::string progress_line(const bv_import::import::Progress& progress);

// "<assets>: no game data. ..." for an asset tree without an imported game.
std::string no_game_data_message(const std::filesystem::path& assets);

// Why the data folder cannot hold the settings, ban list and logs (it cannot be created, or a
// file cannot be written in it); none when it can.
std::optional<std::string> data_folder_problem(const std::filesystem::path& data);

}  // namespace openbv
