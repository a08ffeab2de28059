// How the game window covers the screen: the one form of the setting from the preference store
// (which keeps it in two keys of the settings file) to the Options screen and the window.
#pragma once

#include <cstdint>

namespace bv_base {

enum class WindowMode : std::uint8_t { windowed = 0, fullscreen = 1, borderless = 2 };

}  // namespace bv_base
