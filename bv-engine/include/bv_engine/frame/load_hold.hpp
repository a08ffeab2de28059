// Holding a game's load where a slow machine spends its time, so that a scripted player can
// picture the loading screen on any machine: with BV_LOAD_HOLD=FILE in the environment the
// engine thread waits at a hold point while FILE lists the point's name on a line of its own, as
// if that step of the load took that long; the window keeps the picture it last showed. The
// points: "load" (a game chosen in the menus, its loading screen shown, its load about to begin)
// and "scene" (the loading screen up, the mission's scene about to be built). A wait is logged
// first ("Load hold: {point}"); it ends when the point's line goes, at a stop signal, or after
// ten minutes. Off without the variable. Engine thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "bv_engine/logging/log.hpp"

namespace bv_engine::frame::load_hold {

enum class Point : std::uint8_t { Load, Scene };

std::string_view name(Point point) noexcept;

// Whether `text` (the hold file's) has the point's name on a line of its own (blanks around it
// ignored).
bool lists(std::string_view text, Point point);

// Waits at `point` while the file named by BV_LOAD_HOLD lists it, logging the wait to `log`.
void wait(log::Logger& log, Point point);

}  // namespace bv_engine::frame::load_hold
