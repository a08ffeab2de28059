/*
 * Builds WAV and Ogg Vorbis files as byte vectors and can put such bytes on disk. The two sample
 * helpers fill a WavSpec and hand it to wav_bytes, which lays out the RIFF header, the extra
 * chunks, "fmt " and then the data chunk. Header fields go out byte by byte, low byte first,
 * whatever the host's byte order. wav_bytes writes the spec's values as given, so a caller can
 * also get a header with 0 channels or a false data size.
 */
#include "bv_audio/testing/sound_files.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fstream>

#include <bv_assets/vorbis.hpp>

namespace bv_audio::testing {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low half first, so the result is little-endian: 22050 (0x5622) becomes 22 56 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFFu);
  put16(out, v >> 16);
}

void put_chunk(std::vector<std::uint8_t>& out, std::string_view id,
               const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), id.begin(), id.end());
  put32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  // RIFF chunks start at even offsets; the pad byte is not counted in the size written above.
  if (body.size() % 2 == 1) out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> wav_bytes(const WavSpec& spec) {
  std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const auto& [id, body] : spec.chunks_before) put_chunk(out, id, body);
  std::vector<std::uint8_t> fmt;
  // Bytes per sample, rounded up: 12 bits take (12 + 7) / 8 = 2 bytes.
  const std::uint32_t width = (spec.bits + 7u) / 8u;
  put16(fmt, spec.format_tag);
  put16(fmt, spec.channels);
  put32(fmt, spec.rate);
  put32(fmt, spec.rate * spec.channels * width);
  put16(fmt, spec.channels * width);
  put16(fmt, spec.bits);
  if (spec.format_tag == 0xFFFE) {
    // The extension's length: 2 bytes of valid bits, 4 of speaker mask and a 16-byte GUID whose
    // first two bytes are the real format.
    put16(fmt, 22);
    put16(fmt, spec.bits);
    put32(fmt, 0);
    put16(fmt, spec.sub_format);
    static const std::uint8_t rest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), rest, rest + 14);
  }
  put_chunk(out, "fmt ", fmt);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  // Only the size field can be overridden; the bytes and the padding below still follow the real
  // data.
  put32(out, spec.data_size_field.value_or(static_cast<std::uint32_t>(spec.data.size())));
  out.insert(out.end(), spec.data.begin(), spec.data.end());
  if (spec.data.size() % 2 == 1) out.push_back(0);
  // The RIFF size leaves out its own 8-byte header and is known only now, so it is patched in over
  // the four zeros at offset 4.
  const auto riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
  return out;
}

std::vector<std::uint8_t> wav_i16(std::uint32_t rate, std::uint16_t channels,
                                  std::span<const std::int16_t> samples) {
  WavSpec spec;
  spec.rate = rate;
  spec.channels = channels;
  spec.bits = 16;
  for (const std::int16_t s : samples) put16(spec.data, static_cast<std::uint16_t>(s));
  return wav_bytes(spec);
}

std::vector<std::uint8_t> wav_f32(std::uint32_t rate, std::uint16_t channels,
                                  std::span<const float> samples) {
  WavSpec spec;
  spec.format_tag = 3;
  spec.rate = rate;
  spec.channels = channels;
  spec.bits = 32;
  for (const float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put32(spec.data, bits);
  }
  return wav_bytes(spec);
}

std::vector<std::uint8_t> ogg_tone(std::uint32_t rate, std::uint16_t channels,
                                   std::uint32_t frames, float frequency, float amplitude) {
  std::vector<float> samples(std::size_t{frames} * channels);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // The phase comes from the frame index and not from a running sum, so rounding errors don't
    // build up over a long tone.
    const double phase = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
    const float v = amplitude * static_cast<float>(std::sin(phase));
    for (std::uint16_t c = 0; c < channels; ++c) samples[std::size_t{i} * channels + c] = v;
  }
  // A page per packet: streams of many small pages, as damaged-page tests need.
  auto bytes = bv_assets::vorbis::encode(samples, rate, channels,
                                         {.quality = 0.6f, .serial = 1, .page_per_packet = true});
  if (!bytes) std::abort();
  return std::move(*bytes);
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace bv_audio::testing
