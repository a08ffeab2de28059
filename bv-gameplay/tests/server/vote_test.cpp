/*
 * Plays map votes through the server from the call to the result. The caller counts as a yes,
 * other players cast their side, and the vote ends once the outcome is settled or 30 seconds have
 * passed. A passed vote stores the next mission and ends the round, after which the normal round
 * change loads it. Results are read both from server state and from the messages the fake host
 * recorded for a client. Rotation lookup and the saved rotation preferences are checked here as
 * well, since votes choose from that rotation.
 */
#include <gtest/gtest.h>

#include "match_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using host::SettingId;

// A running round of a networked game with a three-mission rotation and no wait for votes.
struct Voting : Match {
  // Ids in joining order; the tests mostly let players[0] call the vote.
  std::vector<ClientId> players;
  explicit Voting(int n) {
    // With a wait of 0 players may call a vote right after joining. Tests about waiting set their
    // own value after construction.
    server.setup.vote_wait = 0;
    serve();
    server.setup.rotation = {"missions/bv1_1.ron", "missions/bv1_10.ron", "missions/bv2_3.ron"};
    for (int i = 0; i < n; ++i) players.push_back(player(fmt::format("P{}", i)));
    // After this advance the round is running, which call_vote demands, and one second has passed
    // since the players joined. The wait texts further down depend on that second.
    host.advance(server, 1000);
  }
  // The texts of the vote messages a client received, without the leading 0x03.
  std::vector<std::string> told(ClientId id) const {
    std::vector<std::string> out;
    for (const auto& s : host.sent_to(id)) {
      // The lookup gives null for other message types, and the kind must be Other with the name
      // MsgVote, so unrelated chat and server texts are left out.
      const auto* m = s.get<msg::ServerMsg::ServerMessage>();
      const auto* other = m ? std::get_if<msg::MsgKind::Other>(&m->kind.body) : nullptr;
      // substr(1) drops the lead byte; it would throw on an empty text, so a vote message is
      // expected to carry at least that byte.
      if (other && other->name.text == "MsgVote") out.push_back(m->text.text.substr(1));
    }
    return out;
  }
  // Returns the latest status the client was sent, or nothing if none arrived. Statuses replace
  // one another, so earlier ones do not matter.
  std::optional<msg::ServerMsg::VoteStatus> status(ClientId id) const {
    std::optional<msg::ServerMsg::VoteStatus> last;
    for (const auto& s : host.sent_to(id)) {
      if (const auto* v = s.get<msg::ServerMsg::VoteStatus>()) last = *v;
    }
    return last;
  }
};

TEST(MapVote, MajorityTables) {
  enum class Outcome { Open, Passed, Failed };
  struct Case {
    int players;
    std::vector<std::pair<int, bool>> casts;  // player index, yes
    Outcome outcome;
  };
  // A vote passes with yes from more than half of the players and fails once that can no longer be
  // reached. With four players the caller and two more make 3 of 4 and pass, while two no votes
  // leave at most 2 of 4 and fail. A lone caller is 1 of 1 and passes at once.
  const Case cases[] = {
      {1, {}, Outcome::Passed},
      {2, {}, Outcome::Open},
      {2, {{1, true}}, Outcome::Passed},
      {2, {{1, false}}, Outcome::Failed},
      {4, {}, Outcome::Open},
      {4, {{1, true}}, Outcome::Open},
      {4, {{1, true}, {2, true}}, Outcome::Passed},
      {4, {{1, false}}, Outcome::Open},
      {4, {{1, false}, {2, false}}, Outcome::Failed},
  };
  for (const Case& c : cases) {
    Voting v(c.players);
    // The title is given with stray spaces and mixed case, so the call also goes through trimming
    // and case folding.
    v.server.client_cmd(v.host, v.players[0], msg::ClientCmd::CallVote{" blue LAKE "});
    for (const auto& [who, yes] : c.casts) {
      v.server.client_cmd(v.host, v.players[who], msg::ClientCmd::CastVote{yes ? std::uint8_t{1} : std::uint8_t{0}});
    }
    const std::string where = fmt::format("{} players, {} casts", c.players, c.casts.size());
    // Read from the last player to show that the announcement reaches others and not just the
    // caller; with one player they are the same client.
    const std::vector<std::string> told = v.told(v.players.back());
    ASSERT_FALSE(told.empty()) << where;
    EXPECT_EQ(told.front(), "P0 called a vote: switch to Blue Lake?") << where;
    switch (c.outcome) {
      case Outcome::Open:
        EXPECT_TRUE(v.server.map_vote.ballot) << where;
        EXPECT_EQ(v.status(v.players.back())->text, "Blue Lake") << where;
        break;
      case Outcome::Passed:
        EXPECT_FALSE(v.server.map_vote.ballot) << where;
        EXPECT_EQ(told.back(), "Vote passed: switching to Blue Lake.") << where;
        EXPECT_EQ(v.server.session.next_mission, "missions/bv2_3.ron") << where;
        EXPECT_TRUE(v.server.cycle_pending.value_or(false)) << where;
        // The final status is a blank one, replacing the running vote that clients were shown
        // before.
        EXPECT_EQ(v.status(v.players.back()), msg::ServerMsg::VoteStatus{}) << where;
        break;
      case Outcome::Failed:
        EXPECT_FALSE(v.server.map_vote.ballot) << where;
        EXPECT_EQ(told.back(), "Vote for Blue Lake failed: too many players voted no.") << where;
        EXPECT_FALSE(v.server.cycle_pending.value_or(false)) << where;
        break;
    }
  }
}

TEST(MapVote, PassedVoteEndsTheRoundAndPlaysTheMissionNext) {
  Voting v(1);
  // The only player's own yes settles the vote inside this call, so no cast is needed.
  v.server.call_vote(v.host, v.players[0], "bv2_3");
  v.host.advance(v.server, 3000);  // round end at once, the intermission
  EXPECT_EQ(v.server.session.mission, "missions/bv2_3.ron");
  // Loading the mission uses up the choice; if it stayed set, the following round change would
  // pick the same mission again.
  EXPECT_FALSE(v.server.session.next_mission);
}

TEST(MapVote, StatusCountsAndEachPlayersOwnVote) {
  Voting v(4);
  v.server.call_vote(v.host, v.players[0], "bv2_3");
  v.host.advance(v.server, 2500);
  v.server.cast_vote(v.host, v.players[1], false);
  // The fields are title, yes, no, players, seconds left and the receiver's own vote. After 2500
  // of 30000 ms there are 27.5 s left, shown rounded up as 28. The last field differs per client,
  // so one shared message would not do.
  EXPECT_EQ(v.status(v.players[0]),
            (msg::ServerMsg::VoteStatus{"Blue Lake", 1, 1, 4, 28, true}));
  EXPECT_EQ(v.status(v.players[1]),
            (msg::ServerMsg::VoteStatus{"Blue Lake", 1, 1, 4, 28, false}));
  EXPECT_EQ(v.status(v.players[2]),
            (msg::ServerMsg::VoteStatus{"Blue Lake", 1, 1, 4, 28, std::nullopt}));
  // A yes voter who leaves is dropped from the count: 1 of 3 yes, 1 no, still open.
  v.server.remove_client(v.host, v.players[0]);
  EXPECT_EQ(v.status(v.players[2]),
            (msg::ServerMsg::VoteStatus{"Blue Lake", 0, 1, 3, 28, std::nullopt}));
  // 2500 + 27500 ms reaches the 30 second end exactly.
  v.host.advance(v.server, 27500);
  EXPECT_FALSE(v.server.map_vote.ballot);
  EXPECT_EQ(v.told(v.players[2]).back(), "Vote for Blue Lake failed: time is up.");
}

TEST(MapVote, CastsAndMapListsAtMostOncePerSecond) {
  Voting v(4);
  const ClientId p = v.players[1];
  v.server.call_vote(v.host, v.players[0], "bv2_3");
  v.server.cast_vote(v.host, p, true);
  v.host.advance(v.server, 999);
  // 999 ms after the first cast this is ignored and the player stays on the yes side. One
  // millisecond later the same cast moves the player to no.
  v.server.cast_vote(v.host, p, false);
  EXPECT_EQ(v.server.map_vote.ballot->yes, (std::vector<ClientId>{v.players[0], p}));
  v.host.advance(v.server, 1);
  v.server.cast_vote(v.host, p, false);
  EXPECT_EQ(v.server.map_vote.ballot->no, std::vector<ClientId>{p});
  v.server.cast_vote(v.host, p, false);  // the same side again: nothing, not even a reply
  // The one message is the announcement of the vote; casts are not answered by text.
  EXPECT_EQ(v.told(p).size(), 1u);

  v.host.sent.clear();
  v.server.client_cmd(v.host, p, msg::ClientCmd::MapList{});
  v.host.advance(v.server, 999);
  v.server.client_cmd(v.host, p, msg::ClientCmd::MapList{});
  v.host.advance(v.server, 1);
  v.server.client_cmd(v.host, p, msg::ClientCmd::MapList{});
  const auto sent = v.host.sent_to(p);
  // Requests at 0, 999 and 1000 ms get two answers, the middle one being dropped. The list follows
  // rotation order, with ids made from the file name without folder and extension.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], msg::ServerMsg(msg::ServerMsg::MapList{{{"bv1_1", "Green Hills"},
                                                             {"bv1_10", "Green Valley"},
                                                             {"bv2_3", "Blue Lake"}}}));
}

TEST(MapVote, RefusalsAndWaits) {
  struct Case {
    std::string name;
    std::function<void(Voting&)> prepare;
    std::string text;
    std::string reply;
  };
  // Wait rows count from joining, one second before the call: 181000 ms leaves 180000, shown as
  // 3:00, and 1999 leaves 999, rounded up to 0:01. Text that fits no single map is quoted back
  // trimmed.
  const Case cases[] = {
      {"not networked", [](Voting& v) { v.server.session.networked = false; }, "bv2_3",
       "There is no voting in this game."},
      {"never launched", [](Voting& v) { v.server.session.networked.reset(); }, "bv2_3",
       "There is no voting in this game."},
      {"running", [](Voting& v) { v.server.call_vote(v.host, v.players[1], "bv1_10"); }, "bv2_3",
       "A vote is already running."},
      {"no round", [](Voting& v) { v.server.round_running = false; }, "bv2_3",
       "Wait for the round to start."},
      {"just joined", [](Voting& v) { v.server.setup.vote_wait = 180000 + 1000; }, "bv2_3",
       "Wait 3:00 before calling a vote."},
      {"almost", [](Voting& v) { v.server.setup.vote_wait = 1999; }, "bv2_3",
       "Wait 0:01 before calling a vote."},
      {"by substring of two", [](Voting&) {}, " bv1 ", "\"bv1\" is not in the rotation."},
      {"unknown", [](Voting&) {}, "nowhere", "\"nowhere\" is not in the rotation."},
      {"empty", [](Voting&) {}, "  ", "\"\" is not in the rotation."},
      {"current", [](Voting&) {}, "GREEN HILLS", "Green Hills is being played already."},
  };
  for (const Case& c : cases) {
    Voting v(3);
    c.prepare(v);
    // Counted after prepare, because the "running" row has already sent this player the other
    // vote's announcement.
    const std::size_t before = v.told(v.players[0]).size();
    v.server.call_vote(v.host, v.players[0], c.text);
    const auto told = v.told(v.players[0]);
    ASSERT_EQ(told.size(), before + 1) << c.name;
    EXPECT_EQ(told.back(), c.reply) << c.name;
  }
  // A vote after waiting out the call throttle.
  Voting v(3);
  v.server.setup.vote_wait = 60000;
  v.host.advance(v.server, 60000);
  v.server.call_vote(v.host, v.players[0], "bv2_3");
  v.server.cast_vote(v.host, v.players[1], false);
  v.server.cast_vote(v.host, v.players[2], false);
  v.host.advance(v.server, 1000);
  // Two no votes of three ended the first vote, so what blocks this call is the wait. It now
  // counts from the previous call: 60000 - 1000 ms leaves 0:59.
  v.server.call_vote(v.host, v.players[0], "bv1_10");
  EXPECT_EQ(v.told(v.players[0]).back(), "Wait 0:59 before calling a vote.");
}

TEST(MapVote, WaitText) {
  // Part seconds round up, so a wait still running does not show as 0:00: 125001 ms is 126 s, or
  // 2:06. The largest value is 4294968 s, or 71582:48; adding 999 in 32 bits before dividing would
  // wrap on it.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {180000, "3:00"}, {125001, "2:06"}, {999, "0:01"}, {1, "0:01"}, {4294967295u, "71582:48"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(vote::wait_text(ms), text) << ms;
}

TEST(MapVote, RotationMapByIdOrTitle) {
  // A full id wins even where another id begins with it, as bv1_1 and bv1_10 do. Part of a title
  // is enough when it fits one map, but "bv1" finds nothing. The result is the rotation's path,
  // not the typed text.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"bv1_1", "missions/bv1_1.ron"},
      {"BV1_10", "missions/bv1_10.ron"},
      {"bv1", std::nullopt},
      {"green valley", "missions/bv1_10.ron"},
      {"LAKE", "missions/bv2_3.ron"},
      {"\xC3\x89TOILE", "missions/bv4_2.ron"},  // a title in another case, beyond ASCII
      {"", std::nullopt},
  };
  Voting v(1);
  v.host.catalog[3].info = "\xC3\xA9toile";
  // The lookup searches the rotation, so the retitled map has to be added before it can be found.
  v.server.setup.rotation.push_back("missions/bv4_2.ron");
  for (const auto& [text, found] : cases) {
    EXPECT_EQ(v.server.rotation_map(v.host, text), found) << text;
  }
}

TEST(MapVote, BotsAndStrangersNeitherVoteNorGetReplies) {
  Voting v(1);
  const ClientId robo = v.bot("Robo");
  // Drops the messages from set-up, so anything recorded afterwards would be a reply to the bot or
  // to the unknown id 999999.
  v.host.sent.clear();
  for (const msg::ClientCmd& cmd : {msg::ClientCmd(msg::ClientCmd::CallVote{"bv2_3"}),
                                    msg::ClientCmd(msg::ClientCmd::CastVote{1}),
                                    msg::ClientCmd(msg::ClientCmd::MapList{})}) {
    v.server.client_cmd(v.host, robo, cmd);
    v.server.client_cmd(v.host, 999999, cmd);
  }
  EXPECT_TRUE(v.host.sent.empty());
  EXPECT_FALSE(v.server.map_vote.ballot);
}

TEST(Rotation, ConsoleCommandsWriteThePreferences) {
  Match m;
  m.server.set_rotation(m.host, {"missions/bv1_1.ron", "missions/BV2_3.ron"});
  m.server.set_rotation_random(m.host, true);
  // The preference stores lower-case ids joined by tabs, while the running setup keeps the paths
  // as they were given. That is why BV2_3 reads back below as bv2_3.
  EXPECT_EQ(m.host.settings.at(SettingId::MapRotation), "bv1_1\tbv2_3");
  EXPECT_EQ(m.host.settings.at(SettingId::MapRotationRandom), "1");
  EXPECT_EQ(m.server.setup.rotation,
            (std::vector<std::string>{"missions/bv1_1.ron", "missions/BV2_3.ron"}));
  EXPECT_TRUE(m.server.setup.random_rotation);
  // What was written reads back as the same rotation.
  EXPECT_EQ(m.server.rotation_setting(m.host, "missions/x.ron"),
            (std::vector<std::string>{"missions/bv1_1.ron", "missions/bv2_3.ron"}));
}

}  // namespace
}  // namespace bv_gameplay::server::test
