/*
 * Pins down the wire forms of texts, plain strings and counts, and the limits of the text table. A
 * tagged text opens with a varint whose low two bits pick its form: 0 inline bytes, 1 zig-zag
 * integer, 2 reference to a table index, 3 new table entry; the bits above hold the length, value
 * or index. TextTx and TextRx number new entries in the order they pass, so delivered messages
 * must be read in the order sent, or later references name the wrong text.
 */
#include "bv_net/msg.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;
using namespace bv_net::msg;
using Bytes = std::vector<std::uint8_t>;

namespace {
Bytes text_bytes(const std::string& text) {
  BitWriter w;
  put_text(w, text);
  return w.finish();
}
// The varint goes out as given, so its length may claim more bytes than the text has.
Bytes with_length(std::uint64_t tagged, const std::string& text) {
  BitWriter w;
  w.write_varint(tagged);
  w.write_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return w.finish();
}
}  // namespace

TEST(TaggedText, PutTextGoldenForms) {
  struct Case {
    std::string text;
    Bytes bytes;
  };
  // A text travels as an integer only when printing that integer gives back the same characters;
  // "+1", "007" and "-0" would lose some, so they stay inline.
  const Case cases[] = {
      {"42", {0xD1, 0x02}},  // zig-zag 84, (84 << 2) | 1 = 337
      {"-1", {0x05}},
      {"0", {0x01}},
      {"", {0x00}},
      {"ab", {0x08, 'a', 'b'}},
      {"+1", {0x08, '+', '1'}},
      {"007", {0x0C, '0', '0', '7'}},
      {"-0", {0x08, '-', '0'}},
      {"-", {0x04, '-'}},
      {"1.5", {0x0C, '1', '.', '5'}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_bytes(c.text), c.bytes) << c.text;
}

TEST(TaggedText, IntegerRangeLimits) {
  struct Case {
    std::string text;
    bool integer;
  };
  // -2^60 zig-zags to 2^61 - 1, below the value that keeps 2^60 inline, so its length is what
  // decides.
  const Case cases[] = {
      {"1152921504606846976", false},   // 2^60: zig-zag 2^61
      {"1152921504606846975", true},    // 2^60 - 1
      {"-1152921504606846976", false},  // -2^60 is 20 bytes long
      {"-115292150460684697", true},
      {"9999999999999999999", false},   // does not fit 64 bits
  };
  for (const auto& c : cases) {
    const auto bytes = text_bytes(c.text);
    BitReader r(bytes);
    const auto tag = r.read_varint().value() & 3;
    EXPECT_EQ(tag, c.integer ? 1u : 0u) << c.text;
    BitReader back(bytes);
    TextRx rx;
    EXPECT_EQ(rx.get_text(back).value(), c.text);
  }
}

TEST(TaggedText, TableSendsRepeatAsReference) {
  TextTx tx;
  BitWriter w;
  tx.put(w, "hello");
  tx.put(w, "hello");
  tx.put(w, "world");
  const auto bytes = w.finish();
  // 0x17 is (5 << 2) | 3, a new entry of five bytes; 0x02 is (0 << 2) | 2, a reference to index 0.
  // "world" then takes index 1.
  EXPECT_EQ(bytes, (Bytes{0x17, 'h', 'e', 'l', 'l', 'o', 0x02, 0x17, 'w', 'o', 'r', 'l', 'd'}));
  BitReader r(bytes);
  TextRx rx;
  for (const char* want : {"hello", "hello", "world"}) {
    auto got = rx.get(r);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->from_table);
    EXPECT_EQ(got->text, want);
  }
  EXPECT_EQ(rx.size(), 2u);
}

TEST(TaggedText, ReceiverTableIsCapped) {
  TextRx rx;
  BitWriter w;
  for (std::size_t i = 0; i < kTextTableCap; ++i) {
    // Written by hand because TextTx would send a repeated letter as a reference. The receiver
    // does not merge duplicates, so each entry takes a slot.
    w.write_varint((1u << 2) | 3);
    w.write_bits('a' + i % 26, 8);
  }
  w.write_varint((1u << 2) | 3);
  w.write_bits('z', 8);
  const auto bytes = w.finish();
  BitReader r(bytes);
  for (std::size_t i = 0; i < kTextTableCap; ++i) ASSERT_TRUE(rx.get(r).has_value()) << i;
  EXPECT_EQ(rx.get(r).error(), DecodeError::too_long());
  EXPECT_EQ(rx.size(), kTextTableCap);
}

TEST(TaggedText, SenderTableNeverOutgrowsReceiver) {
  // A long game sends many distinct texts; past the receiver's cap they must go inline, or every
  // later message carrying a new text would be refused by the peer.
  TextTx tx;
  TextRx rx;
  for (std::size_t i = 0; i < kTextTableCap + 50; ++i) {
    BitWriter w;
    const std::string text = "player " + std::to_string(i);
    tx.put(w, text);
    // Below the cap this second copy is a reference; past it both copies go inline and neither
    // table grows.
    tx.put(w, text);
    const auto bytes = w.finish();
    BitReader r(bytes);
    for (int copy = 0; copy < 2; ++copy) {
      auto got = rx.get(r);
      ASSERT_TRUE(got.has_value()) << i << ": " << got.error().message();
      EXPECT_EQ(got->text, text);
    }
  }
  EXPECT_EQ(tx.size(), kTextTableCap);
  EXPECT_EQ(rx.size(), kTextTableCap);
  BitWriter w;
  // This was the fourth text sent, hence index 3 and the single byte 14.
  tx.put(w, "player 3");
  EXPECT_EQ(w.finish(), (Bytes{(3u << 2) | 2})) << "known texts still go by reference";
}

TEST(TaggedText, RollbackKeepsSenderInStepWithReceiver) {
  // Message 1 is sent; message 2 is refused by the link and rolled back; message 3 repeats
  // a text of the refused message, which must travel as a new entry again.
  TextTx tx;
  TextRx rx;
  const auto send = [&](std::initializer_list<const char*> texts) {
    BitWriter w;
    for (const char* t : texts) tx.put(w, t);
    return w.finish();
  };
  const auto first = send({"alpha"});
  const auto mark = tx.checkpoint();
  (void)send({"beta", "alpha", "gamma"});
  EXPECT_EQ(tx.size(), 3u);
  tx.rollback(mark);
  EXPECT_EQ(tx.size(), 1u);
  // "gamma" now takes index 1 and "beta" index 2, the reverse of the refused message, so an index
  // left over from that one would fetch the wrong text.
  const auto third = send({"gamma", "alpha", "beta"});
  for (const auto& bytes : {first, third}) {
    BitReader r(bytes);
    while (r.bits_left() >= 8) ASSERT_TRUE(rx.get(r).has_value());
  }
  EXPECT_EQ(rx.size(), 3u);
  BitWriter w;
  tx.put(w, "beta");
  const auto bytes = w.finish();
  BitReader r(bytes);
  EXPECT_EQ(rx.get(r).value().text, "beta") << "indexes agree after the rollback";
  // A mark past the end, or the current one, changes nothing.
  tx.rollback(TextTx::Checkpoint{99});
  tx.rollback(tx.checkpoint());
  EXPECT_EQ(tx.size(), 3u);
}

TEST(TaggedText, ReceiveErrors) {
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeError error;
  };
  const Case cases[] = {
      {"reference to unknown index", {(5u << 2) | 2}, DecodeError::invalid("unknown text")},
      {"inline text cut short", with_length((4u << 2) | 0, "ab"), DecodeError::end()},
      {"new entry cut short", with_length((4u << 2) | 3, "ab"), DecodeError::end()},
      {"no varint", {}, DecodeError::end()},
  };
  for (const auto& c : cases) {
    TextRx rx;
    BitReader r(c.bytes);
    auto got = rx.get(r);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
    EXPECT_EQ(rx.size(), 0u) << c.name << ": a failed read leaves the table as it was";
  }
}

TEST(TaggedText, GetTextRefusesTableFormsButKeepsNewEntry) {
  const auto bytes = with_length((2u << 2) | 3, "hi");
  TextRx rx;
  BitReader r(bytes);
  // The entry is stored before the refusal, so it uses up an index just as it does at the sender
  // and later references still match.
  EXPECT_EQ(rx.get_text(r).error(), DecodeError::invalid("tagged text"));
  EXPECT_EQ(rx.size(), 1u);
}

TEST(TaggedText, IntegerTagRendersNegativeAndLargeValues) {
  // Any payload decodes, also values put_text would never send as integers.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0"}, {1, "-1"}, {2, "1"}, {(1ull << 61), "1152921504606846976"}};
  // Even z means z / 2 and odd z means -(z + 1) / 2, so 2^61 gives 2^60. Its header (2^61 << 2) |
  // 1 still fits 64 bits.
  for (const auto& [z, text] : cases) {
    BitWriter w;
    w.write_varint((z << 2) | 1);
    const auto bytes = w.finish();
    BitReader r(bytes);
    TextRx rx;
    EXPECT_EQ(rx.get_text(r).value(), text);
  }
}

TEST(StringCodec, RoundTripAndInvalidUtf8) {
  BitWriter w;
  w.write_bool(true);  // strings need no byte alignment
  put_str(w, "tank \xC3\xA9");
  // The literal is split because the hex escape would otherwise take "b" as another digit.
  put_str(w, std::string("a\xFF" "b\xE2\x82", 5));
  const auto bytes = w.finish();
  BitReader r(bytes);
  ASSERT_TRUE(r.read_bool().value());
  EXPECT_EQ(get_str(r).value(), "tank \xC3\xA9");
  // The lone 0xFF and the cut-off sequence 0xE2 0x82 become one U+FFFD each, so the two cut-off
  // bytes do not give two.
  EXPECT_EQ(get_str(r).value(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(StringCodec, GetCountChecksWholeBytesLeft) {
  for (int left : {4, 5}) {
    BitWriter w;
    // A count may not exceed the whole bytes left: 5 passes with 5 bytes and fails with 4, so a
    // short message cannot claim a huge number of elements.
    w.write_varint(5);
    for (int i = 0; i < left; ++i) w.write_bits(0, 8);
    const auto bytes = w.finish();
    BitReader r(bytes);
    auto c = get_count(r);
    if (left == 4) {
      EXPECT_EQ(c.error(), DecodeError::invalid("count"));
    } else {
      EXPECT_EQ(c.value(), 5u);
    }
  }
}
