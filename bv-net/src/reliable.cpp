/*
 * Keeps outgoing messages queued until they are acknowledged, and puts incoming ordered chunks
 * back in sequence. The ordered sender splits messages into chunks and sends them from a limited
 * window, while the unordered sender keeps each message whole and drops it after a lifetime. In
 * both, an entry's index is base_ plus its place in the queue, so entries leave only at the front.
 * After a collect, the caller reports the returned indices through ack or resend.
 */
#include "bv_net/reliable.hpp"

#include <algorithm>

#include "bv_net/bits.hpp"

namespace bv_net::reliable {

// Size of one entry in bits: the data, its length prefix, the gap to the previous entry if there
// is one, and the last flag. 100 bytes with a one-group length and the flag cost 800 + 8 + 1 =
// 809.
std::uint64_t entry_cost(std::size_t len, std::optional<std::uint64_t> gap, bool last_flag) {
  std::uint64_t bits = 8u * len + 8u * bits::varint_groups(len);
  if (gap) bits += 8u * bits::varint_groups(std::min<std::uint64_t>(*gap, 65534));
  if (last_flag) bits += 1;
  return bits;
}

// --- OrderedSender ---

PushResult OrderedSender::push(std::span<const std::uint8_t> bytes, std::uint64_t other_queued) {
  if (bytes.size() > kMaxOrderedMessage) return PushResult::TooLarge;
  // other_queued is the caller's count of bytes waiting elsewhere, so several queues can share one
  // limit. A message is queued whole or not at all.
  if (bytes.size() + other_queued + queued_bytes_ > kMaxQueuedBytes) return PushResult::QueueFull;
  std::size_t offset = 0;
  // The body runs at least once, so an empty message still produces one empty chunk marked as
  // last, and the receiver delivers it.
  do {
    const std::size_t n = std::min(kChunkSize, bytes.size() - offset);
    OutChunk c;
    c.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
    offset += n;
    c.last = offset == bytes.size();
    queue_.push_back(std::move(c));
  } while (offset < bytes.size());
  queued_bytes_ += bytes.size();
  return PushResult::Queued;
}

bool OrderedSender::due(const OutChunk& c, time::Duration now, time::Duration resend_timeout) {
  if (c.acked) return false;
  return !c.last_sent || now.saturating_sub(*c.last_sent) >= resend_timeout;
}

bool OrderedSender::any_due(time::Duration now, time::Duration resend_timeout) const {
  const std::size_t n = std::min(queue_.size(), kWindow);
  for (std::size_t i = 0; i < n; ++i) {
    if (due(queue_[i], now, resend_timeout)) return true;
  }
  return false;
}

// Adds the due chunks inside the window to out, up to budget bits, and returns the bits used. With
// base_ 10 and only places 0 and 3 due, the indices are 10 and 13 and the second gap is 2.
std::uint64_t OrderedSender::collect(time::Duration now, time::Duration resend_timeout,
                                     std::uint64_t budget, std::vector<packet::WireChunk>& out,
                                     std::vector<std::uint64_t>& indices) {
  std::uint64_t spent = 0;
  std::optional<std::uint64_t> prev;
  const std::size_t n = std::min(queue_.size(), kWindow);
  for (std::size_t i = 0; i < n; ++i) {
    OutChunk& c = queue_[i];
    if (!due(c, now, resend_timeout)) continue;
    const std::uint64_t index = base_ + i;
    const auto gap = prev ? std::optional<std::uint64_t>(index - *prev - 1) : std::nullopt;
    const std::uint64_t cost = entry_cost(c.bytes.size(), gap, true);
    // In order: a chunk that does not fit is never overtaken by a later one.
    if (cost > budget - spent) break;
    spent += cost;
    if (c.ever_sent) ++resends_;
    c.ever_sent = true;
    c.last_sent = now;
    // Only the low 16 bits travel. The full index goes to the caller, who needs it for ack and
    // resend.
    out.push_back(packet::WireChunk{c.bytes, static_cast<std::uint16_t>(index), c.last});
    indices.push_back(index);
    prev = index;
  }
  return spent;
}

// Chunks may be acknowledged out of order, but they leave only from the front. With base_ 5, an
// ack of 6 just marks it; an ack of 5 then removes both and base_ becomes 7.
void OrderedSender::ack(std::uint64_t index) {
  // The first test keeps the unsigned subtraction from wrapping. Indices already removed or not
  // yet queued are ignored.
  if (index < base_ || index - base_ >= queue_.size()) return;
  OutChunk& c = queue_[static_cast<std::size_t>(index - base_)];
  if (c.acked) return;
  c.acked = true;
  queued_bytes_ -= c.bytes.size();
  while (!queue_.empty() && queue_.front().acked) {
    queue_.pop_front();
    ++base_;
  }
}

void OrderedSender::resend(std::uint64_t index, time::Duration lost_copy) {
  if (index < base_ || index - base_ >= queue_.size()) return;
  OutChunk& c = queue_[static_cast<std::size_t>(index - base_)];
  // A copy sent after the lost one may still arrive, so only an older or equal send time is
  // cleared. Clearing it makes the chunk due at once.
  if (!c.acked && c.last_sent && *c.last_sent <= lost_copy) c.last_sent.reset();
}

// --- OrderedReceiver ---

tl::expected<void, std::string> OrderedReceiver::receive(
    const packet::WireChunk& chunk, std::vector<std::vector<std::uint8_t>>& out) {
  // The 16-bit subtraction wraps with the ids: next_id_ 65534 and id 1 give 3. An old id gives a
  // large distance and is dropped.
  const auto d = static_cast<std::uint16_t>(chunk.id - next_id_);
  if (d >= kWindow) return {};  // old, duplicate or too far ahead
  if (chunk.bytes.size() > kChunkSize) return tl::unexpected(std::string("reliable chunk too large"));
  if (window_.size() < std::size_t{d} + 1) window_.resize(std::size_t{d} + 1);
  // Slot d belongs to id next_id_ + d. The first copy is kept and duplicates change nothing.
  if (!window_[d]) window_[d] = Slot{chunk.bytes, chunk.last};
  // Delivers everything up to the first missing chunk; later ones stay in the window.
  while (!window_.empty() && window_.front()) {
    Slot slot = std::move(*window_.front());
    window_.pop_front();
    ++next_id_;
    if (partial_.size() + slot.bytes.size() > kMaxOrderedMessage) {
      return tl::unexpected(std::string("reliable message too large"));
    }
    partial_.insert(partial_.end(), slot.bytes.begin(), slot.bytes.end());
    if (slot.last) {
      out.push_back(std::move(partial_));
      // A moved-from vector has no guaranteed content, so it is emptied before the next message.
      partial_.clear();
    }
  }
  return {};
}

// --- UnorderedSender ---

PushResult UnorderedSender::push(std::span<const std::uint8_t> bytes, time::Duration now,
                                 std::uint64_t other_queued) {
  if (bytes.size() > kMaxUnorderedMessage) return PushResult::TooLarge;
  if (queue_.size() >= kMaxUnorderedQueue ||
      bytes.size() + other_queued + queued_bytes_ > kMaxQueuedBytes) {
    return PushResult::QueueFull;
  }
  queue_.push_back(OutEvent{{bytes.begin(), bytes.end()}, now, std::nullopt, false, false});
  queued_bytes_ += bytes.size();
  return PushResult::Queued;
}

bool UnorderedSender::due(const OutEvent& e, time::Duration now, time::Duration resend_timeout) {
  if (e.acked) return false;
  // An expired message is not sent again, even if pop_done has not removed it yet.
  if (now.saturating_sub(e.created) > kUnorderedLifetime) return false;
  if (!e.last_sent) return true;
  return now.saturating_sub(*e.last_sent) >= resend_timeout;
}

bool UnorderedSender::any_due(time::Duration now, time::Duration resend_timeout) const {
  return std::any_of(queue_.begin(), queue_.end(),
                     [&](const OutEvent& e) { return due(e, now, resend_timeout); });
}

std::uint64_t UnorderedSender::collect(time::Duration now, time::Duration resend_timeout,
                                       std::uint64_t budget, std::vector<packet::WireEvent>& out,
                                       std::vector<std::uint64_t>& indices) {
  std::uint64_t spent = 0;
  std::optional<std::uint64_t> prev;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    OutEvent& e = queue_[i];
    if (!due(e, now, resend_timeout)) continue;
    const std::uint64_t index = base_ + i;
    const auto gap = prev ? std::optional<std::uint64_t>(index - *prev - 1) : std::nullopt;
    const std::uint64_t cost = entry_cost(e.bytes.size(), gap, false);
    if (cost > budget - spent) continue;  // skipped; a smaller later message may still fit
    spent += cost;
    if (e.ever_sent) ++resends_;
    e.ever_sent = true;
    e.last_sent = now;
    out.push_back(packet::WireEvent{e.bytes, static_cast<std::uint16_t>(index)});
    indices.push_back(index);
    prev = index;
  }
  return spent;
}

// Removes acknowledged and expired messages from the front. A finished one behind an unfinished
// one must wait, or the indices would shift. Bytes are subtracted only for unacknowledged
// messages, as ack has already done so for the others.
void UnorderedSender::pop_done(time::Duration now) {
  while (!queue_.empty()) {
    const OutEvent& e = queue_.front();
    const bool expired = now.saturating_sub(e.created) > kUnorderedLifetime;
    if (!e.acked && !expired) break;
    if (!e.acked) {
      queued_bytes_ -= e.bytes.size();
      ++expired_;
    }
    queue_.pop_front();
    ++base_;
  }
}

OutEvent* UnorderedSender::find(std::uint64_t index) {
  if (index < base_ || index - base_ >= queue_.size()) return nullptr;
  return &queue_[static_cast<std::size_t>(index - base_)];
}

// Only marks the message and frees its share of the byte limit; its place in the queue is freed by
// pop_done.
void UnorderedSender::ack(std::uint64_t index) {
  OutEvent* e = find(index);
  if (e == nullptr || e->acked) return;
  e->acked = true;
  queued_bytes_ -= e->bytes.size();
}

void UnorderedSender::resend(std::uint64_t index, time::Duration lost_copy) {
  OutEvent* e = find(index);
  if (e != nullptr && !e->acked && e->last_sent && *e->last_sent <= lost_copy) e->last_sent.reset();
}

}  // namespace bv_net::reliable
