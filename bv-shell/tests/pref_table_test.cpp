// The declared settings: the defaults a fresh store reads, the typed values kept in step with
// every way of changing the store, and settings files of the current form that load into the
// store and are saved back byte for byte, garbled values included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>

#include "bv_shell/pref_table.hpp"
#include "bv_shell/prefs.hpp"
#include "bv_shell/settings.hpp"

namespace bv_shell::prefs {
namespace {

using vars::VarValue;

TEST(PrefTable, AFreshStoreReadsEveryDefault) {
  const Prefs fresh{};
  const PrefValues& v = fresh.values();
  EXPECT_EQ(v.mouse_sensitivity, 0.25);
  EXPECT_EQ(v.mouse_scale, 0.25);
  EXPECT_EQ(v.bloom, 0.7);
  EXPECT_EQ(v.normal_strength, 0.2);
  EXPECT_EQ(v.ao_strength, 0.5);
  EXPECT_EQ(v.hud_scale, 0.75);
  EXPECT_EQ(v.music_volume, 0.8);
  EXPECT_EQ(v.master_volume, 1.0);
  EXPECT_EQ(v.render_scale, 1.0);
  EXPECT_EQ(v.anisotropy, 1.0);
  EXPECT_EQ(v.particle_detail, 1.0);
  EXPECT_EQ(v.shape_detail, 1.0);
  EXPECT_EQ(v.ssao, 1);
  EXPECT_EQ(v.shadows, 1);
  EXPECT_EQ(v.detail_level, 2);
  EXPECT_EQ(v.max_fps, 0);
  EXPECT_EQ(v.mip_reduction, 0);
  EXPECT_TRUE(v.glass_jar && v.hdr && v.normal_maps && v.dynamic_lights && v.show_fps);
  EXPECT_TRUE(v.aim_mode && v.port_mapping && v.full_screen);
  EXPECT_FALSE(v.invert_mouse || v.reverse_steering || v.auto_turn || v.disable_vertical_sync);
  EXPECT_EQ(v.window_mode, WindowMode::fullscreen);
  EXPECT_EQ(v.resolution, (Resolution{800, 600}));
  // The store of stored defaults reads the same, but for the level as the client's scripts
  // read it: an absent key reads 0 there, the stored "2" reads 2.
  PrefValues stored = Prefs::defaults().values();
  EXPECT_EQ(stored.detail_declared, 2.0);
  EXPECT_EQ(v.detail_declared, 0.0);
  stored.detail_declared = v.detail_declared;
  EXPECT_EQ(v, stored);
}

TEST(PrefTable, TheBootStoresTheGraphicsInputAndVideoDefaults) {
  std::vector<std::string> boot;
  for (const PrefRow& row : pref_table())
    if (row.start & kAtBoot) boot.push_back(std::string(row.key) + "=" + std::string(row.fallback));
  std::sort(boot.begin(), boot.end());
  EXPECT_EQ(boot, (std::vector<std::string>{
                      "graphics.ao_strength=0.5", "graphics.bloom=0.7", "graphics.dynamic_light_strength=1",
                      "graphics.dynamic_lights=1", "graphics.glass_jar=1", "graphics.hdr=1",
                      "graphics.hud_scale=0.75", "graphics.normal_maps=1", "graphics.normal_strength=0.2",
                      "graphics.shadows=1", "graphics.show_fps=1", "graphics.ssao=1", "input.aim_mode=1",
                      "input.invert_mouse=0", "input.mouse_sensitivity=0.25", "input.reverse_steering=0",
                      "net.port_mapping=1", "video.detail_level=2", "video.disable_vertical_sync=0",
                      "video.max_fps=0"}));
}

TEST(PrefTable, EveryWayOfChangingTheStoreUpdatesTheTypedValue) {
  Prefs p;
  p.set("input.mouse_sensitivity", "0.5");
  EXPECT_EQ(p.values().mouse_sensitivity, 0.5);
  p.set_value("INPUT.Mouse_Sensitivity", VarValue::Float(2.0f));
  EXPECT_EQ(p.values().mouse_sensitivity, 1.0);  // clamped
  p.declare("particle.detail_adjust", VarValue::Float(0.6f));
  EXPECT_EQ(p.values().particle_detail, 0.6);
  vars::VarFile file;
  file.set_value("graphics.ssao", VarValue::Int(0));
  file.set_value("video.window_mode", VarValue::Str("Borderless"));
  p.merge(file);
  EXPECT_EQ(p.values().ssao, 0);
  EXPECT_EQ(p.values().window_mode, WindowMode::borderless);
  p.set_flag("video.full_screen", false);
  EXPECT_EQ(p.values().window_mode, WindowMode::windowed);
  EXPECT_EQ(Prefs(p.vars()).values(), p.values());
}

TEST(PrefTable, EachRowKeepsItsReadingRule) {
  struct Case {
    const char* key;
    const char* text;
    double expected;
    double (*field)(const PrefValues&);
  };
  const auto sensitivity = [](const PrefValues& v) { return v.mouse_sensitivity; };
  const auto scale = [](const PrefValues& v) { return v.mouse_scale; };
  const auto particles = [](const PrefValues& v) { return v.particle_detail; };
  const auto mips = [](const PrefValues& v) { return double(v.mip_reduction); };
  const auto aim = [](const PrefValues& v) { return double(v.aim_mode); };
  const auto mapping = [](const PrefValues& v) { return double(v.port_mapping); };
  const auto hdr = [](const PrefValues& v) { return double(v.hdr); };
  const auto health = [](const PrefValues& v) { return double(v.min_health_packs); };
  const auto random = [](const PrefValues& v) { return double(v.map_rotation_random); };
  for (const Case c : {
           Case{"input.mouse_sensitivity", "", 0.0, sensitivity},  // the store's getters: blank is 0
           Case{"input.mouse_sensitivity", "abc", 0.0, sensitivity},
           Case{"input.mouse_scale", "", 0.25, scale},  // the frame's readers: empty is unset
           Case{"input.mouse_scale", "9", 4.0, scale},
           Case{"particle.detail_adjust", "", 1.0, particles},
           Case{"particle.detail_adjust", "12.5", 12.5, particles},  // no range
           Case{"opengl.mip_reduction", "3.9", 3.0, mips},
           Case{"input.aim_mode", "0.9", 0.0, aim},
           Case{"input.aim_mode", "2", 1.0, aim},
           Case{"net.port_mapping", "  ", 1.0, mapping},  // blank is unset
           Case{"net.port_mapping", "0", 0.0, mapping},
           Case{"graphics.hdr", " TRUE ", 1.0, hdr},
           Case{"graphics.hdr", "no", 0.0, hdr},
           Case{"server.min_health_packs", "", 2.0, health},
           Case{"server.min_health_packs", "   ", 2.0, health},
           Case{"server.min_health_packs", "1", 1.0, health},
           Case{"server.min_health_packs", "5", 3.0, health},
           Case{"server.min_health_packs", "-4", 0.0, health},
           Case{"server.min_health_packs", "2 packs", 2.0, health},
           Case{"server.min_health_packs", "x", 0.0, health},
           Case{"server.min_health_packs", " +3", 3.0, health},
           Case{"server.map_rotation_random", " ", 0.0, random},
           Case{"server.map_rotation_random", "0.5", 1.0, random},
           Case{"server.map_rotation_random", "-2", 1.0, random},
           Case{"server.map_rotation_random", "on", 0.0, random},
       }) {
    Prefs p;
    p.set(c.key, c.text);
    EXPECT_EQ(c.field(p.values()), c.expected) << c.key << " = \"" << c.text << '"';
  }
}

// A key read by a rule of its own in one place has a further row: its reading keeps what that
// place read from the text before, garbled and out-of-range texts included, beside the key's
// own typed value. The expected values are those of the readers the rows replaced: the canvas
// and the switch back to the menus' size (atoi of each word), the mixer's start (atof, no
// range), the rules' bot slots (atof), the Host screen's bot list (C's atoi, 0..10), the server
// status (atof, 0..255, blank 0), the garage (C's atoi, 0..3) and the Options' detail level
// (atof).
TEST(PrefTable, AFurtherReadingKeepsItsPlacesRule) {
  struct Case {
    const char* key;
    const char* text;
    double reading;
    double (*field)(const PrefValues&);
    double own = 0;  // the key's own typed value, where the case names its field
    double (*own_field)(const PrefValues&) = nullptr;
  };
  const auto video = [](const PrefValues& v) {
    return v.video_mode.width * 1e6 + v.video_mode.height * 1e2 + v.video_mode.depth;
  };
  const auto shell = [](const PrefValues& v) {
    return v.shell_mode.width * 1e6 + v.shell_mode.height * 1e2 + v.shell_mode.depth;
  };
  const auto master = [](const PrefValues& v) { return v.master_gain; };
  const auto sound = [](const PrefValues& v) { return v.channel_gains[2]; };
  const auto music = [](const PrefValues& v) { return v.channel_gains[4]; };
  const auto seventh = [](const PrefValues& v) { return v.channel_gains[7]; };
  const auto slots = [](const PrefValues& v) { return v.bot_count; };
  const auto listed = [](const PrefValues& v) { return double(v.listed_bots); };
  const auto status = [](const PrefValues& v) { return double(v.listed_max_players); };
  const auto volume = [](const PrefValues& v) { return v.master_volume; };
  const auto limit = [](const PrefValues& v) { return double(v.max_players); };
  const auto garage = [](const PrefValues& v) { return double(v.chosen_tank); };
  const auto tank = [](const PrefValues& v) { return double(v.tank); };
  const auto detail = [](const PrefValues& v) { return v.detail_applied; };
  for (const Case c : {
           Case{"video.resolution", "1024 768", 1024e6 + 768e2 + 32, video},
           Case{"video.resolution", "  1024\t768 24 ", 1024e6 + 768e2 + 24, video},
           Case{"video.resolution", "1024 768 8", 1024e6 + 768e2 + 16, video},
           Case{"video.resolution", "800x600 16", 800e6 + 16e2 + 32, video},
           Case{"video.resolution", "1024", 0, video},
           Case{"video.resolution", "-1024 768", 0, video},
           Case{"video.resolution", "abc def", 0, video},
           // Leaving a game switches to the menus' size by each word's atoi, no check: every
           // separator ends a word, and a missing depth is 0.
           Case{"video.shell_resolution", "1024 768 16", 1024e6 + 768e2 + 16, shell},
           Case{"video.shell_resolution", "800 600", 800e6 + 600e2, shell},
           Case{"video.shell_resolution", "1024  768 32", 1024e6 + 768, shell},
           Case{"video.shell_resolution", "800x600 16", 800e6 + 16e2, shell},
           Case{"video.shell_resolution", "", 0, shell},
           Case{"audio.master_volume", "1.5", 1.5, master, 1.0, volume},
           Case{"audio.master_volume", "-2", -2.0, master, 0.0, volume},
           Case{"audio.master_volume", " 0.25 loud", 0.25, master, 0.25, volume},
           Case{"audio.sound_volume", "7", 7.0, sound},
           Case{"audio.music_volume", "", 0.0, music},
           Case{"audio.channel_volume.7", "0.5x", 0.5, seventh},
           Case{"server.max_bots", "2.5", 2.5, slots},
           Case{"server.max_bots", "2.5", 2.0, listed},
           Case{"server.max_bots", "1e1", 10.0, slots},
           Case{"server.max_bots", "1e1", 1.0, listed},
           Case{"server.max_bots", "300", 10.0, listed},
           Case{"server.max_bots", "-3", -3.0, slots},
           Case{"server.max_bots", "-3", 0.0, listed},
           Case{"server.max_bots", "  +4 bots", 4.0, listed},
           Case{"server.max_bots", "4294967297", 1.0, listed},  // C's atoi wraps
           Case{"server.max_bots", "many", 0.0, slots},
           Case{"server.max_players", "  +12abc", 12.0, status, 12.0, limit},
           Case{"server.max_players", "300", 255.0, status, 64.0, limit},
           Case{"server.max_players", "0", 0.0, status, 1.0, limit},
           Case{"server.max_players", "-3", 0.0, status, 1.0, limit},
           Case{"server.max_players", "  ", 0.0, status, 10.0, limit},  // blank: 0 here, the default there
           Case{"server.max_players", "12.7", 12.0, status, 12.0, limit},
           Case{"player.tank", "  +2x", 2.0, garage, 2.0, tank},
           Case{"player.tank", "1e1", 1.0, garage, 3.0, tank},
           Case{"player.tank", "2.9", 2.0, garage, 2.0, tank},
           Case{"player.tank", "-1", 0.0, garage, 0.0, tank},
           Case{"player.tank", "7", 3.0, garage, 3.0, tank},
           Case{"video.detail_level", "1.5", 1.5, detail},
           Case{"video.detail_level", "high", 0.0, detail},
           Case{"video.detail_level", "-4", -4.0, detail},
       }) {
    Prefs p;
    p.set(c.key, c.text);
    EXPECT_EQ(c.field(p.values()), c.reading) << c.key << " = \"" << c.text << '"';
    if (c.own_field) {
      EXPECT_EQ(c.own_field(p.values()), c.own) << c.key << " = \"" << c.text << "\" (its own row)";
    }
  }
}

// "server.replace_bots" is on when its text is blank by C's white space (bytes 9 to 13 and 32)
// or its leading C integer is not 0, as the Host screen read it before the row: a no-break or
// other Unicode space is text, and its digits (none) say off.
TEST(PrefTable, ReplaceBotsKeepsTheHostScreensBlankRule) {
  const auto old_reader = [](const std::string& text) {
    return bv_base::text::trim(text).empty() || bv_base::legacy::atoi(text) != 0;
  };
  const struct {
    const char* text;
    bool on;
  } cases[] = {
      {"", true},           {"   ", true},         {"\t\n\v\f\r ", true}, {"0", false},
      {" 0 ", false},       {"-0", false},         {"1", true},            {" 7a", true},
      {"-1", true},         {"0.9", false},        {"abc", false},         {"4294967296", false},
      {"\xC2\xA0", false},  // no-break space: blank to a Unicode trim, not to C's
      {"\xE2\x80\x83", false},  // em space
      {"\xC2\xA0" "1", false},
  };
  for (const auto& c : cases) {
    Prefs p;
    p.set("server.replace_bots", c.text);
    EXPECT_EQ(p.values().replace_bots, c.on) << '"' << c.text << '"';
    EXPECT_EQ(p.values().replace_bots, old_reader(c.text)) << '"' << c.text << "\" against the old reader";
  }
  EXPECT_TRUE(Prefs{}.values().replace_bots) << "absent: on";
  Prefs stored;
  stored.set_value("server.replace_bots", VarValue::Int(0));
  EXPECT_FALSE(stored.values().replace_bots);
}

// The client's scripts read a stored number by its kind, not its text: an integer as unsigned
// 32-bit, a float as it is (not its 6-digit text), a text as a 32-bit float and a text past 255
// bytes as 0; an absent key reads 0 whatever the key's default. The expected values are those
// the client's own reader gave before the rows.
TEST(PrefTable, AScriptNumberReadsTheStoredKind) {
  const std::string at_cap = std::string(254, ' ') + "2";  // 255 bytes
  const std::string past_cap = " " + at_cap;
  const struct {
    VarValue stored;
    double number;
  } cases[] = {
      {VarValue::Int(2), 2.0},
      {VarValue::Int(-1), 4294967295.0},
      {VarValue::Float(1.0000001f), static_cast<double>(1.0000001f)},
      {VarValue::Float(-2.5f), -2.5},
      {VarValue::Str("1.00000001"), 1.0},  // narrowed to a 32-bit float
      {VarValue::Str("0.1"), static_cast<double>(0.1f)},
      {VarValue::Str(" 3x"), 3.0},
      {VarValue::Str(""), 0.0},
      {VarValue::Str("4"), 4.0},
      {VarValue::Str(at_cap), 2.0},
      {VarValue::Str(past_cap), 0.0},
  };
  const std::pair<const char*, double PrefValues::*> keys[] = {
      {"video.detail_level", &PrefValues::detail_declared},
      {"hud.chat_length", &PrefValues::chat_length},
      {"video.profile_version", &PrefValues::profile_version},
  };
  for (const auto& [key, field] : keys) {
    for (const auto& c : cases) {
      Prefs p;
      p.set_value(key, c.stored);
      EXPECT_EQ(p.values().*field, c.number) << key << " = \"" << c.stored.as_string() << '"';
    }
    EXPECT_EQ(Prefs{}.values().*field, 0.0) << key << " absent";
  }
  // The level's own row reads the same values by its own rule.
  Prefs p;
  p.set_value("video.detail_level", VarValue::Int(-1));
  EXPECT_EQ(p.values().detail_level, 0);
  EXPECT_EQ(p.values().detail_applied, -1.0);
}

TEST(PrefTable, AKeysFurtherRowsHaveNoDefaultStoreOrGuardOfTheirOwn) {
  std::vector<std::string> further;
  const auto rows = pref_table();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (find_pref(rows[i].key) == &rows[i]) continue;
    further.push_back(std::string(rows[i].key));
    EXPECT_EQ(rows[i].fallback, "") << rows[i].key;
    EXPECT_EQ(rows[i].start, kNotStored) << rows[i].key;
    EXPECT_EQ(rows[i].guard, kPlain) << rows[i].key;
  }
  std::sort(further.begin(), further.end());
  EXPECT_EQ(further, (std::vector<std::string>{"audio.master_volume", "audio.music_volume", "audio.sound_volume",
                                               "player.tank", "server.max_bots", "server.max_players",
                                               "video.detail_level", "video.detail_level",
                                               "video.shell_resolution"}));
  // Without the key the further reading takes the key's own default.
  const Prefs empty;
  const PrefValues& fresh = empty.values();
  EXPECT_EQ(fresh.master_gain, 1.0);
  EXPECT_EQ(fresh.channel_gains[4], 0.8);
  EXPECT_EQ(fresh.listed_max_players, 10);
  EXPECT_EQ(fresh.detail_applied, 2.0);
  EXPECT_EQ(fresh.shell_mode, (VideoMode{800, 600, 32}));
}

// A settings file as the program writes it today: typed sections, bot slots and other keys.
constexpr const char* kCurrentFile =
    "#![enable(implicit_some)]\n"
    "// OpenBV settings (keys: docs/layout.md \xC2\xA7 Settings).\n"
    "Settings(\n"
    "    player: PlayerSettings(\n"
    "        name: \"Rook\",\n"
    "        tank: 2,\n"
    "    ),\n"
    "    video: VideoSettings(\n"
    "        sim_resolution: Resolution(1280, 720, 32),\n"
    "        full_screen: true,\n"
    "        window_mode: \"borderless\",\n"
    "        detail_level: 1,\n"
    "        render_scale: 0.75,\n"
    "        max_fps: -1,\n"
    "    ),\n"
    "    graphics: GraphicsSettings(\n"
    "        glass_jar: false,\n"
    "        bloom: 0.35,\n"
    "        ssao: 0,\n"
    "        hud_scale: 1.25,\n"
    "    ),\n"
    "    audio: AudioSettings(\n"
    "        music_volume: 0.4,\n"
    "    ),\n"
    "    input: InputSettings(\n"
    "        mouse_sensitivity: 0.3,\n"
    "        mouse_scale: 0.5,\n"
    "        invert_mouse: true,\n"
    "        aim_mode: 0,\n"
    "    ),\n"
    "    net: NetSettings(\n"
    "        port_mapping: false,\n"
    "    ),\n"
    "    bots: [\n"
    "        BotSlot(\n"
    "            tank: \"GoldHeavyTank\",\n"
    "            name: \"Hum [Bot]\",\n"
    "        ),\n"
    "    ],\n"
    "    other: {\n"
    "        \"audio.channel_volume.3\": 0.5,\n"
    "        \"particle.detail_adjust\": 0.6,\n"
    "        \"server.connection_error\": \"Wrong version.\",\n"
    "        \"video.monitor_num\": 0,\n"
    "    },\n"
    ")\n";

// The same with values a hand or an old program garbled: texts where numbers belong, kept in
// `other` because they are no values of their typed fields.
constexpr const char* kGarbledFile =
    "#![enable(implicit_some)]\n"
    "// OpenBV settings (keys: docs/layout.md \xC2\xA7 Settings).\n"
    "Settings(\n"
    "    other: {\n"
    "        \"graphics.bloom\": \"lots\",\n"
    "        \"input.aim_mode\": \"-1\",\n"
    "        \"input.mouse_sensitivity\": \"0.30\",\n"
    "        \"particle.detail_adjust\": \"\",\n"
    "        \"video.full_screen\": \"yes\",\n"
    "    },\n"
    ")\n";

// A server's settings as the program writes them: the hosting and server sections, typed.
constexpr const char* kServerFile =
    "#![enable(implicit_some)]\n"
    "// OpenBV settings (keys: docs/layout.md \xC2\xA7 Settings).\n"
    "Settings(\n"
    "    host: HostSettings(\n"
    "        mission: \"missions/bv1_1.ron\",\n"
    "        mode: 2,\n"
    "        minutes: 20,\n"
    "    ),\n"
    "    server: ServerSettings(\n"
    "        name: \"Arena\",\n"
    "        port: 28010,\n"
    "        max_players: 12,\n"
    "        password: \"hunter2\",\n"
    "        display_on_master: \"Never\",\n"
    "    ),\n"
    ")\n";

// The same keys as a hand garbled them: numbers that are no values of their typed fields,
// kept in `other`, and a listing text in odd letters and spaces.
constexpr const char* kGarbledServerFile =
    "#![enable(implicit_some)]\n"
    "// OpenBV settings (keys: docs/layout.md \xC2\xA7 Settings).\n"
    "Settings(\n"
    "    server: ServerSettings(\n"
    "        display_on_master: \" NEVER \",\n"
    "    ),\n"
    "    other: {\n"
    "        \"host.minutes\": \"  \",\n"
    "        \"host.mode\": \"7 modes\",\n"
    "        \"server.max_players\": \"99 players\",\n"
    "        \"server.port\": \"abc\",\n"
    "    },\n"
    ")\n";

// Loads a file into a store the way the shell does, and saves the store again.
struct RoundTrip {
  Prefs prefs;
  std::string saved;
};
RoundTrip load_and_save(std::string_view text) {
  const auto file = settings::Settings::from_ron(text);
  EXPECT_TRUE(file) << file.error();
  RoundTrip out;
  if (!file) return out;
  out.prefs.merge(file->to_vars());
  const auto saved = out.prefs.settings().to_ron();
  EXPECT_TRUE(saved) << saved.error();
  if (saved) out.saved = *saved;
  return out;
}

TEST(PrefTableFile, ACurrentFileLoadsIntoTypedValuesAndSavesByteForByte) {
  const RoundTrip r = load_and_save(kCurrentFile);
  EXPECT_EQ(r.saved, kCurrentFile) << "settings.ron must stay readable by and identical to older builds";
  const PrefValues& v = r.prefs.values();
  EXPECT_EQ(v.resolution, (Resolution{1280, 720}));
  EXPECT_EQ(v.window_mode, WindowMode::borderless);
  EXPECT_EQ(v.detail_level, 1);
  EXPECT_EQ(v.render_scale, 0.75);
  EXPECT_EQ(v.max_fps, -1);
  EXPECT_FALSE(v.glass_jar);
  EXPECT_EQ(v.bloom, 0.35);
  EXPECT_EQ(v.ssao, 0);
  EXPECT_EQ(v.hud_scale, 1.25);
  EXPECT_EQ(v.music_volume, 0.4);
  EXPECT_EQ(v.mouse_sensitivity, 0.3);  // the text's own double, as the mouse reads it
  EXPECT_EQ(v.mouse_scale, 0.5);
  EXPECT_TRUE(v.invert_mouse);
  EXPECT_FALSE(v.aim_mode);
  EXPECT_FALSE(v.port_mapping);
  EXPECT_EQ(v.particle_detail, 0.6);
  EXPECT_TRUE(v.hdr);  // not in the file: its default
}

TEST(PrefTableFile, GarbledValuesAreReadByTheirRowsAndKeptAsWritten) {
  const RoundTrip r = load_and_save(kGarbledFile);
  EXPECT_EQ(r.saved, kGarbledFile) << "a value the program cannot use is kept, not dropped";
  const PrefValues& v = r.prefs.values();
  EXPECT_EQ(v.bloom, 0.0);
  EXPECT_FALSE(v.aim_mode);
  EXPECT_EQ(v.mouse_sensitivity, 0.3);
  EXPECT_EQ(v.particle_detail, 1.0);
  EXPECT_FALSE(v.full_screen);
  EXPECT_EQ(v.window_mode, WindowMode::windowed);
}

TEST(PrefTableFile, AServersSettingsAreReadByTheServerRowsAndSavedByteForByte) {
  const struct {
    const char* file;
    std::uint16_t port;
    std::uint32_t players;
    std::uint32_t minutes;
    std::uint32_t mode;
    bool listed;
    const char* password;
  } cases[] = {
      {kServerFile, 28010, 12, 20, 2, false, "hunter2"},
      {kGarbledServerFile, 1, 64, 15, 3, false, ""},  // blank minutes: the default
  };
  for (const auto& c : cases) {
    const RoundTrip r = load_and_save(c.file);
    EXPECT_EQ(r.saved, c.file) << "a server's settings must stay readable by and identical to older builds";
    EXPECT_EQ(r.prefs.server_port(), c.port) << c.file;
    EXPECT_EQ(r.prefs.server_max_players(), c.players) << c.file;
    EXPECT_EQ(r.prefs.host_minutes(), c.minutes) << c.file;
    EXPECT_EQ(r.prefs.host_mode(), c.mode) << c.file;
    EXPECT_EQ(r.prefs.display_on_master(), c.listed) << c.file;
    EXPECT_EQ(r.prefs.server_password(), c.password) << c.file;
  }
}

TEST(PrefTableFile, AWrongTypeInATypedFieldIsAnErrorThatSaysWhere) {
  const auto file = settings::Settings::from_ron(
      "#![enable(implicit_some)]\n"
      "Settings(\n"
      "    graphics: GraphicsSettings(\n"
      "        bloom: \"lots\",\n"
      "    ),\n"
      ")\n");
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().starts_with("4:")) << file.error();
}

}  // namespace
}  // namespace bv_shell::prefs
