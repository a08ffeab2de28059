/*
 * Stands in for the game behind the menu: plain getters hand out copies of public fields, and
 * operations write their line to the log before they can refuse, so a rejected request is still
 * visible to a test. The profile operations share one list, which find_player searches, and one
 * current name that may be unset. Two questions, about the tutorial prompt and the password, clear
 * their answer as they give it, so asking twice differs from asking once. Lookups of pictures
 * return nothing for a key the test did not fill in.
 */
#include "bv_menu/testing/fake_backend.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"

namespace bv_menu::testing {

using namespace bv_menu::backend;

FakeBackend::FakeBackend() {
  // The settings of fresh preferences, at 1280 x 720.
  MenuSettings& s = menu_settings;
  s.resolution = {1280, 720};
  s.window_mode = bv_base::WindowMode::fullscreen;
  s.vsync = true;
  s.detail_level = 2;
  s.master_volume = 1.0f;
  s.music_volume = 0.8f;
  s.sound_volume = 1.0f;
  s.mouse_sensitivity = 0.25f;
  s.aim_mode = 1;
  s.glass_jar = s.hdr = s.normal_maps = s.show_fps = s.dynamic_lights = true;
  s.bloom = 0.7f;
  s.normal_strength = 0.2f;
  s.ssao = 1;
  s.shadows = 1;
  s.dynamic_light_strength = 1.0f;
  s.hud_scale = 0.75f;
  s.ao_strength = 0.5f;
  // The third number of each form repeats the setting assigned above, such as 0.8 for the music
  // volume. Nothing ties the two together later: apply_settings changes menu_settings and leaves
  // the forms as they are, so a change to a default here has to be made in both places.
  forms.master_volume = {0.0f, 1.0f, 1.0f};
  forms.music_volume = {0.0f, 1.0f, 0.8f};
  forms.sound_volume = {0.0f, 1.0f, 1.0f};
  forms.mouse_sensitivity = {0.0f, 1.0f, 0.25f};
  forms.bloom = {0.0f, 1.0f, 0.7f};
  forms.dynamic_light_strength = {0.0f, 2.0f, 1.0f};
  forms.hud_scale = {0.5f, 1.5f, 0.75f};
  forms.ao_strength = {0.0f, 2.0f, 0.5f};
  host_first = {10, 28000, true, true, 15, 0};
  player_list = {{"Ace", "1.50", "12", "4200"}};
  current = "Ace";
  // Order matters, because tanks are addressed by index and the tests count on index 3 being the
  // locked one. Each stat is written as a fraction of a full value; the last one divides from left
  // to right, 10 / 1.8 = 5.56 and then / 21, about 0.26.
  tank_list = {
      {"Light", std::nullopt, {15.9f / 16, 14.0f / 15, 61.0f / 82, 11.8f / 21}, false},
      {"Medium", std::nullopt, {11.9f / 16, 12.0f / 15, 68.0f / 82, 14.0f / 21}, false},
      {"Heavy", std::nullopt, {9.1f / 16, 8.5f / 15, 1.0f, 1.0f}, false},
      {"Baby Boss", "Score more than 500,000 points in a solo campaign to unlock.",
       {1.0f, 1.0f, 61.0f / 82, 10.0f / 1.8f / 21}, true},
  };
}

// Matches plain text from the start of the line, in call order. A short prefix can catch several
// operations: "set_m" finds set_mods, set_min_health_packs and set_master_server alike. An empty
// prefix returns the whole log.
std::vector<std::string> FakeBackend::calls_of(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& c : calls) {
    if (std::string_view(c).substr(0, prefix.size()) == prefix) out.push_back(c);
  }
  return out;
}

// Compares names exactly, letter case included, whereas create_player ignores case when it looks
// for duplicates. The index holds only until player_list changes.
std::optional<std::size_t> FakeBackend::find_player(std::string_view name) const {
  for (std::size_t i = 0; i < player_list.size(); ++i) {
    if (player_list[i].name == name) return i;
  }
  return std::nullopt;
}

std::vector<PlayerInfo> FakeBackend::players() { return player_list; }

std::optional<std::string> FakeBackend::current_player() {
  // A test may replace player_list without touching current; a name that is no longer in the list
  // is reported as no current player.
  if (current && find_player(*current)) return current;
  return std::nullopt;
}

tl::expected<void, std::string> FakeBackend::select_player(std::string_view name) {
  // The {:?} format quotes the name and escapes quotes and line breaks inside it, so one call
  // stays one readable line. The name is not trimmed here, so "  Bob  " does not select "Bob".
  record(fmt::format("select_player({:?})", name));
  if (!find_player(name)) return tl::unexpected(fmt::format("No player named {:?}", name));
  current = std::string(name);
  return {};
}

tl::expected<void, std::string> FakeBackend::create_player(std::string_view name) {
  record(fmt::format("create_player({:?})", name));
  // The log keeps the name as it was passed; the checks, the messages and the stored profile use
  // the trimmed one.
  const std::string_view trimmed = bv_base::utf8::trim(name);
  if (trimmed.empty()) return tl::unexpected(std::string("Please enter a player name."));
  // The limit is tested before duplicates, so with six profiles even a name already taken gets
  // this message.
  if (player_list.size() >= 6) return tl::unexpected(std::string("There can be at most 6 players."));
  for (const auto& p : player_list) {
    if (bv_base::text::iequals(p.name, trimmed)) {
      return tl::unexpected(fmt::format("A player named {:?} already exists.", trimmed));
    }
  }
  player_list.push_back({std::string(trimmed), "0.00", "0", "0"});
  current = std::string(trimmed);
  // Each successful creation arms the prompt again, and the new profile is already current by
  // then.
  tutorial_prompt_wanted = true;
  return {};
}

tl::expected<void, std::string> FakeBackend::delete_player(std::string_view name) {
  record(fmt::format("delete_player({:?})", name));
  const auto at = find_player(name);
  // An unknown name is reported as such even when a single profile is left, because this check
  // precedes the one for the last player.
  if (!at) return tl::unexpected(fmt::format("No player named {:?}", name));
  if (player_list.size() == 1) return tl::unexpected(std::string("The last player cannot be deleted."));
  player_list.erase(player_list.begin() + static_cast<std::ptrdiff_t>(*at));
  // Deleting the current profile picks no successor: current_player() stays empty until another is
  // selected or created. Deleting a different one leaves the choice alone.
  if (current == name) current.reset();
  return {};
}

bool FakeBackend::wants_tutorial_prompt() {
  record("wants_tutorial_prompt()");
  // Reads and clears in one step, so a created profile causes one true answer and then false.
  return std::exchange(tutorial_prompt_wanted, false);
}

bool FakeBackend::tutorial_available() { return slides_available; }
std::vector<TankInfo> FakeBackend::tanks() { return tank_list; }
std::size_t FakeBackend::selected_tank() { return tank; }

void FakeBackend::select_tank(std::size_t index) {
  record(fmt::format("select_tank({})", index));
  // At most the first four tanks can be chosen, however long the list is. The size check has to
  // come before the locked check, which would otherwise index past the end of a shorter list. A
  // refusal keeps the previous tank.
  if (index > 3 || index >= tank_list.size() || tank_list[index].locked) return;
  tank = index;
}

std::optional<bv_gui::TextureId> FakeBackend::tank_preview(std::size_t index,
                                                           std::array<std::uint32_t, 2> size) {
  record(fmt::format("tank_preview({}, {}x{})", index, size[0], size[1]));
  // Uses find because operator[] would add an empty entry for a tank without a preview and so turn
  // "none" into a texture. The requested size is logged but does not affect the result.
  const auto it = previews.find(index);
  if (it == previews.end()) return std::nullopt;
  return it->second;
}

SoloStatus FakeBackend::solo_status() { return solo; }
std::vector<HighScore> FakeBackend::high_scores() { return scores; }
std::optional<std::size_t> FakeBackend::last_run_rank() { return last_rank; }
std::optional<RoundResults> FakeBackend::round_results() { return results; }
std::vector<std::pair<std::string, std::string>> FakeBackend::vote_maps() { return maps_to_vote; }
bool FakeBackend::can_vote() { return vote_allowed; }
std::vector<MissionInfo> FakeBackend::missions() { return mission_list; }

// The custom game tests step through the modes in this order and expect the number in the setup;
// the flag is true for the two modes that show the side row.
std::vector<GameModeInfo> FakeBackend::game_modes() {
  return {{"Battlemode", 0, false}, {"Team Battlemode", 1, true}, {"Scrum", 2, false}, {"Team Scrum", 3, true}};
}

// Equals the number of names in bot_names().
std::size_t FakeBackend::max_bots() { return 10; }

std::vector<std::string> FakeBackend::bot_names() {
  return {"Hum [Bot]", "Vov [Bot]", "Mal [Bot]", "Ri [Bot]",  "Gul [Bot]",
          "Gum [Bot]", "Zed [Bot]", "Pip [Bot]", "Bix [Bot]", "Nub [Bot]"};
}

std::optional<GuiTexture> FakeBackend::mission_preview(std::string_view path, std::array<std::uint32_t, 2> size) {
  record(fmt::format("mission_preview({:?}, {}x{})", path, size[0], size[1]));
  const auto it = mission_previews.find(std::string(path));
  if (it == mission_previews.end()) return std::nullopt;
  return it->second;
}
bool FakeBackend::replace_bots() { return replace; }
std::uint32_t FakeBackend::min_health_packs() { return health_packs; }

void FakeBackend::set_min_health_packs(std::uint32_t count) {
  record(fmt::format("set_min_health_packs({})", count));
  // Asking for 7 stores 3, while the log still says 7. The template argument is spelled out
  // because count and the literal 3 have different types.
  health_packs = std::min<std::uint32_t>(count, 3);
}

std::optional<Loading> FakeBackend::loading() { return load; }
std::optional<ScriptMessage> FakeBackend::script_message() { return message; }

void FakeBackend::answer_script_message(bool yes) {
  record(fmt::format("answer_script_message({})", yes));
  // The message is gone after either answer; which one was given remains only in the log.
  message.reset();
}

MenuSettings FakeBackend::settings() { return menu_settings; }
OptionForms FakeBackend::option_forms() { return forms; }

void FakeBackend::apply_settings(const MenuSettings& s) {
  record("apply_settings()");
  menu_settings = s;
  // Switching the lights off loses the strength: a caller that reads the settings back and turns
  // the lights on again gets 0 until it sets a new value.
  if (!menu_settings.dynamic_lights) menu_settings.dynamic_light_strength = 0.0f;
}

std::vector<DisplayMode> FakeBackend::display_modes() { return modes; }
DisplayMode FakeBackend::desktop_mode() { return desktop; }
std::vector<KeyBinding> FakeBackend::key_bindings() { return bindings; }
GameDataInfo FakeBackend::game_data() { return data_info; }
std::optional<ModsInfo> FakeBackend::mods() { return mods_info; }

void FakeBackend::set_mods(std::span<const std::string> enabled_ids) {
  std::string ids;
  // A tab goes before each id but the first, so "a" and "b" become one string that the log shows
  // as "a\tb" with the tab escaped. No ids give set_mods(""). The mods_info field is not changed.
  for (const auto& id : enabled_ids) ids += (ids.empty() ? "" : "\t") + id;
  record(fmt::format("set_mods({:?})", ids));
}

void FakeBackend::open_mods_folder() { record("open_mods_folder()"); }
std::optional<std::string> FakeBackend::update_available() { return update; }
void FakeBackend::open_releases() { record("open_releases()"); }
void FakeBackend::open_link(std::string_view link) { record(fmt::format("open_link({:?})", link)); }
std::string FakeBackend::credits() { return credits_text; }
std::string FakeBackend::version() { return version_text; }

std::optional<GuiTexture> FakeBackend::art(GuiPort&, const Art& key) {
  // The key's debug text is what tests search for, as in art(Mission("c")). No texture is made
  // through the port.
  record(fmt::format("art({})", debug_text(key)));
  const auto it = pictures.find(key);
  if (it == pictures.end()) return std::nullopt;
  return it->second;
}

void FakeBackend::play_ui_sound(UiSound sound) {
  record(fmt::format("play_ui_sound({})", name(sound)));
  sounds_played.push_back(sound);
}

std::vector<ServerEntry> FakeBackend::lan_servers() { return servers; }
void FakeBackend::refresh_servers() { record("refresh_servers()"); }

void FakeBackend::set_server_source(bool on_internet) {
  record(fmt::format("set_server_source({})", on_internet));
  // The list is dropped only when the source really changes, so a test that switches source must
  // fill servers afterwards.
  if (on_internet != internet) servers.clear();
  internet = on_internet;
}

std::string FakeBackend::master_server() { return masters; }

void FakeBackend::set_master_server(std::string_view text) {
  record(fmt::format("set_master_server({:?})", text));
  masters = std::string(text);
}

bool FakeBackend::querying() { return query_running; }

// Splits at the last colon and only judges the form of the address; no query starts. "host" passes
// without a port, ":28001" fails for its blank host, and "host:" and "host:port" fail because no
// number can be read.
bool FakeBackend::query_address(std::string_view address) {
  record(fmt::format("query_address({:?})", address));
  const std::size_t colon = address.rfind(':');
  const std::string_view host = address.substr(0, colon);
  if (bv_base::text::trim(host).empty()) return false;
  // Must return before the port is cut out, since npos + 1 wraps to 0 and would take the whole
  // address as the port.
  if (colon == std::string_view::npos) return true;
  const std::string_view port = address.substr(colon + 1);
  std::uint16_t value = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // The number must fill the rest of the text and fit 16 bits: "80x" stops early, 70000 overflows
  // and sets ec, and 0 is refused.
  return ec == std::errc() && end == port.data() + port.size() && value != 0;
}

HostGame FakeBackend::host_settings() { return hosting; }
HostDefaults FakeBackend::host_defaults() { return host_first; }
std::vector<std::string> FakeBackend::recent_addresses() { return recent; }

std::optional<std::string> FakeBackend::take_password_request() {
  record("take_password_request()");
  // Hands the request over once; the next call finds none until a test sets the field again.
  return std::exchange(password_request, std::nullopt);
}

}  // namespace bv_menu::testing
