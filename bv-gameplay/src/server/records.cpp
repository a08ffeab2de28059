#include "bv_gameplay/server/records.hpp"

#include <cmath>

#include <fmt/format.h>

#include "bv_gameplay/server/state.hpp"

namespace bv_gameplay::server::records {

std::string score_text(double x) {
  // Whole numbers beyond 2^63 are still written whole; fmt prints the double exactly.
  if (x == 0) return "0";  // also -0
  if (std::isfinite(x) && x == std::trunc(x)) return fmt::format("{:.0f}", x);
  return state::secs_text(x);
}

}  // namespace bv_gameplay::server::records
