// Master-server datagrams: registration, list pages, introductions and punches. They share the
// game sockets with the game datagrams, from which their first byte (0x10 to 0x17) tells them
// apart; ask `is_master_packet` before decoding a datagram as a game datagram.
//
//  byte 0: 0x10 + kind | 1 "BVMS" | body (offsets from the datagram start), little-endian
//  kind  case         body                                                        size
//  0     Heartbeat    5 u16 version | 7 u64 nonce | 15 u64 cookie |
//                     23 u64 instance id | 31 u8 closing | zero up to 64          64
//  1     Challenge    5 u64 nonce | 13 u64 cookie                                 21
//  2     Registered   5 u64 nonce | 13 address                                    20 / 32
//  3     ListRequest  5 u16 version | 7 u64 nonce | 15 u8 page | zero up to 1200  1200
//  4     ListPage     5 u64 nonce | 13 u8 page | 14 u8 pages | 15 u8 n (<= 60) |
//                     16 n addresses                                              <= 1156
//  5     Introduce    5 u16 version | 7 u64 nonce | 15 address | zero up to 64    64
//  6     IntroduceTo  5 address | zero up to 64                                   64
//  7     Punch        5 u64 nonce                                                 13
//  address: u8 4 | 4 octets | u16 port, or u8 6 | 16 octets | u16 port
//
// The requests a spoofed source could send (heartbeat, list request, introduction, and the
// master's introduction to a server, which makes the server send three punches) are padded to
// the size of the largest answer they can draw, so neither the master nor a server amplifies
// traffic. An unpadded introduction to a server (12 or 24 bytes, as other masters send it) still
// draws one punch of 13 bytes; a padded one draws three.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "bv_net/addr.hpp"
#include "bv_net/error.hpp"

namespace bv_net::master {

inline constexpr std::array<std::uint8_t, 4> kMagic = {'B', 'V', 'M', 'S'};
inline constexpr std::size_t kMaxDatagram = 1200;
inline constexpr std::size_t kHeartbeatSize = 64;
inline constexpr std::size_t kIntroduceSize = 64;
inline constexpr std::size_t kIntroduceToSize = 64;
inline constexpr std::size_t kPunchSize = 13;
inline constexpr std::size_t kListRequestSize = 1200;
inline constexpr std::size_t kMaxPageAddrs = 60;
inline constexpr std::uint16_t kVersion = 1;

enum class Kind : std::uint8_t {
  Heartbeat = 0,
  Challenge = 1,
  Registered = 2,
  ListRequest = 3,
  ListPage = 4,
  Introduce = 5,
  IntroduceTo = 6,
  Punch = 7,
};

struct Heartbeat {
  std::uint16_t version = kVersion;
  std::uint64_t nonce = 0;
  std::uint64_t cookie = 0;  // 0 until challenged
  std::uint64_t instance_id = 0;
  bool closing = false;  // the server leaves the list
  friend bool operator==(const Heartbeat&, const Heartbeat&) = default;
};
struct Challenge {
  std::uint64_t nonce = 0;  // the heartbeat's, echoed
  std::uint64_t cookie = 0;
  friend bool operator==(const Challenge&, const Challenge&) = default;
};
struct Registered {
  std::uint64_t nonce = 0;
  addr::SocketAddr listed;  // the address the master lists the server under
  friend bool operator==(const Registered&, const Registered&) = default;
};
struct ListRequest {
  std::uint16_t version = kVersion;
  std::uint64_t nonce = 0;
  std::uint8_t page = 0;
  friend bool operator==(const ListRequest&, const ListRequest&) = default;
};
struct ListPage {
  std::uint64_t nonce = 0;
  std::uint8_t page = 0;
  std::uint8_t pages = 0;
  std::vector<addr::SocketAddr> addrs;  // the first 60 are encoded
  friend bool operator==(const ListPage&, const ListPage&) = default;
};
struct Introduce {
  std::uint16_t version = kVersion;
  std::uint64_t nonce = 0;
  addr::SocketAddr target;  // a listed server
  friend bool operator==(const Introduce&, const Introduce&) = default;
};
struct IntroduceTo {
  addr::SocketAddr peer;  // the requester as the master saw it
  friend bool operator==(const IntroduceTo&, const IntroduceTo&) = default;
};
struct Punch {
  std::uint64_t nonce = 0;  // never read
  friend bool operator==(const Punch&, const Punch&) = default;
};

class MasterPacket {
 public:
  // Alternatives in kind order.
  using Value = std::variant<Heartbeat, Challenge, Registered, ListRequest, ListPage, Introduce,
                             IntroduceTo, Punch>;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, MasterPacket> &&
             std::is_constructible_v<Value, T &&>)
  MasterPacket(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  Kind kind() const { return static_cast<Kind>(value.index()); }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value);
  }

  // Never fails; a list page keeps its first 60 addresses; requests are padded.
  std::vector<std::uint8_t> encode() const;
  // The same bytes appended to out (a sender that batches reuses one buffer).
  void encode_to(std::vector<std::uint8_t>& out) const;
  // TooLong above 1200 bytes; BadMagic for a wrong kind byte or magic; Unpadded for short
  // requests; End (bytes needed) for a cut field; TooLong for a page count above 60; Invalid
  // "address family". Bytes after the last field are not examined.
  [[nodiscard]] static error::Decoded<MasterPacket> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const MasterPacket&, const MasterPacket&) = default;

  Value value;
};

// At least 5 bytes, a first byte of 0x10 to 0x17 and the magic; the body is not decoded.
bool is_master_packet(std::span<const std::uint8_t> bytes);

// Appends one address (IPv6 flow information and scope are not carried).
void put_addr(std::vector<std::uint8_t>& out, const addr::SocketAddr& a);

}  // namespace bv_net::master
