// Gameplay messages in bit streams; the layout is drawn in bv_gameplay/wire.hpp.
#include "bv_gameplay/wire.hpp"

#include <algorithm>
#include <cstdint>

#include "bv_base/result.hpp"

namespace bv_gameplay::wire {

using msg::ClientCmd;
using msg::HudMsg;
using msg::MsgKind;
using msg::ServerMsg;
using msg::Value;

namespace {

// Server message kinds that differ from the variant numbers.
constexpr std::uint8_t kKindCenterPrintLower = 16;
// The lower_case flag travels in the kind byte: a lower-case message has the same fields as its
// plain partner, so it needs no extra byte.
constexpr std::uint8_t kKindBottomPrintLower = 17;
constexpr std::uint8_t kKindSyncClockLower = 18;
constexpr std::uint8_t kKindVoteStatus = 19;
constexpr std::uint8_t kKindMapList = 20;

// Client command kinds.
constexpr std::uint8_t kCmdSpawnPlayer = 3;
constexpr std::uint8_t kCmdMessageSent = 4;
constexpr std::uint8_t kCmdTeamMessageSent = 5;
// First of a block of msg::kControlCmdCount kinds, one for each control command. The block has to
// end below kCmdCallVote, because get_client_cmd's switch would claim the overlapping numbers
// first.
constexpr std::uint8_t kCmdControl = 8;
constexpr std::uint8_t kCmdCallVote = 20;
// Takes two numbers, 21 for no and 22 for yes, which is why the next kind is 23.
constexpr std::uint8_t kCmdCastVote = 21;
constexpr std::uint8_t kCmdMapList = 23;

void put_u8(BitWriter& w, std::uint8_t v) { w.write_bits(v, 8); }

[[nodiscard]] Decoded<std::uint8_t> get_u8(BitReader& r) {
  // A failed read leaves the function here with its error, as BV_TRY does throughout the decoders.
  return static_cast<std::uint8_t>(BV_TRY(r.read_bits(8)));
}

void put_text(BitWriter& w, std::string_view text) { bv_net::msg::put_text(w, text); }

// Varints past 32 bits saturate instead of wrapping: a hostile count never reads as a small one.
[[nodiscard]] Decoded<std::uint32_t> get_u32_varint(BitReader& r) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(BV_TRY(r.read_varint()), UINT32_MAX));
}

// A fixed number of texts into the given fields, in order.
template <typename... Fields>
[[nodiscard]] Decoded<void> get_texts(BitReader& r, TextRx& rx, Fields&... fields) {
  // Fields are filled in the order of the arguments, so the argument list at each call is the wire
  // layout. When a read fails, the earlier fields are already set and the later ones are
  // untouched.
  for (std::string* field : {&fields...}) *field = BV_TRY(rx.get_text(r));
  return {};
}

// Writes the fields of a message kind but not its number, which put_server_msg has sent earlier.
// get_kind_fields reads the same fields in the same order, so a change here needs its match there;
// a slip would shift everything that follows.
void put_kind_fields(BitWriter& w, TextTx& tx, const MsgKind& kind) {
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, MsgKind::MsgClientJoin>) {
          put_value(w, tx, k.name);
          // The order must equal the argument list in get_kind_fields' case 0. These eight go as
          // plain text, while the name before them may be a table entry.
          for (const auto* t : {&k.id, &k.team, &k.named, &k.score, &k.total_score, &k.ai,
                                &k.admin, &k.super_admin}) {
            put_text(w, *t);
          }
        } else if constexpr (std::is_same_v<K, MsgKind::MsgClientDrop>) {
          put_value(w, tx, k.name);
          put_text(w, k.id);
        } else if constexpr (std::is_same_v<K, MsgKind::MsgClientKilled>) {
          put_value(w, tx, k.victim);
          put_value(w, tx, k.killer);
        } else if constexpr (std::is_same_v<K, MsgKind::MsgClientScoreChanged> ||
                             std::is_same_v<K, MsgKind::MsgTeamScoreChanged>) {
          // Here the id comes last, unlike MsgAddTeam, where it comes first.
          put_text(w, k.score);
          put_text(w, k.total_score);
          put_text(w, k.id);
        } else if constexpr (std::is_same_v<K, MsgKind::MsgAddTeam>) {
          put_text(w, k.id);
          put_value(w, tx, k.name);
          put_text(w, k.score);
          put_text(w, k.total_score);
        } else if constexpr (std::is_same_v<K, MsgKind::MsgLoadInfo>) {
          put_value(w, tx, k.info);
        } else if constexpr (std::is_same_v<K, MsgKind::MsgLoadInfoDone>) {
        } else if constexpr (std::is_same_v<K, MsgKind::MsgConnectionError>) {
          put_value(w, tx, k.error);
        } else if constexpr (std::is_same_v<K, MsgKind::MsgAdminForce>) {
          put_value(w, tx, k.text);
        } else {
          // Makes a kind without a branch of its own fail to compile instead of being sent as
          // Other. MsgLoadInfoDone has an empty branch for this reason.
          static_assert(std::is_same_v<K, MsgKind::Other>);
          put_value(w, tx, k.name);
          put_values(w, tx, k.args);
        }
      },
      kind.body);
}

// Expects a number already checked against MsgKind::kOther, because the default case takes
// everything above 9 as Other, a free name with a list of arguments.
[[nodiscard]] Decoded<MsgKind> get_kind_fields(BitReader& r, TextRx& rx, std::uint8_t number) {
  switch (number) {
    case 0: {
      MsgKind::MsgClientJoin k;
      k.name = BV_TRY(get_value(r, rx));
      BV_TRY(get_texts(r, rx, k.id, k.team, k.named, k.score, k.total_score, k.ai, k.admin,
                       k.super_admin));
      return k;
    }
    case 1: {
      MsgKind::MsgClientDrop k;
      k.name = BV_TRY(get_value(r, rx));
      BV_TRY(get_texts(r, rx, k.id));
      return k;
    }
    case 2: {
      // Victim first, then killer, each into its own local, so that the reads follow the order of
      // the stream.
      auto victim = BV_TRY(get_value(r, rx));
      auto killer = BV_TRY(get_value(r, rx));
      return MsgKind::MsgClientKilled{std::move(victim), std::move(killer)};
    }
    case 3: {
      MsgKind::MsgClientScoreChanged k;
      BV_TRY(get_texts(r, rx, k.score, k.total_score, k.id));
      return k;
    }
    case 4: {
      MsgKind::MsgTeamScoreChanged k;
      BV_TRY(get_texts(r, rx, k.score, k.total_score, k.id));
      return k;
    }
    case 5: {
      MsgKind::MsgAddTeam k;
      // The id is read apart from the scores because the name, a value that may come from the
      // table, lies between them.
      k.id = BV_TRY(rx.get_text(r));
      k.name = BV_TRY(get_value(r, rx));
      BV_TRY(get_texts(r, rx, k.score, k.total_score));
      return k;
    }
    case 6: {
      auto info = BV_TRY(get_value(r, rx));
      return MsgKind::MsgLoadInfo{std::move(info)};
    }
    case 7:
      return MsgKind::MsgLoadInfoDone{};
    case 8: {
      auto error = BV_TRY(get_value(r, rx));
      return MsgKind::MsgConnectionError{std::move(error)};
    }
    case 9: {
      auto text = BV_TRY(get_value(r, rx));
      return MsgKind::MsgAdminForce{std::move(text)};
    }
    default: {
      auto name = BV_TRY(get_value(r, rx));
      auto args = BV_TRY(get_values(r, rx));
      return MsgKind::Other{std::move(name), std::move(args)};
    }
  }
}

// Shared by the center and bottom prints, which differ in type but not in layout. lower_case comes
// from the caller, who knows it from the kind byte.
template <typename Print>
[[nodiscard]] Decoded<ServerMsg> get_print(BitReader& r, TextRx& rx, bool lower_case) {
  auto text = BV_TRY(get_value(r, rx));
  Print p{std::move(text), {}, {}, lower_case};
  BV_TRY(get_texts(r, rx, p.time, p.lines));
  return p;
}

[[nodiscard]] Decoded<ServerMsg> get_hud(BitReader& r, TextRx& rx) {
  const auto code = BV_TRY(get_u8(r));
  // Checked before the cast, so that has_text and HudMsg see a real kind.
  if (code >= HudMsg::kCount) return tl::unexpected(DecodeError::invalid("hud kind"));
  const auto kind = static_cast<HudMsg::Kind>(code);
  std::string text;
  // Kinds without a text send nothing here, not even an empty one. The writer asks the same
  // has_text, and both ends must agree on it or the stream goes out of step.
  if (HudMsg::has_text(kind)) {
    BV_TRY(get_texts(r, rx, text));
  }
  return HudMsg(kind, std::move(text));
}

[[nodiscard]] Decoded<ServerMsg> get_vote_status(BitReader& r, TextRx& rx) {
  ServerMsg::VoteStatus v;
  BV_TRY(get_texts(r, rx, v.text));
  // Same order as the writer's list. A count too large for 32 bits arrives as UINT32_MAX.
  for (auto* n : {&v.yes, &v.no, &v.voters, &v.seconds}) {
    *n = BV_TRY(get_u32_varint(r));
  }
  const auto vote = BV_TRY(get_u8(r));
  // 0 means the player has not voted, 1 no and 2 yes. A higher value also reads as no.
  if (vote != 0) v.vote = vote == 2;
  return v;
}

[[nodiscard]] Decoded<ServerMsg> get_map_list(BitReader& r, TextRx& rx) {
  const auto count = BV_TRY(bv_net::msg::get_count(r));
  ServerMsg::MapList list;
  list.maps.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    ServerMsg::MapEntry entry;
    // An entry joins the list after both of its texts were read; if one fails, the whole list is
    // given up.
    BV_TRY(get_texts(r, rx, entry.mission, entry.info));
    list.maps.push_back(std::move(entry));
  }
  return list;
}

}  // namespace

void put_value(BitWriter& w, TextTx& tx, const Value& v) {
  // A tagged text goes through the sender's table and a plain one is written directly. The
  // difference is not marked separately: get_value recovers it from whether the text came from the
  // table.
  if (v.is_tagged()) {
    tx.put(w, v.text);
  } else {
    put_text(w, v.text);
  }
}

[[nodiscard]] Decoded<Value> get_value(BitReader& r, TextRx& rx) {
  auto t = BV_TRY(rx.get(r));
  // from_table restores the tagged or plain case that put_value started from.
  return Value{t.from_table ? Value::Case::Tagged : Value::Case::Plain, std::move(t.text)};
}

void put_values(BitWriter& w, TextTx& tx, std::span<const Value> values) {
  // The count goes first, as get_values needs it to know where the list ends.
  w.write_varint(values.size());
  for (const Value& v : values) put_value(w, tx, v);
}

[[nodiscard]] Decoded<std::vector<Value>> get_values(BitReader& r, TextRx& rx) {
  const auto count = BV_TRY(bv_net::msg::get_count(r));
  std::vector<Value> values;
  values.reserve(static_cast<std::size_t>(count));
  // Read strictly in stream order, since every value starts where the last one ended. One failure
  // discards the values read so far.
  for (std::uint64_t i = 0; i < count; ++i) values.push_back(BV_TRY(get_value(r, rx)));
  return values;
}

// Writes a kind byte and then that kind's fields, with no length. The reader therefore has to know
// each layout exactly, and every branch has its counterpart in get_server_msg.
void put_server_msg(BitWriter& w, TextTx& tx, const ServerMsg& m) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ServerMsg::ServerMessage>) {
          put_u8(w, 0);
          // The kind's number goes ahead of the text, but its fields come after it in
          // put_kind_fields; the reader depends on this split.
          put_u8(w, static_cast<std::uint8_t>(v.kind.number()));
          put_value(w, tx, v.text);
          put_kind_fields(w, tx, v.kind);
        } else if constexpr (std::is_same_v<T, ServerMsg::ChatMessage>) {
          put_u8(w, 1);
          // Sender and pitch are always plain texts, while the voice and the text may use the
          // table.
          put_text(w, v.sender);
          put_value(w, tx, v.voice);
          put_text(w, v.pitch);
          put_value(w, tx, v.text);
          put_values(w, tx, v.args);
        } else if constexpr (std::is_same_v<T, ServerMsg::CenterPrint> ||
                             std::is_same_v<T, ServerMsg::BottomPrint>) {
          constexpr bool center = std::is_same_v<T, ServerMsg::CenterPrint>;
          // A lower-case print gets its own kind and any other the variant's number, so the reader
          // sees 16 instead of 2 for a center print and 17 instead of 3 for a bottom print.
          put_u8(w, v.lower_case ? (center ? kKindCenterPrintLower : kKindBottomPrintLower)
                                 : static_cast<std::uint8_t>(m.number()));
          put_value(w, tx, v.text);
          put_text(w, v.time);
          put_text(w, v.lines);
        } else if constexpr (std::is_same_v<T, ServerMsg::SyncClock>) {
          put_u8(w, v.lower_case ? kKindSyncClockLower : static_cast<std::uint8_t>(m.number()));
          put_text(w, v.time);
          put_text(w, v.running);
        } else if constexpr (std::is_same_v<T, ServerMsg::MissionStart> ||
                             std::is_same_v<T, ServerMsg::MissionEnd>) {
          // The two share a layout, so the number alone tells a start from an end.
          put_u8(w, static_cast<std::uint8_t>(m.number()));
          put_text(w, v.seq);
        } else if constexpr (std::is_same_v<T, ServerMsg::MissionStartPhase1>) {
          put_u8(w, static_cast<std::uint8_t>(m.number()));
          put_text(w, v.seq);
          put_text(w, v.mission);
          put_text(w, v.music);
        } else if constexpr (std::is_same_v<T, ServerMsg::MissionStartPhase2> ||
                             std::is_same_v<T, ServerMsg::MissionStartPhase3>) {
          put_u8(w, static_cast<std::uint8_t>(m.number()));
          put_text(w, v.seq);
          put_text(w, v.mission);
        } else if constexpr (std::is_same_v<T, ServerMsg::GameEnd>) {
          put_u8(w, static_cast<std::uint8_t>(m.number()));
          put_text(w, v.text);
        } else if constexpr (std::is_same_v<T, HudMsg>) {
          put_u8(w, static_cast<std::uint8_t>(m.number()));
          put_u8(w, v.code());
          // The condition has to match the one in get_hud.
          if (HudMsg::has_text(v.kind())) put_text(w, v.text());
        } else if constexpr (std::is_same_v<T, ServerMsg::VoteStatus>) {
          put_u8(w, kKindVoteStatus);
          put_text(w, v.text);
          for (const std::uint32_t n : {v.yes, v.no, v.voters, v.seconds}) w.write_varint(n);
          // An unset vote is 0, a no is 1 and a yes is 2, so all three states fit in one byte.
          put_u8(w, !v.vote ? 0 : *v.vote ? 2 : 1);
        } else if constexpr (std::is_same_v<T, ServerMsg::MapList>) {
          put_u8(w, kKindMapList);
          w.write_varint(v.maps.size());
          for (const auto& entry : v.maps) {
            put_text(w, entry.mission);
            put_text(w, entry.info);
          }
        } else {
          // ClearCenterPrint, ClearBottomPrint, GameStart: the kind alone.
          put_u8(w, static_cast<std::uint8_t>(m.number()));
        }
      },
      m.body);
}

// The inverse of put_server_msg. The first read that fails ends the decoding with its error, and
// no partly filled message is returned.
[[nodiscard]] Decoded<ServerMsg> get_server_msg(BitReader& r, TextRx& rx) {
  const auto kind = BV_TRY(get_u8(r));
  switch (kind) {
    case 0: {
      const auto number = BV_TRY(get_u8(r));
      auto text = BV_TRY(get_value(r, rx));
      // The text is read first: a tagged text enters the table even when the kind is bad.
      if (number > MsgKind::kOther) return tl::unexpected(DecodeError::invalid("message kind"));
      // The number is in range by now, as get_kind_fields requires.
      auto k = BV_TRY(get_kind_fields(r, rx, number));
      return ServerMsg::ServerMessage{std::move(text), std::move(k)};
    }
    case 1: {
      auto sender = BV_TRY(rx.get_text(r));
      auto voice = BV_TRY(get_value(r, rx));
      auto pitch = BV_TRY(rx.get_text(r));
      auto text = BV_TRY(get_value(r, rx));
      auto args = BV_TRY(get_values(r, rx));
      return ServerMsg::ChatMessage{std::move(sender), std::move(voice), std::move(pitch),
                                    std::move(text), std::move(args)};
    }
    // Both kinds lead to one reader, and the comparison turns the kind byte back into the
    // lower_case flag.
    case 2:
    case kKindCenterPrintLower:
      return get_print<ServerMsg::CenterPrint>(r, rx, kind == kKindCenterPrintLower);
    case 3:
    case kKindBottomPrintLower:
      return get_print<ServerMsg::BottomPrint>(r, rx, kind == kKindBottomPrintLower);
    case 4:
      return ServerMsg::ClearCenterPrint{};
    case 5:
      return ServerMsg::ClearBottomPrint{};
    case 6:
    case kKindSyncClockLower: {
      // The flag is set from the kind byte; the two empty texts are filled in by the next line.
      ServerMsg::SyncClock c{{}, {}, kind == kKindSyncClockLower};
      BV_TRY(get_texts(r, rx, c.time, c.running));
      return c;
    }
    case 7: {
      ServerMsg::MissionStart m;
      BV_TRY(get_texts(r, rx, m.seq));
      return m;
    }
    case 8: {
      ServerMsg::MissionEnd m;
      BV_TRY(get_texts(r, rx, m.seq));
      return m;
    }
    case 9: {
      ServerMsg::MissionStartPhase1 m;
      BV_TRY(get_texts(r, rx, m.seq, m.mission, m.music));
      return m;
    }
    case 10: {
      ServerMsg::MissionStartPhase2 m;
      BV_TRY(get_texts(r, rx, m.seq, m.mission));
      return m;
    }
    case 11: {
      ServerMsg::MissionStartPhase3 m;
      BV_TRY(get_texts(r, rx, m.seq, m.mission));
      return m;
    }
    case 12:
      return ServerMsg::GameStart{};
    case 13: {
      ServerMsg::GameEnd m;
      BV_TRY(get_texts(r, rx, m.text));
      return m;
    }
    case 14:
      return get_hud(r, rx);
    case kKindVoteStatus:
      return get_vote_status(r, rx);
    case kKindMapList:
      return get_map_list(r, rx);
    default:
      // Messages carry no length, so an unknown kind cannot be skipped and has to be an error.
      return tl::unexpected(DecodeError::invalid("server message kind"));
  }
}

// Takes no text table, unlike put_server_msg: the texts of a command are written out in full.
void put_client_cmd(BitWriter& w, const ClientCmd& c) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ClientCmd::PhaseAck>) {
          // Phases 1 to 3 become kinds 0 to 2. The clamp keeps other values inside that block:
          // phase 0 is sent as kind 0 and phase 7 as kind 2, where an unclamped 7 would give 6, a
          // kind the reader rejects.
          put_u8(w, static_cast<std::uint8_t>(std::clamp<std::uint8_t>(v.phase, 1, 3) - 1));
          put_text(w, v.seq);
        } else if constexpr (std::is_same_v<T, ClientCmd::SpawnPlayer>) {
          put_u8(w, kCmdSpawnPlayer);
        } else if constexpr (std::is_same_v<T, ClientCmd::MessageSent>) {
          put_u8(w, kCmdMessageSent);
          put_text(w, v.text);
        } else if constexpr (std::is_same_v<T, ClientCmd::TeamMessageSent>) {
          put_u8(w, kCmdTeamMessageSent);
          put_text(w, v.text);
        } else if constexpr (std::is_same_v<T, ClientCmd::Control>) {
          // Capped at the last control command, so that an out-of-range kind cannot spill into the
          // numbers after the block.
          const auto n = std::min<std::uint8_t>(static_cast<std::uint8_t>(v.kind),
                                                msg::kControlCmdCount - 1);
          put_u8(w, static_cast<std::uint8_t>(kCmdControl + n));
          w.write_varint(v.args.size());
          for (const auto& arg : v.args) put_text(w, arg);
        } else if constexpr (std::is_same_v<T, ClientCmd::CallVote>) {
          put_u8(w, kCmdCallVote);
          put_text(w, v.mission);
        } else if constexpr (std::is_same_v<T, ClientCmd::CastVote>) {
          // Any nonzero vote is sent as yes, so a value of 5 comes back from the reader as 1.
          put_u8(w, v.vote != 0 ? kCmdCastVote + 1 : kCmdCastVote);
        } else {
          // A new command type fails to compile here until it gets its own branch.
          static_assert(std::is_same_v<T, ClientCmd::MapList>);
          put_u8(w, kCmdMapList);
        }
      },
      c.body);
}

[[nodiscard]] Decoded<ClientCmd> get_client_cmd(BitReader& r) {
  TextRx rx;  // stays empty: a command's texts are all plain
  const auto kind = BV_TRY(get_u8(r));
  switch (kind) {
    case 0:
    case 1:
    case 2: {
      // Undoes the writer's minus one: kind 0 is phase 1 and kind 2 is phase 3.
      ClientCmd::PhaseAck a{static_cast<std::uint8_t>(kind + 1), {}};
      BV_TRY(get_texts(r, rx, a.seq));
      return a;
    }
    case kCmdSpawnPlayer:
      return ClientCmd::SpawnPlayer{};
    case kCmdMessageSent: {
      ClientCmd::MessageSent m;
      BV_TRY(get_texts(r, rx, m.text));
      return m;
    }
    case kCmdTeamMessageSent: {
      ClientCmd::TeamMessageSent m;
      BV_TRY(get_texts(r, rx, m.text));
      return m;
    }
    case kCmdCallVote: {
      ClientCmd::CallVote m;
      BV_TRY(get_texts(r, rx, m.mission));
      return m;
    }
    case kCmdCastVote:
    case kCmdCastVote + 1:
      // Gives 0 for kind 21 and 1 for kind 22.
      return ClientCmd::CastVote{static_cast<std::uint8_t>(kind - kCmdCastVote)};
    case kCmdMapList:
      return ClientCmd::MapList{};
    default:
      break;
  }
  // Tested after the switch because the block's size comes from msg::kControlCmdCount. A kind in
  // neither place, such as 6 or 7, ends in the error below.
  if (kind >= kCmdControl && kind < kCmdControl + msg::kControlCmdCount) {
    ClientCmd::Control c{static_cast<msg::ControlCmd>(kind - kCmdControl), {}};
    // The arguments are a count followed by that many plain texts, as the Control branch of
    // put_client_cmd writes them.
    const auto count = BV_TRY(bv_net::msg::get_count(r));
    c.args.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) c.args.push_back(BV_TRY(rx.get_text(r)));
    return c;
  }
  return tl::unexpected(DecodeError::invalid("client command kind"));
}

}  // namespace bv_gameplay::wire
