// The client's side of the protocol against a hostile server: the client link's receive step
// during the handshake and after it, information replies from anyone, and the client's
// handling of the session messages, replication records and snapshots that arrive, with a
// recording loader in place of the engine.
//
// The client joins 192.168.1.5:28000 over a fake socket. The harness plays the server: it reads
// the client's nonce from its connect request and writes it, and the token it accepted the
// client with, into fuzzed datagrams wherever they leave those fields zero; after an accept, a
// server-side connection carries fuzzed messages on the three lanes as real data packets.
//
// Input: records of a head byte, a length byte and that many bytes (fewer at the end).
//  head bits 0-2: 0 a raw datagram (1 when from 192.168.1.6, a stranger); 2 a challenge with
//                 the bytes as cookie; 3 an accept (the server's connection starts); 4 a
//                 message on lane length % 3 through the server's connection; 5 a reject with
//                 the bytes as reason; 6 a disconnect with them; 7 time passes (length x 50 ms)
//  bit 3: the harness lets 20 ms pass after the record
//
// Checked: nothing crashes; everything the client sends is at most 1200 bytes and goes to its
// server; a link that ended leaves no endpoint and no client record behind and is reported
// once with the deletion of its id; the loader only runs a mission whose path it was asked
// about and holds, a relative path inside the game's tree; the client keeps at most 64
// snapshots.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bv_engine/session/client_link.hpp"
#include "bv_engine/session/client_msgs.hpp"
#include "bv_net/conn.hpp"
#include "bv_net/packet.hpp"
#include "bv_net/testing/fake_socket.hpp"
#include "bv_netgame/replicate/client.hpp"

namespace {

namespace session = bv_engine::session;
namespace packet = bv_net::packet;
using bv_net::addr::SocketAddr;
using bv_net::testing::FakeSocket;
using bv_net::time::Duration;

constexpr std::uint32_t kLinkId = 7;
constexpr std::uint32_t kToken = 0x5eed;

// The engine side of a client, as a server's messages reach it.
class Loader final : public session::ClientLoader {
 public:
  std::optional<std::string> check_mods(const std::vector<bv_net::lan::ModRef>&) override { return std::nullopt; }
  bool in_manifest(std::string_view file) override { return file.size() % 2 == 0; }
  void add_to_manifest(std::string_view) override {}
  bool load_server_set(std::string_view file) override { return !file.empty(); }
  void declare_mission_defs(std::string_view) override {}
  void refresh_defs() override {}
  std::uint64_t fingerprint() override { return 0x1234; }
  std::uint32_t def_count() override { return 3; }
  bool drop_mission() override { return loaded_; }
  bool file_exists(std::string_view path) override {
    asked_ = std::string(path);
    return path == "missions/arena.ron";
  }
  void exec_mission(std::string_view path) override {
    if (path != asked_ || path != "missions/arena.ron") __builtin_trap();
    loaded_ = true;
  }
  bool mission_loaded() override { return loaded_; }
  std::uint64_t mission_hash(std::string_view) override { return 0x77; }
  std::uint32_t replica_count() override { return 2; }
  void remove_entities(const std::vector<bv_netgame::replicate::EntityId>&) override {}
  void game(const bv_gameplay::msg::ServerMsg&) override {}
  void sound(std::string_view, const std::optional<bv_assets::math::Vec3>&) override {}
  void pings(const std::vector<std::pair<std::uint32_t, std::uint32_t>>&) override {}
  void scores(const std::vector<std::pair<std::uint32_t, bv_netgame::proto::Kda>>&) override {}

 private:
  std::string asked_;
  bool loaded_ = false;
};

std::uint64_t get_le(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width && at + i < b.size(); ++i) v |= std::uint64_t{b[at + i]} << (8 * i);
  return v;
}

// Writes v little-endian at `at` when the field there is all zero.
void fill(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v, std::size_t width) {
  if (b.size() < at + width) return;
  for (std::size_t i = 0; i < width; ++i) {
    if (b[at + i] != 0) return;
  }
  for (std::size_t i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Harness {
  SocketAddr server = SocketAddr::v4(192, 168, 1, 5, 28000);
  SocketAddr stranger = SocketAddr::v4(192, 168, 1, 6, 28000);
  std::shared_ptr<FakeSocket::Shared> client_net = std::make_shared<FakeSocket::Shared>();
  std::shared_ptr<FakeSocket::Shared> server_net = std::make_shared<FakeSocket::Shared>();
  FakeSocket server_socket{server_net, server};
  session::ClientHalf half;
  Loader loader;
  Duration now = Duration::from_secs(100);
  std::uint64_t nonce = 0;
  std::optional<bv_net::conn::Connection> server_conn;
  std::size_t checked_sent = 0;
  bool ended = false;

  void deliver(std::vector<std::uint8_t> bytes, const SocketAddr& from) {
    client_net->inbound.push_back({std::move(bytes), from});
  }

  void send_packet(const packet::Packet& p) { deliver(p.encode(), server); }

  void check_sent() {
    for (; checked_sent < client_net->sent.size(); ++checked_sent) {
      const auto& e = client_net->sent[checked_sent];
      if (e.bytes.size() > packet::kMaxDatagram || !(e.peer == server)) __builtin_trap();
      if (nonce == 0) {
        if (const auto p = packet::Packet::decode(e.bytes)) {
          if (const auto* hello = std::get_if<packet::Hello>(&p->value)) nonce = hello->nonce;
        }
      }
    }
  }

  // The receive step and what the engine does with its effects.
  void step() {
    session::ClientEffects out;
    half.receive(now, [this] { return now; }, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (auto* session = std::get_if<session::SessionEffect>(&out[i])) {
        session::apply_client_msg(half, loader, session->id, std::move(session->msg), now, out);
      } else if (const auto* gone = std::get_if<session::DeleteEffect>(&out[i])) {
        if (gone->id != kLinkId || ended) __builtin_trap();
        ended = true;
      }
    }
    if (ended && (half.client || half.side)) __builtin_trap();
    if (half.side && half.side->rep.snapshots.size() > bv_netgame::replicate::kKeptSnapshots) __builtin_trap();
    half.flush(now);
    check_sent();
    if (server_conn) {
      (void)server_conn->flush(now, server_socket);
      for (auto& e : server_net->sent) deliver(std::move(e.bytes), server);
      server_net->sent.clear();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness h;
  session::ClientOptions options;
  options.resolve = [](const std::string&, std::uint16_t) { return std::vector<SocketAddr>{}; };
  options.open = [net = h.client_net] {
    return tl::expected<std::unique_ptr<bv_net::transport::Datagram>, std::string>(std::make_unique<FakeSocket>(net));
  };
  session::ClientEffects out;
  if (!h.half.connect({kLinkId, "192.168.1.5", {"ann", "0", "LightTank"}, ""}, options, h.now, out)) __builtin_trap();
  h.step();

  std::size_t pos = 0;
  while (pos < size && !h.ended) {
    const std::uint8_t head = data[pos++];
    std::size_t len = 0;
    if (pos < size) {
      len = std::min<std::size_t>(data[pos], size - pos - 1);
      ++pos;
    }
    const std::span<const std::uint8_t> bytes(data + pos, len);
    pos += len;
    switch (head & 7) {
      case 0:
      case 1: {
        std::vector<std::uint8_t> d(bytes.begin(), bytes.end());
        if (!d.empty()) {
          const auto kind = d[0];
          if (kind == 1 || kind == 3 || kind == 4) fill(d, 1, h.nonce, 8);
          if (kind == 8) fill(d, 3, h.nonce, 8);
          if (kind == 5 || kind == 6 || kind == 9) fill(d, 1, kToken, 4);
        }
        h.deliver(std::move(d), (head & 7) == 0 ? h.server : h.stranger);
        break;
      }
      case 2:
        h.send_packet(packet::Packet(packet::Challenge{h.nonce, get_le(bytes, 0, 8)}));
        break;
      case 3:
        h.send_packet(packet::Packet(packet::Accept{h.nonce, kToken}));
        h.server_conn.emplace(bv_net::testing::FakeSocket::default_local(), kToken, bv_net::conn::ConnConfig{}, h.now,
                              Duration::from_millis(50));
        break;
      case 4:
        if (h.server_conn) {
          (void)h.server_conn->send(static_cast<bv_net::conn::Lane>(len % 3), bytes, h.now);
        }
        break;
      case 5:
        h.send_packet(packet::Packet(packet::Reject{h.nonce, std::string(bytes.begin(), bytes.end())}));
        break;
      case 6: {
        packet::Disconnect d;
        d.header.token = kToken;
        d.reason.assign(bytes.begin(), bytes.end());
        h.send_packet(packet::Packet(std::move(d)));
        break;
      }
      case 7:
        h.now = h.now + Duration::from_millis(50 * len);
        break;
    }
    if (head & 8) h.now = h.now + Duration::from_millis(20);
    h.step();
  }
  return 0;
}
