// One tank's step in its order: the input, separation from other tanks, boost and unstuck
// impulses, driving, collisions, pads, flags, then the weapon, damage and corpse. The client's
// prediction runs the same code for its own tank alone.
#include "tank_step.hpp"

#include "bv_game/angle.hpp"
#include "bv_game/bot.hpp"
#include "bv_game/carry.hpp"
#include "bv_game/collide.hpp"
#include "bv_game/pads.hpp"
#include "bv_game/rng.hpp"
#include "bv_game/tank_weapon.hpp"
#include "bv_game/world.hpp"

#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace bv_game::tank_step {

namespace {

float quantise_axis(float v) noexcept {
  if (v < -1.0f) return -1.0f;
  if (v > 1.0f) return 1.0f;
  // The network sends the axis as a byte around 16; a NaN reads as byte 0, a full negative.
  const auto q = bv_base::convert::sat_cast<uint8_t>((v + 1.0f) * 16.0f);
  if (q == 16) return 0.0f;
  return q > 16 ? 1.0f : -1.0f;
}

}  // namespace

Move quantise_move(const Move& move) noexcept {
  Move out;
  out.turn = quantise_axis(move.turn);
  out.drive = quantise_axis(move.drive);
  out.turret_yaw = angle::quantise(move.turret_yaw);
  out.turret_pitch = angle::quantise(move.turret_pitch);
  out.fire = move.fire;
  return out;
}

}  // namespace bv_game::tank_step

namespace bv_game::world {

namespace {

// How near a pad or a flag must come to the tank to be met: half the hull box's diagonal and
// a margin.
float touch_reach(const Tank& tank) {
  const data::TankGeometry& g = vehicle::params_of(tank).geometry;
  return 0.5f * bv_assets::math::length(g.box_max - g.box_min) + 0.1f;
}

}  // namespace

void World::tick_tank_at(std::size_t index) {
  if (index >= tanks.size()) bv_base::fatal("tick_tank_at: tank index out of range");
  // The tank steps in its slot, marked removed meanwhile so that every search passes it over and
  // it never meets itself; nothing in a step adds tanks, so the slot stays where it is. Its own
  // step marks it removed only through corpse_step, the step's last act, when fades_out.
  Tank& tank = tanks[index];
  const bool was_removed = tank.removed;
  tank.removed = true;
  broad_phase.stepping(index);
  tick_tank(tank);
  tank.removed = was_removed || tank_weapon::fades_out(*this, tank);
  broad_phase.moved(index, tank);
}

std::vector<Event> World::step_tank(TankId id, const Move& move) {
  const auto it = std::find_if(tanks.begin(), tanks.end(),
                               [id](const Tank& t) { return t.id == id && !t.removed; });
  if (it == tanks.end()) return {};
  it->move_input = move;
  const std::size_t before = events.size();
  tick_tank_at(static_cast<std::size_t>(it - tanks.begin()));
  std::erase_if(tanks, [](const Tank& t) { return t.removed; });
  std::vector<Event> produced(std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(before)),
                              std::make_move_iterator(events.end()));
  events.resize(before);
  return produced;
}

void World::tick_tank(Tank& tank) {
  const data::TankParams& params = vehicle::params_of(tank);

  // 1. The step's input.
  std::optional<Move> move;
  if (tank.bot) {
    if (config.authoritative) move = ai::think(*this, tank);
  } else if (!config.ignore_player_moves) {
    move = config.quantise_player_moves ? tank_step::quantise_move(tank.move_input) : tank.move_input;
  }

  // 2. The velocity this step starts from.
  tank.prev_velocity = tank.velocity;

  // 3. Separation from other tanks standing in the same place.
  if (config.tank_separation && !tank.faded()) collide::separate(*this, tank);

  // 4. The pose the collision test falls back to.
  const Vec3 start_position = tank.position;
  const Mat3 start_rotation = tank.rotation;

  // 5. Boost: the impulse is added during the last steps of the boost.
  if (tank.boost_ticks > 0) {
    if (pads::boost_steps(params) >= tank.boost_ticks) tank.velocity += tank.boost_velocity;
    tank.boost_ticks -= 1;
  }

  // 6. Unstuck: a tank hanging still in the air for too long gets a random kick.
  if (tank.ground_contact) {
    tank.unstuck_counter = 0;
  } else if (bv_assets::math::length_squared(tank.velocity) >= 0.1f || tank.corpse) {
    tank.unstuck_counter = 0;
  } else {
    if (tank.unstuck_counter < std::numeric_limits<int32_t>::max()) tank.unstuck_counter += 1;
    if (static_cast<int64_t>(tank.unstuck_counter) * 32 > static_cast<int64_t>(params.unstuck_time)) {
      tank.spring_velocities = {};
      if (config.authoritative) {
        const Vec3 kick = rng::random_dir(rng_aux, Vec3{0.0f, 0.0f, 1.0f}, 0.0f, 90.0f, 0.0f, 360.0f);
        tank.velocity += kick * params.unstuck_boost;
      }
    }
  }

  // 7. Driving.
  std::array<float, 2> input{0.0f, 0.0f};
  if (move && !tank.corpse) input = {move->turn, move->drive};
  vehicle::update_move(tank, input, height_field ? &*height_field : nullptr, gravity);

  // 8. Collisions.
  if (!tank.faded()) collide::resolve_move(*this, tank, start_position, start_rotation);

  // 9 and 10. Pads, then flags, within reach.
  const float reach = touch_reach(tank);
  pads::touch(*this, tank, reach);
  carry::touch(*this, tank, reach);

  // 11 to 15: turret and weapon, damage, corpse.
  tank_weapon::finish_step(*this, tank, move, start_rotation);
}

}  // namespace bv_game::world
