// Server messages and client commands in their script form.
#include "bv_gameplay/msg.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "script_args.hpp"

namespace bv_gameplay::msg {

namespace {

// Script names by ServerMsg variant number.
constexpr std::array<std::string_view, std::variant_size_v<ServerMsg::Variant>> kServerNames = {
    "ServerMessage",      "ChatMessage",        "CenterPrint",        "BottomPrint",
    "ClearCenterPrint",   "ClearBottomPrint",   "SyncClock",          "MissionStart",
    "MissionEnd",         "MissionStartPhase1", "MissionStartPhase2", "MissionStartPhase3",
    "GameStart",          "GameEnd",            "BVClient",           "VoteStatus",
    "MapList"};

// control_name() indexes this table with the numeric value of a ControlCmd, so the entries have to
// stand in the order of that enum.
constexpr std::array<std::string_view, kControlCmdCount> kControlNames = {
    "ToggleCamera", "DropPlayerAtCamera", "DropCameraAtPlayer",
    "SelectObject", "CycleTank",          "TogglePlayerAI"};

// Least number of arguments of a lowered ServerMessage: the type, the text, then the kind's own
// arguments. With this length a kind that has two arguments is followed by eleven default Values.
constexpr std::size_t kServerMessagePad = 15;
// Least number of arguments of a lowered ChatMessage, counting its four fixed ones.
constexpr std::size_t kChatMessagePad = 14;

// Only lengthens the list; one that already has n or more arguments is left as it is, so no
// argument is cut off. The added Values are empty plain ones, which trimmed() takes away again.
void pad(std::vector<Value>& args, std::size_t n) {
  if (args.size() < n) args.resize(n);
}

// The buffer has room for the 20 digits of the largest 64-bit number, so to_chars cannot run out
// of space. It writes no terminator, hence the string is built from the two pointers.
std::string decimal(std::uint64_t n) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  return std::string(buf, end);
}

// An optional "+", then decimal digits only, within 32 bits; anything else reads as 0.
std::uint32_t parse_count(std::string_view text) {
  // One sign at most is dropped: "+7" reads as 7, but "++7" still has a sign left for the digit
  // test and reads as 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint32_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    // Worked out in 64 bits so that a result past 32 bits is noticed before it is narrowed:
    // 429496729 followed by a 5 gives 4294967295 and passes, followed by a 6 it gives 4294967296
    // and the whole text reads as 0.
    const std::uint64_t next = std::uint64_t{n} * 10 + static_cast<std::uint32_t>(c - '0');
    if (next > UINT32_MAX) return 0;
    n = static_cast<std::uint32_t>(next);
  }
  return n;
}

// Compares two lists without their trailing empty plain values, so a padded list equals the short
// one it came from. An empty value between others still counts.
bool same_args(std::span<const Value> a, std::span<const Value> b) {
  const auto ta = trimmed(a);
  const auto tb = trimmed(b);
  return std::equal(ta.begin(), ta.end(), tb.begin(), tb.end());
}

// A named kind is kept only if its args() reproduce the arguments it was read from. A plain type,
// an unknown name, or arguments the kind has no field for (a third non-empty one on MsgClientDrop,
// say) end up as Other, which holds the type and arguments as they came, less the trailing
// empties.
MsgKind parse_kind(const Value& type, std::span<const Value> kind_args) {
  if (type.is_tagged()) {
    if (auto named = MsgKind::from_args(type.text, kind_args);
        named && same_args(named->args(), kind_args)) {
      return std::move(*named);
    }
  }
  const auto kept = trimmed(kind_args);
  return MsgKind::Other{type, std::vector<Value>(kept.begin(), kept.end())};
}

// The typed message of variant `number` read from the arguments; the caller checks that it
// lowers back to them.
std::optional<ServerMsg> build(std::size_t number, bool lower_case, std::span<const Value> args) {
  const ArgReader a(args);
  using M = ServerMsg;
  // The case numbers are positions in kServerNames and variant numbers of ServerMsg at once, so a
  // change to the order of one has to be made in all three. The caller passes a number inside the
  // table, which leaves only 16, MapList, for the default.
  switch (number) {
    case 0:
      // The script form has the type first and the text second, while the struct takes the text
      // first.
      return M::ServerMessage{a.value(1), parse_kind(a.value(0), a.from(2))};
    case 1: {
      // Trimmed so that the padding lower() adds is not stored as arguments of the message.
      const auto rest = trimmed(a.from(4));
      return M::ChatMessage{a.text(0), a.value(1), a.text(2), a.value(3),
                            std::vector<Value>(rest.begin(), rest.end())};
    }
    case 2:
      return M::CenterPrint{a.value(0), a.text(1), a.text(2), lower_case};
    case 3:
      return M::BottomPrint{a.value(0), a.text(1), a.text(2), lower_case};
    case 4:
      return M::ClearCenterPrint{};
    case 5:
      return M::ClearBottomPrint{};
    case 6:
      return M::SyncClock{a.text(0), a.text(1), lower_case};
    case 7:
      return M::MissionStart{a.text(0)};
    case 8:
      return M::MissionEnd{a.text(0)};
    case 9:
      return M::MissionStartPhase1{a.text(0), a.text(1), a.text(2)};
    case 10:
      return M::MissionStartPhase2{a.text(0), a.text(1)};
    case 11:
      return M::MissionStartPhase3{a.text(0), a.text(1)};
    case 12:
      return M::GameStart{};
    case 13:
      return M::GameEnd{a.text(0)};
    case 14: {
      // The first argument names the HUD command. Without this test front() and subspan(1) would
      // be undefined on an empty list.
      if (args.empty()) return std::nullopt;
      std::vector<std::string> texts;
      for (const Value& v : args.subspan(1)) texts.push_back(v.text);
      // decode() looks at the first text only; further non-empty texts are lost here and make the
      // comparison in parse() fail.
      auto hud = HudMsg::decode(args.front().text, texts);
      if (!hud) return std::nullopt;
      return ServerMsg(std::move(*hud));
    }
    case 15: {
      M::VoteStatus v{a.text(0), parse_count(a.text(1)), parse_count(a.text(2)),
                      parse_count(a.text(3)), parse_count(a.text(4)), std::nullopt};
      // Only an exact "1" or "0" sets the vote. Any other text leaves it unset, lower() then
      // writes no sixth argument, and parse() rejects the message unless that text was empty.
      if (const auto vote = a.text(5); vote == "1" || vote == "0") v.vote = vote == "1";
      return v;
    }
    default: {
      M::MapList list;
      // Maps come as pairs of mission and info. With an odd count the last info reads as empty,
      // and since trailing empties are ignored the list still lowers back to the same arguments.
      for (std::size_t i = 0; i < args.size(); i += 2) {
        list.maps.push_back({a.text(i), a.text(i + 1)});
      }
      return list;
    }
  }
}

// `text` with "%1".."%9" replaced by the texts of the entries after it; see received().
std::string expand(std::string_view text, std::span<const Received> after) {
  std::string out;
  out.reserve(text.size());
  // Bytes put in by placeholders so far. The limit is shared by all placeholders of one call, so a
  // text that repeats "%1" many times cannot grow without bound; literal text does not count.
  std::size_t inserted = 0;
  // '%' and digits are ASCII, so walking bytes walks characters: no byte of a multi-byte
  // UTF-8 character can be mistaken for them.
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    // The length is tested before the next byte is read. A "%" at the end and a "%0" are copied
    // like ordinary text.
    if (c == '%' && k + 1 < text.size() && text[k + 1] >= '1' && text[k + 1] <= '9') {
      const auto d = static_cast<std::size_t>(text[k + 1] - '0');
      ++k;
      // "%1" stands for after[0]. A placeholder without an entry disappears: with the single entry
      // "Bo", the text "%1 hit %2" becomes "Bo hit ".
      if (d <= after.size()) {
        // The inserted text is not scanned again, since the loop walks `text` alone. The size of
        // the piece is what gets counted, as it can be shorter than the entry.
        const auto piece =
            bv_base::utf8::prefix(after[d - 1].text, kMaxInsertedBytes - inserted);
        out.append(piece);
        inserted += piece.size();
      }
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

Value s(std::string_view text) { return Value::plain(std::string(text)); }

// Returns a view into the caller's storage, valid only as long as that is. Only the end is
// shortened: "a", "", "b", "" keeps its first three values.
std::span<const Value> trimmed(std::span<const Value> args) {
  std::size_t n = args.size();
  while (n > 0 && args[n - 1].is_empty_plain()) --n;
  return args.first(n);
}

// The counterpart of build(): each branch has to write its arguments in the positions build()
// reads them from, otherwise parse() rejects that message. Types without a branch, such as
// GameStart, have no arguments.
Command ServerMsg::lower() const {
  Command cmd{kServerNames[number()], {}};
  auto& out = cmd.args;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ServerMessage>) {
          out.push_back(m.kind.type());
          out.push_back(m.text);
          auto kind_args = m.kind.args();
          out.insert(out.end(), kind_args.begin(), kind_args.end());
          pad(out, kServerMessagePad);
        } else if constexpr (std::is_same_v<T, ChatMessage>) {
          out = {s(m.sender), m.voice, s(m.pitch), m.text};
          out.insert(out.end(), m.args.begin(), m.args.end());
          pad(out, kChatMessagePad);
        } else if constexpr (std::is_same_v<T, CenterPrint> || std::is_same_v<T, BottomPrint>) {
          // The spelling changes the command's name only; the arguments are the same for both.
          if (m.lower_case) {
            cmd.name = std::is_same_v<T, CenterPrint> ? "centerPrint" : "bottomPrint";
          }
          out = {m.text, s(m.time), s(m.lines)};
        } else if constexpr (std::is_same_v<T, SyncClock>) {
          out = {s(m.time)};
          if (m.lower_case) cmd.name = "syncClock";
          // The capitalised form writes the second argument even when it is empty, the lower-case
          // form only when there is something in it.
          if (!m.lower_case || !m.running.empty()) out.push_back(s(m.running));
        } else if constexpr (std::is_same_v<T, MissionStart> || std::is_same_v<T, MissionEnd>) {
          out = {s(m.seq)};
        } else if constexpr (std::is_same_v<T, MissionStartPhase1>) {
          out = {s(m.seq), s(m.mission), s(m.music)};
        } else if constexpr (std::is_same_v<T, MissionStartPhase2> ||
                             std::is_same_v<T, MissionStartPhase3>) {
          out = {s(m.seq), s(m.mission)};
        } else if constexpr (std::is_same_v<T, GameEnd>) {
          out = {s(m.text)};
        } else if constexpr (std::is_same_v<T, HudMsg>) {
          out = {s(m.name())};
          // A kind without text sends its name alone.
          if (HudMsg::has_text(m.kind())) out.push_back(s(m.text()));
        } else if constexpr (std::is_same_v<T, VoteStatus>) {
          out = {s(m.text), Value::plain(decimal(m.yes)), Value::plain(decimal(m.no)),
                 Value::plain(decimal(m.voters)), Value::plain(decimal(m.seconds))};
          // A missing vote is shown by a missing sixth argument, not by an empty one.
          if (m.vote) out.push_back(s(*m.vote ? "1" : "0"));
        } else if constexpr (std::is_same_v<T, MapList>) {
          for (const auto& entry : m.maps) {
            out.push_back(s(entry.mission));
            out.push_back(s(entry.info));
          }
        }
      },
      body);
  return cmd;
}

// Finds the name without regard to case, builds the typed message and lowers it again. A message
// whose arguments do not survive that round trip gives nullopt, just like an unknown name, so a
// caller never gets a typed message that has silently lost an argument.
std::optional<ServerMsg> ServerMsg::parse(std::string_view name, std::span<const Value> args) {
  if (name.empty()) return std::nullopt;
  std::size_t number = kServerNames.size();
  for (std::size_t i = 0; i < kServerNames.size(); ++i) {
    if (bv_base::text::iequals(name, kServerNames[i])) {
      number = i;
      break;
    }
  }
  if (number == kServerNames.size()) return std::nullopt;
  // This comparison does respect case, unlike the lookup above: "centerprint" is accepted, but
  // lowers to "CenterPrint".
  const bool lower_case = name == "centerPrint" || name == "bottomPrint" || name == "syncClock";
  auto msg = build(number, lower_case, args);
  if (!msg || !same_args(msg->lower().args, args)) return std::nullopt;
  return msg;
}

// Gives the arguments as texts with their placeholders filled in. Trailing empties are dropped
// first, so a placeholder that points at one of them finds no entry.
std::vector<Received> ServerMsg::received() const {
  const Command cmd = lower();
  const auto args = trimmed(cmd.args);
  std::vector<Received> out;
  out.reserve(args.size());
  for (const Value& v : args) {
    if (v.is_tagged()) {
      out.push_back({v.text, true});
      continue;
    }
    std::string text;
    text.reserve(v.text.size());
    for (const char c : v.text) {
      // The \x01 byte is removed from plain texts only; a tagged text is taken over unchanged
      // above.
      if (c != '\x01') text.push_back(c);
    }
    out.push_back({std::move(text), false});
  }
  // Back to front, so an entry's placeholders take the already rebuilt texts after it.
  for (std::size_t i = out.size(); i-- > 0;) {
    // With the entries "%1 left %2" (tagged), "<%1>" (tagged) and "Red" (plain), the second
    // becomes "<Red>" first and the first then becomes "<Red> left Red". Plain texts are not
    // expanded, so a "%1" typed by a player stays as it is.
    if (out[i].tagged) out[i].text = expand(out[i].text, std::span(out).subspan(i + 1));
  }
  return out;
}

// A value outside the enum gives the last name of the table instead of an index past its end.
std::string_view control_name(ControlCmd cmd) {
  const auto n = static_cast<std::uint8_t>(cmd);
  return kControlNames[n < kControlCmdCount ? n : kControlCmdCount - 1];
}

ClientCmd::Lowered ClientCmd::lower() const {
  return std::visit(
      [](const auto& c) -> Lowered {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, PhaseAck>) {
          // Any phase other than 1 and 2 is sent as the third acknowledgement.
          const std::string_view name = c.phase == 1   ? "MissionStartPhase1Ack"
                                        : c.phase == 2 ? "MissionStartPhase2Ack"
                                                       : "MissionStartPhase3Ack";
          return {name, {c.seq}};
        } else if constexpr (std::is_same_v<T, SpawnPlayer>) {
          return {"SpawnPlayer", {}};
        } else if constexpr (std::is_same_v<T, MessageSent>) {
          return {"messageSent", {c.text}};
        } else if constexpr (std::is_same_v<T, TeamMessageSent>) {
          return {"teamMessageSent", {c.text}};
        } else if constexpr (std::is_same_v<T, Control>) {
          return {control_name(c.kind), c.args};
        } else if constexpr (std::is_same_v<T, CallVote>) {
          return {"callVote", {c.mission}};
        } else if constexpr (std::is_same_v<T, CastVote>) {
          return {"castVote", {decimal(c.vote)}};
        } else {
          // A command type added without its own branch stops the build here instead of going out
          // as "mapList".
          static_assert(std::is_same_v<T, MapList>);
          return {"mapList", {}};
        }
      },
      body);
}

// The pointers lead into this object, so a caller can change the strings in place. They are valid
// only until the body is assigned anew or the argument list of a Control changes its size.
// Commands without strings give an empty list.
std::vector<std::string*> ClientCmd::strings_mut() {
  return std::visit(
      [](auto& c) -> std::vector<std::string*> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, PhaseAck>) {
          return {&c.seq};
        } else if constexpr (std::is_same_v<T, MessageSent> ||
                             std::is_same_v<T, TeamMessageSent>) {
          return {&c.text};
        } else if constexpr (std::is_same_v<T, CallVote>) {
          return {&c.mission};
        } else if constexpr (std::is_same_v<T, Control>) {
          std::vector<std::string*> out;
          for (auto& arg : c.args) out.push_back(&arg);
          return out;
        } else {
          return {};
        }
      },
      body);
}

}  // namespace bv_gameplay::msg
