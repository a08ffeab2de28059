// The effect library: a mission's particle, emitter and explosion definitions in typed form,
// read from the declared definition objects once per scene.
//
// Every field is read from the object's field of the same name; a missing field or one that
// does not parse takes the default below. Nothing is reported.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <bv_assets/mission/scene_object.hpp>

namespace bv_render::fx {

using bv_assets::mission::SceneObject;

// One "ParticleDef".
struct ParticleParams {
  std::string name;
  std::filesystem::path texture;  // empty when the written path may not be used
  float spin_random_min = 0.0f;   // degrees per second
  float spin_random_max = 0.0f;
  std::array<std::array<float, 4>, 4> colors{{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}};
  std::array<float, 4> sizes{1, 1, 1, 1};  // world units
  std::array<float, 4> times{0, 1, 2, 2};  // fractions of the particle's life
  float drag_coefficient = 0.0f;           // velocity damping per second
  float wind_coefficient = 0.0f;           // kept; no wind acts on particles
  float gravity_coefficient = 0.0f;        // multiple of 9.81 m/s² pulling down (-z)
  float inherit_velocity = 0.0f;           // share of the emitter's velocity
  float constant_acceleration = 0.0f;      // multiple of the start velocity
  std::int32_t lifetime_ms = 1000;
  std::int32_t lifetime_variance_ms = 0;
  float spin_speed = 0.0f;  // degrees per second
  bool inverse_alpha = false;  // alpha-blended instead of additive

  bool operator==(const ParticleParams&) const = default;
};

// One "EmitterDef".
struct EmitterParams {
  std::string name;
  std::vector<std::size_t> particles;  // indices into the particle table
  float theta_min = 0.0f;              // degrees away from the emitter axis
  float theta_max = 90.0f;
  std::int32_t ejection_period_ms = 100;  // at least 1
  std::int32_t period_variance_ms = 0;
  float ejection_velocity = 2.0f;
  float velocity_variance = 1.0f;
  float ejection_offset = 0.0f;
  float phi_reference_vel = 0.0f;  // degrees per second of emitting
  float phi_variance = 360.0f;     // degrees
  std::int32_t lifetime_ms = 0;    // 0 or less: emits until removed
  bool override_advance = true;    // false: a newborn particle moves over the rest of its step

  bool operator==(const EmitterParams&) const = default;
};

struct NoResource {
  bool operator==(const NoResource&) const = default;
};
struct ImageResource {
  std::filesystem::path path;
  bool operator==(const ImageResource&) const = default;
};
struct ShapeResource {
  std::filesystem::path path;
  bool operator==(const ShapeResource&) const = default;
};
using ExplosionResource = std::variant<NoResource, ImageResource, ShapeResource>;

// One "ExplosionDef".
struct ExplosionParams {
  ExplosionResource resource;
  std::string name;
  std::optional<std::string> sound;  // a sound definition's name, as written
  float start_size = 1.0f;
  float end_size = 1.0f;
  float duration_ms = 1.0f;  // life of an image, or multiple of a shape's first sequence

  // The life in milliseconds: max(b * duration_ms, 1), b the first sequence's length in
  // seconds of the shape when there is one, else 1.
  double life_ms(std::optional<float> first_sequence_seconds) const noexcept;

  bool operator==(const ExplosionParams&) const = default;
};

struct FxLibrary {
  std::vector<ParticleParams> particles;
  std::vector<EmitterParams> emitters;
  std::vector<ExplosionParams> explosions;

  // The library of the definition objects, each list in the objects' order. Texture and shape
  // paths are resolved under `asset_root` by the file-system rules; a path those rules refuse
  // is kept empty (drawn as nothing). Never fails.
  static FxLibrary from_defs(const std::filesystem::path& asset_root,
                             std::span<const SceneObject> defs);

  // The first explosion of that name (ASCII case ignored), or none.
  const ExplosionParams* explosion(std::string_view name) const noexcept;
};

// The boolean reading of a definition field: missing gives `fallback`; exactly "true" in any
// case is true; otherwise true when the trimmed value is a number other than 0.
bool flag(const SceneObject& object, std::string_view key, bool fallback);

}  // namespace bv_render::fx
