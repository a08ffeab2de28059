#include "bv_gameplay/client/move_state.hpp"

#include <gtest/gtest.h>

#include <string>

using bv_gameplay::client::binds::MouseParams;
using bv_gameplay::client::binds::MoveState;
using bv_gameplay::client::value::Val;

namespace {

enum Axis : std::size_t { kLeft, kRight, kForward, kBackward, kUp, kDown };

bv_game::vehicle::Move take(MoveState& state, bool reverse = false) {
  std::int32_t last = 0;
  return state.take_move(reverse, last);
}

}  // namespace

TEST(MoveState, NothingPressedGivesAZeroMove) {
  MoveState state;
  EXPECT_EQ(take(state), bv_game::vehicle::Move{});
}

TEST(MoveState, AxesAndReverseSteering) {
  struct Case {
    const char* name;
    const char *left, *right, *forward, *backward;
    bool reverse;
    float turn, drive;
  };
  const Case cases[] = {
      {"forward", "0", "0", "1", "0", false, 0, 1},
      {"forward and backward cancel", "0", "0", "1", "1", false, 0, 0},
      {"right backward, reverse steering", "0", "1", "0", "1", true, -1, -1},
      {"right forward, reverse steering", "0", "1", "1", "0", true, 1, 1},
      {"right backward, plain steering", "0", "1", "0", "1", false, 1, -1},
      {"left and a held value that is not 1", "0.5", "", "", "", false, -0.5f, 0},
  };
  for (const auto& c : cases) {
    MoveState state;
    state.set_axis(kLeft, c.left);
    state.set_axis(kRight, c.right);
    state.set_axis(kForward, c.forward);
    state.set_axis(kBackward, c.backward);
    state.set_axis(kUp, "1");  // kept, not read
    const auto move = take(state, c.reverse);
    EXPECT_EQ(move.turn, c.turn) << c.name;
    EXPECT_EQ(move.drive, c.drive) << c.name;
  }
  MoveState state;
  state.set_axis(kDown, "7");
  EXPECT_EQ(state.move_down, Val::Text("7"));
  state.set_axis(6, "1");  // no such axis
  EXPECT_EQ(take(state), bv_game::vehicle::Move{});
}

TEST(MoveState, TurnKeysStoreTheSpeed) {
  MoveState state;
  state.turn(1, "1", "0.1");
  EXPECT_EQ(state.turn_right, Val::Text("0.1"));
  EXPECT_EQ(take(state).turret_yaw, 0.1f);
  state.turn(1, "0", "0.1");
  EXPECT_EQ(state.turn_right, Val::Text("0"));
  state.turn(3, "1", "0.25");  // pan down
  state.turn(2, "1", "0.5");   // pan up
  EXPECT_EQ(take(state).turret_pitch, -0.25f);
  state.turn(0, std::string(256, '1'), "0.3");  // too long a value reads as 0
  EXPECT_EQ(state.turn_left, Val::Text("0"));
}

TEST(MoveState, TriggerParityFiresFromPressThroughRelease) {
  MoveState state;
  std::int32_t last = 0;
  // One entry per tick: how many trigger events came before it, and whether it fires.
  struct Tick {
    int events;
    bool fire;
  };
  const Tick ticks[] = {
      {0, false}, {1, true},  // press
      {0, true},              // held
      {1, true},              // release: the count changed
      {0, false}, {2, true},  // press and release within one tick
      {0, false},
  };
  for (const auto& t : ticks) {
    for (int i = 0; i < t.events; ++i) ASSERT_TRUE(state.trigger(0));
    EXPECT_EQ(state.take_move(false, last).fire, t.fire);
  }
  EXPECT_EQ(last, 4);
  EXPECT_FALSE(state.trigger(1));
  EXPECT_EQ(state.trigger_counts[0], Val::Float(4));
}

TEST(MoveState, MouseSensitivityCurve) {
  struct Case {
    double sensitivity, fov, movement;
    float want;
  };
  const Case cases[] = {
      {0.25, 90, 10, 0.065f},   {0.625, 90, 10, 0.115f}, {1, 90, 10, 0.23f},
      {0.25, 45, 10, 0.0325f},  {0, 90, 10, 0.0065f},    {0.5, 90, 1, 0.00983333f},
      {0.25, 90, -10, -0.065f},
  };
  for (const auto& c : cases) {
    MoveState state;
    state.mouse_yaw(std::to_string(c.movement), MouseParams{c.sensitivity, c.fov, 0});
    EXPECT_EQ(state.aim().first, c.want) << c.sensitivity << " " << c.fov;
  }
}

TEST(MoveState, MouseAccumulatesClampsAndIsTakenOnce) {
  MoveState state;
  const MouseParams mouse{1, 90, 1};
  for (int i = 0; i < 100; ++i) state.mouse_yaw("100", mouse);
  EXPECT_EQ(state.aim().first, 3.14f);
  for (int i = 0; i < 100; ++i) state.mouse_pitch("100", mouse);  // inverted
  EXPECT_EQ(state.aim().second, -3.14f);
  state.mouse_yaw(std::string(256, '1'), mouse);  // too long: adds nothing
  EXPECT_EQ(state.aim().first, 3.14f);

  const auto move = take(state);
  EXPECT_EQ(move.turret_yaw, 3.14f);
  EXPECT_EQ(move.turret_pitch, -3.14f);
  EXPECT_EQ(state.aim(), (std::pair<float, float>{0, 0}));

  state.mouse_yaw("10", MouseParams{0.25, 90, 1});  // yaw ignores inversion
  EXPECT_EQ(state.aim().first, 0.065f);
  state.clear_aim();
  EXPECT_EQ(take(state).turret_yaw, 0);
}
