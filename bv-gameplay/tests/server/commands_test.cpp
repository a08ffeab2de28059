/*
 * Drives client commands through the server and judges them by the calls the fake host logged as
 * text lines and by the roster's state. Each test builds a `Match`, serves a mission and adds a
 * player before sending commands. Logs are cleared after that set-up, since joining and spawning
 * make host calls of their own.
 */
#include <gtest/gtest.h>

#include "match_fixture.hpp"

namespace bv_gameplay::server::test {
namespace {

using C = msg::ClientCmd;

TEST(ClientCommands, DispatchTable) {
  struct Case {
    msg::ClientCmd cmd;
    std::string first_effect;  // the first host call that is not a query
  };
  const Case cases[] = {
      {C::MessageSent{"hi"}, R"(send 2000 ChatMessage "2000" "" "" #"\u{5}%1: %2" #"Ann" "hi")"},
      {C::TeamMessageSent{"go"}, R"(send 2000 ChatMessage "2000" "" "" #"\u{4}%1: %2" #"Ann" "go")"},
      {C::CallVote{"bv2_3"}, R"(send 2000 ServerMessage #"MsgVote" "\u{3}Wait 3:00 before calling a vote.")"},
      {C::CastVote{1}, R"(send 2000 ServerMessage #"MsgVote" "\u{3}No vote is running.")"},
      {C::MapList{}, R"(send 2000 MapList "bv1_1" "Green Hills")"},
      {C::Control{msg::ControlCmd::TogglePlayerAI, {}}, "set_ai TANK -"},
      {C::Control{msg::ControlCmd::ToggleCamera, {}}, ""},
      {C::Control{msg::ControlCmd::CycleTank, {"1"}}, ""},
      {C::SpawnPlayer{}, ""},
      {C::PhaseAck{1, "1"}, ""},  // already in the game
  };
  // A new match for each command, so that no vote, chat or toggle influences the next row.
  for (const Case& c : cases) {
    Match m;
    m.set(host::SettingId::MaxChatLen, "100");
    m.serve();
    m.server.setup.rotation = {"missions/bv1_1.ron"};
    const ClientId ann = m.player("Ann");
    const EntityId tank = m.tank(ann);
    m.host.calls.clear();
    m.server.client_cmd(m.host, ann, c.cmd);
    std::string want = c.first_effect;
    // The tank's id is known only at run time, so the row holds a four-letter placeholder that is
    // replaced here.
    if (const auto at = want.find("TANK"); at != std::string::npos) want.replace(at, 4, std::to_string(static_cast<std::uint32_t>(tank)));
    std::string first;
    for (const std::string& line : m.host.calls) {
      // Lines with other prefixes are passed over, and `first` stays empty if none match, which is
      // what the rows with "" expect. An effect logged under a new prefix would go unseen until it
      // is added here.
      if (line.starts_with("send") || line.starts_with("set_") || line.starts_with("hud") ||
          line.starts_with("transmit") || line.starts_with("schedule")) {
        first = line;
        break;
      }
    }
    EXPECT_EQ(first, want) << c.cmd.lower().name;
  }
}

TEST(ClientCommands, RespawnOnlyFromAWreck) {
  Match m;
  m.serve();
  const ClientId ann = m.player("Ann");
  const EntityId tank = m.tank(ann);
  m.server.respawn_request(m.host, ann);
  EXPECT_EQ(m.server.roster.clients.at(ann).tank, tank) << "alive: nothing";
  // Marks the same tank as a wreck, the one change between the refused request and the granted
  // one.
  m.host.corpses.insert(tank);
  m.server.respawn_request(m.host, ann);
  const auto now = m.server.roster.clients.at(ann).tank;
  ASSERT_TRUE(now) << "the player spawns again";
  EXPECT_NE(*now, tank) << "in a new tank; the wreck is left";
}

TEST(ClientCommands, CampaignRespawnNeedsALife) {
  // Missing lives count like 0: both end the game. With 2 left there is no game-over call.
  const std::pair<std::optional<std::int32_t>, bool> cases[] = {
      {std::nullopt, true}, {0, true}, {2, false}};
  for (const auto& [lives, over] : cases) {
    Match m;
    m.serve();
    const ClientId ann = m.player("Ann");
    m.server.setup.solo_campaign = true;
    m.server.roster.record_mut(ann)->lives = lives;
    m.host.calls.clear();
    m.server.client_cmd(m.host, ann, C::SpawnPlayer{});
    EXPECT_EQ(m.host.calls_starting("hud"),
              over ? std::vector<std::string>{fmt::format(R"(hud {} soloGameOver "")", ann)}
                   : std::vector<std::string>{});
  }
}

TEST(ClientCommands, PlayerAiToggle) {
  Match m;
  const auto ai = add_def(m.host.game_data.ais, "SmartAI");
  // The toggle needs an AI to hand over, so definition 1 gets one, and the player's tank is
  // pointed at that definition below.
  m.host.game_data.tanks.defs[1].ai = ai;
  m.serve();
  const ClientId ann = m.player("Ann");
  const EntityId tank = m.tank(ann);
  m.host.entities[tank].tank_def = host::TankRef{1};
  const C toggle = C::Control{msg::ControlCmd::TogglePlayerAI, {}};
  m.host.calls.clear();
  m.server.client_cmd(m.host, ann, toggle);
  m.server.client_cmd(m.host, ann, toggle);
  const auto id = static_cast<std::uint32_t>(tank);
  // Two toggles in a row: the first gives the tank AI 0, the second takes it away, logged as "-",
  // which leaves the flag off.
  EXPECT_EQ(m.host.calls_starting("set_ai"),
            (std::vector<std::string>{fmt::format("set_ai {} 0", id),
                                      fmt::format("set_ai {} -", id)}));
  EXPECT_FALSE(m.server.roster.clients.at(ann).ai_enabled);

  m.host.release = true;
  m.server.client_cmd(m.host, ann, toggle);
  EXPECT_FALSE(m.server.roster.clients.at(ann).ai_enabled) << "release builds ignore the toggle";

  m.host.release = false;
  // With no tank there is nothing to call the host for, but the player's choice is still
  // remembered.
  m.server.roster.clients.at(ann).tank.reset();
  m.host.calls.clear();
  m.server.client_cmd(m.host, ann, toggle);
  EXPECT_TRUE(m.server.roster.clients.at(ann).ai_enabled) << "flipped even without a tank";
  EXPECT_TRUE(m.host.calls_starting("set_ai").empty());
}

}  // namespace
}  // namespace bv_gameplay::server::test
