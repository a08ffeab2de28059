// Sound conversion of the import: decoding Ogg Vorbis and WAV files to mono signals, linear
// resampling, integrated loudness (K-weighted, gated), mono 16-bit WAV writing, and the
// built-in mixer that evaluates a mapping's filter-graph text over decoded sounds and levels
// the result.
//
// No Signal grows past kMaxSamples: a filter that would make more (a huge delay, split count or
// rate change) is an error, as is a sample rate of 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_import/mapping.hpp"

namespace bv_import::sound {

// One mono sound: one sample per frame, nominally -1 ..= 1.
struct Signal {
  std::vector<float> samples;
  std::uint32_t rate = 0;

  bool operator==(const Signal&) const = default;
};

// The longest Signal the importer makes (about 12 minutes at 44.1 kHz).
inline constexpr std::size_t kMaxSamples = std::size_t{1} << 25;
// The most copies one "asplit" makes.
inline constexpr std::uint64_t kMaxSplit = 1024;
// The rate every rendered sound is brought to.
inline constexpr std::uint32_t kOutputRate = 44100;

// An Ogg Vorbis stream ("OggS") or a RIFF WAVE file, channels averaged to mono. Errors:
// "vorbis: {reason}", "WAV: {}-bit samples are not supported", "WAV: no data", "WAV: the sample
// rate is 0", "unknown audio format (expected Ogg Vorbis or WAV)".
[[nodiscard]] tl::expected<Signal, std::string> decode(std::span<const std::uint8_t> bytes);

// The number of samples `resample` makes from `count` samples.
std::uint64_t resampled_length(std::size_t count, std::uint32_t from, std::uint32_t to);

// Linear interpolation to `rate`. A rate of 0 on either side gives an empty Signal at `rate`
// (the ratio would mean nothing).
Signal resample(const Signal& signal, std::uint32_t rate);

// Integrated loudness in LUFS; -200.691 for silence, an empty Signal or a rate of 0.
double loudness(const Signal& signal);

// A mono 16-bit PCM WAV file of the Signal; samples clamped to -1 ..= 1 (not-a-number as 0).
std::vector<std::uint8_t> wav(const Signal& signal);

// One numeric filter option: the default when there is no text; "{x}dB" gives 10^(x/20).
// Error: "filter graph: bad number {quoted text}".
[[nodiscard]] tl::expected<double, std::string> num(std::optional<std::string_view> text,
                                                    double fallback);

// Evaluates a filter-graph text over the inputs (labelled 0:a, 1:a, ...). The result is the
// Signal labelled "out", else the last chain's output. Errors begin "filter graph: ".
[[nodiscard]] tl::expected<Signal, std::string> run_graph(std::span<const Signal> inputs,
                                                          std::string_view filter);

// Decodes the sources, runs the graph, brings the result to 44100 Hz and to the level, and
// gives the bytes of a mono 16-bit WAV file. `cancel` (optional) is checked after each source
// and each stage; when set the result is the error "cancelled".
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> render(
    std::span<const std::vector<std::uint8_t>> sources, std::string_view filter,
    const mapping::Level& level, const std::atomic<bool>* cancel = nullptr);

}  // namespace bv_import::sound
