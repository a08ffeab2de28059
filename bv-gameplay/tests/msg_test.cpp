/*
 * Checks how script messages turn into typed values and back, mostly with one table of cases per
 * rule. A ServerMsg goes out through lower() as a Command of name and arguments and comes in
 * through parse(), while received() gives its texts with the placeholders filled in. Client
 * commands have lower() and strings_mut(), and MsgKind and HudMsg are also tested on their own.
 * Whether a Value is tagged or plain matters as much as its text: with the wrong tag, parse()
 * refuses a message or files it under another kind.
 */
#include "bv_gameplay/msg.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace bv_gameplay::msg;

namespace {

Value P(std::string text) { return Value::plain(std::move(text)); }
Value T(std::string text) { return Value::tagged(std::move(text)); }

// Takes the arguments as a vector so that a test can pass a braced list of Values.
std::optional<ServerMsg> parse(std::string_view name, const std::vector<Value>& args) {
  return ServerMsg::parse(name, args);
}

// Fills up with default Values to the fixed argument count that lower() gives, 15 for
// ServerMessage and 14 for ChatMessage. The max() matters because resize() would otherwise cut a
// list longer than n.
std::vector<Value> padded(std::vector<Value> args, std::size_t n) {
  args.resize(std::max(n, args.size()));
  return args;
}

// Shared by the lowering and the received tests. The kind supplies both the type name and the two
// arguments that %1 and %2 refer to.
const ServerMsg kKill = ServerMsg::ServerMessage{
    T("%1 has been eliminated by %2!"), MsgKind::MsgClientKilled{P("A"), P("B")}};

}  // namespace

// ServerMessage lowers to type, text and kind arguments, and an Other kind puts its own name in
// the type place. The flag in the print and clock messages picks a lower-case first letter. It
// also changes the clock's arguments: SyncClock keeps an empty second text, while syncClock leaves
// it out. VoteStatus adds a sixth argument only when a vote is set, so no vote and a vote of false
// stay distinct.
TEST(ServerMsgLower, EveryVariantGivesItsNameAndArguments) {
  struct Case {
    ServerMsg msg;
    std::string_view name;
    std::vector<Value> args;
  };
  const Case cases[] = {
      {kKill, "ServerMessage",
       padded({T("MsgClientKilled"), T("%1 has been eliminated by %2!"), P("A"), P("B")}, 15)},
      {ServerMsg::ServerMessage{P(""), MsgKind::Other{P("MyType"), {P("x"), T("y")}}},
       "ServerMessage", padded({P("MyType"), P(""), P("x"), T("y")}, 15)},
      {ServerMsg::ChatMessage{"3", P(""), "", T("%1"), {P("hi")}}, "ChatMessage",
       padded({P("3"), P(""), P(""), T("%1"), P("hi")}, 14)},
      {ServerMsg::CenterPrint{T("Go"), "3", "1", false}, "CenterPrint", {T("Go"), P("3"), P("1")}},
      {ServerMsg::CenterPrint{T("Go"), "3", "1", true}, "centerPrint", {T("Go"), P("3"), P("1")}},
      {ServerMsg::BottomPrint{P("b"), "", "2", true}, "bottomPrint", {P("b"), P(""), P("2")}},
      {ServerMsg::ClearCenterPrint{}, "ClearCenterPrint", {}},
      {ServerMsg::ClearBottomPrint{}, "ClearBottomPrint", {}},
      {ServerMsg::SyncClock{"90", "", false}, "SyncClock", {P("90"), P("")}},
      {ServerMsg::SyncClock{"90", "", true}, "syncClock", {P("90")}},
      {ServerMsg::SyncClock{"90", "1", true}, "syncClock", {P("90"), P("1")}},
      {ServerMsg::MissionStart{"4"}, "MissionStart", {P("4")}},
      {ServerMsg::MissionEnd{"4"}, "MissionEnd", {P("4")}},
      {ServerMsg::MissionStartPhase1{"4", "arena", "song"}, "MissionStartPhase1",
       {P("4"), P("arena"), P("song")}},
      {ServerMsg::MissionStartPhase2{"4", "arena"}, "MissionStartPhase2", {P("4"), P("arena")}},
      {ServerMsg::MissionStartPhase3{"4", "arena"}, "MissionStartPhase3", {P("4"), P("arena")}},
      {ServerMsg::GameStart{}, "GameStart", {}},
      {ServerMsg::GameEnd{"ab12"}, "GameEnd", {P("ab12")}},
      {HudMsg(HudMsg::Kind::Score, "120"), "BVClient", {P("score"), P("120")}},
      {HudMsg(HudMsg::Kind::SoloGameOver), "BVClient", {P("soloGameOver")}},
      {ServerMsg::VoteStatus{"Map2", 2, 1, 4, 30, std::nullopt}, "VoteStatus",
       {P("Map2"), P("2"), P("1"), P("4"), P("30")}},
      {ServerMsg::VoteStatus{"Map2", 2, 1, 4, 30, false}, "VoteStatus",
       {P("Map2"), P("2"), P("1"), P("4"), P("30"), P("0")}},
      {ServerMsg::MapList{{{"a", "A"}, {"b", ""}}}, "MapList", {P("a"), P("A"), P("b"), P("")}},
  };
  for (const auto& c : cases) {
    const Command cmd = c.msg.lower();
    EXPECT_EQ(cmd.name, c.name) << c.name;
    EXPECT_EQ(cmd.args, c.args) << c.name;
  }
}

TEST(ServerMsgParse, NameIsCaseFreeButMustBeInTheVocabulary) {
  // These arguments are valid for a CenterPrint, so the outcome depends on the name alone.
  const std::vector<Value> print{T("Go"), P("3"), P("1")};
  struct Case {
    std::string_view name;
    bool accepted;
    bool lower_case;
  };
  const Case cases[] = {
      {"CenterPrint", true, false},
      {"centerPrint", true, true},
      {"CENTERPRINT", true, false},
      {"centerprint", true, false},  // only the exact lower-case form sets the flag
      {"ServerMsg", false, false},   // the type's own name is not a script name
      {"CenterPrin", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    const auto got = parse(c.name, print);
    ASSERT_EQ(got.has_value(), c.accepted) << c.name;
    // A refused name has no message to compare, and reading through the empty optional would be
    // undefined.
    if (!got) continue;
    EXPECT_EQ(*got, ServerMsg(ServerMsg::CenterPrint{T("Go"), "3", "1", c.lower_case})) << c.name;
  }
}

TEST(ServerMsgParse, RefusesWhatLoweringWouldNotReproduce) {
  struct Case {
    const char* why;
    std::string_view name;
    std::vector<Value> args;
    bool accepted;
  };
  // Acceptance is strict because "+2" would lower as "2", and a tagged Value in a plain place
  // would lose its tag. Trailing empty plain Values are let through, since they count as padding.
  // Counts must fit 32 bits, so 4294967295 is taken and 4294967296, one more, is not. A map list
  // of odd length is accepted although lowering it writes one more, empty argument.
  const Case cases[] = {
      {"plain position came tagged", "CenterPrint", {T("Go"), T("3"), P("1")}, false},
      {"fourth argument not empty", "CenterPrint", {T("Go"), P("3"), P("1"), P("x")}, false},
      {"fourth argument empty plain", "CenterPrint", {T("Go"), P("3"), P("1"), P("")}, true},
      {"fourth argument empty but tagged", "CenterPrint", {T("Go"), P("3"), P("1"), T("")}, false},
      {"yes count with plus sign", "VoteStatus", {P("m"), P("+2"), P("1"), P("4"), P("30")}, false},
      {"no count not a number", "VoteStatus", {P("m"), P("2"), P("x"), P("4"), P("30")}, false},
      {"count past 32 bits", "VoteStatus", {P("m"), P("4294967296"), P("1"), P("4"), P("30")},
       false},
      {"largest count", "VoteStatus", {P("m"), P("4294967295"), P("1"), P("4"), P("30")}, true},
      {"vote neither 0 nor 1", "VoteStatus", {P("m"), P("2"), P("1"), P("4"), P("30"), P("2")},
       false},
      {"counts missing", "VoteStatus", {P("m")}, false},
      {"hud without arguments", "BVClient", {}, false},
      {"hud with unknown command", "BVClient", {P("Score"), P("1")}, false},
      {"hud command came tagged", "BVClient", {T("score"), P("1")}, false},
      {"hud extra text", "BVClient", {P("soloGameOver"), P("x")}, false},
      {"hud extra empty text", "BVClient", {P("soloGameOver"), P("")}, true},
      {"no-argument message with one", "GameStart", {P("1")}, false},
      {"sync clock of two arguments", "SyncClock", {P("9"), P("")}, true},
      {"map list of odd length", "MapList", {P("a"), P("A"), P("b")}, true},
      {"chat padding", "ChatMessage", padded({P("1"), P(""), P(""), T("t"), P("a")}, 14), true},
      {"chat sender tagged", "ChatMessage", {T("1"), P(""), P(""), T("t")}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.name, c.args).has_value(), c.accepted) << c.why;
}

TEST(ServerMsgParse, ReadsVoteStatusCountsAndVote) {
  // The sixth argument decides the vote: "1" gives true, and leaving it off leaves the optional
  // empty. That is why an empty map and four zeros equal a default VoteStatus below.
  const auto yes = parse("VoteStatus", {P("Map2"), P("2"), P("0"), P("5"), P("12"), P("1")});
  ASSERT_TRUE(yes.has_value());
  EXPECT_EQ(*yes, ServerMsg(ServerMsg::VoteStatus{"Map2", 2, 0, 5, 12, true}));
  const auto none = parse("votestatus", {P(""), P("0"), P("0"), P("0"), P("0")});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(*none, ServerMsg(ServerMsg::VoteStatus{}));
}

TEST(ServerMsgParse, MapListTakesPairsAndAnOddLastGetsEmptyInfo) {
  const auto got = parse("MapList", {P("a"), P("A"), P("b")});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, ServerMsg(ServerMsg::MapList{{{"a", "A"}, {"b", ""}}}));
}

TEST(ServerMsgParse, SyncClockLowerCaseWithoutRunningRoundTrips) {
  // Lowering leaves out the empty second text, so parse() must restore it from its absence for the
  // two messages to be equal.
  const ServerMsg m = ServerMsg::SyncClock{"120", "", true};
  const Command cmd = m.lower();
  EXPECT_EQ(cmd.name, "syncClock");
  ASSERT_EQ(cmd.args.size(), 1u);
  const auto back = ServerMsg::parse(cmd.name, cmd.args);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m);
}

TEST(ServerMsgParse, ChatArgsAreCutAfterTheLastNonEmptyOne) {
  // Four fixed places come first, so the chat arguments start at "a". A tagged empty Value counts
  // as non-empty here, which keeps it and the plain empty one before it. Only the final plain
  // empty Value goes.
  const auto got =
      parse("ChatMessage", {P("2"), P("v"), P("1.2"), T("%1: %2"), P("a"), P(""), T(""), P("")});
  ASSERT_TRUE(got.has_value());
  // The pointer is null when the message holds another alternative, so it is checked before it is
  // read.
  const auto* chat = got->get<ServerMsg::ChatMessage>();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->args, (std::vector<Value>{P("a"), P(""), T("")}));
}

TEST(ServerMsgParse, MessageKindsNeedATaggedExactNameAndExactArguments) {
  struct Case {
    const char* why;
    std::vector<Value> args;  // type, text, kind arguments
    MsgKind kind;
  };
  // A kind that does not fit is not refused: it becomes Other, with the type Value and the
  // arguments as they came. Missing trailing arguments are no misfit. The tagged join gives three
  // of nine, and the other six become empty texts. A third argument for MsgClientDrop, which takes
  // two, is one too many.
  const Case cases[] = {
      {"tagged join", {T("MsgClientJoin"), P(""), T("Ann"), P("3"), P("BlueTeam")},
       MsgKind::MsgClientJoin{T("Ann"), "3", "BlueTeam", "", "", "", "", "", ""}},
      {"plain type name", {P("MsgClientJoin"), P(""), T("Ann"), P("3")},
       MsgKind::Other{P("MsgClientJoin"), {T("Ann"), P("3")}}},
      {"type name in lower case", {T("msgclientjoin"), P(""), T("Ann")},
       MsgKind::Other{T("msgclientjoin"), {T("Ann")}}},
      {"drop with a third argument", {T("MsgClientDrop"), P(""), P("Ann"), P("3"), P("x")},
       MsgKind::Other{T("MsgClientDrop"), {P("Ann"), P("3"), P("x")}}},
      {"load info done with an argument", {T("MsgLoadInfoDone"), P(""), P("x")},
       MsgKind::Other{T("MsgLoadInfoDone"), {P("x")}}},
      {"load info done", {T("MsgLoadInfoDone"), P("")}, MsgKind::MsgLoadInfoDone{}},
      {"score text came tagged", {T("MsgClientScoreChanged"), P(""), P("1"), T("2"), P("3")},
       MsgKind::Other{T("MsgClientScoreChanged"), {P("1"), T("2"), P("3")}}},
      {"add team", {T("MsgAddTeam"), P(""), P("1"), T("Blue"), P("5"), P("7")},
       MsgKind::MsgAddTeam{"1", T("Blue"), "5", "7"}},
      {"unknown tagged type", {T("MsgNew"), T("t"), P("a")}, MsgKind::Other{T("MsgNew"), {P("a")}}},
  };
  for (const auto& c : cases) {
    const auto got = parse("ServerMessage", c.args);
    ASSERT_TRUE(got.has_value()) << c.why;
    const auto* m = got->get<ServerMsg::ServerMessage>();
    ASSERT_NE(m, nullptr) << c.why;
    EXPECT_EQ(m->kind, c.kind) << c.why;
  }
}

TEST(ServerMsgReceived, KillMessageFillsInVictimAndKiller) {
  // Lowering pads this message to 15 arguments, but only four entries come back here. %1 counts
  // from the entry after the text, so it is "A".
  EXPECT_EQ(kKill.received(),
            (std::vector<Received>{{"MsgClientKilled", true},
                                   {"A has been eliminated by B!", true},
                                   {"A", false},
                                   {"B", false}}));
}

TEST(ServerMsgReceived, PlaceholderAndControlByteCases) {
  struct Case {
    const char* why;
    Value text;
    std::vector<Value> args;
    std::string want;  // the chat text as received
  };
  // A placeholder refers to entries after the one that holds it: %1 in the text at index 3 is
  // index 4, and %1 in index 4 is index 5. For "<%1>" the argument "[%1]" therefore becomes "[z]"
  // before it is inserted, giving "<[z]>". A plain argument is rebuilt first too, so its 0x01 is
  // gone, while the control bytes of the tagged text around it stay.
  const Case cases[] = {
      {"%9 with fewer entries after it vanishes", T("a%9b"), {P("x")}, "ab"},
      {"percent at the end stays", T("100%"), {P("x")}, "100%"},
      {"percent before a placeholder stays", T("%%1"), {P("x")}, "%x"},
      {"percent before a letter stays", T("%a%1"), {P("x")}, "%ax"},
      {"%0 is no placeholder", T("%0"), {P("x")}, "%0"},
      {"plain text is not expanded", P("%1"), {P("x")}, "%1"},
      {"plain text loses 0x01", P("a\x01" "b\x01"), {}, "ab"},
      {"tagged text keeps control bytes", T("\x01\x02%1 joined"), {P("\x01" "Ann")},
       "\x01\x02" "Ann joined"},
      {"placeholders take rebuilt texts", T("<%1>"), {T("[%1]"), P("z")}, "<[z]>"},
      {"multi-byte text around placeholders", T("\xC3\xA9%1\xE2\x82\xAC"), {P("x")},
       "\xC3\xA9x\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    const ServerMsg m = ServerMsg::ChatMessage{"1", P(""), "", c.text, c.args};
    const auto got = m.received();
    // Index 3 is read next, so a shorter list has to end the test here.
    ASSERT_GE(got.size(), 4u) << c.why;
    EXPECT_EQ(got[3].text, c.want) << c.why;
    EXPECT_EQ(got[3].tagged, c.text.is_tagged()) << c.why;
  }
}

TEST(ServerMsgReceived, ExpansionStaysBoundedWhenArgumentsReferToEachOther) {
  // Each argument doubles the next one: without a cap the text would grow to 2^13 copies.
  std::vector<Value> args(12, T("%1%1"));
  // Only this last entry has real text. The entry before it becomes 2000 bytes, the one before
  // that 4000, and the next would need 8000 and meets the cap.
  args.push_back(P(std::string(1000, 'x')));
  const ServerMsg m = ServerMsg::ChatMessage{"1", P(""), "", T("%1%1"), args};
  const auto got = m.received();
  // Four fixed entries and 13 arguments, without padding.
  ASSERT_EQ(got.size(), 17u);
  for (std::size_t i = 3; i < got.size(); ++i) {
    EXPECT_LE(got[i].text.size(), kMaxInsertedBytes) << i;
  }
  EXPECT_EQ(got[3].text, std::string(kMaxInsertedBytes, 'x')) << "insertions fill up to the cap";
  // Index 15 is the last of the twelve referring arguments: two insertions of 1000 bytes, which
  // stay below the cap.
  EXPECT_EQ(got[15].text, std::string(2000, 'x'));
}

TEST(ServerMsgReceived, CapCutsOnACharacterBoundaryAndKeepsLiteralText) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += euro;  // 6000 bytes
  // Longer than the cap on its own, which shows that literal text is not counted against it.
  const std::string literal(5000, 'L');
  const ServerMsg m = ServerMsg::ChatMessage{"1", P(""), "", T(literal + "%1|%1"), {P(long_text)}};
  const auto got = m.received();
  const std::string& text = got[3].text;
  // Taking away the 5000 literal bytes and the '|' leaves what the placeholders added: 1365 whole
  // characters of three bytes, 4095 in total.
  const std::size_t inserted = text.size() - literal.size() - 1;
  EXPECT_EQ(inserted, 4095u) << "4096 would split a character";
  EXPECT_EQ(text.substr(0, literal.size()), literal);
  EXPECT_EQ(text.back(), '|') << "a later placeholder past the cap adds nothing";
}

TEST(ClientCmdLower, NamesAndArguments) {
  using C = ClientCmd;
  struct Case {
    ClientCmd cmd;
    C::Lowered want;
  };
  // Phase 0 shares the name of phase 3, and the ControlCmd value 9 gives "TogglePlayerAI", so
  // lowering yields a name for these as well. A vote is written as decimal text, while the phase
  // number becomes part of the name and leaves only the other text as an argument.
  const Case cases[] = {
      {C::PhaseAck{1, "7"}, {"MissionStartPhase1Ack", {"7"}}},
      {C::PhaseAck{2, "7"}, {"MissionStartPhase2Ack", {"7"}}},
      {C::PhaseAck{3, "7"}, {"MissionStartPhase3Ack", {"7"}}},
      {C::PhaseAck{0, "7"}, {"MissionStartPhase3Ack", {"7"}}},
      {C::SpawnPlayer{}, {"SpawnPlayer", {}}},
      {C::MessageSent{"hi"}, {"messageSent", {"hi"}}},
      {C::TeamMessageSent{"hi"}, {"teamMessageSent", {"hi"}}},
      {C::Control{ControlCmd::ToggleCamera, {"a"}}, {"ToggleCamera", {"a"}}},
      {C::Control{ControlCmd::CycleTank, {}}, {"CycleTank", {}}},
      {C::Control{static_cast<ControlCmd>(9), {}}, {"TogglePlayerAI", {}}},
      {C::CallVote{"arena"}, {"callVote", {"arena"}}},
      {C::CastVote{1}, {"castVote", {"1"}}},
      {C::MapList{}, {"mapList", {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cmd.lower(), c.want) << c.want.name;
}

TEST(ClientCmdStrings, GivesEveryTextInFieldOrderForChange) {
  ClientCmd vote = ClientCmd::CastVote{1};
  // A vote is a number, not a text, so there is nothing to hand out.
  EXPECT_TRUE(vote.strings_mut().empty());
  ClientCmd control = ClientCmd::Control{ControlCmd::SelectObject, {"a", "b", "c"}};
  // These are pointers into control itself, so a write through texts[1] shows up in its arguments.
  // They hold only while those strings stay in place.
  auto texts = control.strings_mut();
  ASSERT_EQ(texts.size(), 3u);
  *texts[1] = "B";
  EXPECT_EQ(control.get<ClientCmd::Control>()->args, (std::vector<std::string>{"a", "B", "c"}));
  ClientCmd ack = ClientCmd::PhaseAck{2, "9"};
  // The text of the acknowledgement is listed, its phase number is not.
  ASSERT_EQ(ack.strings_mut().size(), 1u);
  EXPECT_EQ(*ack.strings_mut()[0], "9");
}

TEST(MsgKind, ArgumentsKeepValueCasesInPayloadOrder) {
  // Fields that are Values keep their tag, and fields that are bare texts, such as the "1" of
  // MsgAddTeam below, come out as plain Values.
  EXPECT_EQ(MsgKind(MsgKind::MsgClientKilled{T("V"), P("K")}).args(),
            (std::vector<Value>{T("V"), P("K")}));
  EXPECT_EQ(MsgKind(MsgKind::MsgAddTeam{"1", T("Blue"), "5", "7"}).args(),
            (std::vector<Value>{P("1"), T("Blue"), P("5"), P("7")}));
  EXPECT_EQ(MsgKind(MsgKind::Other{T("Mine"), {P("a")}}).args(), std::vector<Value>{P("a")})
      << "the name is the type, not an argument";
  EXPECT_TRUE(MsgKind(MsgKind::MsgLoadInfoDone{}).args().empty());
  // Empty fields are not trimmed here: nine fields give nine Values.
  EXPECT_EQ(MsgKind(MsgKind::MsgClientJoin{P(""), "3", "", "", "", "", "1", "", ""}).args().size(),
            9u);
}

TEST(MsgKind, TypeIsTheTaggedNameOrTheOtherName) {
  EXPECT_EQ(MsgKind(MsgKind::MsgAdminForce{P("x")}).type(), T("MsgAdminForce"));
  EXPECT_EQ(MsgKind(MsgKind::Other{P("Plain"), {}}).type(), P("Plain"));
  // The catch-all kind cannot be reached by a name of its own, so this gives an empty optional.
  EXPECT_FALSE(MsgKind::from_args("MsgOther", {}).has_value());
}

TEST(HudMsg, DecodeCases) {
  const std::vector<std::string> one{"42"};
  const std::vector<std::string> none;
  struct Case {
    std::string_view name;
    // A reference, so one and none must outlive the table.
    const std::vector<std::string>& texts;
    std::optional<HudMsg> want;
  };
  // Names match by exact case, and a missing text reads as empty. soloGameOver carries no text, so
  // the "42" given with it is dropped and the result equals one built without a text.
  const Case cases[] = {
      {"Score", one, std::nullopt},
      {"score", none, HudMsg(HudMsg::Kind::Score, "")},
      {"score", one, HudMsg(HudMsg::Kind::Score, "42")},
      {"soloGameOver", one, HudMsg(HudMsg::Kind::SoloGameOver)},
      {"clockShowTime", one, HudMsg(HudMsg::Kind::ClockShowTime, "42")},
      {"sound", one, HudMsg(HudMsg::Kind::Sound, "42")},
      {"", none, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(HudMsg::decode(c.name, c.texts), c.want) << c.name;
}

TEST(HudMsg, EncodeGivesNameAndTexts) {
  // The text handed to SoloGameOver does not come out again. Lives, below, keeps even an empty
  // text, so its list has one entry rather than none.
  const auto [over_name, over_texts] = HudMsg(HudMsg::Kind::SoloGameOver, "dropped").encode();
  EXPECT_EQ(over_name, "soloGameOver");
  EXPECT_TRUE(over_texts.empty());
  const auto [lives_name, lives_texts] = HudMsg(HudMsg::Kind::Lives, "").encode();
  EXPECT_EQ(lives_name, "lives");
  EXPECT_EQ(lives_texts, std::vector<std::string>{""});
  // A number outside the known kinds reads back as SoloGameOver instead of as the raw 40.
  EXPECT_EQ(HudMsg(static_cast<HudMsg::Kind>(40), "x").kind(), HudMsg::Kind::SoloGameOver);
}
