/*
 * Checks how the server keeps a game filled with bots as humans join. balance_bots() adds or drops
 * at most one bot per call in these cases, so the tests call it repeatedly and compare the roster
 * before and after. add_bot(), drop_bot() and spawn_bot() are also called directly, and their
 * effects are read from the roster, the sent messages and the calls recorded by the host. The
 * tests set the optional bot list first, and a bot gets its tank only once a round is running.
 */
#include <gtest/gtest.h>

#include "data_fixture.hpp"
#include "rules_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

struct BotGame : Rules {
  // Slots all driving one known tank, in a game without teams.
  explicit BotGame(std::size_t slots) {
    // A slot counts only when its tank name has a definition, so "Tank" must exist before
    // balancing can use the slots.
    tank_def(host.game_data, "Tank");
    server.setup.teams = false;
    server.roster.bots.emplace();
    for (std::size_t i = 0; i < slots; ++i) {
      server.bot_slots.push_back({"Tank", "B" + std::to_string(i), ""});
    }
  }
  // Sorted because std::set_difference in the tests needs ordered ranges, while the roster keeps
  // bots in the order they were added.
  std::vector<std::int32_t> slots_taken() const {
    std::vector<std::int32_t> out;
    for (ClientId id : *server.roster.bots) out.push_back(*server.roster.record(id)->bot_slot);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Balances until nothing changes; answers the slots added or dropped, in order.
  std::vector<std::int32_t> settle() {
    std::vector<std::int32_t> changes;
    for (;;) {
      // A copy, as the call below changes the list. The loop ends at the first call that leaves it
      // equal.
      const std::vector<ClientId> before = *server.roster.bots;
      server.balance_bots(host);
      if (*server.roster.bots == before) return changes;
      const bool added = server.roster.bots->size() > before.size();
      const ClientId changed = added ? server.roster.bots->back() : [&] {
        for (ClientId id : before) {
          if (std::find(server.roster.bots->begin(), server.roster.bots->end(), id) ==
              server.roster.bots->end()) {
            return id;
          }
        }
        return ClientId{0};
      }();
      // An added bot is the last in the list and is asked for its slot. A dropped one is no longer
      // in the roster, so -1 stands for it.
      changes.push_back(added ? *server.roster.record(changed)->bot_slot : -1);
    }
  }
};

TEST(BotBalance, SixSlotsFillAndEmptyInTheirOrders) {
  BotGame g(6);
  std::vector<std::int32_t> added;
  for (int i = 0; i < 6; ++i) {
    const std::size_t before = g.server.roster.bots->size();
    g.server.balance_bots(g.host);
    ASSERT_EQ(g.server.roster.bots->size(), before + 1) << "one bot per call";
    added.push_back(*g.server.roster.record(g.server.roster.bots->back())->bot_slot);
  }
  // The slots alternate between the halves 0 to 2 and 3 to 5, each taken from its start.
  EXPECT_EQ(added, (std::vector<std::int32_t>{0, 3, 1, 4, 2, 5}));
  g.server.balance_bots(g.host);
  EXPECT_EQ(g.server.roster.bots->size(), 6u);

  // One human still plays with six bots; each further one replaces a bot.
  g.join();
  g.server.balance_bots(g.host);
  EXPECT_EQ(g.server.roster.bots->size(), 6u);
  std::vector<std::int32_t> dropped;
  // One balancing call follows each of these six joins, so one bot goes each time and none is left
  // at seven humans.
  for (int humans = 2; humans <= 7; ++humans) {
    g.join();
    const std::vector<std::int32_t> before = g.slots_taken();
    g.server.balance_bots(g.host);
    const std::vector<std::int32_t> after = g.slots_taken();
    ASSERT_EQ(after.size() + 1, before.size()) << humans << " humans";
    std::vector<std::int32_t> gone;
    // What is in before but not in after is the freed slot, and the size check above makes it
    // exactly one.
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    dropped.push_back(gone.at(0));
  }
  // Drops alternate between the halves as well, but take each from its end.
  EXPECT_EQ(dropped, (std::vector<std::int32_t>{2, 5, 1, 4, 0, 3}));
  EXPECT_TRUE(g.server.roster.bots->empty());
  EXPECT_EQ(g.host.calls_starting("echo Dropping bot because human player joined").size(), 6u);
  EXPECT_EQ(g.host.calls_starting("echo Adding bot because human player left").size(), 6u);
}

TEST(BotBalance, FiveSlotsNeverChooseTheLastAndAddNothingWithoutACandidate) {
  BotGame g(5);
  // Half of five rounds down to 2, so the halves are 0, 1 and 2, 3, and the choice alternates
  // between them.
  EXPECT_EQ(g.settle(), (std::vector<std::int32_t>{0, 2, 1, 3}))
      << "slot 4 is in neither order, so four bots play where five slots are valid";
  const std::size_t players = g.server.session.player_count;
  g.server.balance_bots(g.host);
  EXPECT_EQ(g.server.session.player_count, players);
  EXPECT_EQ(g.host.calls_starting("echo").size(), 4u) << "no announcement without a slot";

  for (int i = 0; i < 6; ++i) g.join();
  std::vector<std::int32_t> dropped;
  while (!g.server.roster.bots->empty()) {
    const std::vector<std::int32_t> before = g.slots_taken();
    g.server.balance_bots(g.host);
    const std::vector<std::int32_t> after = g.slots_taken();
    // A call that drops nothing would keep this loop running forever; the assertion ends it.
    ASSERT_LT(after.size(), before.size());
    std::vector<std::int32_t> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    dropped.push_back(gone.at(0));
  }
  // Again from the end of each half: 1 then 0 from the first, 3 then 2 from the second.
  EXPECT_EQ(dropped, (std::vector<std::int32_t>{1, 3, 0, 2}));
}

TEST(BotBalance, SlotsWithoutAKnownTankDoNotCount) {
  BotGame g(2);
  // Only slot 0 can be filled now, so settle() ends after one addition.
  g.server.bot_slots[1].tank = "NoSuchTank";
  EXPECT_EQ(g.settle(), (std::vector<std::int32_t>{0}));
}

TEST(BotBalance, PerTeamWithTheDefaultSlots) {
  Rules r;
  // This test sets no slots, so the server's own list applies, and these five definitions are
  // enough for default_bots() to give 6.
  for (const char* name : {"GoldHeavyTank", "SilverMediumTank", "BronzeLightTank", "GoldLightTank", "BronzeHeavyTank"}) {
    tank_def(r.host.game_data, name);
  }
  r.make_teams();
  r.server.roster.bots.emplace();
  EXPECT_EQ(r.server.default_bots(), 6u);
  for (int i = 0; i < 6; ++i) r.server.balance_bots(r.host);
  ASSERT_EQ(r.server.roster.bots->size(), 6u);
  // Index 0 is blue and index 1 is green; six calls spread the bots evenly over both.
  EXPECT_EQ(r.server.roster.teams->at(0).members.size(), 3u);
  EXPECT_EQ(r.server.roster.teams->at(1).members.size(), 3u);

  // The first human on green keeps its three bots; the second replaces one of them.
  const ClientId a = r.join();
  r.put_on_team(a, kGreen);
  r.server.balance_bots(r.host);
  EXPECT_EQ(r.server.roster.bots->size(), 6u);
  const ClientId b = r.join();
  r.put_on_team(b, kGreen);
  // Green has three bots and two humans at this point. One bot goes, which leaves two of each.
  r.server.balance_bots(r.host);
  ASSERT_EQ(r.server.roster.bots->size(), 5u);
  std::size_t green_bots = 0;
  for (ClientId id : *r.server.roster.bots) {
    green_bots += r.server.roster.clients.at(id).team == kGreen;
  }
  EXPECT_EQ(green_bots, 2u);
  EXPECT_EQ(r.server.roster.teams->at(0).members.size(), 3u) << "blue keeps its bots";
}

TEST(AddBot, AnnouncesAndCounts) {
  Rules r;
  // The AI is linked to the tank definition, not to the slot, and the bot's record gets the name
  // "HeavyAI" by way of that tank.
  const auto ai = put(r.host.game_data.ais, data::AiDef{"HeavyAI"});
  const auto heavy = tank_def(r.host.game_data, "GoldHeavyTank");
  r.host.game_data.tanks.defs[heavy.pos].ai = ai;
  r.make_teams();
  r.server.roster.bots.emplace();
  r.server.bot_slots = {{"GoldHeavyTank", "Hum [Bot]", "GreenTeam"}, {"GoldHeavyTank", "Odd", "Purple"},
                        {"GoldHeavyTank", "Odd2", "Purple"}, {"GoldHeavyTank", "Last", "BlueTeam"}};
  // Joins before the bot does, so that the announcement has a client to reach.
  const ClientId watcher = r.join();
  const ClientId hum = r.server.add_bot(r.host, 0);
  const Client& bot = r.server.roster.clients.at(hum);
  EXPECT_EQ(bot.kind, kBotClient);
  EXPECT_EQ(bot.team, kGreen);
  EXPECT_EQ(bot.bot_tank, heavy);
  EXPECT_EQ(bot.record->ai, "HeavyAI");
  EXPECT_EQ(bot.record->score, 0.0);
  EXPECT_EQ(*r.server.roster.bots, std::vector<ClientId>{hum});
  EXPECT_EQ(r.server.roster.teams->at(1).members, std::vector<ClientId>{hum});
  // A human and a bot are both in the roster here, yet the count is 1.
  EXPECT_EQ(r.server.session.player_count, 1u);
  ASSERT_EQ(r.host.sent_to(watcher).size(), 1u);
  // Doubled braces are fmt's escape for single ones, and the bot's id fills the one real field.
  // The name travels between the bytes 0x10 0x0c and 0x11.
  EXPECT_EQ(testing::describe(r.host.sent_to(watcher)[0]),
            fmt::format("ServerMessage #\"MsgClientJoin\" #\"\\u{{2}}%1 joined the game.\" #\"\\u{{10}}\\u{{c}}Hum [Bot]\\u{{11}}\" "
                        "\"{}\" \"GreenTeam\" \"0\" \"0\" \"0\" \"1\" \"0\" \"0\"",
                        hum));

  // A team text naming no team: the first half of the slots goes blue, the rest green.
  EXPECT_EQ(r.server.roster.clients.at(r.server.add_bot(r.host, 1)).team, kBlue);
  // Half of four slots is 2, so slot 1 above went blue and slot 2 goes green.
  EXPECT_EQ(r.server.roster.clients.at(r.server.add_bot(r.host, 2)).team, kGreen);

  // A slot past the list: no name, no tank.
  const ClientId nameless = r.server.add_bot(r.host, 9);
  // The wrapping bytes are there even around an empty name.
  EXPECT_EQ(r.server.roster.clients.at(nameless).display_name, "\x10\x0c\x11");
  EXPECT_FALSE(r.server.roster.clients.at(nameless).bot_tank);
  EXPECT_FALSE(r.server.roster.record(nameless)->name);
}

TEST(DropBot, AnnouncesRemovesAndFreesAPlace) {
  Rules r;
  tank_def(r.host.game_data, "Tank");
  r.make_teams();
  r.server.roster.bots.emplace();
  r.server.bot_slots = {{"Tank", "Gum", "BlueTeam"}};
  const ClientId watcher = r.join();
  const ClientId bot = r.server.add_bot(r.host, 0);
  // The bot gets a tank first, because dropping it must delete that entity as well.
  const EntityId tank = r.tank(bot);
  // Clears the join announcement, so that the single message found below is the one about leaving.
  r.host.sent.clear();
  r.server.drop_bot(r.host, bot);
  EXPECT_FALSE(r.server.roster.clients.contains(bot));
  EXPECT_FALSE(r.host.entities.contains(tank));
  EXPECT_TRUE(r.server.roster.teams->at(0).members.empty());
  EXPECT_TRUE(r.server.roster.bots->empty());
  EXPECT_EQ(r.server.session.player_count, 0u);
  ASSERT_EQ(r.host.sent_to(watcher).size(), 1u);
  EXPECT_EQ(testing::describe(r.host.sent_to(watcher)[0]),
            fmt::format("ServerMessage #\"MsgClientDrop\" #\"\\u{{2}}%1 has left the game.\" #\"\\u{{10}}\\u{{c}}Gum\\u{{11}}\" \"{}\"",
                        bot));
}

TEST(SpawnBot, GivesTheBotItsTankWhileARoundRuns) {
  Rules r;
  const auto ai = put(r.host.game_data.ais, data::AiDef{"LightAI"});
  const auto light = tank_def(r.host.game_data, "GoldLightTank");
  r.host.game_data.tanks.defs[light.pos].ai = ai;
  // A single drop point makes the place predictable: its text comes back unchanged in the
  // set_transform call below.
  r.host.groups["BluePlayerDropPoints"] = {host::GroupMember{host::GroupMember::Point{"1 2 3 1 0 0 0"}}};
  r.make_teams();
  r.server.roster.bots.emplace();
  r.server.bot_slots = {{"GoldLightTank", "Ri [Bot]", "BlueTeam"}};
  const ClientId bot = r.server.add_bot(r.host, 0);
  r.server.spawn_bot(r.host, bot);
  EXPECT_TRUE(r.host.calls_starting("new_tank").empty()) << "no round in progress";

  // These two optionals are what the first attempt lacked; once both are set, the same call
  // creates a tank.
  r.server.roster.tank_list.emplace();
  r.server.cleanup.emplace();
  // With the record emptied, the list below holds only the calls of the second attempt, in their
  // order.
  r.host.calls.clear();
  r.server.spawn_bot(r.host, bot);
  const EntityId tank = *r.server.roster.clients.at(bot).tank;
  const std::string t = std::to_string(static_cast<std::uint32_t>(tank));
  EXPECT_EQ(r.host.calls_starting("set_"),
            (std::vector<std::string>{"set_transform " + t + " 1 2 3 1 0 0 0", "set_ai " + t + " 0",
                                      "set_player_name " + t + " \"Ri [Bot]\"", "set_team " + t + " Blue"}));
  EXPECT_EQ(*r.server.roster.tank_list, std::vector<EntityId>{tank});
  // The tank is tracked in tank_list and not in cleanup, and the tanks map leads from it back to
  // the bot.
  EXPECT_TRUE(r.server.cleanup->empty());
  EXPECT_EQ(r.server.roster.tanks.at(tank).client, bot);
}

}  // namespace
}  // namespace bv_gameplay::server::test
