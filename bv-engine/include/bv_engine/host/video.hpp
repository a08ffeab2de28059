// The engine's video fields in the terms of the video preferences: changed at run time and
// written back. The game window applies them on the next frame after they change.
#pragma once

#include <cstdint>

#include <bv_shell/prefs.hpp>

#include "bv_engine/host/host.hpp"

namespace bv_engine::video {

// The largest window side taken from the preferences or the menus; larger requests are
// clamped to it, so a damaged preference cannot ask the window system for an absurd window.
inline constexpr std::uint32_t kMaxSide = 16384;

// A requested window side (above 0) clamped to kMaxSide.
std::uint32_t side(std::int32_t value);

// Changes the size (when both sides are above 0), the depth (when above 15) and the fullscreen
// state (0 windowed, 2 as it is, anything else fullscreen), marks the fields changed and writes
// "video.resolution" and "video.full_screen" from the resulting fields into the preferences.
void set_mode(host::Video& video, bv_shell::prefs::Prefs& prefs, std::int32_t width, std::int32_t height,
              std::int32_t depth, std::uint8_t fullscreen);

}  // namespace bv_engine::video
