// `screenshot_check close WINDOW`: asks an X window to close as a window manager's close button
// does, with the WM_DELETE_WINDOW message of the window-manager protocols (Xvfb runs no window
// manager, and destroying the window outright is no close request).
#include "close_window.hpp"

#include <X11/Xlib.h>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace screenshots {

int close_window(std::string_view id_text) {
  unsigned long id = 0;
  const auto [end, ec] = std::from_chars(id_text.data(), id_text.data() + id_text.size(), id);
  if (ec != std::errc{} || end != id_text.data() + id_text.size() || id == 0) {
    std::fprintf(stderr, "screenshot_check: %.*s is no window id\n", static_cast<int>(id_text.size()), id_text.data());
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "screenshot_check: cannot open the display\n");
    return 1;
  }
  const Window window = id;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  // Only a window that takes part in the protocol understands the request.
  Atom* supported = nullptr;
  int count = 0;
  bool takes_part = false;
  if (XGetWMProtocols(display, window, &supported, &count) != 0) {
    for (int i = 0; i < count; ++i) takes_part = takes_part || supported[i] == delete_window;
    XFree(supported);
  }
  int status = 0;
  if (!takes_part) {
    std::fprintf(stderr, "screenshot_check: window %lu does not take WM_DELETE_WINDOW\n", id);
    status = 1;
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    if (XSendEvent(display, window, False, NoEventMask, &event) == 0) {
      std::fprintf(stderr, "screenshot_check: the close request to window %lu was not sent\n", id);
      status = 1;
    }
    XSync(display, False);
  }
  XCloseDisplay(display);
  return status;
}

}  // namespace screenshots
