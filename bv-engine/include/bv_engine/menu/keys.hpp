// Display labels of key texts, shared by the options screen and the HUD hints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <bv_menu/backend.hpp>

#include "bv_engine/input/input.hpp"

namespace bv_engine::menu {

// The label of a binding's key text as the action map stores it ("ctrl f" -> "Ctrl+F",
// "button0" -> "Mouse 1", "numpad5" -> "Num 5"): each word mapped, joined with "+".
std::string key_label(std::string_view text);

// The keys bound in the movement map ("MoveMap") to the actions the options screen lists
// (Forward, Backward, ... Menu), in that order: each key's label once, in binding order; rows
// without a key are left out.
std::vector<bv_menu::backend::KeyBinding> key_bindings(const input::Input& maps);

}  // namespace bv_engine::menu
