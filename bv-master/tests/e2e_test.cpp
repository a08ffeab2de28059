// End to end: the statistics page of a master run in this process on loopback, with a game
// server that answers the master's description query, with and without Basic authentication.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "bv_master/master.hpp"
#include "bv_master/stats.hpp"
#include "bv_master/testing/http_client.hpp"
#include "bv_master/testing/master_client.hpp"
#include "bv_net/rng.hpp"
#include "bv_net/server.hpp"

namespace bv_master {
namespace {

using namespace std::chrono_literals;
namespace packet = bv_net::packet;
using bv_net::transport::UdpTransport;
using testing::loopback_socket;
using testing::register_with;

// A master with its statistics page, run in this process on loopback until destroyed.
struct InProcessMaster {
  // Shared by the loop thread, which replaces the text, and the listener, which is handed the same
  // pointer.
  std::shared_ptr<StatsDocument> document = std::make_shared<StatsDocument>();
  std::unique_ptr<Master> master;
  std::uint16_t stats_port = 0;
  SocketAddr address;
  // Atomic because the destructor sets it on the test's thread while the loop thread reads it.
  std::atomic<bool> stop{false};
  std::thread loop;
  // Declared last, so it is the first member destroyed, while the document still exists.
  std::unique_ptr<StatsListener> stats;

  explicit InProcessMaster(std::optional<std::pair<std::string, std::string>> credentials) {
    auto transport = std::make_unique<UdpTransport>(loopback_socket());
    // The address must be read here: the transport is moved into the master below, and the system
    // chose the port.
    address = transport->local_addr();
    const auto keys = bv_net::rng::draw_endpoint_keys(bv_net::rng::os_entropy).value();
    master = std::make_unique<Master>(std::move(transport), keys.cookie_key, keys.wire_key,
                                      std::nullopt);
    // Without this flag the master sends no description queries, and the server's info would stay
    // null on the page.
    master->stats = true;
    // Fills the document before the listener starts, so even the earliest request finds JSON
    // rather than an empty text.
    document->replace(master->stats_json(Duration{}));
    stats = std::move(StatsListener::start({testing::listen_loopback(stats_port)}, credentials, document).value());
    // Started last because the thread uses the members set above. From here on the master belongs
    // to this thread; tests reach it only through its sockets.
    loop = std::thread([this] {
      std::FILE* sink = std::fopen("/dev/null", "w");
      // The log lines go to a null sink, so they do not mix with the test output.
      RunLoop run(*master, document, Duration::from_secs(60), sink);
      const auto start = std::chrono::steady_clock::now();
      while (!stop) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - start);
        const Duration now = Duration::from_nanos(static_cast<std::uint64_t>(ns.count()));
        master->update(now);
        // Refresh at once rather than once a second, so the test need not wait.
        document->replace(master->stats_json(now));
        // The second argument is the wall-clock time for log lines; nobody reads them here, so 0
        // will do.
        run.step(now, 0);
        std::this_thread::sleep_for(5ms);
      }
      std::fclose(sink);
    });
  }
  ~InProcessMaster() {
    // The flag must be set before the join, or the join would wait forever. This body runs before
    // any member is destroyed, so the loop's last pass still finds the master and the document.
    stop = true;
    loop.join();
  }
};

// Registers a fake game server that answers the master's description query.
void register_and_describe(InProcessMaster& m, UdpTransport& server) {
  ASSERT_TRUE(register_with(server, m.address, 99));
  bv_net::lan::ServerInfo info;
  info.game_type = "OpenBV";
  // The quotation marks check that the name survives JSON escaping and parsing.
  info.name = "End \"to\" end";
  // Three fields separated by tabs; the page is expected to show only the last, "Arena".
  info.mission = "linux\t1\tArena";
  info.players = 2;
  info.max_players = 8;
  std::array<std::uint8_t, 1500> buf{};
  bool answered = false;
  // At most 300 waits of 10 ms, so a query that does not come fails the test after about 3 s.
  for (int i = 0; i < 300 && !answered; ++i) {
    const auto got = server.recv_from(buf);
    if (!got) {
      std::this_thread::sleep_for(10ms);
      continue;
    }
    const auto p = packet::Packet::decode(std::span<const std::uint8_t>(buf.data(), got->size));
    // Other datagrams, such as a repeated answer to a resent heartbeat, are passed over.
    if (!p || !p->get<packet::InfoQuery>()) continue;
    // The reply must echo the nonce of the query, since the master counts a reply with another
    // nonce as malformed.
    const auto reply = packet::Packet(packet::InfoReply{11, p->get<packet::InfoQuery>()->nonce, info.encode()});
    (void)server.send_to(reply.encode(), got->from);
    answered = true;
  }
  ASSERT_TRUE(answered);
}

// Polls until the first listed server has a description, because the reply reaches the page only
// after the master's next pass. Gives null when that does not happen within 100 tries 20 ms apart;
// `status` holds the status line of the last response either way.
nlohmann::json fetch_stats(std::uint16_t port, const std::string& extra_header, std::string* status) {
  for (int i = 0; i < 100; ++i) {
    const auto r = testing::http_exchange(port, "GET /stats HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_header + "\r\n");
    *status = r.text.substr(0, r.text.find("\r\n"));
    // Any status but 200 ends the polling at once, so the test of a refused request does not wait
    // through all the tries.
    if (status->find("200") == std::string::npos) return {};
    // With exceptions turned off, a body that does not parse comes back as discarded and is simply
    // tried again.
    auto doc = nlohmann::json::parse(testing::body_of(r.text), nullptr, false);
    if (!doc.is_discarded() && !doc["servers"].empty() && !doc["servers"][0]["info"].is_null()) return doc;
    std::this_thread::sleep_for(20ms);
  }
  return {};
}

void expect_listed(const nlohmann::json& doc, const SocketAddr& server) {
  // Stops here on the null that fetch_stats gives after a timeout, before any member is looked up.
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["master"]["product"], "OpenBV");
  EXPECT_EQ(doc["stats"]["servers"], 1);
  ASSERT_EQ(doc["servers"].size(), 1u);
  EXPECT_EQ(doc["servers"][0]["address"], server.to_string());
  EXPECT_EQ(doc["servers"][0]["info"]["name"], "End \"to\" end");
  EXPECT_EQ(doc["servers"][0]["info"]["mission"], "Arena");
  // The description sets two players and no bots, so both players count as human.
  EXPECT_EQ(doc["servers"][0]["info"]["humans"], 2);
}

TEST(MasterEndToEnd, StatisticsPageListsTheServer) {
  InProcessMaster m(std::nullopt);
  UdpTransport server = loopback_socket();
  register_and_describe(m, server);
  std::string status;
  expect_listed(fetch_stats(m.stats_port, "", &status), server.local_addr());
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

TEST(MasterEndToEnd, StatisticsPageBehindBasicAuthentication) {
  InProcessMaster m(std::make_pair(std::string("ops"), std::string("hunter2")));
  UdpTransport server = loopback_socket();
  register_and_describe(m, server);
  std::string status;
  // A request without credentials gets null and leaves the 401 line in `status`.
  EXPECT_TRUE(fetch_stats(m.stats_port, "", &status).is_null());
  EXPECT_EQ(status, "HTTP/1.1 401 Unauthorized");
  const std::string header = "Authorization: Basic " + basic_credential("ops", "hunter2") + "\r\n";
  expect_listed(fetch_stats(m.stats_port, header, &status), server.local_addr());
}

// A game server endpoint registers with the master; a client asks the master to introduce it,
// and the server's punches reach the client (the master pads its introduction, so the server
// may send all three).
TEST(MasterEndToEnd, AClientIsIntroducedToARegisteredServer) {
  InProcessMaster m(std::nullopt);
  auto socket = std::make_unique<UdpTransport>(loopback_socket());
  // Taken before the socket moves into the endpoint; the client names this address in its request
  // and later checks the sender of the punches against it.
  const SocketAddr server_addr = socket->local_addr();
  bv_net::server::Server endpoint(std::move(socket), {}, bv_net::rng::EndpointKeys{{1, 2}, {3, 4}});
  UdpTransport client = loopback_socket();
  const auto start = std::chrono::steady_clock::now();
  const auto now = [&] {
    return Duration::from_nanos(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
  };
  const SocketAddr masters[] = {m.address};
  endpoint.set_master(masters, 1, now());
  // The endpoint has no thread of its own: only these update calls send its heartbeats and read
  // the answers, while the master runs on its own thread.
  for (int i = 0; i < 300 && !endpoint.master_links().at(0).registered; ++i) {
    endpoint.update(now());
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(endpoint.master_links().at(0).registered);

  const auto introduce =
      bv_net::master::MasterPacket(bv_net::master::Introduce{bv_net::master::kVersion, 7, server_addr}).encode();
  std::array<std::uint8_t, 1500> buf{};
  int punches = 0;
  for (int i = 0; i < 300 && punches < 3; ++i) {
    // Sent in rounds 0, 50, 100 and so on, about every half second, in case a datagram is lost.
    if (i % 50 == 0) (void)client.send_to(introduce, m.address);
    // Lets the endpoint read the master's introduction and send its punches; without it none would
    // leave.
    endpoint.update(now());
    while (const auto got = client.recv_from(buf)) {
      const auto p = bv_net::master::MasterPacket::decode(std::span<const std::uint8_t>(buf.data(), got->size));
      // Only punches that come straight from the game server count, not packets from the master.
      if (got->from == server_addr && p && p->get<bv_net::master::Punch>()) ++punches;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(punches, 3);
}

}  // namespace
}  // namespace bv_master
