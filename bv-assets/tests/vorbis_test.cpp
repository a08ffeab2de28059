/*
 * Checks the Vorbis encoder and decoder against each other: a generated tone is encoded, decoded
 * and compared within a tolerance, since the format is lossy. Other tests cover refused arguments,
 * samples outside the normal range and streams cut short.
 */
#include "bv_assets/vorbis.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace bv_assets::vorbis {
namespace {

std::vector<float> tone(std::size_t frames, std::uint16_t channels) {
  std::vector<float> out;
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = 0.3f * static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
    // Channels after the first carry the negated tone, so swapped channels would be noticed.
    for (std::uint16_t c = 0; c < channels; ++c) out.push_back(c == 0 ? v : -v);
  }
  return out;
}

TEST(VorbisEncode, RepeatableAndReadBack) {
  const auto samples = tone(5000, 2);
  const auto a = encode(samples, 16000, 2);
  const auto b = encode(samples, 16000, 2);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, *b);
  const auto many_pages = encode(samples, 16000, 2, {.page_per_packet = true});
  EXPECT_NE(*a, *many_pages);

  const auto pcm = decode(*a);
  ASSERT_TRUE(pcm) << pcm.error();
  EXPECT_EQ(pcm->rate, 16000u);
  EXPECT_EQ(pcm->channels, 2);
  // Stops the test on a wrong length, as the lines below index into the samples.
  ASSERT_EQ(pcm->samples.size(), samples.size());
  // Index 201 is frame 100, channel 1, about 0.16; channel 0 holds about -0.16, far outside the
  // 0.03 allowed.
  EXPECT_NEAR(pcm->samples[201], samples[201], 0.03f);
  EXPECT_NEAR(pcm->samples[200], samples[200], 0.03f);
}

TEST(VorbisEncode, RefusesWhatItCannotWrite) {
  const std::vector<float> three{0.1f, 0.2f, 0.3f};
  EXPECT_EQ(encode(three, 0, 1).error().message, "vorbis: bad sample rate 0");
  EXPECT_EQ(encode(three, 8000, 0).error().message, "vorbis: no channels");
  EXPECT_EQ(encode(three, 8000, 2).error().message,
            "vorbis: 3 samples are not whole frames of 2 channels");
  // Out-of-range and not-a-number samples are clamped, not passed to the encoder.
  const auto wild = encode(std::vector<float>{5.0f, NAN, -7.0f, 0.0f}, 8000, 1);
  ASSERT_TRUE(wild);
  EXPECT_TRUE(decode(*wild));
}

TEST(VorbisDecode, DamagedStreams) {
  const auto good = *encode(tone(3000, 1), 8000, 1);
  // 30 bytes cover the first Ogg page header but only the beginning of the Vorbis header packet
  // inside it.
  EXPECT_EQ(decode(std::vector<std::uint8_t>(good.begin(), good.begin() + 30)).error().message,
            "vorbis: not Vorbis data");
  EXPECT_FALSE(decode(std::vector<std::uint8_t>{'O', 'g', 'g', 'S'}));
}

}  // namespace
}  // namespace bv_assets::vorbis
