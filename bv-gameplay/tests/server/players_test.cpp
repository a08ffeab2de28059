/*
 * Checks how the server turns the text a player gives into a display name, and how kick and ban
 * take a client out of the game. A test builds a fresh server with a fake host, calls the roster
 * or the server directly, then reads back the stored name or the log of host calls. Names are
 * settled against the other clients already in the roster, so the order of joins decides who gets
 * a number. The kick test that compares the whole log clears it first, so that only the kick's own
 * calls are left.
 */
#include <gtest/gtest.h>

#include <set>

#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using msg::ServerMsg;
using msg::Value;

// Joins before naming, because set_player_name ignores an id that the roster doesn't hold. Each
// call adds another client, so two calls with the same text make a duplicate.
ClientId named(Rules& r, std::string_view name, std::uint8_t kind = kRemoteClient) {
  const ClientId id = r.join(kind);
  r.server.roster.set_player_name(id, name);
  return id;
}

// The client must exist and have a name already: at() throws for an unknown id, and the display
// name is dereferenced unchecked.
std::string shown(const Rules& r, ClientId id) {
  return *r.server.roster.clients.at(id).display_name;
}

// The name is cut to sixteen characters before its end is trimmed. In "Abcdefghijklmno_x" the cut
// leaves fifteen letters and an underscore, and the trim then takes the underscore. Text that
// cleans down to nothing becomes "Loser".
TEST(ServerNames, CleanedTrimmedAndDefaulted) {
  const struct {
    const char* given;
    const char* want;
  } cases[] = {
      {"Ann", "Ann"},
      {"Ann__", "Ann"},
      {"Ann _ _", "Ann"},
      {"  __Ann", "Ann"},
      {"A.n,n'`", "Ann"},
      {"A\x07nn", "Ann"},
      {"Abcdefghijklmnopqrstuvwxyz", "Abcdefghijklmnop"},
      {"Abcdefghijklmno_x", "Abcdefghijklmno"},
      {"", "Loser"},
      {" _ _ ", "Loser"},
      {"...", "Loser"},
      {"\xc3\xa9l\xc3\xa8ve", "\xc3\xa9l\xc3\xa8ve"},
  };
  // A new server for each case keeps the names apart; on a shared one the second "Loser" would
  // come out as "Loser.1".
  for (const auto& c : cases) {
    Rules r;
    const ClientId id = named(r, c.given);
    EXPECT_EQ(shown(r, id), c.want) << c.given;
    EXPECT_EQ(r.server.roster.record(id)->name, c.want) << c.given;
    EXPECT_TRUE(r.server.roster.clients.at(id).named);
  }
}

// The number is the first free one counted from 1, and it is added after cleaning. As cleaning
// drops full stops, typed text can't pass for a numbered name: "Bob.1" arrives as "Bob1".
TEST(ServerNames, DuplicatesGetANumber) {
  Rules r;
  EXPECT_EQ(shown(r, named(r, "  ")), "Loser");
  EXPECT_EQ(shown(r, named(r, "__")), "Loser.1");
  EXPECT_EQ(shown(r, named(r, "")), "Loser.2");

  EXPECT_EQ(shown(r, named(r, "Bob")), "Bob");
  EXPECT_EQ(shown(r, named(r, "Bob")), "Bob.1");
  EXPECT_EQ(shown(r, named(r, "Bob")), "Bob.2");
  EXPECT_EQ(shown(r, named(r, "Bob.1")), "Bob1") << "a full stop is cleaned out";
  EXPECT_EQ(shown(r, named(r, "bob")), "bob") << "letter case counts";
  // The number may make the name longer than a cleaned name can be.
  named(r, "Abcdefghijklmnop");
  // Seventeen letters are cut to the sixteen that the client above already holds, so ".1" is added
  // and the result has eighteen characters.
  EXPECT_EQ(shown(r, named(r, "Abcdefghijklmnopq")), "Abcdefghijklmnop.1");
}

TEST(ServerNames, OwnOldNameAndBotNamesDoNotCount) {
  Rules r;
  const ClientId ann = named(r, "Ann");
  // If the client's own entry took part in the duplicate check, this second call would turn "Ann"
  // into "Ann.1".
  r.server.roster.set_player_name(ann, "Ann");
  EXPECT_EQ(shown(r, ann), "Ann");

  r.bot("Robo");
  EXPECT_EQ(shown(r, named(r, "Robo")), "Robo");

  // A client without a record is named too; an unknown one is left alone.
  const ClientId bare = named(r, "Bare", kBareClient);
  EXPECT_EQ(shown(r, bare), "Bare");
  EXPECT_EQ(r.server.roster.record(bare), nullptr);
  r.server.roster.set_player_name(9999, "Ghost");
  // The lookup must not insert: operator[] on the map would leave an empty client behind for the
  // unknown id.
  EXPECT_FALSE(r.server.roster.clients.contains(9999));
}

TEST(ServerNames, RawNameDropsTheNameControls) {
  Rules r;
  const ClientId bot = r.bot("Robo");
  EXPECT_EQ(*r.server.roster.clients.at(bot).display_name, "\x10\x0cRobo\x11");
  EXPECT_EQ(r.server.roster.raw_name(bot), "Robo");
  // A client that has joined but has no name yet gives the same empty text as an unknown id, so
  // callers can't tell the two apart by it.
  EXPECT_EQ(r.server.roster.raw_name(r.join()), "");
  EXPECT_EQ(r.server.roster.raw_name(9999), "");
}

TEST(ServerNames, AnyTextGivesAUniqueName) {
  Rules r;
  // The single NUL needs the counted constructor, since a string built from a literal would end
  // before it. The 300 underscores clean down to the default name and so compete with the typed
  // "Loser".
  const std::string odd[] = {std::string(1, '\0'), "\xff\xfe\xfd", "\xc3", std::string(300, '_'),
                             "Loser", "Loser.1", std::string(3000, 'z')};
  std::set<std::string> names;
  for (const auto& text : odd) {
    // Three clients per text force the numbering for each input, 21 names in all; insert reports
    // false on the first repeat.
    for (int i = 0; i < 3; ++i) {
      const ClientId id = named(r, text);
      EXPECT_TRUE(names.insert(shown(r, id)).second) << shown(r, id);
    }
  }
}

// Alice is the witness who stays and receives the messages. The two ban times differ so that a
// test can tell which setting was used.
struct KickRules : Rules {
  ClientId alice = 0, victim = 0;
  KickRules() {
    set(host::SettingId::KickBanTime, "300");
    set(host::SettingId::BanTime, "86400");
    alice = named(*this, "Alice");
    victim = named(*this, "Loser");
    server.roster.clients.at(victim).guid = "0";
    host.addresses[victim] = "192.0.2.7:28000";
  }
};

TEST(ServerKick, AnnouncesBansDisconnectsAndRemovesInThisOrder) {
  KickRules r;
  r.host.calls.clear();
  r.server.kick(r.host, r.victim);
  const std::string announce =
      R"(ServerMessage #"MsgAdminForce" #"\u{3}The Admin has kicked %1." #"Loser")";
  // The victim is still in the broadcast list when the kick is announced, but is out of it before
  // the drop message, which goes to Alice alone. The ban is placed while the victim's address can
  // still be looked up, and the connection is deleted only after the drop.
  EXPECT_EQ(r.host.calls,
            (std::vector<std::string>{
                fmt::format("send {} {}", r.alice, announce),
                fmt::format("send {} {}", r.victim, announce),
                fmt::format("address {}", r.victim),
                "setting server.kick_ban_time",
                R"(ban "0" "192.0.2.7:28000" "300")",
                // The player's drop, as for any player who leaves.
                fmt::format(R"(send {} ServerMessage #"MsgClientDrop" #"\u{{2}}%1 has left the game." #"Loser" "{}")",
                            r.alice, r.victim),
                fmt::format("address {}", r.victim),
                fmt::format("echo CDROP: {} 192.0.2.7:28000", r.victim),
                "setting server.replace_bots",
                "schedule 1 0",
                fmt::format("delete_connection {} You have been kicked from this server", r.victim),
                fmt::format("groups_changed [{}] [] 0", r.alice)}));
  EXPECT_FALSE(r.server.roster.clients.contains(r.victim));
  // On arrival %1 has been replaced by the argument that follows the text, here "Loser".
  EXPECT_EQ(r.host.sent_to(r.alice).front().received()[1].text, "\x03The Admin has kicked Loser.");
}

TEST(ServerKick, BanUsesTheBanTimeAndItsOwnTexts) {
  KickRules r;
  r.server.ban(r.host, r.victim);
  EXPECT_EQ(r.host.bans, (std::vector<FakeHost::Ban>{{"0", "192.0.2.7:28000", "86400"}}));
  EXPECT_EQ(r.host.calls_starting("delete_connection"),
            std::vector<std::string>{
                fmt::format("delete_connection {} You have been banned from this server", r.victim)});
  EXPECT_EQ(r.host.sent_to(r.alice).front().received()[1].text, "\x03The Admin has banned Loser.");
}

// Neither client is banned, but they leave differently: the local player's connection is still
// deleted, while the bot has none to delete.
TEST(ServerKick, BotsAndTheLocalPlayerLeaveNoBanWithoutAnAddress) {
  KickRules r;
  const ClientId bot = r.bot("Robo");
  const ClientId local = named(r, "Host", kLocalClient);
  r.host.addresses[local] = "local";
  r.host.calls.clear();
  r.server.kick(r.host, bot);
  EXPECT_TRUE(r.host.bans.empty());
  EXPECT_TRUE(r.host.calls_starting("delete_connection").empty()) << "a bot has no connection";
  EXPECT_FALSE(r.server.roster.clients.contains(bot));
  EXPECT_TRUE(r.server.roster.bots->empty());
  // The name travels with its control characters, which the client's display drops.
  EXPECT_EQ(r.host.sent_to(r.alice).back().received()[1].text,
            "\x03The Admin has kicked \x10\x0cRobo\x11.");

  r.server.ban(r.host, local);
  EXPECT_TRUE(r.host.bans.empty());
  // The log has not been cleared since before the bot's kick, so a size of one also confirms that
  // the bot added nothing.
  EXPECT_EQ(r.host.calls_starting("delete_connection").size(), 1u);
  EXPECT_FALSE(r.server.roster.clients.contains(local));

  // An unknown client: announced with an empty name, nothing else but the groups.
  r.host.calls.clear();
  r.server.kick(r.host, 9999);
  EXPECT_TRUE(r.host.calls_starting("ban").empty());
  EXPECT_TRUE(r.host.calls_starting("delete_connection").empty());
  EXPECT_EQ(r.host.calls_starting("send").size(), r.server.roster.broadcast.size());
}

}  // namespace
}  // namespace bv_gameplay::server::test
