#include "bv_net/master.hpp"

#include <algorithm>

#include "bv_base/result.hpp"
#include "bv_net/packet.hpp"

namespace bv_net::master {

using error::DecodeError;
using packet::put_u16;
using packet::put_u64;
using packet::put_u8;

namespace {

// Builds the result in place (moving a finished variant into the result trips a false
// may-be-uninitialized warning in g++ 12).
template <typename T>
[[nodiscard]] error::Decoded<MasterPacket> made(T&& v) {
  return error::Decoded<MasterPacket>(tl::in_place, std::forward<T>(v));
}

void pad_to(std::vector<std::uint8_t>& out, std::size_t size) {
  if (out.size() < size) out.resize(size, 0);
}

}  // namespace

void put_addr(std::vector<std::uint8_t>& out, const addr::SocketAddr& a) {
  const auto& octets = a.octets();
  if (a.is_v4()) {
    put_u8(out, 4);
    out.insert(out.end(), octets.begin(), octets.begin() + 4);
  } else {
    put_u8(out, 6);
    out.insert(out.end(), octets.begin(), octets.end());
  }
  put_u16(out, a.port());
}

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

void MasterPacket::encode_to(std::vector<std::uint8_t>& out) const {
  const std::size_t start = out.size();
  put_u8(out, static_cast<std::uint8_t>(0x10 + value.index()));
  out.insert(out.end(), kMagic.begin(), kMagic.end());
  std::visit(
      [&out, start](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Heartbeat>) {
          put_u16(out, p.version);
          put_u64(out, p.nonce);
          put_u64(out, p.cookie);
          put_u64(out, p.instance_id);
          put_u8(out, p.closing ? 1 : 0);
          pad_to(out, start + kHeartbeatSize);
        } else if constexpr (std::is_same_v<T, Challenge>) {
          put_u64(out, p.nonce);
          put_u64(out, p.cookie);
        } else if constexpr (std::is_same_v<T, Registered>) {
          put_u64(out, p.nonce);
          put_addr(out, p.listed);
        } else if constexpr (std::is_same_v<T, ListRequest>) {
          put_u16(out, p.version);
          put_u64(out, p.nonce);
          put_u8(out, p.page);
          pad_to(out, start + kListRequestSize);
        } else if constexpr (std::is_same_v<T, ListPage>) {
          const std::size_t n = std::min(p.addrs.size(), kMaxPageAddrs);
          put_u64(out, p.nonce);
          put_u8(out, p.page);
          put_u8(out, p.pages);
          put_u8(out, static_cast<std::uint8_t>(n));
          for (std::size_t i = 0; i < n; ++i) put_addr(out, p.addrs[i]);
        } else if constexpr (std::is_same_v<T, Introduce>) {
          put_u16(out, p.version);
          put_u64(out, p.nonce);
          put_addr(out, p.target);
          pad_to(out, start + kIntroduceSize);
        } else if constexpr (std::is_same_v<T, IntroduceTo>) {
          put_addr(out, p.peer);
          pad_to(out, start + kIntroduceToSize);
        } else {
          put_u64(out, p.nonce);
        }
      },
      value);
}

error::Decoded<MasterPacket> MasterPacket::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxDatagram) return tl::unexpected(DecodeError::too_long());
  if (bytes.size() < 5 || !is_master_packet(bytes)) return tl::unexpected(DecodeError::bad_magic());
  const auto kind = static_cast<Kind>(bytes[0] - 0x10);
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
