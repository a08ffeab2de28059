// SDL's offscreen video driver (OpenGL through EGL, no display) for the window tests.
#pragma once

#include <cstdlib>

#include <SDL.h>

namespace bv_engine::testing {

// SDL's video and its GL library stay loaded for the rest of the process: unloading the GL
// driver leaves its own allocations behind as leaks.
inline bool offscreen_video() {
  static const bool ok = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
  }();
  return ok;
}

}  // namespace bv_engine::testing
