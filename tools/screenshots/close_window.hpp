// Closing a window of the X display the way a window manager's close button does.
#pragma once

#include <string_view>

namespace screenshots {

// Sends WM_DELETE_WINDOW to the window with the decimal id `id_text` (as xdotool prints it).
// 0 when sent; 1, with a message on standard error, when the display cannot be opened or the
// window does not take the request; 2 for a text that is no window id.
int close_window(std::string_view id_text);

}  // namespace screenshots
