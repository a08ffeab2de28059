// A player whose machine hangs for a moment in a crowded fight keeps its link: the server's
// endpoint, the capture of the world's steps and the records' lanes as the session sends them,
// with 32 tanks fighting on bv1_5 and the player's end silent for 1.5 s at a time.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_base/text.hpp>
#include <bv_engine/testing/quiet_engine.hpp>
#include <bv_net/testing/fake_socket.hpp>

#include "bv_engine/game/sim.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/game/transform.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/mission_exec.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/server.hpp"
#include "bv_netgame/proto.hpp"
#include "bv_netgame/rep.hpp"
#include "bv_netgame/replicate/server.hpp"

namespace bv_engine::session {
namespace {

namespace ev = bv_game::world::event;
using bv_net::addr::SocketAddr;
using bv_net::conn::Lane;
using bv_net::testing::FakeSocket;
using bv_net::time::Duration;

const SocketAddr kPlayerAddr = SocketAddr::v4(127, 0, 0, 1, 40000);

// The server's endpoint over a fake socket, and one player admitted through the handshake.
struct StallLink {
  std::shared_ptr<FakeSocket::Shared> net = std::make_shared<FakeSocket::Shared>();
  bv_net::server::Server server{std::make_unique<FakeSocket>(net, SocketAddr::v4(127, 0, 0, 1, 28000)),
                                bv_net::server::ServerConfig{}, bv_net::rng::EndpointKeys{{1, 2}, {3, 4}}};
  std::optional<bv_net::conn::Connection> player;
  bv_net::server::ConnId id = 0;
  std::vector<std::string> drops;

  // The server's datagrams to the player, oldest first, taken off its socket.
  std::vector<bv_net::packet::Packet> to_player() {
    std::vector<bv_net::packet::Packet> out;
    for (auto& e : net->sent) {
      if (e.peer != kPlayerAddr) continue;
      if (auto p = bv_net::packet::Packet::decode(e.bytes)) out.push_back(std::move(*p));
    }
    net->sent.clear();
    return out;
  }
  bool admit(Duration now) {
    net->inbound.push_back({bv_net::packet::Packet(bv_net::packet::Hello{11, bv_net::packet::kBuildId, 9}).encode(), kPlayerAddr});
    server.update(now);
    auto answers = to_player();
    const auto* ch = answers.empty() ? nullptr : answers.back().get<bv_net::packet::Challenge>();
    if (ch == nullptr) return false;
    net->inbound.push_back(
        {bv_net::packet::Packet(bv_net::packet::Response{11, bv_net::packet::kBuildId, 9, ch->cookie, 0, {}}).encode(), kPlayerAddr});
    server.update(now);
    for (auto& e : server.take_events()) {
      const auto* r = std::get_if<bv_net::server::ConnectRequestEvent>(&e);
      if (!r) continue;
      const auto conn = server.accept(r->pending_id, now);
      if (!conn) return false;
      id = *conn;
      player.emplace(SocketAddr::v4(127, 0, 0, 1, 28000), server.connection(id)->token(), bv_net::conn::ConnConfig{}, now,
                     Duration::from_millis(1));
    }
    (void)to_player();
    server.take_events();
    return player.has_value();
  }
  // The player's end of one tick: what the server sent is taken and acknowledged.
  void player_step(Duration now) {
    for (const auto& p : to_player()) {
      if (const auto* d = p.get<bv_net::packet::Data>()) {
        auto body = bv_net::packet::DataBody::decode(d->body);
        if (body) (void)player->on_packet(d->header, &*body, 13 + d->body.size(), now);
      } else if (const auto* k = p.get<bv_net::packet::KeepAlive>()) {
        (void)player->on_packet(k->header, nullptr, 13, now);
      }
    }
    while (player->pop_message()) {
    }
    FakeSocket out(SocketAddr::v4(127, 0, 0, 1, 40000));
    player->flush(now, out);
    for (const auto& e : out.sent()) net->inbound.push_back({e.bytes, kPlayerAddr});
  }
  void note_drops() {
    for (auto& e : server.take_events()) {
      if (const auto* d = std::get_if<bv_net::server::DisconnectedEvent>(&e)) drops.push_back(d->reason.text());
    }
  }
};

TEST(StalledPlayer, KeepsItsLinkThroughStallsAmongThirtyTwoFightingTanks) {
  bv_base::testing::TempDir tmp("stalled_player");
  auto engine = bv_engine::testing::booted_imported_engine(tmp.path());
  ASSERT_TRUE(engine) << engine.error();
  auto& host = engine->host;
  ASSERT_TRUE(mission::load_dev_mission(host, "missions/bv1_5.ron"));
  auto built = game::GameSim::build(host.fs.root(), host.play.mission_dir, *host.play.mission, game::tick::declared_defs(host.defs), 1);
  ASSERT_TRUE(built) << built.error();
  game::GameSim& sim = *built;

  std::vector<bv_game::geom::Affine> spawns;
  for (const auto& [oid, object] : host.play.mission->objects) {
    if (bv_base::text::iequals(object.class_name, "SpawnPoint")) spawns.push_back(game::transform::object_transform(object));
  }
  ASSERT_GE(spawns.size(), 8u);
  // Sixteen bots and sixteen players' tanks, two to a spawn point's neighbourhood.
  const char* kTypes[] = {"LightTank", "MediumTank", "HeavyTank"};
  const char* kBrains[] = {"BronzeLightAI", "BronzeMediumAI", "BronzeHeavyAI"};
  std::vector<bv_game::TankId> driven;
  for (std::size_t i = 0; i < 32; ++i) {
    // The bots at the spawn points, the players' tanks packed four to a spawn point among them.
    auto at = spawns[i < 16 ? i % spawns.size() : (i - 16) / 4];
    if (i >= 16) {
      at.translation.x += 7.0f * static_cast<float>(i % 2);
      at.translation.y += 7.0f * static_cast<float>((i / 2) % 2);
    }
    const auto e = sim.add_tank(kTypes[i % 3], i < 16 ? "Bot" : "Player", at.translation, at.matrix);
    ASSERT_TRUE(e);
    const auto tank = *sim.entities.tank(*e);
    if (i < 16) sim.set_ai(tank, kBrains[i % 3]);
    else driven.push_back(tank);
  }

  StallLink link;
  ASSERT_TRUE(link.admit(Duration{}));
  bv_netgame::replicate::ServerShared shared;
  constexpr int kTicks = 31 * 60;
  // The player's machine hangs for 1.5 s every 3 s, from 1 s on.
  const auto stalled = [](int tick) { return tick >= 31 && (tick - 31) % 94 < 47; };
  std::size_t collisions = 0;
  for (int i = 0; i < kTicks; ++i) {
    const Duration now = Duration::from_millis(static_cast<std::uint64_t>(i) * 32);
    link.server.update(now);
    link.note_drops();
    // The players' tanks at full throttle, turning one way and then the other every two
    // seconds, the turret swinging, a shot every quarter second. Nobody dies: the fight keeps
    // its strength, as it does where players come back at once.
    for (const auto tank : driven) {
      bv_game::vehicle::Move m;
      m.drive = 1.0f;
      m.turn = (i / 62) % 2 == 0 ? 1.0f : -1.0f;
      m.turret_yaw = i % 50 < 25 ? 0.02f : -0.015f;
      m.fire = i % 8 == 0;
      sim.world.set_move(tank, m);
    }
    for (auto& t : sim.world.tanks) t.damage = 0.0f;
    const auto events = sim.world.tick();
    for (const auto& e : events) collisions += std::holds_alternative<ev::Collided>(e) ? 1 : 0;
    bv_netgame::replicate::capture(shared, sim.world, events);
    // The happening records, each in its lane, as the session's send step sends them.
    for (const auto& [stamp, record] : shared.records) {
      const auto bytes = bv_netgame::proto::Msg{bv_netgame::proto::RepMsg{stamp, record}}.encode();
      (void)link.server.send(link.id, bv_netgame::rep::lane_of(record), bytes, now);
    }
    shared.records.clear();
    link.note_drops();
    link.server.flush(now);
    if (!stalled(i)) link.player_step(now);
  }
  // The fight was what a crowded server sees: several collisions every step.
  EXPECT_GT(collisions, static_cast<std::size_t>(kTicks) * 5) << collisions << " collisions";
  EXPECT_TRUE(link.drops.empty()) << "dropped: " << link.drops.front();
  EXPECT_EQ(link.server.connection_count(), 1u);
  engine->shutdown();
}

}  // namespace
}  // namespace bv_engine::session
