/*
 * Builds the sprites and smoke emitters that accompany tanks and projectiles, and gathers the
 * assets to load before play. The frame builders read the simulation without changing it and blend
 * projectile positions by alpha, from the previous tick at 0 to the current one at 1.
 * smoke_emitters joins damaged tanks and projectile exhausts in one list, while sprite_projectiles
 * draws projectiles whose resource is an image, with their trail and glow. Both give an empty list
 * for a null simulation.
 */
#include "bv_engine/scene/effects.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <bv_assets/resolve.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_render/pose.hpp>

#include "bv_engine/scene/shapes.hpp"
#include "matrix.hpp"

namespace bv_engine::scene {

namespace {

namespace sprites = bv_render::sprites;
using bv_assets::math::Vec3;
using matrix::operator*;

// The trail's sprites from the tail to the head: how far back along the trail length, opacity,
// size as a fraction of the sprite scale.
struct TrailSprite {
  float back, opacity, size;
};
// With a trail length of 2 and a sprite scale of 0.5, the first entry sits 2 units behind the
// projectile at size 0.2 and the last one 0.4 behind at size 0.44.
constexpr std::array<TrailSprite, 5> kTrail{{{1.0f, 0.10f, 0.40f},
                                             {0.8f, 0.24f, 0.52f},
                                             {0.6f, 0.38f, 0.64f},
                                             {0.4f, 0.52f, 0.76f},
                                             {0.2f, 0.66f, 0.88f}}};

// -v / |v|, or `fallback` when 1 / |v| is not a finite positive number.
Vec3 behind(Vec3 v, Vec3 fallback) {
  // A zero velocity makes this infinite and an overflowing length makes it 0; both take the
  // fallback.
  const float inverse = 1.0f / bv_assets::math::length(v);
  return std::isfinite(inverse) && inverse > 0.0f ? -v * inverse : fallback;
}

void add_unique_sorted(std::vector<std::filesystem::path>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void tank_smoke(const game::GameSim& game, float alpha, std::vector<SmokeEmitter>& out) {
  for (const auto& tank : game.world.tanks) {
    if (!game.entities.of_tank(tank.id) || !tank.params) continue;
    const std::string_view name = game.fx_value(tank.id, "damage_emitter").value_or(std::string_view{});
    const std::string_view node = game.fx_value(tank.id, "damage_emitter_node").value_or(std::string_view{});
    const float start = bv_base::legacy::atof_f32(game.fx_value(tank.id, "damage_emitter_start").value_or(""));
    // Smoke begins once damage reaches the given fraction of damage_amount: start 0.5 with an
    // amount of 100 smokes from 50 damage on.
    if (name.empty() || tank.removed || start * tank.params->damage_amount > tank.damage) continue;
    // Stays the tank's own origin when the shape or the node is not found, so the emitter is still
    // made.
    auto at = matrix::kIdentity;
    if (const auto path = game_path(game, tank.params->shape)) {
      if (const auto shape = bv_render::pose::shape(*path)) {
        if (const auto n = bv_render::pose::node_transform(*shape, {}, node.empty() ? "smoke1" : node)) at = *n;
      }
    }
    const auto [position, rotation] = game.render_pose(tank, alpha);
    // The node's transform applies first, in shape space, and the tank's pose then places it in
    // the world.
    out.push_back({static_cast<std::uint32_t>(tank.id), std::string(name), matrix::affine(rotation, position) * at,
                   tank.velocity});
  }
}

void projectile_exhaust(const game::GameSim& game, float alpha, std::vector<SmokeEmitter>& out) {
  for (const auto& p : game.world.projectiles) {
    if (!p.params || p.params->emitter.empty() || p.removed || p.stopped_at) continue;
    const Vec3 d = behind(p.velocity, {0, 0, -1});
    const Vec3 position = p.position * alpha + p.prev_position * (1.0f - alpha) + d * p.params->exhaust_offset;
    // The added bit keeps a projectile's key apart from that of a tank with the same id number.
    out.push_back({static_cast<std::uint32_t>(p.id) | kProjectileKeyBit, p.params->emitter,
                   matrix::affine(matrix::shortest_rotation({0, 0, 1}, d), position), p.velocity});
  }
}

sprites::Sprite sprite(std::filesystem::path image, std::array<float, 4> colour, Vec3 position, float size,
                       bool additive) {
  sprites::Sprite s;
  s.texture = std::move(image);
  s.colour = colour;
  s.position = position;
  s.size = size;
  s.blend = additive ? sprites::SpriteBlend::Additive : sprites::SpriteBlend::Alpha;
  return s;
}

}  // namespace

Preload preload_assets(std::span<const bv_assets::mission::SceneObject> defs, const std::filesystem::path& asset_root,
                       const std::filesystem::path& mission_dir) {
  Preload out;
  for (const auto& def : defs) {
    for (const std::string_view key : {"shape", "brain_shape", "resource"}) {
      const auto value = def.get(key);
      // The last four characters are taken as the extension below, so a shorter value must stop
      // here.
      if (!value || value->size() < 4) continue;
      const auto path = bv_assets::resolve_contained(asset_root, mission_dir, *value);
      if (!path) continue;
      const std::string extension = bv_base::text::ascii_lower(value->substr(value->size() - 4));
      if (extension == ".dts") {
        // trigger_overlay may draw this companion shape, so it is listed along with the main one.
        if (const auto overlay = overlay_path(*path)) out.shapes.push_back(*overlay);
        out.shapes.push_back(*path);
      } else if (extension == ".png" || extension == ".jpg") {
        out.images.push_back(*path);
      }
    }
  }
  add_unique_sorted(out.shapes);
  add_unique_sorted(out.images);
  return out;
}

std::vector<SmokeEmitter> smoke_emitters(const game::GameSim* game, float alpha) {
  std::vector<SmokeEmitter> out;
  if (!game) return out;
  tank_smoke(*game, alpha, out);
  projectile_exhaust(*game, alpha, out);
  return out;
}

std::vector<sprites::Sprite> sprite_projectiles(const game::GameSim* game, float alpha) {
  std::vector<sprites::Sprite> out;
  if (!game) return out;
  constexpr std::array<float, 4> kEmber{1.0f, 0.8f, 0.45f, 1.0f};
  for (const auto& p : game->world.projectiles) {
    // Projectiles for which is_dts holds are built as shapes by dynamic_shapes_with_ifl instead.
    if (!p.params || p.removed || p.stopped_at || p.params->resource.empty() || p.params->is_dts()) continue;
    const auto& params = *p.params;
    const auto image = game_path(*game, params.resource);
    if (!image) continue;
    const Vec3 at = p.position * alpha + p.prev_position * (1.0f - alpha);
    const float speed = bv_assets::math::length(p.velocity);
    const float scale = params.sprite_scale;

    if (params.trail_length > 0.0f && speed > 0.001f) {
      const float age = static_cast<float>(static_cast<double>(game->world.clock - p.spawn_time) / 1000.0);
      // The trail is no longer than the distance flown at the present speed, so a fresh shot does
      // not trail back past its launch point. At speed 50, 0.032 s after spawning and with alpha
      // 0.5 it is 0.048 * 50 = 2.4, even if trail_length is 5.
      float length = std::min(params.trail_length, (age + 0.032f * alpha) * speed);
      if (std::isnan(length)) length = params.trail_length;
      const Vec3 d = -p.velocity / speed;
      for (const auto& [back, opacity, size] : kTrail) {
        out.push_back(sprite(*image, {1.0f, 0.8f, 0.45f, opacity}, at + d * length * back, scale * size, true));
      }
    }
    if (!params.exhaust_glow.empty() && params.exhaust_glow_size > 0.0f) {
      if (const auto glow = game_path(*game, params.exhaust_glow)) {
        const Vec3 g = behind(p.velocity, {0, 0, -1});
        // The id shifts the phase so that glows fired together do not flicker in step; the two
        // sines below keep the size factor between 0.8 and 1.2.
        const double b = 0.032 * alpha + static_cast<double>(game->world.clock) / 1000.0 +
                         0.37 * static_cast<double>(static_cast<std::uint32_t>(p.id));
        const auto size = static_cast<float>(1.0 + 0.12 * std::sin(37.0 * b) + 0.08 * std::sin(61.0 * b + 1.3)) *
                          params.exhaust_glow_size;
        out.push_back(sprite(*glow, kEmber, at + g * params.exhaust_offset, size, true));
      }
    }
    // A display shape takes the place of this plain sprite, while the trail and glow above do not
    // depend on it.
    if (params.display_shape.empty()) out.push_back(sprite(*image, {1, 1, 1, 1}, at, scale, false));
  }
  return out;
}

}  // namespace bv_engine::scene
