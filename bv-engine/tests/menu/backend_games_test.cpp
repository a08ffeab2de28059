// The menu backend's game setups, options, links, texts and messages, asked of a booted engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "../user_files.hpp"
#include "menu/fixture.hpp"

namespace bv_engine::menu_test {
namespace {

namespace mb = bv_menu::backend;

TEST_F(MenuEngine, ReplaceBotsAndHealthPacksReadTheirSettings) {
  // Blank text gives the default, true. Otherwise the leading number decides: "-0" is zero and so
  // false, while " 7a" reads as 7 and is true.
  const std::pair<const char*, bool> replace[] = {{"", true}, {"  ", true}, {"0", false}, {"-0", false}, {" 7a", true}};
  for (const auto& [text, want] : replace) {
    sh().prefs.set("server.replace_bots", text);
    EXPECT_EQ(frame().replace_bots(), want) << '"' << text << '"';
  }
  auto b = frame();
  // The setter clamps before it stores, so 9 becomes "3". Blank text, further down, reads as the
  // default of 2 instead of 0.
  b.set_min_health_packs(9);
  EXPECT_EQ(sh().prefs.get("server.min_health_packs"), "3");
  EXPECT_EQ(b.min_health_packs(), 3u);
  sh().prefs.set("server.min_health_packs", "");
  EXPECT_EQ(b.min_health_packs(), 2u);
}

TEST(BotOf, SkillAndTankFromTheStoredDefinition) {
  // The skill is taken from the start of the text, ignoring case: "lightsilver" does not start
  // with a skill and falls back to Bronze. The tank is found anywhere in the text, "light" giving
  // 0 and "heavy" 2, and without either it is 1.
  const std::tuple<const char*, mb::BotSkill, std::size_t> cases[] = {
      {"silverheavytank", mb::BotSkill::Silver, 2}, {"Gold", mb::BotSkill::Gold, 1},
      {"lightsilver", mb::BotSkill::Bronze, 0},     {"GOLDLIGHTTANK", mb::BotSkill::Gold, 0},
      {"silv", mb::BotSkill::Bronze, 1},            {"", mb::BotSkill::Bronze, 1},
  };
  for (const auto& [text, skill, tank] : cases) EXPECT_EQ(menu::bot_of(text), std::pair(skill, tank)) << text;
}

TEST_F(MenuEngine, ACustomGameIsStoredInThePreferencesAndTheRulesServer) {
  mb::CustomGame game;
  game.mission = "missions/bv1_5.ron";
  game.mode = 3;  // Team Scrum
  // Gold with tank 2 is stored as "GoldHeavyTank". Team Auto leaves the choice of side to
  // custom_prefs.
  for (int i = 0; i < 4; ++i) game.bots.push_back({fmt::format("B{}", i), mb::BotSkill::Gold, 2, mb::Team::Auto});
  // No tank has index 7; the definition stored for this bot falls back to the medium tank.
  game.bots[1].tank = 7;
  game.player_team = mb::Team::Blue;
  game.player_tank = 2;
  // Zero minutes must not give a round without length: the time limit below comes out as 60
  // seconds, one minute.
  game.minutes = 0;
  menu::custom_prefs(sh().prefs, host(), game);
  const auto& p = sh().prefs;
  EXPECT_EQ(p.get("player.team"), "BlueTeam");
  EXPECT_EQ(p.get("player.tank"), "2");
  EXPECT_EQ(p.get("server.max_bots"), "4");
  EXPECT_EQ(p.get("server.bot.0"), "GoldHeavyTank");
  EXPECT_EQ(p.get("server.bot.1"), "GoldMediumTank");
  // Bots on Auto are dealt out by index, so 0 and 2 go to green, 1 and 3 to blue.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(p.get(fmt::format("server.bot_team.{}", i)), i % 2 == 0 ? "GreenTeam" : "BlueTeam");
  EXPECT_EQ(p.get("server.replace_bots"), "0");
  // The rules server's setup changes within the same call, so the next game does not depend on the
  // preferences being read again.
  const auto& setup = glue().server_for_read().setup;
  EXPECT_TRUE(setup.scrum);
  EXPECT_TRUE(setup.teams);
  EXPECT_FLOAT_EQ(setup.time_limit, 60.0f);

  // player_team is still Blue here, so the empty preference shows that the mode overrides the
  // choice made in the game record.
  game.mode = 2;  // Scrum: no team for the player
  game.minutes = 5;
  menu::custom_prefs(sh().prefs, host(), game);
  EXPECT_EQ(sh().prefs.get("player.team"), "");
  EXPECT_FALSE(glue().server_for_read().setup.teams);
  // Five minutes are 5 * 60 = 300 seconds.
  EXPECT_FLOAT_EQ(glue().server_for_read().setup.time_limit, 300.0f);
}

// The hosting choices go into the preferences; the password is kept only in the private
// settings file, never in the log or the action log.
TEST_F(MenuEngine, HostSettingsRoundTripAndThePasswordStaysInTheSettingsFile) {
  EXPECT_EQ(frame().host_settings(), mb::HostGame{}) << "nothing stored yet";
  mb::HostGame game;
  game.game.mission = "missions/bv1_5.ron";
  game.game.mode = 1;
  game.game.minutes = 20;
  game.game.bots = {{"Hum [Bot]", mb::BotSkill::Gold, 2, mb::Team::Green}, {"Vov [Bot]", mb::BotSkill::Silver, 0, mb::Team::Blue}};
  // The blanks around the name are cut off on the way into the preferences; those within it stay.
  game.name = "  Ann's arena ";
  game.max_players = 12;
  game.password = "hunter2-secret";
  game.port = 28010;
  game.port_mapping = false;
  game.is_public = false;
  // The rotation starts with the host mission, which it must do to be read back whole; the
  // reversed order further down is not.
  game.rotation = {"missions/bv1_5.ron", "missions/bv2_1.ron"};
  game.rotation_random = true;
  // Goes through the bridge as a menu action, so the settings are stored, the action is logged and
  // the loading screen opens in one step. The checks on the password depend on that logging having
  // taken place.
  engine->menu->apply(bv_menu::MenuAction{bv_menu::MenuAction::Host{game}}, engine->host);

  const mb::HostGame stored = frame().host_settings();
  EXPECT_EQ(stored.name, "Ann's arena");
  EXPECT_EQ(stored.password, "hunter2-secret");
  EXPECT_EQ(stored.port, 28010);
  EXPECT_EQ(stored.max_players, 12u);
  EXPECT_EQ(stored.rotation, game.rotation);
  EXPECT_TRUE(stored.rotation_random);
  EXPECT_EQ(stored.game.mission, "missions/bv1_5.ron");
  EXPECT_EQ(stored.game.mode, 1u);
  EXPECT_EQ(stored.game.minutes, 20u);
  ASSERT_EQ(stored.game.bots.size(), 2u);
  EXPECT_EQ(stored.game.bots[0], game.game.bots[0]);
  EXPECT_EQ(stored.game.bots[1], game.game.bots[1]);
  EXPECT_FALSE(stored.is_public);
  EXPECT_FALSE(stored.port_mapping);
  EXPECT_EQ(engine->menu->shell.top(), bv_menu::Screen::Loading);

  // A rotation that starts elsewhere, or none, is the host mission alone; a blank name is the
  // player's game.
  sh().prefs.set_map_rotation({"bv2_1", "bv1_5"});
  sh().prefs.set_server_name(" ");
  sh().prefs.set("player.name", "Ann");
  const mb::HostGame again = frame().host_settings();
  // The stored rotation now starts with bv2_1 while the host mission is still bv1_5, so the list
  // shrinks to that one mission. It comes back as a full path although the rotation was set with
  // bare ids.
  EXPECT_EQ(again.rotation, std::vector<std::string>{"missions/bv1_5.ron"});
  EXPECT_EQ(again.name, "Ann's game");

  // The files are read only after the shutdown, so whatever the engine writes while closing is
  // searched as well.
  engine->shutdown();
  const auto settings = tmp / "user" / "settings.ron";
  // The password has to be found here, otherwise the searches of the logs below would pass without
  // proving anything.
  EXPECT_NE(test_files::contents(settings).find("hunter2-secret"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(settings.c_str(), &st), 0);
  // The mask keeps the permission bits alone; 0600 lets the owner read and write and gives nobody
  // else access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(any_log_holds("hunter2-secret"));
  EXPECT_EQ(test_files::contents(tmp / "user" / "logs" / "console.log").find("hunter2-secret"), std::string::npos);
  for (const auto& line : data().actions) EXPECT_EQ(line.find("hunter2-secret"), std::string::npos) << line;
}

TEST_F(MenuEngine, OptionsReadAndApplyThePreferences) {
  auto b = frame();
  mb::MenuSettings s = b.settings();
  s.resolution = {1024, 768};
  s.master_volume = 0.5f;
  // Flipped, not set, so that the value changes whatever the default is.
  s.invert_mouse = !s.invert_mouse;
  s.aim_mode = 1;
  s.shadows = 2;
  s.max_fps = 144;
  s.dynamic_lights = false;
  s.dynamic_light_strength = 1.5f;
  b.apply_settings(s);
  // With the dynamic lights off the strength is stored as 0, so the 1.5 applied above does not
  // come back.
  mb::MenuSettings want = s;
  want.dynamic_light_strength = 0.0f;
  EXPECT_EQ(frame().settings(), want);
  // The stored text has a third number, 32, after the width and height.
  EXPECT_EQ(sh().prefs.get("video.sim_resolution"), "1024 768 32");
  EXPECT_EQ(data().actions.back(), "apply settings");
  // The backend object was made before this change and still reports the new modes, so it reads
  // the host at each call and keeps no copy.
  host().video.display_modes = {{800, 600}, {1920, 1080}};
  EXPECT_EQ(b.display_modes(), (std::vector<mb::DisplayMode>{{800, 600}, {1920, 1080}}));
  EXPECT_EQ(b.desktop_mode(), (mb::DisplayMode{host().video.desktop_size.width, host().video.desktop_size.height}));
}

// Every option reaches its preference and comes back: two sets that differ in every field each
// read back as applied, so an option left out of the table shows as a default in one of them.
TEST_F(MenuEngine, EveryOptionRoundTripsThroughThePreferences) {
  mb::MenuSettings a;
  a.resolution = {1024, 768};
  a.master_volume = 0.25f;
  a.music_volume = 0.5f;
  a.sound_volume = 0.75f;
  a.mouse_sensitivity = 0.25f;
  a.bloom = 0.25f;
  a.normal_strength = 0.5f;
  a.dynamic_light_strength = 1.5f;
  a.hud_scale = 0.75f;
  a.ao_strength = 0.5f;
  a.max_fps = 144;
  a.detail_level = 0;
  a.aim_mode = 1;
  a.shadows = 2;
  a.window_mode = bv_base::WindowMode::fullscreen;
  a.ssao = 1;
  // The second set does not assign these switches and leaves them at the defaults of MenuSettings.
  a.vsync = a.invert_mouse = a.reverse_steering = a.glass_jar = a.hdr = a.normal_maps = a.show_fps = true;
  a.dynamic_lights = true;

  mb::MenuSettings b;
  b.resolution = {1920, 1080};
  b.master_volume = 0.5f;
  b.music_volume = 0.25f;
  b.sound_volume = 0.5f;
  b.mouse_sensitivity = 0.75f;
  b.bloom = 0.5f;
  b.normal_strength = 1.25f;
  // Has to be 0 for the comparison to hold: any other strength would read back as 0 while the
  // lights are off.
  b.dynamic_light_strength = 0.0f;  // the lights are off
  b.hud_scale = 1.25f;
  b.ao_strength = 1.5f;
  b.max_fps = 0;
  b.detail_level = 2;
  b.aim_mode = 0;
  b.shadows = 1;
  b.window_mode = bv_base::WindowMode::borderless;
  b.ssao = 2;
  b.dynamic_lights = false;

  // The second set is applied over the first, so an option that is not written would still show
  // the first set's value.
  for (const mb::MenuSettings* s : {&a, &b}) {
    frame().apply_settings(*s);
    EXPECT_EQ(frame().settings(), *s) << (s == &a ? "first set" : "second set");
  }
}

// The options are stored in the settings file's forms: each number as the text its row writes,
// clamped to the row's range; switches "1" and "0"; the lights' strength 0 while they are off.
TEST_F(MenuEngine, AppliedOptionsAreStoredInTheirRowsTextForms) {
  // Starts from the current settings, so the options left alone, such as the music volume at 0.8,
  // show how a default is written.
  mb::MenuSettings s = frame().settings();
  // 0.3 has no exact float, and the stored text must still be the short "0.3" and not a longer run
  // of digits.
  s.master_volume = 0.3f;
  s.bloom = 1.5f;         // above its range
  s.hud_scale = 0.1f;     // below its range
  s.ao_strength = 1.25f;
  s.ssao = 7;             // above the top level
  s.detail_level = 0;
  // Unlike the values out of range above, -1 is stored unchanged, so clamping must not raise it to
  // 0.
  s.max_fps = -1;
  s.aim_mode = 0;
  s.invert_mouse = true;
  // This preference has the opposite sense: vsync off is stored as disable_vertical_sync "1".
  s.vsync = false;
  s.dynamic_lights = false;
  s.dynamic_light_strength = 1.5f;
  frame().apply_settings(s);
  const std::pair<const char*, const char*> stored[] = {
      {"audio.master_volume", "0.3"},        {"graphics.bloom", "1"},
      {"graphics.hud_scale", "0.5"},         {"graphics.ao_strength", "1.25"},
      {"graphics.ssao", "2"},                {"video.detail_level", "0"},
      {"video.max_fps", "-1"},               {"input.aim_mode", "0"},
      {"input.invert_mouse", "1"},           {"video.disable_vertical_sync", "1"},
      {"graphics.dynamic_lights", "0"},      {"graphics.dynamic_light_strength", "0"},
      {"audio.music_volume", "0.8"},         {"input.mouse_sensitivity", "0.25"},
  };
  for (const auto& [key, text] : stored) EXPECT_EQ(sh().prefs.get(key), text) << key;
}

// The Options screen's sliders and the Host screen's first values are the settings' own ranges
// and defaults, the same a dedicated server starts with.
TEST_F(MenuEngine, TheScreensFormsAreTheSettingsRangesAndDefaults) {
  const mb::OptionForms forms = frame().option_forms();
  // The three numbers are the lowest value, the highest and the default. The music volume, for
  // example, runs from 0 to 1 and starts at 0.8.
  EXPECT_EQ(forms.master_volume, (mb::NumberForm{0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(forms.music_volume, (mb::NumberForm{0.0f, 1.0f, 0.8f}));
  EXPECT_EQ(forms.sound_volume, (mb::NumberForm{0.0f, 1.0f, 1.0f}));
  EXPECT_EQ(forms.mouse_sensitivity, (mb::NumberForm{0.0f, 1.0f, 0.25f}));
  EXPECT_EQ(forms.bloom, (mb::NumberForm{0.0f, 1.0f, 0.7f}));
  EXPECT_EQ(forms.dynamic_light_strength, (mb::NumberForm{0.0f, 2.0f, 1.0f}));
  EXPECT_EQ(forms.hud_scale, (mb::NumberForm{0.5f, 1.5f, 0.75f}));
  EXPECT_EQ(forms.ao_strength, (mb::NumberForm{0.0f, 2.0f, 0.5f}));
  // Moves a stored value away from its default of 0.7 to show that the forms do not follow it.
  sh().prefs.set("graphics.bloom", "0.1");
  EXPECT_EQ(frame().option_forms(), forms) << "the stored values do not move the forms";

  EXPECT_EQ(frame().host_defaults(), (mb::HostDefaults{10, 28000, true, true, 15, 0}));
  EXPECT_EQ(frame().host_defaults().max_players, sh().prefs.server_max_players())
      << "nothing stored: the engine's own default";
}

TEST_F(MenuEngine, ListsModesMissionsBotsAndTheVersion) {
  auto b = frame();
  const auto modes = b.game_modes();
  // An assertion, because the next line reads the fourth entry. That entry's number, 3, is the one
  // a custom game carries as its mode for Team Scrum.
  ASSERT_EQ(modes.size(), 4u);
  EXPECT_EQ(modes[3], (mb::GameModeInfo{"Team Scrum", 3, true}));
  EXPECT_EQ(b.max_bots(), 10u);
  EXPECT_EQ(b.bot_names().front(), "Hum [Bot]");
  EXPECT_EQ(b.bot_names().back(), "Nub [Bot]");
  EXPECT_EQ(b.version(), "OpenBV 0.4.3");
  const auto missions = b.missions();
  // Looked up by id, so neither the order of the list nor other missions in it matter.
  const auto own = std::find_if(missions.begin(), missions.end(), [](const auto& m) { return m.id == "bv1_5"; });
  ASSERT_NE(own, missions.end());
  EXPECT_EQ(own->path, "missions/bv1_5.ron");
  EXPECT_EQ(own->world, "Green");
  EXPECT_EQ(own->name, "The Neverending Stream");
  EXPECT_EQ(b.mission_preview("missions/bv1_5.ron", {320, 200}), std::nullopt);
}

TEST_F(MenuEngine, CreditsAreReadOnceForTheBridgesLife) {
  const std::string credits = frame().credits();
  EXPECT_TRUE(credits.starts_with("OpenBV")) << credits;
  // Overwrites the text held in the bridge's data. A new frame returns the replacement, so the
  // text is kept there and not in the short-lived backend object.
  data().credits = "kept";
  EXPECT_EQ(frame().credits(), "kept") << "read once per bridge";
}

TEST_F(MenuEngine, LoadingAndScriptMessages) {
  auto b = frame();
  // The text is left empty on purpose; the screen fills in "Connecting..." for it.
  sh().loading = {"Joining X", "", 0.5f};
  EXPECT_EQ(b.loading(), std::nullopt) << "not while another screen shows";
  // Only the canvas content changes here, without a sync of the menu, so loading() goes by the
  // canvas.
  canvas::set_content_raw(host().canvas, host().sched.now, canvas::loadingGui);
  EXPECT_EQ(b.loading(), (mb::Loading{"Joining X", "Connecting...", 0.5f}));
  EXPECT_EQ(b.script_message(), std::nullopt);
  sh().message = shell::ShellMessage{"Leave?", 0, 1};
  EXPECT_EQ(b.script_message(), (mb::ScriptMessage{"Leave?", true}));
  sh().message = shell::ShellMessage{"Note", 2, 0};
  EXPECT_EQ(b.script_message(), (mb::ScriptMessage{"Note", false}));
  // An answer must clear the message, or the menu would show it again on the next frame.
  b.answer_script_message(true);
  EXPECT_FALSE(sh().message);
  EXPECT_EQ(data().actions.back(), "answer true");
}

TEST_F(MenuEngine, ModsAreStoredJoinedByTabsAndSaved) {
  const std::vector<std::string> ids{"alpha", "beta"};
  frame().set_mods(ids);
  EXPECT_EQ(sh().prefs.get("mods.enabled"), "alpha\tbeta");
  // The settings file already holds the mods at this point, without a shutdown, so set_mods saves
  // at once.
  EXPECT_NE(test_files::contents(tmp / "user" / "settings.ron").find("alpha"), std::string::npos);
  const auto mods = frame().mods();
  ASSERT_TRUE(mods);
  EXPECT_TRUE(mods->entries.empty()) << "enabled but not installed mods are not listed";
  EXPECT_EQ(mods->folder, (tmp / "user" / "mods").string());
}

TEST(WebLink, OnlyHttpAddressesWithAHost) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/a?b=1", true}, {"HTTP://example.org", true}, {"http://", false},
      {"file:///etc/passwd", false},        {"javascript:alert(1)", false}, {"-https://x", false},
      {"https:///path", false},             {"https://a b", false},        {"https://a\nb", false},
      {"ftp://example.org", false},         {"", false},                   {"https://ex\x7f", false},
  };
  for (const auto& [link, want] : cases) EXPECT_EQ(menu::is_web_link(link), want) << link;
}

TEST_F(MenuEngine, OpenLinkRefusesOtherAddresses) {
  // The address is refused with a line in the log, which quotes it so that its ends can be seen.
  frame().open_link("file:///etc/passwd");
  EXPECT_TRUE(logged("menu: not a web address: \"file:///etc/passwd\""));
}

TEST_F(MenuEngine, VotingOnlyInANetworkedGame) {
  EXPECT_FALSE(frame().can_vote());
  // The flag is set directly on the session, so no real connection is needed; voting follows it at
  // the next call.
  glue().server_for_change().session.networked = true;
  EXPECT_TRUE(frame().can_vote());
  client().state.vote_maps = {{"bv1_5", "The Neverending Stream"}};
  EXPECT_EQ(frame().vote_maps(), client().state.vote_maps);
}

}  // namespace
}  // namespace bv_engine::menu_test
