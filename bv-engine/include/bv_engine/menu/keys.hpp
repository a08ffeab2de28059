// Display labels of key texts, shared by the options screen and the HUD hints.
#pragma once

#include <string>
#include <string_view>

namespace bv_engine::menu {

// The label of a binding's key text as the action map stores it ("ctrl f" -> "Ctrl+F",
// "button0" -> "Mouse 1", "numpad5" -> "Num 5"): each word mapped, joined with "+".
std::string key_label(std::string_view text);

}  // namespace bv_engine::menu
