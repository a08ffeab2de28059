// The sound database: sound descriptions (how a sound plays), sound profiles (a named sound
// file with its description) and music tracks, filled one definition object at a time, and the
// lookup of sound file names in the asset tree.
//
// Records keep definition order; lookups are ASCII case-insensitive and answer the first match.
// Redefining a record replaces the first one of that name in place. Nothing is ever removed.
// Malformed values never fail: numbers read their longest readable prefix, flags read false,
// channels read 0. The database lives inside the mixer and is used under its lock.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_assets/math.hpp>

namespace bv_audio::db {

using Vec3 = bv_assets::math::Vec3;

// The fields of one definition object, (key, value) in the object's order.
struct Fields {
  std::vector<std::pair<std::string, std::string>> pairs;

  // The value of the last pair whose key equals `key` ASCII case-insensitively.
  std::optional<std::string_view> get(std::string_view key) const;
  // A flag: exactly "true" in any letter case, or a number (atof) other than 0. None when the
  // key is absent.
  std::optional<bool> flag(std::string_view key) const;
};

// How a sound plays.
struct SoundDesc {
  std::string name;
  float volume = 1.0f;
  float reference_distance = 1.0f;
  float max_distance = 100.0f;
  float cone_inside_angle = 360.0f;   // degrees
  float cone_outside_angle = 360.0f;  // degrees
  float cone_outside_volume = 1.0f;
  Vec3 cone_vector{0.0f, 0.0f, 1.0f};
  std::uint32_t channel = 0;  // mixer channel
  bool is_looping = false;
  bool is_streaming = false;
  bool is_3d = false;

  bool operator==(const SoundDesc&) const = default;
};

// A named sound: its file and the name of the description it plays with.
struct SoundProfile {
  std::string name;
  std::string file;
  std::string description;
  bool preload = false;

  bool operator==(const SoundProfile&) const = default;
};

inline constexpr std::size_t kMoods = 3;
inline constexpr std::size_t kSlots = 3;
using MoodTexts = std::array<std::array<std::string, kSlots>, kMoods>;

// A music track: up to three segment files and three segment sequences per mood. Mood m (1..3)
// and slot j (0..2) come from the keys "mood{m}{j}" and "sequences{m}{j}".
struct MusicTrack {
  std::string name;
  MoodTexts files;
  std::string urgent_mood;
  MoodTexts sequences;
  std::int32_t num_moods = 0;

  bool operator==(const MusicTrack&) const = default;
};

// A C-style number prefix as a 32-bit float: leading white space dropped, then the longest run
// of digits, '.', 'e' and 'E' (with '+' or '-' only as its first character) read as a decimal
// number, shortened one character at a time until it reads; 0 when nothing reads. "1e-5" is 1.
float atof(std::string_view text) noexcept;

// A mixer channel: the names "default", "gui", "sim", "message", "music" (any letter case,
// blanks around ignored) give 0..4; an unsigned decimal number gives min(value, 31); anything
// else is none.
std::optional<std::uint32_t> channel(std::string_view text) noexcept;

class AudioDb {
 public:
  AudioDb() = default;
  explicit AudioDb(std::optional<std::filesystem::path> root) : root_(std::move(root)) {}

  // Stores a "SoundDescDef", "SoundDef" or "MusicDef" object (class compared ASCII
  // case-insensitively) and answers true; any other class stores nothing and answers false.
  bool set_object(std::string_view class_name, std::string_view name, const Fields& fields);

  std::optional<SoundDesc> description(std::string_view name) const;
  std::optional<SoundProfile> profile(std::string_view name) const;
  std::optional<MusicTrack> music(std::string_view name) const;

  // The description the profile names, or the default description when none has that name.
  SoundDesc profile_description(const SoundProfile& profile) const;

  // The file of the asset tree that a sound file name stands for: the name resolved under the
  // root (names that would leave it are refused), each path component matched in any letter
  // case, a missing ".wav" tried as ".ogg" and the other way round. None when no file exists.
  std::optional<std::filesystem::path> resolve_file(std::string_view file) const;

  const std::vector<SoundDesc>& descriptions() const noexcept { return descriptions_; }
  const std::vector<SoundProfile>& profiles() const noexcept { return profiles_; }
  const std::vector<MusicTrack>& tracks() const noexcept { return tracks_; }
  const std::optional<std::filesystem::path>& root() const noexcept { return root_; }

 private:
  std::vector<SoundDesc> descriptions_;
  std::vector<SoundProfile> profiles_;
  std::vector<MusicTrack> tracks_;
  std::optional<std::filesystem::path> root_;
};

}  // namespace bv_audio::db
