// The GUI colour: four bytes red, green, blue, alpha with the colour channels premultiplied by
// alpha. As a 32-bit number, red is the lowest byte.
#pragma once

#include <cstdint>

namespace bv_gui {

struct Color32 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return {r, g, b, 255};
  }
  // Bytes that are already premultiplied, taken as they are.
  static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                   std::uint8_t a) noexcept {
    return {r, g, b, a};
  }
  // Straight colour with an alpha: each colour channel becomes round(c x a / 255).
  static constexpr Color32 from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                  std::uint8_t a) noexcept {
    return {premultiply(r, a), premultiply(g, a), premultiply(b, a), a};
  }
  static constexpr Color32 from_black_alpha(std::uint8_t a) noexcept { return {0, 0, 0, a}; }
  static constexpr Color32 from_white_alpha(std::uint8_t a) noexcept { return {a, a, a, a}; }

  // Red in the lowest byte.
  constexpr std::uint32_t to_u32() const noexcept {
    return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) |
           (std::uint32_t{a} << 24);
  }
  static constexpr Color32 from_u32(std::uint32_t v) noexcept {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  }

  // Every byte times f, plus 0.5, clamped to 0..255 and truncated: a premultiplied colour made
  // f times as opaque. A NaN factor gives transparent.
  Color32 scaled(float f) const noexcept;

  constexpr bool is_transparent() const noexcept { return a == 0 && r == 0 && g == 0 && b == 0; }

  friend bool operator==(const Color32&, const Color32&) = default;

 private:
  static constexpr std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) noexcept {
    return static_cast<std::uint8_t>((unsigned{c} * unsigned{a} + 127u) / 255u);
  }
};

inline constexpr Color32 kTransparent{0, 0, 0, 0};
inline constexpr Color32 kWhite{255, 255, 255, 255};
inline constexpr Color32 kBlack{0, 0, 0, 255};

}  // namespace bv_gui
