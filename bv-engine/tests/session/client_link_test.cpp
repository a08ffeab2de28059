// The client half of the session against a server endpoint in this process over loopback
// (127.0.0.1 only): joining, refusals, time-outs, what the link makes of the server's messages,
// the lag icon and the acknowledgement of sent moves. Every loop is bounded in steps and time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_engine/session/client_link.hpp"
#include "bv_engine/session/client_msgs.hpp"
#include "bv_engine/session/net_stats.hpp"
#include "bv_net/rng.hpp"
#include "bv_net/testing/fake_socket.hpp"
#include "bv_net/server.hpp"
#include "bv_net/simlink.hpp"

using namespace bv_engine::session;
using bv_engine::client::ClientCb;
using Kind = ClientCb::Kind;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Drives the client half of a session against a server endpoint and compares the effects it queues
// with the expected ones. Host runs the server side and records joins, endings and messages; Rig
// pairs it with a ClientHalf and steps both in turn until a condition holds. Tests usually
// connect, wait for the join and clear the effects, so that later checks see only what followed.
// FakeLoader takes the engine's place where messages are applied directly, and tests of time
// limits pass in their own clock values. A null socket from here leaves the rig without a host,
// which the tests check first.
std::unique_ptr<bv_net::transport::UdpTransport> loopback() {
  auto t = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  if (!t) return nullptr;
  return std::make_unique<bv_net::transport::UdpTransport>(std::move(*t));
}

// A server endpoint that admits every request, or refuses each with `refusal` when set.
struct Host {
  SocketAddr addr;  // before the endpoint, which sets it while being made
  bv_net::server::Server endpoint;
  std::optional<std::string> refusal;
  std::vector<bv_net::server::ConnId> joined;
  std::vector<std::string> ended;  // disconnect reasons the server saw
  std::vector<Bytes> received;     // messages from the client

  explicit Host(std::unique_ptr<bv_net::transport::Datagram> socket)
      : endpoint([&] {
          // Read before the next line moves the socket into the endpoint, after which this pointer
          // is empty.
          addr = socket->local_addr();
          return bv_net::server::Server::create(std::move(socket), {}, bv_net::rng::os_entropy).value();
        }()) {}

  // Takes batches of events until one comes back empty, because handling a batch can queue more.
  // The flush comes last, so that answers given while handling events leave in the same step.
  void step(Duration now) {
    endpoint.update(now);
    for (auto events = endpoint.take_events(); !events.empty(); events = endpoint.take_events()) {
      for (auto& e : events) {
        if (auto* r = std::get_if<bv_net::server::ConnectRequestEvent>(&e)) {
          if (!refusal) {
            (void)endpoint.accept(r->pending_id, now);
          } else if (auto p = endpoint.take_pending(r->pending_id)) {
            // Rejecting needs the pending request itself, so it is first taken out of the
            // endpoint; if it is already gone, nothing is sent.
            endpoint.reject_pending(*p, *refusal, now);
          }
        } else if (auto* c = std::get_if<bv_net::server::ConnectedEvent>(&e)) {
          joined.push_back(c->conn);
        } else if (auto* d = std::get_if<bv_net::server::DisconnectedEvent>(&e)) {
          ended.push_back(d->reason.text());
        } else if (auto* m = std::get_if<bv_net::server::MessageEvent>(&e)) {
          received.push_back(std::move(m->bytes));
        }
      }
    }
    endpoint.flush(now);
  }
};

// The effects pile up across steps until a test clears them, so each check covers everything since
// the last clear.
struct Rig {
  std::unique_ptr<Host> host;
  ClientHalf half;
  ClientEffects effects;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  Rig() {
    if (auto s = loopback()) host = std::make_unique<Host>(std::move(s));
  }

  // Time since the rig was made. Server and client are both stepped with it, so their time-outs
  // run on one clock that starts near zero.
  Duration now() const {
    return Duration::from_nanos(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
  }

  // Each open gives a fresh loopback socket on a free port. The resolver finds nothing for any
  // name, so only numeric addresses lead to a connection.
  ClientOptions options() const {
    ClientOptions o;
    o.open = [] { return tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>(loopback()); };
    o.resolve = [](const std::string&, std::uint16_t) { return std::vector<SocketAddr>{}; };
    return o;
  }

  bool connect(std::uint32_t id, std::string address) {
    return half.connect({id, std::move(address), {"ann", "1", "light"}, "pw"}, options(), now(), effects);
  }

  // Steps the server before the client with the same time value, then tests the condition, so it
  // is first looked at after one full exchange. Returns false once 3000 steps or ten seconds are
  // used up. The sleep of 1 ms gives the loopback datagrams time to arrive. A rig whose host was
  // reset steps the client alone.
  template <typename Done>
  bool run_until(Done done) {
    for (int i = 0; i < 3000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10); ++i) {
      const Duration t = now();
      if (host) host->step(t);
      half.receive(t, [this] { return now(); }, effects);
      half.flush(t);
      if (done()) return true;
      usleep(1000);
    }
    return false;
  }

  // Copies the effects of one type in the order they were queued and leaves the queue as it is, so
  // it can be asked again and again inside a wait.
  template <typename E>
  std::vector<E> taken() const {
    std::vector<E> out;
    for (const auto& e : effects) {
      if (const auto* x = std::get_if<E>(&e)) out.push_back(*x);
    }
    return out;
  }
  std::vector<std::string> logs() const {
    std::vector<std::string> out;
    for (const auto& l : taken<LogEffect>()) out.push_back(l.text);
    return out;
  }
  // Keeps only kind and text. Tests that care about the id or the numbers a and b of an event read
  // the CallbackEffect itself.
  std::vector<std::pair<Kind, std::string>> events() const {
    std::vector<std::pair<Kind, std::string>> out;
    for (const auto& c : taken<CallbackEffect>()) out.emplace_back(c.event.kind, c.event.text);
    return out;
  }
};

// Looks through the whole queue, so it proves that the deletion was queued but not its place among
// the other effects.
bool has_delete(const ClientEffects& effects, std::uint32_t id) {
  for (const auto& e : effects) {
    if (const auto* d = std::get_if<DeleteEffect>(&e); d && d->id == id) return true;
  }
  return false;
}

}  // namespace

TEST(ClientLink, JoinsAndTurnsServerMessagesIntoEffects) {
  Rig r;
  ASSERT_TRUE(r.host) << "no loopback socket";
  // The blanks and the prefix around the address must be stripped: the log line below shows the
  // plain address.
  ASSERT_TRUE(r.connect(7, fmt::format(" IP:{} ", r.host->addr.to_string())));
  // The two sides learn of the join in different steps, so the wait asks for both the server's
  // record and the client's event.
  ASSERT_TRUE(r.run_until([&] { return !r.host->joined.empty() && !r.events().empty(); }));
  EXPECT_EQ(r.logs(), (std::vector<std::string>{fmt::format("Connecting to {}", r.host->addr.to_string()),
                                                "Connection accepted"}));
  EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::Accepted, ""}}));
  EXPECT_EQ(r.taken<CallbackEffect>()[0].id, 7u);
  ASSERT_TRUE(r.half.side);
  EXPECT_EQ(r.half.side->host, r.host->addr);
  r.effects.clear();

  // Reliable lanes: session messages queued, records into replication, garbage logged; the
  // unreliable lane: snapshots (by their leading byte) to replication, anything else dropped.
  using bv_net::conn::Lane;
  const auto conn = r.host->joined[0];
  const Duration t = r.now();
  const bv_netgame::proto::Msg sound{bv_netgame::proto::Sound{"boom", std::nullopt}};
  const bv_netgame::proto::Msg record{bv_netgame::proto::RepMsg{42, bv_netgame::rep::TankGone{9}}};
  const std::uint8_t snapshot = bv_netgame::snapshot::kSnapshotKind;
  ASSERT_TRUE(r.host->endpoint.send(conn, Lane::ReliableOrdered, sound.encode(), t));
  ASSERT_TRUE(r.host->endpoint.send(conn, Lane::ReliableUnordered, record.encode(), t));
  // These three bytes decode to no message, which gives the one log line expected below without
  // ending the link.
  ASSERT_TRUE(r.host->endpoint.send(conn, Lane::ReliableOrdered, Bytes{0xFF, 0xFF, 0xFF}, t));
  // The leading byte sends this packet to replication, but what follows is no usable snapshot, so
  // it is counted as rejected.
  ASSERT_TRUE(r.host->endpoint.send(conn, Lane::Unreliable, Bytes{snapshot, 0xFF}, t));
  // An empty packet has no leading byte to look at, so the length must be checked before the kind.
  ASSERT_TRUE(r.host->endpoint.send(conn, Lane::Unreliable, Bytes{}, t));
  ASSERT_TRUE(r.host->endpoint.send(conn, Lane::Unreliable, Bytes{2, 0}, t));
  // Packets on different lanes may be handled in different steps, so the wait asks for a trace of
  // each outcome. The rejected count must be exactly 1: a second refused snapshot in the same step
  // would keep the condition from being met.
  ASSERT_TRUE(r.run_until([&] {
    return !r.taken<SessionEffect>().empty() && !r.half.side->rep.pending.empty() && !r.logs().empty() &&
           r.half.side->rep.rejected == 1;
  }));
  const auto sessions = r.taken<SessionEffect>();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].id, 7u);
  EXPECT_EQ(sessions[0].msg, sound);
  ASSERT_EQ(r.half.side->rep.pending.size(), 1u);
  // The first element of a pending entry is the number the record was sent with, here 42.
  EXPECT_EQ(std::get<0>(r.half.side->rep.pending[0]), 42u);
  EXPECT_EQ(r.logs(), std::vector<std::string>{"Server sent a bad message"});
  EXPECT_GT(r.half.snapshot_at, Duration{});  // moved although replication refused the snapshot
  EXPECT_TRUE(r.half.client);                 // the link stays up
  r.effects.clear();

  // The server drops the player: event 2 with its text, then the record's deletion.
  r.host->endpoint.drop_conn(conn, bv_net::conn::DisconnectReason::local("kicked"), r.now());
  // The side is reset once the end of the link has been handled, so its absence marks the point
  // where the event, deletion and log line can be checked.
  ASSERT_TRUE(r.run_until([&] { return !r.half.side; }));
  EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::Dropped, "kicked"}}));
  EXPECT_TRUE(has_delete(r.effects, 7));
  EXPECT_EQ(r.logs(), std::vector<std::string>{"Connection ended: kicked"});
  EXPECT_FALSE(r.half.client);
}

TEST(ClientLink, RefusalsReachThePlayerAsConnectionEvents) {
  struct Case {
    const char* refusal;
    const char* shown;
    bool asks_password;
  };
  // Each row pairs the text the server refuses with and the text the player's event carries. They
  // differ for the version refusal, and only the password refusal also leaves a password request.
  const Case cases[] = {
      {"CR_SERVERFULL", "CR_SERVERFULL", false},
      {"CR_WRONGVERSION", "CR_INVALID_PROTOCOL_VERSION", false},
      {"CHR_PASSWORD", "CHR_PASSWORD", true},
  };
  for (const auto& c : cases) {
    Rig r;
    ASSERT_TRUE(r.host);
    // Set before connecting, since the host decides when the connect request reaches it.
    r.host->refusal = c.refusal;
    ASSERT_TRUE(r.connect(3, r.host->addr.to_string()));
    ASSERT_TRUE(r.run_until([&] { return !r.half.side; })) << c.refusal;
    EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::Rejected, c.shown}}));
    // The log keeps the server's own wording, even where the event shows a translated code.
    EXPECT_EQ(r.logs().back(), fmt::format("Connection ended: {}", c.refusal));
    EXPECT_TRUE(has_delete(r.effects, 3));
    EXPECT_EQ(r.half.password_request.has_value(), c.asks_password) << c.refusal;
    if (c.asks_password) {
      // The request names the server in the prefixed form, although the address was given to
      // connect without the prefix.
      EXPECT_EQ(*r.half.password_request, "IP:" + r.host->addr.to_string());
    }
  }
}

TEST(ClientLink, HandshakeResendsAndGivesUpAfterFiveSecondsOfListening) {
  // A socket that never answers; the clock is driven by hand.
  auto silent = loopback();
  ASSERT_TRUE(silent);
  Rig r;
  // With the host gone nobody answers; the test steps the client itself and never calls run_until.
  r.host.reset();
  ASSERT_TRUE(r.half.connect({5, silent->local_addr().to_string(), {"ann"}, ""}, r.options(), Duration{}, r.effects));
  std::array<std::uint8_t, 1201> buf{};
  // Empties the silent socket and counts the datagrams. Each one found restarts the search, so it
  // ends after about 50 empty polls in a row, 200 µs apart, or roughly 10 ms of silence. Counting
  // also removes them, so the next call sees only newer ones.
  auto hellos = [&] {
    int n = 0;
    for (int i = 0; i < 50; ++i) {
      if (silent->recv_from(buf)) {
        ++n;
        i = 0;
      } else {
        usleep(200);
      }
    }
    return n;
  };
  EXPECT_EQ(hellos(), 1);
  // Time passes only through the first argument; the clock passed as the second one stands at
  // zero.
  auto at = [&](std::uint64_t ms) { r.half.receive(Duration::from_millis(ms), [] { return Duration{}; }, r.effects); };
  at(200);
  EXPECT_EQ(hellos(), 0);
  // The first Hello left at 0 ms. Nothing is repeated at 200 ms, and exactly one resend goes out
  // at 250 ms.
  at(250);
  EXPECT_EQ(hellos(), 1);
  // Gaps of 50 ms stay below the one second that a single pause may count for, so they are counted
  // in full. At exactly 5000 ms the client still waits; one millisecond more ends the attempt.
  for (std::uint64_t ms = 300; ms <= 5000; ms += 50) at(ms);
  EXPECT_TRUE(r.half.side);
  at(5001);
  EXPECT_FALSE(r.half.side);
  EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::ConnectTimedOut, ""}}));
  EXPECT_TRUE(has_delete(r.effects, 5));

  // A client that could not step for 4.75 s (its window opening) had its resends and the
  // server's answers waiting: of that pause one second counts, so it gives up 3.75 s later.
  r.effects.clear();
  (void)hellos();
  ASSERT_TRUE(r.half.connect({6, silent->local_addr().to_string(), {"ann"}, ""}, r.options(), Duration{}, r.effects));
  at(250);
  // The jump of 4750 ms counts as 1000, which makes 250 + 1000 = 1250 ms of listening so far. The
  // remaining 3750 ms run out at 8750.
  at(5000);
  EXPECT_TRUE(r.half.side);
  // The long pause causes a single resend, not the 19 that would fit into 4750 ms at one every 250
  // ms.
  EXPECT_EQ(hellos(), 3);  // the join's, at 250 ms and after the pause
  for (std::uint64_t ms = 5050; ms <= 8750; ms += 50) at(ms);
  EXPECT_TRUE(r.half.side);
  at(8751);
  EXPECT_FALSE(r.half.side);
  EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::ConnectTimedOut, ""}}));
}

TEST(ClientLink, AJoinFromTheCommandLineGetsThroughABurstOfLoss) {
  // The player joins from the command line: the Hello leaves at once, then the window and its
  // renderer open on a busy machine for 4.6 s before the link is stepped again, every 200 ms
  // from there. The link loses 20 % of the datagrams each way (the seeded simulator in front of
  // the client's socket) and delays the client's by 40 ms; the server answers every 32 ms.
  // Simulated time only; the server sits on a fake socket.
  using bv_net::testing::FakeSocket;
  using bv_net::simlink::LinkParams;
  const Duration start_up = Duration::from_millis(4600);
  const SocketAddr server_addr = SocketAddr::v4(127, 0, 0, 1, 28000);
  const SocketAddr client_addr = SocketAddr::v4(127, 0, 0, 1, 40000);
  // Summed over all eight seeds, because a single join may get through without losing a packet.
  std::uint64_t lost_in_handshakes = 0;
  for (std::uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(fmt::format("link seed {}", seed));
    // Each store holds what its socket has sent and what waits to be received. No real socket
    // carries anything between the two; the loop below does.
    auto server_net = std::make_shared<FakeSocket::Shared>();
    auto client_net = std::make_shared<FakeSocket::Shared>();
    Host host(std::make_unique<FakeSocket>(server_net, server_addr));
    std::optional<bv_net::simlink::SimHandle> link;
    bv_net::simlink::SimLink* link_out = nullptr;  // owned by the client's transport
    ClientOptions options;
    options.resolve = [](const std::string&, std::uint16_t) { return std::vector<SocketAddr>{}; };
    // Runs inside connect and builds the simulated link around the client's fake socket. The
    // handle and the raw pointer are taken here because the link itself is moved into the
    // transport on return.
    options.open = [&] {
      auto [l, h] = bv_net::simlink::SimLink::create(std::make_unique<FakeSocket>(client_net, client_addr), seed);
      // The first set of parameters is for what the client sends: 40 ms delay and a loss of 0.2.
      // The second is for what it receives: the same loss without delay.
      h.lock()->default_link = LinkParams{Duration::from_millis(40), Duration{}, 0.2};
      h.lock()->incoming = LinkParams{Duration{}, Duration{}, 0.2};
      link = h;
      link_out = l.get();
      return tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>(std::move(l));
    };
    ClientHalf half;
    ClientEffects effects;
    ASSERT_TRUE(half.connect({3, server_addr.to_string(), {"ann"}, ""}, options, Duration{}, effects));
    // Both are set only if connect called open before it returned; the loop uses them from its
    // first pass.
    ASSERT_TRUE(link && link_out);
    bool joined = false;
    bool ended = false;
    // Holds back the first client step until 4600 ms. Until then only the Hello sent by connect
    // can reach the server.
    Duration next_frame = start_up;
    // Ticks of 4 ms, up to 12 s of simulated time; the loop also stops at the first event, whether
    // it is the acceptance or an error.
    for (std::uint64_t ms = 0; ms <= 12'000 && !joined && !ended; ms += 4) {
      const Duration now = Duration::from_millis(ms);
      // The clock moves first, so that release can let go of the datagrams whose delay has just
      // run out. They are then carried over before the server steps and are handled within the
      // same tick.
      link->set_now(now);
      link_out->release();
      for (auto& e : client_net->sent) server_net->inbound.push_back({std::move(e.bytes), client_addr});
      client_net->sent.clear();
      // 32 is a multiple of the 4 ms tick, so the server runs on every eighth pass, including the
      // very first.
      if (ms % 32 == 0) host.step(now);
      for (auto& e : server_net->sent) client_net->inbound.push_back({std::move(e.bytes), server_addr});
      server_net->sent.clear();
      // Skips only the client's part. Carrying datagrams and stepping the server go on while the
      // client is stalled, so answers pile up in its socket.
      if (now < next_frame) continue;
      next_frame = now + Duration::from_millis(200);
      half.receive(now, [now] { return now; }, effects);
      half.flush(now);
      // The effects are never cleared, so the whole list is read again at each frame; the flags
      // only ever turn on, which makes that harmless.
      for (const auto& e : effects) {
        if (const auto* c = std::get_if<CallbackEffect>(&e)) {
          joined = joined || c->event.kind == Kind::Accepted;
          ended = ended || c->event.kind != Kind::Accepted;
        }
      }
    }
    // Read right after the join came through, so the count covers packets of the handshake. Seeds
    // that failed to join add nothing.
    if (joined) lost_in_handshakes += link->lock()->dropped;
    EXPECT_TRUE(joined) << (ended ? "the join ended with a connection error" : "no answer in 12 s");
    // The server may see several Hellos from one client, yet they must make a single connection.
    EXPECT_EQ(host.joined.size(), 1u);
  }
  // The loss reached the handshakes, not only the packets after them.
  EXPECT_GT(lost_in_handshakes, 0u);
}

TEST(ClientLink, ConnectFailuresLeaveTheLinkAloneAndQueueAnEvent) {
  Rig r;
  ASSERT_TRUE(r.host);
  // An established link comes first, so that the failed attempts below have something they could
  // damage.
  ASSERT_TRUE(r.connect(1, r.host->addr.to_string()));
  ASSERT_TRUE(r.run_until([&] { return !r.host->joined.empty() && !r.events().empty(); }));
  r.effects.clear();

  // A name that resolves to nothing: looked up off the engine thread, then refused.
  ASSERT_TRUE(r.connect(2, "nowhere"));
  ASSERT_TRUE(r.run_until([&] { return !r.events().empty(); }));
  EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::ConnectTimedOut, ""}}));
  EXPECT_EQ(r.taken<CallbackEffect>()[0].id, 2u);
  EXPECT_EQ(r.logs(), std::vector<std::string>{"connect: bad address \"nowhere\""});
  // The failed attempt with id 2 replaced nothing: the side still belongs to the first connection.
  ASSERT_TRUE(r.half.side);
  EXPECT_EQ(r.half.side->id, 1u);
  r.effects.clear();

  // Connect arguments over 900 bytes: refused before anything is sent.
  EXPECT_FALSE(r.half.connect({4, r.host->addr.to_string(), {std::string(950, 'x')}, ""}, r.options(), r.now(),
                              r.effects));
  // A name of 950 bytes alone is over the limit. The client makes this rejection itself; the
  // server has no part in it.
  EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::Rejected, "CR_INVALID_CONNECT_PACKET"}}));

  // No socket.
  r.effects.clear();
  auto options = r.options();
  // Returns an error instead of a socket; its text must reappear in the log line.
  options.open = [] {
    return tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>(tl::unexpect, "no ports");
  };
  // No server is needed at this address, since connect stops when open fails. The player sees the
  // same event as for a join that timed out.
  EXPECT_FALSE(r.half.connect({6, "127.0.0.1:1", {}, ""}, options, r.now(), r.effects));
  EXPECT_EQ(r.logs(), std::vector<std::string>{"connect: no socket: no ports"});
  EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::ConnectTimedOut, ""}}));
}

TEST(ClientLink, ReconnectClosesTheOldLinkAndForgetsItsId) {
  Rig r;
  ASSERT_TRUE(r.host);
  ASSERT_TRUE(r.connect(1, r.host->addr.to_string()));
  ASSERT_TRUE(r.run_until([&] { return r.host->joined.size() == 1 && !r.events().empty(); }));
  r.effects.clear();
  ASSERT_TRUE(r.connect(2, r.host->addr.to_string()));
  // Checked before anything is stepped: connect itself queues the effect for the old id while it
  // sets up the new link.
  ASSERT_FALSE(r.taken<ForgetEffect>().empty());
  EXPECT_EQ(r.taken<ForgetEffect>()[0].id, 1u);
  // The new join and the end of the old connection may reach the server in different steps, so
  // both are awaited.
  ASSERT_TRUE(r.run_until([&] { return r.host->joined.size() == 2 && !r.host->ended.empty(); }));
  EXPECT_EQ(r.host->ended, std::vector<std::string>{"reconnect"});
  EXPECT_EQ(r.half.side->id, 2u);
}

TEST(ClientLink, AcknowledgedPacketsRaiseTheAcknowledgedMove) {
  Rig r;
  ASSERT_TRUE(r.host);
  ASSERT_TRUE(r.connect(1, r.host->addr.to_string()));
  // The client's connection object is needed as well as the server's record, because the packet
  // numbers below are read from it.
  ASSERT_TRUE(r.run_until([&] { return r.half.client && r.half.client->connection && !r.host->joined.empty(); }));
  // These references stay good only while neither the side nor the client is replaced, which
  // nothing below does.
  auto& rep = r.half.side->rep;
  auto& conn = *r.half.client->connection;
  // The next packet carries moves up to 5, while only 3 moves exist: 3 counts. A packet number
  // the list does not hold changes nothing.
  rep.sender.next_seq = 4;
  rep.sent.push_back({static_cast<std::uint16_t>(conn.next_seq() + 1000), 2});
  // Must be entered before the send below, while next_seq still names the packet that is about to
  // carry the message.
  rep.sent.push_back({conn.next_seq(), 5});
  // A reliable message makes the client send a packet at once, which the server then acknowledges.
  ASSERT_TRUE(r.half.send(bv_netgame::proto::Msg{bv_netgame::proto::DefsLoaded{"1"}}, r.now()));
  ASSERT_TRUE(r.run_until([&] { return rep.sender.acked_seq != 0; }));
  // The list claims move 5 for that packet, but the result is capped at the last move made: the
  // smaller of 5 and 3.
  EXPECT_EQ(rep.sender.acked_seq, 3u);
}

TEST(ClientLink, LagIconTurnsOnAfterTheThresholdOnly) {
  ClientHalf half;
  // Without a side there is no server to lag behind, so even nine seconds change nothing.
  EXPECT_EQ(half.lag_icon("", Duration::from_secs(9)), std::nullopt);
  half.side.emplace();
  half.snapshot_at = Duration::from_secs(10);
  // Before any snapshot was accepted there is no lag.
  EXPECT_EQ(half.lag_icon("", Duration::from_secs(20)), std::nullopt);
  half.side->rep.accepted = 1;
  struct Case {
    const char* threshold;
    std::uint64_t ms_after;
    std::optional<bool> want;
  };
  // The rows share one ClientHalf and build on each other: a value means the icon switches, an
  // empty result that it stays as it was. With a blank threshold 400 ms is still in time and 401
  // turns it on; the repeat reports nothing. A threshold of 1000 turns it off at 1000 and on again
  // at 1001. "-5" at 300 turns it off and "abc" at 401 turns it on, as the blank threshold would.
  // With "250.9" the icon stays on at 251 and goes off at 250.
  const Case cases[] = {
      {"", 400, std::nullopt},      {"", 401, true},          {"", 401, std::nullopt},
      {"1000", 1000, false},        {"1000", 1001, true},     {"0", 401, std::nullopt},
      {"-5", 300, false},           {"abc", 401, true},       {"250.9", 251, std::nullopt},
      {"250.9", 250, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(half.lag_icon(c.threshold, Duration::from_secs(10) + Duration::from_millis(c.ms_after)), c.want)
        << c.threshold << " " << c.ms_after;
  }
  // A clock behind the last snapshot counts as no time passed.
  EXPECT_EQ(half.lag_icon("", Duration::from_secs(1)), std::nullopt);
}

namespace {

// The engine as client message handling sees it, recording what it was asked.
struct FakeLoader : ClientLoader {
  // When set, check_mods returns this text as the reason to end the link; empty means that the
  // mods agree.
  std::optional<std::string> mod_mismatch;
  std::vector<std::string> manifest;
  std::vector<std::string> calls;
  std::vector<std::string> sets = {"tanks"};  // files that name a server definition set
  std::uint64_t print = 0xF00D;
  std::uint32_t defs = 3;
  std::vector<std::string> files = {"missions/harbor.mis"};
  std::uint64_t hash = 77;
  bool loaded = false;
  bool runs = true;  // exec_mission loads the mission

  std::optional<std::string> check_mods(const std::vector<bv_net::lan::ModRef>&) override { return mod_mismatch; }
  // Ignores case, so a manifest entry "Weapons" also covers "weapons" in a server's list.
  bool in_manifest(std::string_view f) override {
    return std::any_of(manifest.begin(), manifest.end(), [&](const auto& m) { return bv_base::text::iequals(m, f); });
  }
  void add_to_manifest(std::string_view f) override { manifest.emplace_back(f); }
  // Records the attempt even when the name is no known set. The false result is what leads the
  // caller on to declare_mission_defs.
  bool load_server_set(std::string_view f) override {
    calls.push_back(fmt::format("set {}", f));
    return std::find(sets.begin(), sets.end(), f) != sets.end();
  }
  void declare_mission_defs(std::string_view f) override { calls.push_back(fmt::format("mission defs {}", f)); }
  void refresh_defs() override { calls.push_back("refresh"); }
  std::uint64_t fingerprint() override { return print; }
  std::uint32_t def_count() override { return defs; }
  // Reports whether a mission was loaded and marks it as gone in the same step, so a second call
  // returns false.
  bool drop_mission() override {
    calls.push_back("drop");
    return std::exchange(loaded, false);
  }
  bool file_exists(std::string_view p) override { return std::find(files.begin(), files.end(), p) != files.end(); }
  // The loaded flag follows runs, which lets a test play a mission file that executes but leaves
  // no mission behind.
  void exec_mission(std::string_view p) override {
    calls.push_back(fmt::format("exec {}", p));
    loaded = runs;
  }
  bool mission_loaded() override { return loaded; }
  // Gives the same hash for every path, so a test makes a mismatch by changing the hash in the
  // message.
  std::uint64_t mission_hash(std::string_view) override { return hash; }
  // Fixed at two, which is why the mission test expects two ObjectReceived events after the
  // announcement.
  std::uint32_t replica_count() override { return 2; }
  void remove_entities(const std::vector<bv_netgame::replicate::EntityId>&) override { calls.push_back("remove"); }
  void game(const bv_gameplay::msg::ServerMsg&) override { calls.push_back("game"); }
  void sound(std::string_view n, const std::optional<bv_assets::math::Vec3>&) override {
    calls.push_back(fmt::format("sound {}", n));
  }
  void pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>&) override { calls.push_back("pings"); }
  void scores(const std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>&) override { calls.push_back("scores"); }
};

// A rig joined to its server, with its effects cleared.
void join(Rig& r, std::uint32_t id) {
  // The ASSERT macros need a function returning void and leave only this helper, not the test that
  // called it.
  ASSERT_TRUE(r.host);
  ASSERT_TRUE(r.connect(id, r.host->addr.to_string()));
  ASSERT_TRUE(r.run_until([&] { return r.half.client && r.half.client->connection && !r.host->joined.empty(); }));
  r.effects.clear();
}

}  // namespace

TEST(ClientMessages, DefinitionsLoadOnceAnswerAndReportProgress) {
  Rig r;
  join(r, 4);
  FakeLoader loader;
  // Already in the manifest in another case, so "weapons" in the message must not be loaded again.
  loader.manifest = {"Weapons"};
  apply_client_msg(r.half, loader, 4, bv_netgame::proto::Msg{bv_netgame::proto::Defs{"s1", {"weapons", "tanks", "harbor_defs", "TANKS"}, 0xF00D, 3}},
                   r.now(), r.effects);
  // "tanks" is a known set and loads directly. "harbor_defs" is tried as a set first and then
  // declared as mission definitions. "TANKS" makes no call, because "tanks" entered the manifest
  // while this same message was handled. The refresh comes once, after all files.
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"set tanks", "set harbor_defs", "mission defs harbor_defs", "refresh"}));
  const auto progress = r.taken<CallbackEffect>();
  ASSERT_EQ(progress.size(), 3u);
  // Progress counts from 1 up to the three definitions, so the last step reads 3 of 3.
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(progress[i].event.kind, Kind::DefsProgress);
    EXPECT_EQ(progress[i].event.a, i + 1);
    EXPECT_EQ(progress[i].event.b, 3u);
  }
  ASSERT_TRUE(r.run_until([&] { return !r.host->received.empty(); }));
  // The answer carries the same "s1" as the message, which tells the server which definitions were
  // loaded.
  EXPECT_EQ(bv_netgame::proto::Msg::decode(r.host->received[0]).value(), bv_netgame::proto::Msg{bv_netgame::proto::DefsLoaded{"s1"}});

  // No definitions at all: still one progress step.
  r.effects.clear();
  // Both counts are zero here. A total of 1 in the single event keeps the reported total above
  // zero.
  loader.defs = 0;
  apply_client_msg(r.half, loader, 4, bv_netgame::proto::Msg{bv_netgame::proto::Defs{"s2", {}, 0xF00D, 0}}, r.now(), r.effects);
  ASSERT_EQ(r.taken<CallbackEffect>().size(), 1u);
  EXPECT_EQ(r.taken<CallbackEffect>()[0].event.b, 1u);
}

TEST(ClientMessages, MismatchesEndTheLinkWithTheirTexts) {
  struct Case {
    const char* name;
    std::function<void(FakeLoader&)> setup;
    bv_netgame::proto::Msg msg;
    std::string text;
  };
  // The loader's defaults match the server, so each row breaks just one thing. The fingerprint
  // differs although both sides count 3 definitions. The missing map is named by its file name in
  // lower case, without folder or extension, with the full path behind it. The hash row sends 78
  // against the loader's 77, and the last row executes the file but ends up with no mission.
  const std::vector<Case> cases = {
      {"mods", [](FakeLoader& l) { l.mod_mismatch = "Mods differ"; }, bv_netgame::proto::Msg{bv_netgame::proto::Mods{}}, "Mods differ"},
      {"fingerprint", [](FakeLoader&) {}, bv_netgame::proto::Msg{bv_netgame::proto::Defs{"s", {}, 0xBEEF, 3}},
       "Game data differs from the server's (3 defs here, 3 there)"},
      {"missing map", [](FakeLoader&) {}, bv_netgame::proto::Msg{bv_netgame::proto::Mission{"mods/x/missions/Quarry.mis", 77}},
       "You don't have the map \"quarry\" (mods/x/missions/Quarry.mis) the server plays: install the mod that has "
       "it, or copy the map into your mods folder"},
      {"hash", [](FakeLoader&) {}, bv_netgame::proto::Msg{bv_netgame::proto::Mission{"missions/harbor.mis", 78}},
       "You don't have this mission (or it differs)"},
      {"not loaded", [](FakeLoader& l) { l.runs = false; }, bv_netgame::proto::Msg{bv_netgame::proto::Mission{"missions/harbor.mis", 77}},
       "You don't have this mission (or it differs)"},
  };
  for (const auto& c : cases) {
    Rig r;
    join(r, 9);
    FakeLoader loader;
    c.setup(loader);
    apply_client_msg(r.half, loader, 9, c.msg, r.now(), r.effects);
    // The link is given up inside apply_client_msg, before any further step.
    EXPECT_FALSE(r.half.side) << c.name;
    EXPECT_FALSE(r.half.client) << c.name;
    EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{{Kind::Dropped, c.text}})) << c.name;
    EXPECT_TRUE(has_delete(r.effects, 9)) << c.name;
    EXPECT_EQ(r.logs(), std::vector<std::string>{c.text}) << c.name;
    // The client is already gone here; the loop mainly gives the server its steps to notice the
    // disconnect.
    ASSERT_TRUE(r.run_until([&] { return !r.host->ended.empty(); })) << c.name;
    // The server is told the same text that the player sees.
    EXPECT_EQ(r.host->ended[0], c.text);
  }
}

TEST(ClientMessages, MissionLoadsAnnouncesObjectsAndShortensTheTimeout) {
  Rig r;
  join(r, 2);
  FakeLoader loader;
  // Makes drop_mission find something to drop, so the order can be checked: the old mission goes
  // before the new one is executed.
  loader.loaded = true;  // a previous mission
  apply_client_msg(r.half, loader, 2, bv_netgame::proto::Msg{bv_netgame::proto::Mission{"missions/harbor.mis", 77}}, r.now(), r.effects);
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"drop", "exec missions/harbor.mis"}));
  EXPECT_EQ(r.events(), (std::vector<std::pair<Kind, std::string>>{
                            {Kind::ObjectsExpected, ""}, {Kind::ObjectReceived, ""}, {Kind::ObjectReceived, ""}}));
  // The announcement carries the total of 2, and one event for each object follows.
  EXPECT_EQ(r.taken<CallbackEffect>()[0].event.a, 2u);
  // The time-out is checked in two places: the client's own settings and the connection that is
  // already running, which would otherwise keep the longer time-out for joining.
  EXPECT_EQ(r.half.client->config.conn.timeout, kPlayTimeout);
  EXPECT_EQ(r.half.client->connection->config().timeout, kPlayTimeout);
  ASSERT_TRUE(r.run_until([&] { return !r.host->received.empty(); }));
  EXPECT_EQ(bv_netgame::proto::Msg::decode(r.host->received[0]).value(), bv_netgame::proto::Msg{bv_netgame::proto::MissionLoaded{}});
}

TEST(ClientMessages, PlayMessagesPassThroughAndStaleOnesAreDropped) {
  ClientHalf half;
  // A side without a client is enough here: these messages act on the loader and need no link to
  // answer on.
  half.side.emplace();
  half.side->id = 5;
  FakeLoader loader;
  ClientEffects out;
  // Its id is 6 while the side has 5, so it belongs to another connection and is ignored.
  apply_client_msg(half, loader, 6, bv_netgame::proto::Msg{bv_netgame::proto::Sound{"stale", std::nullopt}}, Duration{}, out);
  apply_client_msg(half, loader, 5, bv_netgame::proto::Msg{bv_netgame::proto::Sound{"boom", std::nullopt}}, Duration{}, out);
  apply_client_msg(half, loader, 5, bv_netgame::proto::Msg{bv_netgame::proto::Pings{}}, Duration{}, out);
  apply_client_msg(half, loader, 5, bv_netgame::proto::Msg{bv_netgame::proto::Scores{}}, Duration{}, out);
  // This is what a client sends to its server; received by a client it causes neither a call nor
  // an effect.
  apply_client_msg(half, loader, 5, bv_netgame::proto::Msg{bv_netgame::proto::DefsLoaded{"x"}}, Duration{}, out);
  apply_client_msg(half, loader, 5, bv_netgame::proto::Msg{bv_netgame::proto::ResetReplication{}}, Duration{}, out);
  // Resetting replication accounts for the last two calls: the entities are removed before the
  // mission is dropped.
  EXPECT_EQ(loader.calls, (std::vector<std::string>{"sound boom", "pings", "scores", "remove", "drop"}));
  EXPECT_TRUE(out.empty());
  // Without a side even the id that matched before is stale, so the count of calls stays at five.
  half.side.reset();
  apply_client_msg(half, loader, 5, bv_netgame::proto::Msg{bv_netgame::proto::Sound{"none", std::nullopt}}, Duration{}, out);
  EXPECT_EQ(loader.calls.size(), 5u);
}

TEST(NetStats, ConnectionAndPredictionLines) {
  bv_net::conn::ConnStats s;
  s.rtt = Duration::from_millis(52);
  s.rtt_var = Duration::from_millis(4);
  // A fraction, printed as a percentage: 0.125 becomes 12.5 %.
  s.loss = 0.125f;
  s.recv_bytes_per_sec = 2000;
  s.send_bytes_per_sec = 900;
  s.resends = 3;
  EXPECT_EQ(with_snapshot_average(connection_line("client 3 127.0.0.1:5", s), 212.4),
            "[net] client 3 127.0.0.1:5: rtt 52 ms ±4, loss 12.5 %, in 2000 B/s, out 900 B/s, resends 3, snapshot avg 212 B");

  bv_netgame::replicate::ClientRep rep;
  // A fresh record has no samples at all, so percentile and average must cope with empty lists and
  // print zero.
  EXPECT_EQ(prediction_line(rep),
            "[net] prediction: 0 of 0 reconciles mispredicted, corrections p99 0.00 m, 0 snaps; shots 0 predicted, 0 "
            "confirmed, 0 faded; server queue 0.0; delay 2.0 ticks");
  auto& st = rep.predict.stats;
  // Pushed from the largest to the smallest, so a percentile taken without sorting would come out
  // wrong. In rising order the 101 values are 0.00 to 1.00, and the one at index 99 is 0.99.
  for (int i = 100; i >= 0; --i) st.corrections.push_back(static_cast<float>(i) / 100.0f);  // 0.00 .. 1.00
  st.mispredicted = 2;
  st.reconciles = 9;
  // 200 samples: only the last 150 (all 4) count; with 101 all of them.
  st.slack_samples.assign(50, 100);
  // An average over all 200 samples would be (50 × 100 + 150 × 4) / 200 = 28.0, so the expected
  // 4.0 shows that the oldest 50 are left out.
  st.slack_samples.insert(st.slack_samples.end(), 150, 4);
  EXPECT_NE(prediction_line(rep).find("2 of 9 reconciles mispredicted, corrections p99 0.99 m"), std::string::npos);
  EXPECT_NE(prediction_line(rep).find("server queue 4.0;"), std::string::npos);
  // With 101 samples the average is (100 × 1 + 102) / 101 = 2.0. The large value sits at the end
  // and has to be included to get there.
  st.slack_samples.assign(100, 1);
  st.slack_samples.push_back(102);
  EXPECT_NE(prediction_line(rep).find("server queue 2.0;"), std::string::npos);

  ClientHalf idle;
  EXPECT_TRUE(client_stats_lines(idle, Duration{}).empty());
}

TEST(NetStats, ConnectedClientPrintsServerAndPredictionLines) {
  Rig r;
  ASSERT_TRUE(r.host);
  ASSERT_TRUE(r.connect(1, r.host->addr.to_string()));
  ASSERT_TRUE(r.run_until([&] { return r.half.client && r.half.client->connection; }));
  const auto lines = client_stats_lines(r.half, r.now());
  ASSERT_EQ(lines.size(), 2u);
  // Only the beginnings are compared, because the measured times and rates differ from run to run.
  EXPECT_TRUE(lines[0].starts_with(fmt::format("[net] server {}: rtt ", r.host->addr.to_string()))) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("[net] prediction: ")) << lines[1];
}

namespace {

// Joins the rig's host on a clock driven by hand from `t` (1 ms a step); the server gives the
// link the time-out of a joining client. Returns the server's id of the connection.
std::optional<bv_net::server::ConnId> join_by_hand(Rig& r, Duration& t) {
  // The time is taken by reference and moved on, so the caller continues from the moment of the
  // join and never steps either side backwards.
  if (!r.half.connect({1, r.host->addr.to_string(), {"ann"}, ""}, r.options(), t, r.effects)) return std::nullopt;
  // Simulated time advances by 1 ms a pass, while the real sleep of half a millisecond lets the
  // loopback socket deliver. Both sides must know of the connection before the loop ends.
  for (int i = 0; i < 3000 && (r.host->joined.empty() || !r.half.client || !r.half.client->connection); ++i) {
    t = t + Duration::from_millis(1);
    r.host->step(t);
    r.half.receive(t, [&] { return t; }, r.effects);
    r.half.flush(t);
    usleep(500);
  }
  if (r.host->joined.empty() || !r.half.client || !r.half.client->connection) return std::nullopt;
  const auto conn = r.host->joined[0];
  // Changes the running connection on the server, so the limit of 15 s applies from the next
  // update on.
  r.host->endpoint.connection(conn)->config().timeout = Duration::from_secs(15);
  r.effects.clear();
  return conn;
}

// Keeps the order of arrival and leaves out the ids, so the result compares directly with a list
// of messages.
std::vector<bv_netgame::proto::Msg> session_msgs(const ClientEffects& effects) {
  std::vector<bv_netgame::proto::Msg> out;
  for (const auto& e : effects) {
    if (const auto* m = std::get_if<SessionEffect>(&e)) out.push_back(m->msg);
  }
  return out;
}

}  // namespace

TEST(ClientLink, AClientThatKeepsItsLinkAliveOutlastsALongLoad) {
  // The client runs no receive step for 20 s (a mission's scene takes that long to build on a
  // slow machine), past the 15 s a server waits for a silent client. Kept alive, its link
  // survives and the message the server sent meanwhile arrives with the next receive step.
  for (const bool kept : {true, false}) {
    Rig r;
    ASSERT_TRUE(r.host);
    Duration t;
    const auto conn = join_by_hand(r, t);
    ASSERT_TRUE(conn) << kept;
    const bv_netgame::proto::Msg sound{bv_netgame::proto::Sound{"boom", std::nullopt}};
    // Sent before the pause, so it has to wait for the client through all 20 s.
    ASSERT_TRUE(r.host->endpoint.send(*conn, bv_net::conn::Lane::ReliableOrdered, sound.encode(), t));
    // 200 steps of 100 ms make 20 s on the hand-driven clock but well under a second of sleeping.
    // A silent client passes the 15 s limit after about 150 of them.
    for (int i = 0; i < 200; ++i) {
      t = t + Duration::from_millis(100);
      r.host->step(t);
      // Takes no effects list, so it has nowhere to report a message; what arrives is held back
      // for the next receive.
      if (kept) r.half.keep_alive(t);
      usleep(200);
    }
    if (!kept) {
      EXPECT_EQ(r.host->ended, std::vector<std::string>{"timeout"});
      // The link is gone in this round, so the checks on the delivered message apply only to the
      // kept one.
      continue;
    }
    EXPECT_TRUE(r.host->ended.empty());
    EXPECT_TRUE(session_msgs(r.effects).empty());  // nothing is handled while loading
    r.half.receive(t, [&] { return t; }, r.effects);
    EXPECT_EQ(session_msgs(r.effects), std::vector<bv_netgame::proto::Msg>{sound});
    ASSERT_TRUE(r.half.client);
    EXPECT_TRUE(r.half.client->connection);
  }
}

TEST(ClientLink, ALentLinkIsKeptAnsweringAndComesBackWithWhatArrived) {
  Rig r;
  ASSERT_TRUE(r.host);
  ASSERT_TRUE(r.connect(1, r.host->addr.to_string()));
  ASSERT_TRUE(r.run_until([&] { return r.half.client && r.half.client->connection && !r.host->joined.empty(); }));
  r.effects.clear();
  const auto conn = r.host->joined[0];
  // Refers to the connection inside the endpoint, so it is good only while the server keeps that
  // connection.
  auto& server_side = *r.host->endpoint.connection(conn);

  LinkKeeper keeper;
  // Hands the client over to the keeper together with a clock, since the keeper steps the link
  // without being given a time by the test.
  r.half.lend(keeper, [&r] { return r.now(); });
  EXPECT_FALSE(r.half.client);  // the engine thread cannot touch it while lent
  const bv_netgame::proto::Msg sound{bv_netgame::proto::Sound{"boom", std::nullopt}};
  ASSERT_TRUE(r.host->endpoint.send(conn, bv_net::conn::Lane::ReliableOrdered, sound.encode(), r.now()));
  // The count before the wait; only packets beyond it show that the lent link is still answering.
  const auto heard = server_side.stats(r.now()).packets_received;
  // The keeper steps the lent link once a lease outlasts a frame; the server hears from it.
  for (int i = 0; i < 2000 && (keeper.pumps() < 3 || server_side.stats(r.now()).packets_received == heard); ++i) {
    // Only the server is stepped here. Whatever it hears from the client during this loop comes
    // from the keeper.
    r.host->step(r.now());
    usleep(5000);
  }
  EXPECT_GE(keeper.pumps(), 3u);
  EXPECT_GT(server_side.stats(r.now()).packets_received, heard);
  // The client must be back before receive runs, because a lent link is out of that step's reach.
  r.half.reclaim(keeper, r.now());
  ASSERT_TRUE(r.half.client);
  r.half.receive(r.now(), [&r] { return r.now(); }, r.effects);
  EXPECT_EQ(session_msgs(r.effects), std::vector<bv_netgame::proto::Msg>{sound});

  // A link that ended while it was lent is closed when it comes back.
  r.half.lend(keeper, [&r] { return r.now(); });
  // Ends the session on the engine's side while the keeper still holds the link, so reclaim finds
  // no side to give it back to.
  r.half.side.reset();
  r.half.reclaim(keeper, r.now());
  EXPECT_FALSE(r.half.client);
  // The closing is seen from the server, which records the reason once its steps have received it.
  ASSERT_TRUE(r.run_until([&] { return !r.host->ended.empty(); }));
  EXPECT_EQ(r.host->ended, std::vector<std::string>{"disconnect"});
}

TEST(ClientLink, OnlyPublicServersGetMasterIntroducers) {
  // Fake sockets: nothing leaves this process.
  struct Case {
    const char* address;
    std::vector<SocketAddr> want;
  };
  // The public address gets both master servers, in the order of the list; the private and the
  // loopback address get none.
  const Case cases[] = {
      {"203.0.113.7", {*SocketAddr::parse("127.0.0.1:28100"), *SocketAddr::parse("127.0.0.2:5")}},
      {"192.168.1.5", {}},
      {"127.0.0.1:28000", {}},
  };
  for (const auto& c : cases) {
    ClientHalf half;
    ClientEffects out;
    auto shared = std::make_shared<bv_net::testing::FakeSocket::Shared>();
    ClientOptions options;
    // The first entry has no port and takes 28100, which makes the third a duplicate of it. Blanks
    // around the commas are ignored, so two addresses remain.
    options.master_server = "127.0.0.1, 127.0.0.2:5 ,127.0.0.1:28100";
    options.resolve = [](const std::string&, std::uint16_t) { return std::vector<SocketAddr>{}; };
    options.open = [shared] {
      return tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>(
          std::make_unique<bv_net::testing::FakeSocket>(shared));
    };
    ASSERT_TRUE(half.connect({1, c.address, {"ann"}, ""}, options, Duration{}, out)) << c.address;
    // connect can return before the client exists; receive completes the set-up, so it is called
    // until the client appears. The clock stays at zero, so no time-out can interfere.
    for (int i = 0; i < 2000 && !half.client; ++i) {
      half.receive(Duration{}, [] { return Duration{}; }, out);
      if (!half.client) usleep(1000);
    }
    ASSERT_TRUE(half.client) << c.address;
    EXPECT_EQ(half.client->masters, c.want) << c.address;
    EXPECT_EQ(half.client->config.conn.timeout, kJoinTimeout);
    ASSERT_FALSE(shared->sent.empty());
    // The first datagram goes to the game server itself, also when masters are in the list.
    EXPECT_EQ(shared->sent[0].peer, half.side->host);
  }
}

namespace bv_engine::session {
namespace {

TEST(ClientLink, ServerTextNamesIpAndPort) {
  // The brackets of an IPv6 address are dropped and the port simply follows after one more colon.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"127.0.0.1:28000", "IP:127.0.0.1:28000"},
      {"[::1]:28001", "IP:::1:28001"},
      {"[::ffff:10.0.0.5]:7", "IP:10.0.0.5:7"},  // a mapped IPv4 address shows as IPv4
  };
  for (const auto& [addr, text] : cases) {
    const auto parsed = SocketAddr::parse(addr);
    ASSERT_TRUE(parsed) << addr;
    EXPECT_EQ(server_text(*parsed), text) << addr;
  }
}

}  // namespace
}  // namespace bv_engine::session
