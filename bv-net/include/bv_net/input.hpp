// The move stream: a client's tank input, one numbered move per tick, inside unreliable messages.
// Every message repeats the newest moves the server has not confirmed (at least 4 when queued,
// at most 8); the server keeps only moves newer than the last it accepted.
//
// Message bits: u16 low bits of the newest sequence | 3 bits count - 1 | the moves, oldest first:
// the first encoded in full, each later one as a repeat bit (1: equal to the one before) or
// 0 followed by the move.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "bv_net/bits.hpp"
#include "bv_net/error.hpp"
#include "bv_net/packet.hpp"

namespace bv_net::input {

// What a move type provides: its bit form and equality (floating-point fields compared as
// numbers).
template <typename M>
concept MoveCodec = std::equality_comparable<M> && requires(const M& m, bits::BitWriter& w,
                                                            bits::BitReader& r) {
  { m.encode(w) } -> std::same_as<void>;
  { M::decode(r) } -> std::same_as<error::Decoded<M>>;
};

inline constexpr std::size_t kMaxMoves = 8;
inline constexpr std::size_t kMinRepeat = 4;
// A newest sequence this far beyond the last accepted one counts as a jump.
inline constexpr std::uint64_t kJump = 64;

template <MoveCodec M>
struct InputSender {
  std::deque<std::pair<std::uint32_t, M>> moves;  // newest 8, oldest first
  std::uint32_t next_seq = 1;
  std::uint32_t acked_seq = 0;  // newest move the server has confirmed

  // Appends a move under the next sequence number and keeps the newest 8; returns its number.
  std::uint32_t push(M move) {
    const std::uint32_t seq = next_seq++;
    moves.emplace_back(seq, std::move(move));
    while (moves.size() > kMaxMoves) moves.pop_front();
    return seq;
  }

  // Writes nothing when no move is queued.
  void encode(bits::BitWriter& w) const {
    if (moves.empty()) return;
    const auto unconfirmed = static_cast<std::size_t>(std::count_if(
        moves.begin(), moves.end(), [&](const auto& m) { return m.first > acked_seq; }));
    const std::size_t count =
        std::min({std::max(unconfirmed, kMinRepeat), moves.size(), kMaxMoves});
    w.write_bits(moves.back().first & 0xFFFF, 16);
    w.write_bits(count - 1, 3);
    const std::size_t first = moves.size() - count;
    for (std::size_t i = first; i < moves.size(); ++i) {
      if (i > first) {
        const bool repeat = moves[i].second == moves[i - 1].second;
        w.write_bool(repeat);
        if (repeat) continue;
      }
      moves[i].second.encode(w);
    }
  }
};

template <MoveCodec M>
struct InputReceiver {
  bool have = false;
  std::uint32_t last_seq = 0;
  std::uint64_t jumps = 0;

  // The moves newer than the last accepted one, oldest first (possibly none). A failure changes
  // nothing.
  [[nodiscard]] error::Decoded<std::vector<std::pair<std::uint32_t, M>>> receive(bits::BitReader& r) {
    auto s16 = r.read_bits(16);
    if (!s16) return tl::unexpected(s16.error());
    auto count_bits = r.read_bits(3);
    if (!count_bits) return tl::unexpected(count_bits.error());
    const std::size_t count = static_cast<std::size_t>(*count_bits) + 1;
    std::vector<M> decoded;
    decoded.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) {
        auto repeat = r.read_bool();
        if (!repeat) return tl::unexpected(repeat.error());
        if (*repeat) {
          decoded.push_back(decoded.back());
          continue;
        }
      }
      auto move = M::decode(r);
      if (!move) return tl::unexpected(move.error());
      decoded.push_back(std::move(*move));
    }
    const auto low = static_cast<std::uint16_t>(*s16);
    const std::uint64_t newest = packet::widen_u16(have ? last_seq : low, low);
    if (newest + 1 < count) return tl::unexpected(error::DecodeError::invalid("move seq underflow"));
    if (have && newest > std::uint64_t{last_seq} + kJump) ++jumps;
    const std::uint64_t first = newest + 1 - count;
    std::vector<std::pair<std::uint32_t, M>> kept;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t seq = first + i;
      if (have && seq <= last_seq) continue;
      // Sequence numbers are 32-bit; they would wrap only after years of ticks.
      kept.emplace_back(static_cast<std::uint32_t>(seq), std::move(decoded[i]));
    }
    if (!kept.empty()) {
      have = true;
      last_seq = kept.back().first;
    }
    return kept;
  }
};

}  // namespace bv_net::input
