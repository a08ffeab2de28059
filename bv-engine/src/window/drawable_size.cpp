// Compiled on its own: Xlib's macros (None, Status, Bool) would leak into a unity batch.
#include "bv_engine/window/gpu_window.hpp"

#include <algorithm>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace bv_engine::window {

std::array<std::uint32_t, 2> drawable_size(SDL_Window* window) {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attrs) != 0) {
      w = attrs.width;
      h = attrs.height;
    }
  }
  return {static_cast<std::uint32_t>(std::max(w, 1)), static_cast<std::uint32_t>(std::max(h, 1))};
}

}  // namespace bv_engine::window
