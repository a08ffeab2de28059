/*
 * Runs the player's side of a game: it loads and applies key bindings, carries out bound actions,
 * follows the round clock and game end, and declares the client's default settings. Bindings pass
 * from the files through load_binds and apply_binds into the input port; a pressed input later
 * comes back to bind_action, which finds its handler in a table. sync_clock and game_end share
 * game_end_base: a clock message that hides the clock supplies the text from which the statistics
 * key is made, so it has to arrive before the game end that uses it.
 */
#include "bv_engine/client/game.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include <bv_assets/data/defs/client.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/obfuscation.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_gameplay/client/value.hpp>

#include "bv_engine/client/hud.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::client::game {

namespace {

using bv_gameplay::client::binds::When;
using bv_gameplay::client::value::fs;
using bv_gameplay::msg::ClientCmd;
using bv_gameplay::msg::ControlCmd;
using bv_shell::vars::VarValue;
namespace keys = bv_base::obfuscation::keys;

// A bound action's value as the two kinds of handler read it: some act on any movement, some
// only on a whole press (an axis moving by less than one counts as none for them).
bool nonzero_number(double value) { return value != 0.0; }
// Drops the fraction, so 0.9 and -0.9 both count as zero while 1.0 and -1.5 do not.
bool nonzero_int(double value) { return std::trunc(value) != 0.0; }
// The same test for a number sent as text; text without a leading number reads as 0.
bool nonzero_int(std::string_view value) { return bv_base::legacy::atoi(value) != 0; }

void send_control(Client& c, ControlCmd kind) {
  c.ports.net.send_cmd(ClientCmd::Control{kind, {}});
}

bv_gameplay::client::binds::MouseParams mouse_params(Client& c) {
  const bv_shell::prefs::PrefValues& prefs = c.ports.screens.prefs().values();
  bv_gameplay::client::binds::MouseParams mouse;
  mouse.sensitivity = prefs.mouse_sensitivity;
  // The field of view is 0 until init_binds stores one, so mouse turning needs that call first.
  mouse.fov = c.glue.fov ? c.glue.fov->float_() : 0.0;
  mouse.invert = prefs.invert_mouse ? 1.0 : 0.0;
  return mouse;
}

// "screenshots/screenshot_NNNNN.png": five digits up to 99999, all of them above.
std::string screenshot_name(float count) {
  // One zero is added for each limit the count is below: 7 is below all four and gives "00007",
  // 123 is below the last two and gives "00123", and 10000 or more gets none.
  std::string digits = fs(count);
  for (const float limit : {10.0f, 100.0f, 1000.0f, 10000.0f}) {
    if (count < limit) digits.insert(0, "0");
  }
  return fmt::format("screenshots/screenshot_{}.png", digits);
}

// Both messages are logged while the mode is 0: switching off sets the mode first, switching on
// sets it afterwards. Any mode other than 0 counts as on, and switching on again gives mode 2, not
// the earlier value.
void toggle_log_mode(Client& c) {
  log::Logger& log = c.host->log;
  if (log.mode != 0) {
    log.mode = 0;
    log.info("Setting console logging to off...");
  } else {
    log.info("Setting console logging to on...");
    log.mode = 2;
  }
}

// A statistics count as a server sends it: a finite, non-negative number of sane size.
bool plausible_count(double value) {
  return std::isfinite(value) && value >= 0.0 && value <= kMaxGameStat;
}

// Decodes the server's text with the key made from game_end_base, then reads three words: a flag,
// the kills and the deaths. "1 5 3" records 5 kills and 3 deaths, while "0 5 3" records nothing.
// game_end must call this before it resets the base, or the key would no longer match.
void record_statistics(Client& c, std::string_view statistics) {
  const std::string base = c.glue.game_end_base ? c.glue.game_end_base->string() : std::string();
  const std::optional<std::string> decoded =
      bv_base::obfuscation::strfrap_decode(game_end_key(base), statistics);
  if (!decoded) return;
  if (bv_base::legacy::atof(bv_shell::vars::get_word(*decoded, 0)) == 0.0) return;
  const double kills = bv_base::legacy::atof(bv_shell::vars::get_word(*decoded, 1));
  const double deaths = bv_base::legacy::atof(bv_shell::vars::get_word(*decoded, 2));
  // The numbers come from the server; a hostile one must not corrupt the player's record.
  if (!plausible_count(kills) || !plausible_count(deaths)) {
    c.host->log.warn("Game end: the server's statistics are out of range and are not recorded");
    return;
  }
  c.ports.screens.record_mp_game(kills, deaths);
}

// The level indexes the table directly and must be 0, 1 or 2; declare_detail passes only these.
// Higher levels ask for more detail, such as a terrain screen error of 3 instead of 10.
const Defaults& detail_table(int level) {
  static const Defaults kLevels[3] = {
      {{"terrain.screen_error", VarValue::Int(10)}, {"shapes.detail_adjust", VarValue::Float(0.8f)},
       {"shapes.skip_render_dls", VarValue::Int(1)}, {"shapes.shadow_detail", VarValue::Float(0.0f)},
       {"opengl.mip_reduction", VarValue::Int(1)}, {"opengl.sky_mip_reduction", VarValue::Int(1)},
       {"particle.detail_adjust", VarValue::Float(0.6f)}, {"terrain.use_small", VarValue::Int(1)},
       {"terrain.tex_detail", VarValue::Int(1)}},
      {{"terrain.screen_error", VarValue::Int(4)}, {"shapes.detail_adjust", VarValue::Float(0.9f)},
       {"shapes.skip_render_dls", VarValue::Int(0)}, {"shapes.shadow_detail", VarValue::Float(0.5f)},
       {"opengl.mip_reduction", VarValue::Int(0)}, {"opengl.sky_mip_reduction", VarValue::Int(0)},
       {"particle.detail_adjust", VarValue::Float(0.8f)}, {"terrain.use_small", VarValue::Int(1)},
       {"terrain.tex_detail", VarValue::Int(0)}},
      {{"terrain.screen_error", VarValue::Int(3)}, {"shapes.detail_adjust", VarValue::Int(1)},
       {"shapes.skip_render_dls", VarValue::Int(0)}, {"shapes.shadow_detail", VarValue::Float(0.5f)},
       {"opengl.mip_reduction", VarValue::Int(0)}, {"opengl.sky_mip_reduction", VarValue::Int(0)},
       {"particle.detail_adjust", VarValue::Int(1)}, {"terrain.use_small", VarValue::Int(0)},
       {"terrain.tex_detail", VarValue::Int(0)}},
  };
  return kLevels[level];
}

// --- what each bound action does --------------------------------------------------------

using bv_gameplay::client::binds::Axis;
using bv_gameplay::client::binds::Turn;

void on_escape_from_game(Client& c, double) { c.ports.screens.quit_show(); }

// The axis is a template argument so that each instance is a plain function of client and value,
// the one signature the action table can hold. The value is passed on even when it is zero, since
// a release must reach the axis too.
template <Axis axis>
void on_move_axis(Client& c, double value) {
  c.host->play.moves.set_axis(axis, value);
}

// As with the move axes, zero is passed on so that letting go of the key reaches the turn state;
// the speed is read from the settings at each event.
template <Turn key>
void on_turn_key(Client& c, double value) {
  c.host->play.moves.turn(key, value, c.ports.screens.prefs().values().keyboard_turn_speed);
}

void on_yaw(Client& c, double value) { c.host->play.moves.mouse_yaw(value, mouse_params(c)); }
void on_pitch(Client& c, double value) { c.host->play.moves.mouse_pitch(value, mouse_params(c)); }
// Ignores the value, so press and release each call the trigger once. Skipping the release here
// would change what the trigger counts or toggles.
void on_fire(Client& c, double) { c.host->play.moves.trigger(0); }

void on_toggle_camera(Client& c, double value) {
  if (nonzero_number(value)) send_control(c, ControlCmd::ToggleCamera);
}

// One key both opens and closes the chat. The team flag is set before either, so closing with the
// other chat key also changes which kind is selected.
template <bool team>
void on_chat(Client& c, double value) {
  if (!nonzero_int(value)) return;
  c.state.team_chat = team;
  if (c.state.chat_open) {
    hud::close_chat(c);
  } else {
    hud::open_chat(c);
  }
}

void on_resize_messages(Client& c, double value) {
  if (nonzero_number(value)) hud::next_chat_hud_len(c);
}

void on_spawn(Client& c, double value) {
  // Respawning is asked for only while the player controls a corpse; otherwise the key does
  // nothing and the centre text stays.
  if (nonzero_int(value) && c.ports.net.control_is_corpse()) {
    c.ports.net.send_cmd(ClientCmd::SpawnPlayer{});
    hud::clear_print(c, c.state.centre);
  }
}

// Actions of the old debugging console: counted, not run.
void on_toggle_console(Client& c, double) { ++c.glue.unsupported["toggleConsole"]; }
void on_toggle_script_trace(Client& c, double) { ++c.glue.unsupported["toggleScriptTrace"]; }
void on_do_profile(Client& c, double) { ++c.glue.unsupported["doProfile"]; }

void on_toggle_full_screen(Client& c, double) {
  const host::Video& video = c.host->video;
  // Keeps the current size and depth and flips only the full-screen flag.
  c.ports.screens.set_mode(video.video_width, video.video_height, video.video_depth, !video.fullscreen);
}

// During play this key behaves like escape; on other screens it asks the shell for the help view.
// It has no test on the value because it is bound as a command.
void on_toggle_help(Client& c, double value) {
  if (c.ports.screens.content() == Content::PlayGui) {
    on_escape_from_game(c, value);
  } else {
    c.ports.screens.request_help();
  }
}

void on_log_mode(Client& c, double value) {
  if (nonzero_int(value)) toggle_log_mode(c);
}

void on_cycle_tank(Client& c, double) { send_control(c, ControlCmd::CycleTank); }

// Tells the server and also flips the setting in the local rules. The second step has no effect
// when this process runs no server.
void on_toggle_player_ai(Client& c, double value) {
  if (!nonzero_int(value)) return;
  send_control(c, ControlCmd::TogglePlayerAI);
  c.ports.rules.toggle_player_ai();
}

void on_quit(Client& c, double value) {
  if (nonzero_number(value)) c.ports.screens.quit();
}

// Only records the wanted file name; taking the picture is left to whoever reads the request. The
// counter rises first, so the first name after a count of 0 is number 1.
void on_screenshot(Client& c, double value) {
  if (!nonzero_number(value)) return;
  c.glue.screenshot_count += 1.0f;
  c.glue.screenshot_request = screenshot_name(c.glue.screenshot_count);
}

template <bool yes>
void on_vote(Client& c, double value) {
  // A vote is sent only while the client state holds an open one, so the keys are harmless at
  // other times.
  if (nonzero_int(value) && c.state.vote) {
    c.ports.net.send_cmd(ClientCmd::CastVote{yes ? std::uint8_t{1} : std::uint8_t{0}});
  }
}

void on_vote_menu(Client& c, double value) {
  if (!nonzero_int(value)) return;
  // Marks that the player asked for the list before the request goes out; disconnect clears the
  // mark, so an old request does not carry over to another server.
  c.glue.map_list_requested = true;
  c.ports.net.send_cmd(ClientCmd::MapList{});
}

// Pairs an action with its handler. Handlers take the raw value and decide for themselves whether
// a release, a zero or a small axis movement counts.
struct ActionRow {
  BindAction action;
  void (*run)(Client& c, double value);
};

// The actions a player can bind and what each does. The free look, first-person view, message
// paging, demo recording, camera drops and render modes do nothing in this client.
constexpr ActionRow kActions[] = {
    {BindAction::EscapeFromGame, on_escape_from_game},
    {BindAction::MoveLeft, on_move_axis<Axis::Left>},
    {BindAction::MoveRight, on_move_axis<Axis::Right>},
    {BindAction::MoveForward, on_move_axis<Axis::Forward>},
    {BindAction::MoveBackward, on_move_axis<Axis::Backward>},
    {BindAction::MoveUp, on_move_axis<Axis::Up>},
    {BindAction::MoveDown, on_move_axis<Axis::Down>},
    {BindAction::TurnLeft, on_turn_key<Turn::Left>},
    {BindAction::TurnRight, on_turn_key<Turn::Right>},
    {BindAction::PanUp, on_turn_key<Turn::PanUp>},
    {BindAction::PanDown, on_turn_key<Turn::PanDown>},
    {BindAction::Yaw, on_yaw},
    {BindAction::Pitch, on_pitch},
    {BindAction::Fire, on_fire},
    {BindAction::ToggleCamera, on_toggle_camera},
    {BindAction::Chat, on_chat<false>},
    {BindAction::TeamChat, on_chat<true>},
    {BindAction::ResizeMessages, on_resize_messages},
    {BindAction::Spawn, on_spawn},
    {BindAction::ToggleConsole, on_toggle_console},
    {BindAction::ToggleScriptTrace, on_toggle_script_trace},
    {BindAction::DoProfile, on_do_profile},
    {BindAction::ToggleFullScreen, on_toggle_full_screen},
    {BindAction::ToggleHelp, on_toggle_help},
    {BindAction::ToggleLogMode, on_log_mode},
    {BindAction::CycleTank, on_cycle_tank},
    {BindAction::TogglePlayerAi, on_toggle_player_ai},
    {BindAction::Quit, on_quit},
    {BindAction::Screenshot, on_screenshot},
    {BindAction::VoteYes, on_vote<true>},
    {BindAction::VoteNo, on_vote<false>},
    {BindAction::VoteMenu, on_vote_menu},
};

// Stored as both vendor and renderer of the video profile; set_video_profile compares against it
// to see whether the profile was already written.
constexpr std::string_view kProfileMarker = "obvp";

}  // namespace

// Declares the settings of the chosen detail level. The level is a floating-point preference and
// must equal 0, 1 or 2 exactly; 1.5 or 3 matches no table and declares nothing.
void declare_detail(Client& c) {
  const double level = c.ports.screens.prefs().values().detail_declared;
  for (int i = 0; i <= 2; ++i) {
    if (level == static_cast<double>(i)) defaults(c, detail_table(i));
  }
}

// The key depends on both the base text and the fixed suffix and count, so it has to be built in
// the same way as on the sending side for the statistics to decode.
std::string game_end_key(std::string_view base) {
  return bv_base::obfuscation::strswiz(std::string(base) + std::string(keys::game_end_suffix),
                                       keys::game_end_count);
}

// Decides whether a binding applies on this machine and build. Debug and DebugOrDemo are treated
// alike: both hold only when the host is not marked as a release.
bool condition_holds(const Client& c, When when) {
  switch (when) {
    case When::Always:
      return true;
    case When::Debug:
    case When::DebugOrDemo:
      return !c.host->release;
    case When::Mac:
      return bv_base::text::iequals(c.host->platform, "macos");
    case When::NotMac:
      return !bv_base::text::iequals(c.host->platform, "macos");
  }
  return false;
}

// Reads the bindings that ship with the game. A failure is printed to standard error and gives an
// empty set, so the caller carries on without default keys.
Binds default_binds(Client& c) {
  const std::filesystem::path path = c.host->fs.root() / "data/binds.ron";
  auto binds = Binds::load(path);
  if (!binds) {
    // The loader's message already reads "<path>: <reason>".
    std::fprintf(stderr, "%s\n", binds.error().c_str());
    return {};
  }
  return std::move(*binds);
}

// Starts from the shipped bindings and lays the player's own file over them. A missing file is
// normal and passes silently; one that does not parse is logged and ignored as a whole, so it
// cannot leave a half-applied mix.
Binds load_binds(Client& c) {
  Binds binds = default_binds(c);
  const std::optional<std::string> own = c.host->fs.read_data("binds.ron");
  if (!own) return binds;
  // Bytes that are not valid UTF-8 are replaced before parsing, so one bad character does not by
  // itself stop the file from being read.
  auto player = Binds::parse(bv_base::utf8::lossy(*own));
  if (!player) {
    c.host->log.warn(fmt::format("{}: {} (the default bindings apply)", "binds.ron", player.error()));
    return binds;
  }
  binds.overlay(std::move(*player));
  return binds;
}

void apply_binds(Client& c, const Binds& binds) {
  for (const auto& map : binds.maps) {
    // Bindings for a map that has not been created are skipped without a message, so new_map has
    // to come before this function.
    if (!c.ports.input.has_map(map.name)) continue;
    for (const auto& binding : map.binds) {
      if (!condition_holds(c, binding.when)) continue;
      // These four actions are bound as commands, without scaling or inversion. An action added
      // here loses both settings even if the player's file gives them.
      const bool command = binding.action == BindAction::EscapeFromGame ||
                           binding.action == BindAction::ToggleFullScreen ||
                           binding.action == BindAction::ToggleHelp ||
                           binding.action == BindAction::CycleTank;
      // Works on a copy because the loaded bindings are const and must keep what the file said.
      auto plain = binding;
      if (command) {
        plain.scale.reset();
        plain.invert = false;
      }
      const float scale = plain.scale.value_or(1.0f);
      // A binding that fails is logged and the loop goes on, so one bad key does not cost the
      // player the rest.
      if (const auto error = c.ports.input.bind(map.name, plain, command, scale)) {
        c.host->log.warn(*error);
      }
    }
  }
}

// The map must exist before the bindings are applied, since apply_binds skips unknown maps. The
// field of view of 90 is stored here as well, for the mouse handlers.
void init_binds(Client& c) {
  c.ports.input.new_map("MoveMap");
  c.glue.fov = ClientGlue::Val::Int(90);
  apply_binds(c, load_binds(c));
}

// Looks the action up in the table and runs its handler; an action without a row is ignored.
void bind_action(Client& c, BindAction action, double value) {
  const auto* row = std::ranges::find(kActions, action, &ActionRow::action);
  if (row != std::ranges::end(kActions)) row->run(c, value);
}

// The time text has two uses. With a non-zero show it sets the visible clock; with zero it becomes
// the base of the statistics key and the clock is hidden. It is kept as text, since the key is
// made from the exact characters and not from the number.
void sync_clock(Client& c, std::string_view time, std::string_view show) {
  if (nonzero_int(show)) {
    c.state.clock.set_time(std::string(time), c.host->sched.now);
    c.state.clock.show_from = "30";
  } else {
    c.glue.game_end_base = ClientGlue::Val::Text(std::string(time));
    c.state.clock.show_from = "-1";
    c.state.clock.visible = false;
  }
}

// A solo game returns to the solo screen and records nothing. Otherwise the statistics are
// recorded first, while the base from sync_clock is still in place, and then the state, the clock
// and the screen change to the end of the game.
void game_end(Client& c, std::string_view statistics) {
  const bool solo = c.ports.rules.solo_campaign();
  if (!solo) record_statistics(c, statistics);
  c.host->audio->stop_all();
  if (solo) {
    c.ports.screens.show(Content::soloPlayGui, "");
    return;
  }
  // Clears the base once it has been used, so the next game's statistics are not decoded with this
  // round's key.
  c.glue.game_end_base = ClientGlue::Val::Int(0);
  c.state.game_end();
  // The round's clock ends with it: the next round shows its own, not this one's last second.
  c.state.clock.visible = false;
  c.state.clock.show_from = "-1";
  c.ports.screens.set_content(Content::EndGameGui);
}

namespace {

// A declared setting's default (its row in the settings table), in the typed form the boot
// stores it in.
VarValue declared(std::string_view key) { return shell::literal(bv_shell::prefs::Prefs::fallback(key)); }

}  // namespace

// Declares each entry in the preferences shared with the shell, or in the port's own set when
// there is no shell.
void defaults(Client& c, const Defaults& table) {
  for (const auto& [key, value] : table) c.ports.screens.prefs().declare(key, value);
}

void client_defaults(Client& c) {
  const auto I = [](std::int32_t v) { return VarValue::Int(v); };
  const auto F = [](float v) { return VarValue::Float(v); };
  const auto S = [](std::string_view v) { return VarValue::Str(std::string(v)); };
  // Entries using D take their default from the settings table, so a change there reaches this
  // list too; the others have their value written here.
  const auto D = declared;
  const Defaults table = {
      {"player.parental_lock", S(bv_base::obfuscation::strfrip(keys::key_word, "0"))},
      {"player.name", D("player.name")},
      {"player.tank", D("player.tank")},
      {"player.team", S("")},
      {"input.auto_turn", D("input.auto_turn")},
      {"net.lag_threshold", I(400)},
      {"hud.message_log_size", I(40)},
      {"hud.chat_length", D("hud.chat_length")},
      {"shell.fade_time", I(150)},
      {"shell.trans_delay", I(250)},
      {"input.link_mouse_sensitivity", D("input.link_mouse_sensitivity")},
      {"input.keyboard_enabled", I(1)},
      {"input.mouse_enabled", I(1)},
      {"input.joystick_enabled", I(0)},
      {"input.keyboard_turn_speed", D("input.keyboard_turn_speed")},
      {"lighting.cache_size", I(20000)},
      {"lighting.purge_method", S("lastCreated")},
      {"lighting.cache_lighting", I(1)},
      {"lighting.terrain_generate_level", I(1)},
      {"terrain.dynamic_lights", I(1)},
      {"video.display_device", S("OpenGL")},
      {"video.allow_opengl", I(1)},
      {"video.allow_d3d", I(1)},
      {"video.prefer_opengl", I(1)},
      {"video.applied_pref", I(0)},
      {"video.monitor_num", I(0)},
      {"video.sim_resolution", D("video.sim_resolution")},
      {"video.shell_resolution", D("video.shell_resolution")},
      {"video.full_screen", D("video.full_screen")},
      {"video.detail_level", D("video.detail_level")},
      {"opengl.force_16bit_texture", S("0")},
      {"opengl.force_paletted_texture", S("0")},
      {"opengl.max_hardware_lights", I(3)},
      {"video.visible_distance_mod", F(1.0f)},
      {"audio.driver", S("OpenAL")},
      {"audio.force_max_distance_update", I(0)},
      {"audio.environment_enabled", I(0)},
      {"audio.master_volume", D("audio.master_volume")},
      {"audio.channel_volume.1", I(1)},
      {"audio.sound_volume", D("audio.sound_volume")},
      {"audio.channel_volume.3", I(1)},
      {"audio.music_volume", D("audio.music_volume")},
      {"audio.channel_volume.5", I(1)},
      {"audio.channel_volume.6", I(1)},
      {"audio.channel_volume.7", I(1)},
      {"audio.channel_volume.8", I(1)},
      {"unix.openal_frequency", I(44100)},
      {"video.disable_vertical_sync", D("video.disable_vertical_sync")},
  };
  defaults(c, table);
  // Runs after the table because it reads the detail level back from the same preferences that the
  // table has just been declared in.
  declare_detail(c);
}

// Writes a fixed set of rendering settings unless the stored profile is already current.
// create_canvas calls it once the video mode is set; a profile counts as current when its version
// is 4 and both vendor and renderer hold the marker.
void set_video_profile(Client& c) {
  log::Logger& log = c.host->log;
  const auto& prefs = c.ports.screens.prefs();
  log.info("Checking video card profiles...");
  // The version is declared below as the text "4" and read here as the number 4.0. Raising it
  // needs both places changed, or the profile would be rewritten at each check.
  if (prefs.values().profile_version == 4.0 &&
      bv_base::text::iequals(prefs.get("video.profiled_vendor"), kProfileMarker) &&
      bv_base::text::iequals(prefs.get("video.profiled_renderer"), kProfileMarker)) {
    log.info("...up to date.");
    return;
  }
  log.info("Updating video card profile.");
  const auto I = [](std::int32_t v) { return VarValue::Int(v); };
  defaults(c, {{"interior.lock_arrays", I(1)},
               {"shapes.fog_texture", I(0)},
               {"shapes.skip_first_fog", I(0)},
               {"opengl.disable_ext_compiled_vertex_array", I(0)},
               {"opengl.disable_sub_image", I(0)},
               {"opengl.no_env_color", I(0)},
               {"opengl.disable_arb_texture_compression", I(0)},
               {"opengl.no_draw_arrays_alpha", I(0)},
               {"opengl.max_texture_dim", I(512)},
               {"video.only16", I(0)},
               {"video.safe_mode_on", I(1)},
               {"video.clip_high", I(0)},
               {"video.delete_context", I(1)},
               {"video.sim_resolution", declared("video.sim_resolution")},
               {"video.detail_level", declared("video.detail_level")}});
  declare_detail(c);
  // The version and markers come last, after the settings they vouch for.
  defaults(c, {{"video.profile_version", VarValue::Str("4")},
               {"video.profiled_vendor", VarValue::Str(std::string(kProfileMarker))},
               {"video.profiled_renderer", VarValue::Str(std::string(kProfileMarker))}});
}

// Loads one client data file and registers each of its objects with the audio side under its class
// and name. If the file does not load, the error is logged and nothing is registered.
void declare_client_file(Client& c, std::string_view name) {
  auto objects = bv_assets::data::defs::load_client_file(c.host->fs.root(), name);
  if (!objects) {
    c.host->log.error(fmt::format("data file: {}", objects.error()));
    return;
  }
  for (const auto& object : *objects) {
    // The typed fields are flattened into key and value pairs, the form the audio side takes. The
    // list is built anew for each object, so no field carries over to the next.
    audio::Fields fields;
    for (const auto& field : object.to_fields()) fields.emplace_back(field.key(), field.value);
    c.host->audio->set_object(object.class_name(), object.name(), fields);
  }
}

}  // namespace bv_engine::client::game
