// The player's own tank predicted over the slope below bv1_5's first spawn point while three
// bots from the neighbouring spawn points come at it: a server world and a predicting client
// world of the mission exchange the real wire forms (snapshots, input messages, replicated
// records) over connections whose datagrams pass through the seeded link simulator, on the
// link profiles players meet. The predicted tank has to agree with the server's so closely
// that no correction shows as a jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_base/text.hpp>
#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_net/testing/link_end.hpp>

#include "bv_engine/game/sim.hpp"
#include "bv_engine/game/transform.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/mission_exec.hpp"
#include "bv_engine/session/session_step.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/simlink.hpp"
#include "bv_netgame/proto.hpp"
#include "bv_netgame/replicate/client.hpp"
#include "bv_netgame/replicate/server.hpp"

namespace bv_engine::session {
namespace {

namespace rp = bv_netgame::replicate;
namespace proto = bv_netgame::proto;
namespace ev = bv_game::world::event;
using bv_net::addr::SocketAddr;
using bv_net::conn::Lane;
using bv_net::simlink::LinkParams;
using bv_net::time::Duration;

constexpr std::uint32_t kToken = 0x51;
// 12.8 s: the tank crosses the slope and the edge of the spawn plateau, and the bots reach it.
constexpr int kTicks = 400;

// One end: its connection, the simulator in front of its socket, and the socket's queues.
using End = bv_net::testing::LinkEnd;

struct Profile {
  const char* name;
  std::optional<LinkParams> link;  // one way, both ways
  float p99_limit;                 // metres
  std::uint64_t seeds;             // drives, each with its own draws of the link's delays and losses
};

// Where the player starts and which bots come at the tank from the next spawn points.
struct Start {
  std::size_t spawn;  // the player's spawn point, in the mission's order
  const char* bot_tank;
  const char* bot_ai;
  bool stands = false;  // the player stands still for 90 ticks out of every 180, from the start
  // A bot (of `bot_tank`) made on the server at this tick, 0.7 m from the own tank's centre
  // along `spawn_way` in the tank's frame, as the rules may spawn one onto a tank on its point.
  std::optional<int> spawn_on_own_at{};
  bv_assets::math::Vec3 spawn_way{1, 0, 0};
};

// The client's frames on a busy machine: each lasts an even draw between the two lengths (ms)
// and runs the ticks that have come due, several at once.
struct Frames {
  std::uint64_t shortest_ms;
  std::uint64_t longest_ms;
};

// The first spawn point, above the slope, with medium bots.
constexpr Start kFirstSpawn{0, "MediumTank", "BronzeMediumAI"};

// What one drive showed.
struct Drive {
  bv_netgame::predict::PredictStats stats;
  std::size_t tank_contacts = 0;      // server steps in which the own tank met a bot
  float furthest_x = -1e9f;           // of the server's tank
  std::size_t moves = 0;              // ticks in which the player drove
  std::size_t unpredicted_moves = 0;  // of them, ticks the own tank was not predicted
  float drawn_jump = 0.0f;            // the largest jump of the drawn tank that its steps do not explain
  float still_speed = 0.0f;           // the server's tank's largest speed in a step it did not move in
  float ram_speed = 0.0f;             // the fastest a bot drove into the own tank on the server
  float ack_speed_error = 0.0f;       // the largest speed error of the prediction at an acknowledged move
  // The largest distance between where the last replay before the server took a move put the
  // tank after it and where the server's tank stood after it.
  float replay_gap = 0.0f;
  std::size_t held_steps = 0;  // server steps that found no move of the driving player and held the last one
};

bv_assets::math::Vec3 words_vec(const std::vector<std::uint32_t>& w, std::size_t at) {
  return {std::bit_cast<float>(w[at]), std::bit_cast<float>(w[at + 1]), std::bit_cast<float>(w[at + 2])};
}

// The 99th percentile of the position errors of the mispredicted moves (the figure the
// prediction statistics line shows).
float p99(std::vector<float> v) {
  if (v.empty()) return 0.0f;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::floor(static_cast<double>(v.size() - 1) * 0.99))];
}

// The player drives from the first spawn point down its slope, turning now and then, aiming
// and firing, with three bots at the next spawn points. As in the engine's game step, the
// player drives once the client knows the tank it controls. The player's tank is made before
// the bots', as after the bots of a running game were destroyed and made again: the server steps
// them after it. (Three bots made before the player, as a player who has just joined meets
// them, fight each other here and never reach the player's tank.)
Drive drive(host::EngineHost& host, const std::optional<LinkParams>& link, std::uint64_t seed, const Start& setup,
            const std::optional<Frames>& frames = std::nullopt) {
  Drive out;
  auto server_built = game::GameSim::build(host.fs.root(), host.play.mission_dir, *host.play.mission, game::tick::declared_defs(host.defs), 1);
  auto client_built = game::GameSim::build(host.fs.root(), host.play.mission_dir, *host.play.mission, game::tick::declared_defs(host.defs), 1000);
  if (!server_built || !client_built) {
    ADD_FAILURE() << "no world";
    return out;
  }
  game::GameSim& server = *server_built;
  game::GameSim& client = *client_built;
  client.world.config.authoritative = false;
  client.world.config.predict_boosts = true;
  client.world.config.predict_fire = true;

  std::vector<bv_game::geom::Affine> spawns;
  for (const auto& [id, object] : host.play.mission->objects) {
    if (bv_base::text::iequals(object.class_name, "SpawnPoint")) spawns.push_back(game::transform::object_transform(object));
  }
  if (spawns.size() < 4) {
    ADD_FAILURE() << "bv1_5 has " << spawns.size() << " spawn points";
    return out;
  }
  const auto& home = spawns.at(setup.spawn);
  const auto entity = server.add_tank("LightTank", "Player", home.translation, home.matrix);
  if (!entity) {
    ADD_FAILURE() << "no player tank";
    return out;
  }
  const auto own = *server.entities.tank(*entity);
  server.world.set_controlling_client(own, 1);
  for (std::size_t b = 1; b <= 3; ++b) {
    const auto& at = spawns[(setup.spawn + b) % spawns.size()];
    const auto e = server.add_tank(setup.bot_tank, "Bot", at.translation, at.matrix);
    if (e) server.set_ai(*server.entities.tank(*e), setup.bot_ai);
  }

  rp::ServerRep srep;
  rp::ServerShared shared;
  rp::ClientRep crep;
  EngineClientGame cgame(host.defs, host.log, nullptr, client);
  End s(SocketAddr::v4(127, 0, 0, 1, 28000), 11 + 2 * seed, link);
  End c(SocketAddr::v4(127, 0, 0, 1, 40000), 12 + 2 * seed, link);
  s.conn.emplace(c.link->local_addr(), kToken, bv_net::conn::ConnConfig{}, Duration{}, Duration::from_millis(100));
  c.conn.emplace(s.link->local_addr(), kToken, bv_net::conn::ConnConfig{}, Duration{}, Duration::from_millis(100));

  std::optional<bv_assets::math::Vec3> drawn_before;  // the own tank's drawn place at the end of the last tick
  std::optional<bv_assets::math::Vec3> server_before;  // the server's tank's place after the last step
  std::map<std::uint32_t, bv_assets::math::Vec3> server_after;  // by move: the server's tank after it
  std::map<std::uint32_t, bv_assets::math::Vec3> replayed;      // by move: the newest replay's tank after it

  // The server steps every 32 ms, on time.
  const auto server_step = [&](int i, Duration now) {
    for (const auto& m : s.receive(now)) {
      if (m.lane == Lane::Unreliable && !m.bytes.empty() && m.bytes[0] == rp::kInputKind) {
        srep.receive_input(std::span(m.bytes).subspan(1));
      }
    }
    rp::apply_moves(srep, true, own, server.world);
    if (srep.missed_ticks > 0 && crep.control) out.held_steps += 1;
    if (setup.spawn_on_own_at == i) {
      if (const auto* t = server.world.tank(own)) {
        const auto at = t->position + t->rotation * (setup.spawn_way * 0.7f);
        const auto e = server.add_tank(setup.bot_tank, "Bot", at, t->rotation);
        if (e) server.set_ai(*server.entities.tank(*e), setup.bot_ai);
      }
    }
    const auto events = server.world.tick();
    bool met = false;
    for (const auto& e : events) {
      const auto* hit = std::get_if<ev::Collided>(&e);
      const auto* other = hit ? std::get_if<bv_game::world::hit::Tank>(&hit->target) : nullptr;
      if (other && (hit->tank == own || other->id == own)) met = true;
      if (other && other->id == own) out.ram_speed = std::max(out.ram_speed, hit->speed);
    }
    out.tank_contacts += met ? 1 : 0;
    if (const auto* t = server.world.tank(own)) {
      out.furthest_x = std::max(out.furthest_x, t->position.x);
      if (server_before && bv_assets::math::length(t->position - *server_before) < 0.01f) {
        out.still_speed = std::max(out.still_speed, bv_assets::math::length(t->velocity));
      }
      server_before = t->position;
      if (srep.missed_ticks == 0) server_after[srep.last_applied] = t->position;
    }
    rp::capture(shared, server.world, events);
    const auto built = rp::build(srep, server.world, static_cast<std::uint32_t>(own), shared.records, s.conn->next_seq(),
                                 s.conn->take_acked());
    const auto tick = static_cast<std::uint32_t>(server.world.clock / 32);
    for (const auto& r : built.own) (void)s.conn->send(Lane::ReliableOrdered, proto::Msg{proto::RepMsg{tick, r}}.encode(), now);
    for (const auto& [t, r] : built.shared) (void)s.conn->send(Lane::ReliableOrdered, proto::Msg{proto::RepMsg{t, r}}.encode(), now);
    shared.records.clear();
    (void)s.conn->send(Lane::Unreliable, built.snapshot, now);
    (void)s.conn->update(now);
    s.conn->flush(now, *s.link);
  };

  // One engine tick of the client: snapshots and records in, the player's move predicted and
  // sent. The n-th tick the client has run picks the move.
  const auto client_tick = [&](int n, Duration now) {
    for (auto& m : c.receive(now)) {
      if (m.lane == Lane::Unreliable) {
        crep.receive_snapshot(m.bytes);
      } else if (auto msg = proto::Msg::decode(m.bytes)) {
        if (auto* r = std::get_if<proto::RepMsg>(&msg->body)) crep.push(r->tick, std::move(r->rep));
      }
    }
    rp::pre_tick(crep, &cgame);
    // As the game step does: the pose each tank had before this tick, from which it is drawn.
    const auto* before = crep.predict.own ? client.world.tank(crep.predict.own->second) : nullptr;
    const std::optional<std::pair<bv_assets::math::Vec3, bv_assets::math::Mat3>> start =
        before ? std::optional{std::pair{before->position, before->rotation}} : std::nullopt;
    if (start) client.interpolation.poses[crep.predict.own->second] = *start;
    const bool driving = crep.control.has_value();
    if (driving) {
      bv_game::vehicle::Move move;
      move.drive = setup.stands && (n / 90) % 2 == 0 ? 0.0f : 1.0f;
      move.turn = (n / 60) % 3 == 2 ? 1.0f : 0.0f;
      move.turret_yaw = n % 50 < 25 ? 0.02f : -0.015f;
      move.fire = n % 30 == 0;
      rp::push_move(crep, move);
    }
    rp::apply_states(crep, client.world);
    const auto& correction = crep.predict.correction;
    const bool replays = correction && crep.predict.own;
    if (replays && correction->words.size() >= 6) {
      for (const auto& [seq, words] : crep.predict.states) {
        if (seq != correction->ack) continue;
        const float error = bv_assets::math::length(words_vec(words, 3) - words_vec(correction->words, 3));
        out.ack_speed_error = std::max(out.ack_speed_error, error);
      }
    }
    rp::predict(crep, client.world, {});
    if (replays) {
      for (const auto& [seq, words] : crep.predict.states) replayed[seq] = words_vec(words, 0);
    }
    // The tank moves on from where the replay left it after a correction, else from where it
    // stood; the drawn tank moves by as much, and anything more is a jump the player sees.
    std::optional<bv_assets::math::Vec3> stepped_from;
    if (crep.predict.previous_pose) stepped_from = crep.predict.previous_pose->first;
    else if (start) stepped_from = start->first;
    show_prediction(crep.predict, client.interpolation);
    const auto* t = crep.predict.own ? client.world.tank(crep.predict.own->second) : nullptr;
    const auto drawn = t ? std::optional{client.render_pose(*t, 1.0f).first} : std::nullopt;
    if (drawn && drawn_before && start && stepped_from) {
      const float jump = bv_assets::math::length(*drawn - *drawn_before - (t->position - *stepped_from));
      out.drawn_jump = std::max(out.drawn_jump, jump);
    }
    drawn_before = drawn;
    if (driving) {
      out.moves += 1;
      out.unpredicted_moves += crep.predict.own ? 0 : 1;
    }
    (void)client.world.tick();
    if (auto input = rp::input_message(crep, true, c.conn->next_seq())) (void)c.conn->send(Lane::Unreliable, *input, now);
    (void)c.conn->update(now);
    c.conn->flush(now, *c.link);
  };

  // The client's frames: each runs the ticks its length has made due, all at once at its end,
  // as the window's frame does (at most 8; a longer backlog is dropped). Without frame lengths
  // the client ticks right after each server step.
  std::mt19937 frame_draws(static_cast<std::uint32_t>(1000 + seed));
  const auto frame_ms = [&]() -> std::uint64_t {
    if (!frames) return 32;
    return frames->shortest_ms + frame_draws() % (frames->longest_ms - frames->shortest_ms + 1);
  };
  std::uint64_t frame_length = frame_ms();
  std::uint64_t next_frame = 0;  // the end of the frame running now, in ms
  std::uint64_t backlog_ms = 0;
  int client_ticks = 0;
  const auto run_frame = [&](Duration now) {
    backlog_ms += frame_length;
    for (int k = 0; backlog_ms >= 32 && k < 8; ++k, backlog_ms -= 32) client_tick(client_ticks++, now);
    if (backlog_ms >= 32) backlog_ms = 0;
    frame_length = frame_ms();
    next_frame += frame_length;
  };
  const auto carry = [&](Duration now) { bv_net::testing::exchange(s, c, now); };
  for (int i = 0; i < kTicks; ++i) {
    const std::uint64_t step_ms = static_cast<std::uint64_t>(i) * 32;
    // The frames that end before this step; one that ends with it comes after it.
    while (next_frame < step_ms) {
      carry(Duration::from_millis(next_frame));
      run_frame(Duration::from_millis(next_frame));
    }
    carry(Duration::from_millis(step_ms));
    server_step(i, Duration::from_millis(step_ms));
    if (next_frame == step_ms) run_frame(Duration::from_millis(step_ms));
  }
  for (const auto& [seq, at] : replayed) {
    if (const auto it = server_after.find(seq); it != server_after.end()) {
      out.replay_gap = std::max(out.replay_gap, bv_assets::math::length(at - it->second));
    }
  }
  out.stats = crep.predict.stats;
  return out;
}

TEST(OwnTankSlope, PredictionHoldsOverTheSpawnSlopeWithBotsOnEveryLink) {
  bv_base::testing::TempDir tmp("own_tank_slope");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  ASSERT_TRUE(mission::load_dev_mission(host, "missions/bv1_5.ron"));
  ASSERT_TRUE(host.play.mission);

  // At 120 ms the moves the server has not yet taken span a third of a second, in which a bot
  // that drives at the tank can only be foreseen from its last known speed. Carried on through
  // the tank, the guess pinned it between two bots in the replay (all of the move blocked, the
  // tank stopped) where the server's tank drove on: a snap of 2.4-3.4 m in half of these drives.
  // Each link seed draws other delays and losses.
  const Profile profiles[] = {
      {"clean", std::nullopt, 0.5f, 1},
      {"30 ± 5 ms", LinkParams{Duration::from_millis(30), Duration::from_millis(5), 0.0}, 0.5f, 2},
      {"75 ± 15 ms, 2 % loss", LinkParams{Duration::from_millis(75), Duration::from_millis(15), 0.02}, 1.0f, 2},
      {"120 ± 30 ms, 5 % loss", LinkParams{Duration::from_millis(120), Duration::from_millis(30), 0.05}, 1.0f, 8},
  };
  for (const auto& profile : profiles) {
    for (std::uint64_t seed = 0; seed < profile.seeds; ++seed) {
      SCOPED_TRACE(std::string(profile.name) + ", link seed " + std::to_string(seed));
      const Drive d = drive(host, profile.link, seed, kFirstSpawn);
      const auto& st = d.stats;
      const float worst = st.corrections.empty() ? 0.0f : *std::max_element(st.corrections.begin(), st.corrections.end());
      const std::string figures = std::to_string(st.mispredicted) + " of " + std::to_string(st.reconciles) +
                                  " mispredicted, p99 " + std::to_string(p99(st.corrections)) + " m, worst " +
                                  std::to_string(worst) + " m, " + std::to_string(st.snaps) + " snaps, drawn jump " +
                                  std::to_string(d.drawn_jump) + " m";
      // The drive did what it is for: the tank went over the slope and the edge of the plateau
      // (x -107 .. -103), it met the bots, and the prediction compared hundreds of moves.
      EXPECT_GT(d.furthest_x, -103.0f);
      EXPECT_GE(d.tank_contacts, 2u) << "the bots never touched the player's tank";
      EXPECT_GT(st.reconciles, 200u) << figures;
      // The tank is predicted from the player's first move: it never drives before the client
      // can predict it and then jumps to where the prediction puts it.
      EXPECT_GT(d.moves, 300u);
      EXPECT_EQ(d.unpredicted_moves, 0u) << "of " << d.moves << " moves";
      // No server state of the tank lies more than 2 m from the predicted one, the predicted
      // tank never jumps by more than 2 m, and the drawn tank glides: a correction is spread over
      // the following steps.
      EXPECT_LE(worst, 2.0f) << figures;
      EXPECT_EQ(st.snaps, 0u) << figures;
      EXPECT_LE(p99(st.corrections), profile.p99_limit) << figures;
      EXPECT_LE(d.drawn_jump, 0.5f) << figures;
    }
  }
  engine->shutdown();
}

// On a busy machine the client's frames last 40-120 ms, each running the one to four ticks that
// have come due at once: the client's moves leave in bursts, and its snapshots come in bursts.
TEST(OwnTankSlope, PredictionHoldsWithLongUnevenClientFrames) {
  bv_base::testing::TempDir tmp("own_tank_frames");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  ASSERT_TRUE(mission::load_dev_mission(host, "missions/bv1_5.ron"));
  const LinkParams link{Duration::from_millis(120), Duration::from_millis(30), 0.05};
  for (std::uint64_t seed = 0; seed < 3; ++seed) {
    SCOPED_TRACE("link seed " + std::to_string(seed));
    const Drive d = drive(host, link, seed, kFirstSpawn, Frames{40, 120});
    const auto& st = d.stats;
    const float worst = st.corrections.empty() ? 0.0f : *std::max_element(st.corrections.begin(), st.corrections.end());
    const std::string figures = std::to_string(st.mispredicted) + " of " + std::to_string(st.reconciles) +
                                " mispredicted, p99 " + std::to_string(p99(st.corrections)) + " m, worst " +
                                std::to_string(worst) + " m, " + std::to_string(st.snaps) + " snaps, drawn jump " +
                                std::to_string(d.drawn_jump) + " m, " + std::to_string(d.held_steps) +
                                " server steps held the last move";
    // One correction is taken per frame, whose ticks come at once.
    EXPECT_GT(st.reconciles, 100u) << figures;
    EXPECT_EQ(d.unpredicted_moves, 0u) << "of " << d.moves << " moves";
    EXPECT_EQ(st.snaps, 0u) << figures;
    EXPECT_LE(d.drawn_jump, 0.5f) << figures;
    // A step the server takes without a move of the player (the queue ran dry between two
    // bursts) holds the last one: the server's tank drives a step further, a correction of
    // 0.5 m at speed and a jump of as much per step held in a row.
    EXPECT_LE(worst, 0.35f) << figures;
  }
  engine->shutdown();
}

// The spawn point at the edge of the plateau: the tank drops onto the edge and stands there on
// its inner springs with no corner near the ground, which counted it as falling: standing still,
// it gathered fall speed (29 m/s in a few seconds) that it let loose at once when it moved off or
// a bot touched it. When that moment came a step apart on the server and in the prediction (a
// bot's touch, which the client cannot know), the replay threw the drawn tank 2.2-2.3 m with
// corrections under 0.15 m. Light bots come at the tank fastest.
TEST(OwnTankSlope, ATankPerchedOnThePlateauEdgeMovesOffWithoutAJump) {
  bv_base::testing::TempDir tmp("own_tank_edge");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  ASSERT_TRUE(mission::load_dev_mission(host, "missions/bv1_5.ron"));
  const Start edge{6, "LightTank", "BronzeLightAI"};
  const LinkParams link{Duration::from_millis(120), Duration::from_millis(30), 0.05};
  for (std::uint64_t seed = 0; seed < 6; ++seed) {
    SCOPED_TRACE("link seed " + std::to_string(seed));
    const Drive d = drive(host, link, seed, edge);
    const auto& st = d.stats;
    const float worst = st.corrections.empty() ? 0.0f : *std::max_element(st.corrections.begin(), st.corrections.end());
    const std::string figures = std::to_string(st.snaps) + " snaps, worst correction " + std::to_string(worst) +
                                " m, drawn jump " + std::to_string(d.drawn_jump) + " m";
    EXPECT_GT(d.furthest_x, -100.0f) << "the tank left the edge";
    EXPECT_GT(st.reconciles, 200u) << figures;
    EXPECT_EQ(d.unpredicted_moves, 0u);
    EXPECT_LE(d.still_speed, 1.0f) << "a standing tank gathered speed";
    EXPECT_EQ(st.snaps, 0u) << figures;
    EXPECT_LE(worst, 2.0f) << figures;
    // Off the edge the tank drops, and a correction of a few tenths then shows as half a metre.
    EXPECT_LE(d.drawn_jump, 1.0f) << figures;
  }
  engine->shutdown();
}

// A light bot rams the own tank while it stands (as it does while the player clicks in the play
// test): on the server the bot's step stops it at the contact and pushes the standing tank to
// 13 m/s. The client learnt of the push a round trip late, in the server's image of the tank at
// the acknowledged move (in the place predicted, 13 m/s faster), and the replay of the eight
// moves since then threw the drawn tank 2.05 m. The prediction now carries the bot on from its
// newest state and gives the tank the bot's push where that meets it within a few ticks. The
// replay from the server's image rejoins the server's path move for move.
TEST(OwnTankSlope, ABotRammingTheStandingTankPushesItInThePrediction) {
  bv_base::testing::TempDir tmp("own_tank_ram");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  ASSERT_TRUE(mission::load_dev_mission(host, "missions/bv1_5.ron"));
  const Start standing{3, "LightTank", "BronzeLightAI", true};
  const LinkParams link{Duration::from_millis(75), Duration::from_millis(15), 0.02};
  for (std::uint64_t seed = 0; seed < 3; ++seed) {
    SCOPED_TRACE("link seed " + std::to_string(seed));
    const Drive d = drive(host, link, seed, standing);
    const auto& st = d.stats;
    const float worst = st.corrections.empty() ? 0.0f : *std::max_element(st.corrections.begin(), st.corrections.end());
    const std::string figures = "ram " + std::to_string(d.ram_speed) + " m/s, speed error at the acknowledged move " +
                                std::to_string(d.ack_speed_error) + " m/s, worst correction " + std::to_string(worst) +
                                " m, replay gap " + std::to_string(d.replay_gap) + " m, drawn jump " +
                                std::to_string(d.drawn_jump) + " m";
    EXPECT_GT(d.ram_speed, 10.0f) << figures;
    EXPECT_GT(st.reconciles, 200u) << figures;
    EXPECT_EQ(st.snaps, 0u) << figures;
    EXPECT_LE(d.drawn_jump, 0.5f) << figures;
    EXPECT_LE(worst, 0.1f) << figures;
    // Within a step of driving (0.3 m): a replay a move out of step or from the predicted speed
    // misses the server's path by more.
    EXPECT_LE(d.replay_gap, 0.2f) << figures;
  }
  engine->shutdown();
}

// A bot (re)spawned onto the standing own tank (0.7 m between their centres), as the rules may
// spawn one on the point the player stands on: on the server the separation rule pushes the two
// apart and neither can drive until they no longer overlap. The prediction meets the bot's image
// in the same way, also when the player drives off while the two still overlap. (A tank driving
// at speed is stopped dead by such a spawn, news the client hears a round trip late: a jump of
// the server's making that no prediction can foresee.)
TEST(OwnTankSlope, ABotSpawnedOnTheStandingTankPartsFromItAsOnTheServer) {
  bv_base::testing::TempDir tmp("own_tank_spawn");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  ASSERT_TRUE(mission::load_dev_mission(host, "missions/bv1_5.ron"));
  // The player stands for the first 90 ticks, then drives ahead.
  struct Case {
    const char* name;
    int at;  // tick of the spawn
    bv_assets::math::Vec3 way;
  };
  const Case cases[] = {
      {"beside, the player standing on", 40, {1, 0, 0}},
      {"beside, the player driving off while they overlap", 86, {1, 0, 0}},
      {"ahead, the player driving into it while they overlap", 86, {0, 1, 0}},
  };
  const LinkParams link{Duration::from_millis(75), Duration::from_millis(15), 0.02};
  for (const auto& k : cases) {
    Start setup{0, "LightTank", "BronzeLightAI", true};
    setup.spawn_on_own_at = k.at;
    setup.spawn_way = k.way;
    for (std::uint64_t seed = 0; seed < 3; ++seed) {
      SCOPED_TRACE(std::string(k.name) + ", link seed " + std::to_string(seed));
      const Drive d = drive(host, link, seed, setup);
      const auto& st = d.stats;
      const float worst = st.corrections.empty() ? 0.0f : *std::max_element(st.corrections.begin(), st.corrections.end());
      const std::string figures = std::to_string(st.mispredicted) + " of " + std::to_string(st.reconciles) +
                                  " mispredicted, worst correction " + std::to_string(worst) + " m, " +
                                  std::to_string(st.snaps) + " snaps, drawn jump " + std::to_string(d.drawn_jump) + " m";
      EXPECT_GE(d.tank_contacts, 1u) << "the bot never met the player's tank";
      EXPECT_GT(st.reconciles, 200u) << figures;
      EXPECT_EQ(st.snaps, 0u) << figures;
      EXPECT_LE(worst, 1.0f) << figures;
      EXPECT_LE(d.drawn_jump, 0.5f) << figures;
    }
  }
  engine->shutdown();
}

// What the prediction hands the drawing after each step: the pose the replay left the tank in,
// once, and the offset while it lasts; an offset of a tank that is no longer the own one goes.
TEST(OwnTankDrawing, TheDrawingTakesThePredictionsPoseAndOffset) {
  using bv_assets::math::Quat;
  using bv_assets::math::Vec3;
  const bv_game::TankId own{7};
  const bv_game::TankId old{3};
  bv_netgame::predict::Predict p;
  game::Interpolation drawn;
  drawn.poses[own] = {Vec3{9, 9, 9}, bv_assets::math::Mat3::identity()};
  drawn.corrections[old] = {Vec3{1, 0, 0}, Quat::identity()};

  p.own = bv_netgame::predict::Own{42, own};
  p.previous_pose = std::pair{Vec3{1, 2, 3}, bv_assets::math::Mat3::identity()};
  p.offset = std::pair{Vec3{0.5f, 0, 0}, Quat::identity()};
  show_prediction(p, drawn);
  EXPECT_EQ(drawn.poses.at(own).first.x, 1.0f);
  ASSERT_EQ(drawn.corrections.size(), 1u);
  EXPECT_EQ(drawn.corrections.at(own).first.x, 0.5f);
  EXPECT_FALSE(p.previous_pose) << "a replayed pose is drawn from once";

  // The next step without a correction: the pose the game step kept stays; the offset decays.
  drawn.poses[own] = {Vec3{4, 4, 4}, bv_assets::math::Mat3::identity()};
  p.offset = std::pair{Vec3{0.25f, 0, 0}, Quat::identity()};
  show_prediction(p, drawn);
  EXPECT_EQ(drawn.poses.at(own).first.x, 4.0f);
  EXPECT_EQ(drawn.corrections.at(own).first.x, 0.25f);

  p.offset.reset();
  show_prediction(p, drawn);
  EXPECT_TRUE(drawn.corrections.empty());
  p.offset = std::pair{Vec3{0.5f, 0, 0}, Quat::identity()};
  p.own.reset();
  show_prediction(p, drawn);
  EXPECT_TRUE(drawn.corrections.empty()) << "no own tank, no offset";
}

}  // namespace
}  // namespace bv_engine::session
