// Transform texts of the spawn rules.
//
// A transform text is a mission placement: a position x y z, then a rotation axis x y z and an
// angle, separated by blanks.
#pragma once

#include <string>
#include <string_view>

namespace bv_gameplay::server::respawn {

// Where a tank or ball goes when the mission has no usable spawn group: 300 units up, no
// rotation.
inline constexpr std::string_view kFallbackTransform = "0 0 300 1 0 0 0";

// The group of team-less spawn points; team groups put a team's short name in front.
inline constexpr std::string_view kDropPoints = "PlayerDropPoints";

// The sum of the first three numbers of each text (a missing or unreadable number counts as
// 0), each number and sum rounded to a 32-bit float, written in the "%g" form and joined with
// blanks. The rotation part is dropped: the result is a bare position.
std::string vector_add(std::string_view a, std::string_view b);

}  // namespace bv_gameplay::server::respawn
