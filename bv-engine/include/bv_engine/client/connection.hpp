// The client side of joining a game: connection events become the loading screen and its
// progress, the play screen or the connection-error screen; the three mission-start phases the
// server drives are acknowledged back; disconnect tears the client session down.
#pragma once

#include <cstdint>
#include <string_view>

#include "bv_engine/client/glue.hpp"

namespace bv_engine::client::connection {

// The per-event dispatch.
void callback(Client& c, const ClientCb& event);
void disconnect(Client& c);
// Sets the lag icon unless the connection is local (an unknown address counts as local).
void set_lag_icon(Client& c, std::uint32_t conn, bool on);
void loading_phase(Client& c, std::string_view text);
// Progress = atof of the text clamped to 0..1; the progress text is kept as given.
void set_loading_progress(Client& c, std::string_view text);
void initial_control_set(Client& c);
void mission_start_phase1(Client& c, std::string_view seq, std::string_view mission,
                          std::string_view music);
void mission_start_phase2(Client& c, std::string_view seq);
void mission_start_phase3(Client& c, std::string_view seq, std::string_view mission_file);
// The scheduler's lighting event: progress 1, and again 1 ms later while lighting runs.
void update_lighting_progress(Client& c);
void switch_to_shell_resolution(Client& c);
void on_connect_request_rejected(Client& c, std::string_view code);

inline constexpr std::string_view kTargetPracticeWelcome =
    "Welcome to target practice.\nIn target practice you can shoot at tanks and they won't "
    "shoot back.  If you want an easy target shoot a big tank: the little ones are much harder "
    "to hit because they run away.  Destroy 5 tanks in order to succeed.  You can press 'ESC' "
    "at any time to leave target practice.";

}  // namespace bv_engine::client::connection
