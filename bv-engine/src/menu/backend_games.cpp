// The backend's game setup, loading and messages, options, game data and mods, links, texts,
// pictures and sounds, and the server browser; the custom and hosted game setups the bridge
// stores before it launches a game.
#include <algorithm>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include <bv_assets/layout.hpp>
#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_gameplay/server/health_floor.hpp>
#include <bv_menu/art.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/desktop/opener.hpp"
#include "bv_engine/desktop/update.hpp"
#include "bv_engine/files/mods.hpp"
#include "bv_engine/menu/backend.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/menu/keys.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "menu/common.hpp"

namespace bv_engine::menu {

using bv_base::text::ascii_lower;
using bv_base::text::trim;

namespace {

constexpr std::array<std::string_view, 10> kBotNames{"Hum [Bot]", "Vov [Bot]", "Mal [Bot]", "Ri [Bot]", "Gul [Bot]",
                                                     "Gum [Bot]", "Zed [Bot]", "Pip [Bot]", "Bix [Bot]", "Nub [Bot]"};

std::string world_label(std::uint8_t world) {
  switch (world) {
    case 1: return "Green";
    case 2: return "Blue";
    case 3: return "Red";
    case 4: return "Moon";
    default: return "Special";
  }
}

}  // namespace

// A missing session counts as not remote, so callers may pass the result of session_of straight
// in. A link id on the client half is the only sign used.
bool remote_client(const session::Session* session) {
  return session && session->client_half->link_id().has_value();
}

// Seconds, as custom_prefs stores minutes times 60. Without a glue the answer is the limit of a
// default-constructed GameSetup, so the caller gets a usable number either way.
float time_limit(const server::ServerGlue* glue) {
  if (!glue) return bv_gameplay::server::state::GameSetup{}.time_limit;
  return glue->server_for_read().setup.time_limit;
}

// --- games and voting ------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> Backend::vote_maps() {
  const Borrow b = shared();
  auto* c = client::client_of(b.host());
  return c ? c->state.vote_maps : std::vector<std::pair<std::string, std::string>>{};
}

bool Backend::can_vote() {
  const Borrow b = shared();
  // A remote client may vote whatever the local server looks like. Otherwise the in-process server
  // has to be present before it can be read, and a networked flag that was never set counts as not
  // networked.
  if (remote_client(session::session_of(b.host().net))) return true;
  auto* glue = server::glue_of(b.host().server);
  if (!glue || !glue->server_present()) return false;
  return glue->server_for_read().session.networked.value_or(false);
}

std::vector<mb::MissionInfo> Backend::missions() {
  const Borrow b = exclusive();
  std::vector<mb::MissionInfo> out;
  for (const auto& m : shell::missions(shell::of(b.host().shell), b.host().fs, b.host().log)) {
    // A mission whose id has no layout path stays in the list with an empty path instead of being
    // dropped.
    out.push_back({bv_assets::layout::mission(m.id).value_or(std::string()), m.id, m.name, world_label(m.world)});
  }
  return out;
}

std::vector<mb::GameModeInfo> Backend::game_modes() {
  // custom_prefs takes the mode number apart: an odd number is a team game and 2 or more is scrum,
  // so 3 is both. A new mode has to fit that scheme, and its team flag here must agree with the
  // odd number.
  return {{"Battlemode", 0, false}, {"Team Battlemode", 1, true}, {"Scrum", 2, false}, {"Team Scrum", 3, true}};
}

std::vector<std::string> Backend::bot_names() { return {kBotNames.begin(), kBotNames.end()}; }

bool Backend::replace_bots() {
  const Borrow b = shared();
  return shell::of(b.host().shell).prefs.values().replace_bots;
}

std::uint32_t Backend::min_health_packs() {
  const Borrow b = shared();
  return static_cast<std::uint32_t>(shell::of(b.host().shell).prefs.values().min_health_packs);
}

void Backend::set_min_health_packs(std::uint32_t count) {
  const Borrow b = exclusive();
  // Counts above 3 are stored as 3, so a request for 7 packs ends up as "3".
  shell::of(b.host().shell).prefs.set("server.min_health_packs", std::to_string(std::min<std::uint32_t>(count, 3)));
}

// --- loading and messages --------------------------------------------------------------------

std::optional<mb::Loading> Backend::loading() {
  const Borrow b = shared();
  // The loading record is shown only while the loading screen is the canvas content; what it still
  // holds from an earlier load is ignored otherwise.
  if (b.host().canvas.content() != canvas::loadingGui) return std::nullopt;
  const shell::LoadingInfo& l = shell::of(b.host().shell).loading;
  return mb::Loading{l.title, l.text.empty() ? std::string("Connecting...") : l.text, l.progress};
}

std::optional<mb::ScriptMessage> Backend::script_message() {
  const Borrow b = shared();
  const auto& message = shell::of(b.host().shell).message;
  if (!message) return std::nullopt;
  return mb::ScriptMessage{message->text, message->kind <= 1};
}

void Backend::answer_script_message(bool yes) {
  data_.actions.push_back(fmt::format("answer {}", yes));
  // Answering hands over the shell, the audio and the canvas to be changed, so it needs the
  // exclusive borrow; a borrow still held by a caller would end in a fatal error.
  const Borrow b = exclusive();
  host::EngineHost& host = b.host();
  shell::answer_message(shell::of(host.shell), *host.audio, host.canvas, host.sched.now, yes);
}

// --- options ---------------------------------------------------------------------------------

namespace {

using MS = mb::MenuSettings;  // short names keep each row on one line
using PS = bv_shell::prefs::Prefs;
using MenuField = std::variant<float MS::*, std::int32_t MS::*, std::uint8_t MS::*, bool MS::*>;

// Each option of the Options screen, in the order they are stored: the settings-table row behind
// it and its field in the menus' record, read as the row's typed value and written in the row's
// form; the few options that are no single number of the table read and write themselves. A new
// option is one row here.
struct OptionField {
  using Read = void (*)(const PS& prefs, MS& settings);
  using Write = void (*)(const MS& settings, PS& prefs);
  // A row takes one of two forms: a table key with a member pointer, or its own pair of functions.
  // The unused half keeps its defaults, and the null function pointers are how read_option and
  // write_option tell the forms apart.
  constexpr OptionField(std::string_view row, MenuField member) : key(row), field(member) {}
  constexpr OptionField(Read own_read, Write own_write) : read(own_read), write(own_write) {}

  std::string_view key;  // the table row; empty for an option of its own form
  MenuField field{};
  Read read = nullptr;
  Write write = nullptr;
};

// settings() and apply_settings() both walk this list from top to bottom. A MenuSettings field
// without a row here keeps its default on reading and is not stored on writing. Where two rows
// touch the same stored value, the later one has the last word.
constexpr OptionField kOptionFields[] = {
    {[](const PS& p, MS& s) { s.resolution = {p.resolution().width, p.resolution().height}; },
     [](const MS& s, PS& p) { p.set_resolution(s.resolution.width, s.resolution.height); }},
    {[](const PS& p, MS& s) { s.window_mode = p.window_mode(); },
     [](const MS& s, PS& p) { p.set_window_mode(s.window_mode); }},
    // The file keeps the switch the other way round.
    {[](const PS& p, MS& s) { s.vsync = p.vsync(); },
     [](const MS& s, PS& p) { p.set_vsync(s.vsync); }},
    {"video.detail_level", &MS::detail_level},
    {"audio.master_volume", &MS::master_volume},
    {"audio.music_volume", &MS::music_volume},
    {"audio.sound_volume", &MS::sound_volume},
    {"input.mouse_sensitivity", &MS::mouse_sensitivity},
    {"input.invert_mouse", &MS::invert_mouse},
    {"input.reverse_steering", &MS::reverse_steering},
    {"input.aim_mode", &MS::aim_mode},
    {"graphics.glass_jar", &MS::glass_jar},
    {"graphics.hdr", &MS::hdr},
    {"graphics.bloom", &MS::bloom},
    {"graphics.normal_maps", &MS::normal_maps},
    {"graphics.normal_strength", &MS::normal_strength},
    {"graphics.ssao", &MS::ssao},
    {"graphics.show_fps", &MS::show_fps},
    {"graphics.dynamic_lights", &MS::dynamic_lights},
    // Switching the lights off keeps no strength for them.
    {[](const PS& p, MS& s) { s.dynamic_light_strength = p.dynamic_light_strength(); },
     [](const MS& s, PS& p) { p.set_dynamic_light_strength(s.dynamic_lights ? s.dynamic_light_strength : 0.0f); }},
    {"graphics.hud_scale", &MS::hud_scale},
    {"graphics.ao_strength", &MS::ao_strength},
    {"video.max_fps", &MS::max_fps},
    {"graphics.shadows", &MS::shadows},
};

void read_option(const OptionField& f, const PS& p, MS& s) {
  // A row with its own reader ends here; its key is empty and must not reach declared_pref.
  if (f.read) return f.read(p, s);
  const double value = bv_shell::prefs::number_of(bv_shell::prefs::declared_pref(f.key), p.values());
  // The table hands out each number as a double, and the type of the member held in the variant
  // picks the conversion.
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(s.*member)>;
        // Floats go through to_f32, a bool is true for anything but zero, and integers lose their
        // fraction, so 2.0 becomes 2. The row's values therefore have to fit the field's integer
        // type.
        if constexpr (std::is_same_v<T, float>) s.*member = bv_base::convert::to_f32(value);
        else if constexpr (std::is_same_v<T, bool>) s.*member = value != 0.0;
        else s.*member = static_cast<T>(value);
      },
      f.field);
}

void write_option(const OptionField& f, const MS& s, PS& p) {
  if (f.write) return f.write(s, p);
  // The reverse of read_option: the field is widened to a double whatever its type, so a bool is
  // handed over as 0.0 or 1.0.
  std::visit([&](auto member) { p.set_number(f.key, static_cast<double>(s.*member)); }, f.field);
}

// A number's form on the Options screen, from its table row: the range and the default.
mb::NumberForm number_form(std::string_view key) {
  const bv_shell::prefs::PrefRow& row = bv_shell::prefs::declared_pref(key);
  const auto to_f32 = bv_base::convert::to_f32;
  // The default is read with the same number_of call as a live value, only from the default
  // preferences, so the form and the stored option use the same scale.
  return {to_f32(row.lo), to_f32(row.hi), to_f32(bv_shell::prefs::number_of(row, bv_shell::prefs::default_prefs()))};
}

}  // namespace

mb::MenuSettings Backend::settings() {
  const Borrow b = exclusive();
  const bv_shell::prefs::Prefs& p = shell::of(b.host().shell).prefs;
  mb::MenuSettings s;
  for (const OptionField& f : kOptionFields) read_option(f, p, s);
  return s;
}

mb::OptionForms Backend::option_forms() {
  // The forms are matched to their fields by position and share one type, so swapping two keys
  // would still compile and give two controls each other's range.
  return {number_form("audio.master_volume"), number_form("audio.music_volume"),
          number_form("audio.sound_volume"),  number_form("input.mouse_sensitivity"),
          number_form("graphics.bloom"),      number_form("graphics.dynamic_light_strength"),
          number_form("graphics.hud_scale"),  number_form("graphics.ao_strength")};
}

void Backend::apply_settings(const mb::MenuSettings& s) {
  {
    const Borrow b = exclusive();
    host::EngineHost& host = b.host();
    shell::Shell& sh = shell::of(host.shell);
    // Every option is stored before the engine settings are applied once, so the engine sees the
    // complete new set and no mixture of old and new values.
    for (const OptionField& f : kOptionFields) write_option(f, s, sh.prefs);
    shell::apply_engine_settings(sh, *host.audio, host.video, host.fs, host.log);
  }
  data_.actions.push_back("apply settings");
}

std::vector<mb::DisplayMode> Backend::display_modes() {
  const Borrow b = shared();
  std::vector<mb::DisplayMode> out;
  for (const auto& m : b.host().video.display_modes) out.push_back({m.width, m.height});
  return out;
}

mb::DisplayMode Backend::desktop_mode() {
  const Borrow b = shared();
  return {b.host().video.desktop_size.width, b.host().video.desktop_size.height};
}

// --- game data and mods ----------------------------------------------------------------------

std::vector<mb::KeyBinding> Backend::key_bindings() {
  const Borrow b = shared();
  // The qualifier is needed: inside this method the bare name finds the method itself, not the
  // free function of the namespace.
  return menu::key_bindings(b.host().input);
}

mb::GameDataInfo Backend::game_data() {
  const Borrow b = shared();
  const auto& p = shell::of(b.host().shell).prefs;
  return {p.get("game_data.source"), p.get("game_data.imported"), b.host().fs.root().string()};
}

std::optional<mb::ModsInfo> Backend::mods() {
  const Borrow b = shared();
  host::EngineHost& host = b.host();
  // Two sources meet here: the mods found in the data folder and the ids in the stored setting.
  // Entries list the picked mods first, in the order enabled() gives them, then the installed mods
  // whose id is not in the setting.
  const auto installed = mods::installed_in(host.fs.data_dir());
  const auto ids = mods::enabled_setting(shell::of(host.shell).prefs);
  mb::ModsInfo out;
  const auto entry = [](const bv_assets::mods::ModInfo& m, bool on) {
    return mb::ModEntry{m.id, m.name, m.version, m.author, m.description, on, m.gameplay, m.example};
  };
  for (const auto* m : bv_assets::mods::enabled(installed, ids).picked) out.entries.push_back(entry(*m, true));
  for (const auto& m : installed) {
    if (std::find(ids.begin(), ids.end(), m.id) == ids.end()) out.entries.push_back(entry(m, false));
  }
  // The active list comes from the file system object, not from the setting. set_mods only stores
  // and saves the setting, so the two lists can differ.
  for (const auto& m : host.fs.mods()) out.active.push_back(m.id);
  out.folder = (host.fs.data_dir() / "mods").string();
  return out;
}

void Backend::set_mods(std::span<const std::string> enabled_ids) {
  const Borrow b = exclusive();
  // The ids become one tab-separated string in the order given, so "a" and "b" are stored as "a",
  // a tab and "b". An id must not contain a tab itself. No ids at all store an empty string, which
  // switches all mods off.
  std::string joined;
  for (const std::string& id : enabled_ids) {
    if (!joined.empty()) joined += '\t';
    joined += id;
  }
  shell::of(b.host().shell).prefs.set("mods.enabled", std::move(joined));
  // Saved at once, unlike the other setters here that only change the preferences in memory.
  shell::save_prefs(shell::of(b.host().shell), b.host().fs, b.host().log);
}

void Backend::open_mods_folder() {
  const Borrow b = shared();
  host::EngineHost& host = b.host();
  // Level 0 is logged as information and any other level as a warning. The callback holds a
  // reference to the host, which is covered by the borrow only until this method returns.
  mods::open_folder(host.fs, [&host](int level, std::string_view text) {
    if (level == 0) host.log.info(text);
    else host.log.warn(text);
  });
}

// --- links, texts, pictures and sounds -------------------------------------------------------

bool is_web_link(std::string_view link) {
  std::size_t scheme = 0;
  if (bv_base::text::istarts_with(link, "https://")) scheme = 8;
  else if (bv_base::text::istarts_with(link, "http://")) scheme = 7;
  if (scheme == 0 || link.size() == scheme) return false;
  // A host must follow; white space and control characters could reach the opener as more
  // than one address, and a leading "-" could read as an option.
  const char first = link[scheme];
  if (first == '/' || first == '?' || first == '#' || first == '@') return false;
  return std::none_of(link.begin(), link.end(), [](char c) {
    // The cast matters where char is signed: a UTF-8 byte above 127 would be negative there and be
    // taken for a control character.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 32 || byte == 127;
  });
}

std::optional<std::string> Backend::update_available() { return update::newer_tag(); }

void Backend::open_releases() {
  const Borrow b = shared();
  // open_folder is handed a web address here, not a folder; a failure only leaves a warning in the
  // log.
  if (auto opened = desktop::open_folder(std::string(update::kReleasesPage)); !opened) {
    b.host().log.warn(fmt::format("update: {}", opened.error()));
  }
}

void Backend::open_link(std::string_view link) {
  const Borrow b = shared();
  // The check comes before anything reaches the opener. The refused text is logged quoted, which
  // sets it apart from the message around it.
  if (!is_web_link(link)) {
    b.host().log.warn(fmt::format("menu: not a web address: {}", bv_base::text::quoted(link)));
    return;
  }
  if (auto opened = desktop::open_folder(std::string(link)); !opened) {
    b.host().log.warn(fmt::format("menu: {}", opened.error()));
  }
}

std::optional<std::string> Backend::read_text(std::string_view path) {
  const Borrow b = shared();
  const auto bytes = b.host().fs.read(path);
  if (!bytes) return std::nullopt;
  const std::string text = bv_base::utf8::lossy(*bytes);
  std::string out;
  out.reserve(text.size());
  // The word TAB with a space on both sides stands for a tab character in these texts, so "a TAB
  // b" comes out as "a", a tab and "b". A match consumes both spaces. Near the end compare() looks
  // only at the characters left, so it can't run past the text.
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 5, " TAB ") == 0) {
      out += '\t';
      i += 5;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string Backend::credits() {
  // read_text takes its own borrow, so none is held here. A file that can't be read is remembered
  // as an empty text and is not tried again.
  if (!data_.credits) data_.credits = read_text("ui/credits.txt").value_or(std::string());
  return *data_.credits;
}

std::string Backend::version() { return fmt::format("OpenBV {}", update::kRunningVersion); }

std::optional<bv_menu::GuiTexture> Backend::art(bv_menu::GuiPort& gui, const mb::Art& key) {
  // Failed loads are kept too, as an entry without a texture, so a missing picture is looked for
  // once and not on each call.
  if (const auto it = data_.pictures.find(key); it != data_.pictures.end()) return it->second;
  std::optional<bv_menu::GuiTexture> picture;
  {
    const Borrow b = shared();
    picture = bv_menu::art::load_art(gui, b.host().fs.root(), key);
  }
  data_.pictures.emplace(key, picture);
  return picture;
}

void Backend::play_ui_sound(mb::UiSound sound) {
  const Borrow b = exclusive();
  auto& audio = *b.host().audio;
  // A sound without a profile name is skipped silently.
  if (const auto profile = audio.profile_name(mb::name(sound))) audio.play_profile(*profile, std::nullopt);
}

// --- servers ---------------------------------------------------------------------------------

std::vector<mb::ServerEntry> Backend::lan_servers() {
  const Borrow b = shared();
  auto* s = session::session_of(b.host().net);
  std::vector<mb::ServerEntry> out;
  if (!s) return out;
  // The strings are moved out of the rows, which relies on rows() handing out a fresh list; moving
  // from the stored list would empty it.
  for (auto& row : s->server_list.rows()) {
    mb::ServerEntry e;
    e.address = std::move(row.address_text);
    e.name = std::move(row.name);
    e.map = std::move(row.map);
    e.mode = std::move(row.mission_type);
    e.version = std::move(row.version);
    for (std::size_t i = 0; i < row.player_list.size(); ++i) {
      auto& [name, team] = row.player_list[i];
      // The name is copied here first because the next push moves it away; the two lines can't
      // change places.
      e.player_names.push_back(name);
      // Scores are a separate list that may be shorter than the player list. With three players
      // and two scores, the third player gets 0.
      const std::int32_t score = i < row.player_scores.size() ? row.player_scores[i] : 0;
      e.players.push_back(mb::ServerPlayer::make(std::move(name), score, team));
    }
    e.mods = std::move(row.mods);
    e.player_count = row.players;
    e.max_players = row.max_players;
    e.bots = row.bots;
    e.ping = row.ping_ms;
    e.password = row.password;
    e.compatible = row.compatible;
    e.dedicated = row.dedicated;
    e.modded = row.modded;
    out.push_back(std::move(e));
  }
  return out;
}

void Backend::refresh_servers() {
  const Borrow b = exclusive();
  host::EngineHost& host = b.host();
  auto* s = session::session_of(host.net);
  if (!s) return;
  const auto& prefs = shell::of(host.shell).prefs;
  // The chosen source decides what is asked: the master server from the preferences, or the local
  // network on the configured server port. Both take the session's clock, measured from the host's
  // start.
  if (s->server_list.internet()) {
    s->server_list.query_master(host.log, prefs.master_server(), s->now(host.start));
  } else {
    s->server_list.query_lan(host.log, prefs.server_port(), s->now(host.start));
  }
}

void Backend::set_server_source(bool internet) {
  const Borrow b = exclusive();
  // Without a session the choice has nowhere to go and is dropped.
  if (auto* s = session::session_of(b.host().net)) s->server_list.set_internet(internet);
}

std::string Backend::master_server() {
  const Borrow b = shared();
  return shell::of(b.host().shell).prefs.master_server();
}

void Backend::set_master_server(std::string_view servers) {
  const Borrow b = exclusive();
  shell::of(b.host().shell).prefs.set_master_server(servers);
}

bool Backend::querying() {
  const Borrow b = shared();
  auto* s = session::session_of(b.host().net);
  return s && s->server_list.querying();
}

bool Backend::query_address(std::string_view address) {
  const Borrow b = exclusive();
  host::EngineHost& host = b.host();
  auto* s = session::session_of(host.net);
  // False means either that there is no session or that the server list turned the address down;
  // the caller can't tell which.
  return s && s->server_list.query_address(host.log, address, s->now(host.start));
}

std::vector<std::string> Backend::recent_addresses() {
  const Borrow b = shared();
  return shell::of(b.host().shell).prefs.recent_servers();
}

std::optional<std::string> Backend::take_password_request() {
  const Borrow b = exclusive();
  auto* s = session::session_of(b.host().net);
  // Taking the request changes the client half, so this needs the exclusive borrow although it
  // looks like a plain getter.
  return s ? s->client_half->take_password_request() : std::nullopt;
}

// --- hosting and custom games ----------------------------------------------------------------

std::pair<mb::BotSkill, std::size_t> bot_of(std::string_view text) {
  // Reads back the bot types that custom_prefs writes, ignoring case: "SilverHeavyTank" gives
  // Silver and tank 2. The skill must start the text, while the tank word may stand anywhere. Text
  // without a known word, the empty string included, falls back to Bronze and tank 1.
  const std::string lower = ascii_lower(text);
  mb::BotSkill skill = mb::BotSkill::Bronze;
  if (lower.size() >= 4 && lower.starts_with("gold")) skill = mb::BotSkill::Gold;
  else if (lower.size() >= 6 && lower.starts_with("silver")) skill = mb::BotSkill::Silver;
  const std::size_t tank = lower.find("light") != std::string::npos   ? 0
                           : lower.find("heavy") != std::string::npos ? 2
                                                                       : 1;
  return {skill, tank};
}

mb::HostGame Backend::host_settings() {
  const Borrow b = shared();
  const auto& p = shell::of(b.host().shell).prefs;
  // Until something has been stored, the menu gets a default-constructed record rather than one
  // pieced together from single settings.
  if (!p.has_host_settings()) return {};
  mb::HostGame host;
  const std::int32_t count = p.values().listed_bots;
  // Bots are stored under numbered keys from 0, one key each for type, team and name. A count of
  // zero or less reads none.
  for (std::int32_t i = 0; i < count; ++i) {
    mb::BotSetup bot;
    std::tie(bot.skill, bot.tank) = bot_of(p.get(fmt::format("server.bot.{}", i)));
    const std::string team = ascii_lower(p.get(fmt::format("server.bot_team.{}", i)));
    // Text other than the two team names reads as Auto. custom_prefs stores a side for each bot,
    // so one set to Auto there comes back as Green or Blue.
    bot.team = team == "blueteam" ? mb::Team::Blue : team == "greenteam" ? mb::Team::Green : mb::Team::Auto;
    bot.name = p.get(fmt::format("server.bot_name.{}", i));
    host.game.bots.push_back(std::move(bot));
  }
  host.game.mission = p.host_mission();
  host.game.mode = p.host_mode();
  host.game.player_tank = p.tank_selection();
  host.game.minutes = p.host_minutes();
  host.game.replace_bots = p.values().replace_bots;
  host.game.player_team = mb::Team::Auto;
  host.name = p.server_name();
  // A name of nothing but white space counts as missing and is replaced by one built from the
  // player's name.
  if (trim(host.name).empty()) host.name = fmt::format("{}'s game", p.player_name());
  host.max_players = p.server_max_players();
  host.password = p.server_password();
  host.port = p.server_port();
  host.port_mapping = p.port_mapping();
  host.is_public = p.display_on_master();
  for (const std::string& id : p.map_rotation()) {
    // Ids that no longer lead to a mission path are left out, so the rotation can come out shorter
    // than the stored list.
    if (auto path = bv_assets::layout::mission(id)) host.rotation.push_back(std::move(*path));
  }
  // The rotation has to begin with the chosen mission. If the list is empty or starts with another
  // one, it is replaced by that mission alone: mission A with rotation B, A becomes just A.
  if (host.rotation.empty() || host.rotation.front() != host.game.mission) host.rotation = {host.game.mission};
  host.rotation_random = p.map_rotation_random();
  return host;
}

mb::HostDefaults Backend::host_defaults() {
  // An empty store answers every getter with the setting's one default, which the boot also
  // stores for a dedicated server.
  const bv_shell::prefs::Prefs fresh;
  return {fresh.server_max_players(), fresh.server_port(),  fresh.port_mapping(),
          fresh.display_on_master(),  fresh.host_minutes(), fresh.host_mode()};
}

void custom_prefs(bv_shell::prefs::Prefs& p, host::RulesAccess rules, const mb::CustomGame& game) {
  // Odd mode numbers are the team modes, matching the list in game_modes().
  const bool team_game = game.mode % 2 == 1;
  // Stays empty for a game without teams and for a player on Auto, which also clears a side left
  // by an earlier game.
  std::string team;
  if (team_game && game.player_team == mb::Team::Green) team = "GreenTeam";
  if (team_game && game.player_team == mb::Team::Blue) team = "BlueTeam";
  p.set_team(std::move(team));
  p.set("player.tank", std::to_string(game.player_tank));
  p.set("server.max_bots", std::to_string(game.bots.size()));
  static constexpr std::array<std::string_view, 3> kSkills{"Bronze", "Silver", "Gold"};
  static constexpr std::array<std::string_view, 3> kTanks{"Light", "Medium", "Heavy"};
  for (std::size_t i = 0; i < game.bots.size(); ++i) {
    const mb::BotSetup& bot = game.bots[i];
    const auto skill = static_cast<std::size_t>(bot.skill);
    // The skill number indexes kSkills, so that list must follow the order of the enum. Values too
    // high are caught: the skill stops at Gold and an unknown tank becomes Medium. Gold with tank
    // 2 gives "GoldHeavyTank", which bot_of can read back.
    p.set(fmt::format("server.bot.{}", i), fmt::format("{}{}Tank", kSkills[std::min<std::size_t>(skill, 2)],
                                                         bot.tank < kTanks.size() ? kTanks[bot.tank] : kTanks[1]));
    p.set(fmt::format("server.bot_name.{}", i), bot.name);
    // Auto bots are spread by their place in the list, even places green and odd ones blue,
    // without counting the sides. A Green bot at 0 followed by Auto bots at 1 and 2 gives green,
    // blue, green.
    const bool green = bot.team == mb::Team::Green || (bot.team == mb::Team::Auto && i % 2 == 0);
    p.set(fmt::format("server.bot_team.{}", i), green ? "GreenTeam" : "BlueTeam");
  }
  auto* glue = server::glue_of(rules.server);
  // The server can only be changed while the glue holds it. Reaching this point without it is
  // treated as a programming error, not as something the player can put right.
  if (!glue || !glue->server_present()) bv_base::fatal(server::kChangedWhileRunning);
  // The server builds its bots from the preferences, so this must come after the loop that writes
  // them.
  glue->with_server(rules, [](server::rules::Server& s, server::Bridge& b) { s.bots_from_settings(b); });
  auto& setup = glue->server_for_change().setup;
  // Mode 3 sets both flags, mode 0 neither.
  setup.scrum = game.mode >= 2;
  setup.teams = team_game;
  // Minutes become seconds, with at least one minute: 10 gives 600 and 0 gives 60, so a zero can't
  // produce a game without any time.
  setup.time_limit = static_cast<float>(std::max<std::uint32_t>(game.minutes, 1)) * 60.0f;
  p.set("server.replace_bots", game.replace_bots ? "1" : "0");
}

void host_prefs(bv_shell::prefs::Prefs& p, host::RulesAccess rules, const mb::HostGame& game) {
  // A hosted game is a custom game with network settings on top, so the shared part runs first,
  // including its fatal check for a missing server.
  custom_prefs(p, rules, game.game);
  p.set_server_name(std::string(trim(game.name)));
  p.set_server_port(game.port);
  p.set_server_max_players(game.max_players);
  p.set_server_password(game.password);
  p.set_host_mission(game.game.mission);
  std::vector<std::string> ids;
  // The menu handles missions as paths but the preferences keep ids; host_settings turns them back
  // into paths.
  for (const std::string& path : game.rotation) ids.push_back(bv_assets::layout::mission_id(path));
  p.set_map_rotation(ids);
  p.set_map_rotation_random(game.rotation_random);
  p.set_host_mode(game.game.mode);
  p.set_host_minutes(game.game.minutes);
  p.set_port_mapping(game.port_mapping);
  p.set_display_on_master(game.is_public);
}

}  // namespace bv_engine::menu
