#include "bv_net/portmap.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <deque>
#include <thread>

#include <fmt/format.h>

#include "portmap/fakes.hpp"

namespace bv_net::portmap {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttp;
using testing::FakeUdp;

Mapping natpmp_mapping(Duration lease) {
  Mapping m;
  m.method = Method::NatPmp;
  m.gateway = Endpoint{Ipv4{{192, 168, 1, 1}}, 5351};
  m.requested = 7200s;
  m.lease = lease;
  m.internal_port = m.external_port = 28000;
  return m;
}

Mapping upnp_mapping(Duration lease) {
  Mapping m;
  m.method = Method::Upnp;
  m.upnp = UpnpTarget{Url{"192.168.1.1", "/ctl", 5000}, "t", Ipv4{{192, 168, 1, 2}}};
  m.requested = 3600s;
  m.lease = lease;
  m.internal_port = m.external_port = 28000;
  return m;
}

// Router operations that replay scripted results and record what was asked.
struct ScriptedOps final : MapperOps {
  std::deque<tl::expected<Mapping, PortMapError>> results;
  std::vector<std::string> calls;
  std::vector<Mapping> removed;

  [[nodiscard]] tl::expected<Mapping, PortMapError> next() {
    auto r = results.front();
    results.pop_front();
    return r;
  }
  [[nodiscard]] tl::expected<Mapping, PortMapError> attempt() override {
    calls.push_back("attempt");
    return next();
  }
  [[nodiscard]] tl::expected<Mapping, PortMapError> renew(const Mapping&) override {
    calls.push_back("renew");
    return next();
  }
  void unmap(const Mapping& m) override { removed.push_back(m); }
};

// Records every wait and stops after a given number, without sleeping.
struct RecordingWaiter final : MapperWaiter {
  std::size_t stop_after;
  std::vector<std::optional<Duration>> waits;
  std::vector<PortMapStatus> seen;
  StatusCell* status = nullptr;
  explicit RecordingWaiter(std::size_t n) : stop_after(n) {}
  bool wait(std::optional<Duration> limit) override {
    waits.push_back(limit);
    if (status) seen.push_back(status->get());
    return waits.size() > stop_after;
  }
};

TEST(MapperLoop, WaitsHalfTheLeaseAndNeverRenewsAPermanentOne) {
  struct Case {
    const char* name;
    Mapping mapping;
    std::optional<Duration> wait;
  };
  const Case cases[] = {
      {"NAT-PMP 7200 s", natpmp_mapping(7200s), Duration(3600s)},
      {"NAT-PMP 1 s", natpmp_mapping(1s), Duration(500ms)},
      {"NAT-PMP 0 s", natpmp_mapping(0s), Duration(60s)},
      {"UPnP 3600 s", upnp_mapping(3600s), Duration(1800s)},
      {"UPnP 0 s", upnp_mapping(0s), std::nullopt},
      {"tiny lease", natpmp_mapping(100ns), Duration(100ms)},
  };
  for (const auto& c : cases) {
    ScriptedOps ops;
    ops.results = {c.mapping, c.mapping};
    RecordingWaiter waiter(2);
    StatusCell status;
    mapper_loop(ops, waiter, status);
    const std::vector<std::optional<Duration>> want = {Duration::zero(), c.wait, c.wait};
    EXPECT_EQ(waiter.waits, want) << c.name;
    EXPECT_EQ(ops.calls, (std::vector<std::string>{"attempt", "renew"})) << c.name;
    ASSERT_EQ(ops.removed.size(), 1u) << c.name;
  }
}

TEST(MapperLoop, FailureForgetsTheMappingAndRetriesEveryMinute) {
  ScriptedOps ops;
  ops.results = {natpmp_mapping(7200s), tl::unexpected(PortMapError::timeout()),
                 tl::unexpected(PortMapError::no_gateway()), upnp_mapping(3600s)};
  RecordingWaiter waiter(4);
  StatusCell status;
  waiter.status = &status;
  mapper_loop(ops, waiter, status);
  EXPECT_EQ(ops.calls, (std::vector<std::string>{"attempt", "renew", "attempt", "attempt"}));
  const std::vector<std::optional<Duration>> want = {Duration::zero(), Duration(3600s), Duration(60s),
                                                     Duration(60s), Duration(1800s)};
  EXPECT_EQ(waiter.waits, want);
  ASSERT_EQ(waiter.seen.size(), 5u);
  EXPECT_EQ(waiter.seen[0], PortMapStatus::pending());
  EXPECT_EQ(waiter.seen[1], PortMapStatus::mapped(28000, std::nullopt, Method::NatPmp));
  EXPECT_EQ(waiter.seen[2], PortMapStatus::failed("no answer from the router (timed out)"));
  EXPECT_EQ(waiter.seen[3], PortMapStatus::failed("no default gateway found"));
  EXPECT_EQ(waiter.seen[4].method, Method::Upnp);
  // The mapping that was forgotten after the failed renewal is not removed; the live one is.
  ASSERT_EQ(ops.removed.size(), 1u);
  EXPECT_EQ(ops.removed[0].method, Method::Upnp);
}

TEST(MapperLoop, StopBeforeAnySuccessRemovesNothing) {
  ScriptedOps ops;
  ops.results = {tl::unexpected(PortMapError::timeout())};
  RecordingWaiter waiter(1);
  StatusCell status;
  mapper_loop(ops, waiter, status);
  EXPECT_TRUE(ops.removed.empty());
}

PortMapConfig loopback_config(std::uint16_t natpmp_port, std::uint16_t ssdp_port) {
  PortMapConfig c;
  c.timeout = 300ms;
  c.gateway = Ipv4{{127, 0, 0, 1}};
  c.natpmp_port = natpmp_port;
  c.ssdp_addr = Endpoint{Ipv4{{127, 0, 0, 1}}, ssdp_port};
  return c;
}

// A NAT-PMP router on loopback: public address 198.51.100.7, mappings echoed with the asked
// lifetime.
FakeUdp::Handler natpmp_router() {
  return [](const std::string& r) -> std::vector<std::string> {
    if (r.size() == 2) return {std::string("\0\x80\0\0\0\0\0\1\xC6\x33\x64\x07", 12)};
    std::string a("\0\x81\0\0\0\0\0\1", 8);
    a += r.substr(4, 2);
    a += r.substr(6, 2) == std::string("\0\0", 2) ? std::string("\0\0", 2) : r.substr(4, 2);
    a += r.substr(8, 4);
    return {a};
  };
}

FakeUdp::Handler silent() {
  return [](const std::string&) -> std::vector<std::string> { return {}; };
}

TEST(MapperAttempt, NoMethodEnabled) {
  PortMapConfig c = loopback_config(1, 1);
  c.natpmp = c.upnp = false;
  const auto m = attempt(28000, c);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().display(), "port mapping: no method enabled");
}

TEST(MapperAttempt, NatPmpFirstAndUpnpNotAsked) {
  FakeUdp router(natpmp_router());
  FakeUdp ssdp(silent());
  const auto m = attempt(28000, loopback_config(router.port(), ssdp.port()));
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->method, Method::NatPmp);
  EXPECT_EQ(m->external_ip, (Ipv4{{198, 51, 100, 7}}));
  EXPECT_EQ(m->lease, 7200s);
  EXPECT_EQ(m->gateway, (Endpoint{Ipv4{{127, 0, 0, 1}}, router.port()}));
  EXPECT_TRUE(ssdp.received().empty());
}

TEST(MapperAttempt, BothTimeOutWithACombinedText) {
  FakeUdp router(silent());
  FakeUdp ssdp(silent());
  const auto m = attempt(28000, loopback_config(router.port(), ssdp.port()));
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().display(),
            "NAT-PMP: no answer from the router (timed out); UPnP: no answer from the router "
            "(timed out)");
}

// The UPnP side on loopback: an SSDP responder pointing at an HTTP device.
struct UpnpRouter {
  std::vector<std::string> soap_actions() const {
    std::vector<std::string> out;
    for (const auto& r : http.requests()) {
      const auto at = r.find("SOAPAction: \"");
      if (at != std::string::npos) out.push_back(r.substr(r.find('#', at) + 1, r.find("\"\r\n", at + 13) - r.find('#', at) - 1));
    }
    return out;
  }
  FakeHttp http{[](const std::string& request) {
    if (request.rfind("GET ", 0) == 0)
      return testing::http_ok(
          "<root><device><serviceList><service><serviceType>urn:schemas-upnp-org:service:"
          "WANIPConnection:1</serviceType><controlURL>/ctl</controlURL></service></serviceList>"
          "</device></root>");
    if (request.find("#GetExternalIPAddress") != std::string::npos)
      return testing::http_ok("<NewExternalIPAddress>203.0.113.50</NewExternalIPAddress>");
    return testing::http_ok("<ok/>");
  }};
  FakeUdp ssdp{[this](const std::string&) -> std::vector<std::string> {
    return {fmt::format("HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:{}/desc.xml\r\n\r\n", http.port())};
  }};
};

TEST(MapperAttempt, UpnpAfterANatPmpFailure) {
  UpnpRouter upnp;
  const int fd = testing::bind_loopback(SOCK_DGRAM);  // a closed NAT-PMP port
  const std::uint16_t closed = testing::bound_port(fd);
  ::close(fd);
  const auto m = attempt(28000, loopback_config(closed, upnp.ssdp.port()));
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->method, Method::Upnp);
  EXPECT_EQ(m->lease, 3600s);
  EXPECT_EQ(m->external_ip, (Ipv4{{203, 0, 113, 50}}));
  EXPECT_EQ(m->upnp->local_ip, (Ipv4{{127, 0, 0, 1}}));
  EXPECT_EQ(upnp.soap_actions(), (std::vector<std::string>{"AddPortMapping", "GetExternalIPAddress"}));
}

template <typename Pred>
bool eventually(Pred pred) {
  for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(10ms);
  return pred();
}

TEST(PortMapper, NatPmpMappedThenRemovedWhenStopped) {
  FakeUdp router(natpmp_router());
  PortMapConfig c = loopback_config(router.port(), 1);
  c.upnp = false;
  auto mapper = PortMapper::start(28000, c);
  ASSERT_TRUE(eventually([&] { return mapper.status().kind != PortMapStatus::Kind::Pending; }));
  EXPECT_EQ(mapper.status(), PortMapStatus::mapped(28000, Ipv4{{198, 51, 100, 7}}, Method::NatPmp));
  ASSERT_TRUE(mapper.stop().wait(5s));
  // The removal: internal port 28000, external 0, lifetime 0.
  const auto received = router.received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received.back(), std::string("\0\1\0\0\x6D\x60\0\0\0\0\0\0", 12));
}

TEST(PortMapper, RenewsAShortNatPmpLeaseAtHalfTime) {
  // A router that grants 1 s: renewals (a mapping request and an address request) every 500 ms.
  FakeUdp router([](const std::string& r) -> std::vector<std::string> {
    if (r.size() == 2) return {std::string("\0\x80\0\0\0\0\0\1\xC6\x33\x64\x07", 12)};
    std::string a("\0\x81\0\0\0\0\0\1", 8);
    a += r.substr(4, 2) + r.substr(4, 2) + std::string("\0\0\0\1", 4);
    return {a};
  });
  PortMapConfig c = loopback_config(router.port(), 1);
  c.upnp = false;
  auto mapper = PortMapper::start(28000, c);
  // First attempt: 2 requests; each renewal: 2 more.
  ASSERT_TRUE(eventually([&] { return router.received().size() >= 6; }));
  EXPECT_EQ(mapper.status(), PortMapStatus::mapped(28000, Ipv4{{198, 51, 100, 7}}, Method::NatPmp));
  // The renewal suggests the port granted before, with the lifetime asked for the first time.
  EXPECT_EQ(router.received().at(2), std::string("\0\1\0\0\x6D\x60\x6D\x60\0\0\x1C\x20", 12));
}

TEST(PortMapper, UpnpMappedThenRemovedWhenStopped) {
  UpnpRouter upnp;
  PortMapConfig c = loopback_config(1, upnp.ssdp.port());
  c.natpmp = false;
  auto mapper = PortMapper::start(28000, c);
  ASSERT_TRUE(eventually([&] { return mapper.status().kind != PortMapStatus::Kind::Pending; }));
  EXPECT_EQ(mapper.status(), PortMapStatus::mapped(28000, Ipv4{{203, 0, 113, 50}}, Method::Upnp));
  ASSERT_TRUE(mapper.stop().wait(5s));
  EXPECT_EQ(upnp.soap_actions(),
            (std::vector<std::string>{"AddPortMapping", "GetExternalIPAddress", "DeletePortMapping"}));
}

// A removal that waits until the test lets it go, as a router that does not answer would. The
// gate outlives the mapper's thread, which owns the operations.
struct RemovalGate {
  std::mutex mutex;
  std::condition_variable cv;
  bool released = false;
  bool done = false;
  std::thread::id thread;

  void hold() {
    std::unique_lock lock(mutex);
    thread = std::this_thread::get_id();
    cv.wait(lock, [this] { return released; });
    done = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    cv.notify_all();
  }
  bool finished() {
    std::lock_guard lock(mutex);
    return done;
  }
};

struct HeldRemovalOps final : MapperOps {
  std::shared_ptr<RemovalGate> gate;
  explicit HeldRemovalOps(std::shared_ptr<RemovalGate> g) : gate(std::move(g)) {}
  [[nodiscard]] tl::expected<Mapping, PortMapError> attempt() override { return natpmp_mapping(7200s); }
  [[nodiscard]] tl::expected<Mapping, PortMapError> renew(const Mapping& m) override { return m; }
  void unmap(const Mapping&) override { gate->hold(); }
};

TEST(PortMapper, StoppingOrDroppingNeverWaitsForTheRouter) {
  for (const bool drop : {false, true}) {
    const auto gate = std::make_shared<RemovalGate>();
    std::optional<PortMapper> mapper = PortMapper::start_with(std::make_unique<HeldRemovalOps>(gate));
    ASSERT_TRUE(eventually([&] { return mapper->status().kind == PortMapStatus::Kind::Mapped; }));
    // The router holds the removal; stopping returns all the same, with the removal still running.
    std::optional<MapperRemoval> removal;
    if (drop) {
      mapper.reset();
    } else {
      removal = mapper->stop();
      EXPECT_FALSE(removal->wait(20ms));
    }
    EXPECT_FALSE(gate->finished()) << drop;
    gate->release();
    if (removal) {
      EXPECT_TRUE(removal->wait(5s));
      EXPECT_TRUE(removal->finished());
    }
    EXPECT_TRUE(eventually([&] { return gate->finished(); })) << drop;
    EXPECT_NE(gate->thread, std::this_thread::get_id());
  }
}

TEST(PortMapper, FailedStatusText) {
  PortMapConfig c;
  c.natpmp = c.upnp = false;
  auto mapper = PortMapper::start(28000, c);
  ASSERT_TRUE(eventually([&] { return mapper.status().kind != PortMapStatus::Kind::Pending; }));
  EXPECT_EQ(mapper.status(), PortMapStatus::failed("port mapping: no method enabled"));
}

}  // namespace
}  // namespace bv_net::portmap
