#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bv_netgame/replicate/client.hpp"
#include "bv_netgame/replicate/server.hpp"
#include "bv_game/world.hpp"

namespace rp = bv_netgame::replicate;
using rp::Move;
using Bytes = std::vector<std::uint8_t>;

namespace {

Move drive(float d, bool fire = false) {
  Move m;
  m.drive = d;
  m.fire = fire;
  return m;
}

// A client that has made moves 1..n (move i fires when i is odd, drives forward when i > 2).
rp::InputState client_with(std::uint32_t n) {
  rp::InputState c;
  for (std::uint32_t i = 1; i <= n; ++i) c.sender.push(rp::to_net(drive(i > 2 ? 1.0f : 0.0f, i % 2)));
  return c;
}

Bytes body_of(rp::InputState& c, bool record = false, std::uint16_t packet = 0) {
  auto bytes = rp::input_message(c, record, packet).value();
  EXPECT_EQ(bytes.at(0), rp::kInputKind);
  return Bytes(bytes.begin() + 1, bytes.end());
}

struct WorldWithTank {
  bv_game::world::World world;
  bv_game::TankId tank{};
  WorldWithTank() {
    tank = world.add_tank_at(std::make_shared<bv_game::data::TankParams>(), {0, 0, 0},
                             bv_game::geom::Mat3::identity());
  }
};

}  // namespace

TEST(ServerMoves, QueueKeepsTheNewestEight) {
  rp::ServerRep rep;
  auto c = client_with(8);
  rep.receive_input(body_of(c));
  ASSERT_EQ(rep.moves.size(), 8u);
  for (std::uint32_t i = 9; i <= 11; ++i) c.sender.push(rp::to_net(drive(-1.0f)));
  rep.receive_input(body_of(c));
  ASSERT_EQ(rep.moves.size(), 8u);
  EXPECT_EQ(rep.moves.front().first, 4u) << "the 3 oldest are dropped";
  EXPECT_EQ(rep.moves.back().first, 11u);
  EXPECT_EQ(rep.moves.back().second, drive(-1.0f));
}

// A slow client sends more moves at once than the queue holds. The oldest are dropped, but the
// aim of a move is a turn the player made once: it goes on with the next move, so the turret ends
// where the player aimed it (the drive of a dropped move is left behind).
TEST(ServerMoves, TheAimOfADroppedMoveGoesOnWithTheNextMove) {
  rp::ServerRep rep;
  rp::InputState c;
  float yaw = 0.0f, pitch = 0.0f;
  for (std::uint32_t i = 1; i <= 11; ++i) {
    Move m = drive(1.0f);
    m.turret_yaw = i == 2 ? 0.75f : 0.01f * static_cast<float>(i);
    m.turret_pitch = i == 3 ? -0.5f : 0.0f;
    const Move sent = rp::from_net(rp::to_net(m));
    yaw += sent.turret_yaw;
    pitch += sent.turret_pitch;
    c.sender.push(rp::to_net(m));
    // Two messages arrive before the server's next step: moves 1..8, then 9..11.
    if (i == 8 || i == 11) rep.receive_input(body_of(c));
  }
  ASSERT_EQ(rep.moves.size(), 8u);
  EXPECT_EQ(rep.moves.front().first, 4u);
  float queued_yaw = 0.0f, queued_pitch = 0.0f;
  for (const auto& [seq, move] : rep.moves) {
    queued_yaw += move.turret_yaw;
    queued_pitch += move.turret_pitch;
  }
  EXPECT_NEAR(queued_yaw, yaw, 1e-3f);  // the wire rounds each aim
  EXPECT_NEAR(queued_pitch, pitch, 1e-3f);
  EXPECT_EQ(rep.moves.front().second.drive, 1.0f);
}

TEST(ServerMoves, RepeatsAndBadMessagesChangeNothing) {
  rp::ServerRep rep;
  auto c = client_with(3);
  c.render_time = 10.5;
  const auto first = body_of(c);
  rep.receive_input(first);
  ASSERT_EQ(rep.moves.size(), 3u);
  ASSERT_TRUE(rep.view.has_value());
  EXPECT_EQ(*rep.view, (std::pair<std::uint32_t, double>{3, 10.5}));

  c.render_time = 20.0;
  rep.receive_input(body_of(c));  // the same moves again, a new render time
  EXPECT_EQ(rep.moves.size(), 3u);
  EXPECT_EQ(rep.view->second, 10.5) << "no new move: the report stays";

  auto cut = body_of(c);
  cut.resize(2);
  rep.receive_input(cut);
  rep.receive_input({});
  EXPECT_EQ(rep.moves.size(), 3u);
}

TEST(ServerMoves, OneMovePerStepAndTheLastRepeated) {
  WorldWithTank w;
  rp::ServerRep rep;
  auto c = client_with(1);
  Move aimed = drive(0.0f);
  aimed.turret_yaw = 0.5f;
  aimed.turret_pitch = -0.25f;
  c.sender.push(rp::to_net(aimed));
  rep.receive_input(body_of(c));

  rp::apply_moves(rep, false, w.tank, w.world);
  EXPECT_EQ(rep.moves.size(), 2u) << "nothing is taken while not in the game";

  rp::apply_moves(rep, true, w.tank, w.world);
  EXPECT_EQ(rep.last_applied, 1u);
  EXPECT_TRUE(w.world.tank(w.tank)->move_input.fire);
  rp::apply_moves(rep, true, w.tank, w.world);
  EXPECT_EQ(rep.last_applied, 2u);
  EXPECT_EQ(rep.missed_ticks, 0u);
  const Move applied = w.world.tank(w.tank)->move_input;
  EXPECT_NE(applied.turret_yaw, 0.0f);
  EXPECT_NE(applied.turret_pitch, 0.0f);
  for (std::uint32_t i = 1; i <= 3; ++i) {
    rp::apply_moves(rep, true, w.tank, w.world);
    EXPECT_EQ(rep.missed_ticks, i);
    EXPECT_EQ(rep.last_applied, 2u);
    // The held move keeps its drive and trigger; its aim, a turn made once, is not made again.
    Move held = rep.last_move;
    held.turret_yaw = 0.0f;
    held.turret_pitch = 0.0f;
    EXPECT_EQ(w.world.tank(w.tank)->move_input, held);
    EXPECT_EQ(rep.last_move, applied);
    EXPECT_FALSE(rep.last_move.fire);
  }
  // Without a tank the queue still drains; a tank that is gone is ignored.
  c.sender.push(rp::to_net(drive(1.0f)));
  rep.receive_input(body_of(c));
  rp::apply_moves(rep, true, std::nullopt, w.world);
  EXPECT_EQ(rep.last_applied, 3u);
  EXPECT_EQ(rep.missed_ticks, 0u);
  rp::apply_moves(rep, true, bv_game::TankId{999}, w.world);
}

TEST(ServerMoves, LagEstimate) {
  struct Case {
    std::uint32_t view_seq;
    double render;
    std::int64_t clock;
    std::optional<float> want;  // from no estimate
  };
  // applied move 1; d = view_seq - 1
  const Case cases[] = {
      {1, 10.0, 32 * 20, 11.0f},         // 0 - 10 + 20 + 1
      {5, 10.0, 32 * 20, 15.0f},         // d = 4
      {65, 0.5, 32 * 100, 64.0f},        // capped at 64
      {66, 0.5, 32 * 20, std::nullopt},  // more than 64 ahead
      {0, 0.5, 32 * 20, std::nullopt},   // behind: wraps far ahead
      {1, 500.0, 32 * 20, 0.0f},         // never negative
  };
  for (const auto& c : cases) {
    WorldWithTank w;
    w.world.clock = c.clock;
    rp::ServerRep rep;
    rep.moves.emplace_back(1, Move{});
    rep.view = std::pair{c.view_seq, c.render};
    rp::apply_moves(rep, true, w.tank, w.world);
    EXPECT_EQ(rep.lag, c.want) << c.view_seq << " " << c.render;
  }
  // Smoothing: 0.1 x sample + 0.9 x estimate.
  WorldWithTank w;
  w.world.clock = 32 * 20;
  rp::ServerRep rep;
  rep.lag = 1.0f;
  rep.view = std::pair{std::uint32_t{0}, 10.0};
  rp::apply_moves(rep, true, w.tank, w.world);
  EXPECT_FLOAT_EQ(*rep.lag, 0.1f * 11.0f + 0.9f * 1.0f);
}

TEST(ClientInput, MessageAndSentHistory) {
  rp::InputState idle;
  EXPECT_FALSE(rp::input_message(idle, true, 1).has_value());
  auto acked = client_with(2);
  acked.sender.acked_seq = 2;
  EXPECT_FALSE(rp::input_message(acked, true, 1).has_value()) << "all moves acknowledged";

  auto c = client_with(1);
  c.render_time = -3.0;
  auto body = body_of(c);
  bv_net::bits::BitReader r(body);
  bv_net::input::InputReceiver<bv_netgame::snapshot::NetMove> rx;
  ASSERT_TRUE(rx.receive(r).has_value());
  EXPECT_FALSE(r.read_bool().value()) << "a render time of 0 or less is not reported";

  c.render_time = 1e12;
  body = body_of(c);
  bv_net::bits::BitReader r2(body);
  ASSERT_TRUE(bv_net::input::InputReceiver<bv_netgame::snapshot::NetMove>{}
                  .receive(r2)
                  .has_value());
  EXPECT_TRUE(r2.read_bool().value());
  EXPECT_EQ(r2.read_bits(32).value(), 0xFFFFFFFFu);

  for (std::uint16_t p = 1; p <= 65; ++p) (void)body_of(c, true, p);
  EXPECT_EQ(c.sent.size(), 64u);
  EXPECT_EQ(c.sent.front().first, 2u) << "the 65th push drops the oldest";
  EXPECT_EQ(c.sent.back(), (std::pair<std::uint16_t, std::uint32_t>{65, 1}));
  (void)body_of(c, false, 66);
  EXPECT_EQ(c.sent.size(), 64u);
}

TEST(ServerMoves, StepTakesAMovePerRemoteAndFillsTheLatencyTable) {
  WorldWithTank w;
  const auto second = w.world.add_tank_at(std::make_shared<bv_game::data::TankParams>(), {9, 0, 0},
                                          bv_game::geom::Mat3::identity());
  auto entities = bv_gameplay::entity::EntityTable::starting_at(1);
  const auto driven = entities.insert(w.tank, "", "");
  const auto near = entities.insert(second, "", "");
  w.world.lagcomp.latency[bv_game::TankId{999}] = 1.0f;  // last step's table

  struct Remote {
    std::uint32_t client;
    std::optional<float> lag;
    bool in_game;
  };
  const Remote table[] = {
      {1, 40.0f, true},  // controls the first tank; lag capped at 600 ms
      {2, 3.0f, true},   // no control object: its queue still drains
      {3, 2.0f, false},  // loading: nothing taken
      {4, std::nullopt, true},  // controls the second tank, no estimate yet
  };
  std::vector<rp::ServerRep> reps(std::size(table));
  std::vector<rp::RemoteMoves> remotes;
  for (std::size_t i = 0; i < std::size(table); ++i) {
    reps[i].moves.emplace_back(7, drive(1.0f));
    reps[i].lag = table[i].lag;
    remotes.push_back({table[i].client, &reps[i], table[i].in_game});
  }
  const std::unordered_map<std::uint32_t, rp::EntityId> control = {{1, driven}, {4, near}};
  rp::apply_remote_moves(remotes, control, entities, w.world, true);
  EXPECT_EQ(w.world.lagcomp.latency,
            (std::unordered_map<bv_game::TankId, float>{{w.tank, rp::kMaxWorldLag}}));
  EXPECT_EQ(w.world.tank(w.tank)->move_input, drive(1.0f));
  EXPECT_EQ(w.world.tank(second)->move_input, drive(1.0f));
  EXPECT_TRUE(reps[1].moves.empty());
  EXPECT_EQ(reps[2].moves.size(), 1u);

  rp::apply_remote_moves(remotes, control, entities, w.world, false);
  EXPECT_TRUE(w.world.lagcomp.latency.empty()) << "lag compensation off";
}

namespace {

// How a click fares on its way: the client paces its moves (a tick may send none), each tick's
// input message crosses a link that loses or holds some of them, and the server applies one
// move per step to the tank. Counts the presses the server's tank saw (steps whose trigger is
// down after one whose trigger was up) and the steps with the trigger down.
struct ClickRun {
  const char* name;
  double slack;                     // the server queue the client believes in; 3.5 skips ticks
  std::vector<int> clicks;          // ticks the player clicks (the trigger down that tick only)
  std::vector<int> lost;            // ticks whose input message the link loses
  int stall_from = -1;              // messages of these ticks are held ...
  int stall_to = -1;                // ... and arrive all together after this tick
  int server_pause_from = -1;       // the server's steps find no move from here ...
  int server_pause_to = -1;         // ... to here (its queue ran dry)
};

struct Seen {
  int presses = 0;
  int fire_steps = 0;
};

Seen run_clicks(const ClickRun& run) {
  constexpr int kTicks = 60;
  WorldWithTank w;
  rp::ClientRep client;
  client.predict.slack = run.slack;
  rp::ServerRep server;
  std::vector<Bytes> held;
  Seen seen;
  bool was_down = false;
  int packet = 0;
  for (int t = 0; t < kTicks; ++t) {
    const bool click = std::find(run.clicks.begin(), run.clicks.end(), t) != run.clicks.end();
    rp::push_move(client, drive(1.0f, click));
    if (auto message = rp::input_message(client, true, static_cast<std::uint16_t>(++packet))) {
      Bytes body(message->begin() + 1, message->end());
      const bool lost = std::find(run.lost.begin(), run.lost.end(), t) != run.lost.end();
      if (t >= run.stall_from && t <= run.stall_to) {
        held.push_back(std::move(body));
      } else if (!lost) {
        for (const auto& b : held) server.receive_input(b);
        held.clear();
        server.receive_input(body);
      }
    }
    if (t >= run.server_pause_from && t <= run.server_pause_to) {
      // A step that finds no move: the messages are late.
      auto waiting = std::move(server.moves);
      server.moves.clear();
      rp::apply_moves(server, true, w.tank, w.world);
      server.moves = std::move(waiting);
    } else {
      rp::apply_moves(server, true, w.tank, w.world);
    }
    const bool down = w.world.tank(w.tank)->move_input.fire;
    if (down && !was_down) ++seen.presses;
    if (down) ++seen.fire_steps;
    was_down = down;
  }
  return seen;
}

}  // namespace

// A click is a fact the server must get once, however the link and the pacing treat its move.
TEST(ClickOnALink, EveryClickReachesTheServerOnce) {
  const ClickRun runs[] = {
      {"clean link", 1.0, {5, 20, 40}, {}},
      {"the click's own message lost", 1.0, {5, 20, 40}, {5, 20, 21, 40, 41, 42}},
      {"the click falls on a tick the pacing skips", 3.5, {0, 20, 40}, {}},
      {"skipped tick and lost messages", 3.5, {0, 20, 40}, {1, 2, 20, 21}},
      // Twelve ticks of messages arrive at once: the queue of eight drops the oldest moves.
      {"burst beyond the server's queue", 1.0, {10, 30}, {}, 8, 19},
      // The server runs dry right after the click and holds the last move for five steps.
      {"server holds the click's move", 1.0, {10, 30}, {}, -1, -1, 11, 15},
  };
  for (const auto& run : runs) {
    const Seen seen = run_clicks(run);
    EXPECT_EQ(seen.presses, static_cast<int>(run.clicks.size())) << run.name;
    EXPECT_LE(seen.fire_steps, 2 * static_cast<int>(run.clicks.size()))
        << run.name << ": a click is not held on";
  }
}
