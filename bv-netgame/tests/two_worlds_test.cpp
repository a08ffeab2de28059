// A server world and a client world exchange the real wire forms (snapshots, input messages,
// replicated records as session messages) over connections whose datagrams pass through the
// link simulator: the client predicts its own tank and shows the other one between snapshots.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bv_netgame/proto.hpp"
#include "bv_netgame/replicate/client.hpp"
#include "bv_netgame/replicate/server.hpp"
#include "bv_game/world.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/simlink.hpp"
#include "bv_net/testing/link_end.hpp"
#include "fake_client_game.hpp"

namespace rp = bv_netgame::replicate;
namespace proto = bv_netgame::proto;
using bv_net::addr::SocketAddr;
using bv_net::conn::Lane;
using bv_net::time::Duration;
using bv_game::geom::Vec3;

namespace {

constexpr std::uint32_t kToken = 0x7A11;
constexpr int kTicks = 2000;

bv_game::terrain::HeightField flat_ground() {
  return bv_game::terrain::HeightField(std::vector<float>(64 * 64, 0.0f), 64, 8.0f);
}

// One end: its connection, the simulator in front of its socket, and the socket's queues.
using End = bv_net::testing::LinkEnd;

std::shared_ptr<bv_game::data::TankParams> tank_type(const char* name) {
  auto p = std::make_shared<bv_game::data::TankParams>();
  p->name = name;
  p->derive_suspension();
  return p;
}

// The player's input of tick i: drives, turns and aims in a changing pattern.
bv_game::vehicle::Move player_move(int i) {
  bv_game::vehicle::Move m;
  m.drive = (i / 150) % 3 == 2 ? -1.0f : 1.0f;
  m.turn = static_cast<float>((i / 40) % 3) - 1.0f;
  m.turret_yaw = (i % 50 < 25) ? 0.02f : -0.015f;
  m.turret_pitch = (i % 80 < 40) ? 0.01f : -0.01f;
  return m;
}

// The server drives the other tank in wide curves.
bv_game::vehicle::Move remote_move(int i) {
  bv_game::vehicle::Move m;
  m.drive = 1.0f;
  m.turn = (i / 60) % 2 == 0 ? 1.0f : 0.0f;
  return m;
}

struct Result {
  std::uint64_t reconciles = 0;
  std::uint64_t mispredicted = 0;
  float worst_remote = 0.0f;  // world units between shown and server position
  std::size_t compared = 0;
  std::uint64_t accepted = 0;
  std::uint64_t missed_steps = 0;  // server steps without a fresh move of the client
  float own_travel = 0.0f;         // how far the tanks got on the server
  float other_travel = 0.0f;
  std::size_t announced = 0;  // control objects reported to the client glue
};

Result run(std::optional<bv_net::simlink::LinkParams> link) {
  const std::map<std::string, std::shared_ptr<bv_game::data::TankParams>> types = {
      {"Scout", tank_type("Scout")}, {"Heavy", tank_type("Heavy")}};

  bv_game::world::World server(flat_ground());
  const auto own = server.add_tank_at(types.at("Scout"), {100, 100, 0}, bv_game::geom::Mat3::identity());
  const auto other = server.add_tank_at(types.at("Heavy"), {300, 300, 0}, bv_game::geom::Mat3::identity());
  server.set_controlling_client(own, 1);
  rp::ServerRep srep;
  rp::ServerShared shared;
  std::map<std::uint32_t, Vec3> server_other;  // server tick -> the other tank's position

  bv_netgame::testing::FakeClientGame game;
  game.w = bv_game::world::World(flat_ground());
  game.w.config.authoritative = false;
  game.w.config.predict_fire = true;
  game.w.config.predict_boosts = true;
  game.tank_types = types;
  game.defs = {"Scout", "Heavy"};
  auto& client = game.w;
  rp::ClientRep crep;

  End s(SocketAddr::v4(127, 0, 0, 1, 28000), 11, link);
  End c(SocketAddr::v4(127, 0, 0, 1, 40000), 12, link);
  s.conn.emplace(c.link->local_addr(), kToken, bv_net::conn::ConnConfig{}, Duration{},
                 Duration::from_millis(100));
  c.conn.emplace(s.link->local_addr(), kToken, bv_net::conn::ConnConfig{}, Duration{},
                 Duration::from_millis(100));

  Result res;
  for (int i = 0; i < kTicks; ++i) {
    const Duration now = Duration::from_millis(static_cast<std::uint64_t>(i) * 32);
    bv_net::testing::exchange(s, c, now);

    // Server: moves in, one step, records and a snapshot out.
    for (const auto& m : s.receive(now)) {
      if (m.lane == Lane::Unreliable && !m.bytes.empty() && m.bytes[0] == rp::kInputKind) {
        srep.receive_input(std::span(m.bytes).subspan(1));
      }
    }
    rp::apply_moves(srep, true, own, server);
    if (srep.last_applied != 0 && srep.missed_ticks > 0) ++res.missed_steps;
    server.set_move(other, remote_move(i));
    const auto events = server.tick();
    rp::capture(shared, server, events);
    server_other[static_cast<std::uint32_t>(server.clock / 32)] = server.tank(other)->position;
    const auto acked = s.conn->take_acked();
    const auto built = rp::build(srep, server, static_cast<std::uint32_t>(own), shared.records,
                                 s.conn->next_seq(), acked);
    const auto tick = static_cast<std::uint32_t>(server.clock / 32);
    for (const auto& r : built.own) {
      (void)s.conn->send(Lane::ReliableOrdered, proto::Msg{proto::RepMsg{tick, r}}.encode(), now);
    }
    for (const auto& [t, r] : built.shared) {
      (void)s.conn->send(Lane::ReliableOrdered, proto::Msg{proto::RepMsg{t, r}}.encode(), now);
    }
    shared.records.clear();
    (void)s.conn->send(Lane::Unreliable, built.snapshot, now);
    (void)s.conn->update(now);
    s.conn->flush(now, *s.link);

    // Client: snapshots and records in, the clock, due records, the game step, input out.
    for (auto& m : c.receive(now)) {
      if (m.lane == Lane::Unreliable) {
        crep.receive_snapshot(m.bytes);
      } else if (auto msg = proto::Msg::decode(m.bytes)) {
        if (auto* r = std::get_if<proto::RepMsg>(&msg->body)) crep.push(r->tick, std::move(r->rep));
      }
    }
    rp::pre_tick(crep, &game);
    rp::push_move(crep, player_move(i));
    rp::apply_states(crep, client);
    rp::predict(crep, client, {});
    (void)client.tick();
    if (auto input = rp::input_message(crep, true, c.conn->next_seq())) {
      (void)c.conn->send(Lane::Unreliable, *input, now);
    }
    (void)c.conn->update(now);
    c.conn->flush(now, *c.link);

    // The other tank as shown, against the server's positions at the render time.
    const auto shown = crep.tanks.find(static_cast<std::uint32_t>(other));
    if (i > 200 && shown != crep.tanks.end()) {
      const double t = crep.render_time;
      const auto lo = static_cast<std::uint32_t>(std::floor(t));
      if (server_other.contains(lo) && server_other.contains(lo + 1)) {
        const Vec3 want = bv_assets::math::lerp(server_other[lo], server_other[lo + 1],
                                                static_cast<float>(t - std::floor(t)));
        const Vec3 got = client.tank(shown->second.second)->position;
        res.worst_remote = std::max(res.worst_remote, bv_assets::math::length(got - want));
        ++res.compared;
      }
    }
  }
  res.own_travel = bv_assets::math::length(server.tank(own)->position - Vec3{100, 100, 0});
  res.other_travel = bv_assets::math::length(server_other.rbegin()->second - server_other.begin()->second);
  res.announced = game.announced.size();
  res.reconciles = crep.predict.stats.reconciles;
  res.mispredicted = crep.predict.stats.mispredicted;
  res.accepted = crep.accepted;
  return res;
}

}  // namespace

TEST(TwoWorlds, OwnTankPredictedWithoutMispredictionOnACleanLink) {
  const auto r = run(std::nullopt);
  EXPECT_GT(r.own_travel, 20.0f) << "the own tank must move";
  EXPECT_EQ(r.announced, 1u);
  EXPECT_GT(r.reconciles, static_cast<std::uint64_t>(kTicks * 9 / 10));
  EXPECT_EQ(r.mispredicted, 0u);
  EXPECT_EQ(r.missed_steps, 0u);
}

TEST(TwoWorlds, RemoteTankFollowsTheServerOverALossyDelayedLink) {
  const auto r = run(bv_net::simlink::LinkParams{Duration::from_millis(100), Duration{}, 0.1});
  EXPECT_LT(r.accepted, static_cast<std::uint64_t>(kTicks * 95 / 100)) << "the link must lose snapshots";
  ASSERT_GT(r.compared, static_cast<std::size_t>(kTicks / 2));
  EXPECT_GT(r.other_travel, 20.0f) << "the other tank must move";
  // A quantisation step is 1/64 unit; a few of them.
  EXPECT_LE(r.worst_remote, 4.0f / 64.0f);
  // A step the server runs without the client's move repeats the last one, which the client
  // did not predict; nothing else makes the two differ.
  EXPECT_LE(r.mispredicted, r.missed_steps);
}
