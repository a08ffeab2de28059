// Placing a tank: levelled at its yaw, stood on the terrain and moved clear of other tanks.
#include "bv_game/world.hpp"

#include <cmath>

namespace bv_game::world {

void World::set_tank_transform(TankId id, Vec3 position, std::optional<Mat3> rotation) {
  Tank* t = tank(id);
  if (!t) return;
  const Vec3 forward = rotation.value_or(t->rotation).cols[1];
  // A forward axis pointing (nearly) straight up or down has no usable yaw.
  float c = 0.0f;
  float e = 1.0f;
  if (!(forward.z * forward.z > 0.9f)) {
    const float len = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    if (len > 0.0f && std::isfinite(len)) {
      c = forward.x / len;
      e = forward.y / len;
    }
  }
  t->rotation = Mat3::from_cols(Vec3{e, -c, 0.0f}, Vec3{c, e, 0.0f}, Vec3{0.0f, 0.0f, 1.0f});
  t->position = position;
  t->spring_velocities = {};
  const HeightField* ground = height_field ? &*height_field : nullptr;
  if (ground) t->position.z = ground->height(position.x, position.y);
  vehicle::update_suspension(*t, t->position, ground, gravity);
  if (config.authoritative) t->position = spawn_clearance(t->position, id);
}

}  // namespace bv_game::world
