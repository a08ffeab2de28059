// The network session installed in the engine: the local player joins through the facade as
// the rules' local client; a dedicated game hosted by the engine admits a player endpoint over
// loopback, runs it through definitions, mission and loading, and streams it snapshots; the
// entry's port and statistics settings reach the session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <bv_base/testing/temp_dir.hpp>

#include "bv_engine/entry/entry.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "session/loopback_client.hpp"
#include "own_engine.hpp"

namespace bv_engine::session {
namespace {

using bv_gameplay::msg::ClientCmd;
using bv_gameplay::msg::ServerMsg;
using testing::TestClient;

bool logged(const host::EngineHost& host, std::string_view start) {
  for (const auto& [level, text] : host.log.lines())
    if (text.rfind(start, 0) == 0) return true;
  return false;
}

TEST(EngineSession, LocalPlayerJoinsThroughTheFacadeAsTheLocalClient) {
  bv_base::testing::TempDir tmp("engine_session");
  auto engine = bv_engine::testing::own_engine(tmp / "user");  // built, then moved
  ASSERT_TRUE(engine);
  auto& host = engine->host;
  auto* session = session_of(host.net);
  ASSERT_NE(session, nullptr) << "the engine installs its own session";
  auto* glue = server::glue_of(host.server);
  ASSERT_NE(glue, nullptr);

  shell::of(host.shell).link->connect_local("Ann", "", "LightTank");
  EXPECT_EQ(session->client_end, 1u);
  EXPECT_EQ(session->server_end, 2u);
  const auto client = glue->client_of_conn(2);
  ASSERT_TRUE(client) << "the rules know the local player by the server end";
  EXPECT_EQ(glue->server_for_read().roster.local_player(), client) << "admitted as the local kind";
  EXPECT_TRUE(logged(host, "Local connection established"));
  EXPECT_FALSE(session->server) << "no socket without allowing connections";

  // A second launch replaces the earlier local player.
  shell::of(host.shell).link->connect_local("Bob", "", "LightTank");
  EXPECT_FALSE(glue->client_of_conn(2));
  EXPECT_TRUE(glue->client_of_conn(*session->server_end));
  EXPECT_EQ(glue->conns.size(), 1u);
}

// Answers the hand-over the way a joining client does: each mission phase is acknowledged, the
// definitions are reported loaded and so is the mission.
struct Joiner {
  void answer() {
    for (; seen < t.msgs.size(); ++seen) {
      const auto& body = t.msgs[seen].body;
      if (const auto* game = std::get_if<bv_netgame::proto::Game>(&body)) {
        if (const auto* p1 = game->msg.get<ServerMsg::MissionStartPhase1>())
          t.send(bv_netgame::proto::Msg{bv_netgame::proto::Cmd{ClientCmd{ClientCmd::PhaseAck{1, p1->seq}}}});
        else if (const auto* p2 = game->msg.get<ServerMsg::MissionStartPhase2>())
          t.send(bv_netgame::proto::Msg{bv_netgame::proto::Cmd{ClientCmd{ClientCmd::PhaseAck{2, p2->seq}}}});
        else if (const auto* p3 = game->msg.get<ServerMsg::MissionStartPhase3>())
          t.send(bv_netgame::proto::Msg{bv_netgame::proto::Cmd{ClientCmd{ClientCmd::PhaseAck{3, p3->seq}}}});
      } else if (const auto* defs = std::get_if<bv_netgame::proto::Defs>(&body)) {
        t.send(bv_netgame::proto::Msg{bv_netgame::proto::DefsLoaded{defs->seq}});
      } else if (std::holds_alternative<bv_netgame::proto::Mission>(body)) {
        t.send(bv_netgame::proto::Msg{bv_netgame::proto::MissionLoaded{}});
      }
    }
  }
  TestClient& t;
  std::size_t seen = 0;
};

TEST(EngineSession, DedicatedGameAdmitsAPlayerRunsThePhasesAndStreamsSnapshots) {
  bv_base::testing::TempDir tmp("engine_session");
  auto engine = bv_engine::testing::own_engine(tmp / "user");
  ASSERT_TRUE(engine);
  auto& host = engine->host;
  auto* session = session_of(host.net);
  ASSERT_NE(session, nullptr);
  session->socket_factory = testing::loopback;
  session->ports[0] = 0;
  auto* glue = server::glue_of(host.server);
  ASSERT_NE(glue, nullptr);
  // What the boot sequence declares for a server: room for players.
  glue->outside().prefs().set("server.max_players", "8");
  glue->with_server(host, [](server::rules::Server& s, server::Bridge& b) {
    b.exec_server_data();
    s.setup.dedicated = true;
    s.launch_dedicated(b, "missions/bv1_5.ron");
  });
  ASSERT_TRUE(session->server) << "the rules allowed connections";
  ASSERT_TRUE(session->accepting);

  TestClient t(*session->server_addr(), {"Ann", "", "LightTank"});
  Joiner joiner{t};
  for (int i = 0; i < 3000 && t.snapshots < 5; ++i) {
    engine->tick();
    t.step(session->now(host.start));
    joiner.answer();
    usleep(1000);
  }
  const auto port = t.cl.transport->local_addr().port();
  EXPECT_TRUE(logged(host, fmt::format("Connection established: {} from 127.0.0.1:{}", kRemoteBase, port)));
  ASSERT_TRUE(t.find<bv_netgame::proto::Mods>());
  ASSERT_TRUE(t.find<bv_netgame::proto::Defs>());
  EXPECT_NE(t.find<bv_netgame::proto::Defs>()->def_count, 0u) << "the game data's definition count";
  EXPECT_EQ(t.find<bv_netgame::proto::Defs>()->fingerprint, host.data.fingerprint);
  ASSERT_TRUE(t.find<bv_netgame::proto::Mission>());
  EXPECT_EQ(t.find<bv_netgame::proto::Mission>()->path, "missions/bv1_5.ron");
  EXPECT_NE(t.find<bv_netgame::proto::Mission>()->hash, 0xcbf29ce484222325ull) << "the mission file is hashed";
  EXPECT_TRUE(glue->client_of_conn(kRemoteBase)) << "the rules admitted the remote player";
  EXPECT_TRUE(session->remotes.at(kRemoteBase).in_game);
  EXPECT_GE(t.snapshots, 5u);

  // Browsers see the rules' view of the game.
  auto browser = bv_net::transport::UdpTransport::bind(bv_net::addr::SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(browser);
  namespace packet = bv_net::packet;
  (void)browser->send_to(packet::Packet(packet::InfoQuery{packet::kProtocol, 42}).encode(), *session->server_addr());
  std::optional<bv_net::lan::ServerInfo> info;
  std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
  for (int i = 0; i < 500 && !info; ++i) {
    engine->tick();
    t.step(session->now(host.start));
    if (auto r = browser->recv_from(buf)) {
      auto p = packet::Packet::decode(std::span(buf.data(), r->size));
      if (p && p->get<packet::InfoReply>()) info = bv_net::lan::ServerInfo::decode(p->get<packet::InfoReply>()->payload).value_or(bv_net::lan::ServerInfo{});
    }
    usleep(1000);
  }
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->dedicated);
  EXPECT_EQ(info->max_players, 8u);
  EXPECT_GE(info->players, 1u);

  engine->shutdown();
  for (int i = 0; i < 200 && !t.disconnected; ++i) {
    t.step(session->now(host.start));
    usleep(1000);
  }
  EXPECT_EQ(t.disconnected, "Server shut down");
}

TEST(EngineSession, EntryCopiesThePortAndTheStatisticsInterval) {
  bv_base::testing::TempDir tmp("engine_session");
  openbv::Args args = openbv::default_args(std::filesystem::path(BV_SOURCE_DIR) / "assets", tmp / "user", false);
  args.config.sound = false;
  args.config.echo = false;
  args.port = 28123;
  args.net_stats = true;
  auto engine = openbv::boot_engine(args, args.config.assets);
  ASSERT_TRUE(engine) << engine.error();
  auto* session = session_of(engine->host.net);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->ports[0], std::optional<std::uint16_t>(28123));
  EXPECT_EQ(session->stats_every, std::optional<Duration>(Duration::from_secs(5)));
  EXPECT_FALSE(session->server);
}

}  // namespace
}  // namespace bv_engine::session
