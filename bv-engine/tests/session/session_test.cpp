// The server half of the network session over loopback sockets: listening on the first free
// port, admission and refusals (closed, bad arguments, bans, password, the rules' own answer),
// the definition and mission hand-over with a test client endpoint, snapshots streamed, the
// shutdown notice, and the server kept answering while it is lent over a long host frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/null_audio.hpp>
#include <bv_net/auth.hpp>
#include <bv_net/client.hpp>
#include <bv_net/packet.hpp>
#include <bv_net/transport.hpp>

#include "bv_engine/host/host.hpp"
#include "bv_engine/session/link_lease.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_netgame/snapshot.hpp"
#include "session/loopback_client.hpp"

namespace bv_engine::session {
namespace {

using bv_net::addr::SocketAddr;
using bv_net::packet::Packet;
namespace client = bv_net::client;
namespace packet = bv_net::packet;
using Bytes = std::vector<std::uint8_t>;

using testing::loopback;
using testing::TestClient;

Duration ms(std::uint64_t v) { return Duration::from_millis(v); }

using FakeHost = testing::RecordingHost;

// An engine host whose net part is a session on loopback with a manual clock.
struct Fixture {
  // The raw pointer is taken before the move, because the fixture gives up ownership of the fake
  // host there. The helper fills the engine and returns the session to drive, so hooks and session
  // stay plain observers.
  Fixture() {
    auto fake = std::make_unique<FakeHost>();
    hooks = fake.get();
    session = &testing::loopback_session_host(engine, tmp.path(), std::move(fake));
  }
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (const auto& [level, text] : engine->log.lines()) out.push_back(text);
    return out;
  }
  // Matches a whole line, so a caller has to build the exact text including port numbers.
  bool logged(std::string_view text) const {
    for (const auto& line : log())
      if (line == text) return true;
    return false;
  }
  // One server frame of 16 ms on the manual clock. The time is set before the three steps so that
  // they share one instant. What poll takes in is handed to the engine by deliver, and flush then
  // gets the play state as it stands after that.
  void tick() {
    now = now + ms(16);
    session->clock_override = now;
    session->poll(engine->log, engine->start);
    session->deliver(*engine);
    session->flush(engine->play, engine->start);
  }

  // Declared ahead of the engine, so it is destroyed after it: members go in reverse order, and
  // the directory outlives the host that was given its path.
  bv_base::testing::TempDir tmp{"netgame_session"};
  FakeHost* hooks = nullptr;
  Session* session = nullptr;
  // Empty until the constructor's helper fills it. The other methods dereference it without a
  // check.
  std::optional<host::EngineHost> engine;
  Duration now;
};

// Runs ticks of server and clients until `done` holds (at most about 2 s of real time).
template <typename Done>
bool run(Fixture& f, std::vector<TestClient*> clients, Done done) {
  // 400 rounds move the manual clock by 400 * 16 ms = 6.4 s, which bounds how much session time a
  // condition may take. The condition is tested after server and clients have stepped, so at least
  // one round runs even if it already holds.
  for (int i = 0; i < 400; ++i) {
    f.tick();
    for (auto* c : clients) c->step(f.now);
    if (done()) return true;
    usleep(1000);
  }
  return false;
}

// `t` joins and reports the mission loaded; true once the session has it in the game.
bool join_game(Fixture& f, TestClient& t) {
  // Two stages: admission first, then the answer to MissionLoaded. Both wait for a non-empty list,
  // not for this client's own entry, so the helper suits a fixture with a single client; an
  // earlier one would satisfy the wait at once.
  if (!run(f, {&t}, [&] { return !f.hooks->joined.empty(); })) return false;
  t.send(bv_netgame::proto::Msg{bv_netgame::proto::MissionLoaded{}});
  return run(f, {&t}, [&] { return !f.hooks->replicas.empty(); });
}

TEST(SessionHosting, ListensOnTheFirstFreeOfTenPortsAndShutsDownWithANotice) {
  // Four ports in a row held by the test, the fifth free.
  std::vector<bv_net::transport::UdpTransport> held;
  std::uint16_t base = 0;
  // Port 0 lets the system choose the first port, and the next three are then bound by number. If
  // one of them is taken, fewer than four are held and the next attempt drops them and starts from
  // a new base. After 20 failed attempts the assertion below ends the test.
  for (int attempt = 0; attempt < 20 && held.size() < 4; ++attempt) {
    held.clear();
    auto first = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
    ASSERT_TRUE(first);
    base = first->local_addr().port();
    // Leaves room above the base for the whole range of ten: a base of 65000 ends at 65009, well
    // under 65535. The list is empty at this point, so the loop goes on to another attempt.
    if (base > 65000) continue;
    held.push_back(std::move(*first));
    for (std::uint16_t i = 1; i < 4; ++i) {
      auto next = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, base + i));
      if (!next) break;
      held.push_back(std::move(*next));
    }
  }
  ASSERT_EQ(held.size(), 4u);

  Fixture f;
  // The search starts at the first held port. With a base of 40000, ports 40000 to 40003 are taken
  // by the test and 40004 is the one expected.
  f.session->ports[0] = base;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  ASSERT_TRUE(f.session->server);
  const auto addr = f.session->server_addr();
  ASSERT_TRUE(addr);
  // The fifth port is not reserved by the test, so another process may take it in between. The
  // session is then right to move on to a later one, which is a reason to skip, not to fail.
  if (addr->port() != base + 4) GTEST_SKIP() << "port " << base + 4 << " was taken by another process";
  EXPECT_TRUE(f.logged(fmt::format("Server listening on 127.0.0.1:{}", base + 4)));
  EXPECT_EQ(static_cast<host::NetSession&>(*f.session).server_address(),
            std::optional<std::string>(fmt::format("127.0.0.1:{}", base + 4)))
      << "the address the dedicated console prints";

  // A second call keeps the first server.
  auto* first = &*f.session->server;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  EXPECT_EQ(&*f.session->server, first);

  TestClient a(*addr, {"Ann", "1", "LightTank"});
  TestClient b(*addr, {"Bob", "2", "LightTank"});
  // Both clients must be in before the shutdown, since each is expected to receive the notice.
  ASSERT_TRUE(run(f, {&a, &b}, [&] { return f.hooks->joined.size() == 2; }));
  f.session->shutdown(f.engine->start);
  EXPECT_FALSE(f.session->server);
  // The server is already gone here. The rounds go on so that the clients can read the notice that
  // was sent to them, and the session must put up with being ticked without a server.
  ASSERT_TRUE(run(f, {&a, &b}, [&] { return a.disconnected && b.disconnected; }));
  EXPECT_EQ(a.disconnected, "Server shut down");
  EXPECT_EQ(b.disconnected, "Server shut down");
}

TEST(SessionHosting, DescriptionAnsweredWhileConnectionsAreAllowed) {
  Fixture f;
  // Port 0 takes whichever port is free, so the tests read the real one back through
  // server_addr().
  f.session->ports[1] = 0;
  f.hooks->prefs["server.name"] = "Test Arena";
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  auto sock = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(sock);
  // Sends one query and ticks until an InfoReply comes back, passing over other datagrams. Silence
  // for 100 rounds and a reply whose payload does not decode both give a default ServerInfo, so a
  // caller sees a missing answer as an empty name.
  auto ask = [&] {
    (void)sock->send_to(Packet(packet::InfoQuery{packet::kProtocol, 42}).encode(), *f.session->server_addr());
    std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
    for (int i = 0; i < 100; ++i) {
      f.tick();
      if (auto r = sock->recv_from(buf)) {
        auto p = Packet::decode(std::span(buf.data(), r->size));
        if (p && p->get<packet::InfoReply>()) return bv_net::lan::ServerInfo::decode(p->get<packet::InfoReply>()->payload).value_or(bv_net::lan::ServerInfo{});
      }
      usleep(1000);
    }
    return bv_net::lan::ServerInfo{};
  };
  EXPECT_EQ(ask().name, "Test Arena");
  // Turning connections off has to leave the server and its address in place, because the next
  // query dereferences server_addr() again. The server is expected to be silent, so that query
  // runs through all 100 rounds.
  f.session->allow_connections(f.engine->fs, f.engine->log, false);
  EXPECT_EQ(ask().name, "");
}

TEST(SessionHosting, NoFreePortIsLoggedAndLeavesNoServer) {
  Fixture f;
  // Stands in for real sockets and fails for every port, which makes the outcome independent of
  // what is bound on the machine. Its error text must come back at the end of the log line.
  f.session->socket_factory = [](std::uint16_t) -> tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string> {
    return tl::unexpected(std::string("address in use"));
  };
  f.session->ports[1] = 0;  // any port: one attempt
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  EXPECT_FALSE(f.session->server);
  EXPECT_TRUE(f.logged("allowConnections: could not open UDP port 0: address in use"));
}

// One connection attempt: how the session is set up and the answer the client should get. A row
// may set several grounds for refusal at once, and the expected code then shows which check comes
// first.
struct RefusalCase {
  std::string name;
  bool accepting;
  Bytes payload;  // empty: valid arguments
  std::string password;
  std::optional<std::string> rules_refusal;
  std::string ban_ip;  // banned for an hour; "-" banned until a second ago
  std::string expected;  // empty: admitted
};

TEST(SessionAdmission, RefusalsInTheirOrder) {
  // The closed row also carries a bad payload, a refusal by the rules and a ban, so its answer
  // proves that the closed check goes before those three. The mapped row bans the IPv6 form of the
  // same IPv4 address and must still match the client.
  const std::vector<RefusalCase> cases = {
      {"closed", false, {0xff}, "", "nope", "127.0.0.1", "CR_SERVERCLOSED"},
      {"bad arguments", true, {0x05, 0x01}, "", std::nullopt, "", "CR_INVALID_CONNECT_PACKET"},
      {"banned", true, {}, "", std::nullopt, "127.0.0.1", "CR_YOUAREBANNED"},
      {"banned as mapped address", true, {}, "", std::nullopt, "::ffff:127.0.0.1", "CR_YOUAREBANNED"},
      {"ban expired", true, {}, "", std::nullopt, "-", ""},
      {"wrong password", true, {}, "secret", std::nullopt, "", "CHR_PASSWORD"},
      {"rules refuse", true, {}, "", "CR_NOSLOTS", "", "CR_NOSLOTS"},
      {"admitted", true, {}, "", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.session->ports[1] = 0;
    f.session->allow_connections(f.engine->fs, f.engine->log, true);
    // Set after allow_connections has opened the server, so that in the closed case there is still
    // a socket that can answer the request.
    f.session->accepting = c.accepting;
    f.hooks->refusal = c.rules_refusal;
    f.hooks->prefs["server.password"] = c.password;
    // The expired ban carries the client's own name and address, so nothing but its end time lets
    // the client in. The active bans use a different name, which shows that the address alone is
    // enough. Ban times follow the system clock, not the fixture's manual one.
    if (c.ban_ip == "-") f.session->bans.add_absolute("Ann", "127.0.0.1", admin::unix_now() - 1);
    else if (!c.ban_ip.empty()) f.session->bans.add_absolute("Someone else", c.ban_ip, admin::unix_now() + 3600);

    TestClient t(*f.session->server_addr(), {"Ann", "1", "LightTank"}, "");
    // Replaced before the client's first step, so the first request already carries these bytes.
    if (!c.payload.empty()) t.cl.payload = c.payload;
    // Stops on either outcome, so a wrong one shows up at the checks below and not as a timeout.
    ASSERT_TRUE(run(f, {&t}, [&] { return t.rejected || !f.hooks->joined.empty(); }));
    if (c.expected.empty()) {
      EXPECT_FALSE(t.rejected);
      EXPECT_EQ(f.session->remote_conns(), std::vector<std::uint32_t>{kRemoteBase});
    } else {
      EXPECT_EQ(t.rejected, c.expected);
      EXPECT_TRUE(f.session->remotes.empty());
      EXPECT_TRUE(f.hooks->joined.empty());
      const auto port = t.cl.transport->local_addr().port();
      EXPECT_TRUE(f.logged(fmt::format("Connect request from 127.0.0.1:{} rejected: {}", port, c.expected)));
    }
    // The rules are asked only once the session's own checks pass.
    EXPECT_EQ(f.hooks->asked.size(), c.expected.empty() || c.expected == "CR_NOSLOTS" ? 1u : 0u);
  }
}

TEST(SessionAdmission, IdsAreNotReusedAfterARefusalByTheRules) {
  Fixture f;
  f.session->ports[1] = 0;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  f.hooks->refusal = "CR_NOSLOTS";
  TestClient refused(*f.session->server_addr(), {"Ann", "1", "T"});
  ASSERT_TRUE(run(f, {&refused}, [&] { return refused.rejected.has_value(); }));
  f.hooks->refusal.reset();
  TestClient admitted(*f.session->server_addr(), {"Bob", "1", "T"});
  ASSERT_TRUE(run(f, {&admitted}, [&] { return !f.hooks->joined.empty(); }));
  // The refused client used up kRemoteBase although it never joined, so the next one gets the
  // number after it.
  EXPECT_EQ(f.hooks->joined.begin()->first, kRemoteBase + 1);
  EXPECT_EQ(f.session->address(kRemoteBase + 1),
            fmt::format("IP:127.0.0.1:{}", admitted.cl.transport->local_addr().port()));
  EXPECT_EQ(f.session->address(7), std::nullopt);
}

TEST(SessionAdmission, AFloodingPeerDoesNotKeepOthersOut) {
  Fixture f;
  f.session->ports[1] = 0;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  auto flood = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(flood);
  const Bytes junk(64, 0xab);
  // 2000 datagrams are queued before the server's first tick, so the client's request arrives
  // behind them. Send errors are ignored because it does not matter how many get through.
  for (int i = 0; i < 2000; ++i) (void)flood->send_to(junk, *f.session->server_addr());
  TestClient t(*f.session->server_addr(), {"Ann", "1", "T"});
  ASSERT_TRUE(run(f, {&t}, [&] { return !f.hooks->joined.empty(); }));
  EXPECT_TRUE(f.session->remotes.at(kRemoteBase).link);
}

TEST(SessionAdmission, PingsAndScoresGoToClientsInTheGame) {
  Fixture f;
  f.session->ports[1] = 0;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  TestClient t(*f.session->server_addr(), {"Ann", "1", "T"});
  ASSERT_TRUE(join_game(f, t));
  // Without a rules client id the remote is left out of the ping list; the board is empty.
  ASSERT_TRUE(run(f, {&t}, [&] { return t.find<bv_netgame::proto::Pings>() && t.find<bv_netgame::proto::Scores>(); }));
  EXPECT_TRUE(t.find<bv_netgame::proto::Pings>()->pings.empty());
  EXPECT_TRUE(t.find<bv_netgame::proto::Scores>()->scores.empty());
}

// A hosting player's window can hold the engine thread for seconds (a scene build, a slow frame
// under a software renderer), with no network step. The server lent to its keeper meanwhile keeps
// answering, so a remote client does not time out, and what the client sent meanwhile reaches
// the rules with the next receive step. Not lent, the server falls silent and the client's link
// times out.
TEST(SessionHosting, ALentServerKeepsItsRemoteClientsAcrossALongHostFrame) {
  using bv_gameplay::msg::ClientCmd;
  // The same long frame is played with and without lending. The second pass proves that the frame
  // is long enough to lose the client, without which the first would show nothing.
  for (const bool kept : {true, false}) {
    Fixture f;
    f.session->ports[1] = 0;
    f.session->allow_connections(f.engine->fs, f.engine->log, true);
    TestClient t(*f.session->server_addr(), {"Ann", "1", "T"});
    ASSERT_TRUE(join_game(f, t)) << kept;
    // Atomic because the lent server reads the time through its callback while this loop writes
    // it. It starts at the fixture's time, so the server sees no jump when it is lent.
    std::atomic<std::uint64_t> clock_ms{f.now.as_millis()};
    if (kept) {
      f.session->lend_server([&clock_ms] { return Duration::from_millis(clock_ms.load()); });
      EXPECT_FALSE(f.session->server) << "the engine thread cannot touch it while lent";
    }
    // Sent after the last tick, so the session cannot have handled it before the frame begins.
    t.send(bv_netgame::proto::Msg{bv_netgame::proto::Cmd{ClientCmd{ClientCmd::MessageSent{"still here"}}}});
    // 20 s of the host's frame, past the 10 s a client waits for a silent server.
    bool timed_out = false;
    for (int i = 0; i < 200 && !timed_out; ++i) {
      // Only the time and the client move on here. Leaving out the fixture's tick is what models
      // an engine thread that is stuck: 200 rounds of 100 ms make 20 s of session time in about
      // one second of real time.
      f.now = f.now + ms(100);
      clock_ms = f.now.as_millis();
      t.step(f.now);
      // A true result from update means the client's link has timed out. The loop ends there, so
      // the pass without lending stops early.
      timed_out = t.cl.connection && t.cl.connection->update(f.now);
      usleep(5000);
    }
    EXPECT_EQ(timed_out, !kept);
    if (!kept) continue;
    f.session->reclaim_server();
    ASSERT_TRUE(f.session->server);
    EXPECT_TRUE(f.hooks->cmds.empty()) << "nothing is handled while lent";
    // A single tick must bring in the command that arrived during the frame, with the client
    // neither dropped nor admitted anew.
    f.tick();
    EXPECT_TRUE(f.hooks->drops.empty());
    EXPECT_EQ(f.session->remote_conns().size(), 1u);
    ASSERT_EQ(f.hooks->cmds.size(), 1u);
    EXPECT_EQ(f.hooks->cmds[0].second.get<ClientCmd::MessageSent>()->text, "still here");
  }
}

// The guard of a long frame lends the hosting server and gives it back.
TEST(SessionHosting, TheLinkLeaseLendsTheServerForItsLifetime) {
  Fixture f;
  f.session->ports[1] = 0;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  const auto addr = f.session->server_addr();
  ASSERT_TRUE(addr);
  {
    // The inner braces set the lease's lifetime: the server is gone from the session inside them
    // and back once the destructor has run.
    const LinkLease lease(f.engine->net.part(), f.engine->start);
    EXPECT_FALSE(f.session->server);
  }
  ASSERT_TRUE(f.session->server);
  // The port was picked by the system, so an equal address shows that the same socket came back
  // and not a newly opened one.
  EXPECT_EQ(f.session->server_addr(), addr);
}

TEST(SessionAdmission, ConnectTextsAreCleaned) {
  Fixture f;
  f.session->ports[1] = 0;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  // C0 controls, DEL and the C1 controls U+0080..U+009F go; a no-break space (U+00A0) stays.
  TestClient t(*f.session->server_addr(),
               {"An\x01n\x1b[31m\x7f", "r\xc2\x85" "e\td\xc2\x9f\xc2\xa0", std::string(300, 'x')});
  ASSERT_TRUE(run(f, {&t}, [&] { return !f.hooks->joined.empty(); }));
  const auto& args = f.hooks->joined.begin()->second;
  ASSERT_EQ(args.size(), 3u);
  // The control bytes 0x01, 0x1b and 0x7f are dropped one by one. The rest of the escape sequence
  // is printable text and stays, which leaves [31m in the name.
  EXPECT_EQ(args[0], "Ann[31m");
  EXPECT_EQ(args[1], "red\xc2\xa0");
  // The 300 characters sent are cut to 255.
  EXPECT_EQ(args[2], std::string(255, 'x'));
}

TEST(SessionHandOver, DefinitionsMissionCommandsAndSnapshots) {
  Fixture f;
  f.session->ports[1] = 0;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  // Two spellings of one file: the leading ./ parts go, letters become lower case, and the second
  // entry adds nothing because it then equals the first.
  f.session->manifest_entry("././Data/Tanks.RON");
  f.session->manifest_entry("data/TANKS.ron");
  EXPECT_EQ(f.session->manifest, std::vector<std::string>{"data/tanks.ron"});

  TestClient t(*f.session->server_addr(), {"Ann", "1", "LightTank"});
  ASSERT_TRUE(run(f, {&t}, [&] { return !f.hooks->joined.empty(); }));
  const std::uint32_t id = kRemoteBase;

  f.session->transmit_defs(id, "7");
  ASSERT_TRUE(run(f, {&t}, [&] { return t.find<bv_netgame::proto::Defs>() != nullptr; }));
  ASSERT_GE(t.msgs.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<bv_netgame::proto::Mods>(t.msgs[0].body));  // mods before definitions
  EXPECT_EQ(t.find<bv_netgame::proto::Defs>()->seq, "7");
  EXPECT_EQ(t.find<bv_netgame::proto::Defs>()->files, f.session->manifest);

  // The client repeats the sequence text it was given, and the hook must receive it together with
  // the client's id.
  t.send(bv_netgame::proto::Msg{bv_netgame::proto::DefsLoaded{"7"}});
  using bv_gameplay::msg::ClientCmd;
  t.send(bv_netgame::proto::Msg{bv_netgame::proto::Cmd{ClientCmd{ClientCmd::MessageSent{"hi\x01" + std::string(300, 'y')}}}});
  t.send(bv_netgame::proto::Msg{bv_netgame::proto::Cmd{ClientCmd{ClientCmd::Control{}}}});
  ASSERT_TRUE(run(f, {&t}, [&] { return !f.hooks->defs.empty() && !f.hooks->cmds.empty(); }));
  EXPECT_EQ(f.hooks->defs[0], (std::pair<std::uint32_t, std::string>{id, "7"}));
  ASSERT_EQ(f.hooks->cmds.size(), 1u);  // the camera command is refused
  // The control byte is removed before the cut: 2 letters and 253 of the 300 y make 255. Cutting
  // first would have left one fewer.
  EXPECT_EQ(f.hooks->cmds[0].second.get<ClientCmd::MessageSent>()->text, "hi" + std::string(253, 'y'));

  f.session->start_replication(f.engine->fs, f.engine->play, id, "missions/none.ron");
  ASSERT_TRUE(run(f, {&t}, [&] { return t.find<bv_netgame::proto::Mission>() != nullptr; }));
  EXPECT_EQ(t.find<bv_netgame::proto::Mission>()->hash, 0xcbf29ce484222325ull);  // nothing to hash

  // No world yet: nothing streams.
  t.send(bv_netgame::proto::Msg{bv_netgame::proto::MissionLoaded{}});
  ASSERT_TRUE(run(f, {&t}, [&] { return !f.hooks->replicas.empty(); }));
  EXPECT_TRUE(f.session->remotes.at(id).in_game);
  EXPECT_EQ(t.snapshots, 0u);

  game::MissionLoad empty;
  auto sim = game::GameSim::build(f.tmp / "assets", f.tmp / "assets" / "missions", empty, {}, 1);
  ASSERT_TRUE(sim) << sim.error();
  // Once a simulation exists, the client that is already in the game starts to receive snapshots,
  // even though the mission is empty.
  f.engine->play.sim.emplace(std::move(*sim));
  ASSERT_TRUE(run(f, {&t}, [&] { return t.snapshots >= 5; }));

  // A reset starts the client over: out of the game until it loads the mission again.
  f.session->reset_replication(id);
  EXPECT_FALSE(f.session->remotes.at(id).in_game);
  ASSERT_TRUE(run(f, {&t}, [&] { return t.find<bv_netgame::proto::ResetReplication>() != nullptr; }));
}

// The snapshots a player receives, decoded as a client decodes them: each against the kept
// snapshot its header names.
struct Decoded {
  // Nothing is removed, so a snapshot may refer to any earlier one that was decoded.
  std::map<std::uint32_t, bv_netgame::snapshot::State> kept;  // by snapshot number
  std::vector<std::uint32_t> baselines;
  std::vector<std::size_t> sizes, tanks;
  bool failed = false;
  // Takes up where the last call stopped, using the number of decoded snapshots as the index into
  // the arrivals. That holds while none has failed, so callers check the flag after each call.
  void take(const std::vector<std::vector<std::uint8_t>>& arrived) {
    for (std::size_t i = sizes.size(); i < arrived.size(); ++i) {
      const auto& bytes = arrived[i];
      bv_net::bits::BitReader r(bytes);
      const auto header = bv_netgame::snapshot::read_header(r);
      // Baseline 0 means coded against nothing, and an empty state is used. Any other number must
      // already be in the map: a header naming 3 needs snapshot 3 decoded first, and without it
      // the snapshot counts as failed.
      const auto base = header ? kept.find(header->baseline) : kept.end();
      if (!header || (header->baseline != 0 && base == kept.end())) {
        failed = true;
        continue;
      }
      const auto out = bv_netgame::snapshot::decode(bytes, header->baseline == 0 ? bv_netgame::snapshot::State{} : base->second);
      if (!out) {
        failed = true;
        continue;
      }
      baselines.push_back(header->baseline);
      sizes.push_back(bytes.size());
      tanks.push_back(out->second.tanks.size());
      kept[header->seq] = out->second;
    }
  }
};

// Through the session's own send step: a first snapshot of 64 tanks is rationed to the
// budget and the tanks left out follow; once the player acknowledges, every snapshot is coded
// against one it holds, so tanks at rest cost nothing and moving ones travel as deltas.
TEST(SessionReplication, SnapshotsAreDeltasAgainstAcknowledgedOnesWithinTheBudget) {
  namespace sn = bv_netgame::snapshot;
  Fixture f;
  f.session->ports[1] = 0;
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  TestClient t(*f.session->server_addr(), {"Ann", "1", "LightTank"});
  ASSERT_TRUE(join_game(f, t));

  game::MissionLoad empty;
  auto sim = game::GameSim::build(f.tmp / "assets", f.tmp / "assets" / "missions", empty, {}, 1);
  ASSERT_TRUE(sim) << sim.error();
  f.engine->play.sim.emplace(std::move(*sim));
  // Taken after the simulation has been moved into the engine. The assignment below replaces the
  // world in place, so the reference stays valid for the rest of the test.
  auto& world = f.engine->play.sim->world;
  world = bv_game::world::World(bv_game::terrain::HeightField(std::vector<float>(64 * 64, 0.0f), 64, 8.0f));
  auto type = std::make_shared<bv_game::data::TankParams>();
  type->name = "LightTank";
  type->derive_suspension();
  std::vector<bv_game::TankId> ids;
  for (int i = 0; i < 64; ++i) {
    // Eight columns 20 apart and eight rows 30 apart, both starting at 50. Tank 9 has column 1 and
    // row 1 and stands at (70, 80); the last, tank 63, stands at (190, 260).
    const bv_game::geom::Vec3 at{20.0f * static_cast<float>(i % 8) + 50.0f, 30.0f * static_cast<float>(i / 8) + 50.0f, 1.0f};
    ids.push_back(world.add_tank_at(type, at, bv_game::geom::Mat3::identity()));
  }

  Decoded d;
  ASSERT_TRUE(run(f, {&t}, [&] { return t.snapshot_bytes.size() >= 20; }));
  d.take(t.snapshot_bytes);
  ASSERT_FALSE(d.failed);
  ASSERT_GE(d.sizes.size(), 20u);
  EXPECT_EQ(d.baselines[0], 0u);
  EXPECT_LT(d.tanks[0], 64u) << "the first snapshot holds what the budget allows";
  EXPECT_EQ(d.tanks.back(), 64u) << "the tanks left out follow";
  for (std::size_t i = 0; i < d.sizes.size(); ++i) EXPECT_LE(d.sizes[i], sn::kSnapshotBudget) << i;
  // The first ten are left out of these checks, which gives the remaining tanks time to follow and
  // the first acknowledgement time to return.
  for (std::size_t i = 10; i < d.sizes.size(); ++i) {
    EXPECT_NE(d.baselines[i], 0u) << i;
    EXPECT_LE(d.sizes[i], 16u) << "tanks at rest cost nothing: " << i;
  }

  // Every tank moves a little each tick: each snapshot carries 64 small deltas.
  const std::size_t before = d.sizes.size();
  // After each move the loop waits for at least one more snapshot, so the ten moves are spread
  // over the stream instead of merging into one large step.
  for (int step = 1; step <= 10; ++step) {
    for (const auto id : ids) {
      const auto p = world.tank(id)->position;
      world.set_tank_transform(id, {p[0] + 0.25f, p[1], p[2]}, std::nullopt);
    }
    const std::size_t want = t.snapshot_bytes.size() + 1;
    ASSERT_TRUE(run(f, {&t}, [&] { return t.snapshot_bytes.size() >= want; }));
  }
  d.take(t.snapshot_bytes);
  ASSERT_FALSE(d.failed);
  // Starts two snapshots after the resting ones, to let the movement reach the stream. The size
  // limit is 64 * 7 + 16 = 464 bytes: seven for each tank on top of the 16 allowed at rest.
  for (std::size_t i = before + 2; i < d.sizes.size(); ++i) {
    EXPECT_NE(d.baselines[i], 0u) << i;
    EXPECT_EQ(d.tanks[i], 64u) << i;
    EXPECT_LE(d.sizes[i], 64u * 7u + 16u) << "deltas against the acknowledged snapshot: " << i;
  }
}

TEST(SessionHosting, StatisticsLinesAtTheirInterval) {
  Fixture f;
  f.session->ports[1] = 0;
  f.session->stats_every = Duration::from_secs(5);
  f.session->allow_connections(f.engine->fs, f.engine->log, true);
  TestClient t(*f.session->server_addr(), {"Ann", "1", "T"});
  ASSERT_TRUE(run(f, {&t}, [&] { return !f.hooks->joined.empty(); }));
  // Counts the lines that begin with the prefix; rfind with position 0 can match nowhere else.
  // Each comparison adds 0 or 1.
  const auto stats_lines = [&] {
    std::size_t n = 0;
    for (const auto& line : f.log()) n += line.rfind("[net] client ", 0) == 0;
    return n;
  };
  // Counted here and not assumed to be zero, because joining moves the clock too and may already
  // have passed an interval.
  const std::size_t before = stats_lines();
  // The jump of 5 s plus the tick's own 16 ms is past the interval, wherever the last line fell.
  f.now = f.now + Duration::from_secs(5);
  f.tick();
  ASSERT_EQ(stats_lines(), before + 1);
  const std::string prefix = fmt::format("[net] client 0 127.0.0.1:{}: rtt ", t.cl.transport->local_addr().port());
  EXPECT_EQ(f.log().back().rfind(prefix, 0), 0u) << f.log().back();
  // The client never reported the mission loaded, so no snapshot has been sent to it and the
  // average is zero.
  EXPECT_NE(f.log().back().find(", snapshot avg 0 B"), std::string::npos) << f.log().back();
  // 4 s and one tick make 4.016 s since the last line, still short of the 5 s interval.
  f.now = f.now + Duration::from_secs(4);
  f.tick();
  EXPECT_EQ(stats_lines(), before + 1) << "not again before the interval has passed";
}

// A setup and whether the master should hear from it; both the rules' heartbeat and the display
// setting have to agree.
struct MasterCase {
  std::string name;
  bool heartbeat;
  std::string display;
  bool registers;
};

TEST(SessionHosting, RegistersWithMastersOnlyWhenTheRulesAskAndTheSettingAllows) {
  const std::vector<MasterCase> cases = {
      {"listed", true, "Always", true},
      {"never, any letter case", true, "nEVER", false},
      {"no heartbeat", false, "Always", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A master on loopback: the test only looks at whether anything arrives.
    auto master = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
    ASSERT_TRUE(master);
    Fixture f;
    f.session->ports[1] = 0;
    f.hooks->prefs["net.master_server"] = master->local_addr().to_string();
    f.hooks->prefs["server.display_on_master"] = c.display;
    f.hooks->prefs["net.port_mapping"] = "1";
    f.session->allow_connections(f.engine->fs, f.engine->log, true);
    // Set after the server is open but before the first tick, so each case runs its ticks with the
    // value under test.
    f.session->heartbeat = c.heartbeat;
    std::array<std::uint8_t, packet::kMaxDatagram + 1> buf{};
    bool heard = false;
    // The cases that expect silence run all 150 rounds, which is 2.4 s of session time. Any
    // datagram counts as a registration, as nothing else is told this address.
    for (int i = 0; i < 150 && !heard; ++i) {
      f.tick();
      heard = master->recv_from(buf).has_value();
      usleep(2000);
    }
    EXPECT_EQ(heard, c.registers);
    EXPECT_FALSE(f.session->port_map.running()) << "injected sockets never ask a router";
  }
}

TEST(SessionHandOver, UnknownOrUnlinkedPeersAreSkipped) {
  Fixture f;
  // No server was opened and the id has no entry, so the message has nowhere to go and must be
  // dropped quietly.
  f.session->send_game(kRemoteBase, bv_gameplay::msg::ServerMsg{bv_gameplay::msg::ServerMsg::ClearCenterPrint{}});
  // The subscript creates a default entry, a peer that is known but has no link. The sound and the
  // whole tick after it must pass over this peer.
  f.session->remotes[kRemoteBase];  // no link
  f.session->play_sound(kRemoteBase, "boom", std::nullopt);
  f.tick();
  EXPECT_FALSE(f.session->server);
}

}  // namespace
}  // namespace bv_engine::session
