// The client's game-level glue: the key bindings (the shipped defaults and the player's file,
// put into the input maps, and what a bound action does), the client preference defaults and
// the video profile, the client definition files handed to the audio, the game clock message
// and the end of a networked game with its statistics.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_gameplay/client/binds.hpp>
#include <bv_shell/vars.hpp>

#include "bv_engine/client/glue.hpp"

namespace bv_engine::client::game {

using bv_gameplay::client::binds::BindAction;
using bv_gameplay::client::binds::Binds;

// Creates "MoveMap", sets the field of view and applies the loaded bindings.
void init_binds(Client& c);
// "data/binds.ron" of the asset tree (a mod's copy in its place); empty bindings, with the
// error on standard error, when it does not read.
Binds default_binds(Client& c);
// The defaults with the player's "binds.ron" from the data directory laid over them.
Binds load_binds(Client& c);
// Puts every binding whose condition holds into the maps that exist.
void apply_binds(Client& c, const Binds& binds);
// Whether a binding's condition holds in this build and on this platform.
bool condition_holds(const Client& c, bv_gameplay::client::binds::When when);

// Runs a bound action; `value` is 1/0 for a press or release, the movement for an axis.
void bind_action(Client& c, BindAction action, double value);

void sync_clock(Client& c, std::string_view time, std::string_view show);
// The game has ended: the statistics are recorded, the final scores shown.
void game_end(Client& c, std::string_view statistics);

using Defaults = std::vector<std::pair<std::string_view, bv_shell::vars::VarValue>>;
void defaults(Client& c, const Defaults& table);
void client_defaults(Client& c);
// The detail table of "video.detail_level" when it reads exactly 0, 1 or 2; none otherwise.
void declare_detail(Client& c);
void set_video_profile(Client& c);
void declare_client_file(Client& c, std::string_view name);

// The key the game-end statistics are scrambled under, from the last hidden clock time.
std::string game_end_key(std::string_view base);
// The largest kill or death count one game may add to a profile.
inline constexpr double kMaxGameStat = 100000.0;

}  // namespace bv_engine::client::game
