/*
 * Follows a client from the connect request to leaving: admission, tank and team choice, join
 * messages, loading phases, and the clean-up and player list afterwards. `connect_request` answers
 * an empty string to admit or a reason to refuse, while `connect` in the fixture goes on to put
 * the client into the roster. From there `phase_ack` and `defs_done` move the client's phase, but
 * only if the sequence number is that of the current mission. Leaving takes `dropped` and then
 * `remove_client`.
 */
#include <gtest/gtest.h>

#include "match_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using host::SettingId;

TEST(JoinAdmission, FullServerRefusesRemoteButNotLocal) {
  struct Case {
    std::string max;
    std::string replace;
    std::uint32_t players;
    int bots;
    std::string address;
    std::string answer;
  };
  // With 8 of 8 players, two bots make room for a remote player only if replacing is on, and " +1"
  // counts as on. A maximum that is not a number leaves no room, even with nobody there. A local
  // client gets in regardless.
  const Case cases[] = {
      {"8", "0", 8, 0, "10.0.0.1", "CR_SERVERFULL"},
      {"8", "0", 8, 0, "local", ""},
      {"8", "0", 7, 0, "10.0.0.1", ""},
      {"8", "1", 8, 2, "10.0.0.1", ""},
      {"8", "0", 8, 2, "10.0.0.1", "CR_SERVERFULL"},
      {"8", " +1", 8, 2, "10.0.0.1", ""},
      {"lots", "0", 0, 0, "10.0.0.1", "CR_SERVERFULL"},
      {"lots", "0", 0, 0, "local", ""},
  };
  for (const Case& c : cases) {
    Match m;
    m.set(SettingId::MaxPlayers, c.max);
    m.set(SettingId::ReplaceBots, c.replace);
    for (int i = 0; i < c.bots; ++i) m.bot(fmt::format("Bot{}", i));
    // Set after the bots were added, so the row's number stands whatever they did to the count.
    m.server.session.player_count = c.players;
    EXPECT_EQ(m.server.connect_request(m.host, c.address), c.answer)
        << c.max << " " << c.replace << " " << c.players << " " << c.address;
    // The request is logged whether it is admitted or refused.
    EXPECT_EQ(m.host.calls_starting("echo"),
              std::vector<std::string>{"echo Connect request from: " + c.address});
  }
}

TEST(JoinAdmission, EveryCountedPlayerIsUncountedWhenItDrops) {
  Match m;
  m.serve();
  m.host.game_data.tanks = {};  // no tank choice for anyone
  const ClientId a = m.connect(kRemoteClient, "A");
  const ClientId b = m.connect(kRemoteClient, "B");
  m.server.connected(m.host, b, "B", "", "1");  // reported twice: counted once
  EXPECT_EQ(m.server.session.player_count, 2u);
  for (ClientId id : {a, b}) {
    m.server.dropped(m.host, id);
    m.server.remove_client(m.host, id);
  }
  EXPECT_EQ(m.server.session.player_count, 0u);
  // Room for exactly the two who left: if they were still counted, this request would be refused.
  m.set(SettingId::MaxPlayers, "2");
  EXPECT_EQ(m.server.connect_request(m.host, "10.0.0.5"), "") << "the server is empty again";
}

TEST(JoinTank, ArgumentPicksTheTankDefinition) {
  struct Case {
    std::string arg;
    std::optional<std::string> tank;
  };
  // The argument is read as a number, so "2.0" equals "2", and text or nothing behaves like "0".
  // An unknown 7 falls back to the medium tank, whereas 3 is known but has no definition here and
  // leaves the choice unset.
  const Case cases[] = {{"0", "LightTank"}, {"1", "MediumTank"}, {"2", "HeavyTank"},
                        {"2.0", "HeavyTank"}, {"7", "MediumTank"}, {"", "LightTank"},
                        {"heavy", "LightTank"}, {"3", std::nullopt}};  // no BabyBoss here
  for (const Case& c : cases) {
    Match m;
    m.serve();
    const ClientId id = m.connect(kRemoteClient, "P", "", c.arg);
    const auto& choice = m.server.roster.clients.at(id).tank_choice;
    // Stops on a mismatch, so that neither optional is read below while it is empty.
    ASSERT_EQ(choice.has_value(), c.tank.has_value()) << c.arg;
    if (choice) {
      EXPECT_EQ(m.host.game_data.tanks.get(*choice)->name, *c.tank) << c.arg;
    }
  }
}

TEST(JoinTeam, ChosenOrBalancedSide) {
  struct Case {
    std::string arg;
    int blue_humans, green_humans, green_bots;
    TeamSide side;
  };
  // A name that fits no team is balanced like an empty one. The 200 against 201 fits 100 for each
  // member plus 1 for each bot: two humans are lighter than a human and a bot, so the newcomer
  // joins blue.
  const Case cases[] = {
      {"greenteam", 3, 0, 0, kGreen},
      {"", 2, 1, 1, kBlue},   // 200 against 201
      {"", 2, 2, 0, kBlue},   // a tie keeps the first team
      {"", 2, 1, 0, kGreen},
      {"nosuch", 1, 2, 0, kBlue},
  };
  for (const Case& c : cases) {
    Match m;
    m.serve("missions/bv1_1.ron", true);
    for (int i = 0; i < c.blue_humans; ++i) m.put_on_team(m.join(), kBlue);
    for (int i = 0; i < c.green_humans; ++i) m.put_on_team(m.join(), kGreen);
    for (int i = 0; i < c.green_bots; ++i) m.put_on_team(m.bot("B"), kGreen);
    const ClientId id = m.connect(kRemoteClient, "P", c.arg);
    EXPECT_EQ(m.server.roster.clients.at(id).team, c.side) << c.arg << " " << c.blue_humans;
    const Team& team = m.server.roster.teams->at(c.side);
    // The side is kept twice, in the client and in the team's member list; the client must be
    // listed there exactly once.
    EXPECT_EQ(std::count(team.members.begin(), team.members.end(), id), 1);
  }
}

TEST(JoinMessages, OthersFirstThenTheWelcomeAndTheAnnouncement) {
  Match m;
  m.serve();
  const ClientId ann = m.player("Ann");
  const ClientId robo = m.bot("Robo");
  // Drops what Ann and Robo caused, so that the rest comes from Bob's joining.
  m.host.sent.clear();
  const ClientId bob = m.connect(kRemoteClient, "Bob");
  std::vector<std::string> to_bob;
  for (const auto& s : m.host.sent_to(bob)) to_bob.push_back(testing::describe(s));
  ASSERT_EQ(to_bob.size(), 7u);
  EXPECT_EQ(to_bob[0], "ServerMessage #\"MsgConnectionError\"");
  EXPECT_EQ(to_bob[1], "ServerMessage #\"MsgLoadInfo\" \"\" \"Green Hills\"");
  EXPECT_EQ(to_bob[2], "ServerMessage #\"MsgLoadInfoDone\"");
  EXPECT_EQ(to_bob[3], fmt::format("ServerMessage #\"MsgClientJoin\" \"\" #\"Ann\" \"{}\" \"\" "
                                   "\"0\" \"0\" \"0\" \"0\" \"0\" \"0\"",
                                   ann));
  // The doubled braces are fmt's escape for single ones. A bot's line differs from a human's:
  // three of the fields that hold "0" for Ann are empty, and the next one is "1".
  EXPECT_EQ(to_bob[4], fmt::format("ServerMessage #\"MsgClientJoin\" \"\" "
                                   "#\"\\u{{10}}\\u{{c}}Robo\\u{{11}}\" \"{}\" \"\" \"\" \"\" "
                                   "\"\" \"1\" \"0\" \"0\"",
                                   robo));
  EXPECT_EQ(to_bob[5], fmt::format("ServerMessage #\"MsgClientJoin\" #\"Welcome to OpenBV "
                                   "\\u{{2}}%1.\" #\"Bob\" \"{}\" \"\" \"0\" \"0\" \"0\" \"0\" "
                                   "\"0\" \"0\"",
                                   bob));
  EXPECT_EQ(to_bob[6], fmt::format("MissionStartPhase1 \"1\" \"missions/bv1_1.ron\""));
  const auto to_ann = m.host.sent_to(ann);
  ASSERT_EQ(to_ann.size(), 1u) << "no welcome for the others";
  // The literal is split because "\x02B" would be read as one hex escape that swallows the B.
  EXPECT_EQ(to_ann[0].received()[1].text, "\x02" "Bob joined the game.");
}

TEST(JoinPhases, OnlyTheExpectedAcknowledgementMovesTheClient) {
  struct Case {
    std::uint8_t phase_before;
    std::uint8_t ack;
    std::string seq;
    std::uint8_t phase_after;
  };
  // The mission's sequence is 1, and "1.0" matches it while "0" and "one" do not. An
  // acknowledgement for a later phase is ignored (1 with 2 stays 1), as is phase 1 once the client
  // is in the game (4 stays 4). From phase 3 even a 9 completes the join.
  const Case cases[] = {
      {255, 1, "1", 1}, {0, 1, "1", 1},   {1, 1, "1", 1}, {4, 1, "1", 4},
      {0, 1, "0", 0},   {0, 1, "one", 0}, {1, 2, "1", 1}, {2, 2, "1", 3},
      {3, 3, "1", 4},   {3, 9, "1", 4},   {2, 3, "1", 2}, {3, 3, "1.0", 4},
  };
  for (const Case& c : cases) {
    Match m;
    m.serve();
    const ClientId id = m.connect(kRemoteClient, "P");
    // Sets the phase directly, so each row can start anywhere without going through the handshake.
    m.server.roster.clients.at(id).phase = c.phase_before;
    m.server.phase_ack(m.host, id, c.ack, c.seq);
    EXPECT_EQ(m.server.roster.clients.at(id).phase, c.phase_after)
        << int(c.phase_before) << " ack " << int(c.ack) << " " << c.seq;
  }
}

TEST(JoinPhases, NothingCountsBeforeTheObjectsAreLoaded) {
  Match m;
  m.serve();
  // This is the second mission loaded, so the acknowledgements below carry the sequence "2".
  m.server.load_mission(m.host, "missions/bv2_3.ron", false);  // stage 2 waits 5 s
  const ClientId id = m.connect(kRemoteClient, "P");
  EXPECT_EQ(m.server.roster.clients.at(id).phase, 255);
  m.server.phase_ack(m.host, id, 1, "2");
  EXPECT_EQ(m.server.roster.clients.at(id).phase, 255);
  m.host.advance(m.server, 5000);
  EXPECT_EQ(m.server.roster.clients.at(id).phase, 0) << "sent the mission with everyone";
  m.server.defs_done(m.host, id, "2");
  EXPECT_EQ(m.server.roster.clients.at(id).phase, 0) << "definitions before phase 1 are ignored";
  m.handshake(id);
  EXPECT_EQ(m.server.roster.clients.at(id).phase, 4);
}

TEST(JoinDrop, DedicatedServerResetsWhenTheLastHumanLeaves) {
  Match m;
  m.set(SettingId::ReplaceBots, "1");
  m.server.setup.dedicated = true;
  m.serve();
  const ClientId ann = m.player("Ann");
  // Cuts off the timers scheduled earlier, so that the log holds just those caused by Ann's
  // leaving.
  m.host.calls.clear();
  m.server.dropped(m.host, ann);
  const std::vector<TimerId> ids = [&] {
    std::vector<TimerId> out;
    for (const auto& [id, t] : m.server.timers.pending()) out.push_back(id);
    return out;
  }();
  std::vector<std::size_t> kinds;
  for (const auto& line : m.host.calls_starting("schedule")) {
    // Skips "schedule " with its 9 characters to reach the timer's id. The log gives the order of
    // scheduling, and the id leads to the kind of timer.
    const TimerId id = static_cast<TimerId>(std::stoul(line.substr(9)));
    kinds.push_back(m.server.timers.pending().at(id).index());
  }
  EXPECT_EQ(kinds, (std::vector<std::size_t>{timers::Timer(timers::BalanceBots{}).index(),
                                             timers::Timer(timers::ResetDefaults{}).index(),
                                             timers::Timer(timers::RefreshPlayers{}).index()}));
  // The round's timer was scheduled before the log was cleared, so it is pending but not in
  // `kinds`.
  EXPECT_EQ(ids.size(), kinds.size() + 1) << "and the round's own timer";
}

TEST(JoinPlayerList, TeamLettersAndRawNames) {
  Match m;
  m.serve();
  m.player("Ann");
  const ClientId robo = m.bot("Robo");
  // The control characters around the name must not show up in the list.
  m.server.roster.record_mut(robo)->name = "\x10\x0cRobo\x11";
  m.server.refresh_player_list();
  // Team letters come with the pick-up rules; without them the letter is empty.
  EXPECT_EQ(m.server.session.players_text, "\tAnn\t\tRobo");
  // Without a network session the text is left alone, not emptied.
  m.server.session.networked = false;
  m.server.session.players_text = "kept";
  m.server.refresh_player_list();
  EXPECT_EQ(m.server.session.players_text, "kept");
}

}  // namespace
}  // namespace bv_gameplay::server::test
