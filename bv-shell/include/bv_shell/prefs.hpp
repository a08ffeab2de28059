// The live preference store of the running program.
//
// `Prefs` holds one VarFile, the text of every key as the settings file and the console give
// it, and the typed values of the declared settings (pref_table.hpp), read from that text
// whenever a declared key changes. Lookups are VarFile's (ASCII case-insensitive, first match).
// Setters store texts; the typed values are read from a value's text form, so the kind of a
// stored value does not change them (a float is seen through its 6-digit text). Nothing fails:
// an absent key gives its row's default and numbers are clamped when read.
//
// The typed accessors of the player, video, graphics, audio and input settings are in
// prefs.cpp; those of the network, hosting and server settings in netprefs.cpp. The store never
// reads or writes files: its stored form is the settings file (settings.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_shell/pref_table.hpp"
#include "bv_shell/vars.hpp"

namespace bv_shell::settings {
struct Settings;
}

namespace bv_shell::prefs {

class Prefs {
 public:
  // An empty store.
  Prefs() : values_(default_prefs()) {}
  explicit Prefs(vars::VarFile vars) : vars_(std::move(vars)), values_(read_prefs(vars_)) {}
  // The stored defaults of the rows marked kInDefaults (player name and tank, mouse, steering,
  // aim, video and the two volumes).
  static Prefs defaults();

  const vars::VarFile& vars() const { return vars_; }
  // The typed value of every declared setting.
  const PrefValues& values() const { return values_; }

  // --- untyped access ---------------------------------------------------------------------
  // The text form of the value; empty when absent.
  std::string get(std::string_view key) const { return vars_.get(key); }
  // The stored value, or null when absent.
  const vars::VarValue* value(std::string_view key) const { return vars_.find(key); }
  // Whether an entry exists (also when its text is empty).
  bool is_set(std::string_view key) const { return vars_.index(key).has_value(); }
  // Stores the text as a Str value (see set_value).
  void set(std::string_view key, std::string text);
  // An existing key keeps its spelling and position; a new key is appended lower-cased.
  void set_value(std::string_view key, vars::VarValue value);
  // VarFile::set_value: overwrites, and appends a new key spelled as given.
  void declare(std::string_view key, vars::VarValue value);
  // Every entry of `other`, in its order, through VarFile::set_value.
  void merge(const vars::VarFile& other);

  // Absent: `fallback`; otherwise atof of the text as a 32-bit float (a blank text reads 0).
  float num_or(std::string_view key, float fallback) const;
  // Absent or blank (Unicode white space only): `fallback`; otherwise atof of the text.
  double num_pref(std::string_view key, double fallback) const;
  // Absent: `fallback`; otherwise "true" in any case (trimmed), or atof of the text not 0.
  bool flag_or(std::string_view key, bool fallback) const;
  // Stores the 6-digit text of the number; a NaN is ignored (its text would read back as 1).
  void set_num(std::string_view key, float value);
  // Stores "1" or "0".
  void set_flag(std::string_view key, bool value);
  // Stores a number in a declared setting in the form its row reads: a number clamped to the
  // row's range as its 6-digit text (a NaN is ignored), a whole number clamped as an integer
  // text, a switch "1" for any value but 0. A row that is no number (text, window size, window
  // mode) is a slip in the caller and stops the program.
  void set_number(std::string_view key, double value);
  // The default of a declared key as the store holds it; empty for any other key.
  static std::string_view fallback(std::string_view key);

  // --- player, video, graphics, audio, input ----------------------------------------------
  std::string player_name() const;
  std::string team() const;
  void set_team(std::string text);
  std::uint8_t tank_selection() const;  // 0..3

  // The first two unsigned numbers of "video.sim_resolution"; (800, 600) with fewer.
  Resolution resolution() const;
  // "W H 32" into "video.sim_resolution" and then "video.shell_resolution".
  void set_resolution(std::uint32_t width, std::uint32_t height);
  std::int32_t max_fps() const;
  void set_max_fps(std::int32_t fps);
  WindowMode window_mode() const;
  void set_window_mode(WindowMode mode);
  std::uint8_t detail_level() const;  // 0..2
  void set_detail_level(std::uint8_t level);
  bool vsync() const;
  void set_vsync(bool on);

  std::uint8_t shadows() const;  // 0..2
  void set_shadows(std::uint8_t level);
  std::uint8_t ssao() const;  // 0..2
  void set_ssao(std::uint8_t level);
  float ao_strength() const;  // 0..2
  void set_ao_strength(float value);
  bool normal_maps() const;
  void set_normal_maps(bool on);
  float normal_strength() const;  // 0..2
  void set_normal_strength(float value);
  bool dynamic_lights() const;
  void set_dynamic_lights(bool on);
  float dynamic_light_strength() const;  // 0..2
  void set_dynamic_light_strength(float value);
  bool hdr() const;
  void set_hdr(bool on);
  float bloom() const;  // 0..1
  void set_bloom(float value);
  bool show_fps() const;
  void set_show_fps(bool on);
  bool glass_jar() const;
  void set_glass_jar(bool on);
  float hud_scale() const;  // 0.5..1.5
  void set_hud_scale(float value);

  float master_volume() const;  // 0..1
  void set_master_volume(float value);
  float sound_volume() const;  // 0..1
  void set_sound_volume(float value);
  float music_volume() const;  // 0..1
  void set_music_volume(float value);

  float mouse_sensitivity() const;  // 0..1
  void set_mouse_sensitivity(float value);
  bool invert_mouse() const;
  void set_invert_mouse(bool on);
  bool reverse_steering() const;
  void set_reverse_steering(bool on);
  bool aim_mode() const;
  void set_aim_mode(bool on);

  // --- network, hosting, server (netprefs.cpp) --------------------------------------------
  // Numbers are their rows' (blank is the default; clamped as doubles, truncated); setters
  // never clamp.
  std::string server_name() const;
  void set_server_name(std::string text);
  std::uint16_t server_port() const;  // 1..65535
  void set_server_port(std::uint16_t port);
  std::string server_password() const;
  void set_server_password(std::string text);
  std::uint32_t server_max_players() const;  // 1..64
  void set_server_max_players(std::uint32_t count);
  // Mission ids split at "," and at Unicode white space, empty pieces dropped.
  std::vector<std::string> map_rotation() const;
  // The ids joined with TAB.
  void set_map_rotation(const std::vector<std::string>& ids);
  bool map_rotation_random() const;
  void set_map_rotation_random(bool on);
  // False only for "never" in any letter case, trimmed.
  bool display_on_master() const;
  // "Always" or "Never".
  void set_display_on_master(bool on);
  // "host.mission", a legacy mission path turned into the asset tree's mission path.
  std::string host_mission() const;
  bool has_host_settings() const;
  void set_host_mission(std::string text);
  std::uint32_t host_minutes() const;  // 1..60
  void set_host_minutes(std::uint32_t minutes);
  std::uint32_t host_mode() const;  // 0..3
  void set_host_mode(std::uint32_t mode);
  bool port_mapping() const;
  void set_port_mapping(bool on);
  // The comma-separated master-server list, trimmed.
  std::string master_server() const;
  void set_master_server(std::string_view text);
  // Addresses split at TAB, each trimmed, empty ones dropped; newest first.
  std::vector<std::string> recent_servers() const;
  // Moves (or adds) the trimmed address to the front, keeping at most 8 and no two that
  // differ only in ASCII case. A blank address changes nothing.
  void push_recent_server(std::string_view address);
  // Offers each built-in default master server once per store: added to "net.master_server"
  // unless an equivalent entry is there, and recorded in "net.default_masters_added" so that a
  // master the user removed is not added again.
  void add_default_masters();

  // --- stored form (settings.cpp) ---------------------------------------------------------
  // The typed settings of the whole store (Settings::from_vars).
  settings::Settings settings() const;

  bool operator==(const Prefs&) const = default;

 private:
  // Reads `key` again into values_ when it is a declared setting.
  void changed(std::string_view key);

  vars::VarFile vars_;
  PrefValues values_;
};

// The preference key of a mixer channel's volume: "audio.sound_volume" for channel 2,
// "audio.music_volume" for channel 4, "audio.channel_volume.N" for every other channel N.
std::string channel_volume_key(std::uint32_t channel);

}  // namespace bv_shell::prefs

namespace bv_shell::netprefs {

// The built-in default master servers (a host name without port).
inline constexpr std::string_view kDefaultMasters[] = {"master.openbv.invalid"};
// The master servers' default port, dropped when master entries are compared.
inline constexpr std::uint16_t kDefaultMasterPort = 28100;

// A master-server entry in the form entries are compared in: trimmed, lower-cased, without a
// leading "ip:" and a trailing ":28100".
std::string normalise_master(std::string_view entry);

}  // namespace bv_shell::netprefs
