/*
 * Splits text into words and converts each to a number, in order, so the result has one entry per
 * word and is empty without any.
 */
#include "game/numbers.hpp"

#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_game/fields.hpp>

namespace bv_engine::game::numbers {

std::vector<float> f32s(std::string_view text) {
  std::vector<float> out;
  for (const auto piece : bv_base::text::words(text)) out.push_back(bv_game::fields::atof(piece));
  return out;
}

std::vector<double> f64s(std::string_view text) {
  std::vector<double> out;
  for (const auto piece : bv_base::text::words(text)) out.push_back(bv_base::legacy::atof(piece));
  return out;
}

}  // namespace bv_engine::game::numbers
