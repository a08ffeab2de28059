#include "bv_shell/prefs.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_base/legacy.hpp>

#include "plain_number.hpp"

namespace bv_shell::prefs {

using vars::VarValue;

namespace {

// A float preference: its key, the default of an absent key and the range that both the getter
// and the setter clamp to.
struct FloatPref {
  std::string_view key;
  float fallback;
  float lo;
  float hi;
};

// A small whole-number preference: read as a truncated float clamped to 0..max, stored capped
// at max.
struct LevelPref {
  std::string_view key;
  std::int32_t fallback;
  std::int32_t max;
};

struct FlagPref {
  std::string_view key;
  bool fallback;
};

constexpr FloatPref kAoStrength{"graphics.ao_strength", 0.5f, 0.0f, 2.0f};
constexpr FloatPref kNormalStrength{"graphics.normal_strength", 0.2f, 0.0f, 2.0f};
constexpr FloatPref kDynamicLightStrength{"graphics.dynamic_light_strength", 1.0f, 0.0f, 2.0f};
constexpr FloatPref kBloom{"graphics.bloom", 0.7f, 0.0f, 1.0f};
constexpr FloatPref kHudScale{"graphics.hud_scale", 0.75f, 0.5f, 1.5f};
constexpr FloatPref kMasterVolume{"audio.master_volume", 1.0f, 0.0f, 1.0f};
constexpr FloatPref kSoundVolume{"audio.sound_volume", 1.0f, 0.0f, 1.0f};
constexpr FloatPref kMusicVolume{"audio.music_volume", 0.8f, 0.0f, 1.0f};
constexpr FloatPref kMouseSensitivity{"input.mouse_sensitivity", 0.25f, 0.0f, 1.0f};

constexpr LevelPref kTank{"player.tank", 0, 3};
constexpr LevelPref kDetailLevel{"video.detail_level", 2, 2};
constexpr LevelPref kShadows{"graphics.shadows", 1, 2};
constexpr LevelPref kSsao{"graphics.ssao", 1, 2};

constexpr FlagPref kNormalMaps{"graphics.normal_maps", true};
constexpr FlagPref kDynamicLights{"graphics.dynamic_lights", true};
constexpr FlagPref kHdr{"graphics.hdr", true};
constexpr FlagPref kShowFps{"graphics.show_fps", true};
constexpr FlagPref kGlassJar{"graphics.glass_jar", true};
constexpr FlagPref kInvertMouse{"input.invert_mouse", false};
constexpr FlagPref kReverseSteering{"input.reverse_steering", false};
constexpr FlagPref kDisableVsync{"video.disable_vertical_sync", false};

constexpr std::string_view kSimResolution = "video.sim_resolution";
constexpr std::string_view kShellResolution = "video.shell_resolution";
constexpr std::string_view kFullScreen = "video.full_screen";
constexpr std::string_view kWindowMode = "video.window_mode";
constexpr std::string_view kMaxFps = "video.max_fps";
constexpr std::string_view kAimMode = "input.aim_mode";

float read(const Prefs& p, const FloatPref& f) {
  return std::clamp(p.num_or(f.key, f.fallback), f.lo, f.hi);
}
void write(Prefs& p, const FloatPref& f, float value) {
  if (std::isnan(value)) return;
  p.set_num(f.key, std::clamp(value, f.lo, f.hi));
}

// The float truncated toward zero to a signed 32-bit integer (NaN 0, saturating).
std::int32_t whole(const Prefs& p, std::string_view key, std::int32_t fallback) {
  return bv_base::convert::sat_cast<std::int32_t>(p.num_or(key, static_cast<float>(fallback)));
}
std::uint8_t read(const Prefs& p, const LevelPref& l) {
  return static_cast<std::uint8_t>(std::clamp(whole(p, l.key, l.fallback), 0, l.max));
}
void write(Prefs& p, const LevelPref& l, std::uint8_t value) {
  p.set(l.key, std::to_string(std::min<std::int32_t>(value, l.max)));
}

bool read(const Prefs& p, const FlagPref& f) { return p.flag_or(f.key, f.fallback); }
void write(Prefs& p, const FlagPref& f, bool on) { p.set_flag(f.key, on); }

}  // namespace

Prefs Prefs::defaults() {
  static constexpr std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"player.name", "Bait"},
      {"player.tank", "0"},
      {"input.link_mouse_sensitivity", "0.5"},
      {"input.mouse_sensitivity", "0.25"},
      {"input.mouse_scale", "0.25"},
      {"input.reverse_steering", "0"},
      {"input.aim_mode", "1"},
      {"video.disable_vertical_sync", "0"},
      {"video.sim_resolution", "800 600 32"},
      {"video.shell_resolution", "800 600 32"},
      {"video.full_screen", "1"},
      {"video.detail_level", "2"},
      {"audio.sound_volume", "1"},
      {"audio.music_volume", "0.8"},
  };
  Prefs p;
  for (const auto& [key, text] : kDefaults)
    p.vars_.set_value(key, VarValue::Str(std::string(text)));
  return p;
}

void Prefs::set(std::string_view key, std::string text) {
  set_value(key, VarValue::Str(std::move(text)));
}

void Prefs::set_value(std::string_view key, VarValue value) {
  if (vars_.index(key)) {
    vars_.set_value(key, std::move(value));
  } else {
    vars_.set_value(bv_base::text::ascii_lower(key), std::move(value));
  }
}

void Prefs::merge(const vars::VarFile& other) {
  for (const auto& [key, value] : other.entries()) vars_.set_value(key, value);
}

float Prefs::num_or(std::string_view key, float fallback) const {
  const auto* v = value(key);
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
  if (bv_base::text::iequals(bv_base::utf8::trim(text), "true")) return true;
  return bv_base::legacy::atof(text) != 0.0;
}

void Prefs::set_num(std::string_view key, float value) {
  if (std::isnan(value)) return;
  set(key, bv_base::legacy::f32_str(value));
}

void Prefs::set_flag(std::string_view key, bool value) { set(key, value ? "1" : "0"); }

std::string Prefs::player_name() const { return get("player.name"); }
std::string Prefs::team() const { return get("player.team"); }
void Prefs::set_team(std::string text) { set("player.team", std::move(text)); }
std::uint8_t Prefs::tank_selection() const { return read(*this, kTank); }

Resolution Prefs::resolution() const {
  const std::string text = get(kSimResolution);
  std::vector<std::uint32_t> numbers;
  std::size_t pos = 0;
  while (pos < text.size() && numbers.size() < 2) {
    while (pos < text.size() && bv_base::text::is_space(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !bv_base::text::is_space(text[pos])) ++pos;
    if (pos > start) {
      if (const auto n = detail::plain_int<std::uint32_t>(
              std::string_view(text).substr(start, pos - start), false))
        numbers.push_back(*n);
    }
  }
  if (numbers.size() < 2) return {800, 600};
  return {numbers[0], numbers[1]};
}

void Prefs::set_resolution(std::uint32_t width, std::uint32_t height) {
  const std::string text = fmt::format("{} {} 32", width, height);
  set(kSimResolution, text);
  set(kShellResolution, text);
}

std::int32_t Prefs::max_fps() const { return whole(*this, kMaxFps, 0); }
void Prefs::set_max_fps(std::int32_t fps) { set(kMaxFps, std::to_string(fps)); }

WindowMode Prefs::window_mode() const {
  const bool full = flag_or(kFullScreen, true);
  if (is_set(kWindowMode) && bv_base::text::ascii_lower(get(kWindowMode)) == "borderless") {
    return full ? WindowMode::borderless : WindowMode::windowed;
  }
  return full ? WindowMode::fullscreen : WindowMode::windowed;
}

void Prefs::set_window_mode(WindowMode mode) {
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

std::uint8_t Prefs::detail_level() const { return read(*this, kDetailLevel); }
void Prefs::set_detail_level(std::uint8_t level) { write(*this, kDetailLevel, level); }
bool Prefs::vsync() const { return !read(*this, kDisableVsync); }
void Prefs::set_vsync(bool on) { write(*this, kDisableVsync, !on); }

std::uint8_t Prefs::shadows() const { return read(*this, kShadows); }
void Prefs::set_shadows(std::uint8_t level) { write(*this, kShadows, level); }
std::uint8_t Prefs::ssao() const { return read(*this, kSsao); }
void Prefs::set_ssao(std::uint8_t level) { write(*this, kSsao, level); }
float Prefs::ao_strength() const { return read(*this, kAoStrength); }
void Prefs::set_ao_strength(float value) { write(*this, kAoStrength, value); }
bool Prefs::normal_maps() const { return read(*this, kNormalMaps); }
void Prefs::set_normal_maps(bool on) { write(*this, kNormalMaps, on); }
float Prefs::normal_strength() const { return read(*this, kNormalStrength); }
void Prefs::set_normal_strength(float value) { write(*this, kNormalStrength, value); }
bool Prefs::dynamic_lights() const { return read(*this, kDynamicLights); }
void Prefs::set_dynamic_lights(bool on) { write(*this, kDynamicLights, on); }
float Prefs::dynamic_light_strength() const { return read(*this, kDynamicLightStrength); }
void Prefs::set_dynamic_light_strength(float value) { write(*this, kDynamicLightStrength, value); }
bool Prefs::hdr() const { return read(*this, kHdr); }
void Prefs::set_hdr(bool on) { write(*this, kHdr, on); }
float Prefs::bloom() const { return read(*this, kBloom); }
void Prefs::set_bloom(float value) { write(*this, kBloom, value); }
bool Prefs::show_fps() const { return read(*this, kShowFps); }
void Prefs::set_show_fps(bool on) { write(*this, kShowFps, on); }
bool Prefs::glass_jar() const { return read(*this, kGlassJar); }
void Prefs::set_glass_jar(bool on) { write(*this, kGlassJar, on); }
float Prefs::hud_scale() const { return read(*this, kHudScale); }
void Prefs::set_hud_scale(float value) { write(*this, kHudScale, value); }

float Prefs::master_volume() const { return read(*this, kMasterVolume); }
void Prefs::set_master_volume(float value) { write(*this, kMasterVolume, value); }
float Prefs::sound_volume() const { return read(*this, kSoundVolume); }
void Prefs::set_sound_volume(float value) { write(*this, kSoundVolume, value); }
float Prefs::music_volume() const { return read(*this, kMusicVolume); }
void Prefs::set_music_volume(float value) { write(*this, kMusicVolume, value); }

float Prefs::mouse_sensitivity() const { return read(*this, kMouseSensitivity); }
void Prefs::set_mouse_sensitivity(float value) { write(*this, kMouseSensitivity, value); }
bool Prefs::invert_mouse() const { return read(*this, kInvertMouse); }
void Prefs::set_invert_mouse(bool on) { write(*this, kInvertMouse, on); }
bool Prefs::reverse_steering() const { return read(*this, kReverseSteering); }
void Prefs::set_reverse_steering(bool on) { write(*this, kReverseSteering, on); }
bool Prefs::aim_mode() const { return whole(*this, kAimMode, 1) > 0; }
void Prefs::set_aim_mode(bool on) { set_flag(kAimMode, on); }

std::string channel_volume_key(std::uint32_t channel) {
  if (channel == 2) return std::string(kSoundVolume.key);
  if (channel == 4) return std::string(kMusicVolume.key);
  return fmt::format("audio.channel_volume.{}", channel);
}

}  // namespace bv_shell::prefs
