// Sound files made in code for tests, fuzz seeds and benchmarks: WAV bytes written by hand and
// short Ogg Vorbis tones from the encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace bv_audio::testing {

struct WavSpec {
  std::uint16_t format_tag = 1;  // 1 integer, 3 float, 0xFFFE extensible
  std::uint16_t sub_format = 1;  // the extensible header's real format
  std::uint16_t channels = 1;
  std::uint32_t rate = 22050;
  std::uint16_t bits = 16;
  std::vector<std::uint8_t> data;  // the data chunk's bytes as stored
  // Chunks written before "fmt " (id, body); odd bodies get their pad byte.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> chunks_before;
  // When set, the data chunk's size field says this instead of the real size.
  std::optional<std::uint32_t> data_size_field;
};

std::vector<std::uint8_t> wav_bytes(const WavSpec& spec);

// 16-bit integer WAV of the given samples (interleaved).
std::vector<std::uint8_t> wav_i16(std::uint32_t rate, std::uint16_t channels,
                                  std::span<const std::int16_t> samples);
// 32-bit float WAV of the given samples (interleaved).
std::vector<std::uint8_t> wav_f32(std::uint32_t rate, std::uint16_t channels,
                                  std::span<const float> samples);

// A sine tone of `frames` frames, the same on every channel, encoded as Ogg Vorbis at a
// quality that keeps its level within a few percent.
std::vector<std::uint8_t> ogg_tone(std::uint32_t rate, std::uint16_t channels,
                                   std::uint32_t frames, float frequency, float amplitude);

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace bv_audio::testing
