// The HUD view of a frame from the client state, the screen model and the game.
#include <gtest/gtest.h>

#include <cmath>

#include <bv_engine/testing/fake_audio.hpp>

#include "bv_engine/hud/view.hpp"
#include "scene/fixture.hpp"

namespace bv_engine::hud {
namespace {

namespace st = bv_engine::scene::testing;
using bv_assets::math::Vec3;
using bv_gui::Color32;
using bv_menu::hud::HudView;
using bv_render::render::view::Camera;

// The fixture owns the canvas, client, audio and game, and `sources_` only points at them. A test
// changes these members directly and the next `view()` call sees the change, with no need to set
// the pointers again.
class HudViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The play screen must be the first entry of the stack. With PlayGui second, below in
    // OnlyThePlayScreenHasAHud, there is no view at all, while screens pushed after it add to the
    // HUD.
    canvas_.stack = {{canvas::PlayGui, 0}};
    sources_.canvas = &canvas_;
    sources_.client = &client_;
    sources_.audio = &audio_;
    sources_.game = &game_;
  }
  // Builds from whatever the fixture holds at the moment of the call. Building is not a pure read:
  // it can play the clock's tick and remembers the second shown, so two calls in a row may differ
  // in their sounds.
  std::optional<HudView> view(std::uint64_t now = 0, std::optional<Camera> camera = std::nullopt) {
    return build_hud_view(sources_, 1280, 720, now, camera, 90.0f);
  }
  // The clock set to `seconds` at the scheduler's time 0.
  void clock(std::string seconds, std::string show_from) {
    // Leaves `visible` and `last_shown` as they were, so a test that depends on them sets them
    // itself after this call.
    client_.clock.set_time(std::move(seconds), 0);
    client_.clock.show_from = std::move(show_from);
    sources_.clock_now = 0;
  }

  canvas::Canvas canvas_;
  bv_gameplay::client::ClientState client_;
  bv_engine::testing::FakeAudio audio_;
  // Must stay declared before `game_`, whose initializer uses its path; members are built in order
  // of declaration and destroyed in reverse.
  bv_base::testing::TempDir dir_{"hud_view"};
  game::GameSim game_ = st::game_in(dir_.path());
  HudSources sources_;
};

TEST_F(HudViewTest, OnlyThePlayScreenHasAHud) {
  // The clock is put one step from a tick: visible, with 13 shown last and 12 due now. If a
  // refused view still ran the clock, a sound would play or `last_shown` would move off 13.
  clock("12", "30");
  client_.clock.visible = true;
  client_.clock.last_shown = 13;
  canvas_.stack = {{canvas::EndGameGui, 0}, {canvas::PlayGui, 1}};
  EXPECT_FALSE(view());
  canvas_.stack.clear();
  EXPECT_FALSE(view());
  EXPECT_TRUE(audio_.played.empty());
  EXPECT_EQ(client_.clock.last_shown, 13u);
}

TEST_F(HudViewTest, ClockShowsFromItsShowTimeAndTicksWhenTheSecondChanges) {
  // The start time turns the clock on when it is reached (30 from 30) and hides it while more time
  // is left (31 from 30), even if it was visible. A negative or empty start time leaves the
  // visibility as it was. Text that is no number counts as 0, so "abc" shows the clock at 0 and
  // hides it at 1.
  struct Case {
    const char* time;
    const char* show_from;
    bool was_visible;
    bool visible;
  } cases[] = {
      {"30", "30", false, true},   {"31", "30", false, false}, {"31", "30", true, false},
      {"10", " -5", true, true},   {"10", " -5", false, false}, {"0", "abc", false, true},
      {"1", "abc", true, false},   {"50", "", true, true},      {"50", "", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.time) + " from '" + c.show_from + "'");
    clock(c.time, c.show_from);
    client_.clock.visible = c.was_visible;
    const auto v = view();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->clock.has_value(), c.visible);
  }

  // The tick plays when the shown second changes, not when the clock appears.
  audio_.played.clear();
  // Drops the state left by the table, so that the first view below is the clock's first showing
  // and has no earlier second to compare with.
  client_.clock = {};
  clock("12", "");
  client_.clock.visible = true;
  EXPECT_EQ(view()->clock, "00:12");
  EXPECT_TRUE(audio_.played.empty());
  // One second is 1000 units of scheduler time, so 12 becomes 11 and the tick plays. The repeated
  // view at the same time shows 11 again and stays silent, because that second is already
  // recorded.
  sources_.clock_now = 1000;
  EXPECT_EQ(view()->clock, "00:11");
  EXPECT_EQ(audio_.played_names(), std::vector<std::string>{"AudioTickToc"});
  EXPECT_EQ(view()->clock, "00:11");
  EXPECT_EQ(audio_.played.size(), 1u);

  // The hours appear only from a full hour: 3599 is 59 x 60 + 59 and keeps two fields, 3600 gets
  // three. `clock()` also puts `clock_now` back to 0, so the second added above does not count
  // here.
  for (const auto& [seconds, text] : {std::pair{"3599", "59:59"}, {"3600", "01:00:00"}}) {
    clock(seconds, "");
    EXPECT_EQ(view()->clock, text);
  }
}

TEST_F(HudViewTest, LinesPrintsCountersVoteAndLag) {
  // The \x01 byte is a control code inside the line. The view must drop it, so the text comes out
  // as "hello there".
  client_.messages.add_line("hello \x01there", false);
  client_.messages.add_line("chat", true);
  client_.chat_open = true;
  client_.chat_line = "typing";
  client_.team_chat = true;
  // The last field decides whether a print shows: the centre one has true and appears, the bottom
  // one has false and stays out although it has text.
  client_.centre = {std::nullopt, "centre", true};
  client_.bottom = {std::nullopt, "bottom", false};
  client_.solo.brains_visible = true;
  client_.solo.brains = "3 / 9";
  // Two of the four icons are on, which gives the count of 2 checked below. The count's text is
  // switched off separately, so the lives appear without it.
  client_.solo.life_icons = {true, false, true, false};
  client_.solo.lives_count_visible = false;
  // The score is padded with zeros on the left to seven digits, so "42" reads "0000042".
  client_.solo.set_score("42");
  client_.lag_icon = true;
  sources_.vote = std::pair{std::string("Vote"), std::string("line")};

  auto v = view();
  ASSERT_TRUE(v);
  ASSERT_EQ(v->chat.size(), 2u);
  EXPECT_EQ(v->chat[0].text, "hello there");
  // Slots count up from the newest line: the last one added has slot 1 and the older one above it
  // slot 2.
  EXPECT_NEAR(v->chat[0].slot, 2.0f, 1e-5f);
  EXPECT_FALSE(v->chat[0].team);
  EXPECT_NEAR(v->chat[1].slot, 1.0f, 1e-5f);
  EXPECT_TRUE(v->chat[1].team);
  EXPECT_FALSE(v->chat_input);  // the message HUD is not open
  EXPECT_EQ(v->center_print, "centre");
  EXPECT_FALSE(v->bottom_print);
  EXPECT_EQ(v->score, "0000042");
  EXPECT_EQ(v->brains, "3 / 9");
  ASSERT_TRUE(v->lives);
  EXPECT_FALSE(v->lives->text);
  EXPECT_EQ(v->lives->count, 2u);
  EXPECT_TRUE(v->lagging);
  ASSERT_TRUE(v->vote);
  EXPECT_EQ(v->vote->title, "Vote");
  EXPECT_FALSE(v->blips);  // no own tank
  EXPECT_FALSE(v->scoreboard);

  // Nothing in the client changes here. The typed text and the team flag were there from the
  // start, and opening the message HUD is what lets the input through.
  canvas_.stack.push_back({canvas::MessageHud, 1});
  v = view();
  EXPECT_EQ(v->chat_input, "typing");
  EXPECT_TRUE(v->team_chat);
}

TEST_F(HudViewTest, RadarBlipsForTanksFlagsAndPads) {
  // The limit is chosen so that 65% of it is not a whole number. Damage of 64.0 lies below 64.35
  // and must still count as enough, which shows that the line is cut to a whole number.
  const auto own = st::add_tank(game_, {100, 100, 0}, [](auto& p) { p.damage_amount = 99.0f; });
  const auto green = st::add_tank(game_, {110, 100, 0}, [](auto&) {});
  st::tank_of(game_, green).team = 1;
  // A living tank without a team gets a blip; the wreck added next must not, or every count in the
  // table would be one too high.
  st::add_tank(game_, {0, 0, 0}, [](auto&) {});
  st::tank_of(game_, st::add_tank(game_, {0, 0, 0}, [](auto&) {})).corpse = true;
  game_.world.add_flag(std::make_shared<bv_game::data::FlagParams>(), {100, 90, 0});
  // All the pads are the same kind of trigger, and only the text in `kind` tells them apart. Their
  // order here matters little, as the checks below go by the order of the blips.
  const auto pad = [&](std::string kind, Vec3 at) {
    auto params = std::make_shared<bv_game::data::PowerUpParams>();
    params->kind = std::move(kind);
    bv_game::geom::Affine where;
    where.translation = at;
    return game_.world.add_trigger("pad", where, {}, bv_game::pads::PowerUp{params});
  };
  pad("Goal1", {100, 120, 0});
  pad("ammo", {100, 130, 0});
  // The id is kept because the table switches this pad on and off.
  const auto health = pad("Health", {100, 140, 0});
  pad("weapon", {100, 150, 0});
  sources_.own_tank = own;

  // The health pad adds the sixth blip only when it is on and the own tank is damaged enough. The
  // flag blinks in steps of 300: hidden up to 299, visible from 300 to 599, hidden again at 600.
  struct Case {
    float damage;
    bool pad_on;
    std::uint64_t now;
    std::size_t blips;
    bool flag_visible;
  } cases[] = {
      {63.9f, true, 299, 5, false},  // 99 x 0.65 = 64.35: the line is 64
      {64.0f, true, 300, 6, true},
      {64.0f, false, 599, 5, true},
      {64.0f, true, 600, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    st::tank_of(game_, own).damage = c.damage;
    game_.world.trigger(health)->on = c.pad_on;
    const auto v = view(c.now);
    ASSERT_TRUE(v && v->blips);
    const auto& blips = *v->blips;
    ASSERT_EQ(blips.size(), c.blips);
    // Offsets are measured from the own tank, in world units: 110 - 100 = 10 in x here, and 90 -
    // 100 = -10 in y for the flag. Tanks come first, then flags, then pads.
    EXPECT_EQ(blips[0].offset.x, 10.0f);
    EXPECT_EQ(blips[0].colour, Color32::from_rgb(0, 255, 0));
    EXPECT_FALSE(blips[0].ring);
    EXPECT_TRUE(blips[0].visible);
    EXPECT_EQ(blips[1].colour, Color32::from_rgb(255, 0, 0));  // no team
    EXPECT_EQ(blips[2].offset.y, -10.0f);                     // the flag
    EXPECT_EQ(blips[2].visible, c.flag_visible);
    EXPECT_EQ(blips[3].colour, Color32::from_rgb(255, 0, 204));  // the goal
    EXPECT_TRUE(blips[3].ring);
    EXPECT_TRUE(blips[3].visible);  // blinks only while the tank carries a flag
    EXPECT_EQ(blips[4].colour, Color32::from_rgb(54, 198, 224));
    // The health blip is last, so its coming and going does not shift the blips checked above.
    if (c.blips == 6) {
      EXPECT_EQ(blips[5].colour, Color32::from_rgb(255, 0, 0));
    }
  }
  const auto v = view();
  EXPECT_NEAR(v->heading, 0.0f, 1e-6f);
  EXPECT_EQ(v->radar.range, 260.0f);
  EXPECT_EQ(v->radar.center_dx, -2);
}

// The own tank's panel: the health left as a share of its damage limit, the rounds, and the
// weapon by the name a player reads; a wreck shows none.
TEST_F(HudViewTest, TheOwnTanksHealthWeaponAndRounds) {
  // Each call makes a new object, so a cartridge of the same name is never the same pointer as the
  // tank's default.
  const auto cartridge = [](std::string name) {
    auto params = std::make_shared<bv_game::data::ProjectileParams>();
    params->name = std::move(name);
    return std::shared_ptr<const bv_game::data::ProjectileParams>(params);
  };
  const auto standard = cartridge("LightProjectile");
  const auto own = st::add_tank(game_, {100, 100, 0}, [&](auto& p) {
    p.damage_amount = 200.0f;
    p.default_projectile = standard;
  });
  sources_.own_tank = own;
  auto& tank = st::tank_of(game_, own);
  tank.damage = 50.0f;
  tank.ammo = 30;
  // No weapon means the default cartridge. It is recognised by name without regard to case, as
  // "lightprojectile" is a different object from `standard`. Other names lose a trailing
  // "Projectile" and get a capital first letter; a name without that ending stays whole.
  struct Case {
    std::shared_ptr<const bv_game::data::ProjectileParams> weapon;
    const char* shown;
  } cases[] = {{nullptr, "Standard"},
               {cartridge("lightprojectile"), "Standard"},
               {cartridge("SpeedyProjectile"), "Speedy"},
               {cartridge("mortarProjectile"), "Mortar"},
               {cartridge("VolcanoRock"), "VolcanoRock"}};
  for (const auto& c : cases) {
    tank.weapon = c.weapon;
    const auto v = view();
    ASSERT_TRUE(v && v->tank);
    EXPECT_EQ(v->tank->weapon, c.shown);
    // 50 damage of a limit of 200 leaves 1 - 50 / 200 = 0.75.
    EXPECT_FLOAT_EQ(v->tank->health, 0.75f);
    EXPECT_EQ(v->tank->ammo, 30);
  }
  // Damage past the limit would give 1 - 500 / 200 = -1.5, so the share has to stop at 0.
  tank.damage = 500.0f;
  EXPECT_EQ(view()->tank->health, 0.0f);
  tank.corpse = true;
  EXPECT_FALSE(view()->tank);
}

TEST_F(HudViewTest, NameTagsFadeWithDistanceUpToTheSkysReach) {
  game::MissionNode sky{bv_assets::testing::scene_object("Sky", "sky", {{"visible_distance", "5"}}), {}, 2};
  game::MissionNode root{bv_assets::testing::scene_object("SimGroup", "MissionGroup", {}), {sky}, 1};
  const auto with_sky = game::MissionLoad::from_tree(root, 1);
  EXPECT_EQ(visible_distance(&with_sky), 5.0f);
  EXPECT_EQ(visible_distance(nullptr), 500.0f);
  // The Sky object stays in the tree but loses its field, so this checks the fallback of 500 for a
  // missing value, apart from the one for no mission.
  root.children[0].object.fields.clear();
  const auto without = game::MissionLoad::from_tree(root, 1);
  EXPECT_EQ(visible_distance(&without), 500.0f);

  sources_.visible_distance = 100.0f;
  const Camera camera{{0, 0, 0}, 0.0f, 0.0f};
  // The opacities fit a straight fall from 1 at distance 20 to 0 at the reach of 100: at 60 it is
  // (100 - 60) / 80 = 0.5. A tank exactly at the reach still has a tag, with opacity 0. One beyond
  // it, behind the camera or without a name has none.
  struct Case {
    float y;
    std::string name;
    bool tagged;
    float opacity;
  } cases[] = {
      {20.0f, "Near", true, 1.0f},  {60.0f, "Mid", true, 0.5f}, {100.0f, "Edge", true, 0.0f},
      {100.5f, "Far", false, 0.0f}, {30.0f, "", false, 0.0f},   {-30.0f, "Behind", false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves one tank per case, so the number of tags depends on that tank alone.
    game_.world.tanks.clear();
    const auto id = st::add_tank(game_, {0, c.y, 0}, [](auto& p) {
      p.geometry.box_min = {-1, -1, 0};
      p.geometry.box_max = {1, 1, 1};
    });
    st::tank_of(game_, id).name = c.name;
    st::tank_of(game_, id).team = 2;
    const auto v = view(0, camera);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->tags.size(), c.tagged ? 1u : 0u);
    if (!c.tagged) continue;
    const auto& tag = v->tags[0];
    EXPECT_EQ(tag.text, c.name);
    EXPECT_NEAR(tag.alpha, c.opacity, 1e-4f);
    EXPECT_NEAR(tag.depth, c.y, 1e-3f);
    // The tank stands straight ahead along y, so its tag falls on the middle of the 1280 wide view
    // and its depth equals its y.
    EXPECT_NEAR(tag.pos.x, 640.0f, 1e-2f);
    EXPECT_EQ(tag.colour, Color32::from_rgb(92, 154, 255));
  }
  // The own tank has no tag.
  const auto me = game_.world.tanks.front().id;
  sources_.own_tank = me;
  st::tank_of(game_, me).name = "Me";
  st::tank_of(game_, me).position = {0, 20, 0};
  EXPECT_TRUE(view(0, camera)->tags.empty());
}

TEST_F(HudViewTest, PlayersListMarksTheLocalRow) {
  auto& list = client_.players;
  list.update({"1", "Ann", "", "5", "5", "1", "0"});
  list.update({"2", "Bob", "", "3", "3", "0", "0"});
  sources_.player_name = "Ann";
  EXPECT_FALSE(view()->scoreboard);
  canvas_.stack.push_back({canvas::PlayerListGui, 2});
  auto v = view();
  ASSERT_TRUE(v->scoreboard);
  const auto& board = *v->scoreboard;
  ASSERT_EQ(board.players.size(), 2u);
  // The list's name carries the tag, while the highlight below uses the bare "Ann", and the local
  // player is still found by the bare name.
  EXPECT_EQ(board.players[0].name, "Ann [Admin]");
  EXPECT_TRUE(board.players[0].own);
  EXPECT_FALSE(board.players[1].own);
  EXPECT_TRUE(board.kda);
  EXPECT_TRUE(board.teams.empty());
  ASSERT_EQ(v->highlights.size(), 2u);
  EXPECT_EQ(v->highlights[0].text, "Ann");
  // Without teams the colours only separate the local player from the others.
  EXPECT_EQ(v->highlights[0].colour, Color32::from_rgb(60, 220, 60));
  EXPECT_EQ(v->highlights[1].colour, Color32::from_rgb(201, 182, 72));

  // With teams, names take their team's colour.
  list.add_team("1", "Green", "0", "0");
  // The same id replaces Bob's row instead of adding one. The player's team reads "GreenTeam"
  // while the team itself was added as "Green", and the two must still be matched.
  list.update({"2", "Bob", "GreenTeam", "3", "3", "0", "0"});
  v = view();
  ASSERT_EQ(v->scoreboard->teams.size(), 1u);
  // Ann has no team, so the only team is not her own and her name loses the colour of the local
  // player.
  EXPECT_FALSE(v->scoreboard->teams[0].own);
  EXPECT_EQ(v->highlights[1].colour, Color32::from_rgb(60, 220, 60));
  EXPECT_EQ(v->highlights[0].colour, Color32::from_rgb(245, 128, 110));
}

TEST(LocalRow, MarksTheNameBeforeItsTag) {
  // Outer spaces are ignored and a tag counts only after a space, so "Ann[x]" is another name.
  // Case matters, a longer name that starts the same does not match, and an empty player name
  // matches no row.
  struct Case {
    const char* row;
    const char* player;
    bool local;
  } cases[] = {
      {"Ann [Admin]", "Ann", true}, {"  Ann  ", "Ann", true}, {"ann", "Ann", false},
      {"Ann", "", false},           {"Annie", "Ann", false},  {"Ann[x]", "Ann", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_row(c.row, c.player), c.local) << c.row << " / " << c.player;
  const auto row = list_row({"Ann [Super]", "7", std::nullopt, std::string("30"), 2}, "Ann");
  EXPECT_TRUE(row.own);
  EXPECT_EQ(row.ping, "30");
  EXPECT_EQ(row.team, 2);
}

}  // namespace
}  // namespace bv_engine::hud
