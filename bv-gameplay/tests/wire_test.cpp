/*
 * Fixes the exact bytes of gameplay messages in both directions and the errors for malformed
 * input. Server messages may send a tagged text once in full and afterwards by number, so the
 * sender's and the receiver's tables must see the same messages in the same order. Client commands
 * have no such table and carry their texts inline. Round trips check that what was written is read
 * back as the same value.
 */
#include "bv_gameplay/wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace bv_gameplay::msg;
using namespace bv_gameplay::wire;
using Bytes = std::vector<std::uint8_t>;

namespace {

// P makes a value whose text is sent inline, T one whose text goes through the table; the two stay
// distinct even for equal text.
Value P(std::string text) { return Value::plain(std::move(text)); }
Value T(std::string text) { return Value::tagged(std::move(text)); }

// The table comes from the caller because it outlives a message: encoding the same message twice
// with one table gives different bytes.
Bytes server_bytes(TextTx& tx, const ServerMsg& m) {
  BitWriter w;
  put_server_msg(w, tx, m);
  return w.finish();
}

Bytes client_bytes(const ClientCmd& c) {
  BitWriter w;
  put_client_cmd(w, c);
  return w.finish();
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes ascii(std::string_view text) { return Bytes(text.begin(), text.end()); }

const std::string kKillText = "%1 has been eliminated by %2!";

}  // namespace

// These bytes are the network format: a change here breaks every peer of an older build.
TEST(GameplayWire, ServerMessageGoldenBytes) {
  TextTx tx;
  const ServerMsg kill =
      ServerMsg::ServerMessage{T(kKillText), MsgKind::MsgClientKilled{P("A"), P("B")}};
  // kind 0, message kind 2, the text as a new table entry ((29 << 2) | 3), two inline texts.
  EXPECT_EQ(server_bytes(tx, kill),
            concat(concat({0x00, 0x02, 0x77}, ascii(kKillText)), {0x04, 'A', 0x04, 'B'}));
  EXPECT_EQ(server_bytes(tx, kill), (Bytes{0x00, 0x02, 0x02, 0x04, 'A', 0x04, 'B'}))
      << "the second time the text goes by its table number";

  // A new table makes "Hi" a first use again. The flag of CenterPrint has no byte of its own but
  // selects the kind, 0x10 or 0x02.
  TextTx fresh;
  const ServerMsg print = ServerMsg::CenterPrint{T("Hi"), "3", "1", true};
  EXPECT_EQ(server_bytes(fresh, print), (Bytes{0x10, 0x0B, 'H', 'i', 0x19, 0x09}));
  EXPECT_EQ(server_bytes(fresh, ServerMsg::CenterPrint{T("Hi"), "3", "1", false}),
            (Bytes{0x02, 0x02, 0x19, 0x09}));

  struct Case {
    const char* name;
    ServerMsg msg;
    Bytes bytes;
  };
  // Texts that are whole numbers are packed: the value is zigzag coded, shifted by two and marked
  // with 1. "120" becomes 240, then 961, which as a varint is 0xC1 0x07; "-1" becomes 1, then
  // 0x05. The vote byte is 0 for no vote and 2 for yes.
  const Case cases[] = {
      {"vote status", ServerMsg::VoteStatus{"Map2", 2, 1, 4, 30, true},
       {0x13, 0x10, 'M', 'a', 'p', '2', 0x02, 0x01, 0x04, 0x1E, 0x02}},
      {"vote status, no vote", ServerMsg::VoteStatus{"", 0, 0, 0, 300, std::nullopt},
       {0x13, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x02, 0x00}},
      {"hud score 120", HudMsg(HudMsg::Kind::Score, "120"), {0x0E, 0x06, 0xC1, 0x07}},
      {"hud solo game over", HudMsg(HudMsg::Kind::SoloGameOver), {0x0E, 0x0A}},
      {"sync clock lower case", ServerMsg::SyncClock{"-1", "", true}, {0x12, 0x05, 0x00}},
      {"map list", ServerMsg::MapList{{{"a", "7"}}}, {0x14, 0x01, 0x04, 'a', 0x39}},
      {"game start", ServerMsg::GameStart{}, {0x0C}},
      {"other kind", ServerMsg::ServerMessage{P(""), MsgKind::Other{P("X"), {P("1")}}},
       {0x00, 0x0A, 0x00, 0x04, 'X', 0x01, 0x09}},
  };
  for (const auto& c : cases) {
    // A table per row keeps the expected bytes independent of the rows before it.
    TextTx t;
    EXPECT_EQ(server_bytes(t, c.msg), c.bytes) << c.name;
  }
}

TEST(GameplayWire, ClientCommandGoldenBytes) {
  using C = ClientCmd;
  struct Case {
    const char* name;
    ClientCmd cmd;
    Bytes bytes;
  };
  // The phase and the vote are folded into the kind byte: phases 1 to 3 are 0x00 to 0x02, with
  // other values clamped to that range, and no and yes are 0x15 and 0x16. A control command is its
  // kind, an argument count and then the arguments.
  const Case cases[] = {
      {"phase 1 ack", C::PhaseAck{1, "7"}, {0x00, 0x39}},
      {"phase 2 ack", C::PhaseAck{2, "7"}, {0x01, 0x39}},
      {"phase 0 is written as 1", C::PhaseAck{0, "7"}, {0x00, 0x39}},
      {"phase 9 is written as 3", C::PhaseAck{9, "7"}, {0x02, 0x39}},
      {"spawn", C::SpawnPlayer{}, {0x03}},
      {"message", C::MessageSent{"hi"}, {0x04, 0x08, 'h', 'i'}},
      {"team message", C::TeamMessageSent{""}, {0x05, 0x00}},
      {"control", C::Control{ControlCmd::CycleTank, {"a", "12"}}, {0x0C, 0x02, 0x04, 'a', 0x61}},
      {"toggle AI", C::Control{ControlCmd::TogglePlayerAI, {}}, {0x0D, 0x00}},
      {"call vote", C::CallVote{"x"}, {0x14, 0x04, 'x'}},
      {"vote no", C::CastVote{0}, {0x15}},
      {"vote yes", C::CastVote{1}, {0x16}},
      {"map list", C::MapList{}, {0x17}},
  };
  for (const auto& c : cases) EXPECT_EQ(client_bytes(c.cmd), c.bytes) << c.name;
}

TEST(GameplayWire, ClientCommandsReadBack) {
  using C = ClientCmd;
  const ClientCmd cmds[] = {
      C::PhaseAck{1, "12"},  C::PhaseAck{3, "x"}, C::SpawnPlayer{},
      C::MessageSent{"\xC3\xA9t\xC3\xA9"}, C::TeamMessageSent{"-5"},
      C::Control{ControlCmd::ToggleCamera, {"", "b"}}, C::Control{ControlCmd::TogglePlayerAI, {}},
      C::CallVote{"arena"}, C::CastVote{0}, C::CastVote{1}, C::MapList{}};
  BitWriter w;
  w.write_bool(true);  // commands need no byte alignment
  // Written back to back, so a reader that takes one bit too many or too few spoils the commands
  // after it. Clamped phases are left out because they would not compare equal.
  for (const auto& c : cmds) put_client_cmd(w, c);
  const auto bytes = w.finish();
  BitReader r(bytes);
  ASSERT_TRUE(r.read_bool().value());
  for (const auto& c : cmds) {
    auto got = get_client_cmd(r);
    ASSERT_TRUE(got.has_value()) << c.lower().name << ": " << got.error().message();
    EXPECT_EQ(*got, c);
  }
}

TEST(GameplayWire, ServerReadErrors) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;  // the display text
  };
  // Counts are checked against the bytes left before the elements are read, so a list claiming 5
  // entries with two bytes remaining fails as "count" and not as "end of data". Kind 21 is the
  // first value past the map list's 0x14.
  const Case cases[] = {
      {"kind 15", {15}, "server message kind"},
      {"kind 21", {21}, "server message kind"},
      {"kind 255", {255}, "server message kind"},
      {"message kind 11", {0x00, 11, 0x00}, "message kind"},
      {"hud code 11", {0x0E, 11}, "hud kind"},
      {"hud code 255", {0x0E, 255}, "hud kind"},
      {"text field from the table", {0x07, (1 << 2) | 3, '4'}, "tagged text"},
      {"unknown table number", {0x02, (3 << 2) | 2}, "unknown text"},
      {"map list count past the bytes left", {0x14, 0x05, 0x00, 0x00}, "count"},
      {"chat args count past the bytes left", {0x01, 0x01, 0x00, 0x01, 0x00, 0x09}, "count"},
      {"other args count past the bytes left", {0x00, 0x0A, 0x00, 0x00, 0x7F}, "count"},
      {"empty", {}, "end of data"},
      {"cut in the middle", {0x09, 0x01, 0x04}, "end of data"},
      {"vote status without its vote byte", {0x13, 0x00, 0x00, 0x00, 0x00, 0x00}, "end of data"},
  };
  for (const auto& c : cases) {
    BitReader r(c.bytes);
    TextRx rx;
    auto got = get_server_msg(r, rx);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
  }
}

// The sender has already numbered the text, so the receiver must store it even though the message
// is rejected; otherwise later references would point at the wrong entries.
TEST(GameplayWire, BadMessageKindComesAfterTheTextEnteredTheTable) {
  const Bytes bytes = {0x00, 11, (2 << 2) | 3, 'h', 'i'};
  BitReader r(bytes);
  TextRx rx;
  EXPECT_EQ(get_server_msg(r, rx).error(), DecodeError::invalid("message kind"));
  EXPECT_EQ(rx.size(), 1u);
}

TEST(GameplayWire, ClientReadErrors) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  };
  // Kinds 6, 7, 14 and 19 are gaps between used values, and 24 is the first past 0x17. New table
  // entries and references are both refused, with different errors.
  const Case cases[] = {
      {"kind 6", {6}, "client command kind"},
      {"kind 7", {7}, "client command kind"},
      {"kind 14", {14}, "client command kind"},
      {"kind 19", {19}, "client command kind"},
      {"kind 24", {24}, "client command kind"},
      {"kind 255", {255}, "client command kind"},
      {"text through a table", {0x04, (1 << 2) | 3, 'x'}, "tagged text"},
      {"table reference", {0x04, (0 << 2) | 2}, "unknown text"},
      {"control count past the bytes left", {0x08, 0x03, 0x00}, "count"},
      {"phase ack without seq", {0x00}, "end of data"},
  };
  for (const auto& c : cases) {
    BitReader r(c.bytes);
    auto got = get_client_cmd(r);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().message(), c.error) << c.name;
  }
}

TEST(GameplayWire, VoteStatusNumbersSaturateAndOddVoteBytesReadAsNo) {
  // Built by hand, as a VoteStatus cannot hold counts above 32 bits or a vote byte of 7. The two
  // oversized numbers must come out as UINT32_MAX, not as their low bits, which would be 0.
  BitWriter w;
  w.write_bits(19, 8);
  bv_net::msg::put_text(w, "m");
  for (std::uint64_t n : {std::uint64_t{3}, std::uint64_t{UINT32_MAX} + 1, std::uint64_t{0},
                          std::uint64_t{1} << 40}) {
    w.write_varint(n);
  }
  w.write_bits(7, 8);
  const auto bytes = w.finish();
  BitReader r(bytes);
  TextRx rx;
  const auto got = get_server_msg(r, rx);
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, ServerMsg(ServerMsg::VoteStatus{"m", 3, UINT32_MAX, 0, UINT32_MAX, false}));
}

TEST(GameplayWire, ValueListsKeepCases) {
  // Plain and tagged forms of the same text sit side by side, and "12" could be packed as a
  // number, so losing the distinction would show as a mismatch.
  const std::vector<Value> values{P(""), T(""), P("12"), T("12"), P("x"), T("x"), T("x")};
  TextTx tx;
  BitWriter w;
  put_values(w, tx, values);
  const auto bytes = w.finish();
  BitReader r(bytes);
  TextRx rx;
  EXPECT_EQ(get_values(r, rx).value(), values);
  // Three entries for four tagged values: the second "x" refers to the first one's entry.
  EXPECT_EQ(rx.size(), 3u);
}
