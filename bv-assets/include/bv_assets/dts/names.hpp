// Name-table lookup of shape files.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bv_assets::dts {

// A copy of entry `index` of the name table; the empty text for a negative index or one past
// the end of the table.
inline std::string resolve_name(std::span<const std::string> names, std::int64_t index) {
  if (index < 0 || static_cast<std::uint64_t>(index) >= names.size()) return {};
  return names[static_cast<std::size_t>(index)];
}

}  // namespace bv_assets::dts
