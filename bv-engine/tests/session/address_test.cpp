// Typed server and master addresses: literals, the "IP:" prefix, ports, host names through a
// fake resolver (the system's is asked only for "localhost", which its hosts file answers), and lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>

#include "bv_engine/session/address.hpp"
#include "bv_net/lan.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/transport.hpp"

using bv_engine::session::parse_address_port;
using bv_engine::session::parse_master_list;
using bv_engine::session::AddressQuery;
using bv_engine::session::SocketAddr;

namespace {

std::optional<SocketAddr> lit(const char* text) { return SocketAddr::parse(text); }

// "arena" has an IPv6 and an IPv4 address (IPv6 first), "six" only IPv6, "dup" is 127.0.0.2;
// every other name is unknown. Records each name asked.
struct FakeDns {
  std::vector<std::string> asked;
  bv_engine::session::Resolver resolver() {
    return [this](const std::string& host, std::uint16_t port) {
      asked.push_back(host);
      std::vector<SocketAddr> out;
      auto with_port = [port](const char* ip) {
        auto a = *SocketAddr::parse(fmt::format("{}:1", ip));
        a.set_port(port);
        return a;
      };
      if (host == "arena") out = {with_port("[2001:db8::5]"), with_port("198.51.100.4"), with_port("198.51.100.5")};
      if (host == "six") out = {with_port("[2001:db8::6]")};
      if (host == "dup") out = {with_port("127.0.0.2")};
      return out;
    };
  }
};

}  // namespace

TEST(ParseAddressPort, Table) {
  struct Case {
    const char* text;
    std::optional<SocketAddr> want;
  };
  const Case cases[] = {
      {"1.2.3.4:5", lit("1.2.3.4:5")},
      {"  1.2.3.4:5\t", lit("1.2.3.4:5")},
      {"1.2.3.4", lit("1.2.3.4:28000")},
      {"[::1]:7", lit("[::1]:7")},
      {"IP:10.0.0.2:28001", lit("10.0.0.2:28001")},
      {"ip:10.0.0.2:28001", lit("10.0.0.2:28001")},
      {"IP:arena:28001", lit("198.51.100.4:28001")},
      {"arena", lit("198.51.100.4:28000")},
      {"six:9", lit("[2001:db8::6]:9")},
      {"arena:+28001", lit("198.51.100.4:28001")},
      {"arena:65535", lit("198.51.100.4:65535")},
      {"arena:0", lit("198.51.100.4:0")},
      // Not a port: ":28000" is appended and "arena:..." names no host.
      {"arena:", std::nullopt},
      {"arena:-5", std::nullopt},
      {"arena:+", std::nullopt},
      {"arena:70000", std::nullopt},
      {"arena:abc", std::nullopt},
      {"arena:1x", std::nullopt},
      // Only "IP:" and "ip:" are prefixes; "Ip:" stays part of the name.
      {"Ip:arena:28001", std::nullopt},
      {"IP:", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"nowhere", std::nullopt},
  };
  for (const auto& c : cases) {
    FakeDns dns;
    EXPECT_EQ(parse_address_port(c.text, 28000, dns.resolver()), c.want) << '"' << c.text << '"';
  }
  // What reaches the resolver for the non-port endings: the whole text before the appended port.
  FakeDns dns;
  EXPECT_FALSE(parse_address_port("arena:-5", 28000, dns.resolver()));
  EXPECT_FALSE(parse_address_port("Ip:arena:28001", 28000, dns.resolver()));
  EXPECT_EQ(dns.asked, (std::vector<std::string>{"arena:-5", "Ip:arena"}));
  // A NUL never reaches the resolver, where it would cut the name short.
  EXPECT_FALSE(parse_address_port(std::string_view("arena\0evil", 10), 28000, dns.resolver()));
  EXPECT_EQ(dns.asked.size(), 2u);
}

TEST(ParseAddressPort, SystemResolverAnswersLocalhost) {
  const auto a = parse_address_port("localhost:28001", 28000);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, *lit("127.0.0.1:28001"));
}

TEST(ParseMasterList, EachAddressOnceInOrderOfFirstAppearance) {
  FakeDns dns;
  const auto list = parse_master_list(" dup ,,127.0.0.1:28100, arena , nowhere,127.0.0.2:28100,127.0.0.1,", dns.resolver());
  const std::vector<SocketAddr> want = {*lit("127.0.0.2:28100"), *lit("127.0.0.1:28100"), *lit("198.51.100.4:28100")};
  EXPECT_EQ(list, want);
  EXPECT_TRUE(parse_master_list("", dns.resolver()).empty());
  EXPECT_TRUE(parse_master_list(" , ,", dns.resolver()).empty());
}

TEST(AddressQuery, QueriesTheTypedServerAndLooksNamesUpOffTheCallingThread) {
  auto socket = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  auto target = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(socket && target);
  const auto port = target->local_addr().port();
  bv_net::lan::LanBrowser browser(std::make_unique<bv_net::transport::UdpTransport>(std::move(*socket)), 7,
                                  {}, false);
  const auto now = bv_net::time::Duration::from_secs(1);
  // "target" names the test's socket; nothing else resolves.
  AddressQuery q([port](const std::string& host, std::uint16_t p) {
    auto a = SocketAddr::v4(127, 0, 0, 1, p);
    return host == "target" && p == port ? std::vector<SocketAddr>{a} : std::vector<SocketAddr>{};
  });

  EXPECT_FALSE(q.query("127.0.0.1", nullptr, now));
  EXPECT_FALSE(q.query("  ", &browser, now));
  EXPECT_TRUE(browser.pending.empty());

  std::array<std::uint8_t, bv_net::packet::kMaxDatagram + 1> buf{};
  auto next_query = [&]() -> std::optional<std::uint64_t> {
    for (int i = 0; i < 500; ++i) {
      q.poll(&browser, now);
      if (auto got = target->recv_from(buf)) {
        const auto p = bv_net::packet::Packet::decode(std::span(buf.data(), got->size));
        if (!p || p->get<bv_net::packet::InfoQuery>() == nullptr) return std::nullopt;
        return p->get<bv_net::packet::InfoQuery>()->nonce;
      }
      usleep(1000);
    }
    return std::nullopt;
  };
  // A numeric address is queried at once.
  ASSERT_TRUE(q.query(fmt::format("IP:127.0.0.1:{}", port), &browser, now));
  EXPECT_EQ(q.pending(), 0u);
  ASSERT_EQ(browser.pending.size(), 1u);
  EXPECT_EQ(next_query(), browser.pending[0].first);

  // A name is queried once its lookup ends; one that resolves to nothing sends nothing.
  ASSERT_TRUE(q.query("nowhere", &browser, now));
  ASSERT_TRUE(q.query(fmt::format("target:{}", port), &browser, now));
  EXPECT_TRUE(next_query().has_value());
  for (int i = 0; i < 500 && q.pending() != 0; ++i) {
    q.poll(&browser, now);
    usleep(1000);
  }
  EXPECT_EQ(q.pending(), 0u);
  EXPECT_EQ(browser.pending.size(), 2u);
}
