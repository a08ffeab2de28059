// The music sequencer: hands out one segment file name at a time from a music track's
// sequences ("1 1 2 3 ..."), drawing a new sequence at random when one ends. The mixer plays
// the segments on one streaming source and asks for the next name at each segment's end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bv_audio/db.hpp"

namespace bv_audio::music {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

struct MusicPlayer {
  std::string file;  // the current segment's file name; empty = none
  std::optional<db::MusicTrack> track;
  std::uint64_t rng = 0x9E3779B97F4A7C15ull;  // xorshift64* state, never 0
  std::uint32_t mood = 0;                     // kNone = none
  std::uint32_t sequence = 0;                 // 1..3, kNone = none
  std::uint32_t step = 0;                     // token index in the sequence text

  // Advances the generator and answers the high 32 bits of its output.
  std::uint32_t next_random() noexcept;

  // Moves `file` to the next segment: the sequence's next token, or the first segment of a
  // newly drawn sequence when it ended (or when `reset` asks for a fresh start).
  void next_segment(bool reset);

  // At a segment's end: the next segment's file when it differs from the current one; none
  // when the same file plays again or when no track is set.
  std::optional<std::string> on_segment_end();

  // The file for token `step` of sequence 1..3 of the mood's lists. Tokens that do not read as
  // a number, or read 0, are passed over; a number outside 1..3, or no token left, ends the
  // sequence (empty text). Mood 1..3 picks that mood's lists; a track without moods (kNone)
  // plays the third mood's lists.
  static std::string get_file(const db::MusicTrack& track, std::uint32_t mood,
                              std::uint32_t sequence, std::uint32_t step);
};

// The description music plays with: the database's "AudioMusic", or a built-in one of that
// name on the music channel, looping and not 3-D. Always streaming.
db::SoundDesc music_description(const db::AudioDb& db);

}  // namespace bv_audio::music
