/*
 * Chooses which file of a music track plays next. A track holds, for each mood, sequences written
 * as text numbers and the files those numbers refer to. next_segment walks through one sequence
 * step by step and draws another at random when it runs out, while on_segment_end reports whether
 * the file changed. The position is kept in mood, sequence, step and file between calls, so they
 * have to change together.
 */
#include "bv_audio/music.hpp"

#include <charconv>
#include <string_view>
#include <vector>

#include <bv_base/text.hpp>

namespace bv_audio::music {

namespace {

// Moods 1 to 3 map to indexes 0 to 2, and any other value uses index 2, so the result is a valid
// index.
std::size_t lists_of(std::uint32_t mood) { return mood >= 1 && mood <= 3 ? mood - 1 : 2; }

// The pieces are views into the text, which must outlive them. Repeated spaces give no empty
// pieces.
std::vector<std::string_view> tokens(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto space = text.find(' ');
    const std::string_view piece = text.substr(0, space);
    if (!piece.empty()) out.push_back(piece);
    if (space == std::string_view::npos) break;
    text.remove_prefix(space + 1);
  }
  return out;
}

std::optional<std::int32_t> read_int(std::string_view token) {
  std::string_view t = bv_base::text::trim(token);
  // std::from_chars does not accept a plus sign, so one is removed first; a second one makes the
  // token invalid.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return std::nullopt;
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole token must be a number, so "2x" is refused and not read as 2.
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

}  // namespace

// The state must not be zero, or it would stay zero. The result is the upper half of the 64-bit
// product.
std::uint32_t MusicPlayer::next_random() noexcept {
  rng ^= rng >> 12;
  rng ^= rng << 25;
  rng ^= rng >> 27;
  return static_cast<std::uint32_t>((rng * 0x2545F4914F6CDD1Dull) >> 32);
}

std::string MusicPlayer::get_file(const db::MusicTrack& track, std::uint32_t mood,
                                  std::uint32_t sequence, std::uint32_t step) {
  if (sequence < 1 || sequence > 3) return {};
  const std::size_t lists = lists_of(mood);
  const auto toks = tokens(track.sequences[lists][sequence - 1]);
  // Zeros and unreadable tokens are passed over, but a number outside 1 to 3 ends the search. With
  // "0 2 x 1", step 0 finds 2 and returns the second file; step 2 skips x and returns the first.
  for (std::size_t i = step; i < toks.size(); ++i) {
    const auto value = read_int(toks[i]);
    if (!value || *value == 0) continue;
    if (*value < 1 || *value > 3) return {};
    return track.files[lists][static_cast<std::size_t>(*value - 1)];
  }
  return {};
}

void MusicPlayer::next_segment(bool reset) {
  // Forgetting the mood makes it differ from target 1, so a track with moods starts a new
  // sequence.
  if (reset) mood = kNone;
  const std::uint32_t previous = mood;
  const std::uint32_t target = track && track->num_moods != 0 ? 1 : kNone;
  if (target == previous) {
    ++step;
    if (!track) {
      sequence = kNone;
      step = 0;
      file.clear();
      return;
    }
    std::string name = get_file(*track, previous, sequence, step);
    // An empty name means that the sequence has no more files, and control goes on to draw a new
    // one.
    if (!name.empty()) {
      file = std::move(name);
      return;
    }
  }
  mood = target;
  if (!track) {
    sequence = kNone;
    step = 0;
    file.clear();
    return;
  }
  std::uint32_t count = 0;
  // Counts filled sequences without noting where they are, so they must come first. With two
  // filled, the draw gives 1 or 2.
  for (const std::string& s : track->sequences[0]) count += s.empty() ? 0 : 1;
  // Avoids a remainder by zero when there are none.
  if (count == 0) count = 1;
  sequence = next_random() % count + 1;
  step = 0;
  file = get_file(*track, mood, sequence, 0);
}

// No value means to keep the present file, even if the step moved on to the same name. A returned
// name can be empty when the new sequence has no file.
std::optional<std::string> MusicPlayer::on_segment_end() {
  if (!track) return std::nullopt;
  const std::string before = file;
  next_segment(false);
  if (file != before) return file;
  return std::nullopt;
}

db::SoundDesc music_description(const db::AudioDb& db) {
  db::SoundDesc desc;
  if (auto found = db.description("AudioMusic")) {
    desc = std::move(*found);
  } else {
    desc.name = "AudioMusic";
    desc.channel = 4;
    desc.is_looping = true;
  }
  // Set even over a description from the database, so an Ogg music file is streamed and not
  // decoded whole.
  desc.is_streaming = true;
  return desc;
}

}  // namespace bv_audio::music
