/*
 * Checks real UDP sockets on loopback and a simulated link wrapped around a fake socket. The
 * transport tests bind to port 0, read the assigned port back from local_addr, and poll, because
 * receives do not block. The SimLink tests need no real time: they set parameters and the clock
 * through the handle, and read what came out of the link from the fake socket. Moving the clock
 * delivers nothing by itself; a later release or recv_from on the link hands over what has come
 * due.
 */
#include "bv_net/simlink.hpp"
#include "bv_net/transport.hpp"
#include "bv_net/testing/fake_socket.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <string_view>
#include <vector>

using namespace bv_net;
using addr::SocketAddr;
using transport::UdpTransport;
using bv_net::testing::FakeSocket;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds ::1 in network byte order: fifteen zero bytes from the value initialisation, then a 1 in
// the last.
std::array<std::uint8_t, 16> loopback6() {
  std::array<std::uint8_t, 16> ip{};
  ip[15] = 1;
  return ip;
}

// Probes by really binding to ::1; port 0 lets the system choose, so a port in use cannot be
// mistaken for missing IPv6.
bool have_ipv6_loopback() { return UdpTransport::bind(SocketAddr::v6(loopback6(), 0)).has_value(); }

// Polls a non-blocking socket a bounded number of times for one datagram.
std::optional<std::pair<Bytes, SocketAddr>> receive(transport::Datagram& d) {
  std::array<std::uint8_t, 1500> buf{};
  // 2000 tries with a 500 microsecond pause allow at least about one second, so a lost datagram
  // fails the test instead of hanging it.
  for (int i = 0; i < 2000; ++i) {
    // Copies only the first r->size bytes; the rest of the buffer is not part of the datagram.
    if (auto r = d.recv_from(buf)) return std::make_pair(Bytes(buf.begin(), buf.begin() + r->size), r->from);
    usleep(500);
  }
  return std::nullopt;
}

// The two peers differ only in their port, so tests that use both show that link settings and
// ordering go by the whole address, not by the IP alone.
const SocketAddr kDest = SocketAddr::v4(127, 0, 0, 1, 4000);
const SocketAddr kOther = SocketAddr::v4(127, 0, 0, 1, 4001);

}  // namespace

TEST(UdpTransport, LoopbackRoundTripOnIpv4) {
  auto a = UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  auto b = UdpTransport::bind("127.0.0.1:0");
  // The message is evaluated only when the assertion fails; if a is good by then, b must be the
  // one holding the error.
  ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
  EXPECT_NE(a->local_addr().port(), 0);
  std::array<std::uint8_t, 16> empty{};
  // Nothing has been sent yet, so this receive must come back empty at once rather than wait.
  EXPECT_FALSE(a->recv_from(empty).has_value());
  ASSERT_TRUE(b->send_to(Bytes{1, 2, 3}, a->local_addr()));
  auto got = receive(*a);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->first, (Bytes{1, 2, 3}));
  EXPECT_EQ(got->second, b->local_addr());
}

// recvmmsg and sendmmsg: 100 datagrams of distinct sizes leave in batches and arrive in order,
// in slots of 64, each with its sender; one too long for its slot is cut like recv_from cuts it.
TEST(UdpTransport, BatchesCarryManyDatagramsPerCall) {
  auto a = UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  auto b = UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(a && b);
  std::vector<Bytes> payloads;
  std::vector<transport::Outgoing> out;
  // Payload i is i + 1 bytes, each of value i, so both length and content give away a lost or
  // reordered datagram. Payload 9, for example, is ten bytes of 9.
  for (int i = 0; i < 100; ++i) payloads.push_back(Bytes(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i)));
  for (const auto& p : payloads) out.push_back({p, a->local_addr()});
  b->send_batch(out);

  // With 64 slots, 100 datagrams need at least two receive calls, and with 64 bytes per slot the
  // payloads of 65 to 100 bytes get cut.
  std::vector<std::array<std::uint8_t, 64>> space(64);
  std::vector<transport::RecvSlot> slots;
  for (auto& s : space) slots.push_back({s, {}});
  std::vector<transport::Received> got;
  std::vector<Bytes> bytes;
  for (int tries = 0; tries < 2000 && got.size() < 100; ++tries) {
    const std::size_t n = a->recv_batch(slots);
    for (std::size_t i = 0; i < n; ++i) {
      got.push_back(slots[i].got);
      // The bytes are copied out before the next recv_batch, which reuses the same slots.
      bytes.emplace_back(slots[i].buffer.begin(), slots[i].buffer.begin() + static_cast<std::ptrdiff_t>(slots[i].got.size));
    }
    if (n == 0) usleep(500);
  }
  // Must stop the test on a mismatch, since the loop below indexes got and bytes up to 99.
  ASSERT_EQ(got.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i].from, b->local_addr());
    // Expected length is the smaller of 64 and i + 1: datagram 9 keeps its 10 bytes, datagram 99
    // keeps the first 64 of its 100.
    EXPECT_EQ(bytes[i], Bytes(payloads[i].begin(), payloads[i].begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(64, i + 1))));
  }
  EXPECT_EQ(a->recv_batch(slots), 0u) << "nothing more is waiting";
}

// A server asks for room for a flood's backlog: it gets at least what it had, and a size above
// the system's limit is cut to the limit without an error; the socket still carries datagrams.
TEST(UdpTransport, ReceiveBufferGrowsUpToTheSystemsLimit) {
  auto a = UdpTransport::bind("127.0.0.1:0");
  auto b = UdpTransport::bind("127.0.0.1:0");
  ASSERT_TRUE(a && b);
  const std::size_t small = a->set_receive_buffer(64u << 10);
  const std::size_t large = a->set_receive_buffer(8u << 20);
  EXPECT_GT(small, 0u);
  // Compared with the earlier result and not with 8 MiB, because the limit differs between
  // machines.
  EXPECT_GE(large, small);
  // 2^40 does not fit in 32 bits, so this also covers a request wider than a 32-bit option value.
  EXPECT_GT(a->set_receive_buffer(std::size_t{1} << 40), 0u) << "far above any limit: cut, not refused";
  ASSERT_TRUE(b->send_to(Bytes{1, 2, 3}, a->local_addr()));
  const auto got = receive(*a);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, (Bytes{1, 2, 3}));
}

TEST(UdpTransport, BindErrors) {
  EXPECT_EQ(UdpTransport::bind("no address").error(), "could not resolve to any addresses");
  auto v4only = UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(v4only.has_value());
  // The socket was bound for IPv4 only, so the send must report an error for an IPv6 destination;
  // no listener on port 5 is needed.
  EXPECT_EQ(v4only->send_to(Bytes{1}, SocketAddr::v6(loopback6(), 5)).error(),
            "no socket for this address family");
}

TEST(UdpTransport, BindAnySharesOnePortAndReportsIpv4SourcesPlainly) {
  if (!have_ipv6_loopback()) GTEST_SKIP() << "no IPv6 on this machine";
  auto any = UdpTransport::bind_any(0);
  ASSERT_TRUE(any.has_value()) << any.error();
  const std::uint16_t port = any->local_addr().port();
  ASSERT_NE(port, 0);
  // An IPv4 sender reaches it on 127.0.0.1 and is reported as a plain IPv4 source, also when
  // the dual-stack IPv6 socket took the datagram as ::ffff:127.0.0.1.
  auto v4 = UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  ASSERT_TRUE(v4.has_value());
  ASSERT_TRUE(v4->send_to(Bytes{4}, SocketAddr::v4(127, 0, 0, 1, port)));
  auto got = receive(*any);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->second, v4->local_addr());
  // Answers go back to an IPv4 destination whichever socket it has.
  ASSERT_TRUE(any->send_to(Bytes{5}, v4->local_addr()));
  auto back = receive(*v4);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->first, Bytes{5});
  // Only the port is compared: bind_any was given no address, so the shared port is what
  // identifies it.
  EXPECT_EQ(back->second.port(), port);
  // And IPv6 peers reach it on ::1.
  auto v6 = UdpTransport::bind(SocketAddr::v6(loopback6(), 0));
  ASSERT_TRUE(v6.has_value());
  ASSERT_TRUE(v6->send_to(Bytes{6}, SocketAddr::v6(loopback6(), port)));
  auto got6 = receive(*any);
  ASSERT_TRUE(got6.has_value());
  EXPECT_EQ(got6->second, v6->local_addr());
}

TEST(SocketAddrForms, MappedParsedAndPrinted) {
  std::array<std::uint8_t, 16> mapped{};
  // The IPv4-mapped form is ten zero bytes, two of 0xFF, then the four IPv4 bytes, here
  // ::ffff:192.0.2.1.
  mapped[10] = mapped[11] = 0xFF;
  mapped[12] = 192, mapped[13] = 0, mapped[14] = 2, mapped[15] = 1;
  EXPECT_EQ(SocketAddr::v6(mapped, 5000).v4_from_mapped(), SocketAddr::v4(192, 0, 2, 1, 5000));
  EXPECT_EQ(SocketAddr::v4(192, 0, 2, 1, 5000).to_v6_mapped(), SocketAddr::v6(mapped, 5000));
  // ::1 lacks the two 0xFF bytes, so it must give no value rather than 0.0.0.1.
  EXPECT_FALSE(SocketAddr::v6(loopback6(), 1).v4_from_mapped().has_value());
  EXPECT_EQ(SocketAddr::parse("[::1]:28000"), SocketAddr::v6(loopback6(), 28000));
  EXPECT_EQ(SocketAddr::parse("10.1.2.3:7")->to_string(), "10.1.2.3:7");
  EXPECT_EQ(SocketAddr::v6(loopback6(), 9).to_string(), "[::1]:9");
  using namespace std::string_view_literals;
  // In order: empty, no port, port above 65535, IPv6 without brackets, a host name, an empty port,
  // and two with an embedded NUL. The sv suffix keeps the bytes after the NUL; a conversion from a
  // plain C string would end there and test a different text.
  for (const std::string_view bad : {""sv, "1.2.3.4"sv, "1.2.3.4:70000"sv, "::1:5"sv, "host:5"sv, "1.2.3.4:"sv,
                                     "1.2.3.4\0junk:5"sv, "[::1\0x]:5"sv}) {
    EXPECT_FALSE(SocketAddr::parse(bad).has_value()) << bad;
  }
}

TEST(SimLink, PassesThroughWithoutParameters) {
  auto inner = std::make_unique<FakeSocket>();
  // Taken before the move, which leaves inner empty; the pointer is used only while link is alive.
  auto* cap = inner.get();
  auto [link, handle] = simlink::SimLink::create(std::move(inner), 1);
  ASSERT_TRUE(link->send_to(Bytes{1}, kDest));
  EXPECT_EQ(cap->sent().size(), 1u);
  EXPECT_EQ(link->local_addr(), cap->local_addr());
}

TEST(SimLink, LossOneDropsAllAndLossZeroDrawsNothing) {
  auto inner = std::make_unique<FakeSocket>();
  auto* cap = inner.get();
  auto [link, handle] = simlink::SimLink::create(std::move(inner), 42);
  // The fields are delay, jitter and loss probability, so 1.0 here loses every datagram.
  handle.lock()->default_link = simlink::LinkParams{{}, {}, 1.0};
  // A dropped datagram still reports success to the sender, as loss on a real network would; only
  // the dropped counter shows it.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(link->send_to(Bytes{1}, kDest));
  EXPECT_TRUE(cap->sent().empty());
  EXPECT_EQ(handle.lock()->dropped, 10u);

  handle.lock()->default_link = simlink::LinkParams{{}, {}, 0.0};
  // A copy of the generator state, so the comparison after the send detects even a single draw.
  const auto before = handle.lock()->rng;
  ASSERT_TRUE(link->send_to(Bytes{1}, kDest));
  EXPECT_EQ(handle.lock()->rng, before) << "no draw without loss or jitter";
  EXPECT_EQ(cap->sent().size(), 1u);
}

TEST(SimLink, DelaysAndKeepsOrderPerDestination) {
  using time::Duration;
  auto inner = std::make_unique<FakeSocket>();
  auto* cap = inner.get();
  auto [link, handle] = simlink::SimLink::create(std::move(inner), 7);
  handle.lock()->default_link = simlink::LinkParams{Duration::from_millis(100), {}, 0.0};
  ASSERT_TRUE(link->send_to(Bytes{1}, kDest));
  // Applies to later sends only: datagram 1 was queued at 0 ms and stays due at 100 ms.
  handle.lock()->links[kDest] = simlink::LinkParams{{}, {}, 0.0};  // second one: no delay
  handle.set_now(Duration::from_millis(50));
  // With no delay this would be due at 50 ms, but it is held until datagram 1 leaves at 100 ms.
  ASSERT_TRUE(link->send_to(Bytes{2}, kDest));
  // Due at 50 + 100 = 150 ms; the ordering rule does not tie it to the queue for kDest.
  ASSERT_TRUE(link->send_to(Bytes{3}, kOther));  // other destination: default 100 ms
  EXPECT_TRUE(cap->sent().empty()) << "the second may not overtake the first";
  handle.set_now(Duration::from_millis(99));
  link->release();
  EXPECT_TRUE(cap->sent().empty());
  handle.set_now(Duration::from_millis(100));
  std::array<std::uint8_t, 8> buf{};
  // Empty because the fake socket has nothing inbound, yet the call sends datagrams 1 and 2: one
  // due exactly now counts as due.
  EXPECT_FALSE(link->recv_from(buf).has_value());  // a receive also releases
  ASSERT_EQ(cap->sent().size(), 2u);
  EXPECT_EQ(cap->sent()[0].bytes, Bytes{1});
  EXPECT_EQ(cap->sent()[1].bytes, Bytes{2});
  handle.set_now(Duration::from_millis(150));
  link->release();
  ASSERT_EQ(cap->sent().size(), 3u);
  EXPECT_EQ(cap->sent()[2].peer, kOther);
}

TEST(SimLink, DelaysAndDropsWhatArrivesWhenIncomingIsSet) {
  using time::Duration;
  auto inner = std::make_unique<FakeSocket>();
  // Kept so that the test can still push arriving datagrams after the socket has moved into the
  // link.
  auto shared = inner->shared();
  auto [link, handle] = simlink::SimLink::create(std::move(inner), 3);
  std::array<std::uint8_t, 8> buf{};
  shared->inbound.push_back({Bytes{1}, kDest});
  ASSERT_TRUE(link->recv_from(buf).has_value()) << "passes straight through without parameters";

  handle.lock()->incoming = simlink::LinkParams{Duration::from_millis(100), {}, 0.0};
  shared->inbound.push_back({Bytes{2, 2}, kDest});
  shared->inbound.push_back({Bytes{3}, kOther});
  // This call takes both datagrams in at 0 ms and so starts their delay, which makes them due at
  // 100 ms. Without it the delay would start at a later receive.
  EXPECT_FALSE(link->recv_from(buf).has_value());
  handle.set_now(Duration::from_millis(99));
  EXPECT_FALSE(link->recv_from(buf).has_value());
  handle.set_now(Duration::from_millis(100));
  const auto first = link->recv_from(buf);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size, 2u);
  EXPECT_EQ(first->from, kDest);
  const auto second = link->recv_from(buf);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->from, kOther);
  EXPECT_FALSE(link->recv_from(buf).has_value());

  // Loss one drops everything; switched off, what is still delayed comes out when due.
  handle.lock()->incoming = simlink::LinkParams{{}, {}, 1.0};
  for (int i = 0; i < 5; ++i) shared->inbound.push_back({Bytes{4}, kDest});
  // A single receive goes through the whole inbound queue, dropping all five, instead of stopping
  // after the first loss.
  EXPECT_FALSE(link->recv_from(buf).has_value());
  EXPECT_EQ(handle.lock()->dropped, 5u);
  EXPECT_TRUE(shared->inbound.empty());
  handle.lock()->incoming = simlink::LinkParams{Duration::from_millis(50), {}, 0.0};
  shared->inbound.push_back({Bytes{5}, kDest});
  // Takes the datagram in at 100 ms with 50 ms of delay, so it is due at 150 ms even though
  // incoming is reset next.
  EXPECT_FALSE(link->recv_from(buf).has_value());
  handle.lock()->incoming.reset();
  handle.set_now(Duration::from_millis(150));
  const auto late = link->recv_from(buf);
  ASSERT_TRUE(late);
  EXPECT_EQ(buf[0], 5);
}

TEST(SimLink, JitterStaysWithinBounds) {
  using time::Duration;
  auto inner = std::make_unique<FakeSocket>();
  auto* cap = inner.get();
  auto [link, handle] = simlink::SimLink::create(std::move(inner), 99);
  handle.lock()->default_link =
      simlink::LinkParams{Duration::from_millis(50), Duration::from_millis(30), 0.0};
  // Each datagram to its own destination, so the ordering rule does not stretch delays.
  for (std::uint16_t i = 0; i < 200; ++i) {
    ASSERT_TRUE(link->send_to(Bytes{1}, SocketAddr::v4(127, 0, 0, 1, static_cast<std::uint16_t>(5000 + i))));
  }
  // Jitter is 30 ms either way around 50 ms, so the delays lie between 20 and 80 ms: none may be
  // out at 19 ms, and all must be at 80 ms.
  handle.set_now(Duration::from_millis(19));
  link->release();
  EXPECT_TRUE(cap->sent().empty());
  handle.set_now(Duration::from_millis(50));
  link->release();
  const auto half = cap->sent().size();
  // Jitter spread evenly around 50 ms puts about 100 of the 200 out by now; the wide bounds catch
  // a one-sided jitter without depending on exact draws.
  EXPECT_GT(half, 50u);
  EXPECT_LT(half, 150u);
  handle.set_now(Duration::from_millis(80));
  link->release();
  EXPECT_EQ(cap->sent().size(), 200u);
}
