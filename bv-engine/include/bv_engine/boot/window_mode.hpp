// The window's mode read from the video preferences when the client starts: the engine's video
// fields filled, the canvas marked created and the client's video profile checked.
#pragma once

#include <string_view>

#include <bv_shell/pref_table.hpp>

#include "bv_engine/host/host.hpp"

namespace bv_engine::video {

// Fills the video fields from "video.resolution" and "video.full_screen" (the latter ignored
// when the command line asked for a window), marks them changed and the canvas created, logs
// the mode and checks the video profile of the client glue in `client` (none without it).
void create_canvas(host::Video& video, canvas::Canvas& screens, log::Logger& log,
                   const bv_shell::prefs::PrefValues& prefs, const host::ClientPart& client, std::string_view title);

}  // namespace bv_engine::video
