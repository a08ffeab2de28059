// The bit-stream form of gameplay messages: the one definition of their network format.
//
// Every field is a whole number of 8-bit units at whatever bit position the stream has reached
// (no alignment): u8 = 8 bits; varint = 7-bit groups, low group first, 0x80 set when another
// follows; text = a plain text (a short canonical integer by value, else inline with its
// length); Value = a text when plain, through the link's text table when tagged; list = varint
// count, then the items; count = a varint no larger than the whole bytes left.
//
// Server message: u8 kind, then
//   0  ServerMessage       u8 message kind 0..10 | Value text | message-kind fields (below)
//   1  ChatMessage         text sender | Value voice | text pitch | Value text | list of Value
//   2  CenterPrint         Value text | text time | text lines          (16: lower-case name)
//   3  BottomPrint         Value text | text time | text lines          (17: lower-case name)
//   4  ClearCenterPrint    -
//   5  ClearBottomPrint    -
//   6  SyncClock           text time | text running                     (18: lower-case name)
//   7  MissionStart        text seq
//   8  MissionEnd          text seq
//   9  MissionStartPhase1  text seq | text mission | text music
//   10 MissionStartPhase2  text seq | text mission
//   11 MissionStartPhase3  text seq | text mission
//   12 GameStart           -
//   13 GameEnd             text
//   14 Hud                 u8 HUD code 0..10 | text for codes 0..8
//   19 VoteStatus          text | varint yes | varint no | varint voters | varint seconds |
//                          u8 vote (0 absent, 1 no, 2 yes)
//   20 MapList             count n | n x (text mission | text info)
//   15 and 21..255 are not used.
// Message-kind fields: 0 MsgClientJoin Value | 8 texts; 1 MsgClientDrop Value | text;
//   2 MsgClientKilled Value | Value; 3, 4 score changes: 3 texts; 5 MsgAddTeam text | Value |
//   text | text; 6 MsgLoadInfo, 8 MsgConnectionError, 9 MsgAdminForce: Value;
//   7 MsgLoadInfoDone: -; 10 Other: Value name | list of Value.
//
// Client command: u8 kind, then (every text plain; no text table)
//   0, 1, 2  PhaseAck phase 1..3   text seq
//   3        SpawnPlayer           -
//   4        MessageSent           text
//   5        TeamMessageSent       text
//   8..13    Control 0..5          count n | n texts
//   20       CallVote              text
//   21, 22   CastVote no, yes      -
//   23       MapList               -
//
// A link's sending table must be read by the peer's receiving table in the order written.
#pragma once

#include <span>
#include <vector>

#include "bv_gameplay/msg.hpp"
#include "bv_net/bits.hpp"
#include "bv_net/error.hpp"
#include "bv_net/msg.hpp"

namespace bv_gameplay::wire {

using bv_net::bits::BitReader;
using bv_net::bits::BitWriter;
using bv_net::error::DecodeError;
using bv_net::error::Decoded;
using bv_net::msg::TextRx;
using bv_net::msg::TextTx;

// Appends a message. Never fails.
void put_server_msg(BitWriter& w, TextTx& tx, const msg::ServerMsg& m);
// Reads one message. Errors: "server message kind", "message kind", "hud kind", and those of
// the bit reader and the text table. Texts a failed message entered stay in the table.
[[nodiscard]] Decoded<msg::ServerMsg> get_server_msg(BitReader& r, TextRx& rx);

// Appends a command. Never fails; a phase or control number out of range is written as the
// nearest one in range (as `lower` names it), a vote other than 0 as yes.
void put_client_cmd(BitWriter& w, const msg::ClientCmd& c);
// Reads one command with a text table of its own, so a table text fails ("tagged text").
// Errors: "client command kind", and those of the bit reader and the text reader.
[[nodiscard]] Decoded<msg::ClientCmd> get_client_cmd(BitReader& r);

void put_value(BitWriter& w, TextTx& tx, const msg::Value& v);
[[nodiscard]] Decoded<msg::Value> get_value(BitReader& r, TextRx& rx);
void put_values(BitWriter& w, TextTx& tx, std::span<const msg::Value> values);
// The count may not exceed the whole bytes left ("count").
[[nodiscard]] Decoded<std::vector<msg::Value>> get_values(BitReader& r, TextRx& rx);

}  // namespace bv_gameplay::wire
