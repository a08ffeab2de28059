// The tutorial: eight captioned slides with automatic and manual paging and cross-fades; the
// last one offers target practice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::tutorial {

inline constexpr std::uint32_t kSlides = 8;
inline constexpr std::array<const char*, kSlides> kSlideTexts{
    "Charge in, take aim, take off.",
    "Use the W,A,S,D keys to drive the tank.",
    "Use the mouse to aim and fire the weapon.",
    "Pick up power-ups for special weapons.",
    "Pick up health power-ups to fully heal yourself.",
    "Drive through the ammo station to reload.",
    "When the head pops off the tank is destroyed.",
    "Try target practice now!!!.",
};

// Where the slide show stands at `now` (seconds of the GUI clock), after advancing
// `state.tutorial` to it: the slide drawn, its opacity (may lie outside 0..1) and the slide
// the caption names (a page turn's target while one runs).
struct SlideFrame {
  std::uint32_t slide = 1;
  float opacity = 0.0f;
  std::uint32_t shown = 1;
};
SlideFrame advance(TutorialView& view, double now);

// Turns one page back (-1) or forward (+1) at `now`: a running turn completes at once first.
void turn(TutorialView& view, int step, double now);

// A page turn the slide show started by itself after a slide's rest (not one of the player's).
bool turning_by_itself(const TutorialView& view);

// The slide show; "Target practice" on the last slide answers StartTutorial and leaves the
// main menu alone on the stack, Back leaves the slides.
std::optional<MenuAction> tutorial(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

}  // namespace bv_menu::screens::tutorial
