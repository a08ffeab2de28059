// The coloured point lights the game view adds each frame: flashes where explosions go off,
// glows of power-up and boost pads that follow their animated textures, glows around projectiles
// that trail an emitter without a sprite, and the flickering lamps of the mission's props
// (lanterns and drifting embers), at most 16, the strongest for the viewer first. Also the
// glowing sprites that rise from the embers.
//
// Pictures and shapes that cannot be found or decoded never fail an update: they give default
// colours, a black material or no lamp. Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <bv_assets/math.hpp>
#include <bv_render/fx/library.hpp>
#include <bv_render/pose.hpp>
#include <bv_render/render/dynamic.hpp>
#include <bv_render/render/renderer.hpp>
#include <bv_render/scene.hpp>
#include <bv_render/sprites.hpp>

#include "bv_engine/gfx/trigger_anim.hpp"

namespace bv_engine::dynlights {

using bv_assets::math::Vec3;
using Rgb = std::array<float, 3>;
using bv_render::render::PointLight;

inline constexpr std::size_t kMaxLights = bv_render::render::kMaxPointLights;
inline constexpr Rgb kFlashColour{1.0f, 0.55f, 0.2f};

struct Flash {
  Vec3 position;
  Rgb colour{};
  float radius = 0.0f;
  float intensity = 0.0f;
  float life = 0.0f;  // seconds
  float age = 0.0f;   // seconds
};

enum class LampKind { Lantern, Ember };

struct PropLamp {
  LampKind kind = LampKind::Lantern;
  float size = 1.0f;  // embers only
  Vec3 position;
  float range = 0.0f;  // the light's radius
  float phase = 0.0f;  // radians
};

// A live projectile as the lights see it.
struct ProjectileGlow {
  std::uint32_t id = 0;
  Vec3 position;
  std::optional<std::filesystem::path> sprite;
  std::string emitter;
};

struct FrameInput {
  std::span<const std::pair<std::string, Vec3>> explosions;  // started since the last frame
  std::span<const bv_render::render::dynamic::DynamicInstance> triggers;
  std::span<const gfx::TriggerAnim> anims;  // parallel to `triggers`
  std::span<const ProjectileGlow> projectiles;
  const bv_render::fx::FxLibrary* library = nullptr;
};

// The lanterns among props: shapes in a folder named "halloween" whose file name starts with
// "lantern" (ASCII case ignored) that load.
std::vector<PropLamp> lantern_lamps(std::span<const std::pair<std::filesystem::path, bv_render::shapes::Mat4>> props);

// The alpha-weighted mean colour of a picture shrunk to fit 32 x 32; black when it does not
// decode.
Rgb mean_colour(const std::filesystem::path& image);

// The colour a flash takes from an explosion picture; kFlashColour when it cannot be found or
// decoded, or is black.
Rgb explosion_colour(const std::filesystem::path& texture);

class DynLights {
 public:
  // Replaces the lamps with the scene's lanterns and one lamp per ember; flashes and the colour
  // caches stay.
  void set_scene(const bv_render::scene::Scene& scene, const std::filesystem::path& asset_root);
  void set_lamps(std::vector<PropLamp> lamps) { lamps_ = std::move(lamps); }

  // Advances by `dt` seconds and gathers the frame's lights, scaled by `brightness` (0..2).
  const std::vector<PointLight>& update(const FrameInput& input, Vec3 camera, float dt, float brightness);

  // Eight rising sprites per ember lamp.
  std::vector<bv_render::sprites::Sprite> wisp_sprites() const;

  // The summed current colour of a shape's animated materials.
  Rgb lamp_colour(const std::filesystem::path& shape, std::span<const bv_render::pose::IflTime> states);

  const std::vector<PointLight>& lights() const noexcept { return lights_; }
  const std::vector<Flash>& flashes() const noexcept { return flashes_; }
  const std::vector<PropLamp>& lamps() const noexcept { return lamps_; }
  float clock() const noexcept { return clock_; }

 private:
  Flash flash_of(const std::string& name, Vec3 at, const bv_render::fx::FxLibrary* library);
  Rgb flash_colour(const std::filesystem::path& texture);

  std::vector<Flash> flashes_;
  std::vector<PointLight> lights_;
  std::vector<PropLamp> lamps_;
  std::filesystem::path ember_sprite_;
  std::map<std::filesystem::path, Rgb> flash_colours_;
  std::map<std::pair<std::filesystem::path, std::string>, std::vector<Rgb>> lamp_timelines_;
  std::map<std::filesystem::path, Rgb> frame_colours_;
  float clock_ = 0.0f;
};

}  // namespace bv_engine::dynlights
