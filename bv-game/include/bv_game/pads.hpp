// Pads of a mission: power-ups and plain pads, boost pads and volcanoes.
#pragma once

#include "bv_game/data.hpp"
#include "bv_game/geom.hpp"
#include "bv_game/ids.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace bv_game::vehicle {
struct Tank;
}
namespace bv_game::world {
class World;
}

namespace bv_game::pads {

using geom::Affine;
using geom::Vec3;

// A pick-up or plain pad.
struct PowerUp {
  std::shared_ptr<const data::PowerUpParams> params;
};

// A boost pad and its current state.
struct Boost {
  std::optional<int64_t> state_end;  // ms; none: the state lasts until the rules change it
  std::shared_ptr<const data::BoostParams> params;
  uint32_t state = 0;  // index of the current boost state
};

// A volcano: when it erupts next, which zone is in focus and how many rocks it still throws.
struct VolcanoState {
  std::shared_ptr<const data::VolcanoParams> params;
  int64_t next_eruption = 0;  // ms
  uint32_t zone_cursor = 0;
  uint32_t rocks_left = 0;

  // A zone index 0..4 drawn from the zone weights with the world generator `rng`; none when
  // no zone weighs anything or the draw falls past the last zone.
  std::optional<uint32_t> pick_zone(int32_t& rng) const;
};

// The kind of a pad; the volcano case carries the volcano's state.
using TriggerKind = std::variant<PowerUp, Boost, VolcanoState>;

// A pad animation started by the rules.
struct UserThread {
  std::string sequence;
  int64_t start = 0;  // ms
  uint32_t thread = 0;
  float value = 0.0f;
  friend bool operator==(const UserThread&, const UserThread&) = default;
};

struct Trigger {
  TriggerId id{};
  std::string name;
  data::TriggerShape shape;
  Affine transform;
  TriggerKind kind;
  bool on = true;
  int64_t off_until = 0;  // ms
  std::optional<UserThread> user_thread;

  // The pad's power-up part: the power-up parameters of a plain pad, the part inside the boost
  // or volcano parameters otherwise. A pad built without parameters reads as the defaults.
  const data::PowerUpParams& power_up() const noexcept;
  bool is_boost() const noexcept { return std::holds_alternative<Boost>(kind); }
  // World-space direction of a boost pad's push (not normalised).
  Vec3 boost_direction() const;
};

// Steps of a boost's push on a tank of these parameters: at least 1, and small enough that
// twice it stays an i32. The push is spread over that many steps at the end of the boost.
int32_t boost_steps(const data::TankParams& params);

// The tank's step meets the pads whose box lies within `reach` of its position: the first
// pad it enters that is on pushes it (a boost pad, in a world that decides outcomes or
// predicts boosts) or reports it (a power-up, in a world that decides outcomes, which may
// switch the pad off for a while); leaving every pad reports leaving the last one entered.
void touch(world::World& world, vehicle::Tank& tank, float reach);

// The pads' part of the world step, in a world that decides outcomes: switched-off pads come
// back on, boost pads move on to their next state, volcanoes erupt rocks at the mission's
// named zones.
void step(world::World& world);

}  // namespace bv_game::pads
