// Server descriptions and server-list traffic from the network. The input is a series of
// records (source byte, length byte, datagram bytes): a record from source 0 (the master) is also
// decoded as a bare description. Two sources stand for many datagrams, so that short inputs
// reach the browser's caps of 1,024 known addresses and 1,024 servers:
//  0xFE: list pages from the master; bytes: page, pages, count, then a and b: count % 61
//        fresh addresses a.b.x.y (x.y counting on through the input), encoded as the master would
//  0xFF: info replies; bytes: count, then a description: count * 8 replies to the pending query,
//        each from a fresh LAN address
// Nothing crashes; every description that decodes re-encodes within the 371-byte reply and
// decodes again; the browser's lists stay within their caps and it never sends a datagram larger
// than the protocol allows.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bv_net/browser.hpp"
#include "bv_net/master.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/testing/fake_socket.hpp"

namespace {

using bv_net::addr::SocketAddr;

void check_description(std::span<const std::uint8_t> bytes) {
  auto info = bv_net::lan::ServerInfo::decode(bytes);
  if (!info) return;
  const auto again = info->encode();
  if (again.size() > bv_net::lan::kMaxInfoBytes) __builtin_trap();
  if (!bv_net::lan::ServerInfo::decode(again)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv_net;
  auto socket = std::make_unique<testing::FakeSocket>(SocketAddr::v4(0, 0, 0, 0, 40000));
  const auto net = socket->shared();
  browser::QueryState state;
  state.browser.emplace(std::move(socket), 1,
                        std::vector<std::array<std::uint8_t, 4>>{{192, 168, 1, 255}}, true);
  lan::LanBrowser& b = *state.browser;
  const SocketAddr master = SocketAddr::v4(192, 0, 2, 1, 28100);
  // Fixed nonces, so that replies and pages can match them.
  b.masters.push_back(lan::MasterEntry{master, 0x2222, 0});
  b.pending.emplace_back(0x1111, time::Duration{});
  state.query_mode = browser::QueryMode::Master;
  state.query_state = browser::QueryRun::Running;

  std::size_t pos = 0;
  std::uint64_t step = 0;
  std::uint32_t fresh = 0;  // counts the addresses the two many-datagram sources made up
  while (pos + 2 <= size) {
    const std::uint8_t source = data[pos];
    const std::size_t want = std::size_t{data[pos + 1]} * 5;
    pos += 2;
    const std::size_t n = std::min(want, size - pos);
    const std::span<const std::uint8_t> bytes(data + pos, n);
    pos += n;
    if (source == 0) check_description(bytes);
    if (source == 0xFE && n >= 5) {
      master::ListPage page{0x2222, bytes[0], bytes[1], {}};
      for (std::size_t i = 0; i < bytes[2] % 61u; ++i, ++fresh) {
        page.addrs.push_back(SocketAddr::v4(bytes[3], bytes[4], static_cast<std::uint8_t>(fresh >> 8),
                                            static_cast<std::uint8_t>(fresh), 28000));
      }
      net->inbound.push_back({master::MasterPacket(page).encode(), master});
    } else if (source == 0xFF && n >= 1) {
      const std::vector<std::uint8_t> reply =
          packet::Packet(packet::InfoReply{packet::kProtocol, 0x1111, {bytes.begin() + 1, bytes.end()}}).encode();
      for (std::size_t i = 0; i < std::size_t{bytes[0]} * 8; ++i, ++fresh) {
        const SocketAddr from = SocketAddr::v4(10, static_cast<std::uint8_t>(fresh >> 16),
                                               static_cast<std::uint8_t>(fresh >> 8), static_cast<std::uint8_t>(fresh), 28000);
        net->inbound.push_back({reply, from});
      }
    } else {
      const SocketAddr from = source == 0 ? master
                              : source == 1 ? SocketAddr::v4(127, 0, 0, 1, 28000)
                                            : SocketAddr::v4(192, 168, 1, source, 28000);
      net->inbound.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), from});
    }
    browser::poll(state, time::Duration::from_millis(16 * ++step));
    if (b.known.size() > lan::kMaxKnown || b.servers.size() > lan::kMaxServers) __builtin_trap();
    for (const auto& sent : net->sent) {
      if (sent.bytes.size() > packet::kMaxDatagram) __builtin_trap();
    }
    net->sent.clear();
  }
  for (std::size_t i = 0; i < b.servers.size(); ++i) (void)browser::row(i, b.servers[i]);
  return 0;
}
