/*
 * Checks how the server turns chat lines, prints and console messages into client messages, and
 * who receives them. The ChatRules fixture joins Alice and Bob; most tests send as Alice and read
 * what the host recorded for Bob. A line sent through message_sent is subject to the flood
 * protection and the length limit, both read from host settings held as text, so odd setting
 * values are tested along with odd lines. The last test feeds arbitrary bytes through both the
 * chat and the console path.
 */
#include "bv_gameplay/server/chat.hpp"

#include <gtest/gtest.h>

#include <random>

#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using msg::ServerMsg;
using msg::Value;

// The chat line a client received: the ChatMessage's second argument ("%2"), or none when the
// message is not a chat line. Trailing empty arguments are not kept, so an empty line has none.
std::optional<std::string> chat_line(const ServerMsg& m) {
  const auto* chat = m.get<ServerMsg::ChatMessage>();
  if (!chat) return std::nullopt;
  return chat->args.size() > 1 ? chat->args[1].text : std::string{};
}

// The "%1" seconds of a flood refusal, or none when the message is not one.
std::optional<std::string> refusal_seconds(const ServerMsg& m) {
  const auto* sm = m.get<ServerMsg::ServerMessage>();
  if (!sm || sm->text.text != chat::kFloodRefusal) return std::nullopt;
  const auto* other = std::get_if<msg::MsgKind::Other>(&sm->kind.body);
  // A refusal that carries no seconds gives an empty string, so a test can tell it from a message
  // that is no refusal.
  if (!other || other->args.empty()) return std::string{};
  return other->args[0].text;
}

// The limit of 100 characters leaves the short test lines uncut. Alice joins before Bob, and the
// broadcast test relies on that order.
struct ChatRules : Rules {
  ClientId alice = 0, bob = 0;
  ChatRules() {
    set(host::SettingId::MaxChatLen, "100");
    alice = join(kLocalClient);
    bob = join(kRemoteClient);
    server.roster.clients.at(alice).display_name = "Alice";
    server.roster.clients.at(bob).display_name = "Bob";
  }
  // Lines Bob received from chat, in order.
  std::vector<std::string> lines_to_bob() const {
    std::vector<std::string> out;
    for (const ServerMsg& m : host.sent_to(bob)) {
      if (auto line = chat_line(m)) out.push_back(*line);
    }
    return out;
  }
};

TEST(ServerChat, ChatLineCarriesSenderNameAndLine) {
  ChatRules r;
  r.server.message_sent(r.host, r.alice, "hello", false);
  const auto to_bob = r.host.sent_to(r.bob);
  ASSERT_EQ(to_bob.size(), 1u);
  const auto* chat = to_bob[0].get<ServerMsg::ChatMessage>();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->sender, std::to_string(r.alice));
  EXPECT_EQ(chat->text, Value::tagged("\x05%1: %2"));
  EXPECT_EQ(chat->args, (std::vector<Value>{Value::tagged("Alice"), Value::plain("hello")}));
  // The literal is split after \x05 because a hex escape takes in every hex digit that follows,
  // and the A of "Alice" is one.
  EXPECT_EQ(to_bob[0].received()[3].text, "\x05" "Alice: hello");
  EXPECT_EQ(to_bob[0].lower().args.size(), 14u);
  EXPECT_EQ(r.host.sent_to(r.alice).size(), 1u) << "the sender gets its own line";
}

TEST(ServerChat, FloodProtectionMutesTheFifthLineForTenSeconds) {
  ChatRules r;
  r.set(host::SettingId::FloodProtectionEnabled, "1");
  r.host.set_now(1000);
  // Four lines pass and the fifth, in the same instant, is refused and mutes the sender. Bob's
  // count staying at 4 shows that the refused line went to nobody else.
  for (int i = 0; i < 4; ++i) r.server.message_sent(r.host, r.alice, "spam", false);
  EXPECT_EQ(r.lines_to_bob().size(), 4u);
  r.server.message_sent(r.host, r.alice, "spam", false);
  EXPECT_EQ(r.lines_to_bob().size(), 4u);
  EXPECT_EQ(refusal_seconds(r.host.sent_to(r.alice).back()), "10");
  EXPECT_GE(r.host.sent_to(r.alice).back().lower().args.size(), 15u);
  EXPECT_TRUE(r.server.roster.clients.at(r.alice).muted);

  // After 2.5 of the 10 seconds 7.5 remain, shown as 7. The count is still 4, so none of the
  // accepted lines has expired yet.
  r.host.advance(r.server, 2500);
  r.server.message_sent(r.host, r.alice, "spam", false);
  EXPECT_EQ(refusal_seconds(r.host.sent_to(r.alice).back()), "7") << "7.5 rounded down";
  EXPECT_EQ(r.server.roster.clients.at(r.alice).flood_count, 4) << "refused lines do not count";

  // Ten seconds after the mute the sender may talk again; the count has decayed meanwhile.
  r.host.advance(r.server, 7500);
  EXPECT_FALSE(r.server.roster.clients.at(r.alice).muted);
  EXPECT_EQ(r.server.roster.clients.at(r.alice).flood_count, 0);
  r.server.message_sent(r.host, r.alice, "back", false);
  EXPECT_EQ(r.lines_to_bob().back(), "back");
  // Bob is not affected by Alice's mute.
  r.server.message_sent(r.host, r.bob, "hi", false);
  EXPECT_EQ(r.lines_to_bob().back(), "hi");
}

TEST(ServerChat, FloodProtectionIsOnOnlyForExactlyOne) {
  const struct {
    const char* setting;
    bool on;
  } cases[] = {{"1", true},   {"1.0", true},  {" 1xyz", true}, {"0", false},
               {"1.5", false}, {"abc", false}, {"", false},     {"2", false}};
  // Six lines are enough to tell the cases apart: with protection on only four arrive. The setting
  // is read as a number with leading space and trailing text ignored, and is not truncated, so "
  // 1xyz" turns it on and 1.5 does not.
  for (const auto& c : cases) {
    ChatRules r;
    r.set(host::SettingId::FloodProtectionEnabled, c.setting);
    for (int i = 0; i < 6; ++i) r.server.message_sent(r.host, r.alice, "x", false);
    EXPECT_EQ(r.lines_to_bob().size(), c.on ? 4u : 6u) << c.setting;
  }
}

TEST(ServerChat, EmptyLineIsSentAndCountsForTheFloodProtection) {
  ChatRules r;
  r.set(host::SettingId::FloodProtectionEnabled, "1");
  r.server.message_sent(r.host, r.alice, "", false);
  EXPECT_EQ(r.lines_to_bob(), std::vector<std::string>{""});
  EXPECT_EQ(r.server.roster.clients.at(r.alice).flood_count, 1);
  // An empty format text is nothing at all.
  r.server.chat_message_all(r.host, r.alice, Value::tagged(""), {});
  EXPECT_EQ(r.lines_to_bob().size(), 1u);
  EXPECT_EQ(r.server.roster.clients.at(r.alice).flood_count, 1);
}

TEST(ServerChat, LineLengthLimitCountsCharacters) {
  const std::string e_acute = "\xc3\xa9";
  std::string twelve_accents;
  for (int i = 0; i < 12; ++i) twelve_accents += e_acute;
  const struct {
    // Each accented letter takes two bytes, so ten characters are the first 20 bytes and no letter
    // is cut in half. Limits below zero or without a number leave an empty line, which is still
    // sent. 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, leaving only "h".
    const char* limit;
    std::string line;
    std::string want;
  } cases[] = {
      {"10", "123456789", "123456789"},
      {"10", "123456789012", "1234567890"},
      {"10", "1234567890", "1234567890"},
      {"10", twelve_accents, twelve_accents.substr(0, 20)},
      {"-5", "hello", ""},
      {"abc", "hello", ""},
      {"3.7", "hello", "hel"},
      {"\t 4", "hello", "hell"},
      {"4294967297", "hello", "hello"},
  };
  for (const auto& c : cases) {
    ChatRules r;
    r.set(host::SettingId::MaxChatLen, c.limit);
    r.server.message_sent(r.host, r.alice, c.line, false);
    EXPECT_EQ(r.lines_to_bob(), std::vector<std::string>{c.want}) << c.limit << " " << c.line;
  }
}

TEST(ServerChat, TeamChatReachesTheSendersSide) {
  ChatRules r;
  const ClientId carol = r.join();
  // Outside a team game nobody has a team, so a team line reaches everybody.
  r.server.message_sent(r.host, r.alice, "all of us", true);
  EXPECT_EQ(r.host.sent_to(carol).size(), 1u);
  EXPECT_EQ(r.host.sent_to(r.bob)[0].get<ServerMsg::ChatMessage>()->text,
            Value::tagged("\x04%1: %2"));

  // The same call with the team flag now takes the other path. Carol, on the green team, keeps the
  // one message she had before, while Bob on blue gets the new line.
  r.make_teams();
  r.put_on_team(r.alice, kBlue);
  r.put_on_team(r.bob, kBlue);
  r.put_on_team(carol, kGreen);
  r.server.message_sent(r.host, r.alice, "blue only", true);
  EXPECT_EQ(r.lines_to_bob().back(), "blue only");
  EXPECT_EQ(r.host.sent_to(carol).size(), 1u);

  // A sender the server does not know chats with an empty name and counts as no team.
  r.server.message_sent(r.host, 9999, "ghost", false);
  const auto to_carol = r.host.sent_to(carol);
  const auto* chat = to_carol.back().get<ServerMsg::ChatMessage>();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->args.at(0), Value{});
  EXPECT_EQ(chat->args.at(1).text, "ghost");
}

TEST(ServerChat, BroadcastsGoToBroadcastClientsInJoinOrder) {
  ChatRules r;
  const ClientId quiet = r.join(kQuietClient);
  const ClientId bare = r.join(kBareClient);
  const ClientId bot = r.bot("Robo");
  r.host.calls.clear();
  r.server.message_all_except(r.host, r.bob, msg::MsgKind::MsgLoadInfoDone{}, Value::plain("x"));
  std::vector<std::optional<ClientId>> targets;
  for (const auto& s : r.host.sent) targets.push_back(s.target);
  // Bob is the one left out on purpose; the quiet client and the bot are passed over as well. The
  // bare client gets messages, yet the sound below goes only to Alice and Bob.
  EXPECT_EQ(targets, (std::vector<std::optional<ClientId>>{r.alice, bare}));
  (void)quiet;
  (void)bot;

  r.host.calls.clear();
  r.server.server_play_3d(r.host, host::SoundRef{4}, "1 2 3");
  EXPECT_EQ(r.host.calls, (std::vector<std::string>{fmt::format("play3d {} 4 1 2 3", r.alice),
                                                    fmt::format("play3d {} 4 1 2 3", r.bob)}));
}

TEST(ServerChat, PrintLines) {
  const struct {
    const char* lines;
    const char* want;
  } cases[] = {{"2.5", "2.5"}, {"1", "1"}, {"3", "3"}, {"3.0001", "1"}, {"0", "1"},
               {"4", "1"},     {"", "1"},  {"x", "1"}, {" 2", " 2"}};
  // A number from 1 to 3 keeps its text exactly, so " 2" retains its space and "2.5" its fraction.
  // Everything else becomes "1", even 3.0001.
  for (const auto& c : cases) EXPECT_EQ(chat::print_lines(c.lines), c.want) << c.lines;

  ChatRules r;
  r.server.bottom_print_all(r.host, "bottom", "5", "9");
  const auto to_bob = r.host.sent_to(r.bob);
  const auto* bottom = to_bob.back().get<ServerMsg::BottomPrint>();
  ASSERT_NE(bottom, nullptr);
  // The line count "9" is replaced by "1", while the time "5" goes through unchanged.
  EXPECT_EQ(*bottom, (ServerMsg::BottomPrint{Value::plain("bottom"), "5", "1", true}));
  r.server.center_print(r.host, std::nullopt, Value::plain("nobody"), "1", "1");
  EXPECT_EQ(r.host.sent.back().target, std::nullopt);
}

// Console "say" lines and chat lines are outside input: no text may reach a programming-error
// stop, and a ServerMessage built here always has at least 15 arguments.
TEST(ServerChat, AnyTextBuildsAMessage) {
  const std::vector<std::string> texts = {
      "",         "plain",         "%1 %2 %9 %",       "\x01tagged text", "\x01",
      "\xff\xfe", "\xc3",          std::string(1, '\0'), std::string(5000, 'x'),
      "MsgClientJoin", "\x03The Admin has kicked %1."};
  const std::vector<std::string> types = {"",        "MsgAdminForce", "MsgClientJoin", "msgclientjoin",
                                          "MsgVote", "\x01",          "MsgLoadInfoDone", "Other"};
  for (const auto& type : types) {
    for (const auto& text : texts) {
      // The sizes lie on both sides of the minimum of 15, so short lists must be filled up and the
      // list of 20 must not cause trouble.
      for (std::size_t nargs : {0u, 1u, 9u, 14u, 20u}) {
        std::vector<std::string> args(nargs, text);
        const auto [value, kind] = Server::message_of(type, text, args);
        EXPECT_EQ(value, Value::tagged(text));
        // A new fixture for each combination, so the check that something was sent cannot be met
        // by an earlier message.
        ChatRules r;
        r.server.message_all(r.host, kind, value);
        ASSERT_FALSE(r.host.sent.empty());
        EXPECT_GE(r.host.sent.back().message.lower().args.size(), 15u);
      }
    }
  }
  // Random bytes through the client's chat path and the console's say path.
  std::mt19937 gen(23);
  // The generator's seed is fixed, so a failure can be repeated. Lengths run from 0 to 40 around
  // the limit of 20, so some lines are cut, possibly in the middle of a byte sequence that is not
  // valid text.
  std::uniform_int_distribution<int> byte(0, 255), len(0, 40);
  ChatRules r;
  r.set(host::SettingId::MaxChatLen, "20");
  for (int i = 0; i < 300; ++i) {
    std::string text(static_cast<std::size_t>(len(gen)), '\0');
    for (char& c : text) c = static_cast<char>(byte(gen));
    r.server.message_sent(r.host, r.alice, text, i % 2 == 0);
    const auto [value, kind] = Server::message_of(text, text, {text, text});
    r.server.message_all(r.host, kind, value);
  }
  EXPECT_FALSE(r.host.sent.empty());
}

}  // namespace
}  // namespace bv_gameplay::server::test
