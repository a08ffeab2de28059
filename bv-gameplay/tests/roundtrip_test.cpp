// Seeded random messages of every variant survive both forms: the script form (parse of lower)
// and the bit-stream form through one link's text-table pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bv_gameplay/msg.hpp"
#include "bv_gameplay/wire.hpp"

using namespace bv_gameplay::msg;
using namespace bv_gameplay::wire;

namespace {

// Draws messages from one generator, so a seed fixes the whole sequence and an extra draw anywhere
// shifts what follows. Braced initialisers are evaluated left to right, which keeps the order of
// draws fixed where one holds several calls.
class MessageGen {
 public:
  explicit MessageGen(std::uint32_t seed) : rng_(seed) {}

  // n must be at least 1: n - 1 is the upper bound and would wrap for 0.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool coin() { return below(2) == 0; }

  std::string text() {
    // Several entries look like numbers but would change if they were read as one and written
    // back: "007" would become 7 and "+1" would become 1. Others hold placeholders, control
    // characters, multi-byte characters or the name of a kind.
    static const char* const kPool[] = {
        "",   "0",   "42",  "-7",       "007",          "+1",       "1.5",          "-0",
        "Ann", "%1 joined the game.", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "BlueTeam",
        "MsgClientJoin", "a\tb\nc",  "\x02%1 %2 %9%", "12345678901234567890"};
    // Three texts in four come from the pool on average, so the same text turns up often and the
    // text table gets repeats to work on.
    if (below(4) != 0) return kPool[below(std::size(kPool))];
    std::string out(below(24), ' ');
    // Printable ASCII, from the blank (32) to 32 + 94 = 126, '~'.
    for (char& c : out) c = static_cast<char>(' ' + below(95));
    return out;
  }
  Value value() { return coin() ? Value::tagged(text()) : Value::plain(text()); }
  // Trailing empty plain Values are trimmed by the script form, so generated lists end on
  // something else.
  std::vector<Value> values() {
    std::vector<Value> out(below(5));
    for (auto& v : out) v = value();
    while (!out.empty() && out.back().is_empty_plain()) out.back() = Value::tagged("");
    // The replacement keeps the length, and a tagged empty Value is not an empty plain one, so the
    // loop above runs at most once.
    return out;
  }
  std::uint32_t number() {
    // Half of the draws take edge values, such as 127 and 128 on either side of seven bits and the
    // largest 32-bit number, which plain random draws would rarely hit.
    static const std::uint32_t kNumbers[] = {0, 1, 9, 127, 128, 300, 65535, 4294967295u};
    return coin() ? kNumbers[below(std::size(kNumbers))] : static_cast<std::uint32_t>(rng_());
  }

  MsgKind kind() {
    switch (below(11)) {
      case 0:
        return MsgKind::MsgClientJoin{value(), text(), text(), text(), text(),
                                      text(),  text(), text(), text()};
      case 1:
        return MsgKind::MsgClientDrop{value(), text()};
      case 2:
        return MsgKind::MsgClientKilled{value(), value()};
      case 3:
        return MsgKind::MsgClientScoreChanged{text(), text(), text()};
      case 4:
        return MsgKind::MsgTeamScoreChanged{text(), text(), text()};
      case 5:
        return MsgKind::MsgAddTeam{text(), value(), text(), text()};
      case 6:
        return MsgKind::MsgLoadInfo{value()};
      case 7:
        return MsgKind::MsgLoadInfoDone{};
      case 8:
        return MsgKind::MsgConnectionError{value()};
      case 9:
        return MsgKind::MsgAdminForce{value()};
      default: {
        Value name = value();
        // A tagged name of a named kind would parse as that kind when the arguments fit it.
        const auto* names_end = std::end(kMsgKindNames);
        // The text pool holds "MsgClientJoin", so this case does come up: tagged, it becomes
        // "MsgClientJoinX". A plain name can stay, because a plain type is parsed as Other
        // whatever it says.
        if (name.is_tagged() &&
            std::find(std::begin(kMsgKindNames), names_end, name.text) != names_end) {
          name.text += "X";
        }
        return MsgKind::Other{std::move(name), values()};
      }
    }
  }

  // The case numbers must follow the order of the alternatives in ServerMsg::Variant. An index
  // past the cases ends up as a MapList and fails the number() check in the first test.
  ServerMsg message(std::size_t variant) {
    using M = ServerMsg;
    switch (variant) {
      case 0:
        return M::ServerMessage{value(), kind()};
      case 1:
        return M::ChatMessage{text(), value(), text(), value(), values()};
      case 2:
        return M::CenterPrint{value(), text(), text(), coin()};
      case 3:
        return M::BottomPrint{value(), text(), text(), coin()};
      case 4:
        return M::ClearCenterPrint{};
      case 5:
        return M::ClearBottomPrint{};
      case 6:
        return M::SyncClock{text(), text(), coin()};
      case 7:
        return M::MissionStart{text()};
      case 8:
        return M::MissionEnd{text()};
      case 9:
        return M::MissionStartPhase1{text(), text(), text()};
      case 10:
        return M::MissionStartPhase2{text(), text()};
      case 11:
        return M::MissionStartPhase3{text(), text()};
      case 12:
        return M::GameStart{};
      case 13:
        return M::GameEnd{text()};
      case 14:
        return HudMsg(static_cast<HudMsg::Kind>(below(HudMsg::kCount)), text());
      case 15: {
        std::optional<bool> vote;
        // The first draw decides whether there is a vote, the second which one, so absent, false
        // and true all occur.
        if (coin()) vote = coin();
        return M::VoteStatus{text(), number(), number(), number(), number(), vote};
      }
      default: {
        M::MapList list;
        list.maps.resize(below(4));
        for (auto& entry : list.maps) entry = {text(), text()};
        return list;
      }
    }
  }

 private:
  std::mt19937 rng_;
};

constexpr std::size_t kVariants = std::variant_size_v<ServerMsg::Variant>;
constexpr int kPerVariant = 60;

// The tagged texts a message sends through the text table (a named kind's type name travels as
// its number instead).
std::vector<std::string> table_texts(const ServerMsg& m) {
  // Works on the lowered form, where the padding is plain and is passed over by the tag check.
  const Command cmd = m.lower();
  std::size_t first = 0;
  const auto* sm = m.get<ServerMsg::ServerMessage>();
  // The type is the first lowered argument, so a named kind starts at 1. An Other kind starts at
  // 0, and its name counts if it is tagged.
  if (sm && sm->kind.number() != MsgKind::kOther) first = 1;
  std::vector<std::string> out;
  for (std::size_t i = first; i < cmd.args.size(); ++i) {
    if (cmd.args[i].is_tagged()) out.push_back(cmd.args[i].text);
  }
  return out;
}

}  // namespace

TEST(MessageRoundTrip, ParseOfLowerGivesTheMessageBackForEveryVariant) {
  MessageGen gen(20240521);
  for (std::size_t variant = 0; variant < kVariants; ++variant) {
    for (int i = 0; i < kPerVariant; ++i) {
      const ServerMsg m = gen.message(variant);
      // Catches a generator case that builds another alternative than the loop asked for.
      ASSERT_EQ(m.number(), variant);
      const Command cmd = m.lower();
      const auto back = ServerMsg::parse(cmd.name, cmd.args);
      ASSERT_TRUE(back.has_value()) << cmd.name << " #" << i;
      EXPECT_EQ(*back, m) << cmd.name << " #" << i;
    }
  }
}

TEST(MessageRoundTrip, WireFormGivesTheMessageBackThroughOneTablePair) {
  MessageGen gen(77);
  // One pair lives through the whole test, because a text sent in full once is sent by its number
  // later. The set named sent keeps the same record on the test's side.
  TextTx tx;
  TextRx rx;
  std::set<std::string> sent;
  for (std::size_t variant = 0; variant < kVariants; ++variant) {
    for (int i = 0; i < kPerVariant; ++i) {
      const ServerMsg m = gen.message(variant);
      // A new text of two bytes or more costs its length plus a varint the first time and at
      // most a two-byte table number afterwards; a new empty text can cost one byte less the
      // first time, so messages with one are left out of the cost check.
      bool new_long = false;
      bool new_empty = false;
      bool any_new = false;
      for (const auto& t : table_texts(m)) {
        // second is true only for the first insertion, so a text used twice in one message is new
        // once.
        if (sent.insert(t).second) {
          any_new = true;
          new_long = new_long || t.size() >= 2;
          new_empty = new_empty || t.empty();
        }
      }

      BitWriter first;
      put_server_msg(first, tx, m);
      BitWriter again;
      put_server_msg(again, tx, m);
      // With no new text, both writes start from a table that already holds what they need, so
      // their sizes must match.
      if (!any_new) {
        EXPECT_EQ(again.bit_len(), first.bit_len());
      } else if (new_long && !new_empty) {
        EXPECT_LT(again.bit_len(), first.bit_len()) << "a repeated tagged text costs less";
      }

      // The reader has to take first before again: the second form refers by number to texts that
      // rx learns from the first.
      for (BitWriter* w : {&first, &again}) {
        // The bytes from finish() can hold more bits than were written, so the exact count is kept
        // for the comparison with cursor().
        const auto bits = w->bit_len();
        const auto bytes = w->finish();
        BitReader r(bytes);
        auto got = get_server_msg(r, rx);
        ASSERT_TRUE(got.has_value())
            << m.lower().name << " #" << i << ": " << got.error().message();
        EXPECT_EQ(*got, m) << m.lower().name << " #" << i;
        EXPECT_EQ(r.cursor(), bits) << "the reader takes exactly what the writer wrote";
      }
    }
  }
  // Both ends must have stored the same number of texts, or later numbers would stand for
  // different ones.
  EXPECT_EQ(rx.size(), tx.size());
}

TEST(MessageRoundTrip, ClientCommandsSurviveTheWire) {
  MessageGen gen(5);
  for (int i = 0; i < 200; ++i) {
    std::vector<std::string> args(gen.below(4));
    for (auto& a : args) a = gen.text();
    // Phases stay within 1 to 3 and votes within 0 and 1. Unlike server messages, these commands
    // go through writer and reader without a text table.
    const ClientCmd cmds[] = {
        ClientCmd::PhaseAck{static_cast<std::uint8_t>(1 + gen.below(3)), gen.text()},
        ClientCmd::MessageSent{gen.text()},
        ClientCmd::TeamMessageSent{gen.text()},
        ClientCmd::Control{static_cast<ControlCmd>(gen.below(kControlCmdCount)), args},
        ClientCmd::CallVote{gen.text()},
        ClientCmd::CastVote{static_cast<std::uint8_t>(gen.below(2))},
    };
    for (const auto& c : cmds) {
      BitWriter w;
      put_client_cmd(w, c);
      const auto bytes = w.finish();
      BitReader r(bytes);
      auto got = get_client_cmd(r);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, c);
    }
  }
}
