// Two sessions in one process on loopback UDP: one allows connections, the other joins it
// through the facade's client half. The loading phases run to the end, snapshots arrive, the
// client's moves are acknowledged; refusals and mismatches reach the client glue with their
// texts; the client glue's sender reaches the server over the link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/null_audio.hpp>

#include "bv_engine/host/host.hpp"
#include "bv_engine/host/host_ref.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/mission_exec.hpp"
#include "bv_engine/session/client_slot.hpp"
#include "bv_engine/session/sender.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/defs.hpp"
#include "session/loopback_client.hpp"

namespace bv_engine::session {
namespace {

using bv_net::addr::SocketAddr;
using Kind = client::ClientCb::Kind;

Duration ms(std::uint64_t v) { return Duration::from_millis(v); }

constexpr std::string_view kMission = "missions/arena.ron";
constexpr std::string_view kMissionText = R"((objects: [Group(name: "MissionGroup", children: [Prop(name: "Rock")])]))";

// The engine as a session sees it, for either end: it records what reaches the rules server and
// the client glue.
struct TestHost final : testing::RecordingHost {
  std::vector<bv_net::lan::ModRef> gameplay_mods() override { return mods; }
  std::uint64_t data_fingerprint() override { return engine->data.fingerprint ^ fingerprint_flip; }
  std::uint32_t def_count() override { return engine->data.def_count + extra_defs; }

  host::EngineHost* engine = nullptr;
  std::vector<bv_net::lan::ModRef> mods;
  std::uint64_t fingerprint_flip = 0;
  std::uint32_t extra_defs = 0;
};

// One engine host whose net part is a session on loopback with a manual clock.
struct End {
  explicit End(const char* name, bool with_mission) : tmp(name) {
    std::filesystem::create_directories(tmp / "assets" / "missions");
    if (with_mission) std::ofstream(tmp / "assets" / std::string(kMission)) << kMissionText;
    auto fake = std::make_unique<TestHost>();
    hooks = fake.get();
    session = &testing::loopback_session_host(engine, tmp.path(), std::move(fake));
    hooks->engine = &*engine;
    server::defs::refresh(engine->defs, engine->weapons, engine->data, engine->log);
    auto* slot = dynamic_cast<LinkSlot*>(session->client_half.get());
    EXPECT_NE(slot, nullptr) << "every session has a client half";
    if (slot) slot->resolve = [](const std::string&, std::uint16_t) { return std::vector<SocketAddr>{}; };
  }
  LinkSlot& slot() { return dynamic_cast<LinkSlot&>(*session->client_half); }
  bool logged(std::string_view prefix) const {
    return std::any_of(engine->log.lines().begin(), engine->log.lines().end(),
                       [&](const auto& line) { return line.second.starts_with(prefix); });
  }
  std::vector<std::uint8_t> codes() const {
    std::vector<std::uint8_t> out;
    for (const auto& c : hooks->callbacks) out.push_back(std::get<1>(c));
    return out;
  }
  void tick(Duration now) {
    session->clock_override = now;
    session->poll(engine->log, engine->start);
    session->deliver(*engine);
    session->flush(engine->play, engine->start);
  }

  bv_base::testing::TempDir tmp;
  TestHost* hooks = nullptr;
  Session* session = nullptr;
  std::optional<host::EngineHost> engine;
};

struct Pair {
  explicit Pair(bool client_has_mission = true)
      : server("netclient_server", true), client("netclient_client", client_has_mission) {
    server.session->ports[1] = 0;
    server.session->allow_connections(server.engine->fs, server.engine->log, true);
    client.hooks->prefs = {{"player.name", "Ann"}, {"player.team", "red"}, {"player.tank", "Light"}};
  }
  std::string server_address() const { return server.session->server_addr()->to_string(); }
  // Ticks both ends until `done` holds (at most 600 ticks, about 2 s of real time).
  template <typename Done>
  bool run(Done done, bool serve = true) {
    for (int i = 0; i < 600; ++i) {
      now = now + ms(16);
      if (serve) server.tick(now);
      client.tick(now);
      if (done()) return true;
      usleep(1000);
    }
    return false;
  }
  bool join() {
    if (!client.session->connect(client.engine->log, client.engine->start, server_address(), {})) return false;
    return run([&] { return !server.hooks->joined.empty() && !client.hooks->callbacks.empty(); });
  }
  // The server's half of loading: definitions, then the mission (run on the server too).
  void load(std::uint32_t id, std::string_view path = kMission) {
    server.session->transmit_defs(id, "1");
    ASSERT_TRUE(run([&] { return !server.hooks->defs.empty() || !client.slot().half.side; }));
    if (!client.slot().half.side) return;
    (void)mission::exec_mission(*server.engine, path);
    server.session->start_replication(server.engine->fs, server.engine->play, id, path);
    ASSERT_TRUE(run([&] { return !server.hooks->replicas.empty() || !client.slot().half.side; }));
  }

  End server;
  End client;
  Duration now;
};

TEST(ClientSession, JoinsLoadsAndPlays) {
  Pair p;
  ASSERT_TRUE(p.join());
  const std::uint32_t link = *p.client.session->connected;
  EXPECT_EQ(p.client.slot().link_id(), link);
  EXPECT_EQ(p.server.hooks->joined.at(kRemoteBase), (std::vector<std::string>{"Ann", "red", "Light"}));
  EXPECT_EQ(p.client.hooks->callbacks.at(0), std::make_tuple(std::optional<std::uint32_t>(link), std::uint8_t{0},
                                                              std::string{}));
  EXPECT_EQ(p.client.session->address(link), "IP:" + p.server_address());
  const auto ping = p.client.session->ping_loss(link, p.now);
  ASSERT_TRUE(ping);
  EXPECT_GT(ping->first, 0.0);
  EXPECT_FALSE(p.client.session->ping_loss(link + 1, p.now));

  p.load(kRemoteBase);
  ASSERT_TRUE(p.client.slot().half.side) << "the client kept its link through loading";
  EXPECT_EQ(p.server.hooks->defs.at(0), (std::pair<std::uint32_t, std::string>{kRemoteBase, "1"}));
  EXPECT_EQ(p.client.codes(), (std::vector<std::uint8_t>{0, 7, 8, 9}));  // accepted, 1 of 1, 1 object, it
  EXPECT_FALSE(std::get<0>(p.client.hooks->callbacks.at(1))) << "loading progress has no target";
  EXPECT_TRUE(p.client.engine->play.mission) << "the client runs the server's mission";
  EXPECT_EQ(p.client.slot().mission, kMission);
  EXPECT_EQ(p.client.slot().half.client->config.conn.timeout, kPlayTimeout);
  EXPECT_TRUE(p.server.session->remotes.at(kRemoteBase).in_game);

  // The server's game streams snapshots; the client's moves reach the server and are acknowledged.
  game::MissionLoad empty;
  auto sim = game::GameSim::build(p.server.tmp / "assets", p.server.tmp / "assets" / "missions", empty, {}, 1);
  ASSERT_TRUE(sim) << sim.error();
  p.server.engine->play.sim.emplace(std::move(*sim));
  p.client.session->stats_every = ms(200);
  auto& rep = p.client.slot().half.side->rep;
  ASSERT_TRUE(p.run([&] {
    bv_netgame::replicate::push_move(rep, bv_netgame::replicate::Move{});
    return rep.accepted >= 5 && rep.sender.acked_seq >= 5;
  }));
  EXPECT_FALSE(p.server.session->remotes.at(kRemoteBase).rep.moves.empty()) << "the moves reached the server";
  EXPECT_TRUE(p.client.logged("[net] prediction: "));
  EXPECT_TRUE(p.client.logged("[net] server 127.0.0.1:"));

  // The server falls silent: the lag icon turns on once, for the link.
  ASSERT_TRUE(p.run([&] { return !p.client.hooks->lag.empty(); }, false));
  EXPECT_EQ(p.client.hooks->lag, (std::vector<std::pair<std::uint32_t, bool>>{{link, true}}));
}

TEST(ClientSession, TheSenderReachesTheServerAndLeaves) {
  Pair p;
  ASSERT_TRUE(p.join());
  const std::uint32_t link = *p.client.session->connected;
  auto ref = std::make_shared<links::HostRef>();
  ref->host = &*p.client.engine;
  SessionSender sender(ref);
  EXPECT_EQ(sender.address(link), "IP:" + p.server_address());
  EXPECT_FALSE(sender.control_is_corpse());

  using bv_gameplay::msg::ClientCmd;
  sender.send_cmd(ClientCmd{ClientCmd::MessageSent{"hello"}});
  ASSERT_TRUE(p.run([&] { return !p.server.hooks->cmds.empty(); }));
  EXPECT_EQ(p.server.hooks->cmds[0].first, kRemoteBase);
  EXPECT_EQ(p.server.hooks->cmds[0].second.get<ClientCmd::MessageSent>()->text, "hello");

  sender.delete_conn();
  EXPECT_FALSE(p.client.session->connected);
  EXPECT_FALSE(p.client.slot().link_id());
  ASSERT_TRUE(p.run([&] { return !p.server.hooks->drops.empty(); }));
  EXPECT_TRUE(p.server.logged("Client 1073741824 dropped: disconnect"));

  // A sender without a host does nothing.
  SessionSender idle(std::make_shared<links::HostRef>());
  idle.send_cmd(ClientCmd{ClientCmd::MessageSent{"x"}});
  idle.delete_conn();
  EXPECT_FALSE(idle.address(link));
}

TEST(ClientSession, TheSenderServesTheInProcessLink) {
  End local("netclient_local", true);
  ASSERT_TRUE(local.session->connect_local(local.engine->log, local.engine->start, {"Ann", "red", "Light"}));
  auto ref = std::make_shared<links::HostRef>();
  ref->host = &*local.engine;
  SessionSender sender(ref);
  using bv_gameplay::msg::ClientCmd;
  sender.send_cmd(ClientCmd{ClientCmd::MessageSent{"hi"}});
  sender.queue(client::ClientCb{Kind::LightingDone, 0, 0, {}});
  local.tick(ms(16));
  ASSERT_EQ(local.hooks->cmds.size(), 1u);
  EXPECT_EQ(local.hooks->cmds[0].first, *local.session->server_end);
  EXPECT_EQ(local.hooks->callbacks.back(), std::make_tuple(std::optional<std::uint32_t>(), std::uint8_t{10},
                                                           std::string{}));
  // Leaving deletes both ends of the link.
  sender.delete_conn();
  EXPECT_FALSE(local.session->client_end);
  EXPECT_FALSE(local.session->server_end);
  EXPECT_EQ(local.hooks->drops.size(), 1u);
}

TEST(ClientSession, ShutdownTellsTheServer) {
  Pair p;
  ASSERT_TRUE(p.join());
  p.client.session->shutdown(p.client.engine->start);
  ASSERT_TRUE(p.run([&] { return !p.server.hooks->drops.empty(); }));
  EXPECT_TRUE(p.server.logged("Client 1073741824 dropped: quit"));
}

TEST(ClientSession, RefusalsReachTheClientGlue) {
  struct Case {
    const char* name;
    std::string address;  // empty: the server's
    std::optional<std::string> refusal;
    std::uint8_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"rules refuse", "", "Server is full", 5, "Server is full"},
      {"bad port", "127.0.0.1:99999", std::nullopt, 6, ""},
  };
  for (const auto& c : cases) {
    Pair p;
    p.server.hooks->refusal = c.refusal;
    const std::string address = c.address.empty() ? p.server_address() : c.address;
    (void)p.client.session->connect(p.client.engine->log, p.client.engine->start, address, {});
    const std::uint32_t link = *p.client.session->connected;
    ASSERT_TRUE(p.run([&] { return !p.client.hooks->callbacks.empty(); })) << c.name;
    EXPECT_EQ(p.client.hooks->callbacks[0],
              std::make_tuple(std::optional<std::uint32_t>(link), c.code, c.text))
        << c.name;
    EXPECT_FALSE(p.client.slot().link_id()) << c.name;
    EXPECT_TRUE(p.server.hooks->joined.empty()) << c.name;
  }
}

TEST(ClientSession, MismatchesEndTheLinkWithTheirTexts) {
  struct Case {
    const char* name;
    bool client_has_mission;
    std::function<void(TestHost&)> server_setup;
    std::function<std::string(const Pair&)> text;
    std::string mission = std::string(kMission);
  };
  const std::vector<Case> cases = {
      {"mods", true, [](TestHost& h) { h.mods = {{"Rivers", "1", 42}}; },
       [](const Pair&) {
         return std::string("This server's game is modded differently: the mod \"Rivers 1\" is missing. Change your "
                            "mods in Options > Mods and restart.");
       }},
      {"data", true,
       [](TestHost& h) {
         h.fingerprint_flip = 1;
         h.extra_defs = 7;
       },
       [](const Pair& p) {
         const std::uint32_t here = p.client.engine->data.def_count;
         return fmt::format("Game data differs from the server's ({} defs here, {} there)", here, here + 7);
       }},
      {"map", false, [](TestHost&) {},
       [](const Pair&) {
         return std::string("You don't have the map \"arena\" (missions/arena.ron) the server plays: install the mod "
                            "that has it, or copy the map into your mods folder");
       }},
      // A path out of the game's folders is never looked up, even where a file lies.
      {"escaping path", true, [](TestHost&) {},
       [](const Pair&) {
         return std::string("You don't have the map \"secret\" (../secret.ron) the server plays: install the mod "
                            "that has it, or copy the map into your mods folder");
       },
       "../secret.ron"},
  };
  for (const auto& c : cases) {
    Pair p(c.client_has_mission);
    c.server_setup(*p.server.hooks);
    std::ofstream(p.client.tmp / "secret.ron") << kMissionText;
    ASSERT_TRUE(p.join()) << c.name;
    const std::uint32_t link = *p.client.session->connected;
    p.load(kRemoteBase, c.mission);
    ASSERT_TRUE(p.run([&] { return !p.client.session->live.contains(link); })) << c.name;
    EXPECT_EQ(p.client.hooks->callbacks.back(),
              std::make_tuple(std::optional<std::uint32_t>(link), std::uint8_t{2}, c.text(p)))
        << c.name;
    EXPECT_FALSE(p.client.slot().half.side) << c.name;
    EXPECT_FALSE(p.client.session->connected) << c.name;
    EXPECT_FALSE(p.client.engine->play.mission) << c.name;
    ASSERT_TRUE(p.run([&] { return !p.server.hooks->drops.empty(); })) << c.name;
    EXPECT_TRUE(p.server.hooks->replicas.empty()) << c.name;
  }
}

}  // namespace
}  // namespace bv_engine::session
