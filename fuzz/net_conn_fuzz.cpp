// A connection driven by a hostile peer: arbitrary headers and bodies interleaved with sends,
// flushes and updates at advancing times. Nothing may crash; the reliable queues keep their
// limits (64 KiB queued over both lanes, 512 unordered messages, at most 256 acknowledgements
// kept) and refuse a message as full only when it would break them; every datagram the
// connection sends decodes and fits the size limit.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bv_net/conn.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/testing/fake_socket.hpp"

namespace {

// Every datagram a connection sends decodes, its body too, within the size limit.
void check_sent(bv_net::testing::FakeSocket& socket) {
  for (const auto& sent : socket.shared()->sent) {
    if (sent.bytes.size() > bv_net::packet::kMaxDatagram) __builtin_trap();
    auto p = bv_net::packet::Packet::decode(sent.bytes);
    if (!p) __builtin_trap();
    if (const auto* d = p->get<bv_net::packet::Data>()) {
      if (!bv_net::packet::DataBody::decode(d->body)) __builtin_trap();
    }
  }
  socket.shared()->sent.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bv_net;
  using time::Duration;
  conn::Connection c(addr::SocketAddr::v4(127, 0, 0, 1, 1), 1, conn::ConnConfig{}, Duration{},
                     Duration::from_millis(100));
  testing::FakeSocket sock;
  Duration now{};
  std::size_t pos = 0;
  // Records: op byte, then op-specific bytes.
  //  0: length byte n, then n bytes of a datagram fed to the connection
  //  1: flush   2: update   3: advance time by (next byte) * 8 ms
  //  4: lane byte, size byte: queue a message of size * 130 bytes
  while (pos < size) {
    const std::uint8_t op = data[pos++] % 5;
    if (op == 0) {
      if (pos >= size) break;
      const std::size_t want = data[pos++];
      const std::size_t n = std::min(want, size - pos);
      auto p = packet::Packet::decode(std::span(data + pos, n));
      pos += n;
      if (!p) continue;
      if (const auto* d = p->get<packet::Data>()) {
        auto body = packet::DataBody::decode(d->body);
        if (!body) continue;
        if (!c.on_packet(d->header, &*body, n, now)) return 0;  // link broken: the owner drops it
      } else if (const auto* k = p->get<packet::KeepAlive>()) {
        (void)c.on_packet(k->header, nullptr, n, now);
      }
    } else if (op == 1) {
      c.flush(now, sock);
      check_sent(sock);
    } else if (op == 2) {
      (void)c.update(now);
    } else if (op == 3) {
      if (pos >= size) break;
      now = now + Duration::from_millis(8u * data[pos++]);
    } else {
      if (pos + 1 >= size) break;
      const auto lane = static_cast<conn::Lane>(data[pos] % 3);
      const std::size_t n = std::size_t{data[pos + 1]} * 130;
      pos += 2;
      const std::uint64_t queued = c.queued_bytes();
      const std::size_t unordered = c.queued_unordered();
      const auto sent = c.send(lane, std::vector<std::uint8_t>(n, 0x5A), now);
      if (!sent && sent.error() == conn::SendError::QueueFull) {
        const bool full = queued + n > reliable::kMaxQueuedBytes ||
                          (lane == conn::Lane::ReliableUnordered && unordered >= reliable::kMaxUnorderedQueue);
        if (!full) __builtin_trap();
      }
    }
    while (c.pop_message()) {
    }
    if (c.queued_bytes() > reliable::kMaxQueuedBytes || c.queued_unordered() > reliable::kMaxUnorderedQueue ||
        c.take_acked().size() > conn::Connection::kAckedCap) {
      __builtin_trap();
    }
    const auto st = c.stats(now);
    if (st.loss < 0.0f || st.loss > 1.0f) __builtin_trap();
  }
  return 0;
}
