// A client predicts its tank with the move it sends; the server steps the tank with that move
// as decoded from the wire. Both must step the tank identically, or every replayed move drifts.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <memory>
#include <vector>

#include "bv_netgame/replicate/moves.hpp"
#include "bv_netgame/snapshot.hpp"
#include "bv_game/angle.hpp"
#include "bv_game/world.hpp"

namespace {

using bv_netgame::snapshot::NetMove;
using bv_game::vehicle::Move;

using bv_netgame::replicate::from_net;
using bv_netgame::replicate::to_net;

// The move as the server decodes it from the client's datagram.
Move sent(const Move& m) {
  bv_net::bits::BitWriter w;
  to_net(m).encode(w);
  const auto bytes = w.finish();
  bv_net::bits::BitReader r(bytes);
  return from_net(NetMove::decode(r).value());
}

// Angles on both sides of every step boundary: each step's own angle (where truncating a
// single-precision product rounds up to the step and a double-precision one does not) and the
// floats next to it.
std::vector<float> boundary_angles(int stride) {
  std::vector<float> out;
  for (int k = -32768; k <= 32767; k += stride) {
    const float a = bv_game::angle::from_steps(static_cast<int16_t>(k));
    out.push_back(a);
    out.push_back(std::nextafter(a, -std::numeric_limits<float>::infinity()));
    out.push_back(std::nextafter(a, std::numeric_limits<float>::infinity()));
  }
  return out;
}

TEST(MovePrediction, DecodedAnglesQuantiseAsThePredictedOnes) {
  std::vector<float> mismatched;
  for (const float a : boundary_angles(1)) {
    Move m;
    m.turret_yaw = a;
    m.turret_pitch = -a;
    const Move got = sent(m);
    if (bv_game::angle::quantise(got.turret_yaw) != bv_game::angle::quantise(a) ||
        bv_game::angle::quantise(got.turret_pitch) != bv_game::angle::quantise(-a)) {
      mismatched.push_back(a);
    }
  }
  EXPECT_TRUE(mismatched.empty()) << mismatched.size() << " angles, the first " << std::setprecision(9)
                                  << mismatched.front();
}

// One tank on its own in a world without gravity or terrain.
struct Side {
  bv_game::world::World world;
  bv_game::TankId id;

  Side() {
    world.gravity = 0.0f;
    auto params = std::make_shared<bv_game::data::TankParams>();
    params->derive_suspension();
    id = world.add_tank_at(params, {0.0f, 0.0f, 0.0f}, bv_game::geom::Mat3::identity());
  }
  const bv_game::vehicle::Tank& step(const Move& m) {
    auto* t = world.tank(id);
    t->turret_yaw = 0.0f;  // a fresh turret each time, so no input is lost to the clamp
    t->turret_pitch = 0.0f;
    world.set_move(id, m);
    world.tick();
    return *world.tank(id);
  }
};

TEST(MovePrediction, DecodedMoveStepsATankAsThePredictedMove) {
  Side client;
  Side server;
  ASSERT_TRUE(client.world.config.quantise_player_moves);
  ASSERT_TRUE(server.world.config.quantise_player_moves);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> angles = boundary_angles(7);
  angles.insert(angles.end(), {0.0f, -0.0f, 1e-5f, 3.14f, 3.15f, -3.15f, 6.2832f, 100.0f, nan, inf, -inf});
  const float axes[] = {-1.5f, -1.0f, -0.01f, 0.0f, 0.05f, 0.0625f, 0.5f, 1.7f, nan};

  std::size_t mismatched = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    Move m;
    m.turret_yaw = angles[i];
    m.turret_pitch = angles[angles.size() - 1 - i];
    m.turn = axes[i % std::size(axes)];
    m.drive = axes[(i / 3) % std::size(axes)];
    const auto& predicted = client.step(m);
    const auto& stepped = server.step(sent(m));
    const bool same = predicted.turret_yaw == stepped.turret_yaw && predicted.turret_pitch == stepped.turret_pitch &&
                      predicted.drive_input == stepped.drive_input && predicted.position == stepped.position &&
                      predicted.rotation == stepped.rotation && predicted.velocity == stepped.velocity;
    if (!same && mismatched++ < 3) {
      ADD_FAILURE() << "yaw " << m.turret_yaw << " pitch " << m.turret_pitch << " steps the turret to "
                    << predicted.turret_yaw << "/" << predicted.turret_pitch << " on the client but to "
                    << stepped.turret_yaw << "/" << stepped.turret_pitch << " on the server";
    }
  }
  EXPECT_EQ(mismatched, 0u);
}

}  // namespace
