// The live effect state of one mission: emitters attached to game objects, the particles they
// emit and the running explosions. CPU only, advanced in whole milliseconds, and deterministic
// for a given sequence of calls: one generator drives every random draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <bv_assets/math.hpp>

#include "bv_render/fx/library.hpp"
#include "bv_render/sprites.hpp"

namespace bv_render::fx {

using bv_assets::math::Vec3;

// Index of an emitter slot.
using EmitterId = std::size_t;

// New particles past this many live ones are dropped, so a definition with a tiny period and a
// long life cannot grow the list without bound.
inline constexpr std::size_t kMaxParticles = 16384;

// Where an emitter sits: its emission axis (need not be unit) and its position, world.
struct Attachment {
  Vec3 axis{0, 0, 1};
  Vec3 position;
};

struct EmitterState {
  std::optional<Vec3> previous;  // position at the end of the last emitting step
  Attachment attachment;
  std::size_t params = 0;  // index into emitter_params
  Vec3 velocity;           // world units per second, written by the engine
  std::int32_t wait = 0;   // ms until the next particle is due
  std::uint32_t clock = 0; // ms of emitting (turns the ejection pattern)
  std::int32_t age = 0;    // ms since added
  bool finished = false;   // its lifetime has passed
};

struct Particle {
  std::size_t type = 0;  // index into particle_params
  Vec3 position;
  Vec3 velocity;
  Vec3 acceleration;
  float age = 0.0f;       // ms
  float lifetime = 0.0f;  // ms
  float spin = 0.0f;      // degrees per second

  bool operator==(const Particle&) const = default;
};

struct ExplosionState {
  std::optional<std::filesystem::path> shape;
  std::size_t params = 0;  // index into explosion_params
  double start_ms = 0.0;
  double life_ms = 0.0;
  Vec3 position;
};

// The length in seconds of a shape's first sequence, none when the shape does not load or has
// no sequence. Supplied by the owner of the shape cache.
using FirstSequenceSeconds = std::function<std::optional<float>(const std::filesystem::path&)>;

class Effects {
 public:
  Effects(const FxLibrary& library, FirstSequenceSeconds first_sequence);

  // A new emitter of the first definition of that name (ASCII case ignored) in the first free
  // slot; none when no definition has the name.
  std::optional<EmitterId> add_emitter(std::string_view name, const Attachment& attachment);
  // The live emitter of `id`, or null for a free or unknown slot.
  EmitterState* emitter(EmitterId id) noexcept;
  void remove_emitter(EmitterId id) noexcept;

  // Starts the explosion of that name at `position`; false when no definition has the name.
  bool explode(std::string_view name, Vec3 position);

  // One step of `dt_ms` milliseconds.
  void advance(std::uint32_t dt_ms);

  // The particles, then the image explosions, as sprites.
  std::vector<sprites::Sprite> sprites() const;

  void set_camera(std::optional<Vec3> camera) noexcept { camera_ = camera; }
  // The density factor: non-finite gives 1, 0 or less gives 0.
  void set_detail(float detail) noexcept;

  const std::vector<Particle>& particles() const noexcept { return particles_; }
  const std::vector<ExplosionState>& explosions() const noexcept { return explosions_; }
  double now_ms() const noexcept { return now_ms_; }

 private:
  float uniform() noexcept;
  void update_particles(std::size_t first, std::uint32_t dt_ms);
  void emit_particles(EmitterState& e, Vec3 previous, Vec3 current, Vec3 axis, std::uint32_t dt);
  void add_particle(const EmitterParams& d, const EmitterState& e, Vec3 start, Vec3 axis,
                    Vec3 perpendicular, std::int64_t remaining_ms);

  std::vector<ParticleParams> particle_params_;
  std::vector<EmitterParams> emitter_params_;
  std::vector<ExplosionParams> explosion_params_;
  FirstSequenceSeconds first_sequence_;
  std::vector<std::optional<EmitterState>> emitters_;
  std::vector<Particle> particles_;
  std::vector<ExplosionState> explosions_;
  std::optional<Vec3> camera_;
  std::uint64_t rng_ = 0x2545F4914F6CDD1DULL;
  float detail_ = 1.0f;
  double now_ms_ = 0.0;
};

}  // namespace bv_render::fx
