/*
 * Holds the preferences twice: as stored variables, which are what gets written, and as typed
 * values read from them by the rules of the preference table. Each change goes to the variables
 * first and then has the affected values read again, so the typed getters need no parsing and see
 * the clamped result. Setters turn numbers and flags back into text, limited by the key's table
 * row where they go through set_number. Code that writes the variables without that second step
 * would leave the getters with old values.
 */
#include "bv_shell/prefs.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_base/legacy.hpp>


namespace bv_shell::prefs {

using vars::VarValue;

namespace {

// Feeds resolution(), while the shell key below feeds a separate reading of its own;
// set_resolution writes the same text to both.
constexpr std::string_view kSimResolution = "video.sim_resolution";
constexpr std::string_view kShellResolution = "video.shell_resolution";
constexpr std::string_view kFullScreen = "video.full_screen";
constexpr std::string_view kWindowMode = "video.window_mode";
constexpr std::string_view kMaxFps = "video.max_fps";
constexpr std::string_view kAimMode = "input.aim_mode";
constexpr std::string_view kDisableVsync = "video.disable_vertical_sync";

float as_float(double value) { return bv_base::convert::to_f32(value); }
// The cast does not check its range. It relies on the table rows having clamped the levels to
// small numbers, 0 to 3 for the tank and 0 to 2 for the others.
std::uint8_t as_level(std::int32_t value) { return static_cast<std::uint8_t>(value); }

}  // namespace

Prefs Prefs::defaults() {
  Prefs p;
  for (const PrefRow& row : pref_table()) {
    // Rows without this mark get no stored entry, yet their defaults still hold: the bloom value
    // reads 0.7 although no variable exists for it.
    if (row.start & kInDefaults) p.vars_.set_value(row.key, VarValue::Str(std::string(row.fallback)));
  }
  p.values_ = read_prefs(p.vars_);
  return p;
}

std::string_view Prefs::fallback(std::string_view key) {
  const PrefRow* row = find_pref(key);
  // An unknown key and a key whose default is empty give the same result.
  return row ? row->fallback : std::string_view{};
}

// One key can feed several values, so its rows are all read again: "video.detail_level" fills the
// clamped level as well as the two unrounded readings of it. A key without a row changes no value.
void Prefs::changed(std::string_view key) { read_key(key, vars_, values_); }

void Prefs::declare(std::string_view key, VarValue value) {
  // Passes the key on as spelt, whereas set_value puts a new key in lower case.
  vars_.set_value(key, std::move(value));
  changed(key);
}

void Prefs::set(std::string_view key, std::string text) {
  set_value(key, VarValue::Str(std::move(text)));
}

void Prefs::set_value(std::string_view key, VarValue value) {
  // An existing variable is found by the key as given; only a new one is created under its
  // lower-case name.
  if (vars_.index(key)) {
    vars_.set_value(key, std::move(value));
  } else {
    vars_.set_value(bv_base::text::ascii_lower(key), std::move(value));
  }
  changed(key);
}

void Prefs::merge(const vars::VarFile& other) {
  for (const auto& [key, value] : other.entries()) vars_.set_value(key, value);
  // One full reading after the last entry replaces a reading per key.
  values_ = read_prefs(vars_);
}

float Prefs::num_or(std::string_view key, float fallback) const {
  const auto* v = value(key);
  // The fallback is for a missing variable only. An empty text is still read as a number, unlike
  // in num_pref, where a blank text takes the fallback too.
  if (!v) return fallback;
  return bv_base::convert::to_f32(bv_base::legacy::atof(v->as_string()));
}

double Prefs::num_pref(std::string_view key, double fallback) const {
  const std::string text = get(key);
  if (bv_base::utf8::trim(text).empty()) return fallback;
  return bv_base::legacy::atof(text);
}

bool Prefs::flag_or(std::string_view key, bool fallback) const {
  const auto* v = value(key);
  if (!v) return fallback;
  const std::string text = v->as_string();
  // The same rule as the table's flag reading: "true" in any case with blanks around it, or any
  // number other than zero, so "0.5" and "-1" are on.
  if (bv_base::text::iequals(bv_base::utf8::trim(text), "true")) return true;
  return bv_base::legacy::atof(text) != 0.0;
}

void Prefs::set_num(std::string_view key, float value) {
  // NaN leaves the stored value untouched.
  if (std::isnan(value)) return;
  set(key, bv_base::legacy::f32_str(value));
}

void Prefs::set_flag(std::string_view key, bool value) { set(key, value ? "1" : "0"); }

void Prefs::set_number(std::string_view key, double value) {
  // The first row of the key decides both the kind and the range; a key without a row is fatal.
  const PrefRow& row = declared_pref(key);
  switch (row.read) {
    case ReadAs::number:
      // Clamped to the row's range, so a bloom of 1.4 is stored as 1. NaN passes through the clamp
      // and is dropped by set_num.
      set_num(key, as_float(std::clamp(value, row.lo, row.hi)));
      return;
    case ReadAs::whole:
    case ReadAs::truncated:
    case ReadAs::integer:
      // The clamp would let NaN through, and converting it to an integer is undefined. Other
      // values are clamped and then cut toward zero: a port of 70000 is stored as 65535, a level
      // of 1.9 as 1.
      if (std::isnan(value)) return;
      set(key, std::to_string(static_cast<std::int64_t>(std::clamp(value, row.lo, row.hi))));
      return;
    case ReadAs::flag:
    case ReadAs::nonzero:
    case ReadAs::positive:
    case ReadAs::nonzero_integer:
      // Any nonzero number is written as "1", negative ones included, so the positive reading sees
      // it as on too.
      set_flag(key, value != 0.0);
      return;
    // These kinds leave the switch and reach the fatal call below, as does any kind not listed
    // here.
    case ReadAs::text:
    case ReadAs::resolution:
    case ReadAs::borderless:
    case ReadAs::not_never:
    case ReadAs::video_mode:
    case ReadAs::mode_words:
    case ReadAs::script_number:
      break;
  }
  bv_base::fatal(fmt::format("preference {} holds no number", key));
}

// The name's row has no typed field and the team has no row at all, so both are read as text.
std::string Prefs::player_name() const { return get("player.name"); }
std::string Prefs::team() const { return get("player.team"); }
void Prefs::set_team(std::string text) { set("player.team", std::move(text)); }
std::uint8_t Prefs::tank_selection() const { return as_level(values_.tank); }

Resolution Prefs::resolution() const { return values_.resolution; }

void Prefs::set_resolution(std::uint32_t width, std::uint32_t height) {
  // The third word is the colour depth, which the shell's reading uses and resolution() ignores:
  // 1280 by 720 gives "1280 720 32".
  const std::string text = fmt::format("{} {} 32", width, height);
  set(kSimResolution, text);
  set(kShellResolution, text);
}

std::int32_t Prefs::max_fps() const { return values_.max_fps; }
// Needs no clamp, since the row's range is that of a 32-bit integer.
void Prefs::set_max_fps(std::int32_t fps) { set(kMaxFps, std::to_string(fps)); }

WindowMode Prefs::window_mode() const { return values_.window_mode; }

void Prefs::set_window_mode(WindowMode mode) {
  // The mode is derived from two keys. The flag alone decides on windowed; with it on, the text
  // "borderless" selects borderless and any other text means fullscreen. Both must be written, and
  // the cached mode is settled only after the second.
  set_flag(kFullScreen, mode != WindowMode::windowed);
  switch (mode) {
    case WindowMode::windowed:
      set(kWindowMode, "windowed");
      break;
    case WindowMode::fullscreen:
      set(kWindowMode, "fullscreen");
      break;
    case WindowMode::borderless:
      set(kWindowMode, "borderless");
      break;
  }
}

std::uint8_t Prefs::detail_level() const { return as_level(values_.detail_level); }
void Prefs::set_detail_level(std::uint8_t level) { set_number("video.detail_level", level); }
// The stored flag has the opposite sense, so getter and setter both invert it.
bool Prefs::vsync() const { return !values_.disable_vertical_sync; }
void Prefs::set_vsync(bool on) { set_flag(kDisableVsync, !on); }

std::uint8_t Prefs::shadows() const { return as_level(values_.shadows); }
void Prefs::set_shadows(std::uint8_t level) { set_number("graphics.shadows", level); }
std::uint8_t Prefs::ssao() const { return as_level(values_.ssao); }
void Prefs::set_ssao(std::uint8_t level) { set_number("graphics.ssao", level); }
float Prefs::ao_strength() const { return as_float(values_.ao_strength); }
void Prefs::set_ao_strength(float value) { set_number("graphics.ao_strength", value); }
bool Prefs::normal_maps() const { return values_.normal_maps; }
void Prefs::set_normal_maps(bool on) { set_flag("graphics.normal_maps", on); }
float Prefs::normal_strength() const { return as_float(values_.normal_strength); }
void Prefs::set_normal_strength(float value) { set_number("graphics.normal_strength", value); }
bool Prefs::dynamic_lights() const { return values_.dynamic_lights; }
void Prefs::set_dynamic_lights(bool on) { set_flag("graphics.dynamic_lights", on); }
float Prefs::dynamic_light_strength() const { return as_float(values_.dynamic_light_strength); }
void Prefs::set_dynamic_light_strength(float value) {
  set_number("graphics.dynamic_light_strength", value);
}
bool Prefs::hdr() const { return values_.hdr; }
void Prefs::set_hdr(bool on) { set_flag("graphics.hdr", on); }
float Prefs::bloom() const { return as_float(values_.bloom); }
void Prefs::set_bloom(float value) { set_number("graphics.bloom", value); }
bool Prefs::show_fps() const { return values_.show_fps; }
void Prefs::set_show_fps(bool on) { set_flag("graphics.show_fps", on); }
bool Prefs::glass_jar() const { return values_.glass_jar; }
void Prefs::set_glass_jar(bool on) { set_flag("graphics.glass_jar", on); }
float Prefs::hud_scale() const { return as_float(values_.hud_scale); }
// The row limits the scale to 0.5 to 1.5, so 2 is stored as 1.5.
void Prefs::set_hud_scale(float value) { set_number("graphics.hud_scale", value); }

float Prefs::master_volume() const { return as_float(values_.master_volume); }
// Writing this key also refreshes the mixer's separate gain reading of it.
void Prefs::set_master_volume(float value) { set_number("audio.master_volume", value); }
float Prefs::sound_volume() const { return as_float(values_.sound_volume); }
void Prefs::set_sound_volume(float value) { set_number("audio.sound_volume", value); }
float Prefs::music_volume() const { return as_float(values_.music_volume); }
void Prefs::set_music_volume(float value) { set_number("audio.music_volume", value); }

float Prefs::mouse_sensitivity() const { return as_float(values_.mouse_sensitivity); }
void Prefs::set_mouse_sensitivity(float value) { set_number("input.mouse_sensitivity", value); }
bool Prefs::invert_mouse() const { return values_.invert_mouse; }
void Prefs::set_invert_mouse(bool on) { set_flag("input.invert_mouse", on); }
bool Prefs::reverse_steering() const { return values_.reverse_steering; }
void Prefs::set_reverse_steering(bool on) { set_flag("input.reverse_steering", on); }
// Read by the positive rule, not as a flag: a stored "0.5" is cut to 0 and counts as off.
bool Prefs::aim_mode() const { return values_.aim_mode; }
void Prefs::set_aim_mode(bool on) { set_flag(kAimMode, on); }

std::string channel_volume_key(std::uint32_t channel) {
  // Channels 2 and 4 share their keys with the sound and music settings, so a change through
  // either route reaches the same variable. Channel 3 gives "audio.channel_volume.3".
  if (channel == 2) return "audio.sound_volume";
  if (channel == 4) return "audio.music_volume";
  return fmt::format("audio.channel_volume.{}", channel);
}

}  // namespace bv_shell::prefs
