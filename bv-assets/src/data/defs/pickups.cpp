#include "bv_assets/data/defs/pickups.hpp"

#include <limits>

namespace bv_assets::data::defs {

std::uint64_t roll_slots(std::span<const PowerUpWeapon> rows) noexcept {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  for (const PowerUpWeapon& row : rows) {
    const std::uint64_t slots = row.slots();
    // Needs more than 2^32 rows of the largest weight to reach; saturate rather than wrap.
    total = total > most - slots ? most : total + slots;
  }
  return total;
}

}  // namespace bv_assets::data::defs
