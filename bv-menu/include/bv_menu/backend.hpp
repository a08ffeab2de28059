// Records the menus exchange with the engine's backend: menu sounds and menu picture keys.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <variant>

namespace bv_menu::backend {

// A menu sound; each name is the sound definition the engine plays for it.
enum class UiSound : std::uint8_t {
  AudioButtonOver,
  AudioButtonDown,
  SPCount1,
  SPCount2,
  SPBonus,
  SPSurvival,
  SPExtra,
};

// The icons of the solo tally.
enum class TallyKind : std::uint8_t { Bronze, Silver, Gold, Brain };

// A menu picture key; bv_menu::art gives each its file.
struct Art {
  struct Mission {
    std::string id;
    friend auto operator<=>(const Mission&, const Mission&) = default;
  };
  struct Slide {
    std::uint32_t number = 0;  // the tutorial's slides are 1 to 8
    friend auto operator<=>(const Slide&, const Slide&) = default;
  };
  struct SlideBackdrop {
    friend auto operator<=>(const SlideBackdrop&, const SlideBackdrop&) = default;
  };
  struct TallyIcon {
    TallyKind kind = TallyKind::Bronze;
    friend auto operator<=>(const TallyIcon&, const TallyIcon&) = default;
  };
  struct Life {
    friend auto operator<=>(const Life&, const Life&) = default;
  };

  std::variant<Mission, Slide, SlideBackdrop, TallyIcon, Life> key;

  friend bool operator==(const Art&, const Art&) = default;
  friend bool operator<(const Art& a, const Art& b) { return a.key < b.key; }
};

// The key as debug text: the variant's name with its value in parentheses, "Slide(3)",
// "Mission(\"m01\")", "TallyIcon(Gold)", "Life".
std::string debug_text(const Art& art);

}  // namespace bv_menu::backend
