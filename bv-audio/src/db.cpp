/*
 * Keeps three tables, of sound descriptions, sound profiles and music tracks, filled from
 * key/value records and searched by name without regard to letter case. set_object picks the table
 * by class name, builds a typed record from the fields and stores it over an earlier one of the
 * same name. Lookups hand out copies, so a later set_object does not change what a caller holds.
 * Unreadable numbers become 0 rather than errors. Turning a stored file name into a path on disk
 * is a separate step, resolve_file, which uses none of the tables.
 */
#include "bv_audio/db.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <bv_assets/data/defs/client.hpp>
#include <bv_assets/data/defs/sound.hpp>
#include <bv_assets/data/defs/tuning.hpp>
#include <bv_assets/resolve.hpp>
#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_base/words.hpp>

namespace bv_audio::db {

namespace fs = std::filesystem;
using bv_base::text::iequals;

// Searches from the back, so the last value given for a repeated key wins. The view points into
// the stored pair and lasts only as long as that pair does.
std::optional<std::string_view> Fields::get(std::string_view key) const {
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    if (iequals(it->first, key)) return std::string_view(it->second);
  }
  return std::nullopt;
}

// Apart from the word "true", a value counts as its number: "1" and "0.5" are true, "0", "yes" and
// an empty text are false. None means the key is absent.
std::optional<bool> Fields::flag(std::string_view key) const {
  const auto value = get(key);
  if (!value) return std::nullopt;
  if (value->size() == 4 && iequals(*value, "true")) return true;
  return atof(*value) != 0.0f;
}

// Collects the leading characters that could belong to a number, then shortens that run from the
// right until all of it parses: "1.5e" fails, "1.5" succeeds. Text with no number in front gives
// 0.
float atof(std::string_view text) noexcept {
  std::size_t start = 0;
  while (start < text.size() && bv_base::text::is_space(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size()) {
    const char c = text[end];
    const bool digit_like = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E';
    const bool sign = (c == '+' || c == '-') && end == start;
    if (!digit_like && !sign) break;
    ++end;
  }
  for (std::size_t len = end - start; len > 0; --len) {
    std::string_view run = text.substr(start, len);
    // from_chars takes a '-' but no '+'.
    if (run.front() == '+') run.remove_prefix(1);
    if (run.empty()) continue;
    float value = 0.0f;
    const auto [ptr, ec] =
        std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::general);
    if (ec == std::errc() && ptr == run.data() + run.size()) return value;
  }
  return 0.0f;
}

// A known name gives its index in kNames ("music" is 4); otherwise the whole text has to be an
// unsigned number. Trailing characters or a value too big for 32 bits give none.
std::optional<std::uint32_t> channel(std::string_view text) noexcept {
  const std::string_view t = bv_base::text::trim(text);
  if (t.empty()) return std::nullopt;
  static constexpr std::string_view kNames[] = {"default", "gui", "sim", "message", "music"};
  for (std::uint32_t i = 0; i < std::size(kNames); ++i) {
    if (iequals(t, kNames[i])) return i;
  }
  std::string_view digits = t;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  // Large numbers are capped, not refused: "40" becomes 31.
  return std::min<std::uint32_t>(value, 31);
}

namespace {

namespace defs = bv_assets::data::defs;
using defs::tuning::key;

// The fallback serves only an absent key; a present but unreadable value gives 0.
float number(const Fields& fields, std::string_view key, float fallback) {
  const auto value = fields.get(key);
  return value ? atof(*value) : fallback;
}

std::string text(const Fields& fields, std::string_view key) {
  const auto value = fields.get(key);
  return value ? std::string(*value) : std::string();
}

// The keys are the record tables' (bv_assets::data::defs); the cone keys and "is_streaming" are
// no fields of the record and travel in its extra pairs. The values are read by this
// database's own rules (atof, flag, channel), each default is the member's initialiser.
SoundDesc make_desc(std::string_view name, const Fields& f) {
  using D = defs::SoundDescDef;
  SoundDesc d;
  d.name = std::string(name);
  d.volume = number(f, key<&D::volume>, d.volume);
  d.reference_distance = number(f, key<&D::reference_distance>, d.reference_distance);
  d.max_distance = number(f, key<&D::max_distance>, d.max_distance);
  d.cone_inside_angle = number(f, "cone_inside_angle", d.cone_inside_angle);
  d.cone_outside_angle = number(f, "cone_outside_angle", d.cone_outside_angle);
  d.cone_outside_volume = number(f, "cone_outside_volume", d.cone_outside_volume);
  // A present key replaces the default vector as a whole: words past the third are ignored, and
  // missing ones leave the Vec3{} component.
  if (const auto cone = f.get("cone_vector")) {
    d.cone_vector = Vec3{};
    const auto pieces = bv_base::text::words(*cone);
    for (std::size_t i = 0; i < 3 && i < pieces.size(); ++i) {
      d.cone_vector[static_cast<int>(i)] = atof(pieces[i]);
    }
  }
  // An absent key keeps the default channel, while an unreadable one selects channel 0.
  if (const auto ch = f.get(key<&D::channel>)) d.channel = channel(*ch).value_or(0);
  d.is_looping = f.flag(key<&D::is_looping>).value_or(false);
  d.is_streaming = f.flag("is_streaming").value_or(false);
  d.is_3d = f.flag(key<&D::is_3d>).value_or(false);
  return d;
}

SoundProfile make_profile(std::string_view name, const Fields& f) {
  using D = defs::SoundDef;
  return SoundProfile{std::string(name), text(f, key<&D::file>), text(f, key<&D::description>),
                      f.flag(key<&D::preload>).value_or(false)};
}

// Moods 2 and 3 and "urgent_mood" travel in the record's extra pairs; every mood's track files
// and play orders are numbered on from the mood's key ("mood10", "mood11", ...).
MusicTrack make_track(std::string_view name, const Fields& f) {
  MusicTrack t;
  t.name = std::string(name);
  for (std::size_t m = 0; m < kMoods; ++m) {
    for (std::size_t j = 0; j < kSlots; ++j) {
      // Moods count from 0 in the arrays but from 1 in the keys, so files[1][0] comes from
      // "mood20". A missing key leaves an empty text in its slot.
      t.files[m][j] = text(f, "mood" + std::to_string(m + 1) + std::to_string(j));
      t.sequences[m][j] = text(f, "sequences" + std::to_string(m + 1) + std::to_string(j));
    }
  }
  t.urgent_mood = text(f, "urgent_mood");
  if (const auto n = f.get(key<&defs::MusicDef::num_moods>)) {
    t.num_moods = bv_base::convert::sat_cast<std::int32_t>(atof(*n));
  }
  return t;
}

// Replaces in place a record whose name matches in any letter case, so names stay unique in the
// list. The new record is not merged with the old one: fields it lacks fall back to their
// defaults.
template <typename T>
void store(std::vector<T>& list, T record) {
  for (T& old : list) {
    if (iequals(old.name, record.name)) {
      old = std::move(record);
      return;
    }
  }
  list.push_back(std::move(record));
}

template <typename T>
std::optional<T> find(const std::vector<T>& list, std::string_view name) {
  for (const T& r : list) {
    if (iequals(r.name, name)) return r;
  }
  return std::nullopt;
}

// The file for a path in any letter case; a folder is no sound file.
std::optional<fs::path> existing(const fs::path& path) {
  auto found = bv_assets::find_ci(path);
  std::error_code ec;
  // The error_code overload makes a failed status query count as "no file" instead of throwing.
  if (!found || !fs::is_regular_file(*found, ec)) return std::nullopt;
  return found;
}

}  // namespace

// Answers false for a class it does not keep, leaving the tables as they were.
bool AudioDb::set_object(std::string_view class_name, std::string_view name,
                         const Fields& fields) {
  if (iequals(class_name, "SoundDescDef")) {
    store(descriptions_, make_desc(name, fields));
  } else if (iequals(class_name, "SoundDef")) {
    store(profiles_, make_profile(name, fields));
  } else if (iequals(class_name, "MusicDef")) {
    store(tracks_, make_track(name, fields));
  } else {
    return false;
  }
  return true;
}

std::optional<SoundDesc> AudioDb::description(std::string_view name) const {
  return find(descriptions_, name);
}

std::optional<SoundProfile> AudioDb::profile(std::string_view name) const {
  return find(profiles_, name);
}

std::optional<MusicTrack> AudioDb::music(std::string_view name) const {
  return find(tracks_, name);
}

// The description is looked up by name at each call, so it may be stored after the profile. An
// unknown name gives the default SoundDesc.
SoundDesc AudioDb::profile_description(const SoundProfile& profile) const {
  return description(profile.description).value_or(SoundDesc{});
}

std::optional<fs::path> AudioDb::resolve_file(std::string_view file) const {
  std::string name(file);
  for (char& c : name) {
    // Done before the path is resolved, so that backslashes separate folders on every platform.
    if (c == '\\') c = '/';
  }
  fs::path path;
  if (root_) {
    auto contained = bv_assets::resolve_contained(*root_, *root_, name);
    if (!contained) return std::nullopt;
    path = std::move(*contained);
  } else {
    // The system's file calls end a path at the first NUL, so such a name would open a different
    // file than the one written.
    if (name.find('\0') != std::string::npos) return std::nullopt;
    path = fs::path(name);
  }
  if (auto found = existing(path)) return found;
  const std::string ext = bv_base::text::ascii_lower(path.extension().string());
  // A missing "shot.wav" is looked for as "shot.ogg", and the other way round. Only the extension
  // changes, so the path stays in the folder already resolved.
  if (ext == ".wav") return existing(fs::path(path).replace_extension(".ogg"));
  if (ext == ".ogg") return existing(fs::path(path).replace_extension(".wav"));
  return std::nullopt;
}

}  // namespace bv_audio::db
