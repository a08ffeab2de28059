/*
 * Encodes and decodes game datagrams and a bit-packed body of messages. Packet::encode writes a
 * kind byte and lets Encoder add the fields; Packet::decode checks size, kind and padding, then
 * has decode_fields read the fields through a ByteReader in the order Encoder wrote them. DataBody
 * packs ordered, unordered and unreliable messages into lanes that each start with a presence bit.
 * The server info record and the master protocol read their bytes with the same ByteReader.
 */
#include "bv_net/packet.hpp"

#include <algorithm>
#include <cstring>

#include "bv_base/result.hpp"
#include "bv_base/utf8.hpp"
#include "bv_net/bits.hpp"
#include "bv_net/msg.hpp"

namespace bv_net::packet {

using error::DecodeError;

namespace {

void put_header(std::vector<std::uint8_t>& out, const ConnHeader& h) {
  put_u32(out, h.token);
  put_u16(out, h.seq);
  put_u16(out, h.ack);
  put_u32(out, h.ack_bits);
}

void put_magic(std::vector<std::uint8_t>& out) {
  out.insert(out.end(), kMagic.begin(), kMagic.end());
}

// Cut to kMaxReason because ByteReader::short_string refuses anything longer.
void put_reason(std::vector<std::uint8_t>& out, const std::string& reason) {
  const std::string_view cut = bv_base::utf8::prefix(reason, kMaxReason);
  put_u8(out, static_cast<std::uint8_t>(cut.size()));
  out.insert(out.end(), cut.begin(), cut.end());
}

// size counts from the start of out, kind byte included, so out must hold nothing but this packet.
// Longer packets are left alone.
void pad_to(std::vector<std::uint8_t>& out, std::size_t size) {
  if (out.size() < size) out.resize(size, 0);
}

// Writes the fields of each kind after the kind byte that Packet::encode has already put in out.
// decode_fields must be changed along with any operator here, since nothing in the bytes names the
// fields.
struct Encoder {
  std::vector<std::uint8_t>& out;

  void operator()(const Hello& p) {
    put_magic(out);
    put_u16(out, p.protocol);
    put_u64(out, p.build);
    put_u64(out, p.nonce);
    pad_to(out, kHelloSize);
  }
  void operator()(const Challenge& p) {
    put_u64(out, p.nonce);
    put_u64(out, p.cookie);
  }
  void operator()(const Response& p) {
    put_magic(out);
    put_u16(out, p.protocol);
    put_u64(out, p.build);
    put_u64(out, p.nonce);
    put_u64(out, p.cookie);
    put_u64(out, p.proof);
    // The payload is cut to the limit that decode_fields enforces. The length written is that of
    // the cut part, so the reader can tell the payload from the zero padding after it.
    const std::size_t n = std::min(p.payload.size(), kMaxResponsePayload);
    put_u16(out, static_cast<std::uint16_t>(n));
    out.insert(out.end(), p.payload.begin(), p.payload.begin() + static_cast<std::ptrdiff_t>(n));
    pad_to(out, kResponseMinSize);
  }
  void operator()(const Accept& p) {
    put_u64(out, p.nonce);
    put_u32(out, p.token);
  }
  void operator()(const Reject& p) {
    put_u64(out, p.nonce);
    put_reason(out, p.reason);
  }
  void operator()(const Data& p) {
    put_header(out, p.header);
    // No length is written: decode_fields takes the rest of the datagram as the body, so nothing
    // may follow it.
    out.insert(out.end(), p.body.begin(), p.body.end());
  }
  void operator()(const Disconnect& p) {
    put_header(out, p.header);
    put_reason(out, p.reason);
  }
  void operator()(const InfoQuery& p) {
    put_magic(out);
    put_u16(out, p.protocol);
    put_u64(out, p.nonce);
    pad_to(out, kInfoQuerySize);
  }
  void operator()(const InfoReply& p) {
    put_u16(out, p.protocol);
    put_u64(out, p.nonce);
    const std::size_t n = std::min(p.payload.size(), kMaxInfoPayload);
    put_u16(out, static_cast<std::uint16_t>(n));
    out.insert(out.end(), p.payload.begin(), p.payload.begin() + static_cast<std::ptrdiff_t>(n));
  }
  void operator()(const KeepAlive& p) { put_header(out, p.header); }
};

// Reads the fields after the kind byte. Except for Data, bytes after the last field are not looked
// at, so the padding of Hello, Response and InfoQuery needs no handling.
[[nodiscard]] error::Decoded<Packet> decode_fields(Kind kind, ByteReader& r) {
  switch (kind) {
    case Kind::Hello: {
      BV_TRY(r.magic());
      const auto protocol = BV_TRY(r.u16());
      const auto build = BV_TRY(r.u64());
      const auto nonce = BV_TRY(r.u64());
      return Packet(Hello{protocol, build, nonce});
    }
    case Kind::Challenge: {
      const auto nonce = BV_TRY(r.u64());
      const auto cookie = BV_TRY(r.u64());
      return Packet(Challenge{nonce, cookie});
    }
    case Kind::Response: {
      BV_TRY(r.magic());
      const auto protocol = BV_TRY(r.u16());
      const auto build = BV_TRY(r.u64());
      const auto nonce = BV_TRY(r.u64());
      const auto cookie = BV_TRY(r.u64());
      const auto proof = BV_TRY(r.u64());
      const auto n = BV_TRY(r.u16());
      // Refused before take, so a length over the limit is reported as too long and not as missing
      // data.
      if (n > kMaxResponsePayload) return tl::unexpected(DecodeError::too_long());
      const auto payload = BV_TRY(r.take(n));
      return Packet(Response{protocol, build, nonce, cookie, proof,
                             std::vector<std::uint8_t>(payload.begin(), payload.end())});
    }
    case Kind::Accept: {
      const auto nonce = BV_TRY(r.u64());
      const auto token = BV_TRY(r.u32());
      return Packet(Accept{nonce, token});
    }
    case Kind::Reject: {
      const auto nonce = BV_TRY(r.u64());
      auto reason = BV_TRY(r.short_string());
      return Packet(Reject{nonce, std::move(reason)});
    }
    case Kind::Data: {
      const auto header = BV_TRY(r.header());
      const auto rest = r.rest();
      return Packet(Data{header, std::vector<std::uint8_t>(rest.begin(), rest.end())});
    }
    case Kind::Disconnect: {
      const auto header = BV_TRY(r.header());
      auto reason = BV_TRY(r.short_string());
      return Packet(Disconnect{header, std::move(reason)});
    }
    case Kind::InfoQuery: {
      BV_TRY(r.magic());
      const auto protocol = BV_TRY(r.u16());
      const auto nonce = BV_TRY(r.u64());
      return Packet(InfoQuery{protocol, nonce});
    }
    case Kind::InfoReply: {
      const auto protocol = BV_TRY(r.u16());
      const auto nonce = BV_TRY(r.u64());
      const auto n = BV_TRY(r.u16());
      if (n > kMaxInfoPayload) return tl::unexpected(DecodeError::too_long());
      const auto payload = BV_TRY(r.take(n));
      return Packet(InfoReply{protocol, nonce,
                              std::vector<std::uint8_t>(payload.begin(), payload.end())});
    }
    case Kind::KeepAlive: {
      const auto header = BV_TRY(r.header());
      return Packet(KeepAlive{header});
    }
  }
  return tl::unexpected(DecodeError::unknown_kind(static_cast<std::uint8_t>(kind)));
}

}  // namespace

// The put functions append little-endian: 0x1234 goes out as 0x34, 0x12.
void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// --- ByteReader ---

error::Decoded<void> ByteReader::magic() {
  const auto b = BV_TRY(take(4));
  if (!std::equal(b.begin(), b.end(), kMagic.begin())) {
    return tl::unexpected(DecodeError::bad_magic());
  }
  return {};
}

error::Decoded<ConnHeader> ByteReader::header() {
  ConnHeader h;
  const auto token = BV_TRY(u32());
  const auto seq = BV_TRY(u16());
  const auto ack = BV_TRY(u16());
  const auto bits = BV_TRY(u32());
  h.token = token;
  h.seq = seq;
  h.ack = ack;
  h.ack_bits = bits;
  return h;
}

// The length byte allows up to 255 bytes here; short_string differs in refusing more than
// kMaxReason.
error::Decoded<std::string> ByteReader::str() {
  const auto n = BV_TRY(u8());
  const auto b = BV_TRY(take(n));
  return bv_base::utf8::lossy(b);
}

error::Decoded<std::string> ByteReader::short_string() {
  const auto n = BV_TRY(u8());
  if (n > kMaxReason) return tl::unexpected(DecodeError::too_long());
  const auto b = BV_TRY(take(n));
  return bv_base::utf8::lossy(b);
}

// Reads what put_addr in the master code writes. A family other than 4 or 6 is an error, since the
// length of what follows would be unknown.
error::Decoded<addr::SocketAddr> ByteReader::addr() {
  const auto family = BV_TRY(u8());
  if (family == 4) {
    const auto ip = BV_TRY(take(4));
    const auto port = BV_TRY(u16());
    return addr::SocketAddr::v4(ip[0], ip[1], ip[2], ip[3], port);
  }
  if (family == 6) {
    const auto ip = BV_TRY(take(16));
    const auto port = BV_TRY(u16());
    std::array<std::uint8_t, 16> octets{};
    std::copy(ip.begin(), ip.end(), octets.begin());
    return addr::SocketAddr::v6(octets, port);
  }
  return tl::unexpected(DecodeError::invalid("address family"));
}

// --- Packet ---

std::vector<std::uint8_t> Packet::encode() const {
  std::vector<std::uint8_t> out;
  out.reserve(64);
  // The variant index is the kind byte, so the order of the alternatives in value must match Kind.
  out.push_back(static_cast<std::uint8_t>(value.index()));
  std::visit(Encoder{out}, value);
  return out;
}

error::Decoded<Packet> Packet::decode(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  if (n > kMaxDatagram) return tl::unexpected(DecodeError::too_long());
  if (n == 0) return tl::unexpected(DecodeError::end(1));
  const std::uint8_t kind_byte = bytes[0];
  // Also turns away master packets, whose first byte is 0x10 or more.
  if (kind_byte > 9) return tl::unexpected(DecodeError::unknown_kind(kind_byte));
  const auto kind = static_cast<Kind>(kind_byte);
  // Requests shorter than their padded size are refused before anything else is read.
  if ((kind == Kind::Hello || kind == Kind::Response) && n < kHelloSize) {
    return tl::unexpected(DecodeError::unpadded());
  }
  if (kind == Kind::InfoQuery && n < kInfoQuerySize) {
    return tl::unexpected(DecodeError::unpadded());
  }
  // These begin with an 8-byte nonce, so with the kind byte they need at least 9 bytes.
  if ((kind == Kind::Challenge || kind == Kind::Accept || kind == Kind::Reject) && n < 9) {
    return tl::unexpected(DecodeError::end(8));
  }
  if (kind == Kind::InfoReply && n < 3) return tl::unexpected(DecodeError::end(2));
  ByteReader r(bytes.subspan(1));
  return decode_fields(kind, r);
}

// --- DataBody ---

namespace {

// Writes a presence bit, then the count and the entries. The first id takes 16 bits and later ones
// are sent as the gap to the id before, minus 1: ids 10, 11, 14 become 10, 0, 2. extra writes the
// bits special to a lane between id and length, and decode must read them at that place.
template <typename Entry, typename WriteExtra>
void write_lane(bits::BitWriter& w, const std::vector<Entry>& entries, WriteExtra extra) {
  w.write_bool(!entries.empty());
  if (entries.empty()) return;
  w.write_varint(entries.size());
  std::uint16_t prev = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (i == 0) {
      w.write_bits(e.id, 16);
    } else {
      // The cast to 16 bits lets ids wrap: 65535 followed by 0 gives 0. Two equal ids in a row
      // would give 65535, which read_id refuses, so an entry must not repeat the id before it.
      w.write_varint(static_cast<std::uint16_t>(e.id - prev - 1));
    }
    prev = e.id;
    extra(e);
    w.write_varint(e.bytes.size());
    w.write_bytes(e.bytes);
  }
}

// Reads a lane's presence bit and count; 0 means absent. min_entry_bits is the smallest an
// entry of the lane can be, so a count the remaining bits cannot hold is refused before
// anything is reserved.
[[nodiscard]] error::Decoded<std::uint64_t> read_section_count(bits::BitReader& r, std::uint64_t min_entry_bits) {
  const auto present = BV_TRY(r.read_bool());
  if (!present) return 0;
  const auto count = BV_TRY(r.read_varint());
  // A zero count is refused because an empty lane is written as a false presence bit. Dividing the
  // bits left, instead of multiplying the count, cannot overflow.
  if (count == 0 || count > r.bits_left() / min_entry_bits) {
    return tl::unexpected(DecodeError::invalid("section count"));
  }
  return count;
}

[[nodiscard]] error::Decoded<std::vector<std::uint8_t>> read_entry_bytes(bits::BitReader& r) {
  const auto len = BV_TRY(r.read_varint());
  // encode does not check this limit, so whoever fills a DataBody must keep each entry within
  // kMaxEntryBytes.
  if (len > kMaxEntryBytes) return tl::unexpected(DecodeError::too_long());
  return r.read_bytes(static_cast<std::size_t>(len));
}

[[nodiscard]] error::Decoded<std::uint16_t> read_id(bits::BitReader& r, std::size_t index, std::uint16_t prev) {
  if (index == 0) {
    const auto id = BV_TRY(r.read_bits(16));
    return static_cast<std::uint16_t>(id);
  }
  const auto delta = BV_TRY(r.read_varint());
  // 65534 is the largest gap between two different ids; 65535 would lead back to prev itself.
  if (delta > 65534) return tl::unexpected(DecodeError::invalid("id delta"));
  // Wraps as the encoder does: prev 65535 and delta 0 give 65536, which is cut to 0.
  return static_cast<std::uint16_t>(prev + delta + 1);
}

}  // namespace

// The lanes go out in a fixed order that decode depends on. Ordered entries carry an extra bit for
// last; unreliable messages have no id, so they are just a length and bytes.
std::vector<std::uint8_t> DataBody::encode() const {
  auto w = bits::BitWriter::with_capacity(256);
  write_lane(w, ordered, [&w](const WireChunk& c) { w.write_bool(c.last); });
  write_lane(w, unordered, [](const WireEvent&) {});
  w.write_bool(!unreliable.empty());
  if (!unreliable.empty()) {
    w.write_varint(unreliable.size());
    for (const auto& m : unreliable) {
      w.write_varint(m.size());
      w.write_bytes(m);
    }
  }
  return w.finish();
}

error::Decoded<DataBody> DataBody::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return tl::unexpected(DecodeError::end());
  bits::BitReader r(bytes);
  DataBody body;

  // Ordered and unordered entries take at least 9 bits; an empty unreliable message only its
  // 8-bit length.
  const auto n_ordered = BV_TRY(read_section_count(r, 9));
  body.ordered.reserve(static_cast<std::size_t>(n_ordered));
  std::uint16_t prev = 0;
  for (std::size_t i = 0; i < n_ordered; ++i) {
    const auto id = BV_TRY(read_id(r, i, prev));
    const auto last = BV_TRY(r.read_bool());
    auto data = BV_TRY(read_entry_bytes(r));
    prev = id;
    body.ordered.push_back(WireChunk{std::move(data), id, last});
  }

  const auto n_unordered = BV_TRY(read_section_count(r, 9));
  body.unordered.reserve(static_cast<std::size_t>(n_unordered));
  for (std::size_t i = 0; i < n_unordered; ++i) {
    // prev still holds the last ordered id at first, but read_id ignores it at index 0, so this
    // lane starts afresh.
    const auto id = BV_TRY(read_id(r, i, prev));
    auto data = BV_TRY(read_entry_bytes(r));
    prev = id;
    body.unordered.push_back(WireEvent{std::move(data), id});
  }

  const auto n_unreliable = BV_TRY(read_section_count(r, 8));
  body.unreliable.reserve(static_cast<std::size_t>(n_unreliable));
  for (std::size_t i = 0; i < n_unreliable; ++i) {
    auto data = BV_TRY(read_entry_bytes(r));
    body.unreliable.push_back(std::move(data));
  }

  // Fewer than 8 bits can be the unused end of the last byte; a whole byte left over means the
  // data does not match the lanes read.
  if (r.bits_left() >= 8) return tl::unexpected(DecodeError::invalid("trailing bytes"));
  return body;
}

// Finds the number nearest to base whose low 16 bits are low. The difference is taken modulo 65536
// and read as signed: base 65530 with low 3 gives 9 and so 65539, while base 65540 with low 65535
// gives -5 and so 65535.
std::uint64_t widen_u16(std::uint32_t base, std::uint16_t low) {
  const auto d = static_cast<std::int16_t>(static_cast<std::uint16_t>(low - (base & 0xFFFF)));
  const std::int64_t widened = static_cast<std::int64_t>(base) + d;
  // Base 2 with low 65535 would give -1, which becomes 0. The result has 64 bits because a base
  // near the 32-bit maximum can be carried past it.
  return widened < 0 ? 0 : static_cast<std::uint64_t>(widened);
}

}  // namespace bv_net::packet
