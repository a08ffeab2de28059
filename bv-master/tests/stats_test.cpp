#include "bv_master/stats.hpp"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "bv_master/testing/http_client.hpp"

namespace bv_master {
namespace {

using namespace std::chrono_literals;
using testing::http_exchange;

TEST(JsonStr, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string_view text, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there", "\"tab\\u0009here\""},
      {"line\n", "\"line\\u000a\""},
      {std::string_view("\0\x1f", 2), "\"\\u0000\\u001f\""},
      {"del\x7f" "caf\xC3\xA9", "\"del\x7f" "caf\xC3\xA9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json_str(c.text), c.want);
}

TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out);
  EXPECT_EQ(basic_credential("admin", "s3cret"), "YWRtaW46czNjcmV0");
}

TEST(StatsRequest, AnswersByMethodCredentialAndPath) {
  StatsDocument document;
  document.replace("{\"doc\":1}");
  const std::optional<std::string> open;
  const std::optional<std::string> expected = basic_credential("admin", "s3cret");
  const std::string good = "YWRtaW46czNjcmV0";
  struct Case {
    const char* name;
    std::string request;
    bool with_credentials;
    std::string_view status;
    std::string_view body;
  };
  const Case cases[] = {
      {"open GET", "GET /stats HTTP/1.1\r\nHost: x", false, "200 OK", "{\"doc\":1}"},
      {"query string", "GET /stats?x=1 HTTP/1.1", false, "200 OK", "{\"doc\":1}"},
      {"path case", "GET /Stats HTTP/1.1", false, "404 Not Found", "{\"error\":\"not found\"}"},
      {"other path", "GET /stats/ HTTP/1.1", false, "404 Not Found", "{\"error\":\"not found\"}"},
      {"no target", "GET", false, "404 Not Found", "{\"error\":\"not found\"}"},
      {"POST, no credentials", "POST /stats HTTP/1.1", true, "405 Method Not Allowed",
       "{\"error\":\"method not allowed\"}"},
      {"lower-case get", "get /stats HTTP/1.1", false, "405 Method Not Allowed",
       "{\"error\":\"method not allowed\"}"},
      {"credential accepted", "GET /stats HTTP/1.1\r\nauthorization:  BASIC    " + good + "  ", true,
       "200 OK", "{\"doc\":1}"},
      {"second header matches", "GET /stats HTTP/1.1\r\nAuthorization: Bearer x\r\nAuthorization: Basic " + good,
       true, "200 OK", "{\"doc\":1}"},
      {"missing header", "GET /stats HTTP/1.1\r\nHost: x", true, "401 Unauthorized",
       "{\"error\":\"unauthorized\"}"},
      {"other scheme", "GET /stats HTTP/1.1\r\nAuthorization: Digest " + good, true,
       "401 Unauthorized", "{\"error\":\"unauthorized\"}"},
      {"one byte off", "GET /stats HTTP/1.1\r\nAuthorization: Basic YWRtaW46czNjcmV1", true,
       "401 Unauthorized", "{\"error\":\"unauthorized\"}"},
      {"longer", "GET /stats HTTP/1.1\r\nAuthorization: Basic " + good + "A", true,
       "401 Unauthorized", "{\"error\":\"unauthorized\"}"},
      {"credential in the request line", "GET /stats?Authorization:Basic%20" + good, true,
       "401 Unauthorized", "{\"error\":\"unauthorized\"}"},
      {"401 before 404", "GET /nothing HTTP/1.1", true, "401 Unauthorized", "{\"error\":\"unauthorized\"}"},
  };
  for (const auto& c : cases) {
    const auto a = answer_request(c.request, c.with_credentials ? expected : open, document);
    EXPECT_EQ(a.status, c.status) << c.name;
    EXPECT_EQ(a.body, c.body) << c.name;
    if (c.status.starts_with("405")) {
      EXPECT_EQ(a.extra_header, "Allow: GET\r\n") << c.name;
    } else if (c.status.starts_with("401")) {
      EXPECT_EQ(a.extra_header, "WWW-Authenticate: Basic realm=\"OpenBV master\"\r\n") << c.name;
    } else {
      EXPECT_EQ(a.extra_header, "") << c.name;
    }
  }
  EXPECT_EQ(render(StatsAnswer{"200 OK", "", "h\xC3\xA9"}),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 3\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\nh\xC3\xA9");
}

// A statistics listener on 127.0.0.1 with short limits.
struct Listener {
  std::uint16_t port = 0;
  std::shared_ptr<StatsDocument> document = std::make_shared<StatsDocument>();
  std::unique_ptr<StatsListener> handle;
  explicit Listener(StatsLimits limits,
                    std::optional<std::pair<std::string, std::string>> credentials = std::nullopt) {
    document->replace("{\"servers\":[]}");
    auto started = StatsListener::start({testing::listen_loopback(port)}, credentials, document, limits);
    EXPECT_TRUE(started) << started.error();
    if (started) handle = std::move(*started);
  }
};

StatsLimits short_limits() {
  StatsLimits l;
  l.read_timeout = 300ms;
  l.total = 600ms;
  l.max_request = 1024;
  l.max_connections = 2;
  return l;
}

TEST(StatsListener, ServesTheDocumentWithItsLength) {
  Listener l(short_limits());
  const auto r = http_exchange(l.port, "GET /stats HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.text, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 14\r\n"
                    "Cache-Control: no-store\r\nConnection: close\r\n\r\n{\"servers\":[]}");
}

TEST(StatsListener, DropsOversizedSlowAndSilentRequests) {
  Listener l(short_limits());
  // Headers that never end within the size limit.
  const auto big = http_exchange(l.port, "GET /stats HTTP/1.1\r\nX: " + std::string(2000, 'a'));
  EXPECT_TRUE(big.closed);
  EXPECT_EQ(big.text, "");
  // A client that sends nothing: the read time-out ends it.
  const auto start = std::chrono::steady_clock::now();
  const auto silent = http_exchange(l.port, "", 2s);
  EXPECT_TRUE(silent.closed);
  EXPECT_EQ(silent.text, "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  // A client that trickles a byte at a time never gets past the total limit.
  const int fd = testing::connect_loopback(l.port);
  bool closed = false;
  for (int i = 0; i < 20 && !closed; ++i) {
    closed = ::send(fd, "G", 1, MSG_NOSIGNAL) < 0;
    const auto r = testing::read_until_closed(fd, 100ms);
    closed = closed || r.closed;
    EXPECT_EQ(r.text, "");
  }
  ::close(fd);
  EXPECT_TRUE(closed);
}

TEST(StatsListener, ClosesConnectionsAboveTheLimitAtOnce) {
  StatsLimits limits = short_limits();
  limits.read_timeout = 5s;  // the two held connections stay served for the whole test
  limits.total = 10s;
  Listener l(limits);
  const int a = testing::connect_loopback(l.port);
  const int b = testing::connect_loopback(l.port);
  std::this_thread::sleep_for(50ms);  // both are being served (and wait for their requests)
  const auto start = std::chrono::steady_clock::now();
  const auto third = http_exchange(l.port, "", 2s);
  EXPECT_TRUE(third.closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ::close(a);
  ::close(b);
  std::this_thread::sleep_for(100ms);
  EXPECT_NE(http_exchange(l.port, "GET /stats HTTP/1.1\r\n\r\n").text.find("200 OK"), std::string::npos);
}

TEST(StatsListener, StopJoinsPromptlyWhileIdleClientsAreConnected) {
  StatsLimits limits = short_limits();
  limits.read_timeout = 30s;  // without the stop, these clients would hold their threads
  limits.total = 60s;
  Listener l(limits);
  const int a = testing::connect_loopback(l.port);
  const int b = testing::connect_loopback(l.port);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_EQ(::send(b, "GET /st", 7, MSG_NOSIGNAL), 7);  // half a request
  std::this_thread::sleep_for(50ms);                     // both are being served
  const auto start = std::chrono::steady_clock::now();
  l.handle->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  // Their connections are closed without an answer, and nothing listens any more.
  for (const int fd : {a, b}) {
    const auto r = testing::read_until_closed(fd, 1s);
    EXPECT_TRUE(r.closed);
    EXPECT_EQ(r.text, "");
    ::close(fd);
  }
  EXPECT_LT(testing::connect_loopback(l.port), 0);
  l.handle->stop();  // a second stop does nothing
}

// Sixteen clients that send a byte now and then once held every connection: a client from
// another address is still served, and none of them outlives the deadline.
TEST(StatsListener, SlowClientsCannotHoldThePage) {
  StatsLimits limits;  // the service's own limits
  limits.total = 1500ms;
  limits.deadline = 2s;
  Listener l(limits);
  std::vector<int> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(testing::connect_loopback(l.port, 2));
    ASSERT_GE(slow.back(), 0);
    (void)::send(slow.back(), "G", 1, MSG_NOSIGNAL);
  }
  std::this_thread::sleep_for(50ms);
  int served = 0;
  for (int i = 0; i < 10; ++i)
    served += http_exchange(l.port, "GET /stats HTTP/1.1\r\n\r\n", 1s).text.find("200 OK") != std::string::npos;
  EXPECT_GE(served, 9);
  // One byte every 400 ms keeps each read alive, but not the connection past its limit.
  const auto start = std::chrono::steady_clock::now();
  bool all_closed = false;
  while (!all_closed && std::chrono::steady_clock::now() - start < 4s) {
    all_closed = true;
    for (const int fd : slow) {
      const bool gone = ::send(fd, "E", 1, MSG_NOSIGNAL) < 0 || testing::read_until_closed(fd, 1ms).closed;
      all_closed = all_closed && gone;
    }
    std::this_thread::sleep_for(400ms);
  }
  EXPECT_TRUE(all_closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  for (const int fd : slow) ::close(fd);
}

// Two slow clients from each of 16 addresses, reconnecting whenever they are closed, once held
// every place: a client from a new address was served 1 request in 20. The places of connections
// still waiting for their requests now go to newcomers.
TEST(StatsListener, SlowClientsFromManyAddressesLeaveNewcomersServed) {
  Listener l(StatsLimits{});  // the service's own limits: 8 places, 2 per address
  std::atomic<bool> stop{false};
  std::atomic<int> connects{0};
  std::thread slow([&] {
    std::vector<int> fds(32, -1);
    while (!stop) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        // The page never answers these: anything to read is the close.
        pollfd ready{fds[i], POLLIN, 0};
        if (fds[i] >= 0 && ::poll(&ready, 1, 0) > 0) {
          ::close(fds[i]);
          fds[i] = -1;
        }
        if (fds[i] < 0) {
          fds[i] = testing::connect_loopback(l.port, static_cast<std::uint8_t>(2 + i / 2));
          if (fds[i] >= 0) {
            (void)::send(fds[i], "GET /stats HTTP/1.1\r\n", 21, MSG_NOSIGNAL);  // and never the rest
            ++connects;
          }
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    for (const int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  while (connects < 32) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(100ms);
  int served = 0;
  for (int i = 0; i < 20; ++i) {
    const auto r = http_exchange(l.port, "GET /stats HTTP/1.1\r\n\r\n", 2s, 100);
    served += r.text.find("200 OK") != std::string::npos;
    std::this_thread::sleep_for(20ms);
  }
  stop = true;
  slow.join();
  EXPECT_GE(served, 18) << "of 20 requests from a new address";
  EXPECT_GT(connects, 32) << "the slow clients were closed and came back";
}

// Plain HTTP: without an address the page listens on loopback only; a named address is the only
// one it listens on.
TEST(StatsListener, ListensOnLoopbackUnlessAnAddressIsNamed) {
  const auto document = std::make_shared<StatsDocument>();
  auto loopback = start_stats(std::nullopt, 0, std::nullopt, document);
  ASSERT_TRUE(loopback) << loopback.error();
  ASSERT_FALSE(loopback->addresses.empty());
  for (const auto& a : loopback->addresses)
    EXPECT_TRUE(a.starts_with("127.0.0.1:") || a.starts_with("[::1]:")) << a;

  auto named = start_stats(SocketAddr::v4(127, 0, 0, 2, 0), 0, std::nullopt, document);
  ASSERT_TRUE(named) << named.error();
  ASSERT_EQ(named->addresses.size(), 1u);
  EXPECT_TRUE(named->addresses[0].starts_with("127.0.0.2:")) << named->addresses[0];
  const auto port = static_cast<std::uint16_t>(std::stoi(named->addresses[0].substr(10)));
  EXPECT_LT(testing::connect_loopback(port), 0) << "nothing listens on 127.0.0.1";

  const auto taken = start_stats(SocketAddr::v4(127, 0, 0, 2, 0), port, std::nullopt, document);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().starts_with(fmt::format("127.0.0.2:{}: ", port))) << taken.error();
}

// A client that has seen its connection closed may connect again at once: the connection's
// place, counted per listener and per address, is free before the close.
TEST(StatsListener, AClosedConnectionFreesItsPlaceAtOnce) {
  StatsLimits limits = short_limits();
  limits.max_connections = 1;
  limits.max_per_address = 1;
  Listener l(limits);
  int served = 0;
  for (int i = 0; i < 50; ++i)
    served += http_exchange(l.port, "GET /stats HTTP/1.1\r\n\r\n", 1s).text.find("200 OK") != std::string::npos;
  EXPECT_EQ(served, 50);
}

// After three wrong passwords, every answer to that address waits, longer with each failure,
// the right password included; other addresses and a success are not slowed.
TEST(AuthThrottle, SlowsRepeatedFailuresFromOneAddress) {
  StatsLimits limits;
  AuthThrottle t(limits);
  const auto key = [](std::uint8_t last) {
    bv_net::rate_limit::IpKey k{};
    k[15] = last;
    return k;
  };
  auto now = AuthThrottle::Clock::now();
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) {
    waits.push_back(static_cast<long>(t.delay(key(1), now).count()));
    t.record(key(1), false, now);
    now += 10ms;
  }
  EXPECT_EQ(waits, (std::vector<long>{0, 0, 0, 500, 1000, 2000, 4000, 4000}));
  EXPECT_EQ(t.delay(key(2), now).count(), 0) << "another address";
  t.record(key(1), true, now);
  EXPECT_EQ(t.delay(key(1), now).count(), 0) << "a success forgets the failures";
  for (int i = 0; i < 5; ++i) t.record(key(3), false, now);
  EXPECT_EQ(t.delay(key(3), now + 61s).count(), 0) << "a quiet minute forgets them too";
}

TEST(StatsListener, WrongPasswordsAreAnsweredSlowly) {
  StatsLimits limits = short_limits();
  limits.failure_delay = 300ms;
  limits.total = 3s;
  limits.deadline = 5s;
  Listener l(limits, std::make_pair(std::string("admin"), std::string("s3cret")));
  const std::string wrong = "GET /stats HTTP/1.1\r\nAuthorization: Basic YWRtaW46d3Jvbmc=\r\n\r\n";
  for (int i = 0; i < 3; ++i) EXPECT_NE(http_exchange(l.port, wrong).text.find("401"), std::string::npos);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NE(http_exchange(l.port, wrong).text.find("401"), std::string::npos);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  const auto other = std::chrono::steady_clock::now();
  EXPECT_NE(http_exchange(l.port, wrong, 3s, 2).text.find("401"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - other, 300ms) << "another address is not slowed";
}

TEST(StatsListener, AsksForCredentials) {
  Listener l(short_limits(), std::make_pair(std::string("admin"), std::string("s3cret")));
  const auto denied = http_exchange(l.port, "GET /stats HTTP/1.1\r\n\r\n");
  EXPECT_EQ(denied.text.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);
  EXPECT_NE(denied.text.find("\r\nWWW-Authenticate: Basic realm=\"OpenBV master\"\r\n"), std::string::npos);
  const auto allowed = http_exchange(l.port, "GET /stats HTTP/1.1\r\nAuthorization: Basic YWRtaW46czNjcmV0\r\n\r\n");
  EXPECT_EQ(testing::body_of(allowed.text), "{\"servers\":[]}");
}

}  // namespace
}  // namespace bv_master
