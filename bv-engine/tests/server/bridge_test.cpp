/*
 * Drives a Bridge over a hosted engine and checks what each call leaves in the preferences, the
 * play state, the simulation, the host's audio and the recorded outside services. A Bridge is
 * built on demand from the host and the glue. Tests that need a world call go_live() first;
 * without one, new tanks wait in the glue's pending list until materialize_pending() puts them
 * into a simulation. A connection has to pass through connected() before client_of_conn() can name
 * its client.
 */
#include "bv_engine/server/glue.hpp"

#include <gtest/gtest.h>

#include <bv_engine/testing/own_defs.hpp>

#include "bv_engine/game/transform.hpp"
#include "bv_engine/server/defs.hpp"
#include "server/fixture.hpp"

namespace bv_engine::server {
namespace {

using testing::Hosted;
using SettingId = bv_gameplay::server::host::SettingId;

class BridgeTest : public Hosted {
 protected:
  // The base builds the host first, because loading the server data fills tables inside it. The
  // tank and sound lookups in the tests read those tables.
  void SetUp() override {
    Hosted::SetUp();
    defs::load_server_data(host());
  }
  // A live world of an empty mission.
  void go_live() {
    auto sim = game::GameSim::build(root(), root(), game::MissionLoad{}, bv_engine::testing::own_defs(root()), 100);
    ASSERT_TRUE(sim) << sim.error();
    // The simulation is moved into the host and paired with an empty mission, so tests see a world
    // that holds only what they add.
    host().play.sim.emplace(std::move(*sim));
    host().play.mission.emplace();
  }
  Bridge bridge() { return Bridge(host(), *glue); }
  // The lookup result is dereferenced unchecked, so the name must be a row of the loaded tank
  // table.
  Bridge::TankRef tank_row(std::string_view name) { return *host().data.tanks.find(name); }
};

TEST_F(BridgeTest, SettingsUseTheirPreferenceKeys) {
  // The order is part of the check: the position in this list is cast to SettingId, so keys[2],
  // "server.port", must belong to the id with value 2. Reordering either side breaks the pairing.
  const std::array<const char*, 14> keys{"server.max_players",  "server.replace_bots",
                                         "server.port",         "server.display_on_master",
                                         "server.max_chat_len", "server.flood_protection_enabled",
                                         "server.kick_ban_time", "server.ban_time",
                                         "server.connection_error", "server.map_rotation",
                                         "server.map_rotation_random", "player.name",
                                         "player.team",         "player.tank"};
  auto b = bridge();
  for (std::uint8_t i = 0; i < keys.size(); ++i) {
    const auto id = static_cast<SettingId>(i);
    // Each id gets its own text, so a value left by the previous id cannot pass. The leading
    // letter also keeps player.tank a string, since that setting stores numeric text as a number.
    b.set_setting(id, fmt::format("v{}", i));
    EXPECT_EQ(outside->prefs().get(keys[i]), fmt::format("v{}", i)) << keys[i];
    EXPECT_EQ(b.setting(id), fmt::format("v{}", i));
  }
}

TEST_F(BridgeTest, PlayerTankSettingIsTyped) {
  auto b = bridge();
  // Writes the text through the bridge and returns the stored preference with its type, which the
  // plain text getter would hide.
  const auto value = [&](std::string_view text) {
    b.set_setting(SettingId::PlayerTank, text);
    return outside->prefs().value("player.tank");
  };
  ASSERT_NE(value("12")->as_int(), nullptr);
  EXPECT_EQ(*value("+7")->as_int(), 7);
  EXPECT_EQ(*value("1.5")->as_float(), 1.5f);
  // The sign decides the type: "+7" is stored as the integer 7, but "-7" becomes a float. Empty
  // text stays a string and does not turn into zero.
  EXPECT_NE(value("-7")->as_float(), nullptr);
  EXPECT_EQ(*value("Gold")->as_str(), "Gold");
  EXPECT_EQ(*value("")->as_str(), "");
  b.set_setting(SettingId::PlayerTeam, "12");
  EXPECT_NE(outside->prefs().value("player.team")->as_str(), nullptr);  // other ids keep text
}

TEST_F(BridgeTest, AddressOfLocalRemoteAndBot) {
  // Naming connection 1 as the local client end is what makes its address "local". Connection 2
  // gets its text from the address map.
  outside->client_end = 1;
  outside->addresses[2] = "192.0.2.4:28000";
  glue->connected(host(), 1, {});
  glue->connected(host(), 2, {});
  const auto local = *glue->client_of_conn(1);
  const auto remote = *glue->client_of_conn(2);
  auto b = bridge();
  EXPECT_EQ(b.address(local), "local");
  EXPECT_EQ(b.address(remote), "192.0.2.4:28000");
  EXPECT_EQ(b.address(999), "");  // a bot has no connection
}

TEST_F(BridgeTest, TanksBeforeAWorldWaitAndAppearWithTheirTransforms) {
  auto b = bridge();
  // Ids are given out before any world exists, counting from 1, so the calls below can already
  // change or delete the waiting tanks.
  const auto first = b.new_tank(tank_row("LightTank"), 4000);
  const auto second = b.new_tank(tank_row("MediumTank"), std::nullopt);
  const auto third = b.new_tank(tank_row("HeavyTank"), std::nullopt);
  ASSERT_EQ(first, EntityId{1});
  ASSERT_EQ(second, EntityId{2});
  ASSERT_EQ(third, EntityId{3});
  // The first three numbers are the position and the other four the rotation, so x is 10 and z is
  // 30 once the tank exists.
  b.set_transform(*first, "10 20 30 0 0 1 0");
  b.set_team(*first, "blue");
  b.set_player_name(*first, "Ace");
  // Deleting a waiting tank leaves a gap: the third tank still appears under id 3 and nothing
  // takes id 2.
  b.delete_entity(*second);
  b.set_transform(*third, "1 2 3");  // no rotation: the identity
  EXPECT_TRUE(b.entity_exists(*first));
  EXPECT_FALSE(b.entity_exists(*second));
  EXPECT_EQ(b.tank_def(*first), host().data.tanks.find("LightTank"));

  go_live();
  // A failed ASSERT inside go_live() returns only from that helper, so the world is checked again
  // before it is dereferenced.
  ASSERT_TRUE(host().play.sim);
  // go_live() puts the simulation straight into the host, so the waiting tanks have to be moved
  // over by hand here.
  glue->materialize_pending(*host().play.sim);
  EXPECT_TRUE(glue->pending.empty());
  auto& sim = *host().play.sim;
  const auto tank = sim.entities.tank(*first);
  ASSERT_TRUE(tank);
  const auto* t = sim.world.tank(*tank);
  EXPECT_EQ(t->position.x, 10.0f);
  EXPECT_EQ(t->position.z, 30.0f);
  // The team name was given as text; the world holds it as a number, 2 for "blue".
  EXPECT_EQ(t->team, 2);
  EXPECT_EQ(sim.entities.get(*first)->owner, 4000u);
  EXPECT_EQ(sim.entities.tank(*second), std::nullopt);
  ASSERT_TRUE(sim.entities.tank(*third));
  EXPECT_EQ(sim.world.tank(*sim.entities.tank(*third))->position.y, 2.0f);
}

TEST_F(BridgeTest, TanksInALiveWorldAndRowsOutsideTheTables) {
  go_live();
  auto b = bridge();
  const auto id = b.new_tank(tank_row("LightTank"), 7);
  ASSERT_TRUE(id);
  EXPECT_TRUE(host().play.sim->entities.tank(*id));
  // Row 65535 lies outside the loaded tables. Creation then answers with no id, and the sound call
  // plays nothing.
  EXPECT_EQ(b.new_tank(Bridge::TankRef{65535}, 7), std::nullopt);
  EXPECT_EQ(b.new_flag(Bridge::BallRef{65535}), std::nullopt);
  b.play2d(7, Bridge::SoundRef{65535});
  EXPECT_TRUE(audio->played.empty());
}

TEST_F(BridgeTest, HurtAppliesTheWholePartOfTheAmount) {
  go_live();
  auto b = bridge();
  const auto a = *b.new_tank(tank_row("LightTank"), std::nullopt);
  const auto c = *b.new_tank(tank_row("LightTank"), std::nullopt);
  // 12.7 counts as 12, so both tanks must end with equal damage. They share one definition to make
  // the values comparable, and the check against zero keeps two unhurt tanks from passing.
  b.hurt(a, 12.7f);
  b.hurt(c, 12.0f);
  auto& sim = *host().play.sim;
  const float da = sim.world.tank(*sim.entities.tank(a))->damage;
  EXPECT_GT(da, 0.0f);
  EXPECT_EQ(da, sim.world.tank(*sim.entities.tank(c))->damage);
}

TEST_F(BridgeTest, SoundsPlayHereOrGoToARemoteClient) {
  const auto sound = *host().data.sounds.find("PupOnSound");
  // Marking connection 8 as remote sends its client's sounds to the outside services instead of
  // the host's own audio.
  outside->remotes.insert(8);
  glue->connected(host(), 8, {});
  const auto remote = *glue->client_of_conn(8);
  auto b = bridge();
  b.play3d(5, sound, "1 2");  // two numbers: no position
  // Only the first three numbers are used, so the position has z 3 and the 4 is dropped.
  b.play3d(5, sound, "1 2 3 4");
  b.play3d(remote, sound, "1 2 3");
  ASSERT_EQ(audio->played.size(), 2u);
  EXPECT_EQ(audio->played[0].first, "profile:PupOnSound");
  EXPECT_EQ(audio->played[0].second, std::nullopt);
  ASSERT_TRUE(audio->played[1].second);
  EXPECT_EQ(audio->played[1].second->z, 3.0f);
  ASSERT_EQ(outside->remote_sounds.size(), 1u);
  // The remote sound is recorded under connection 8, not under the client id that was passed to
  // play3d.
  EXPECT_EQ(outside->remote_sounds[0].first, 8u);
}

TEST_F(BridgeTest, MapsFilterByWorld) {
  // The last number is the world. With no filter, worlds 1 and 2 are listed but the world 0
  // mission is left out; it appears only when 0 is asked for.
  outside->mission_list = {{"bv1_1", "A", "", 1}, {"bv2_1", "B", "", 2}, {"custom", "C", "", 0}};
  auto b = bridge();
  EXPECT_EQ(b.maps(std::nullopt), (std::vector<std::string>{"missions/bv1_1.ron", "missions/bv2_1.ron"}));
  EXPECT_EQ(b.maps(2), (std::vector<std::string>{"missions/bv2_1.ron"}));
  EXPECT_EQ(b.maps(0), (std::vector<std::string>{"missions/custom.ron"}));
}

// Builds one mission tree node. Children come before fields, so a leaf with fields has to pass an
// empty child list.
game::MissionNode node(std::string cls, std::string name, std::vector<game::MissionNode> children = {},
                       std::vector<std::pair<std::string, std::string>> fields = {}) {
  game::MissionNode n;
  n.object.class_name = std::move(cls);
  n.object.name = std::move(name);
  n.object.fields = std::move(fields);
  n.children = std::move(children);
  return n;
}

TEST_F(BridgeTest, GroupsListSubGroupsAndObjects) {
  // The group classes are spelled "group" and "Group" on purpose, and the lookup below asks for
  // "SPAWNS": neither class nor name depends on letter case.
  const auto root = node("SimGroup", "MissionGroup",
                         {node("group", "Spawns",
                               {node("Group", "Inner", {node("SpawnPoint", "s1", {}, {{"position", "1 2 3"}})}),
                                node("SpawnPoint", "s2", {}, {{"position", "4 5 6"}, {"rotation", "0 0 1 90"}})}),
                          node("Prop", "Rock")},
                         {{"music_track", "Battle1"}});
  host().play.mission = game::MissionLoad::from_tree(root, 1);
  auto b = bridge();
  const auto members = b.group("SPAWNS");
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  const auto* inner = std::get_if<Bridge::GroupMember::Group>(&(*members)[0].body);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->name, "Inner");
  // Inner's own point appears inside the Inner member, not beside it. Its missing rotation gives
  // the same transform as an empty one.
  EXPECT_EQ(inner->transforms, (std::vector<std::string>{game::transform::fields_transform("1 2 3", "")}));
  const auto* point = std::get_if<Bridge::GroupMember::Point>(&(*members)[1].body);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->transform, game::transform::fields_transform("4 5 6", "0 0 1 90"));
  EXPECT_EQ(b.group("Rock"), std::nullopt);  // not a group
  EXPECT_EQ(b.group("Nothing"), std::nullopt);
  EXPECT_EQ(b.music_track(), "Battle1");
  b.delete_mission_group();
  EXPECT_EQ(b.group("Spawns"), std::nullopt);
  EXPECT_TRUE(host().scene_dirty);
}

TEST_F(BridgeTest, BanAndPortReadTheLeadingNumber) {
  auto b = bridge();
  // Leading spaces are skipped and reading stops at the first character that is not part of the
  // number. The result is held to 0 to 65535, and text without a number gives 0.
  EXPECT_EQ(b.set_net_port(" 28000x"), 28000);
  EXPECT_EQ(b.set_net_port("99999"), 65535);
  EXPECT_EQ(b.set_net_port("-5"), 0);
  EXPECT_EQ(b.set_net_port("none"), 0);
  // Too many digits for a 64-bit integer: the value must stop at the upper limit, not wrap around.
  EXPECT_EQ(b.set_net_port("999999999999999999999999"), 65535);
}

TEST_F(BridgeTest, SoloLevelRowsAreCountedFromOne) {
  auto b = bridge();
  EXPECT_EQ(b.solo_level(1), std::nullopt);  // no table
  outside->table.emplace();
  outside->table->push_back(bv_shell::solo::SpLevel::from_fields(
      1, bv_game::fields::Fields("SPLevel1", "Level", std::vector<std::pair<std::string, std::string>>{{"mission", "m1"}})));
  // With one row in the table only number 1 is valid; 0 and 2 fall on either side of it. The name
  // comes from the mission field, "m1", not from the record name.
  EXPECT_EQ(b.solo_level(0), std::nullopt);
  ASSERT_TRUE(b.solo_level(1));
  EXPECT_EQ(b.solo_level(1)->name, "m1");
  EXPECT_EQ(b.solo_level(2), std::nullopt);
}

}  // namespace
}  // namespace bv_engine::server
