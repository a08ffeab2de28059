/*
 * Builds the particle, emitter and explosion tables from parsed definition objects. Each reader
 * starts from a default-constructed record and overwrites a field when its key is present and
 * usable, so missing keys keep the defaults. Emitters refer to particles by index into the
 * finished particle table, which is why that table is filled first and must not be reordered
 * afterwards. Names and class names are compared without regard to case.
 */
#include "bv_render/fx/library.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <bv_assets/data/defs/effects.hpp>
#include <bv_assets/data/defs/tuning.hpp>
#include <bv_assets/resolve.hpp>
#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_base/words.hpp>

namespace bv_render::fx {
namespace {

using bv_base::text::iequals;
namespace records = bv_assets::data::defs;
using records::tuning::key;

// Keys the effect records have no field for: they travel in the records' extra pairs.
constexpr std::string_view kParticleWindKey = "wind_coefficient";
constexpr std::string_view kParticleSpinSpeedKey = "spin_speed";
constexpr std::string_view kEmitterLifetimeKey = "lifetime_ms";

// Gives nothing both for a missing key and for text that parse_float turns into no number, so the
// callers treat the two alike and use their fallback.
std::optional<float> number(const SceneObject& o, std::string_view key) {
  const auto value = o.get(key);
  if (!value) return std::nullopt;
  return bv_assets::mission::parse_float(bv_base::text::trim(*value));
}

float real(const SceneObject& o, std::string_view key, float fallback) {
  return number(o, key).value_or(fallback);
}

// The value passes through a float, so whole numbers above 16777216 may lose their last digits:
// 16777217 reads as 16777216.
std::int32_t integer(const SceneObject& o, std::string_view key, std::int32_t fallback) {
  const auto n = number(o, key);
  return n ? bv_base::convert::sat_cast<std::int32_t>(*n) : fallback;
}

// A written path under the asset root; a path the file-system rules refuse gives an empty one.
std::filesystem::path asset_path(const std::filesystem::path& root, std::string_view written) {
  return bv_assets::resolve_contained(root, root, written).value_or(std::filesystem::path{});
}

ParticleParams read_particle(const std::filesystem::path& root, const SceneObject& o) {
  using D = records::ParticleDef;
  ParticleParams p;
  p.name = o.name;
  p.texture = asset_path(root, o.get(key<&D::texture>).value_or(""));
  p.spin_random_min = real(o, key<&D::spin_random_min>, p.spin_random_min);
  p.spin_random_max = real(o, key<&D::spin_random_max>, p.spin_random_max);
  // The key lists are numbered on from the list's key: colors0, colors1 ...
  for (std::size_t k = 0; k < 4; ++k) {
    const auto colour = o.floats(fmt::format("{}{}", key<&D::colors>, k));
    // A colour with fewer than four numbers is ignored as a whole and the default for that key
    // stays; numbers after the fourth are dropped.
    if (colour.size() >= 4) std::copy_n(colour.begin(), 4, p.colors[k].begin());
    p.sizes[k] = real(o, fmt::format("{}{}", key<&D::sizes>, k), p.sizes[k]);
    p.times[k] = real(o, fmt::format("{}{}", key<&D::times>, k), p.times[k]);
  }
  p.drag_coefficient = real(o, key<&D::drag_coefficient>, p.drag_coefficient);
  p.wind_coefficient = real(o, kParticleWindKey, p.wind_coefficient);
  p.gravity_coefficient = real(o, key<&D::gravity_coefficient>, p.gravity_coefficient);
  p.inherit_velocity = real(o, key<&D::inherit_velocity>, p.inherit_velocity);
  p.constant_acceleration = real(o, key<&D::constant_acceleration>, p.constant_acceleration);
  p.lifetime_ms = integer(o, key<&D::lifetime_ms>, p.lifetime_ms);
  p.lifetime_variance_ms = integer(o, key<&D::lifetime_variance_ms>, p.lifetime_variance_ms);
  p.spin_speed = real(o, kParticleSpinSpeedKey, p.spin_speed);
  p.inverse_alpha = flag(o, key<&D::inverse_alpha>, p.inverse_alpha);
  return p;
}

// Turns the list of particle names into indices. Names without a definition are skipped, so the
// list can end up empty, and such an emitter emits nothing. A name written twice is stored twice,
// which doubles its chance in the even pick that Effects::add_particle makes.
EmitterParams read_emitter(std::span<const ParticleParams> particles, const SceneObject& o) {
  using D = records::EmitterDef;
  EmitterParams e;
  e.name = o.name;
  for (const auto piece : bv_base::text::words(o.get(key<&D::particles>).value_or(""))) {
    const auto found = std::find_if(particles.begin(), particles.end(),
                                    [&](const ParticleParams& p) { return iequals(p.name, piece); });
    if (found != particles.end()) {
      e.particles.push_back(static_cast<std::size_t>(found - particles.begin()));
    }
  }
  e.theta_min = real(o, key<&D::theta_min>, e.theta_min);
  e.theta_max = real(o, key<&D::theta_max>, e.theta_max);
  // A period below 2 ms becomes 1 ms: never zero, so emission always moves on.
  if (const auto period = number(o, key<&D::ejection_period_ms>)) {
    const auto ms = bv_base::convert::sat_cast<std::int32_t>(*period);
    e.ejection_period_ms = ms < 2 ? 1 : ms;
  }
  e.period_variance_ms = integer(o, key<&D::period_variance_ms>, e.period_variance_ms);
  e.ejection_velocity = real(o, key<&D::ejection_velocity>, e.ejection_velocity);
  e.velocity_variance = real(o, key<&D::velocity_variance>, e.velocity_variance);
  e.ejection_offset = real(o, key<&D::ejection_offset>, e.ejection_offset);
  e.phi_reference_vel = real(o, key<&D::phi_reference_vel>, e.phi_reference_vel);
  e.phi_variance = real(o, key<&D::phi_variance>, e.phi_variance);
  e.lifetime_ms = integer(o, kEmitterLifetimeKey, e.lifetime_ms);
  e.override_advance = flag(o, key<&D::override_advances>, e.override_advance);
  return e;
}

// The length is tested first because size() - 4 would wrap round for a shorter text.
bool ends_with_dts(std::string_view text) {
  return text.size() >= 4 && iequals(text.substr(text.size() - 4), ".dts");
}

// The written name alone decides between shape and image, not the resolved path or the file's
// content. A path that is refused still sets the kind, with an empty path, while a missing or
// blank resource leaves the default.
ExplosionParams read_explosion(const std::filesystem::path& root, const SceneObject& o) {
  using D = records::ExplosionDef;
  ExplosionParams x;
  x.name = o.name;
  const auto resource = bv_base::text::trim(o.get(key<&D::resource>).value_or(""));
  if (!resource.empty()) {
    auto path = asset_path(root, resource);
    if (ends_with_dts(resource)) {
      x.resource = ShapeResource{std::move(path)};
    } else {
      x.resource = ImageResource{std::move(path)};
    }
  }
  if (const auto sound = o.get(key<&D::sound>)) x.sound = std::string(*sound);
  x.start_size = real(o, key<&D::start_size>, x.start_size);
  x.end_size = real(o, key<&D::end_size>, x.end_size);
  x.duration_ms = real(o, key<&D::duration_ms>, x.duration_ms);
  return x;
}

}  // namespace

// For a shape with a known first sequence, the duration acts as a multiplier of the sequence's
// length: 2.5 seconds and duration_ms 1000 give 2500 ms. In all other cases it is the life in
// milliseconds itself. The result is at least 1; NaN is tested apart because std::max(life, 1.0)
// would return it.
double ExplosionParams::life_ms(std::optional<float> first_sequence_seconds) const noexcept {
  const double b = std::holds_alternative<ShapeResource>(resource) && first_sequence_seconds
                       ? static_cast<double>(*first_sequence_seconds)
                       : 1.0;
  const double life = b * static_cast<double>(duration_ms);
  return std::isnan(life) ? 1.0 : std::max(life, 1.0);
}

// Goes over the definitions once for each kind and ignores other classes. The order of declaration
// is kept, and since the lookups take the first match, an earlier definition hides a later one of
// the same name.
FxLibrary FxLibrary::from_defs(const std::filesystem::path& asset_root,
                               std::span<const SceneObject> defs) {
  FxLibrary lib;
  // Particles first, so an emitter may name particle types declared after it.
  for (const auto& o : defs) {
    if (iequals(o.class_name, records::ParticleDef::record_name)) {
      lib.particles.push_back(read_particle(asset_root, o));
    }
  }
  for (const auto& o : defs) {
    if (iequals(o.class_name, records::EmitterDef::record_name)) {
      lib.emitters.push_back(read_emitter(lib.particles, o));
    }
  }
  for (const auto& o : defs) {
    if (iequals(o.class_name, records::ExplosionDef::record_name)) {
      lib.explosions.push_back(read_explosion(asset_root, o));
    }
  }
  return lib;
}

// The pointer refers into this library's own list, so it lasts only as long as that list is
// unchanged. An unknown name gives null.
const ExplosionParams* FxLibrary::explosion(std::string_view name) const noexcept {
  for (const auto& x : explosions) {
    if (iequals(x.name, name)) return &x;
  }
  return nullptr;
}

// The word "true" in any case, or a non-zero number, gives true. The fallback is for a missing key
// alone: a key that is present but holds no number gives false, even when the fallback is true.
bool flag(const SceneObject& object, std::string_view key, bool fallback) {
  const auto value = object.get(key);
  if (!value) return fallback;
  if (value->size() == 4 && iequals(*value, "true")) return true;
  const auto n = bv_assets::mission::parse_float(bv_base::text::trim(*value));
  return n && *n != 0.0f;
}

}  // namespace bv_render::fx
