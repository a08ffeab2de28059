// Work in progress (disabled): a server world and a predicting client world of bv1_5, fed
// through the real snapshot codec, input messages and the link simulator. Knobs for finding
// where the predicted tank parts from the server's: SPAWN (spawn index), PROFILE (0 clean,
// 1 30+-5 ms, 2 75+-15 ms 2 %, 3 120+-30 ms 5 %), PATTERN (0 straight, 1 turning, 2 turning and
// firing), BOTS (three bots at the next spawn points), TICKS, TRACE, NOSEP, MISSED
// (prints the server steps that found no queued move).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_base/text.hpp>
#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_net/testing/fake_socket.hpp>

#include "bv_engine/game/sim.hpp"
#include "bv_engine/game/transform.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/session/net_stats.hpp"
#include "bv_engine/session/session_step.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/simlink.hpp"
#include "bv_netgame/proto.hpp"
#include "bv_netgame/replicate/client.hpp"
#include "bv_netgame/replicate/server.hpp"

namespace bv_engine::session {
namespace {

namespace rp = bv_netgame::replicate;
namespace proto = bv_netgame::proto;
using bv_game::geom::Vec3;
using bv_net::addr::SocketAddr;
using bv_net::conn::Lane;
using bv_net::time::Duration;

constexpr std::uint32_t kToken = 0x51;

struct End {
  std::unique_ptr<bv_net::simlink::SimLink> link;
  std::optional<bv_net::simlink::SimHandle> handle;
  std::shared_ptr<bv_net::testing::FakeSocket::Shared> socket;
  std::optional<bv_net::conn::Connection> conn;

  End(SocketAddr local, std::uint64_t seed, std::optional<bv_net::simlink::LinkParams> params) {
    auto fake = std::make_unique<bv_net::testing::FakeSocket>(local);
    socket = fake->shared();
    auto [l, h] = bv_net::simlink::SimLink::create(std::move(fake), seed);
    h.lock()->default_link = params;
    link = std::move(l);
    handle = h;
  }
  void carry_to(End& peer) {
    for (auto& e : socket->sent) peer.socket->inbound.push_back({std::move(e.bytes), link->local_addr()});
    socket->sent.clear();
  }
  std::vector<bv_net::conn::Message> receive(Duration now) {
    std::array<std::uint8_t, bv_net::packet::kMaxDatagram + 1> buf{};
    while (auto r = link->recv_from(buf)) {
      auto p = bv_net::packet::Packet::decode(std::span(buf.data(), r->size));
      if (!p) continue;
      if (const auto* d = p->get<bv_net::packet::Data>()) {
        auto body = bv_net::packet::DataBody::decode(d->body);
        if (body) (void)conn->on_packet(d->header, &*body, r->size, now);
      } else if (const auto* k = p->get<bv_net::packet::KeepAlive>()) {
        (void)conn->on_packet(k->header, nullptr, r->size, now);
      }
    }
    std::vector<bv_net::conn::Message> out;
    while (auto m = conn->pop_message()) out.push_back(std::move(*m));
    return out;
  }
};

bv_game::fields::Defs defs_of(const host::EngineHost& host) {
  std::vector<bv_assets::mission::SceneObject> objects;
  for (const auto& node : host.defs.objects()) objects.push_back(node);
  bv_game::fields::Defs defs;
  defs.add(objects);
  return defs;
}

TEST(OwnTankSlope, DISABLED_Explore) {
  bv_base::testing::TempDir tmp("own_tank_slope");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  ASSERT_TRUE(mission::load_dev_mission(host, "missions/bv1_5.ron"));
  ASSERT_TRUE(host.play.mission);
  auto server_built = game::GameSim::build(host.fs.root(), host.play.mission_dir, *host.play.mission, defs_of(host), 1);
  ASSERT_TRUE(server_built) << server_built.error();
  auto client_built = game::GameSim::build(host.fs.root(), host.play.mission_dir, *host.play.mission, defs_of(host), 1000);
  ASSERT_TRUE(client_built);
  game::GameSim& server = *server_built;
  game::GameSim& client = *client_built;
  client.world.config.authoritative = false;
  client.world.config.predict_boosts = true;
  client.world.config.predict_fire = true;
  if (std::getenv("NOSEP")) client.world.config.tank_separation = false;

  std::vector<bv_game::geom::Affine> spawns;
  for (const auto& [id, object] : host.play.mission->objects) {
    if (bv_base::text::iequals(object.class_name, "SpawnPoint")) spawns.push_back(game::transform::object_transform(object));
  }
  ASSERT_FALSE(spawns.empty());
  const char* spawn_env = std::getenv("SPAWN");
  const std::size_t si = spawn_env ? static_cast<std::size_t>(std::atoi(spawn_env)) : 0;
  const auto entity = server.add_tank("LightTank", "Player", spawns[si].translation, spawns[si].matrix);
  ASSERT_TRUE(entity);
  const auto own = *server.entities.tank(*entity);
  server.world.set_controlling_client(own, 1);
  if (std::getenv("BOTS")) {
    for (std::size_t b = 1; b <= 3; ++b) {
      const auto k = (si + b) % 8;
      const auto e = server.add_tank("MediumTank", "Bot", spawns[k].translation, spawns[k].matrix);
      if (e) server.set_ai(*server.entities.tank(*e), "BronzeMediumAI");
    }
  }
  std::fprintf(stderr, "spawns %zu; own at %g %g %g\n", spawns.size(), spawns[si].translation.x, spawns[si].translation.y,
               spawns[si].translation.z);

  const char* prof = std::getenv("PROFILE");
  const int pi = prof ? std::atoi(prof) : 0;
  std::optional<bv_net::simlink::LinkParams> link;
  if (pi == 1) link = bv_net::simlink::LinkParams{Duration::from_millis(30), Duration::from_millis(5), 0.0};
  if (pi == 2) link = bv_net::simlink::LinkParams{Duration::from_millis(75), Duration::from_millis(15), 0.02};
  if (pi == 3) link = bv_net::simlink::LinkParams{Duration::from_millis(120), Duration::from_millis(30), 0.05};

  rp::ServerRep srep;
  rp::ServerShared shared;
  rp::ClientRep crep;
  EngineClientGame cgame(host.defs, host.log, nullptr, client);

  End s(SocketAddr::v4(127, 0, 0, 1, 28000), 11, link);
  End c(SocketAddr::v4(127, 0, 0, 1, 40000), 12, link);
  s.conn.emplace(c.link->local_addr(), kToken, bv_net::conn::ConnConfig{}, Duration{}, Duration::from_millis(100));
  c.conn.emplace(s.link->local_addr(), kToken, bv_net::conn::ConnConfig{}, Duration{}, Duration::from_millis(100));

  const char* ticks_env = std::getenv("TICKS");
  const int ticks = ticks_env ? std::atoi(ticks_env) : 600;
  std::size_t seen_corrections = 0;
  for (int i = 0; i < ticks; ++i) {
    const Duration now = Duration::from_millis(static_cast<std::uint64_t>(i) * 32);
    s.handle->set_now(now);
    c.handle->set_now(now);
    s.link->release();
    c.link->release();
    s.carry_to(c);
    c.carry_to(s);

    for (const auto& m : s.receive(now)) {
      if (m.lane == Lane::Unreliable && !m.bytes.empty() && m.bytes[0] == rp::kInputKind) {
        srep.receive_input(std::span(m.bytes).subspan(1));
      }
    }
    rp::apply_moves(srep, true, own, server.world);
    if (std::getenv("MISSED") && srep.last_applied != 0 && srep.missed_ticks > 0) std::fprintf(stderr, "tick %d: server missed (ack %u, queue %zu)\n", i, srep.last_applied, srep.moves.size());
    const auto events = server.world.tick();
    rp::capture(shared, server.world, events);
    const auto acked = s.conn->take_acked();
    const auto built = rp::build(srep, server.world, static_cast<std::uint32_t>(own), shared.records, s.conn->next_seq(), acked);
    const auto tick = static_cast<std::uint32_t>(server.world.clock / 32);
    for (const auto& r : built.own) (void)s.conn->send(Lane::ReliableOrdered, proto::Msg{proto::RepMsg{tick, r}}.encode(), now);
    for (const auto& [t, r] : built.shared) (void)s.conn->send(Lane::ReliableOrdered, proto::Msg{proto::RepMsg{t, r}}.encode(), now);
    shared.records.clear();
    (void)s.conn->send(Lane::Unreliable, built.snapshot, now);
    (void)s.conn->update(now);
    s.conn->flush(now, *s.link);

    for (auto& m : c.receive(now)) {
      if (m.lane == Lane::Unreliable) {
        crep.receive_snapshot(m.bytes);
      } else if (auto msg = proto::Msg::decode(m.bytes)) {
        if (auto* r = std::get_if<proto::RepMsg>(&msg->body)) crep.push(r->tick, std::move(r->rep));
      }
    }
    rp::pre_tick(crep, &cgame);
    bv_game::vehicle::Move move;
    move.drive = 1.0f;
    const char* pat = std::getenv("PATTERN");
    if (pat && *pat == '1') move.turn = static_cast<float>((i / 40) % 3) - 1.0f;
    if (pat && *pat == '2') { move.turn = (i / 60) % 2 ? 1.0f : 0.0f; move.turret_yaw = (i % 50 < 25) ? 0.02f : -0.015f; move.fire = (i % 30) == 0; }
    if (std::getenv("TRACE") && i % 10 == 0) { const auto* t = server.world.tank(own); std::fprintf(stderr, "t%d %.2f %.2f %.2f gc%d\n", i, t->position.x, t->position.y, t->position.z, t->ground_contact); }
    rp::push_move(crep, move);
    rp::apply_states(crep, client.world);
    rp::predict(crep, client.world, {});
    (void)client.world.tick();
    if (auto input = rp::input_message(crep, true, c.conn->next_seq())) (void)c.conn->send(Lane::Unreliable, *input, now);
    (void)c.conn->update(now);
    c.conn->flush(now, *c.link);

    const auto& st = crep.predict.stats;
    while (seen_corrections < st.corrections.size()) {
      const auto* t = server.world.tank(own);
      std::fprintf(stderr, "tick %d: correction %.3f m (server tank at %.2f %.2f %.2f v %.2f %.2f %.2f gc %d st %d)\n", i,
                   st.corrections[seen_corrections], t->position.x, t->position.y, t->position.z, t->velocity.x,
                   t->velocity.y, t->velocity.z, t->ground_contact, t->settled);
      ++seen_corrections;
    }
  }
  std::fprintf(stderr, "%s\n", prediction_line(crep).c_str());
}

}  // namespace
}  // namespace bv_engine::session
