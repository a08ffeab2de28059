#include "bv_gameplay/client/move_state.hpp"

#include <gtest/gtest.h>

#include <limits>

using bv_gameplay::client::binds::Axis;
using bv_gameplay::client::binds::MouseParams;
using bv_gameplay::client::binds::MoveState;
using bv_gameplay::client::binds::script_digits;
using bv_gameplay::client::binds::Turn;
using bv_gameplay::client::value::Val;

namespace {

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
    double left, right, forward, backward;
    bool reverse;
    float turn, drive;
  };
  const Case cases[] = {
      {"forward", 0, 0, 1, 0, false, 0, 1},
      {"forward and backward cancel", 0, 0, 1, 1, false, 0, 0},
      {"right backward, reverse steering", 0, 1, 0, 1, true, -1, -1},
      {"right forward, reverse steering", 0, 1, 1, 0, true, 1, 1},
      {"right backward, plain steering", 0, 1, 0, 1, false, 1, -1},
      {"left and a held value that is not 1", 0.5, 0, 0, 0, false, -0.5f, 0},
  };
  for (const auto& c : cases) {
    MoveState state;
    state.set_axis(Axis::Left, c.left);
    state.set_axis(Axis::Right, c.right);
    state.set_axis(Axis::Forward, c.forward);
    state.set_axis(Axis::Backward, c.backward);
    state.set_axis(Axis::Up, 1);  // kept, not read
    const auto move = take(state, c.reverse);
    EXPECT_EQ(move.turn, c.turn) << c.name;
    EXPECT_EQ(move.drive, c.drive) << c.name;
  }
  MoveState state;
  state.set_axis(Axis::Down, 7);
  EXPECT_EQ(state.move_down, 7.0f);
  EXPECT_EQ(take(state), bv_game::vehicle::Move{});
}

TEST(MoveState, TurnKeysStoreTheSpeed) {
  MoveState state;
  state.turn(Turn::Right, 1, 0.1);
  EXPECT_EQ(state.turn_right, 0.1f);
  EXPECT_EQ(take(state).turret_yaw, 0.1f);
  state.turn(Turn::Right, 0, 0.1);
  EXPECT_EQ(state.turn_right, 0.0f);
  state.turn(Turn::PanDown, 1, 0.25);
  state.turn(Turn::PanUp, 1, 0.5);
  EXPECT_EQ(take(state).turret_pitch, -0.25f);
  state.turn(Turn::Left, 1e-50, 0.3);  // a value that is 0 as a float stores 0
  EXPECT_EQ(state.turn_left, 0.0f);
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
  EXPECT_EQ(state.trigger_counts[0], 4u);
}

TEST(MoveState, ALongSessionsTriggerCountKeepsItsParity) {
  // A million presses and releases, and the wrap of the count, still tell held from released.
  for (const std::uint32_t start : {999'999u, 0xFFFF'FFFFu}) {
    MoveState state;
    state.trigger_counts[0] = start;  // odd: held
    auto last = static_cast<std::int32_t>(start);
    EXPECT_TRUE(state.take_move(false, last).fire) << start;
    ASSERT_TRUE(state.trigger(0));  // released
    EXPECT_TRUE(state.take_move(false, last).fire) << start;
    EXPECT_FALSE(state.take_move(false, last).fire) << start;
  }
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
    state.mouse_yaw(c.movement, MouseParams{c.sensitivity, c.fov, 0});
    EXPECT_EQ(state.aim().first, c.want) << c.sensitivity << " " << c.fov;
  }
}

TEST(MoveState, MouseAccumulatesClampsAndIsTakenOnce) {
  MoveState state;
  const MouseParams mouse{1, 90, 1};
  for (int i = 0; i < 100; ++i) state.mouse_yaw(100, mouse);
  EXPECT_EQ(state.aim().first, 3.14f);
  for (int i = 0; i < 100; ++i) state.mouse_pitch(100, mouse);  // inverted
  EXPECT_EQ(state.aim().second, -3.14f);

  const auto move = take(state);
  EXPECT_EQ(move.turret_yaw, 3.14f);
  EXPECT_EQ(move.turret_pitch, -3.14f);
  EXPECT_EQ(state.aim(), (std::pair<float, float>{0, 0}));

  state.mouse_yaw(10, MouseParams{0.25, 90, 1});  // yaw ignores inversion
  EXPECT_EQ(state.aim().first, 0.065f);
  state.clear_aim();
  EXPECT_EQ(take(state).turret_yaw, 0);
}

// The mouse path's rounding: six significant digits, read back as the old scripts read them.
TEST(MoveState, ScriptDigitsKeepSixSignificantDigits) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {0.1234567, 0.123457},
      {-2.0 / 3.0, -0.666667},
      {1234567.0, 1234570.0},
      {0.000012345678, 1.23457e-05},
      {static_cast<double>(0.1f), 0.1},  // a float's tail is dropped
      {0.0, 0.0},
      {std::numeric_limits<double>::infinity(), 1.0},    // "1.#INF" reads back as 1
      {-std::numeric_limits<double>::infinity(), -1.0},  // "-1.#INF"
      {std::numeric_limits<double>::quiet_NaN(), 1.0},   // "1.#QNAN"
  };
  for (const Case& c : cases) EXPECT_EQ(script_digits(c.in), c.out) << c.in;
}

// The sum of the movements is rounded again when the tick takes it: 1/3 of a radian is added
// as 0.333333 and read back as the float nearest 0.333333.
TEST(MoveState, TheAimIsTakenWithSixDigits) {
  MoveState state;
  state.yaw = 1.0f / 3.0f;
  EXPECT_EQ(state.aim().first, 0.333333f);
  EXPECT_NE(1.0f / 3.0f, 0.333333f);
}
