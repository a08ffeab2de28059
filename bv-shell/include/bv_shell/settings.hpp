// settings.ron: the stored form of the preference store.
//
// `Settings` groups the known preference keys into nine sections of optional typed fields,
// lists the bot slots of a hosted game, and keeps every other key with its value in `other`, so
// that no key of the store is lost between runs. Section field F of section S stands for the
// key "S.F"; bot slot N for "server.bot.N", "server.bot_name.N" and "server.bot_team.N".
//
// The RON form is the user-file form: record names, bare optional values after the
// "#![enable(implicit_some)]" line, four spaces, a header comment. Reading is strict: bare
// optional values need that line, a record name when given must be the record's own, unknown
// fields are skipped, a field given twice is an error, and the first error ends the reading.
//
// `from_vars` and `to_vars` convert from and to the preference store's VarFile: a key goes into
// its typed field only when the text of its value is exactly the text the typed value is stored
// back as; every other key and value travels unchanged in `other`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/data/record.hpp>
#include <bv_assets/data/ron.hpp>

#include "bv_shell/vars.hpp"

namespace bv_shell::settings {

using Strings = std::vector<std::string>;

// Width and height in pixels, then a colour depth in bits; written Resolution(1280, 720, 32).
struct Resolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 0;

  static constexpr std::string_view record_name = "Resolution";
  static constexpr auto tuple_fields() {
    return std::tuple{&Resolution::width, &Resolution::height, &Resolution::depth};
  }
  bool operator==(const Resolution&) const = default;
};

// The value of an `other` entry: an integer, a float or a text, written bare and read as the
// first of those that fits.
using PrefValue = vars::VarValue;

// The options every section shares: unknown fields are skipped, and a section none of whose
// fields is set is not written.
struct Section {
  static constexpr bool skip_unknown_keys = true;
  static constexpr bool omit_when_empty = true;
  bool operator==(const Section&) const = default;
};

struct PlayerSettings : Section {
  std::optional<std::string> name;
  std::optional<std::uint8_t> tank;
  std::optional<std::string> team;
  std::optional<bool> unlock_baby_boss;
  std::optional<std::uint32_t> play_count;
  std::optional<std::string> parental_lock;

  static constexpr std::string_view record_name = "PlayerSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PlayerSettings;
    return FieldList{field("name", &R::name),
                      field("tank", &R::tank),
                      field("team", &R::team),
                      field("unlock_baby_boss", &R::unlock_baby_boss),
                      field("play_count", &R::play_count),
                      field("parental_lock", &R::parental_lock)};
  }
  bool operator==(const PlayerSettings&) const = default;
};

struct VideoSettings : Section {
  std::optional<Resolution> resolution;
  std::optional<Resolution> sim_resolution;
  std::optional<Resolution> shell_resolution;
  std::optional<bool> full_screen;
  std::optional<std::string> window_mode;
  std::optional<bool> disable_vertical_sync;
  std::optional<std::uint8_t> detail_level;
  std::optional<float> render_scale;
  std::optional<std::int32_t> max_fps;
  std::optional<float> anisotropy;

  static constexpr std::string_view record_name = "VideoSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = VideoSettings;
    return FieldList{field("resolution", &R::resolution),
                      field("sim_resolution", &R::sim_resolution),
                      field("shell_resolution", &R::shell_resolution),
                      field("full_screen", &R::full_screen),
                      field("window_mode", &R::window_mode),
                      field("disable_vertical_sync", &R::disable_vertical_sync),
                      field("detail_level", &R::detail_level),
                      field("render_scale", &R::render_scale),
                      field("max_fps", &R::max_fps),
                      field("anisotropy", &R::anisotropy)};
  }
  bool operator==(const VideoSettings&) const = default;
};

struct GraphicsSettings : Section {
  std::optional<bool> glass_jar;
  std::optional<bool> hdr;
  std::optional<float> bloom;
  std::optional<bool> normal_maps;
  std::optional<float> normal_strength;
  std::optional<std::uint8_t> ssao;
  std::optional<float> ao_strength;
  std::optional<std::uint8_t> shadows;
  std::optional<bool> dynamic_lights;
  std::optional<float> dynamic_light_strength;
  std::optional<bool> show_fps;
  std::optional<float> hud_scale;

  static constexpr std::string_view record_name = "GraphicsSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = GraphicsSettings;
    return FieldList{field("glass_jar", &R::glass_jar),
                      field("hdr", &R::hdr),
                      field("bloom", &R::bloom),
                      field("normal_maps", &R::normal_maps),
                      field("normal_strength", &R::normal_strength),
                      field("ssao", &R::ssao),
                      field("ao_strength", &R::ao_strength),
                      field("shadows", &R::shadows),
                      field("dynamic_lights", &R::dynamic_lights),
                      field("dynamic_light_strength", &R::dynamic_light_strength),
                      field("show_fps", &R::show_fps),
                      field("hud_scale", &R::hud_scale)};
  }
  bool operator==(const GraphicsSettings&) const = default;
};

struct AudioSettings : Section {
  std::optional<float> master_volume;
  std::optional<float> music_volume;
  std::optional<float> sound_volume;

  static constexpr std::string_view record_name = "AudioSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = AudioSettings;
    return FieldList{field("master_volume", &R::master_volume),
                      field("music_volume", &R::music_volume),
                      field("sound_volume", &R::sound_volume)};
  }
  bool operator==(const AudioSettings&) const = default;
};

struct InputSettings : Section {
  std::optional<float> mouse_sensitivity;
  std::optional<float> link_mouse_sensitivity;
  std::optional<float> mouse_scale;
  std::optional<bool> invert_mouse;
  std::optional<bool> reverse_steering;
  std::optional<std::uint8_t> aim_mode;
  std::optional<bool> auto_turn;

  static constexpr std::string_view record_name = "InputSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = InputSettings;
    return FieldList{field("mouse_sensitivity", &R::mouse_sensitivity),
                      field("link_mouse_sensitivity", &R::link_mouse_sensitivity),
                      field("mouse_scale", &R::mouse_scale),
                      field("invert_mouse", &R::invert_mouse),
                      field("reverse_steering", &R::reverse_steering),
                      field("aim_mode", &R::aim_mode),
                      field("auto_turn", &R::auto_turn)};
  }
  bool operator==(const InputSettings&) const = default;
};

struct HostSettings : Section {
  std::optional<std::string> mission;
  std::optional<std::uint32_t> mode;
  std::optional<std::uint32_t> minutes;

  static constexpr std::string_view record_name = "HostSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = HostSettings;
    return FieldList{field("mission", &R::mission), field("mode", &R::mode),
                      field("minutes", &R::minutes)};
  }
  bool operator==(const HostSettings&) const = default;
};

struct NetSettings : Section {
  std::optional<std::string> master_server;
  std::optional<bool> port_mapping;
  std::optional<Strings> recent_servers;
  std::optional<std::string> default_masters_added;

  static constexpr std::string_view record_name = "NetSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = NetSettings;
    return FieldList{field("master_server", &R::master_server),
                      field("port_mapping", &R::port_mapping),
                      field("recent_servers", &R::recent_servers),
                      field("default_masters_added", &R::default_masters_added)};
  }
  bool operator==(const NetSettings&) const = default;
};

struct ServerSettings : Section {
  std::optional<std::string> name;
  std::optional<std::uint16_t> port;
  std::optional<std::uint32_t> max_players;
  std::optional<std::string> password;
  std::optional<std::string> display_on_master;
  std::optional<std::uint32_t> max_bots;
  std::optional<bool> replace_bots;
  std::optional<std::uint32_t> min_health_packs;
  std::optional<Strings> map_rotation;
  std::optional<bool> map_rotation_random;

  static constexpr std::string_view record_name = "ServerSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ServerSettings;
    return FieldList{field("name", &R::name),
                      field("port", &R::port),
                      field("max_players", &R::max_players),
                      field("password", &R::password),
                      field("display_on_master", &R::display_on_master),
                      field("max_bots", &R::max_bots),
                      field("replace_bots", &R::replace_bots),
                      field("min_health_packs", &R::min_health_packs),
                      field("map_rotation", &R::map_rotation),
                      field("map_rotation_random", &R::map_rotation_random)};
  }
  bool operator==(const ServerSettings&) const = default;
};

struct ModsSettings : Section {
  std::optional<Strings> enabled;  // the identifiers of the enabled mods

  static constexpr std::string_view record_name = "ModsSettings";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return FieldList{field("enabled", &ModsSettings::enabled)};
  }
  bool operator==(const ModsSettings&) const = default;
};

struct BotSlot {
  std::optional<std::string> tank;
  std::optional<std::string> name;
  std::optional<std::string> team;

  static constexpr std::string_view record_name = "BotSlot";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = BotSlot;
    return FieldList{field("tank", &R::tank), field("name", &R::name), field("team", &R::team)};
  }
  bool operator==(const BotSlot&) const = default;
};

struct Settings {
  PlayerSettings player;
  VideoSettings video;
  GraphicsSettings graphics;
  AudioSettings audio;
  InputSettings input;
  HostSettings host;
  NetSettings net;
  ServerSettings server;
  ModsSettings mods;
  std::vector<BotSlot> bots;
  std::map<std::string, PrefValue> other;  // every other key, in ascending byte order

  static constexpr std::string_view record_name = "Settings";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Settings;
    return FieldList{
        field("player", &R::player), field("video", &R::video),   field("graphics", &R::graphics),
        field("audio", &R::audio),   field("input", &R::input),   field("host", &R::host),
        field("net", &R::net),       field("server", &R::server), field("mods", &R::mods),
        field("bots", &R::bots),     field("other", &R::other)};
  }

  // The settings file's text, or nothing but an error text (line and column, then the
  // reader's message). All or nothing.
  [[nodiscard]] static tl::expected<Settings, std::string> from_ron(std::string_view text);
  // The whole text of a settings file. Fails only when the printer fails; the caller then
  // keeps the file it has.
  [[nodiscard]] tl::expected<std::string, std::string> to_ron() const;

  // The typed form of a preference store; `vars` is not changed.
  static Settings from_vars(const vars::VarFile& vars);
  // The preference store of these settings: typed keys in field order, then the bot keys slot
  // by slot, then `other` in key order (which replaces a typed value of the same key).
  vars::VarFile to_vars() const;

  bool operator==(const Settings&) const = default;
};

// The header line of settings.ron.
inline constexpr std::string_view kHeader =
    "OpenBV settings (keys: docs/layout.md \xC2\xA7 Settings).";

// Writes to_ron() into `path` atomically with mode 0600 (the file holds the server password).
// A print failure writes nothing.
[[nodiscard]] tl::expected<void, std::string> write_file(const std::filesystem::path& path,
                                                         const Settings& settings);

// --- the conversion of single values --------------------------------------------------------

// How a typed value is stored in the preference store and which stored texts it reads:
// `from_var` reads a value (or gives nothing), `to_var` gives its preference form.
template <class T>
struct PrefKind;

template <>
struct PrefKind<std::string> {
  static std::optional<std::string> from_var(const vars::VarValue& v) { return v.as_string(); }
  static vars::VarValue to_var(const std::string& v) { return vars::VarValue::Str(v); }
};
template <>
struct PrefKind<bool> {
  static std::optional<bool> from_var(const vars::VarValue& v);
  static vars::VarValue to_var(bool v) { return vars::VarValue::Int(v ? 1 : 0); }
};
template <>
struct PrefKind<std::uint8_t> {
  static std::optional<std::uint8_t> from_var(const vars::VarValue& v);
  static vars::VarValue to_var(std::uint8_t v) { return vars::VarValue::Int(v); }
};
template <>
struct PrefKind<std::uint16_t> {
  static std::optional<std::uint16_t> from_var(const vars::VarValue& v);
  static vars::VarValue to_var(std::uint16_t v) { return vars::VarValue::Int(v); }
};
// Reads at most 2147483647 (the store's integers are signed 32-bit). A larger value (only a
// hand-edited file holds one) is stored as its decimal text, never as a wrapped negative
// integer, and so comes back as an `other` entry with the same text.
template <>
struct PrefKind<std::uint32_t> {
  static std::optional<std::uint32_t> from_var(const vars::VarValue& v);
  static vars::VarValue to_var(std::uint32_t v);
};
template <>
struct PrefKind<std::int32_t> {
  static std::optional<std::int32_t> from_var(const vars::VarValue& v);
  static vars::VarValue to_var(std::int32_t v) { return vars::VarValue::Int(v); }
};
template <>
struct PrefKind<float> {
  static std::optional<float> from_var(const vars::VarValue& v);
  static vars::VarValue to_var(float v) { return vars::VarValue::Float(v); }
};
// Stored as the three numbers joined by single spaces.
template <>
struct PrefKind<Resolution> {
  static std::optional<Resolution> from_var(const vars::VarValue& v);
  static vars::VarValue to_var(const Resolution& v);
};
// Stored as the elements joined by TAB; the empty text is the empty list.
template <>
struct PrefKind<Strings> {
  static std::optional<Strings> from_var(const vars::VarValue& v);
  static vars::VarValue to_var(const Strings& v);
};

// Takes `key` out of `vars` when its value reads as a T whose preference form has exactly the
// stored text; otherwise leaves the key and gives nothing.
template <class T>
std::optional<T> take(vars::VarFile& vars, std::string_view key) {
  const vars::VarValue* stored = vars.find(key);
  if (!stored) return std::nullopt;
  auto value = PrefKind<T>::from_var(*stored);
  if (!value || PrefKind<T>::to_var(*value).as_string() != stored->as_string()) return std::nullopt;
  vars.remove(key);
  return value;
}

// The bot slots from slot 0 on, up to the first slot none of whose three keys is present.
std::vector<BotSlot> take_bots(vars::VarFile& vars);

}  // namespace bv_shell::settings

namespace bv_assets::data::ron {

template <>
struct Codec<bv_shell::vars::VarValue> {
  static bool read(const Node& n, bv_shell::vars::VarValue& out, Reader& r) {
    return read_untagged(n, out.data(), r, "PrefValue");
  }
  static void write(Writer& w, const bv_shell::vars::VarValue& v) { write_untagged(w, v.data()); }
};

// A key given twice in `other` keeps its later value.
template <>
inline constexpr bool map_keeps_later_duplicate<std::map<std::string, bv_shell::vars::VarValue>> =
    true;

}  // namespace bv_assets::data::ron
