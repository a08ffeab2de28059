#include "bv_import/sound.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include <bv_assets/vorbis.hpp>

#include "sound_fixtures.hpp"

namespace bv_import::sound {
namespace {

using testing_sound::sine;
using testing_sound::wav_file;
using Bytes = std::vector<std::uint8_t>;

Bytes fmt_body(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  Bytes b(16, 0);
  b[0] = 1;
  b[2] = static_cast<std::uint8_t>(channels);
  b[3] = static_cast<std::uint8_t>(channels >> 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(rate >> (8 * i));
  b[14] = static_cast<std::uint8_t>(bits);
  return b;
}

Bytes pcm16(std::initializer_list<std::int16_t> values) {
  Bytes out;
  for (const auto v : values) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  }
  return out;
}

TEST(SoundDecode, WavTable) {
  struct Case {
    std::string name;
    Bytes file;
    std::string error;  // empty: decodes to `signal`
    Signal signal;
  };
  const std::vector<Case> cases{
      {"three bytes", {'O', 'g', 'g'}, "unknown audio format (expected Ogg Vorbis or WAV)", {}},
      {"neither header", Bytes(40, 'x'), "unknown audio format (expected Ogg Vorbis or WAV)", {}},
      {"no data chunk", wav_file({{"fmt ", fmt_body(1, 8000, 16)}}), "WAV: no data", {}},
      {"8-bit", wav_file({{"fmt ", fmt_body(1, 8000, 8)}, {"data", {1, 2}}}),
       "WAV: 8-bit samples are not supported", {}},
      {"32-bit", wav_file({{"fmt ", fmt_body(1, 8000, 32)}, {"data", {1, 2, 3, 4}}}),
       "WAV: 32-bit samples are not supported", {}},
      {"rate 0", wav_file({{"fmt ", fmt_body(1, 0, 16)}, {"data", pcm16({1})}}),
       "WAV: the sample rate is 0", {}},
      {"stereo frames average", wav_file({{"fmt ", fmt_body(2, 8000, 16)}, {"data", pcm16({16384, -16384, 16384, 0})}}),
       "", {{0.0f, 0.25f}, 8000}},
      {"incomplete last frame dropped",
       wav_file({{"fmt ", fmt_body(2, 8000, 16)}, {"data", pcm16({-32768, -32768, 5})}}), "",
       {{-1.0f}, 8000}},
      {"channels 0 count as 1", wav_file({{"fmt ", fmt_body(0, 8000, 16)}, {"data", pcm16({8192})}}),
       "", {{0.25f}, 8000}},
      {"data before fmt reads with the defaults",
       wav_file({{"data", pcm16({16384, 8192})}, {"fmt ", fmt_body(2, 8000, 8)}}), "",
       {{0.5f, 0.25f}, 44100}},
      {"odd chunk padded, unknown chunk skipped",
       wav_file({{"LIST", {1, 2, 3}}, {"fmt ", fmt_body(1, 22050, 16)}, {"data", pcm16({-16384})}}), "",
       {{-0.5f}, 22050}},
      {"short fmt ignored", wav_file({{"fmt ", {1, 0, 2, 0}}, {"data", pcm16({16384})}}), "",
       {{0.5f}, 44100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode(c.file);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, c.signal);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(SoundDecode, DataChunkLongerThanTheFileIsCutShort) {
  Bytes file = wav_file({{"fmt ", fmt_body(1, 8000, 16)}, {"data", pcm16({100, 200, 300})}});
  file[40] = 0xFF;  // the data size now claims far more than the file holds
  file[41] = 0xFF;
  const auto got = decode(file);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->samples.size(), 3u);
}

TEST(SoundDecode, OggToneMadeByTheEncoder) {
  // A stereo tone at half scale: both channels alike, so the mono average keeps its level.
  const std::uint32_t frames = 11025;
  std::vector<float> stereo;
  for (const float v : sine(frames, 22050, 440.0, 0.5f)) stereo.insert(stereo.end(), {v, v});
  const auto ogg = bv_assets::vorbis::encode(stereo, 22050, 2);
  ASSERT_TRUE(ogg);
  const auto got = decode(*ogg);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->rate, 22050u);
  EXPECT_EQ(got->samples.size(), frames);
  float peak = 0.0f;
  for (const float v : got->samples) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 0.5f, 0.05f);

  Bytes damaged = *ogg;
  damaged.resize(60);
  const auto bad = decode(damaged);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("vorbis: ", 0), 0u) << bad.error();
}

TEST(SoundResample, LinearInterpolation) {
  const Signal in{{0.0f, 1.0f, 0.5f}, 22050};
  const Signal up = resample(in, 44100);
  EXPECT_EQ(up, (Signal{{0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.5f}, 44100}));
  EXPECT_EQ(up.samples.back(), in.samples.back());
  EXPECT_EQ(resample(in, 11025), (Signal{{0.0f, 0.5f}, 11025}));
  EXPECT_EQ(resample(Signal{{}, 22050}, 44100), (Signal{{}, 44100}));
  // A rate of 0 means nothing on either side.
  EXPECT_EQ(resample(Signal{{1.0f}, 0}, 44100), (Signal{{}, 44100}));
  EXPECT_EQ(resample(in, 0), (Signal{{}, 0}));
}

TEST(SoundLoudness, SilenceBurstsAndTheReferenceSine) {
  EXPECT_DOUBLE_EQ(loudness(Signal{{}, 44100}), -200.691);
  EXPECT_DOUBLE_EQ(loudness(Signal{std::vector<float>(44100, 0.0f), 44100}), -200.691);
  EXPECT_DOUBLE_EQ(loudness(Signal{{0.5f}, 0}), -200.691);

  // A 100 ms burst counts as one 400 ms block, a quarter of it loud: 6.02 LU under the same
  // tone held for 400 ms, as if padded with silence.
  Signal burst{sine(4800, 48000, 997.0, 0.5f), 48000};
  Signal padded = burst;
  padded.samples.resize(19200, 0.0f);
  EXPECT_NEAR(loudness(burst), -9.03 + 10.0 * std::log10(0.25), 0.05);
  EXPECT_NEAR(loudness(burst), loudness(padded), 0.01);

  // A full-scale 997 Hz sine reads about -3.01 LUFS; half the amplitude 6.02 LU less.
  EXPECT_NEAR(loudness(Signal{sine(96000, 48000, 997.0, 1.0f), 48000}), -3.01, 0.05);
  EXPECT_NEAR(loudness(Signal{sine(44100, 44100, 997.0, 0.5f), 44100}), -9.03, 0.05);

  // Gating: a loud second, then a quiet one at -60 dB. The seven loud blocks and the three
  // across the edge (3/4, 1/2 and 1/4 loud) count; the seven quiet ones pass the absolute gate
  // but fall under the relative one.
  Signal gated{sine(48000, 48000, 997.0, 1.0f), 48000};
  for (const float v : sine(48000, 48000, 997.0, 0.001f)) gated.samples.push_back(v);
  EXPECT_NEAR(loudness(gated), -3.01 + 10.0 * std::log10(8.5 / 10.0), 0.05);

  // A rate so low that the block rounds to nothing still measures.
  EXPECT_TRUE(std::isfinite(loudness(Signal{{0.5f, -0.5f, 0.5f}, 1})));
}

TEST(SoundWav, HeaderAndSamples) {
  const Bytes empty = wav(Signal{{}, 44100});
  const Bytes header{'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                     16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0,
                     2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  EXPECT_EQ(empty, header);

  const Bytes full = wav(Signal{{1.5f, -1.0f, 0.5f, -2.0f, NAN}, 8000});
  ASSERT_EQ(full.size(), 54u);
  EXPECT_EQ(full[4], 46);
  EXPECT_EQ(full[40], 10);
  const auto sample = [&](std::size_t i) {
    return static_cast<std::int16_t>(full[44 + 2 * i] | (full[45 + 2 * i] << 8));
  };
  EXPECT_EQ(sample(0), 32767);
  EXPECT_EQ(sample(1), -32767);
  EXPECT_EQ(sample(2), 16384);  // 16383.5 rounds away from zero
  EXPECT_EQ(sample(3), -32767);
  EXPECT_EQ(sample(4), 0);

  // What it writes, decode reads back at the same rate.
  const auto back = decode(wav(Signal{{0.25f, -0.75f}, 8000}));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rate, 8000u);
  EXPECT_NEAR(back->samples[1], -0.75f, 1.0f / 32768);
}

}  // namespace
}  // namespace bv_import::sound
