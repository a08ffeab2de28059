/*
 * Encodes and decodes the datagrams of the master server protocol: a kind byte, a four-byte magic
 * and little-endian fields. Encoding takes two passes that must agree: encoded_size gives the
 * length, the buffer grows to it with zeros, and then Filler writes the fields. decode checks
 * length, magic and padding first and then reads the fields in the order encode_to wrote them.
 */
#include "bv_net/master.hpp"

#include <algorithm>
#include <cstring>

#include "bv_base/result.hpp"
#include "bv_net/packet.hpp"

namespace bv_net::master {

using error::DecodeError;

namespace {

// Builds the result in place (moving a finished variant into the result trips a false
// may-be-uninitialized warning in g++ 12).
template <typename T>
[[nodiscard]] error::Decoded<MasterPacket> made(T&& v) {
  return error::Decoded<MasterPacket>(tl::in_place, std::forward<T>(v));
}

// Writes little-endian fields into bytes the encoder has already sized and zeroed, so a
// datagram grows its buffer once instead of once per byte; the zeroes left are the padding.
class Filler {
 public:
  // There is no bounds check here: the buffer must already hold all that will be written.
  explicit Filler(std::uint8_t* at) : at_(at) {}
  void u8(std::uint8_t v) { *at_++ = v; }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v));
    u8(static_cast<std::uint8_t>(v >> 8));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void bytes(const std::uint8_t* from, std::size_t n) {
    std::memcpy(at_, from, n);
    at_ += n;
  }
  // Writes family byte, octets and port, the layout ByteReader::addr reads: 1 + 4 + 2 = 7 bytes
  // for IPv4 and 1 + 16 + 2 = 19 for IPv6. addr_size must give these same totals.
  void addr(const addr::SocketAddr& a) {
    if (a.is_v4()) {
      u8(4);
      bytes(a.octets().data(), 4);
    } else {
      u8(6);
      bytes(a.octets().data(), 16);
    }
    u16(a.port());
  }

 private:
  std::uint8_t* at_;
};

std::size_t addr_size(const addr::SocketAddr& a) { return a.is_v4() ? 7 : 19; }

// The encoded size of each kind: the kind byte, the magic and the body, requests padded.
std::size_t encoded_size(const MasterPacket::Value& value) {
  // Each size must cover what encode_to writes for that kind, or Filler would run past the buffer.
  // The plain numbers include the 5 bytes of kind and magic: Registered with an IPv4 address is 5
  // + 8 + 7 = 20 bytes.
  return std::visit(
      [](const auto& p) -> std::size_t {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Heartbeat>) {
          return kHeartbeatSize;
        } else if constexpr (std::is_same_v<T, Challenge>) {
          return 21;
        } else if constexpr (std::is_same_v<T, Registered>) {
          return 13 + addr_size(p.listed);
        } else if constexpr (std::is_same_v<T, ListRequest>) {
          return kListRequestSize;
        } else if constexpr (std::is_same_v<T, ListPage>) {
          std::size_t size = 16;
          // The same cap as in encode_to, so addresses past kMaxPageAddrs are neither counted nor
          // written.
          for (std::size_t i = 0; i < std::min(p.addrs.size(), kMaxPageAddrs); ++i) size += addr_size(p.addrs[i]);
          return size;
        } else if constexpr (std::is_same_v<T, Introduce>) {
          return kIntroduceSize;
        } else if constexpr (std::is_same_v<T, IntroduceTo>) {
          return kIntroduceToSize;
        } else {
          return kPunchSize;
        }
      },
      value);
}

}  // namespace

// Appends to out and leaves earlier bytes as they are. The pointer must be taken after the resize,
// which may move the buffer.
void put_addr(std::vector<std::uint8_t>& out, const addr::SocketAddr& a) {
  const std::size_t start = out.size();
  out.resize(start + addr_size(a));
  Filler(out.data() + start).addr(a);
}

// The mask accepts first bytes 0x10 to 0x17. Packet::decode takes kinds 0 to 9, so the first byte
// alone keeps the two protocols apart on a shared socket.
bool is_master_packet(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 5 && (bytes[0] & 0xF8) == 0x10 &&
         std::equal(kMagic.begin(), kMagic.end(), bytes.begin() + 1);
}

std::vector<std::uint8_t> MasterPacket::encode() const {
  std::vector<std::uint8_t> out;
  out.reserve(64);
  encode_to(out);
  return out;
}

// Appends one datagram, so out may already hold other data.
void MasterPacket::encode_to(std::vector<std::uint8_t>& out) const {
  const std::size_t start = out.size();
  out.resize(start + encoded_size(value));
  Filler f(out.data() + start);
  // The kind byte is the variant index plus 0x10, and decode casts it back to Kind, so the
  // alternatives of the variant and the values of Kind must stay in the same order.
  f.u8(static_cast<std::uint8_t>(0x10 + value.index()));
  f.bytes(kMagic.data(), kMagic.size());
  std::visit(
      [&f](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Heartbeat>) {
          f.u16(p.version);
          f.u64(p.nonce);
          f.u64(p.cookie);
          f.u64(p.instance_id);
          f.u8(p.closing ? 1 : 0);
        } else if constexpr (std::is_same_v<T, Challenge>) {
          f.u64(p.nonce);
          f.u64(p.cookie);
        } else if constexpr (std::is_same_v<T, Registered>) {
          f.u64(p.nonce);
          f.addr(p.listed);
        } else if constexpr (std::is_same_v<T, ListRequest>) {
          f.u16(p.version);
          f.u64(p.nonce);
          f.u8(p.page);
        } else if constexpr (std::is_same_v<T, ListPage>) {
          const std::size_t n = std::min(p.addrs.size(), kMaxPageAddrs);
          f.u64(p.nonce);
          f.u8(p.page);
          f.u8(p.pages);
          f.u8(static_cast<std::uint8_t>(n));
          for (std::size_t i = 0; i < n; ++i) f.addr(p.addrs[i]);
        } else if constexpr (std::is_same_v<T, Introduce>) {
          f.u16(p.version);
          f.u64(p.nonce);
          f.addr(p.target);
        } else if constexpr (std::is_same_v<T, IntroduceTo>) {
          f.addr(p.peer);
        } else {
          f.u64(p.nonce);
        }
      },
      value);
}

// Bytes left over after the fields are not looked at, which is what lets padded requests decode.
error::Decoded<MasterPacket> MasterPacket::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxDatagram) return tl::unexpected(DecodeError::too_long());
  if (bytes.size() < 5 || !is_master_packet(bytes)) return tl::unexpected(DecodeError::bad_magic());
  const auto kind = static_cast<Kind>(bytes[0] - 0x10);
  // Tested before any field is read, so a short request is reported as unpadded and not as cut
  // off.
  if (((kind == Kind::Heartbeat || kind == Kind::Introduce) && bytes.size() < kHeartbeatSize) ||
      (kind == Kind::ListRequest && bytes.size() < kListRequestSize))
    return tl::unexpected(DecodeError::unpadded());

  packet::ByteReader r(bytes.subspan(5));
  switch (kind) {
    case Kind::Heartbeat: {
      Heartbeat h;
      const auto version = BV_TRY(r.u16());
      const auto nonce = BV_TRY(r.u64());
      const auto cookie = BV_TRY(r.u64());
      const auto id = BV_TRY(r.u64());
      const auto closing = BV_TRY(r.u8());
      h.version = version;
      h.nonce = nonce;
      h.cookie = cookie;
      h.instance_id = id;
      h.closing = closing != 0;
      return made(h);
    }
    case Kind::Challenge: {
      const auto nonce = BV_TRY(r.u64());
      const auto cookie = BV_TRY(r.u64());
      return made(Challenge{nonce, cookie});
    }
    case Kind::Registered: {
      const auto nonce = BV_TRY(r.u64());
      const auto listed = BV_TRY(r.addr());
      return made(Registered{nonce, listed});
    }
    case Kind::ListRequest: {
      const auto version = BV_TRY(r.u16());
      const auto nonce = BV_TRY(r.u64());
      const auto page = BV_TRY(r.u8());
      return made(ListRequest{version, nonce, page});
    }
    case Kind::ListPage: {
      ListPage p;
      const auto nonce = BV_TRY(r.u64());
      const auto page = BV_TRY(r.u8());
      const auto pages = BV_TRY(r.u8());
      const auto count = BV_TRY(r.u8());
      // Checked before reserve, so the count byte cannot ask for more than kMaxPageAddrs entries.
      // The addresses must then really be there: one missing address fails the whole page.
      if (count > kMaxPageAddrs) return tl::unexpected(DecodeError::too_long());
      p.nonce = nonce;
      p.page = page;
      p.pages = pages;
      p.addrs.reserve(count);
      for (std::uint8_t i = 0; i < count; ++i) {
        const auto a = BV_TRY(r.addr());
        p.addrs.push_back(a);
      }
      return made(std::move(p));
    }
    case Kind::Introduce: {
      const auto version = BV_TRY(r.u16());
      const auto nonce = BV_TRY(r.u64());
      const auto target = BV_TRY(r.addr());
      return made(Introduce{version, nonce, target});
    }
    case Kind::IntroduceTo: {
      const auto peer = BV_TRY(r.addr());
      return made(IntroduceTo{peer});
    }
    case Kind::Punch: {
      const auto nonce = BV_TRY(r.u64());
      return made(Punch{nonce});
    }
  }
  return tl::unexpected(DecodeError::bad_magic());
}

}  // namespace bv_net::master
