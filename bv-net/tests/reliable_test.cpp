/*
 * Runs the two reliable send queues and the ordered receiver directly, without a socket and with
 * the time passed in as a plain value. In the ordered tests a pushed message is cut into chunks,
 * collect takes those that are due together with their indices, the receiver puts them back
 * together, and ack with an index releases the chunk. The unordered queue follows the same push,
 * collect and ack path, but whole messages travel and pop_done takes finished ones off the front.
 * A test makes time pass just by handing over a later now.
 */
#include "bv_net/reliable.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace bv_net::reliable;
using bv_net::packet::WireChunk;
using bv_net::packet::WireEvent;
using bv_net::time::Duration;
using Bytes = std::vector<std::uint8_t>;

namespace {
const Duration kT0{};
// The resend timeout for these tests. The bound is inclusive: a chunk sent at 0 ms is not due at
// 199 ms and is due at 200 ms.
const Duration kRto = Duration::from_millis(200);

// The cast wraps at 256. As 7 is odd, the values 3, 10, 17 and so on run through all 256 bytes
// before they repeat, so shifted or swapped data would show.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// The budget of 1,000,000 bits is more than a full window costs (256 chunks of 384 bytes come to
// about 793,000 bits), so only due times and the window limit the result. The indices are thrown
// away, so a caller that acknowledges must know them.
std::vector<WireChunk> collect_all(OrderedSender& s, Duration now) {
  std::vector<WireChunk> out;
  std::vector<std::uint64_t> idx;
  s.collect(now, kRto, 1'000'000, out, idx);
  return out;
}
}  // namespace

// A chunk holds at most 384 bytes: 385 gives 384 + 1, and 32768 = 85 * 384 + 128 gives 86 chunks.
// An empty message still travels, as one empty chunk marked last.
TEST(OrderedLane, SplitsMessagesIntoChunks) {
  struct Case {
    std::size_t len;
    std::size_t chunks;
    std::size_t last_len;
  };
  const Case cases[] = {{0, 1, 0}, {384, 1, 384}, {385, 2, 1}, {32768, 86, 128}};
  for (const auto& c : cases) {
    OrderedSender s;
    ASSERT_EQ(s.push(pattern(c.len), 0), PushResult::Queued) << c.len;
    auto chunks = collect_all(s, kT0);
    ASSERT_EQ(chunks.size(), c.chunks) << c.len;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].last, i + 1 == chunks.size()) << c.len;
      EXPECT_EQ(chunks[i].id, i);
    }
    EXPECT_EQ(chunks.back().bytes.size(), c.last_len);
    // Collecting does not release anything: the bytes count as queued until their chunks are
    // acknowledged.
    EXPECT_EQ(s.queued_bytes(), c.len);
  }
  OrderedSender s;
  EXPECT_EQ(s.push(pattern(32769), 0), PushResult::TooLarge);
  EXPECT_EQ(s.queued_bytes(), 0u);
}

// The second argument counts toward the same limit as the queue's own bytes: 65000 + 600 = 65600
// is refused, while 65000 + 536 = 65536 just fits.
TEST(ReliableLanes, SharedQueueLimit) {
  OrderedSender o;
  EXPECT_EQ(o.push(pattern(600), 65000), PushResult::QueueFull);
  EXPECT_EQ(o.push(pattern(536), 65000), PushResult::Queued);
  EXPECT_EQ(o.queued_bytes(), 536u);

  UnorderedSender u;
  // One-byte messages stay far below the byte limit, so here it is the count of 512 that refuses
  // the next one.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(u.push(pattern(1), kT0, 0), PushResult::Queued);
  EXPECT_EQ(u.push(pattern(1), kT0, 0), PushResult::QueueFull) << "513th message";
  UnorderedSender v;
  EXPECT_EQ(v.push(pattern(1025), kT0, 0), PushResult::TooLarge);
  EXPECT_EQ(v.push(pattern(1024), kT0, 0), PushResult::Queued);
  EXPECT_EQ(v.push(pattern(1000), kT0, 65000), PushResult::QueueFull);
}

TEST(OrderedLane, ReassemblesOutOfOrderAndIgnoresDuplicates) {
  OrderedReceiver r;
  std::vector<Bytes> out;
  // Advance next_id to 5 with five one-chunk messages.
  for (std::uint16_t id = 0; id < 5; ++id) ASSERT_TRUE(r.receive({{9}, id, true}, out));
  out.clear();
  // Chunk 7 is stored, 5 moves next_id on but does not end the message, and 6 closes the gap, so
  // the whole message comes out at once. The later copy of 6 lies 6 - 8 = 65534 ahead modulo
  // 65536, far outside the window.
  ASSERT_TRUE(r.receive({{7}, 7, true}, out));
  ASSERT_TRUE(r.receive({{5}, 5, false}, out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(r.receive({{6}, 6, false}, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Bytes{5, 6, 7}));
  ASSERT_TRUE(r.receive({{6}, 6, false}, out)) << "a late copy (d = 65534) is ignored";
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(r.next_id(), 8);
}

TEST(OrderedLane, ReceiveWindowEdges) {
  OrderedReceiver r;
  std::vector<Bytes> out;
  ASSERT_TRUE(r.receive({{1}, 256, true}, out));  // 256 ahead: ignored
  ASSERT_TRUE(r.receive({{2}, 255, true}, out));  // 255 ahead: stored
  // These 255 messages bring next_id to 255, where the stored chunk follows by itself. Had id 256
  // been stored too, 257 messages would come out and next_id would be 257.
  for (std::uint16_t id = 0; id < 255; ++id) ASSERT_TRUE(r.receive({{0}, id, true}, out));
  ASSERT_EQ(out.size(), 256u);
  EXPECT_EQ(out.back(), Bytes{2});
  EXPECT_EQ(r.next_id(), 256);
}

TEST(OrderedLane, ReceiveErrors) {
  std::vector<Bytes> out;
  OrderedReceiver big_chunk;
  EXPECT_EQ(big_chunk.receive({pattern(385), 0, true}, out).error(), "reliable chunk too large");
  OrderedReceiver far;
  EXPECT_TRUE(far.receive({pattern(385), 300, true}, out)) << "ignored before the size check";
  OrderedReceiver long_msg;
  for (std::uint16_t id = 0; id < 85; ++id) ASSERT_TRUE(long_msg.receive({pattern(384), id, false}, out));
  ASSERT_TRUE(long_msg.receive({pattern(128), 85, false}, out)) << "exactly 32768 so far";
  // The total is checked as each chunk arrives: 85 * 384 + 128 = 32768 is allowed, and one more
  // byte fails.
  EXPECT_EQ(long_msg.receive({pattern(1), 86, true}, out).error(), "reliable message too large");
}

TEST(OrderedLane, RoundTripsChunksAcrossIdWrap) {
  OrderedSender s;
  OrderedReceiver r;
  std::vector<Bytes> sent, got;
  // 75000 one-chunk messages in acknowledged batches walk the 16-bit ids past their wrap.
  for (int batch = 0; batch < 300; ++batch) {
    // A batch of 250 stays below the window of 256 chunks, so a single collect takes all of it.
    for (int m = 0; m < 250; ++m) {
      Bytes b = {static_cast<std::uint8_t>(batch), static_cast<std::uint8_t>(m)};
      sent.push_back(b);
      ASSERT_EQ(s.push(b, 0), PushResult::Queued);
    }
    std::vector<WireChunk> chunks;
    std::vector<std::uint64_t> idx;
    s.collect(kT0, kRto, 1'000'000, chunks, idx);
    ASSERT_EQ(chunks.size(), 250u);
    for (auto& c : chunks) ASSERT_TRUE(r.receive(c, got));
    for (auto i : idx) s.ack(i);
    EXPECT_EQ(s.queued_chunks(), 0u);
  }
  // The sender counts in 64 bits and does not wrap, while the id on the wire would now be 75000 -
  // 65536 = 9464.
  EXPECT_EQ(s.base(), 75000u);
  EXPECT_EQ(got, sent);
}

TEST(OrderedLane, OffersOnlyTheFirst256AndStopsAtFirstMisfit) {
  OrderedSender s;
  for (int i = 0; i < 300; ++i) ASSERT_EQ(s.push(pattern(1), 0), PushResult::Queued);
  EXPECT_EQ(collect_all(s, kT0).size(), 256u);

  OrderedSender t;
  ASSERT_EQ(t.push(pattern(60), 0), PushResult::Queued);
  ASSERT_EQ(t.push(pattern(10), 0), PushResult::Queued);
  std::vector<WireChunk> out;
  std::vector<std::uint64_t> idx;
  // The cost is 480 + 8 + 1 bits against a budget of 400. The 10-byte chunk behind it would fit
  // with 89.
  EXPECT_EQ(t.collect(kT0, kRto, 400, out, idx), 0u) << "60-byte chunk costs 489 bits";
  EXPECT_TRUE(out.empty()) << "a later chunk never overtakes one that does not fit";
}

TEST(OrderedLane, ResendsAfterTimeoutOrLossAndCountsResends) {
  OrderedSender s;
  ASSERT_EQ(s.push(pattern(10), 0), PushResult::Queued);
  EXPECT_EQ(collect_all(s, kT0).size(), 1u);
  EXPECT_FALSE(s.any_due(Duration::from_millis(199), kRto));
  EXPECT_TRUE(s.any_due(Duration::from_millis(200), kRto));
  EXPECT_EQ(collect_all(s, Duration::from_millis(200)).size(), 1u);
  EXPECT_EQ(s.resends(), 1u);
  // The time names the copy that was lost, so a late loss report for an older copy does not
  // trigger a needless resend.
  s.resend(0, kT0);
  EXPECT_FALSE(s.any_due(Duration::from_millis(201), kRto))
      << "the copy of time 0 was lost, but the one sent at 200 ms is on its way";
  s.resend(0, Duration::from_millis(200));
  EXPECT_TRUE(s.any_due(Duration::from_millis(201), kRto)) << "loss makes it due at once";
  EXPECT_EQ(collect_all(s, Duration::from_millis(201)).size(), 1u);
  EXPECT_EQ(s.resends(), 2u) << "a resend after a loss counts too";
  s.ack(0);
  EXPECT_FALSE(s.any_due(Duration::from_secs(5), kRto));
  EXPECT_EQ(s.queued_bytes(), 0u);
}

TEST(OrderedLane, EntryCostCountsGapsBetweenTakenChunks) {
  OrderedSender s;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.push(pattern(10), 0), PushResult::Queued);
  std::vector<WireChunk> out;
  std::vector<std::uint64_t> idx;
  // 10 bytes: 80 + 8 (length) + 1 (last), plus 8 for the gap varint after the first.
  EXPECT_EQ(s.collect(kT0, kRto, 1000, out, idx), 89u + 97u + 97u);
  // Lengths and gaps above 127 take two bytes, hence 16 bits each, and false leaves out the last
  // flag. The capped gap below takes three bytes.
  EXPECT_EQ(entry_cost(200, std::optional<std::uint64_t>(200), false), 1600u + 16u + 16u);
  EXPECT_EQ(entry_cost(0, std::optional<std::uint64_t>(1ull << 40), true), 8u + 24u + 1u)
      << "the gap is capped at 65534";
}

TEST(UnorderedLane, SkipsMisfitsAndTakesSmallerLaterMessages) {
  UnorderedSender u;
  ASSERT_EQ(u.push(pattern(60), kT0, 0), PushResult::Queued);
  ASSERT_EQ(u.push(pattern(10), kT0, 0), PushResult::Queued);
  std::vector<WireEvent> out;
  std::vector<std::uint64_t> idx;
  // The 60-byte message would cost 488 bits and is passed over. Whole messages carry no last flag,
  // so the other one costs 80 + 8.
  EXPECT_EQ(u.collect(kT0, kRto, 400, out, idx), 88u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].id, 1);
  EXPECT_EQ(idx, std::vector<std::uint64_t>{1});
}

TEST(UnorderedLane, ResendsUntilOneSecondThenExpires) {
  UnorderedSender u;
  ASSERT_EQ(u.push(pattern(5), kT0, 0), PushResult::Queued);
  int sends = 0;
  for (std::uint64_t ms = 0; ms <= 1200; ms += 10) {
    const auto now = Duration::from_millis(ms);
    // Expiry runs before sending in each step. At an age of exactly 1000 ms the message is still
    // sent, but by 1200 ms, when it would be due again, it is gone.
    u.pop_done(now);
    std::vector<WireEvent> out;
    std::vector<std::uint64_t> idx;
    u.collect(now, kRto, 1000, out, idx);
    sends += static_cast<int>(out.size());
  }
  EXPECT_EQ(sends, 6) << "sent at 0, 200, 400, 600, 800, 1000 ms";
  EXPECT_EQ(u.resends(), 5u);
  EXPECT_EQ(u.expired(), 1u);
  EXPECT_EQ(u.queued(), 0u);
  EXPECT_EQ(u.queued_bytes(), 0u);
}

TEST(UnorderedLane, AckedMessagesLeaveQueueAndAreNotExpired) {
  UnorderedSender u;
  ASSERT_EQ(u.push(pattern(5), kT0, 0), PushResult::Queued);
  ASSERT_EQ(u.push(pattern(7), kT0, 0), PushResult::Queued);
  // An acknowledgement frees the bytes at once, but the entry keeps its place until those in front
  // of it are done.
  u.ack(1);
  EXPECT_EQ(u.queued_bytes(), 5u);
  u.pop_done(kT0);
  EXPECT_EQ(u.queued(), 2u) << "front not acked: nothing leaves";
  u.ack(0);
  u.pop_done(kT0);
  EXPECT_EQ(u.queued(), 0u);
  EXPECT_EQ(u.base(), 2u);
  EXPECT_EQ(u.expired(), 0u);
  EXPECT_TRUE(UnorderedSender::due(OutEvent{{}, Duration::from_secs(5), {}, false, false}, kT0, kRto))
      << "a message stamped later than now passes the age test";
}
