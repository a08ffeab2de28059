/*
 * Copies a move field by field to its wire form and back; the fire button travels as trigger 0,
 * and to_net sets no other trigger.
 */
#include "bv_netgame/replicate/moves.hpp"

namespace bv_netgame::replicate {

snapshot::NetMove to_net(const Move& m) {
  snapshot::NetMove n;
  n.x = m.turn;
  n.y = m.drive;
  n.yaw = m.turret_yaw;
  n.pitch = m.turret_pitch;
  n.triggers[0] = m.fire;
  return n;
}

Move from_net(const snapshot::NetMove& n) {
  Move m;
  m.turn = n.x;
  m.drive = n.y;
  m.turret_yaw = n.yaw;
  m.turret_pitch = n.pitch;
  m.fire = n.triggers[0];
  return m;
}

}  // namespace bv_netgame::replicate
