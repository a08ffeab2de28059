// How the game host reads the numbers of a mission or transform text: split at white space,
// each piece read with the legacy number reader (the number it begins with, else 0), so the
// count of numbers is the count of pieces.
#pragma once

#include <string_view>
#include <vector>

#include <bv_base/words.hpp>

namespace bv_engine::game::numbers {

// The pieces between white space; kept for the callers that split a setting this way.
inline std::vector<std::string_view> pieces(std::string_view text) {
  return bv_base::text::words(text);
}
std::vector<float> f32s(std::string_view text);
std::vector<double> f64s(std::string_view text);

}  // namespace bv_engine::game::numbers
