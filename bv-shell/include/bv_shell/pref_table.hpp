// One declaration per setting: the table of the settings the program reads, each with its key,
// its default (as the store holds it), how its text is read, its range, whether the default is
// written into the store and how the console guards it, and the typed record `PrefValues` those
// rows fill.
//
// The store (prefs.hpp) keeps every key as text, as the settings file and the console hand it
// over; whenever a declared key changes, its row reads the text once into `PrefValues`. The
// engine and the menus read the typed fields, so no setting is parsed where it is used. A
// setting's default is the row's `fallback` text, read by the row's own rule: the typed value
// of an absent key, what `Prefs::defaults` and the boot store, one text for all of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <variant>

#include <bv_base/window_mode.hpp>

#include "bv_shell/vars.hpp"

namespace bv_shell::prefs {

// The store keeps the window mode as "video.full_screen" with "video.window_mode" ("borderless"
// is the only text that matters there); everything else uses this form.
using bv_base::WindowMode;

// A window size in pixels.
struct Resolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Resolution&) const = default;
};

// A window size and colour depth as the canvas is made from "video.resolution"; all 0 when the
// text asks for none.
struct VideoMode {
  std::int32_t width = 0;   // above 0 when asked for
  std::int32_t height = 0;  // above 0 when asked for
  std::uint32_t depth = 0;  // 32 when the text gives none, at least 16
  bool operator==(const VideoMode&) const = default;
};

// The mixer's channel numbers run 1..8.
inline constexpr std::size_t kMixerChannels = 8;

// The typed value of every declared setting. The zeros below are no defaults: a store fills
// every field from its table row (`Prefs` does so when it is made and at every change).
struct PrefValues {
  // player
  std::int32_t tank = 0;          // 0..3
  bool unlock_baby_boss = false;  // the boss tank may be chosen whatever the scores
  double play_count = 0;          // the starts of the menus counted so far
  // video
  Resolution resolution;
  bool full_screen = false;
  bool borderless = false;
  WindowMode window_mode = WindowMode::windowed;  // from the two above
  bool disable_vertical_sync = false;
  std::int32_t detail_level = 0;  // 0..2
  std::int32_t max_fps = 0;       // above 0 a cap, 0 the monitor's rate, below 0 none
  double render_scale = 0;        // 0.25..1
  double anisotropy = 0;          // 0..1
  // graphics
  bool glass_jar = false;
  bool hdr = false;
  double bloom = 0;  // 0..1
  bool normal_maps = false;
  double normal_strength = 0;  // 0..2
  std::int32_t ssao = 0;       // 0..2
  double ao_strength = 0;      // 0..2
  std::int32_t shadows = 0;    // 0..2
  bool dynamic_lights = false;
  double dynamic_light_strength = 0;  // 0..2
  bool show_fps = false;
  double hud_scale = 0;  // 0.5..1.5
  // audio
  double master_volume = 0;  // 0..1
  double sound_volume = 0;   // 0..1
  double music_volume = 0;   // 0..1
  // input
  double mouse_sensitivity = 0;  // 0..1
  double mouse_scale = 0;        // 0.01..4
  bool invert_mouse = false;
  bool reverse_steering = false;
  bool aim_mode = false;
  bool auto_turn = false;
  double keyboard_turn_speed = 0;
  // network and hosting
  bool port_mapping = false;
  std::int32_t min_health_packs = 0;  // 0..3 live health pads wanted
  std::int32_t server_port = 0;       // 1..65535
  std::int32_t max_players = 0;       // 1..64
  bool display_on_master = false;
  std::int32_t host_minutes = 0;  // 1..60, a hosted game's round length
  std::int32_t host_mode = 0;     // 0..3
  bool replace_bots = false;      // players who join take bots' places
  bool map_rotation_random = false;  // the rotation's maps are played in random order
  // level of detail
  double particle_detail = 0;
  double shape_detail = 0;  // 0.01..10
  double shadow_detail = 0;
  std::int32_t skipped_detail_levels = 0;   // 0..8
  std::int32_t mip_reduction = 0;           // 0..8
  std::int32_t sky_mip_reduction = 0;       // 0..8
  std::int32_t terrain_texture_detail = 0;  // 0..8
  // Readings of their own: where one place reads a key by a rule of its own, a row of the key
  // (a further one where the key has a row already) fills one of these.
  std::int32_t chosen_tank = 0;         // "player.tank" as the garage marks it: C's atoi, 0..3
  double detail_applied = 0;            // "video.detail_level" as the Options apply it: no range
  VideoMode video_mode;                 // "video.resolution", as the canvas is made
  VideoMode shell_mode;                 // "video.shell_resolution" as leaving a game switches to it
  double master_gain = 0;               // "audio.master_volume" as the mixer starts: no range
  std::array<double, kMixerChannels + 1> channel_gains{};  // the channels 1..8 likewise
  double bot_count = 0;                 // "server.max_bots" as the rules count bot slots
  std::int32_t listed_bots = 0;         // the same as the Host screen lists bots: 0..10
  std::int32_t listed_max_players = 0;  // "server.max_players" as the status shows it: 0..255
  // Read as the client's scripts read a stored number (ReadAs::script_number).
  double detail_declared = 0;  // "video.detail_level" as the client declares its details
  double chat_length = 0;      // "hud.chat_length", the chat lines shown: cycles 1, 2, 3
  double profile_version = 0;  // "video.profile_version", 4 once the video profile is set

  bool operator==(const PrefValues&) const = default;
};

// How a row reads the text of its key.
enum class ReadAs : std::uint8_t {
  text,        // no typed field: the row declares the default the store is given
  number,      // atof of the text, clamped to lo..hi
  whole,       // that number as a 32-bit float truncated toward zero (saturating), then clamped
  flag,        // "true" in any letter case (trimmed), else the number is not 0
  nonzero,     // the number is not 0
  positive,    // the whole number is above 0
  resolution,  // the first two unsigned whole words; the default's when fewer
  borderless,  // the text in small letters is exactly "borderless"
  truncated,   // atof of the text clamped to lo..hi, then truncated toward zero
  not_never,   // any text but "never" in any letter case (trimmed)
  integer,     // C's atoi of the text (white space, a sign, decimal digits), clamped to lo..hi
  video_mode,  // the words read by atoi: width and height above 0, then the depth (32 when
               // there is none, 16 below 17); VideoMode{} otherwise
  nonzero_integer,  // C's atoi of the text is not 0
  mode_words,       // the first three words (`vars::get_word`) each read by atoi, unchecked:
                    // width, height and depth as a mode switch passes them on
  script_number,    // the stored value by its kind, as the client's scripts read a number: an
                    // integer as unsigned 32-bit, a float as it is, a text as atof narrowed to a
                    // 32-bit float (0 past 255 bytes); 0 when absent (the default is not read)
};

// Which texts read as the default besides an absent key.
enum class Absent : std::uint8_t {
  only,   // only an absent key; an empty text reads as 0
  empty,  // also the empty text
  blank,  // also a text of white space
  c_blank,  // also a text of C white space only (bytes 9 to 13 and 32): a no-break or other
            // Unicode space is no blank here
};

// Where the default is written into the store (and so into the settings file); a row with
// none of these only gives its default to an absent key.
enum Start : std::uint8_t {
  kNotStored = 0,
  kInDefaults = 1,  // `Prefs::defaults`
  kAtBoot = 2,      // the boot, before the settings file is loaded over it
  kWithServer = 4,  // the boot, in its list of the server's settings (before the file, too)
};

// How the console treats the key: a masked value is never shown nor logged (a set one reads
// "********"), and a console change of a key saved at once is written to the settings file
// straight away.
enum Guard : std::uint8_t {
  kPlain = 0,
  kMasked = 1,
  kSavedAtOnce = 2,
};

// One mixer channel's entry of `PrefValues::channel_gains`.
struct ChannelGain {
  std::uint8_t channel = 0;  // 1..8
};

using PrefMember = std::variant<std::monostate, double PrefValues::*, std::int32_t PrefValues::*,
                                bool PrefValues::*, Resolution PrefValues::*, VideoMode PrefValues::*,
                                ChannelGain>;

struct PrefRow {
  std::string_view key;
  std::string_view fallback;  // the default, as the store holds it
  ReadAs read;
  PrefMember member;
  double lo = -std::numeric_limits<double>::infinity();
  double hi = std::numeric_limits<double>::infinity();
  Absent absent = Absent::only;
  std::uint8_t start = kNotStored;
  std::uint8_t guard = kPlain;
};

// Every declared setting; the rows `Prefs::defaults` stores come first, in its order. A key's
// first row declares it (default, where it is stored, console guard); a later row of the same
// key is a further reading of its text into another field by a rule of its own: it takes the
// first row's default, is stored nowhere and guards nothing.
std::span<const PrefRow> pref_table();
// The first row of `key` (ASCII case-insensitive), or null for an undeclared key.
const PrefRow* find_pref(std::string_view key);
// The row of a key the program declares; an undeclared one stops the program (a slip in the
// table, not outside input).
const PrefRow& declared_pref(std::string_view key);
// The row's typed field of `values` as a number: a switch 1 or 0; 0 for a text row and for the
// window size, which is no number.
double number_of(const PrefRow& row, const PrefValues& values);

// Reads the row's key from `vars` into its field of `values` (a text row changes nothing).
// `read_key` reads every row of the key.
void read_pref(const PrefRow& row, const vars::VarFile& vars, PrefValues& values);
void read_key(std::string_view key, const vars::VarFile& vars, PrefValues& values);
// Every row read from `vars`.
PrefValues read_prefs(const vars::VarFile& vars);
// The values of a store that holds no key: every field its row's default.
const PrefValues& default_prefs();

}  // namespace bv_shell::prefs
