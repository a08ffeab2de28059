#include "game/numbers.hpp"

#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_game/fields.hpp>

namespace bv_engine::game::numbers {

std::vector<std::string_view> pieces(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && bv_base::text::is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !bv_base::text::is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::vector<float> f32s(std::string_view text) {
  std::vector<float> out;
  for (const auto piece : pieces(text)) out.push_back(bv_game::fields::atof(piece));
  return out;
}

std::vector<double> f64s(std::string_view text) {
  std::vector<double> out;
  for (const auto piece : pieces(text)) out.push_back(bv_base::legacy::atof(piece));
  return out;
}

}  // namespace bv_engine::game::numbers
