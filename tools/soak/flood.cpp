// Real players during a spoofed connect flood: `openbv --dedicated` receives connect requests at
// a fixed rate from forged sources all over 127.0.0.0/8 (a raw socket writes each datagram's
// address and port; without the right to open one, 1,024 sockets on their own loopback
// addresses take its place), and real clients (the program's client endpoint) connect one after
// another, each given a few seconds. Prints how many connected and how long each took; fails when
// fewer than 9 of 10 connected in time or the server ended. Run by hand; nothing leaves loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <bv_net/client.hpp>
#include <bv_net/packet.hpp>
#include <bv_net/transport.hpp>

#include "bv_engine/session/client_link.hpp"
#include "bv_netgame/proto.hpp"
#include "child.hpp"
#include "monitor.hpp"
#include "soak.hpp"

namespace bv_soak {

namespace {

using bv_net::addr::SocketAddr;
using bv_net::time::Duration;

constexpr std::size_t kBatch = 64;

// What the flood thread sent.
struct FloodCount {
  std::atomic<std::uint64_t> sent{0};
  std::atomic<bool> stop{false};
};

// Calls `send` (which sends one batch of kBatch datagrams) whenever a batch is due at `rate` a
// second, until told to stop.
template <typename Send>
void paced(double rate, FloodCount& count, Send&& send) {
  const double start = now_s();
  while (!count.stop) {
    const double due = (now_s() - start) * rate - static_cast<double>(count.sent);
    if (due < static_cast<double>(kBatch)) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    send();
    count.sent += kBatch;  // a refused batch counts as sent: the pace holds
  }
}

// Connect requests padded as real ones, each with its own nonce.
std::vector<std::uint8_t> hello(std::uint64_t nonce) {
  return bv_net::packet::Packet(bv_net::packet::Hello{bv_net::packet::kProtocol, bv_net::packet::kBuildId, nonce}).encode();
}

// Sends `rate` requests a second to 127.0.0.1:`port` until told to stop, from forged sources
// (random addresses of 127.0.0.0/8 other than 127.0.0.1, random ports) through a raw socket.
// False when no raw socket could be opened.
bool flood_raw(std::uint16_t port, double rate, FloodCount& count) {
  const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
  if (fd < 0) return false;
  std::mt19937_64 rng(99);
  const auto payload = hello(1);
  const std::size_t size = sizeof(iphdr) + sizeof(udphdr) + payload.size();
  std::vector<std::array<std::uint8_t, 1500>> packets(kBatch);
  std::array<mmsghdr, kBatch> msgs{};
  std::array<iovec, kBatch> iovs{};
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  paced(rate, count, [&] {
    for (std::size_t i = 0; i < kBatch; ++i) {
      auto& p = packets[i];
      std::memset(p.data(), 0, sizeof(iphdr) + sizeof(udphdr));
      auto* ip = reinterpret_cast<iphdr*>(p.data());
      auto* udp = reinterpret_cast<udphdr*>(p.data() + sizeof(iphdr));
      const std::uint64_t r = rng();
      std::uint32_t source = 0x7F000000u | static_cast<std::uint32_t>(r & 0xFFFFFF);
      if ((source & 0xFF) == 0 || (source & 0xFF) == 0xFF) source ^= 0x01;
      if (source == 0x7F000001u) source ^= 0x0100;  // never the real clients' address
      ip->version = 4;
      ip->ihl = 5;
      ip->ttl = 64;
      ip->protocol = IPPROTO_UDP;
      ip->saddr = htonl(source);
      ip->daddr = htonl(INADDR_LOOPBACK);
      ip->tot_len = htons(static_cast<std::uint16_t>(size));
      udp->source = htons(static_cast<std::uint16_t>(1024 + (r >> 32) % 64000));
      udp->dest = htons(port);
      udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
      std::memcpy(p.data() + sizeof(iphdr) + sizeof(udphdr), payload.data(), payload.size());
      // Each request its own nonce: the nonce sits at offset 15 of a connect request.
      const std::uint64_t nonce = rng();
      std::memcpy(p.data() + sizeof(iphdr) + sizeof(udphdr) + 15, &nonce, 8);
      iovs[i] = iovec{p.data(), size};
      msgs[i] = mmsghdr{};
      msgs[i].msg_hdr.msg_name = &to;
      msgs[i].msg_hdr.msg_namelen = sizeof to;
      msgs[i].msg_hdr.msg_iov = &iovs[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    (void)::sendmmsg(fd, msgs.data(), kBatch, 0);
  });
  ::close(fd);
  return true;
}

// The same from 1,024 sockets on loopback addresses of their own (127.2.x.y), none of which reads
// its challenges: sources that never prove themselves.
void flood_sockets(std::uint16_t port, double rate, FloodCount& count) {
  std::vector<std::unique_ptr<bv_net::transport::UdpTransport>> sockets;
  for (int i = 0; i < 1024; ++i) {
    auto s = bv_net::transport::UdpTransport::bind(
        SocketAddr::v4(127, 2, static_cast<std::uint8_t>(i / 250), static_cast<std::uint8_t>(1 + i % 250), 0));
    if (s) sockets.push_back(std::make_unique<bv_net::transport::UdpTransport>(std::move(*s)));
  }
  if (sockets.empty()) return;
  std::mt19937_64 rng(99);
  const SocketAddr server = SocketAddr::v4(127, 0, 0, 1, port);
  std::size_t next = 0;
  paced(rate, count, [&] {
    for (std::size_t i = 0; i < kBatch; ++i) (void)sockets[next++ % sockets.size()]->send_to(hello(rng()), server);
  });
}

// One real client's connect: the handshake through the client endpoint's own step until the
// connection is accepted or `limit` passes; the seconds it took, none when it did not connect.
std::optional<double> connect_once(std::uint16_t port, double limit, int index) {
  auto socket = bv_net::transport::UdpTransport::bind(SocketAddr::v4(127, 0, 0, 1, 0));
  if (!socket) return std::nullopt;
  bv_net::client::Client cl(std::make_unique<bv_net::transport::UdpTransport>(std::move(*socket)), {});
  cl.server = SocketAddr::v4(127, 0, 0, 1, port);
  cl.payload = bv_netgame::proto::ConnectArgs{{fmt::format("Real{}", index), "1", "LightTank"}}.encode();
  cl.state = bv_net::client::HandshakeState::Requesting;
  const double start = now_s();
  const auto clock = [&] { return Duration::from_secs_f64(now_s() - start + 1.0); };
  cl.handshake_started = clock();
  cl.send_handshake(clock());
  std::vector<std::uint8_t> buffer(bv_net::packet::kMaxDatagram + 1);
  std::uint64_t undecodable = 0;
  std::optional<double> took;
  while (!took && now_s() - start < limit) {
    bv_engine::session::step_endpoint(cl, buffer, undecodable, clock());
    for (const auto& e : cl.events)
      if (std::holds_alternative<bv_net::client::Connected>(e)) took = now_s() - start;
    cl.events.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (cl.connection) cl.close(bv_net::conn::DisconnectReason::local("quit"), true, clock());
  return took;
}

}  // namespace

int run_flood(const FloodOptions& o) {
  const auto& r = o.run;
  Child server;
  std::unique_ptr<Watched> watch;
  const auto port = start_server(r, 0, "bv1_5", server, watch);
  if (!port) return 2;
  watch->drain();
  watch->sample(0);
  const double before = watch->samples().empty() ? 0.0 : watch->samples().back().rss_mb;
  FloodCount count;
  std::atomic<bool> raw{true};
  std::thread flood([&] {
    if (!flood_raw(*port, o.rate, count)) {
      raw = false;
      flood_sockets(*port, o.rate, count);
    }
  });
  const double start = now_s();
  std::this_thread::sleep_for(std::chrono::duration<double>(o.lead));
  std::vector<std::optional<double>> results;
  for (int i = 0; i < o.clients; ++i) {
    results.push_back(connect_once(*port, o.limit, i));
    watch->drain();
    watch->sample(now_s() - start);
  }
  const double flood_time = now_s() - start;
  count.stop = true;
  flood.join();
  const bool alive = watch->sample(now_s() - start);
  server.type("quit");
  server.stop(30);
  watch->drain();

  int connected = 0;
  std::string times;
  for (const auto& t : results) {
    if (t) ++connected;
    times += t ? fmt::format(" {:.2f}", *t) : std::string(" -");
  }
  double peak = 0;
  for (const auto& s : watch->samples()) peak = std::max(peak, s.rss_mb);
  const bool ok = alive && connected * 10 >= o.clients * 9;
  std::printf("soak: flood of %.0f forged connect requests a second (%s) for %.1f s: %.0f a second sent\n", o.rate,
              raw ? "raw socket, random sources in 127.0.0.0/8" : "1,024 loopback sockets", flood_time,
              static_cast<double>(count.sent) / flood_time);
  std::printf("soak: %d of %d real clients connected within %.0f s; seconds each:%s\n", connected, o.clients, o.limit,
              times.c_str());
  std::printf("soak: server %s, resident memory %.1f MB before the flood, at most %.1f MB during it; %zu stall lines\n",
              alive ? "alive" : "ENDED", before, peak, watch->stalls());
  std::printf("soak: flood %s\n", ok ? "passed" : "failed");
  return ok ? 0 : 1;
}

}  // namespace bv_soak
