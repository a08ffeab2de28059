// Master datagrams from the network: decoding never crashes and what decodes encodes back to the
// same packet; and a master with statistics on, fed by peers that play the protocol, registers
// servers, reads their info replies and forwards introductions without faults.
//
// The peers: a heartbeat whose cookie field is zero gets the master's cookie for its source and
// the current epoch (from the master's public cookie function); an info reply whose nonce field
// is zero gets the nonce of the master's last info query to its source; an introduction whose
// target's family byte is zero gets the address of a listed server. Non-zero fields go through
// as the fuzzer wrote them.
//
// Checked: nothing crashes; the answers to a batch of datagrams each fit a datagram of their own
// from that batch (the requests a spoofed source can send are padded so the master never
// amplifies); info queries go only to the source of a listed server; the list stays within its
// limits.
//
// Input: records of a head byte, a length byte (times 5) and the datagram's bytes.
//  head bits 0-2: the source (see kSources)
//  bit 3: the master runs an update after this datagram (else it stays queued with the next)
//  bit 4: 31 s pass before the datagram (cookie epochs, expiry of entries and descriptions)
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <unordered_map>
#include <vector>

#include "bv_master/master.hpp"

namespace {

using bv_net::addr::SocketAddr;
namespace packet = bv_net::packet;

constexpr std::array<std::uint64_t, 2> kKeys = {0x0123456789abcdefull, 0xfedcba9876543210ull};
constexpr std::uint64_t kEpochSecs = 30;

const SocketAddr kSources[8] = {
    SocketAddr::v4(10, 0, 0, 1, 28000),         // private: listed under the public address
    SocketAddr::v4(198, 51, 100, 2, 28000),     // public
    SocketAddr::v4(198, 51, 100, 2, 28001),     // the same address, another port
    SocketAddr::v6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, 28000),
    SocketAddr::v4(192, 168, 1, 9, 28000),      // private, the same port as the first
    SocketAddr::v4(203, 0, 113, 7, 40000),      // a client
    SocketAddr::v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 198, 51, 100, 2}, 28000),  // mapped
    SocketAddr::v4(127, 0, 0, 1, 28000),
};

std::uint64_t get_u64(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

bool zero(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  if (b.size() < at + width) return false;
  for (std::size_t i = 0; i < width; ++i) {
    if (b[at + i] != 0) return false;
  }
  return true;
}

void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Net {
  std::deque<std::pair<std::vector<std::uint8_t>, SocketAddr>> queue;
  std::unordered_map<SocketAddr, std::uint64_t> query_nonces;  // last info query per server
  std::vector<std::size_t> requests;  // sizes of the datagrams of the last batch not yet answered
  const bv_master::Master* master = nullptr;
};

class PlayingInbox final : public bv_net::transport::Datagram {
 public:
  explicit PlayingInbox(Net* net) : net_(net) {}

  tl::expected<std::size_t, std::string> send_to(std::span<const std::uint8_t> bytes,
                                                 const SocketAddr& to) override {
    const bv_net::transport::Outgoing one{bytes, to};
    send_batch(std::span(&one, 1));
    return bytes.size();
  }

  // The answers to a batch leave together: each must fit a request of its own from that batch
  // (the k-th largest answer at most the k-th largest request), so none amplifies. Info queries
  // leave apart from answers (housekeeping, after the datagrams).
  void send_batch(std::span<const bv_net::transport::Outgoing> datagrams) override {
    std::vector<std::size_t> answers;
    std::size_t queries = 0;
    for (const auto& [bytes, to] : datagrams) {
      if (bytes.size() > bv_net::master::kMaxDatagram) __builtin_trap();
      if (!bv_net::master::is_master_packet(bytes) && !bytes.empty() &&
          bytes[0] == static_cast<std::uint8_t>(packet::Kind::InfoQuery)) {
        // Unasked queries go only to where a listed server's heartbeats come from.
        bool listed = false;
        for (const auto& [addr, entry] : net_->master->entries()) listed = listed || entry.source == to;
        if (!listed || bytes.size() < 15) __builtin_trap();
        net_->query_nonces[to] = get_u64(bytes, 7);
        ++queries;
        continue;
      }
      answers.push_back(bytes.size());
    }
    if (queries > 0 && !answers.empty()) __builtin_trap();
    std::vector<std::size_t> requests = net_->requests;
    std::sort(answers.rbegin(), answers.rend());
    std::sort(requests.rbegin(), requests.rend());
    if (answers.size() > requests.size()) __builtin_trap();
    for (std::size_t i = 0; i < answers.size(); ++i)
      if (answers[i] > requests[i]) __builtin_trap();  // never an amplifier
    // Each request is answered at most once.
    net_->requests.erase(net_->requests.begin(), net_->requests.begin() + static_cast<std::ptrdiff_t>(answers.size()));
  }

  std::optional<bv_net::transport::Received> recv_from(std::span<std::uint8_t> buffer) override {
    bv_net::transport::RecvSlot slot{buffer, {}};
    if (recv_batch(std::span(&slot, 1)) == 0) return std::nullopt;
    return slot.got;
  }

  std::size_t recv_batch(std::span<bv_net::transport::RecvSlot> slots) override {
    net_->requests.clear();
    std::size_t filled = 0;
    for (; filled < slots.size() && !net_->queue.empty(); ++filled) {
      const auto& [bytes, from] = net_->queue.front();
      const std::size_t n = std::min(bytes.size(), slots[filled].buffer.size());
      std::copy_n(bytes.begin(), n, slots[filled].buffer.begin());
      slots[filled].got = bv_net::transport::Received{n, from};
      net_->requests.push_back(n);
      net_->queue.pop_front();
    }
    return filled;
  }

  SocketAddr local_addr() const override { return SocketAddr::v4(127, 0, 0, 1, 28100); }

 private:
  Net* net_;
};

// Fills the fields a peer could only know from the master (see the top of the file).
void play(std::vector<std::uint8_t>& d, const SocketAddr& from, bv_net::time::Duration now, const Net& net) {
  if (d.empty()) return;
  if (d[0] == 0x10 && zero(d, 15, 8)) {
    put(d, 15, bv_master::Master::cookie(kKeys, from, now.secs / kEpochSecs));
  } else if (d[0] == static_cast<std::uint8_t>(packet::Kind::InfoReply) && zero(d, 3, 8)) {
    if (const auto it = net.query_nonces.find(from); it != net.query_nonces.end()) put(d, 3, it->second);
  } else if (d[0] == 0x15 && d.size() >= 34 && d[15] == 0) {
    const auto servers = net.master->servers();
    if (servers.empty()) return;
    std::vector<std::uint8_t> target;
    bv_net::master::put_addr(target, servers[d[16] % servers.size()]);
    std::copy(target.begin(), target.end(), d.begin() + 15);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using bv_net::master::MasterPacket;
  const std::span<const std::uint8_t> bytes(data, size);
  if (auto p = MasterPacket::decode(bytes)) {
    if (!bv_net::master::is_master_packet(bytes)) __builtin_trap();
    const auto again = MasterPacket::decode(p->encode());
    if (!again || !(*again == *p)) __builtin_trap();
  }

  Net net;
  bv_master::Master m(std::make_unique<PlayingInbox>(&net), kKeys, {3, 4}, SocketAddr::v4(203, 0, 113, 1, 0));
  net.master = &m;
  m.stats = true;
  m.per_ip_limit = 2;  // small limits, so that inputs of a few records reach them
  m.max_servers = 4;
  std::uint64_t millis = 0;
  std::size_t pos = 0;
  while (pos + 2 <= size) {
    const std::uint8_t head = data[pos];
    const std::size_t n = std::min(std::size_t{data[pos + 1]} * 5, size - pos - 2);
    pos += 2;
    millis += (head & 0x10) != 0 ? 31000 : 100;
    const bv_net::time::Duration now = bv_net::time::Duration::from_millis(millis);
    const SocketAddr& from = kSources[head & 7];
    std::vector<std::uint8_t> d(data + pos, data + pos + n);
    pos += n;
    play(d, from, now, net);
    net.queue.emplace_back(std::move(d), from);
    if ((head & 0x08) != 0 || pos + 2 > size) m.update(now);
    if (m.entries().size() > m.max_servers) __builtin_trap();
  }
  (void)m.stats_json(bv_net::time::Duration::from_millis(millis));
  return 0;
}
