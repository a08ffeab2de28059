/*
 * Tests one end of a connection by playing the other end by hand. Incoming packets are made from
 * headers with chosen sequence and acknowledgement numbers and passed to on_packet, while flush
 * writes outgoing ones to a fake socket where they are decoded again. Each call takes its time as
 * an argument, so keep-alives, time-outs, round trips and loss are checked to the millisecond
 * without waiting. The order of calls matters: a packet has to be flushed before a header can
 * acknowledge it.
 */
#include "bv_net/conn.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "bv_net/testing/fake_socket.hpp"

using namespace bv_net;
using conn::Connection;
using conn::Lane;
using packet::ConnHeader;
using packet::DataBody;
using packet::Packet;
using time::Duration;
using Bytes = std::vector<std::uint8_t>;
using bv_net::testing::FakeSocket;

namespace {

// The datagrams a connection sent, decoded.
std::vector<Packet> sent_packets(const FakeSocket& sock) {
  std::vector<Packet> out;
  for (const auto& s : sock.sent()) out.push_back(Packet::decode(s.bytes).value());
  return out;
}

Duration ms(std::uint64_t v) { return Duration::from_millis(v); }

const addr::SocketAddr kPeer = addr::SocketAddr::v4(127, 0, 0, 1, 28000);
constexpr std::uint32_t kToken = 77;

// Starts at time 0 with a guessed round trip of 100 ms, which holds until a sample is measured.
Connection make_conn() { return Connection(kPeer, kToken, conn::ConnConfig{}, ms(0), ms(100)); }

ConnHeader header(std::uint16_t seq, std::uint16_t ack = 0, std::uint32_t bits = 0) {
  return ConnHeader{kToken, seq, ack, bits};
}

// A null body stands for a keep-alive, this empty one for a data packet that carries nothing but
// its acknowledgement. The connection answers the first at once but not the second.
const DataBody kEmptyBody{};

}  // namespace

TEST(Connection, KeepAliveWhenIdleAndTimeoutAfterTenSeconds) {
  auto c = make_conn();
  FakeSocket sock;
  EXPECT_EQ(c.flush(ms(0), sock), 0u);
  // A keep-alive is due 250 ms after the last send: 249 is too early, 250 sends, 300 is just 50 ms
  // later and stays silent, 500 sends again.
  EXPECT_EQ(c.flush(ms(249), sock), 0u);
  EXPECT_EQ(c.flush(ms(250), sock), 1u);
  EXPECT_EQ(c.flush(ms(300), sock), 0u);
  EXPECT_EQ(c.flush(ms(500), sock), 1u);
  auto packets = sent_packets(sock);
  ASSERT_EQ(packets.size(), 2u);
  for (const auto& p : packets) {
    ASSERT_EQ(p.kind(), packet::Kind::KeepAlive);
    EXPECT_EQ(p.get<packet::KeepAlive>()->header.token, kToken);
  }
  EXPECT_EQ(packets[0].get<packet::KeepAlive>()->header.seq, 1);
  EXPECT_EQ(packets[1].get<packet::KeepAlive>()->header.seq, 2);
  EXPECT_EQ(sock.sent()[0].peer, kPeer);

  EXPECT_FALSE(c.update(Duration::from_secs(10))) << "exactly 10 s is not a time-out";
  // One nanosecond past 10 s of silence, counted from the start because nothing was received.
  EXPECT_TRUE(c.update(Duration{10, 1}));
}

TEST(Connection, KeepAliveIsAnsweredAtOnceWithAnEmptyDataPacket) {
  auto c = make_conn();
  FakeSocket sock;
  ASSERT_TRUE(c.on_packet(header(1), nullptr, 13, ms(10)));
  EXPECT_TRUE(c.ack_owed());
  EXPECT_EQ(c.flush(ms(10), sock), 1u) << "whatever the keep-alive timer says";
  auto p = sent_packets(sock).at(0);
  ASSERT_EQ(p.kind(), packet::Kind::Data);
  EXPECT_EQ(p.get<packet::Data>()->body, Bytes{0x00});
  EXPECT_EQ(p.get<packet::Data>()->header.ack, 1);
  EXPECT_FALSE(c.ack_owed());

  // Its acknowledgement arrives late and must not pull the round trip up.
  ASSERT_TRUE(c.on_packet(header(2, 1), &kEmptyBody, 14, ms(900)));
  // The answer left at 10 ms, so taking this as a sample would have measured 890 ms; the guess of
  // 100 ms stays instead.
  EXPECT_DOUBLE_EQ(c.rtt(), 0.1);
  EXPECT_FALSE(c.ack_owed()) << "a pure acknowledgement is never answered";
}

TEST(Connection, SixteenPureAcksForceAnAcknowledgement) {
  for (int count : {15, 16}) {
    auto c = make_conn();
    FakeSocket sock;
    for (int i = 1; i <= count; ++i) {
      ASSERT_TRUE(c.on_packet(header(static_cast<std::uint16_t>(i)), &kEmptyBody, 14, ms(5)));
    }
    EXPECT_FALSE(c.ack_owed());
    // At 10 ms no keep-alive is due and no acknowledgement is owed, so the count of 16 alone makes
    // this flush send.
    EXPECT_EQ(c.flush(ms(10), sock), count == 16 ? 1u : 0u) << count;
    if (count == 16) {
      auto p = sent_packets(sock).at(0);
      ASSERT_EQ(p.kind(), packet::Kind::Data);
      EXPECT_EQ(p.get<packet::Data>()->body, Bytes{0x00});
    }
  }
}

TEST(Connection, DropsDuplicateAndStalePackets) {
  auto c = make_conn();
  struct Step {
    std::uint16_t seq;
    bool counted_duplicate;
  };
  const Step steps[] = {
      {300, false}, {300, true}, {5, true},  // 295 behind: stale
      {299, false}, {299, true},             // accepted once
      {45, false},                           // 255 behind: inside the window
      {44, true},                            // 256 behind: stale
      {301, false},
  };
  std::uint64_t dups = 0;
  for (const auto& s : steps) {
    // A repeated or stale packet is counted, yet on_packet still succeeds, so it does not break
    // the link. Number 5 had not been received before and counts as a duplicate because it lies
    // outside the window.
    ASSERT_TRUE(c.on_packet(header(s.seq), &kEmptyBody, 14, ms(1)));
    if (s.counted_duplicate) ++dups;
    EXPECT_EQ(c.stats(ms(1)).duplicates, dups) << s.seq;
  }
}

TEST(Connection, AcknowledgesWhatItReceived) {
  auto c = make_conn();
  FakeSocket sock;
  for (std::uint16_t s : {10, 12, 13, 9}) {
    ASSERT_TRUE(c.on_packet(header(s), nullptr, 13, ms(1)));
  }
  c.flush(ms(1), sock);
  const auto h = sent_packets(sock).at(0).get<packet::Data>()->header;
  // The highest number received, not the last to arrive, which was 9. It has no bit of its own,
  // and the missing 11 leaves bit 1 clear.
  EXPECT_EQ(h.ack, 13);
  // bit i: 12 - i received -> 12 (bit 0), 10 (bit 2), 9 (bit 3)
  EXPECT_EQ(h.ack_bits, 0b1101u);
}

TEST(Connection, AckOfZeroBeforeAnySendDoesNothing) {
  auto c = make_conn();
  // Sequence numbers start at 1, so an acknowledgement of 0 names no packet: nothing is reported
  // as acknowledged or lost.
  ASSERT_TRUE(c.on_packet(header(1, 0, 0), nullptr, 13, ms(1)));
  EXPECT_TRUE(c.take_acked().empty());
  EXPECT_EQ(c.stats(ms(1)).lost, 0u);
}

TEST(Connection, LossDistanceRuleBoundary) {
  // seq 1 sent 10 ms ago: lost when the peer has acknowledged seq 34 (33 newer), not at 33.
  for (std::uint16_t newest : {33, 34}) {
    Connection c(kPeer, kToken, conn::ConnConfig{0, 1, Duration::from_secs(10), ms(0)}, ms(0),
                 ms(100));
    FakeSocket sock;
    for (int i = 0; i < newest; ++i) c.flush(ms(1), sock);  // keep-alive interval 0
    ASSERT_EQ(sock.sent().size(), newest);
    // The 32 acknowledgement bits reach back to ack - 32. From 33 they still cover seq 1, from 34
    // they end at seq 2, so seq 1 can no longer be acknowledged and is the one lost.
    ASSERT_TRUE(c.on_packet(header(1, newest, 0), &kEmptyBody, 14, ms(11)));
    c.update(ms(11));
    const auto st = c.stats(ms(11));
    EXPECT_EQ(st.lost, newest == 34 ? 1u : 0u) << newest;
  }
}

// 1 s until a round trip is measured; then the round trip plus four times its deviation (half
// the first sample) plus two ticks, at least 200 ms and at most 1 s.
TEST(Connection, ResendTimeoutFollowsRttAndItsDeviation) {
  struct Case {
    std::uint64_t rtt_ms;
    Duration want;
  };
  const Case cases[] = {{100, ms(364)}, {250, ms(814)}, {400, ms(1000)}, {30, ms(200)}, {0, ms(200)}};
  // 100 + 4 x 50 + 64 = 364 and 250 + 4 x 125 + 64 = 814. A sample of 400 gives 1264, cut to 1000;
  // 30 gives 154 and 0 gives 64, both raised to 200.
  for (const auto& c : cases) {
    Connection conn(kPeer, kToken, {}, ms(0), ms(100));
    EXPECT_EQ(conn.resend_timeout(), ms(1000)) << "a guessed round trip";
    FakeSocket sock;
    ASSERT_EQ(conn.flush(ms(300), sock), 1u);
    ASSERT_TRUE(conn.on_packet(header(1, 1, 0), &kEmptyBody, 14, ms(300 + c.rtt_ms)));
    EXPECT_EQ(conn.resend_timeout(), c.want) << c.rtt_ms;
  }
  // A steady round trip of 264 ms: the deviation fades and the timer comes down to the round
  // trip and two ticks; the next sample 60 ms late raises the deviation by a quarter of that.
  auto c = make_conn();
  FakeSocket sock;
  std::uint64_t t = 0;
  // Flushes 300 ms apart exceed the 250 ms keep-alive interval, so each sends one packet,
  // acknowledged 264 ms later.
  for (std::uint16_t seq = 1; seq <= 40; ++seq) {
    t += 300;
    ASSERT_EQ(c.flush(ms(t), sock), 1u);
    ASSERT_TRUE(c.on_packet(header(seq, seq, 0xFFFFFFFFu), &kEmptyBody, 14, ms(t + 264)));
  }
  EXPECT_NEAR(c.resend_timeout().as_secs_f64(), 0.264 + 0.064, 0.001);
  ASSERT_EQ(c.flush(ms(t + 300), sock), 1u);
  ASSERT_TRUE(c.on_packet(header(41, 41, 0xFFFFFFFFu), &kEmptyBody, 14, ms(t + 300 + 324)));
  // The sample of 324 ms is 60 above the average, which rises by an eighth of that to 271.5, while
  // the deviation rises by a quarter to 15: 271.5 + 60 + 64 = 395.5 ms.
  EXPECT_NEAR(c.resend_timeout().as_secs_f64(), 0.2715 + 4 * 0.015 + 0.064, 0.001);
}

TEST(Connection, SmoothsRoundTripSamples) {
  auto c = make_conn();
  FakeSocket sock;
  ASSERT_EQ(c.flush(ms(250), sock), 1u);  // keep-alive seq 1
  ASSERT_TRUE(c.on_packet(header(1, 1), &kEmptyBody, 14, ms(450)));
  // The first sample replaces the guess, and the deviation starts at half of it.
  EXPECT_DOUBLE_EQ(c.rtt(), 0.2);
  EXPECT_DOUBLE_EQ(c.rtt_var(), 0.1);
  ASSERT_EQ(c.flush(ms(700), sock), 1u);  // keep-alive seq 2
  ASSERT_TRUE(c.on_packet(header(2, 2, 1), &kEmptyBody, 14, ms(800)));
  // The second sample is 100 ms: 200 - 100 / 8 = 187.5. Its distance of 100 ms equals the
  // deviation, which therefore does not move.
  EXPECT_NEAR(c.rtt(), 0.1875, 1e-12);
  EXPECT_NEAR(c.rtt_var(), 0.1, 1e-12);
  // Bit 0 of the second header acknowledges seq 1 again, but it is reported once.
  EXPECT_EQ(c.take_acked(), (std::vector<std::uint16_t>{1, 2}));
}

TEST(Connection, UnreliableSizeLimitAndDropsWhatFourPacketsCannotCarry) {
  auto c = make_conn();
  EXPECT_TRUE(c.send(Lane::Unreliable, Bytes(1174, 1), ms(0)));
  EXPECT_EQ(c.send(Lane::Unreliable, Bytes(1175, 1), ms(0)).error(), conn::SendError::TooLarge);
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(c.send(Lane::Unreliable, Bytes(1000, 2), ms(0)));
  FakeSocket sock;
  EXPECT_EQ(c.flush(ms(1), sock), 4u);
  // Ten messages were queued, one of 1174 bytes and nine of 1000. Four packets took one each and
  // the other six are gone; the refused message is not counted.
  EXPECT_EQ(c.stats(ms(1)).unreliable_dropped, 6u);
  for (const auto& [bytes, to] : sock.sent()) EXPECT_LE(bytes.size(), packet::kMaxDatagram);
  EXPECT_EQ(c.flush(ms(2), sock), 0u) << "nothing waits for a later flush";
}

TEST(Connection, FullBudgetPacketsFitOneDatagram) {
  auto c = make_conn();
  ASSERT_TRUE(c.send(Lane::ReliableOrdered, Bytes(32768, 3), ms(0)));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(c.send(Lane::ReliableUnordered, Bytes(300, 4), ms(0)));
  ASSERT_TRUE(c.send(Lane::Unreliable, Bytes(50, 5), ms(0)));
  FakeSocket sock;
  // 32768 + 40 x 300 + 50 bytes are far more than four packets hold, so packets are packed full
  // and must still keep to the datagram limit and decode.
  EXPECT_EQ(c.flush(ms(1), sock), 4u);
  for (const auto& [bytes, to] : sock.sent()) {
    EXPECT_LE(bytes.size(), packet::kMaxDatagram);
    auto p = Packet::decode(bytes).value();
    EXPECT_TRUE(DataBody::decode(p.get<packet::Data>()->body).has_value());
  }
}

TEST(Connection, ReliableQueueLimitIsReported) {
  auto c = make_conn();
  ASSERT_TRUE(c.send(Lane::ReliableOrdered, Bytes(32768, 1), ms(0)));
  ASSERT_TRUE(c.send(Lane::ReliableOrdered, Bytes(32768, 1), ms(0)));
  // Two messages of 32768 bytes fill the queue, which both reliable lanes share, so one more byte
  // is refused on either.
  EXPECT_EQ(c.send(Lane::ReliableOrdered, Bytes(1, 1), ms(0)).error(), conn::SendError::QueueFull);
  EXPECT_EQ(c.send(Lane::ReliableUnordered, Bytes(1, 1), ms(0)).error(),
            conn::SendError::QueueFull);
  // The queue is still full here, so the size of a message is judged before the room left.
  EXPECT_EQ(c.send(Lane::ReliableOrdered, Bytes(32769, 1), ms(0)).error(),
            conn::SendError::TooLarge);
}

TEST(Connection, KeepsOnlyTheNewest256Acknowledgements) {
  Connection c(kPeer, kToken, conn::ConnConfig{400, 300, Duration::from_secs(10), ms(0)}, ms(0),
               ms(100));
  FakeSocket sock;
  EXPECT_EQ(c.flush(ms(1), sock), 300u);
  // Acknowledge all 300 one by one.
  for (std::uint16_t s = 1; s <= 300; ++s) {
    ASSERT_TRUE(c.on_packet(header(s, s, 0xFFFFFFFF), &kEmptyBody, 14, ms(2)));
  }
  const auto acked = c.take_acked();
  ASSERT_EQ(acked.size(), 256u);
  // 300 - 256 = 44, so numbers 1 to 44 were pushed out and the list starts at 45.
  EXPECT_EQ(acked.front(), 45);
  EXPECT_EQ(acked.back(), 300);
  EXPECT_TRUE(c.take_acked().empty());
}

TEST(Connection, LostPacketsResendTheirReliableContentAtOnce) {
  auto c = make_conn();
  FakeSocket sock;
  ASSERT_TRUE(c.send(Lane::ReliableOrdered, Bytes{1, 2, 3}, ms(0)));
  ASSERT_EQ(c.flush(ms(0), sock), 1u);  // seq 1 carries the chunk
  // At 10 ms neither the chunk's resend timer nor the keep-alive is due.
  EXPECT_EQ(c.flush(ms(10), sock), 0u);
  // A silent peer (a slow frame) acknowledges nothing, and its silence says nothing of what
  // arrived: a second of it loses nothing.
  c.update(ms(1500));
  EXPECT_EQ(c.stats(ms(1500)).lost, 0u);
  // Heard more than a second after seq 1 was sent, without an acknowledgement of it: the age
  // rule declares it lost and its chunk becomes due at once.
  ASSERT_TRUE(c.on_packet(header(1), &kEmptyBody, 14, ms(1001)));
  c.update(ms(1501));
  EXPECT_EQ(c.stats(ms(1501)).lost, 1u);
  ASSERT_EQ(c.flush(ms(1502), sock), 1u);
  // The chunk is sent again in a new packet, so back() picks the later of the two datagrams.
  auto p = sent_packets(sock).back();
  auto body = DataBody::decode(p.get<packet::Data>()->body).value();
  ASSERT_EQ(body.ordered.size(), 1u);
  EXPECT_EQ(body.ordered[0].bytes, (Bytes{1, 2, 3}));
  EXPECT_EQ(c.stats(ms(1502)).resends, 1u);
}

TEST(Connection, DeliversLanesAndFiltersUnorderedDuplicates) {
  auto c = make_conn();
  DataBody body;
  // Chunk 0 is not the end of its message and chunk 1 is, so the two join into one message holding
  // bytes 1 and 2.
  body.ordered.push_back({{1}, 0, false});
  body.ordered.push_back({{2}, 1, true});
  body.unordered.push_back({{7}, 0});
  body.unordered.push_back({{8}, 1});
  body.unreliable.push_back({9});
  ASSERT_TRUE(c.on_packet(header(1), &body, 30, ms(1)));
  DataBody again;
  // The packet number is new but message id 1 is not: unordered content is filtered by its own id.
  again.unordered.push_back({{8}, 1});
  again.unordered.push_back({Bytes(1025, 0), 2});  // too long: dropped
  ASSERT_TRUE(c.on_packet(header(2), &again, 30, ms(2)));
  std::vector<std::pair<Lane, Bytes>> got;
  while (auto m = c.pop_message()) got.emplace_back(m->lane, m->bytes);
  const std::vector<std::pair<Lane, Bytes>> want = {
      {Lane::ReliableOrdered, {1, 2}},
      {Lane::ReliableUnordered, {7}},
      {Lane::ReliableUnordered, {8}},
      {Lane::Unreliable, {9}},
  };
  EXPECT_EQ(got, want);
}

TEST(Connection, OversizeChunkBreaksTheLink) {
  auto c = make_conn();
  DataBody body;
  body.ordered.push_back({Bytes(385, 0), 0, true});
  // An unordered message that is too long is just dropped, but leaving out an ordered chunk would
  // leave a gap in the stream, so this is returned as an error.
  EXPECT_EQ(c.on_packet(header(1), &body, 400, ms(1)).error(), "reliable chunk too large");
}

TEST(Connection, SendDisconnectSendsThreeNumberedPackets) {
  auto c = make_conn();
  FakeSocket sock;
  c.send_disconnect("quit", ms(5), sock);
  auto packets = sent_packets(sock);
  ASSERT_EQ(packets.size(), 3u);
  // Each copy takes its own sequence number, so a receiver that filters by number does not count
  // the second and third as duplicates.
  for (std::uint16_t i = 0; i < 3; ++i) {
    const auto* d = packets[i].get<packet::Disconnect>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->header.seq, i + 1);
    EXPECT_EQ(d->reason, "quit");
  }
  EXPECT_EQ(c.next_seq(), 4);
  EXPECT_EQ(c.stats(ms(5)).packets_sent, 3u);
  c.update(Duration::from_secs(3));
  EXPECT_EQ(c.stats(Duration::from_secs(3)).lost, 0u) << "disconnect packets are not tracked";
}

TEST(DisconnectReasonText, FixedAndGivenTexts) {
  using R = conn::DisconnectReason;
  EXPECT_EQ(R::timeout().text(), "timeout");
  EXPECT_EQ(R::connect_timeout().text(), "connect timeout");
  EXPECT_EQ(R::overflow().text(), "overflow");
  EXPECT_EQ(R::replaced().text(), "replaced");
  // Remote and fixed reasons pass on the text they were given unchanged.
  EXPECT_EQ(R::remote("kicked").text(), "kicked");
  EXPECT_EQ(R::fixed("too many malformed packets").text(), "too many malformed packets");
}
