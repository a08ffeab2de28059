/*
 * Checks the reading of NAT-PMP answers and route tables, and the request loop against a router.
 * The parsing tests pass literal bytes or text straight to the functions. The request tests start
 * a fake UDP router on loopback whose lambda turns a datagram into a list of replies, then compare
 * the client's result, error text or recorded requests.
 */
#include "bv_net/portmap_natpmp.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include <fmt/format.h>

#include "portmap/fakes.hpp"

namespace bv_net::portmap {
namespace {

using namespace std::chrono_literals;
using testing::FakeUdp;

std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (const int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

TEST(NatPmpCheck, ResultCodesAndShortAnswers) {
  struct Case {
    std::uint16_t code;
    std::string_view text;
  };
  const Case cases[] = {
      {1, "unsupported version"},
      {2, "not authorized / refused, NAT-PMP may be disabled on the router"},
      {3, "network failure, the router has no public address yet"},
      {4, "out of resources"},
      {5, "unsupported opcode"},
      {6, "unknown error"},
      {65535, "unknown error"},
  };
  for (const auto& c : cases) {
    // The result code is tested before the length.
    const auto r = natpmp_check(bytes({0, 129, c.code >> 8, c.code & 0xFF}), 16);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              fmt::format("refused by the router: NAT-PMP result {} ({})", c.code, c.text));
  }
  // Zero bytes carry result code 0, so the length alone decides. The second argument is an
  // inclusive minimum: 12 bytes fail against 16 and pass against 12.
  const auto short_answer = natpmp_check(std::vector<std::uint8_t>(12, 0), 16);
  ASSERT_FALSE(short_answer);
  EXPECT_EQ(short_answer.error().display(), "NAT-PMP: short response (12 bytes)");
  EXPECT_TRUE(natpmp_check(std::vector<std::uint8_t>(12, 0), 12));
}

TEST(NatPmpMap, ReadsTheAnswerAndRefusesAnotherPort) {
  // Fields are big-endian: 0x1388 is 5000, 0x6D61 is 28001 and 0x1C20 is 7200.
  const auto answer = bytes({0, 129, 0, 0, 0, 0, 0, 9, 0x13, 0x88, 0x6D, 0x61, 0, 0, 0x1C, 0x20});
  const auto m = natpmp_read_map(answer, 5000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->internal_port, 5000);
  EXPECT_EQ(m->external_port, 28001);
  EXPECT_EQ(m->lifetime, 7200u);
  // The same bytes fail here because the internal port in the answer must match the one asked for.
  const auto other = natpmp_read_map(answer, 28000);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(), "NAT-PMP: answer for port 5000, asked for 28000");
}

// Goes before the rows of each case, since the parser drops the first line and would otherwise
// lose a route.
constexpr std::string_view kHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

TEST(RouteTable, PicksTheDefaultRouteWithTheSmallestMetric) {
  struct Case {
    const char* name;
    std::string rows;
    std::optional<Ipv4> want;
  };
  // Addresses are hex with the first octet in the last two digits, so 0100000A is 10.0.0.1. Flags
  // need the bit of value 2, which 0003 has and 0001 lacks. The metric x loses even to 4294967294,
  // one below the 32-bit maximum. Seven fields leave the mask out and the row is skipped; eight
  // are enough.
  const Case cases[] = {
      {"two defaults",
       "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "eth0\t0000000A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n",
       Ipv4{{10, 0, 0, 1}}},
      {"equal metrics: the first",
       "a\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
       "b\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       Ipv4{{192, 168, 1, 1}}},
      {"unreadable metric counts as largest",
       "a\t00000000\t0101A8C0\t0003\t0\t0\tx\t00000000\t0\t0\t0\n"
       "b\t00000000\t0100000A\t0003\t0\t0\t4294967294\t00000000\t0\t0\t0\n",
       Ipv4{{10, 0, 0, 1}}},
      {"no gateway flag", "a\t00000000\t0101A8C0\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
      {"mask not zero", "a\t00000000\t0101A8C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n", std::nullopt},
      {"gateway zero", "a\t00000000\t00000000\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
      {"bad hex", "a\t00000000\t0101A8CG\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", std::nullopt},
      {"short line", "a\t00000000\t0101A8C0\t0003\t0\t0\t0\n", std::nullopt},
      {"lower case and plus", "a\t+0\t+0101a8c0\t0003\t0\t0\t0\t0\n", Ipv4{{192, 168, 1, 1}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gateway_from_routes(std::string(kHeader) + c.rows), c.want) << c.name;
  // The first line is column titles, whatever it holds.
  EXPECT_EQ(gateway_from_routes("a\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n"), std::nullopt);
}

TEST(RouteTable, GuessesFromTheLocalAddress) {
  // The first three octets stay and the last becomes 1. Loopback, all-zero and absent addresses
  // give no guess.
  EXPECT_EQ(guess_gateway(Ipv4{{192, 168, 7, 42}}), (Ipv4{{192, 168, 7, 1}}));
  EXPECT_EQ(guess_gateway(Ipv4{{127, 0, 1, 1}}), std::nullopt);
  EXPECT_EQ(guess_gateway(Ipv4{}), std::nullopt);
  EXPECT_EQ(guess_gateway(std::nullopt), std::nullopt);
}

Endpoint loopback(std::uint16_t port) { return Endpoint{Ipv4{{127, 0, 0, 1}}, port}; }

TEST(NatPmpRequest, ExternalAddressAndMapping) {
  // Two bytes ask for the external address; other sizes are taken as mappings. The literals need
  // explicit lengths because they hold zero bytes, where a plain string constructor would stop.
  FakeUdp router([](const std::string& r) -> std::vector<std::string> {
    if (r.size() == 2) return {std::string("\0\x80\0\0\0\0\0\1\xC6\x33\x64\x07", 12)};
    // Echo the ports, grant 3600 s.
    std::string a("\0\x81\0\0\0\0\0\1", 8);
    a += r.substr(4, 2);
    a += r.substr(4, 2);
    a += std::string("\0\0\x0E\x10", 4);
    return {a};
  });
  const auto ip = natpmp_external_ip(loopback(router.port()), 1s);
  ASSERT_TRUE(ip) << ip.error().display();
  EXPECT_EQ(*ip, (Ipv4{{198, 51, 100, 7}}));
  const auto m = natpmp_map(loopback(router.port()), 28000, 28000, 7200, 1s);
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->lifetime, 3600u);
  // Entry 0 is the address request. This one is version 0, opcode 1, two zero bytes, port 28000
  // (0x6D60) twice and 7200 (0x1C20) in four bytes.
  EXPECT_EQ(router.received().at(1), std::string("\0\1\0\0\x6D\x60\x6D\x60\0\0\x1C\x20", 12));
}

TEST(NatPmpRequest, RefusalIsShownWithItsText) {
  FakeUdp router([](const std::string&) -> std::vector<std::string> {
    // 0x81 is the mapping opcode 1 plus 128, so this matches the request and its result code 2
    // ends the wait.
    return {std::string("\0\x81\0\x02\0\0\0\0\0\0\0\0\0\0\0\0", 16)};
  });
  const auto m = natpmp_map(loopback(router.port()), 28000, 28000, 7200, 1s);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().display(),
            "refused by the router: NAT-PMP result 2 (not authorized / refused, NAT-PMP may be "
            "disabled on the router)");
}

TEST(NatPmpRequest, IgnoresWrongOpcodesAndRetriesUntilTheDeadline) {
  FakeUdp router([](const std::string&) -> std::vector<std::string> {
    // None of these may end the wait: the first answers an address request, the second has version
    // 1, and the third is too short to hold a result code.
    return {std::string("\0\x80\0\0\0\0\0\0\1\2\3\4", 12), std::string("\1\x81\0\0", 4),
            std::string("\0\x81", 2)};
  });
  const auto start = std::chrono::steady_clock::now();
  const auto m = natpmp_map(loopback(router.port()), 28000, 28000, 7200, 600ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), PortMapError::timeout());
  EXPECT_GE(took, 590ms);
  EXPECT_EQ(router.received().size(), 2u);  // at 0 and 250 ms; the next (750 ms) is past 600 ms
}

TEST(NatPmpRequest, ClosedPortIsARefusal) {
  // Binding and then closing gives a port number with no listener behind it. The number must be
  // read before the close.
  const int fd = testing::bind_loopback(SOCK_DGRAM);
  const std::uint16_t port = testing::bound_port(fd);
  ::close(fd);
  const auto ip = natpmp_external_ip(loopback(port), 1s);
  ASSERT_FALSE(ip);
  EXPECT_EQ(ip.error().display(), "refused by the router: NAT-PMP port closed on the router");
}

TEST(LocalAddress, TowardsLoopbackIsLoopback) {
  const auto local = local_ipv4_towards(Ipv4{{127, 0, 0, 1}});
  ASSERT_TRUE(local) << local.error().text;
  EXPECT_EQ(local->octets[0], 127);
}

}  // namespace
}  // namespace bv_net::portmap
