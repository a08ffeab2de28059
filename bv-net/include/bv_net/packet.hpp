// The game datagram: ten kinds, little-endian, at most 1200 bytes.
//
//  kind  case        layout (byte offsets)                                        size
//  0     Hello       1 "BVRS" | 5 u16 protocol | 7 u64 build | 15 u64 nonce | 0…   256
//  1     Challenge   1 u64 nonce | 9 u64 cookie                                   17
//  2     Response    1 "BVRS" | 5 u16 protocol | 7 u64 build | 15 u64 nonce |
//                    23 u64 cookie | 31 u64 proof | 39 u16 n (<= 900) | 41 payload
//                    | zero up to 256                                             max(256, 41+n)
//  3     Accept      1 u64 nonce | 9 u32 token                                    13
//  4     Reject      1 u64 nonce | 9 u8 n (<= 200) | 10 reason                    10 + n
//  5     Data        1 header | 13 body                                           13 + body
//  6     Disconnect  1 header | 13 u8 n (<= 200) | 14 reason                      14 + n
//  7     InfoQuery   1 "BVRS" | 5 u16 protocol | 7 u64 nonce | 0…                 384
//  8     InfoReply   1 u16 protocol | 3 u64 nonce | 11 u16 n (<= 371) | 13 payload 13 + n
//  9     KeepAlive   1 header                                                     13
//  header: u32 token | u16 seq | u16 ack | u32 ack_bits (bit i: received ack - 1 - i)
//
// Requests that could draw a larger answer are padded (Hello and Response to 256 bytes,
// InfoQuery to 384), so no answer is ever larger than the request that drew it: an unverified
// source cannot use a server as a traffic amplifier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "bv_base/bytes.hpp"
#include "bv_net/addr.hpp"
#include "bv_net/error.hpp"

namespace bv_net::packet {

inline constexpr std::size_t kMaxDatagram = 1200;
inline constexpr std::uint16_t kProtocol = 11;
// This program's build identifier: servers, clients and the browser's compatibility test compare
// it for equality, so peers of different builds refuse each other.
inline constexpr std::uint64_t kBuildId = 0x4F42560000040003ull;
inline constexpr std::array<std::uint8_t, 4> kMagic = {'B', 'V', 'R', 'S'};
inline constexpr std::size_t kHelloSize = 256;
inline constexpr std::size_t kResponseMinSize = 256;
inline constexpr std::size_t kInfoQuerySize = 384;
inline constexpr std::size_t kConnHeaderSize = 12;
inline constexpr std::size_t kMaxResponsePayload = 900;
inline constexpr std::size_t kMaxInfoPayload = 371;
inline constexpr std::size_t kMaxReason = 200;
// Body bits a data packet may spend on entries besides its fixed overhead:
// (1200 - 13) * 8 - 83, the 83 bits being three presence bits, two 16-bit first ids and three
// count varints of up to 16 bits.
inline constexpr std::uint64_t kBodyBitBudget = (kMaxDatagram - 13) * 8 - 83;
inline constexpr std::uint64_t kMaxEntryBytes = 1200;

enum class Kind : std::uint8_t {
  Hello = 0,
  Challenge = 1,
  Response = 2,
  Accept = 3,
  Reject = 4,
  Data = 5,
  Disconnect = 6,
  InfoQuery = 7,
  InfoReply = 8,
  KeepAlive = 9,
};

struct ConnHeader {
  std::uint32_t token = 0;
  std::uint16_t seq = 0;
  std::uint16_t ack = 0;
  std::uint32_t ack_bits = 0;
  friend bool operator==(const ConnHeader&, const ConnHeader&) = default;
};

struct Hello {
  std::uint16_t protocol = kProtocol;
  std::uint64_t build = 0;
  std::uint64_t nonce = 0;
  friend bool operator==(const Hello&, const Hello&) = default;
};
struct Challenge {
  std::uint64_t nonce = 0;
  std::uint64_t cookie = 0;
  friend bool operator==(const Challenge&, const Challenge&) = default;
};
struct Response {
  std::uint16_t protocol = kProtocol;
  std::uint64_t build = 0;
  std::uint64_t nonce = 0;
  std::uint64_t cookie = 0;
  std::uint64_t proof = 0;
  std::vector<std::uint8_t> payload;  // cut to 900 bytes when encoded
  friend bool operator==(const Response&, const Response&) = default;
};
struct Accept {
  std::uint64_t nonce = 0;
  std::uint32_t token = 0;
  friend bool operator==(const Accept&, const Accept&) = default;
};
struct Reject {
  std::uint64_t nonce = 0;
  std::string reason;  // cut to 200 bytes on a character boundary when encoded
  friend bool operator==(const Reject&, const Reject&) = default;
};
struct Data {
  ConnHeader header;
  std::vector<std::uint8_t> body;  // a DataBody, decoded separately by the connection's owner
  friend bool operator==(const Data&, const Data&) = default;
};
struct Disconnect {
  ConnHeader header;
  std::string reason;  // cut like Reject::reason
  friend bool operator==(const Disconnect&, const Disconnect&) = default;
};
struct InfoQuery {
  std::uint16_t protocol = kProtocol;
  std::uint64_t nonce = 0;
  friend bool operator==(const InfoQuery&, const InfoQuery&) = default;
};
struct InfoReply {
  std::uint16_t protocol = kProtocol;
  std::uint64_t nonce = 0;
  std::vector<std::uint8_t> payload;  // cut to 371 bytes when encoded
  friend bool operator==(const InfoReply&, const InfoReply&) = default;
};
struct KeepAlive {
  ConnHeader header;
  friend bool operator==(const KeepAlive&, const KeepAlive&) = default;
};

class Packet {
 public:
  // Alternatives in kind order.
  using Value = std::variant<Hello, Challenge, Response, Accept, Reject, Data, Disconnect,
                             InfoQuery, InfoReply, KeepAlive>;

  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Packet> &&
             std::is_constructible_v<Value, T &&>)
  Packet(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  Kind kind() const { return static_cast<Kind>(value.index()); }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value);
  }

  // Never fails; cuts what does not fit its field and appends the padding of requests.
  std::vector<std::uint8_t> encode() const;
  [[nodiscard]] static error::Decoded<Packet> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const Packet&, const Packet&) = default;

  Value value;
};

// Bounded little-endian reader: the byte cursor with the decode error of the network layer,
// where each failed read reports the bytes it needed.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : cursor_(bytes) {}

  [[nodiscard]] error::Decoded<std::uint8_t> u8() { return need(cursor_.u8(), 1); }
  [[nodiscard]] error::Decoded<std::uint16_t> u16() { return need(cursor_.u16(), 2); }
  [[nodiscard]] error::Decoded<std::uint32_t> u32() { return need(cursor_.u32(), 4); }
  [[nodiscard]] error::Decoded<std::uint64_t> u64() { return need(cursor_.u64(), 8); }
  [[nodiscard]] error::Decoded<std::span<const std::uint8_t>> take(std::size_t n) { return need(cursor_.take(n), n); }
  // Four bytes that must be "BVRS".
  [[nodiscard]] error::Decoded<void> magic();
  [[nodiscard]] error::Decoded<ConnHeader> header();
  // u8 length, then that many bytes as UTF-8 text with replacement.
  [[nodiscard]] error::Decoded<std::string> str();
  // As str, but a length above 200 is TooLong.
  [[nodiscard]] error::Decoded<std::string> short_string();
  // u8 family (4 or 6), the address bytes in network order, u16 port.
  [[nodiscard]] error::Decoded<addr::SocketAddr> addr();

  std::size_t pos() const { return cursor_.position(); }
  std::size_t remaining() const { return cursor_.remaining(); }
  std::span<const std::uint8_t> rest() const { return cursor_.rest(); }

 private:
  template <typename T>
  [[nodiscard]] static error::Decoded<T> need(std::optional<T> value, std::size_t bytes) {
    if (!value) return tl::unexpected(error::DecodeError::end(bytes));
    return *value;
  }

  bv_base::bytes::Cursor cursor_;
};

// Little-endian appenders for encoders built on the same layout.
void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v);
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v);
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v);

// Data body lanes.
struct WireChunk {
  std::vector<std::uint8_t> bytes;
  std::uint16_t id = 0;
  bool last = false;
  friend bool operator==(const WireChunk&, const WireChunk&) = default;
};
struct WireEvent {
  std::vector<std::uint8_t> bytes;
  std::uint16_t id = 0;
  friend bool operator==(const WireEvent&, const WireEvent&) = default;
};

// Body bits, in order: per lane a presence bit and, when set, a varint count and the entries.
//  ordered:    u16 first id | last bit | varint len | bytes;
//              then per entry varint (id - prev - 1) | last bit | varint len | bytes
//  unordered:  as ordered without the last bit
//  unreliable: varint len | bytes
// then zero bits to the byte boundary. Ids within a lane ascend (mod 65536).
struct DataBody {
  std::vector<WireChunk> ordered;
  std::vector<WireEvent> unordered;
  std::vector<std::vector<std::uint8_t>> unreliable;

  bool empty() const { return ordered.empty() && unordered.empty() && unreliable.empty(); }
  std::vector<std::uint8_t> encode() const;
  [[nodiscard]] static error::Decoded<DataBody> decode(std::span<const std::uint8_t> bytes);

  friend bool operator==(const DataBody&, const DataBody&) = default;
};

// The number nearest to base whose low 16 bits are low; below 0 becomes 0.
std::uint64_t widen_u16(std::uint32_t base, std::uint16_t low);

}  // namespace bv_net::packet
