#include "bv_shell/pref_table.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_base/words.hpp>

#include "plain_number.hpp"

namespace bv_shell::prefs {

namespace {

using V = PrefValues;

constexpr std::uint8_t kBoth = kInDefaults | kAtBoot;

// Numbers read by the frame driver treat an empty text as unset: `Absent::empty`.
constexpr PrefRow kTable[] = {
    // key, default, read as, field, lo, hi, absent, start, guard
    {"player.name", "Bait", ReadAs::text, {}, 0, 0, Absent::only, kInDefaults},
    {"player.tank", "0", ReadAs::whole, &V::tank, 0, 3, Absent::only, kInDefaults},
    {"input.link_mouse_sensitivity", "0.5", ReadAs::text, {}, 0, 0, Absent::only, kInDefaults},
    {"input.mouse_sensitivity", "0.25", ReadAs::number, &V::mouse_sensitivity, 0, 1, Absent::only, kBoth},
    {"input.mouse_scale", "0.25", ReadAs::number, &V::mouse_scale, 0.01, 4, Absent::empty, kInDefaults},
    {"input.reverse_steering", "0", ReadAs::flag, &V::reverse_steering, 0, 0, Absent::only, kBoth},
    {"input.aim_mode", "1", ReadAs::positive, &V::aim_mode, 0, 0, Absent::only, kBoth},
    {"video.disable_vertical_sync", "0", ReadAs::flag, &V::disable_vertical_sync, 0, 0, Absent::only, kBoth},
    {"video.sim_resolution", "800 600 32", ReadAs::resolution, &V::resolution, 0, 0, Absent::only, kInDefaults},
    {"video.shell_resolution", "800 600 32", ReadAs::text, {}, 0, 0, Absent::only, kInDefaults},
    {"video.full_screen", "1", ReadAs::flag, &V::full_screen, 0, 0, Absent::only, kInDefaults},
    {"video.detail_level", "2", ReadAs::whole, &V::detail_level, 0, 2, Absent::only, kBoth},
    {"audio.sound_volume", "1", ReadAs::number, &V::sound_volume, 0, 1, Absent::only, kInDefaults},
    {"audio.music_volume", "0.8", ReadAs::number, &V::music_volume, 0, 1, Absent::only, kInDefaults},
    {"graphics.glass_jar", "1", ReadAs::flag, &V::glass_jar, 0, 0, Absent::only, kAtBoot},
    {"graphics.hdr", "1", ReadAs::flag, &V::hdr, 0, 0, Absent::only, kAtBoot},
    {"graphics.bloom", "0.7", ReadAs::number, &V::bloom, 0, 1, Absent::only, kAtBoot},
    {"graphics.normal_maps", "1", ReadAs::flag, &V::normal_maps, 0, 0, Absent::only, kAtBoot},
    {"graphics.normal_strength", "0.2", ReadAs::number, &V::normal_strength, 0, 2, Absent::only, kAtBoot},
    {"graphics.ssao", "1", ReadAs::whole, &V::ssao, 0, 2, Absent::only, kAtBoot},
    {"graphics.ao_strength", "0.5", ReadAs::number, &V::ao_strength, 0, 2, Absent::only, kAtBoot},
    {"graphics.dynamic_lights", "1", ReadAs::flag, &V::dynamic_lights, 0, 0, Absent::only, kAtBoot},
    {"graphics.dynamic_light_strength", "1", ReadAs::number, &V::dynamic_light_strength, 0, 2, Absent::only,
     kAtBoot},
    {"graphics.shadows", "1", ReadAs::whole, &V::shadows, 0, 2, Absent::only, kAtBoot},
    {"graphics.show_fps", "1", ReadAs::flag, &V::show_fps, 0, 0, Absent::only, kAtBoot},
    {"graphics.hud_scale", "0.75", ReadAs::number, &V::hud_scale, 0.5, 1.5, Absent::only, kAtBoot},
    {"input.invert_mouse", "0", ReadAs::flag, &V::invert_mouse, 0, 0, Absent::only, kAtBoot},
    {"video.max_fps", "0", ReadAs::whole, &V::max_fps, -2147483648.0, 2147483647.0, Absent::only, kAtBoot},
    {"net.port_mapping", "1", ReadAs::nonzero, &V::port_mapping, 0, 0, Absent::blank, kAtBoot},
    {"video.window_mode", "", ReadAs::borderless, &V::borderless},
    {"audio.master_volume", "1", ReadAs::number, &V::master_volume, 0, 1},
    {"input.auto_turn", "0", ReadAs::flag, &V::auto_turn},
    {"input.keyboard_turn_speed", "0.1", ReadAs::number, &V::keyboard_turn_speed},
    {"server.min_health_packs", "2", ReadAs::whole, &V::min_health_packs, 0, 3, Absent::blank},
    // The menus' start counts itself and switches the boss tank on where the switch is empty.
    {"player.unlock_baby_boss", "1", ReadAs::flag, &V::unlock_baby_boss},
    {"player.play_count", "0", ReadAs::number, &V::play_count, -HUGE_VAL, HUGE_VAL, Absent::empty},
    // The server's settings: who may join is decided by the password and the player limit, so
    // a console change of either is on disk at once.
    {"server.display_on_master", "Always", ReadAs::not_never, &V::display_on_master, 0, 0, Absent::only, kWithServer},
    {"server.port", "28000", ReadAs::truncated, &V::server_port, 1, 65535, Absent::blank, kWithServer},
    {"server.password", "", ReadAs::text, {}, 0, 0, Absent::only, kWithServer, kMasked | kSavedAtOnce},
    {"server.max_players", "10", ReadAs::truncated, &V::max_players, 1, 64, Absent::blank, kWithServer, kSavedAtOnce},
    // Blank (C white space) is the default: bots give way unless the text's digits say 0.
    {"server.replace_bots", "1", ReadAs::nonzero_integer, &V::replace_bots, 0, 0, Absent::c_blank, kWithServer},
    {"server.map_rotation_random", "0", ReadAs::nonzero, &V::map_rotation_random, 0, 0, Absent::blank},
    {"host.minutes", "15", ReadAs::truncated, &V::host_minutes, 1, 60, Absent::blank},
    {"host.mode", "0", ReadAs::truncated, &V::host_mode, 0, 3, Absent::blank},
    {"video.render_scale", "1", ReadAs::number, &V::render_scale, 0.25, 1, Absent::empty},
    {"video.anisotropy", "1", ReadAs::number, &V::anisotropy, 0, 1, Absent::empty},
    {"particle.detail_adjust", "1", ReadAs::number, &V::particle_detail, -HUGE_VAL, HUGE_VAL, Absent::empty},
    {"shapes.detail_adjust", "1", ReadAs::number, &V::shape_detail, 0.01, 10, Absent::empty},
    {"shapes.shadow_detail", "1", ReadAs::number, &V::shadow_detail, -HUGE_VAL, HUGE_VAL, Absent::empty},
    {"shapes.skip_render_dls", "0", ReadAs::whole, &V::skipped_detail_levels, 0, 8, Absent::empty},
    {"opengl.mip_reduction", "0", ReadAs::whole, &V::mip_reduction, 0, 8, Absent::empty},
    {"opengl.sky_mip_reduction", "0", ReadAs::whole, &V::sky_mip_reduction, 0, 8, Absent::empty},
    {"terrain.tex_detail", "0", ReadAs::whole, &V::terrain_texture_detail, 0, 8, Absent::empty},
    // Readings of their own (a later row of a key reads its text again, with the first row's
    // default): the mixer is started with its volumes unclamped, the rules count bot slots from
    // the number while the Host screen lists bots from its digits, and the server's status shows
    // the player limit up to 255. The garage marks the tank the digits name; the Options apply a
    // detail level only when its number is exactly 0, 1 or 2.
    {"player.tank", "", ReadAs::integer, &V::chosen_tank, 0, 3},
    {"video.detail_level", "", ReadAs::number, &V::detail_applied},
    {"video.resolution", "", ReadAs::video_mode, &V::video_mode},
    {"video.shell_resolution", "", ReadAs::mode_words, &V::shell_mode},
    {"audio.master_volume", "", ReadAs::number, &V::master_gain},
    {"audio.channel_volume.1", "", ReadAs::number, ChannelGain{1}},
    {"audio.sound_volume", "", ReadAs::number, ChannelGain{2}},
    {"audio.channel_volume.3", "", ReadAs::number, ChannelGain{3}},
    {"audio.music_volume", "", ReadAs::number, ChannelGain{4}},
    {"audio.channel_volume.5", "", ReadAs::number, ChannelGain{5}},
    {"audio.channel_volume.6", "", ReadAs::number, ChannelGain{6}},
    {"audio.channel_volume.7", "", ReadAs::number, ChannelGain{7}},
    {"audio.channel_volume.8", "", ReadAs::number, ChannelGain{8}},
    {"server.max_bots", "", ReadAs::number, &V::bot_count},
    {"server.max_bots", "", ReadAs::integer, &V::listed_bots, 0, 10},
    {"server.max_players", "", ReadAs::truncated, &V::listed_max_players, 0, 255},
    // The client's details are declared for a level that is exactly 0, 1 or 2 as its scripts
    // read it: an absent level declares those of 0.
    {"video.detail_level", "", ReadAs::script_number, &V::detail_declared},
    {"hud.chat_length", "1", ReadAs::script_number, &V::chat_length},
    {"video.profile_version", "", ReadAs::script_number, &V::profile_version},
};

double number(std::string_view text) { return bv_base::legacy::atof(text); }

// The number as a 32-bit float truncated toward zero (NaN 0, saturating).
std::int32_t whole(std::string_view text) {
  return bv_base::convert::sat_cast<std::int32_t>(bv_base::convert::to_f32(number(text)));
}

// A stored value as the client's scripts read a number; 0 when there is none.
double script_number(const vars::VarValue* stored) {
  if (stored == nullptr) return 0.0;
  if (const auto* i = stored->as_int()) return static_cast<double>(static_cast<std::uint32_t>(*i));
  if (const auto* f = stored->as_float()) return *f;
  return bv_base::legacy::script_atof(*stored->as_str());
}

// The first two unsigned whole words of the text; none when it has fewer.
std::optional<Resolution> resolution(std::string_view text) {
  std::uint32_t numbers[2] = {};
  std::size_t found = 0;
  std::size_t pos = 0;
  while (pos < text.size() && found < 2) {
    while (pos < text.size() && bv_base::text::is_space(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !bv_base::text::is_space(text[pos])) ++pos;
    if (pos > start) {
      if (const auto n = detail::plain_int<std::uint32_t>(text.substr(start, pos - start), false))
        numbers[found++] = *n;
    }
  }
  if (found < 2) return std::nullopt;
  return Resolution{numbers[0], numbers[1]};
}

// The whole words of the text read by atoi: a width and a height above 0, then the depth.
VideoMode video_mode(std::string_view text) {
  std::vector<std::int32_t> words;
  for (const std::string_view word : bv_base::text::words(text)) words.push_back(bv_base::legacy::atoi(word));
  if (words.size() < 2 || words[0] <= 0 || words[1] <= 0) return {};
  const std::uint32_t depth = words.size() == 2 ? 32u : words[2] >= 17 ? static_cast<std::uint32_t>(words[2]) : 16u;
  return {words[0], words[1], depth};
}

template <class T>
void store(const PrefRow& row, PrefValues& values, T value) {
  if (const auto* member = std::get_if<T PrefValues::*>(&row.member)) values.*(*member) = value;
  if constexpr (std::is_same_v<T, double>) {
    if (const auto* gain = std::get_if<ChannelGain>(&row.member)) values.channel_gains.at(gain->channel) = value;
  }
}

void set_window_mode(PrefValues& v) {
  if (!v.full_screen) v.window_mode = WindowMode::windowed;
  else v.window_mode = v.borderless ? WindowMode::borderless : WindowMode::fullscreen;
}

}  // namespace

std::span<const PrefRow> pref_table() { return kTable; }

const PrefRow* find_pref(std::string_view key) {
  for (const PrefRow& row : kTable)
    if (bv_base::text::iequals(row.key, key)) return &row;
  return nullptr;
}

const PrefRow& declared_pref(std::string_view key) {
  const PrefRow* row = find_pref(key);
  if (!row) bv_base::fatal(fmt::format("preference {} has no row in the table", key));
  return *row;
}

double number_of(const PrefRow& row, const PrefValues& values) {
  return std::visit(
      [&](const auto& member) -> double {
        using M = std::decay_t<decltype(member)>;
        if constexpr (std::is_same_v<M, std::monostate> || std::is_same_v<M, Resolution PrefValues::*> ||
                      std::is_same_v<M, VideoMode PrefValues::*>) {
          return 0.0;
        } else if constexpr (std::is_same_v<M, ChannelGain>) {
          return values.channel_gains.at(member.channel);
        } else {
          return static_cast<double>(values.*member);
        }
      },
      row.member);
}

void read_pref(const PrefRow& row, const vars::VarFile& vars, PrefValues& values) {
  // A further reading of a key takes the default of the key's first row.
  const std::string_view fallback = declared_pref(row.key).fallback;
  const vars::VarValue* stored = vars.find(row.key);
  // The kind of the stored value matters to this rule, so it reads the value, not its text.
  if (row.read == ReadAs::script_number) return store(row, values, script_number(stored));
  std::string text = stored ? stored->as_string() : std::string(fallback);
  if ((row.absent == Absent::empty && text.empty()) ||
      (row.absent == Absent::blank && bv_base::utf8::trim(text).empty()) ||
      (row.absent == Absent::c_blank && bv_base::text::trim(text).empty()))
    text = fallback;
  switch (row.read) {
    case ReadAs::text:
      return;
    case ReadAs::number:
      store(row, values, std::clamp(number(text), row.lo, row.hi));
      return;
    case ReadAs::whole:
      store(row, values,
            static_cast<std::int32_t>(std::clamp(static_cast<double>(whole(text)), row.lo, row.hi)));
      return;
    case ReadAs::flag:
      store(row, values,
            bv_base::text::iequals(bv_base::utf8::trim(text), "true") || number(text) != 0.0);
      set_window_mode(values);
      return;
    case ReadAs::nonzero:
      store(row, values, number(text) != 0.0);
      return;
    case ReadAs::positive:
      store(row, values, whole(text) > 0);
      return;
    case ReadAs::resolution:
      store(row, values, resolution(text).value_or(resolution(fallback).value_or(Resolution{})));
      return;
    case ReadAs::borderless:
      store(row, values, bv_base::text::ascii_lower(text) == "borderless");
      set_window_mode(values);
      return;
    case ReadAs::truncated:
      store(row, values, bv_base::convert::sat_cast<std::int32_t>(std::clamp(number(text), row.lo, row.hi)));
      return;
    case ReadAs::not_never:
      store(row, values, !bv_base::text::iequals(bv_base::utf8::trim(text), "never"));
      return;
    case ReadAs::integer:
      store(row, values,
            static_cast<std::int32_t>(std::clamp(static_cast<double>(bv_base::legacy::atoi(text)), row.lo, row.hi)));
      return;
    case ReadAs::video_mode:
      store(row, values, video_mode(text));
      return;
    case ReadAs::nonzero_integer:
      store(row, values, bv_base::legacy::atoi(text) != 0);
      return;
    case ReadAs::mode_words: {
      const auto word = [&](std::size_t i) { return bv_base::legacy::atoi(bv_shell::vars::get_word(text, i)); };
      store(row, values, VideoMode{word(0), word(1), static_cast<std::uint32_t>(word(2))});
      return;
    }
    case ReadAs::script_number:
      return;  // read above
  }
}

void read_key(std::string_view key, const vars::VarFile& vars, PrefValues& values) {
  for (const PrefRow& row : kTable)
    if (bv_base::text::iequals(row.key, key)) read_pref(row, vars, values);
}

PrefValues read_prefs(const vars::VarFile& vars) {
  PrefValues values;
  for (const PrefRow& row : kTable) read_pref(row, vars, values);
  set_window_mode(values);
  return values;
}

const PrefValues& default_prefs() {
  static const PrefValues kDefaults = read_prefs(vars::VarFile{});
  return kDefaults;
}

}  // namespace bv_shell::prefs
