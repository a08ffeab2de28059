// Ogg Vorbis in memory: decoding whole streams to float samples and encoding samples to a
// stream. Shared by the game's audio (playback) and the importer (conversion), so both read
// the same way. Decoding takes the decoder's 16-bit output, each sample divided by 32768.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "bv_assets/bytes.hpp"

namespace bv_assets::vorbis {

using bytes::Error;
template <typename T>
using Result = bytes::Result<T>;

// A decoded sound holds at most this many samples (all channels counted).
inline constexpr std::size_t kMaxSamples = std::size_t{1} << 25;

// A fully decoded sound: interleaved samples, sample s of frame f at f * channels + s.
struct Pcm {
  std::vector<float> samples;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;

  bool operator==(const Pcm&) const = default;
};

// The decoder's message for one of its negative result codes.
std::string reason(long code);

// One packet (or less) of samples appended to `out`. Answers the number of samples appended
// (0 at the end of the first logical stream), or the decoder's negative code; a change of the
// channel count is an error.
long read_packet(OggVorbis_File& vf, int channels, std::vector<float>& out);

// Decodes a whole Ogg Vorbis stream. Errors: "vorbis: {reason}".
[[nodiscard]] Result<Pcm> decode(std::span<const std::uint8_t> bytes);

struct EncodeOptions {
  float quality = 0.4f;          // the encoder's variable-bit-rate quality, -0.1 .. 1
  std::uint32_t serial = 1;      // the stream's serial number; fixed, so output repeats
  bool page_per_packet = false;  // a page for each packet (many small pages) instead of full pages
};

// Encodes interleaved samples (clamped to -1 .. 1) as one Ogg Vorbis stream. The same input
// always gives the same bytes. Errors: a rate or channel count of 0, a sample count that is not
// a whole number of frames, or the encoder refusing the settings.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode(std::span<const float> samples, std::uint32_t rate,
                                                       std::uint16_t channels, const EncodeOptions& options = {});

}  // namespace bv_assets::vorbis
