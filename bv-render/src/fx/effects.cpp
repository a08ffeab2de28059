/*
 * Simulates particle emitters and explosions and turns their state into sprites for drawing. Names
 * are matched without regard to case and resolved once to indices into the parameter lists taken
 * from the library, so those lists must keep their order. Each step moves the existing particles,
 * lets the live emitters add new ones spread over the step, then advances the clock that
 * explosions are timed by. The sprite list is computed from that state without changing it. All
 * random choices share one generator, so the order of draws is part of the result.
 */
#include "bv_render/fx/effects.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>

namespace bv_render::fx {
namespace {

namespace m = bv_assets::math;

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;

// A whole-number draw in -spread .. spread from one uniform number.
std::int64_t spread_draw(float u, std::int64_t spread) {
  const auto slots = 2 * spread + 1;
  const auto pick = std::min(bv_base::convert::sat_cast<std::int64_t>(u * static_cast<float>(slots)),
                             2 * spread);
  return pick - spread;
}

}  // namespace

Effects::Effects(const FxLibrary& library, FirstSequenceSeconds first_sequence)
    : particle_params_(library.particles),
      emitter_params_(library.emitters),
      explosion_params_(library.explosions),
      first_sequence_(std::move(first_sequence)) {}

// Needs a non-zero rng_, since shifts and xors turn zero into zero for ever. A float holds 24 bits
// exactly, so the largest result is 16777215 / 16777216 and never rounds up to 1.
float Effects::uniform() noexcept {
  // xorshift64*: the top 24 bits of the output make a float in [0, 1).
  rng_ ^= rng_ >> 12;
  rng_ ^= rng_ << 25;
  rng_ ^= rng_ >> 27;
  const std::uint64_t out = rng_ * 0x2545F4914F6CDD1DULL;
  return static_cast<float>(out >> 40) * (1.0f / 16777216.0f);
}

// A NaN or infinite value means full detail and a negative one means none. Zero stops emission,
// because emit_particles needs at least 0.05; values above 1 shorten the time between particles.
void Effects::set_detail(float detail) noexcept {
  if (!std::isfinite(detail)) {
    detail_ = 1.0f;
  } else {
    detail_ = detail <= 0.0f ? 0.0f : detail;
  }
}

// Ids are slot numbers and freed slots are filled first, so an id kept after remove_emitter may
// later refer to a different emitter. When several definitions share a name the first one wins; an
// unknown name gives no id.
std::optional<EmitterId> Effects::add_emitter(std::string_view name, const Attachment& attachment) {
  const auto found = std::find_if(emitter_params_.begin(), emitter_params_.end(), [&](const auto& d) {
    return bv_base::text::iequals(d.name, name);
  });
  if (found == emitter_params_.end()) return std::nullopt;
  EmitterState state;
  state.attachment = attachment;
  state.params = static_cast<std::size_t>(found - emitter_params_.begin());
  const auto free = std::find_if(emitters_.begin(), emitters_.end(), [](const auto& s) { return !s; });
  if (free != emitters_.end()) {
    *free = state;
    return static_cast<EmitterId>(free - emitters_.begin());
  }
  emitters_.emplace_back(state);
  return emitters_.size() - 1;
}

// Don't hold the pointer across add_emitter, which may grow the list, or remove_emitter, which
// ends the object.
EmitterState* Effects::emitter(EmitterId id) noexcept {
  if (id >= emitters_.size() || !emitters_[id]) return nullptr;
  return &*emitters_[id];
}

// Empties the slot instead of erasing it, so the other ids stay valid. Particles already emitted
// live on, as they don't refer to their emitter.
void Effects::remove_emitter(EmitterId id) noexcept {
  if (id < emitters_.size()) emitters_[id].reset();
}

bool Effects::explode(std::string_view name, Vec3 position) {
  const auto found = std::find_if(explosion_params_.begin(), explosion_params_.end(),
                                  [&](const auto& x) { return bv_base::text::iequals(x.name, name); });
  if (found == explosion_params_.end()) return false;
  ExplosionState state;
  std::optional<float> sequence;
  if (const auto* shape = std::get_if<ShapeResource>(&found->resource)) {
    state.shape = shape->path;
    if (first_sequence_) sequence = first_sequence_(shape->path);
  }
  state.params = static_cast<std::size_t>(found - explosion_params_.begin());
  state.start_ms = now_ms_;
  state.life_ms = found->life_ms(sequence);
  state.position = position;
  explosions_.push_back(std::move(state));
  return true;
}

// Old particles move first and by the whole step. New ones are added afterwards and moved only by
// the time left since their birth, so none is moved twice. Explosions are removed after the clock
// has advanced: one with a life of 100 ms goes once 100 ms have passed.
void Effects::advance(std::uint32_t dt_ms) {
  update_particles(0, dt_ms);
  std::erase_if(particles_, [](const Particle& p) { return p.lifetime <= p.age; });
  for (auto& slot : emitters_) {
    if (!slot) continue;
    EmitterState& e = *slot;
    // Saturates: a finished emitter stays finished however long it is kept.
    e.age = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{e.age} + dt_ms, INT32_MAX));
    const auto& d = emitter_params_[e.params];
    // A lifetime of zero or less never ends the emitter.
    if (d.lifetime_ms > 0 && e.age > d.lifetime_ms) e.finished = true;
    if (e.finished) continue;
    const Vec3 current = e.attachment.position;
    const Vec3 previous = e.previous.value_or(current);
    const float len = m::length(e.attachment.axis);
    // A zero or non-finite axis can't be normalised, so such an emitter points straight up.
    const Vec3 axis = (len > 0.0f && std::isfinite(len)) ? e.attachment.axis / len : Vec3{0, 0, 1};
    emit_particles(e, previous, current, axis, dt_ms);
  }
  now_ms_ += dt_ms;
  std::erase_if(explosions_, [&](const ExplosionState& x) { return x.life_ms <= now_ms_ - x.start_ms; });
}

// Velocity is updated before position, and the position uses the new velocity. From rest with
// gravity coefficient 1 and no drag, 100 ms gives a vertical speed of -0.981 and a move of
// -0.0981. `first` lets add_particle advance just the particle it appended.
void Effects::update_particles(std::size_t first, std::uint32_t dt_ms) {
  const float s = static_cast<float>(dt_ms) / 1000.0f;
  for (std::size_t i = first; i < particles_.size(); ++i) {
    Particle& p = particles_[i];
    const auto& def = particle_params_[p.type];
    p.velocity += (p.acceleration - def.drag_coefficient * p.velocity +
                   Vec3{0, 0, -9.81f * def.gravity_coefficient}) * s;
    p.position += p.velocity * s;
    p.age += static_cast<float>(dt_ms);
  }
}

void Effects::emit_particles(EmitterState& e, Vec3 previous, Vec3 current, Vec3 axis,
                             std::uint32_t dt_ms) {
  const auto& d = emitter_params_[e.params];
  // Runs on each way out, even when nothing is emitted, so an emitter that comes back into range
  // doesn't spread particles along the path from where it was last active.
  const auto done = [&] { e.previous = current; };
  if (d.particles.empty()) return done();
  float h = detail_;
  // Detail falls with the square of the camera distance: at 500 units and detail 1, h is 0.75. The
  // negated test below also stops on NaN.
  if (camera_) h = (1'000'000.0f - m::length_squared(current - *camera_)) * detail_ / 1'000'000.0f;
  if (!(h >= 0.05f)) return done();

  // The cross product with a parallel vector is zero, so an axis close to Z is crossed with Y
  // instead.
  const Vec3 perpendicular = std::fabs(axis.z) < 0.9f ? m::normalize_or_zero(m::cross(axis, {0, 0, 1}))
                                                      : m::normalize_or_zero(m::cross(axis, {0, 1, 0}));
  const auto dt = static_cast<std::int64_t>(dt_ms);
  const auto at = [&](std::int64_t t) {
    const float f = dt <= 0 ? 1.0f : static_cast<float>(t) / static_cast<float>(dt);
    return current * f + previous * (1.0f - f);
  };
  std::int64_t w = e.wait;
  // `wait` is the time until the next birth, carried between steps. With a 30 ms period and 100 ms
  // steps, births fall at 30, 60 and 90, leaving a wait of 20; the next step has births at 20, 50
  // and 80 and leaves 10.
  if (w != 0) {
    if (w > dt) {
      e.wait = static_cast<std::int32_t>(w - dt);
      e.clock += dt_ms;
      return done();
    }
    e.clock += static_cast<std::uint32_t>(w);
    add_particle(d, e, at(w), axis, perpendicular, dt - w);
    e.wait = 0;
  }
  // Dividing by h thins out emission: a 20 ms period at h = 0.5 becomes 40 ms.
  const auto k = static_cast<std::int64_t>(
      bv_base::convert::sat_cast<std::int32_t>(static_cast<float>(d.ejection_period_ms) / h));
  const std::int64_t c = d.period_variance_ms;
  const auto interval = [&]() -> std::int64_t {
    if (c <= 0) return std::max<std::int64_t>(k, 1);
    const auto l = spread_draw(uniform(), c) + k;
    return l < 2 ? 1 : l;  // never below 1 ms, so the loop always moves on
  };
  while (w < dt) {
    const std::int64_t l = interval();
    const std::int64_t n = w + l;
    if (n > dt) {
      e.wait = static_cast<std::int32_t>(n - dt);
      e.clock += static_cast<std::uint32_t>(dt - w);
      break;
    }
    e.clock += static_cast<std::uint32_t>(l);
    add_particle(d, e, at(n), axis, perpendicular, dt - n);
    w = n;
  }
  done();
}

void Effects::add_particle(const EmitterParams& d, const EmitterState& e, Vec3 start, Vec3 axis,
                           Vec3 perpendicular, std::int64_t remaining_ms) {
  if (particles_.size() >= kMaxParticles) return;
  const std::size_t n = d.particles.size();
  // Needs a non-empty list, which emit_particles has checked; n - 1 would wrap round at zero.
  const auto pick = std::min(bv_base::convert::sat_cast<std::size_t>(uniform() * static_cast<float>(n)), n - 1);
  const std::size_t type = d.particles[pick];
  const auto& p = particle_params_[type];
  const float theta = d.theta_min + uniform() * (d.theta_max - d.theta_min);
  const float phi = uniform() * d.phi_variance +
                    (static_cast<float>(e.clock) / 1000.0f) * d.phi_reference_vel;
  // The axis is first tilted by theta and then turned about itself by phi. The reference velocity
  // makes the direction sweep with the emitter's clock: 90 degrees a second after 2000 ms adds 180
  // degrees.
  const Vec3 tilted = m::rotate(m::from_axis_angle(perpendicular, theta * kDegrees), axis);
  const Vec3 direction = m::rotate(m::from_axis_angle(axis, phi * kDegrees), tilted);
  const float speed = d.ejection_velocity + uniform() * 2.0f * d.velocity_variance - d.velocity_variance;
  std::int64_t variation = 0;
  if (p.lifetime_variance_ms >= 1) variation = spread_draw(uniform(), p.lifetime_variance_ms);
  // At least 1 ms, because sprites() divides by the lifetime.
  const auto lifetime = std::max<std::int64_t>(p.lifetime_ms + variation, 1);
  const float spin = p.spin_speed + p.spin_random_min + uniform() * (p.spin_random_max - p.spin_random_min);
  // A particle whose whole life passes inside the rest of this step is never drawn, whether it
  // is moved over that rest or left where it was born: after a long step (a frame that took
  // seconds) a burst of them would make the next frame slower still. Its numbers are drawn
  // all the same, so the particles that follow are the ones they would have been.
  if (static_cast<float>(lifetime) <= static_cast<float>(remaining_ms)) return;

  Particle particle;
  particle.type = type;
  particle.position = start + direction * d.ejection_offset;
  particle.velocity = direction * speed + p.inherit_velocity * e.velocity;
  particle.acceleration = p.constant_acceleration * particle.velocity;
  particle.lifetime = static_cast<float>(lifetime);
  particle.spin = spin;
  particles_.push_back(particle);
  // Catches the particle up from its birth to the end of the step. It can't expire in doing so, as
  // shorter-lived ones were dropped above.
  if (remaining_ms > 0 && !d.override_advance) {
    update_particles(particles_.size() - 1, static_cast<std::uint32_t>(remaining_ms));
  }
}

std::vector<sprites::Sprite> Effects::sprites() const {
  std::vector<sprites::Sprite> out;
  out.reserve(particles_.size() + explosions_.size());
  for (const auto& particle : particles_) {
    const auto& p = particle_params_[particle.type];
    const float t = particle.age / particle.lifetime;
    // Past the last key the particle keeps the last key's look.
    std::size_t k = 3;
    float g = 1.0f;
    // Finds the first key at or after t and blends from the key before it. With times 0, 0.5, 1, 1
    // and t = 0.25, k is 1 and g is 0.5, halfway between the first two looks.
    for (std::size_t i = 1; i < 4; ++i) {
      if (t <= p.times[i]) {
        k = i;
        const float span = p.times[i] - p.times[i - 1];
        // Equal or out-of-order key times take the later key.
        g = span > 0.0f ? std::clamp((t - p.times[i - 1]) / span, 0.0f, 1.0f) : 1.0f;
        break;
      }
    }
    sprites::Sprite s;
    s.texture = p.texture;
    for (std::size_t c = 0; c < 4; ++c) {
      s.colour[c] = p.colors[k - 1][c] + g * (p.colors[k][c] - p.colors[k - 1][c]);
    }
    s.size = p.sizes[k - 1] + g * (p.sizes[k] - p.sizes[k - 1]);
    s.position = particle.position;
    s.rotation = particle.age * particle.spin / 1000.0f * kDegrees;
    s.blend = p.inverse_alpha ? sprites::SpriteBlend::Alpha : sprites::SpriteBlend::Additive;
    out.push_back(std::move(s));
  }
  for (const auto& x : explosions_) {
    const auto& def = explosion_params_[x.params];
    const auto* image = std::get_if<ImageResource>(&def.resource);
    // Explosions whose resource is a shape make no sprite here.
    if (!image) continue;
    const double g = std::clamp((now_ms_ - x.start_ms) / std::max<double>(def.duration_ms, 1.0), 0.0, 1.0);
    sprites::Sprite s;
    s.texture = image->path;
    s.colour = {1, 1, 1, 1};
    s.size = static_cast<float>((1.0 - g) * def.start_size + g * def.end_size);
    s.position = x.position;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace bv_render::fx
