// The menus' brushed-steel texture and the colours of raised plates.
//
// The texture is generated, not loaded: a 512 x 512 field of grey levels with horizontal
// streaks (per-row value noise along x in four octaves, a vertical three-tap blur, normalised
// to mean 0.88 and standard deviation 0.055). It tiles in both directions and every run makes
// the same pixels.
#pragma once

#include <cstdint>
#include <span>

#include "bv_menu/gui_port.hpp"

namespace bv_menu::screens::steel {

inline constexpr std::uint32_t kSide = 512;

// The grey field, kSide x kSide values in 0..1, row-major; computed once per process.
std::span<const float> brushed_pixels();

// The texture "bv-steel" of this context (repeat wrapping, linear filtering), registered on the
// first call and kept in the context's temporary storage.
std::uint64_t steel_texture(GuiPort& gui);

// The scratch of a row before the blur: +0.5 on a bright scratch row, -0.5 on a dark one, else 0.
float row_scratch(std::uint32_t y) noexcept;

enum class Plate : std::uint8_t { Steel, Olive, Gold };

// The colours of a raised plate: premultiplied RGBA, red in the low byte.
struct Metal {
  std::uint32_t face_top = 0;
  std::uint32_t face_bottom = 0;
  std::uint32_t highlight = 0;
  std::uint32_t rim = 0;
  std::uint32_t outline = 0;
  friend bool operator==(const Metal&, const Metal&) = default;
};

// A hot plate's face is lightened towards white.
Metal metal(Plate style, bool hot);

}  // namespace bv_menu::screens::steel
