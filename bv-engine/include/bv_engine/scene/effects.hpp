// Effect input for the renderer from the definitions and the game: the files worth loading
// ahead of a game, the particle emitters that follow tanks (damage smoke) and projectiles
// (exhaust), and the sprites of projectiles drawn as pictures (trail, exhaust glow, body).
// Nothing here changes the game; without one the per-frame lists are empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <bv_assets/mission/scene_object.hpp>
#include <bv_render/render/view.hpp>
#include <bv_render/sprites.hpp>

#include "bv_engine/game/sim.hpp"

namespace bv_engine::scene {

// An emitter that follows an object of the game; the effect state keeps one alive per key.
struct SmokeEmitter {
  std::uint32_t key = 0;  // a tank's id; a projectile's id with the top bit set
  std::string emitter;    // the emitter definition's name
  bv_render::render::view::Mat4 transform{};
  bv_assets::math::Vec3 velocity;  // of the object, units per second
  friend bool operator==(const SmokeEmitter&, const SmokeEmitter&) = default;
};

inline constexpr std::uint32_t kProjectileKeyBit = 0x80000000u;

struct Preload {
  std::vector<std::filesystem::path> shapes;  // sorted, without duplicates
  std::vector<std::filesystem::path> images;
};

// The shapes (each after its overlay shape, when that loads) and pictures (".png", ".jpg") named
// by the "shape", "brain_shape" and "resource" fields of the definitions, resolved under the
// asset root and mission folder; names that would leave them are skipped.
Preload preload_assets(std::span<const bv_assets::mission::SceneObject> defs, const std::filesystem::path& asset_root,
                       const std::filesystem::path& mission_dir);

// Tanks in world order (damage smoke from the tank's effects definition once its damage reaches
// the start fraction), then projectiles in world order (their exhaust while they fly).
std::vector<SmokeEmitter> smoke_emitters(const game::GameSim* game, float alpha);

// Per projectile drawn as a picture, in world order: five trail sprites from tail to head (when
// it has a trail length and moves), an exhaust glow (when it has one), and its body (unless a
// display shape draws it).
std::vector<bv_render::sprites::Sprite> sprite_projectiles(const game::GameSim* game, float alpha);

}  // namespace bv_engine::scene
