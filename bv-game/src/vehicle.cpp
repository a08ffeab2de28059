// Tank special members (copies share the parameter records and copy the bot brain) and the
// checked parameter access.
#include "bv_game/vehicle.hpp"

#include "bv_game/bot.hpp"

#include <bv_base/fatal.hpp>

#include <utility>

namespace bv_game::vehicle {

Tank::Tank() = default;

Tank::Tank(TankId id_, std::shared_ptr<const data::TankParams> params_, Vec3 position_, Mat3 rotation_)
    : id(id_), params(std::move(params_)), position(position_), rotation(rotation_) {}

// Each field is listed by hand, so a new field left out of this list would silently take its
// default in copies. The params record is shared with the source, while the bot is duplicated, so
// the two tanks' brains change independently afterwards.
Tank::Tank(const Tank& other)
    : id(other.id),
      corpse(other.corpse),
      removed(other.removed),
      replicated(other.replicated),
      params(other.params),
      position(other.position),
      rotation(other.rotation),
      velocity(other.velocity),
      prev_velocity(other.prev_velocity),
      drive_input(other.drive_input),
      turret_yaw(other.turret_yaw),
      turret_pitch(other.turret_pitch),
      spring_velocities(other.spring_velocities),
      spring_offsets(other.spring_offsets),
      damage(other.damage),
      corpse_age(other.corpse_age),
      move_input(other.move_input),
      weapon(other.weapon),
      prev_weapon(other.prev_weapon),
      last_fire(other.last_fire),
      ammo(other.ammo),
      prev_ammo(other.prev_ammo),
      burst_left(other.burst_left),
      shots_fired(other.shots_fired),
      dry_fires(other.dry_fires),
      boost_velocity(other.boost_velocity),
      boost_ticks(other.boost_ticks),
      unstuck_counter(other.unstuck_counter),
      team(other.team),
      name(other.name),
      controlling_client(other.controlling_client),
      last_attacker(other.last_attacker),
      current_pad(other.current_pad),
      carried_flag(other.carried_flag),
      death_anim(other.death_anim),
      bot(other.bot ? std::make_unique<ai::Bot>(*other.bot) : nullptr),
      ground_contact(other.ground_contact),
      settled(other.settled),
      trigger_released(other.trigger_released),
      brain_ejected(other.brain_ejected) {}

// Copies first and then moves the finished copy in, so an exception while duplicating the bot or
// the name leaves this tank as it was.
Tank& Tank::operator=(const Tank& other) {
  if (this != &other) {
    Tank copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Defaulted here, where bot.hpp makes ai::Bot a complete type for destroying the bot. Being
// noexcept also lets a growing std::vector move its tanks instead of copying each brain.
Tank::Tank(Tank&& other) noexcept = default;
Tank& Tank::operator=(Tank&& other) noexcept = default;
Tank::~Tank() = default;

// Stops the program when the record is null, as it is in a moved-from tank. The reference is good
// only while something still holds the record.
const data::TankParams& params_of(const Tank& tank) {
  if (!tank.params) bv_base::fatal("tank without parameters");
  return *tank.params;
}

}  // namespace bv_game::vehicle
