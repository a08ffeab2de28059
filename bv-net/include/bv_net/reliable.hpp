// The two reliable lanes of a connection.
//
// Ordered lane: messages of up to 32768 bytes split into chunks of at most 384 bytes, resent
// until acknowledged, reassembled in order; the sender offers only its first 256 unacknowledged
// chunks and the receiver accepts ids up to 255 ahead, so 16-bit chunk ids stay unambiguous.
// Unordered lane: single messages of at most 1024 bytes, resent until acknowledged or one
// second old. Indices are absolute 64-bit counters; the wire carries their low 16 bits.
//
// Entry cost in bits: 8 per byte, 8 per group of the length varint, 8 per group of the varint
// of the index gap to the previous entry taken into the same packet (not for the first), and
// 1 for the ordered lane's `last` flag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/packet.hpp"
#include "bv_net/time.hpp"

namespace bv_net::reliable {

inline constexpr std::size_t kMaxOrderedMessage = 32768;
inline constexpr std::size_t kChunkSize = 384;
inline constexpr std::size_t kWindow = 256;
inline constexpr std::size_t kMaxUnorderedMessage = 1024;
inline constexpr std::size_t kMaxUnorderedQueue = 512;
// The two lanes' queued bytes together never exceed this.
inline constexpr std::uint64_t kMaxQueuedBytes = 65536;
inline constexpr time::Duration kUnorderedLifetime = time::Duration::from_secs(1);

enum class PushResult { Queued, TooLarge, QueueFull };

// Bits charged for an entry of len bytes whose index gap to the previous one taken is gap
// (none for the first entry of a lane in a packet).
std::uint64_t entry_cost(std::size_t len, std::optional<std::uint64_t> gap, bool last_flag);

struct OutChunk {
  std::vector<std::uint8_t> bytes;
  std::optional<time::Duration> last_sent;  // cleared when its packet is lost
  bool last = false;
  bool acked = false;
  bool ever_sent = false;  // so a resend after a loss still counts as one
};

class OrderedSender {
 public:
  PushResult push(std::span<const std::uint8_t> bytes, std::uint64_t other_queued);
  // Takes due chunks in order from the first 256 until one does not fit; returns bits spent.
  std::uint64_t collect(time::Duration now, time::Duration resend_timeout, std::uint64_t budget,
                        std::vector<packet::WireChunk>& out, std::vector<std::uint64_t>& indices);
  void ack(std::uint64_t index);
  // Makes an unacknowledged chunk due at once (its packet was lost).
  // The copy sent at lost_copy was lost: due at once, unless a later copy is on its way.
  void resend(std::uint64_t index, time::Duration lost_copy);
  bool any_due(time::Duration now, time::Duration resend_timeout) const;

  std::uint64_t queued_bytes() const { return queued_bytes_; }
  std::uint64_t resends() const { return resends_; }
  std::uint64_t base() const { return base_; }
  std::size_t queued_chunks() const { return queue_.size(); }

 private:
  static bool due(const OutChunk& c, time::Duration now, time::Duration resend_timeout);

  std::deque<OutChunk> queue_;
  std::uint64_t base_ = 0;
  std::uint64_t queued_bytes_ = 0;
  std::uint64_t resends_ = 0;
};

class OrderedReceiver {
 public:
  // Stores the chunk and appends every message it completes to out. An error ("reliable chunk
  // too large", "reliable message too large") leaves the receiver unusable; drop the link.
  [[nodiscard]] tl::expected<void, std::string> receive(const packet::WireChunk& chunk,
                                          std::vector<std::vector<std::uint8_t>>& out);
  std::uint16_t next_id() const { return next_id_; }

 private:
  struct Slot {
    std::vector<std::uint8_t> bytes;
    bool last = false;
  };
  std::deque<std::optional<Slot>> window_;
  std::uint16_t next_id_ = 0;
  std::vector<std::uint8_t> partial_;
};

struct OutEvent {
  std::vector<std::uint8_t> bytes;
  time::Duration created;
  std::optional<time::Duration> last_sent;  // cleared when its packet is lost
  bool acked = false;
  bool ever_sent = false;
};

class UnorderedSender {
 public:
  PushResult push(std::span<const std::uint8_t> bytes, time::Duration now,
                  std::uint64_t other_queued);
  static bool due(const OutEvent& e, time::Duration now, time::Duration resend_timeout);
  // Takes every due message that fits, skipping those that do not; returns bits spent.
  std::uint64_t collect(time::Duration now, time::Duration resend_timeout, std::uint64_t budget,
                        std::vector<packet::WireEvent>& out, std::vector<std::uint64_t>& indices);
  // Drops acknowledged and expired messages from the front.
  void pop_done(time::Duration now);
  void ack(std::uint64_t index);
  // The copy sent at lost_copy was lost: due at once, unless a later copy is on its way.
  void resend(std::uint64_t index, time::Duration lost_copy);
  bool any_due(time::Duration now, time::Duration resend_timeout) const;

  std::uint64_t queued_bytes() const { return queued_bytes_; }
  std::uint64_t resends() const { return resends_; }
  std::uint64_t expired() const { return expired_; }
  std::uint64_t base() const { return base_; }
  std::size_t queued() const { return queue_.size(); }

 private:
  OutEvent* find(std::uint64_t index);

  std::deque<OutEvent> queue_;
  std::uint64_t base_ = 0;
  std::uint64_t queued_bytes_ = 0;
  std::uint64_t expired_ = 0;
  std::uint64_t resends_ = 0;
};

}  // namespace bv_net::reliable
