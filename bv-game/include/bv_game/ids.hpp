// Identifiers of world objects. All four come from one counter of the world, so two objects
// never share a number; 0 is never issued. Distinct types keep them from being mixed up.
#pragma once

#include <cstdint>

namespace bv_game {

enum class TankId : uint32_t {};
enum class ProjectileId : uint32_t {};
enum class TriggerId : uint32_t {};
enum class FlagId : uint32_t {};

}  // namespace bv_game
