// Master links of a hosted game: background lookups, the wanted list, the link-state log, the
// port-mapping switches and lines, and a real registration with an in-process master server
// over loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "bv_engine/session/master.hpp"
#include "bv_master/master.hpp"
#include "bv_master/testing/master_client.hpp"
#include "bv_net/browser.hpp"
#include "bv_net/rng.hpp"

using namespace bv_engine::session;
using bv_net::portmap::PortMapStatus;

namespace {

// The parse result is dereferenced without a check, so the text has to be a well-formed address
// with a port, as the literals in these tests are.
SocketAddr addr(const char* text) { return *SocketAddr::parse(text); }

Duration secs(std::uint64_t s) { return Duration::from_secs(s); }

// Polls until the lookup in flight has ended (bounded); returns the addresses then in force.
std::vector<SocketAddr> settle(MasterDns& dns, std::string_view text, Duration now) {
  std::vector<SocketAddr> got;
  // Up to 2000 polls, a millisecond apart, with `now` held still, so waiting here does not age the
  // list towards its next lookup. If the bound runs out, the last list is returned as it is and
  // the caller's comparison reports the failure.
  for (int i = 0; i < 2000; ++i) {
    got = dns.get(text, now).value();
    if (!dns.in_flight()) break;
    usleep(1000);
  }
  return got;
}

}  // namespace

TEST(MasterDns, LooksUpInTheBackgroundOnChangeAndEvery300Seconds) {
  // The lookup runs in the background while the test reads and changes these values, hence
  // atomics. The resolver holds them by shared pointer, so they stay alive as long as it does,
  // even past the end of the test body.
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto generation = std::make_shared<std::atomic<int>>(1);
  MasterDns dns([calls, generation](const std::string& host, std::uint16_t port) {
    ++*calls;
    auto a = addr(host == "m" ? "127.0.0.1:1" : "127.0.0.2:1");
    // The port tells which lookup an address came from: a text without a port hands in 28100, so
    // generation 1 gives 28101 and generation 2 gives 28102. The host picks the IP in the same
    // way.
    a.set_port(static_cast<std::uint16_t>(port + *generation));
    return std::vector<SocketAddr>{a};
  });
  // The first call returns at once with nothing; the result comes on a later call.
  EXPECT_TRUE(dns.get("m", secs(1)).value().empty());
  const auto first = settle(dns, "m", secs(1));
  EXPECT_EQ(first, std::vector<SocketAddr>{addr("127.0.0.1:28101")});
  EXPECT_EQ(calls->load(), 1);

  // Same text: no new lookup before 300 whole seconds, then one, with the old list kept meanwhile.
  *generation = 2;
  // The first lookup was asked at second 1, so at second 300 it is 299 seconds old and still good,
  // and at 301 it is exactly 300 old. That call starts the new lookup but still answers with the
  // old list.
  EXPECT_EQ(dns.get("m", secs(300)).value(), first);
  EXPECT_FALSE(dns.in_flight());
  EXPECT_EQ(dns.get("m", secs(301)).value(), first);
  EXPECT_EQ(settle(dns, "m", secs(301)), std::vector<SocketAddr>{addr("127.0.0.1:28102")});
  EXPECT_EQ(calls->load(), 2);

  // A new text forgets the old addresses at once.
  EXPECT_TRUE(dns.get("n", secs(302)).value().empty());
  // Only a second has passed since the last lookup, so it is the changed text, not the age of the
  // list, that causes this one.
  EXPECT_EQ(settle(dns, "n", secs(302)), std::vector<SocketAddr>{addr("127.0.0.2:28102")});
  // The empty text is looked up too and yields nothing.
  EXPECT_TRUE(dns.get("", secs(303)).value().empty());
  EXPECT_TRUE(settle(dns, "", secs(303)).empty());
}

TEST(MasterDns, AnAbandonedLookupNeverOverwritesTheNewerOne) {
  auto release = std::make_shared<std::atomic<bool>>(false);
  MasterDns dns([release](const std::string& host, std::uint16_t port) {
    if (host == "slow") {
      // Holds the first lookup until the test lets it go, which keeps it running while the second
      // one finishes. The loop gives up after about two seconds, so the lookup ends even if it is
      // never released.
      for (int i = 0; i < 2000 && !*release; ++i) usleep(1000);
    }
    auto a = addr(host == "slow" ? "127.0.0.3:1" : "127.0.0.4:1");
    a.set_port(port);
    return std::vector<SocketAddr>{a};
  });
  (void)dns.get("slow", secs(1));
  (void)dns.get("fast", secs(2));
  EXPECT_EQ(settle(dns, "fast", secs(2)), std::vector<SocketAddr>{addr("127.0.0.4:28100")});
  *release = true;
  // Gives the released lookup time to finish and hand in its address. Without the pause the check
  // below could pass merely because the slow lookup was still running. Second 3 is far inside the
  // 300 seconds, so no fresh lookup of "fast" can hide an overwrite.
  usleep(20000);
  EXPECT_EQ(dns.get("fast", secs(3)).value(), std::vector<SocketAddr>{addr("127.0.0.4:28100")});
}

TEST(WantedMasterText, NeverWithholdsOnlyAsTheWholeWord) {
  struct Case {
    bool heartbeat, accepting;
    const char* display;
    const char* want;
  };
  // The list comes through unchanged only with both flags set and a display setting other than
  // "never". Letter case does not matter, but a single trailing space already makes it another
  // word, so "never " still publishes.
  const Case cases[] = {
      {true, true, "always", "m1,m2"}, {true, true, "never", ""},     {true, true, "NeVeR", ""},
      {true, true, "never ", "m1,m2"}, {true, true, "nevermore", "m1,m2"}, {false, true, "always", ""},
      {true, false, "always", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wanted_master_text(c.heartbeat, c.accepting, c.display, "m1,m2"), c.want) << c.display;
  }
}

TEST(InstanceIdentity, MixesPortAndProcessWithBitZeroSet) {
  EXPECT_EQ(instance_identity(0, 0), 1u);
  // The multiplier is odd, so setting bit zero changes nothing here and the expected value is the
  // multiplier itself.
  EXPECT_EQ(instance_identity(1, 0), 0x9E3779B97F4A7C15ull);
  // The product wraps at 64 bits to 0x3C6EF372FE94F82A, the xor with 0x10 makes the last byte
  // 0x3A, and setting bit zero gives 0x3C6EF372FE94F83B. Doubling always clears bit zero, so this
  // case needs the final or.
  EXPECT_EQ(instance_identity(2, 0x10), ((0x9E3779B97F4A7C15ull * 2) ^ 0x10) | 1u);
}

TEST(MasterLinkLog, LogsChangesOnceAndListedMastersThatGoAway) {
  const auto m1 = addr("198.51.100.1:28100");
  const auto m2 = addr("198.51.100.2:28100");
  const auto me = addr("203.0.113.9:28000");
  using L = std::vector<MasterLinkState>;
  using Lines = std::vector<std::string>;
  // `before` and `after` are the link states at two successive looks, and `want` holds the lines
  // the change between them gives. Each state is a master's address, its listed flag and the
  // internet address it reported, if there is one.
  struct Case {
    L before, after;
    Lines want;
  };
  const Case cases[] = {
      // Reached but not listed, and a new unlisted master: nothing to say.
      {{}, {{m1, false, std::nullopt}}, {}},
      {{{m1, false, std::nullopt}}, {{m1, false, std::nullopt}, {m2, false, std::nullopt}}, {}},
      {{{m1, false, std::nullopt}},
       {{m1, true, me}},
       {"Master server 198.51.100.1:28100: listed; this server's internet address is 203.0.113.9:28000"}},
      // Listed without an internet address reads as not listed.
      {{}, {{m1, true, std::nullopt}}, {"Master server 198.51.100.1:28100: not listed"}},
      {{{m1, true, me}}, {{m1, false, std::nullopt}}, {"Master server 198.51.100.1:28100: not listed"}},
      // Removed: only the listed one is logged.
      {{{m1, true, me}, {m2, false, std::nullopt}}, {}, {"Master server 198.51.100.1:28100: not listed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(master_link_log(c.before, c.after), c.want);
}

TEST(PortMapping, SettingReadsAsAnInteger) {
  // Leading spaces and one sign are skipped, then digits are read up to the first other character,
  // and any value but zero turns mapping on. So "1abc" reads as 1, "0x1" stops at the x and reads
  // as 0, and "+-1" has no digits after its sign and counts as off.
  const std::pair<const char*, bool> cases[] = {
      {"1", true},   {" +2", true}, {"-1", true},  {"007", true}, {"0", false}, {"", false},
      {"   ", false}, {"x1", false}, {"+-1", false}, {"0x1", false}, {"00", false}, {"1abc", true},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(port_mapping_enabled(text), want) << '"' << text << '"';
}

TEST(PortMapping, StatusLinesOnChangeOnly) {
  const auto mapped = PortMapStatus::mapped(28000, bv_net::portmap::Ipv4{{203, 0, 113, 5}},
                                            bv_net::portmap::Method::Upnp);
  // The router gave external port 28001 for local port 28000 and no address. The line has to show
  // the router's port on the left, with "?" for the address, and the local port on the right.
  const auto no_ip = PortMapStatus::mapped(28001, std::nullopt, bv_net::portmap::Method::NatPmp);
  const auto failed = PortMapStatus::failed("no gateway");
  EXPECT_EQ(port_status_line(std::nullopt, PortMapStatus::pending(), 28000), std::nullopt);
  EXPECT_EQ(port_status_line(std::nullopt, mapped, 28000),
            (LogLine{0, "Router port mapping (UPnP): 203.0.113.5:28000 -> UDP 28000"}));
  EXPECT_EQ(port_status_line(mapped, mapped, 28000), std::nullopt);
  EXPECT_EQ(port_status_line(mapped, no_ip, 28000),
            (LogLine{0, "Router port mapping (NAT-PMP): ?:28001 -> UDP 28000"}));
  EXPECT_EQ(port_status_line(mapped, failed, 28000),
            (LogLine{1, "Router port mapping failed (no gateway); forward UDP 28000 by hand for internet players"}));
  EXPECT_EQ(port_status_line(failed, failed, 28000), std::nullopt);
}

// A game server registers with a master server running in this process, a player's server list
// finds it through that master, and emptying the list unregisters it again. Loopback only,
// bounded in steps and time.
TEST(MasterLinks, RegistersWithAMasterAndLogsTheListing) {
  auto master_socket = std::make_unique<bv_net::transport::UdpTransport>(bv_master::testing::loopback_socket());
  // The address is read before the socket moves into the master, since the pointer is empty
  // afterwards. The server's socket below is handled in the same order.
  const SocketAddr master_addr = master_socket->local_addr();
  const auto keys = bv_net::rng::draw_endpoint_keys(bv_net::rng::os_entropy).value();
  bv_master::Master master(std::move(master_socket), keys.cookie_key, keys.wire_key, std::nullopt);

  auto server_socket = std::make_unique<bv_net::transport::UdpTransport>(bv_master::testing::loopback_socket());
  const SocketAddr server_addr = server_socket->local_addr();
  auto server = bv_net::server::Server::create(std::move(server_socket), {}, bv_net::rng::os_entropy).value();
  bv_net::lan::ServerInfo info;
  info.game_type = "OpenBV";
  info.name = "Registered arena";
  info.build_id = bv_net::packet::kBuildId;
  info.protocol_min = info.protocol_max = bv_net::packet::kProtocol;
  // This id belongs to the info the server hands out. The id it uses towards a master is another
  // one, made from the port and the process number and checked further down.
  info.instance_id = 3;
  server.config().info = info.encode();

  bv_net::browser::BrowserHost browser_host;
  browser_host.open = [](std::uint16_t) -> tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string> {
    return std::make_unique<bv_net::transport::UdpTransport>(bv_master::testing::loopback_socket());
  };
  bv_net::browser::QueryState browser;

  MasterLinks links;
  // The same master is named twice with spaces around it. The single link and single log line
  // expected below show that the entries are trimmed and that repeats are dropped.
  const std::string list = fmt::format("  {} , {}", master_addr.to_string(), master_addr.to_string());
  std::vector<std::string> lines;
  const auto start = std::chrono::steady_clock::now();
  auto now = [&] {
    return Duration::from_nanos(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
  };
  // Moves every party one step per pass on one shared clock until `done` holds, since an answer
  // may arrive some passes after its question. The ten seconds count from the start of the test,
  // so all calls of `run` share them. Log lines pile up in `lines` across calls until the test
  // clears them.
  auto run = [&](std::string_view text, auto done) {
    for (int i = 0; i < 3000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10); ++i) {
      const Duration t = now();
      server.update(t);
      master.update(t);
      auto got = links.tick(server, text, 0x1234, t);
      EXPECT_TRUE(got);
      if (got) lines.insert(lines.end(), got->begin(), got->end());
      bv_net::browser::poll(browser, t);
      if (done()) return true;
      usleep(1000);
    }
    return false;
  };
  // Waits for both ends: the master can have the server in its list before its answer has reached
  // the server and been logged.
  ASSERT_TRUE(run(list, [&] { return master.servers().size() == 1 && !lines.empty(); }));
  EXPECT_EQ(master.servers(), std::vector<SocketAddr>{server_addr});
  EXPECT_EQ(lines, std::vector<std::string>{fmt::format(
                       "Master server {}: listed; this server's internet address is {}",
                       master_addr.to_string(), server_addr.to_string())});
  ASSERT_EQ(server.master_links().size(), 1u);
  EXPECT_EQ(server.master_links()[0].instance_id, instance_identity(server_addr.port(), 0x1234));

  const SocketAddr masters[] = {master_addr};
  bv_net::browser::query_master(browser, browser_host, masters, true, now());
  // The master list stays in force during the query, so the server remains registered while the
  // player's browser asks for it.
  ASSERT_TRUE(run(list, [&] { return browser.browser && !browser.browser->servers.empty(); }));
  ASSERT_EQ(browser.browser->servers.size(), 1u);
  EXPECT_EQ(browser.browser->servers[0].addr, server_addr);
  EXPECT_EQ(browser.browser->servers[0].info.name, "Registered arena");

  lines.clear();
  ASSERT_TRUE(run("", [&] { return master.servers().empty(); }));
  EXPECT_TRUE(server.master_links().empty());
  EXPECT_EQ(lines, std::vector<std::string>{fmt::format("Master server {}: not listed", master_addr.to_string())});
}

namespace {

// Router operations that map at once (or fail), without any network.
struct InstantOps final : bv_net::portmap::MapperOps {
  bool fail = false;
  explicit InstantOps(bool f) : fail(f) {}
  tl::expected<bv_net::portmap::Mapping, bv_net::portmap::PortMapError> attempt() override {
    if (fail) return tl::unexpected(bv_net::portmap::PortMapError::no_gateway());
    bv_net::portmap::Mapping m;
    m.method = bv_net::portmap::Method::NatPmp;
    // The port is fixed, so tests using these operations tick the watch with 28000 to get matching
    // log lines.
    m.internal_port = m.external_port = 28000;
    m.external_ip = bv_net::portmap::Ipv4{{203, 0, 113, 5}};
    return m;
  }
  tl::expected<bv_net::portmap::Mapping, bv_net::portmap::PortMapError> renew(
      const bv_net::portmap::Mapping& m) override {
    return m;
  }
  void unmap(const bv_net::portmap::Mapping&) override {}
};

}  // namespace

TEST(PortMapWatch, StartsLogsOnceStopsAndLogsAnewAfterATurnOff) {
  int starts = 0;
  bool fail = false;
  // `starts` and `fail` are captured by reference: the count shows whether a tick started another
  // mapper, and `fail` is read anew at each start, so changing it affects the next mapper and not
  // one already running.
  PortMapWatch watch([&](std::uint16_t) {
    ++starts;
    return bv_net::portmap::PortMapper::start_with(std::make_unique<InstantOps>(fail));
  });
  // Ticks with mapping on until the status is no longer pending, and keeps each line logged on the
  // way. Comparing the whole list therefore also catches a line logged twice.
  auto settle = [&] {
    std::vector<LogLine> lines;
    for (int i = 0; i < 2000; ++i) {
      if (auto l = watch.tick(true, 28000)) lines.push_back(*l);
      if (watch.status() && watch.status()->kind != PortMapStatus::Kind::Pending) break;
      usleep(1000);
    }
    return lines;
  };
  const std::vector<LogLine> mapped = {{0, "Router port mapping (NAT-PMP): 203.0.113.5:28000 -> UDP 28000"}};
  EXPECT_EQ(settle(), mapped);
  EXPECT_EQ(watch.tick(true, 28000), std::nullopt);
  EXPECT_EQ(starts, 1);

  // Turned off: stopped and forgotten; on again: logged anew.
  EXPECT_EQ(watch.tick(false, 28000), std::nullopt);
  EXPECT_FALSE(watch.running());
  EXPECT_FALSE(watch.status());
  EXPECT_EQ(settle(), mapped);
  EXPECT_EQ(starts, 2);

  // Without a server the mapper stops but the logged status stays.
  watch.stop();
  EXPECT_FALSE(watch.running());
  EXPECT_TRUE(watch.status());

  fail = true;
  watch.tick(false, 28000);
  const auto lines = settle();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 1);
  // Only the two ends of the line are compared, because the reason between the brackets is the
  // mapper's own error text.
  EXPECT_TRUE(lines[0].text.starts_with("Router port mapping failed (")) << lines[0].text;
  EXPECT_TRUE(lines[0].text.ends_with("); forward UDP 28000 by hand for internet players")) << lines[0].text;
}

TEST(PortMapWatch, StoppingLeavesTheRemovalToTheMapperAndAShutdownWaitsBriefly) {
  // A router that holds the removal until the test lets it go.
  struct Held {
    std::atomic<bool> released{false};
    std::atomic<bool> done{false};
  };
  struct HeldOps final : bv_net::portmap::MapperOps {
    std::shared_ptr<Held> held;
    explicit HeldOps(std::shared_ptr<Held> h) : held(std::move(h)) {}
    tl::expected<bv_net::portmap::Mapping, bv_net::portmap::PortMapError> attempt() override {
      return InstantOps(false).attempt();
    }
    tl::expected<bv_net::portmap::Mapping, bv_net::portmap::PortMapError> renew(
        const bv_net::portmap::Mapping& m) override {
      return m;
    }
    // Blocks until the test sets `released`, with no time limit of its own, and sets `done` only
    // after that. The test can so tell a removal that is still held from one that has finished.
    void unmap(const bv_net::portmap::Mapping&) override {
      while (!held->released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      held->done = true;
    }
  };
  const auto held = std::make_shared<Held>();
  PortMapWatch watch([&](std::uint16_t) { return bv_net::portmap::PortMapper::start_with(std::make_unique<HeldOps>(held)); });
  // Waits for the mapped state, because there is a removal to hold back only once a mapping
  // exists.
  for (int i = 0; i < 2000 && !(watch.status() && watch.status()->kind == PortMapStatus::Kind::Mapped); ++i) {
    watch.tick(true, 28000);
    usleep(1000);
  }
  ASSERT_TRUE(watch.status());
  // A tick that turns mapping off returns with the router still holding the removal.
  EXPECT_EQ(watch.tick(false, 28000), std::nullopt);
  EXPECT_FALSE(watch.running());
  EXPECT_FALSE(held->done);
  // The removal is still held, so the 20 ms run out and the answer is false. After the release the
  // same call succeeds, with five seconds as its upper limit.
  EXPECT_FALSE(watch.finish_removals(std::chrono::milliseconds(20)));
  held->released = true;
  EXPECT_TRUE(watch.finish_removals(std::chrono::seconds(5)));
  EXPECT_TRUE(held->done);
  EXPECT_TRUE(watch.finish_removals(bv_net::portmap::Duration::zero()));  // nothing left
}
