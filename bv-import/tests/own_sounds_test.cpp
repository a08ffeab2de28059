// The program's own sounds under assets/sound (made by tools/content/sounds.sh) read back with
// the importer's decoder: the right rates and lengths, levelled, and the music loops cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bv_import/sound.hpp"

namespace bv_import::sound {
namespace {

Signal read(const std::string& asset) {
  std::ifstream in(std::string(BV_SOURCE_DIR) + "/assets/" + asset, std::ios::binary);
  EXPECT_TRUE(in) << asset;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto s = decode(bytes);
  EXPECT_TRUE(s) << asset << ": " << s.error();
  return s ? *s : Signal{};
}

float peak(const Signal& s) {
  float p = 0.0f;
  for (const float v : s.samples) p = std::max(p, std::fabs(v));
  return p;
}

TEST(OwnSounds, MusicIsASixteenSecondLoop) {
  const Signal music = read("sound/music/spacefighter.ogg");
  EXPECT_EQ(music.rate, 22050u);
  EXPECT_EQ(music.samples.size(), 16u * 22050u);
  EXPECT_LT(peak(music), 1.0f);
  EXPECT_NEAR(loudness(music), -17.0, 5.0);
  // The end runs into the start: the step across the seam is no larger than steps inside.
  float largest_step = 0.0f;
  for (std::size_t i = 1; i < music.samples.size(); ++i) {
    largest_step = std::max(largest_step, std::fabs(music.samples[i] - music.samples[i - 1]));
  }
  EXPECT_LE(std::fabs(music.samples.front() - music.samples.back()), largest_step);
}

TEST(OwnSounds, AnnouncerLines) {
  for (const char* name : {"vocarea", "vocbounce", "vochealth", "vocmortar", "vocreload",
                           "vocscatter", "vocspeedy"}) {
    SCOPED_TRACE(name);
    const Signal voice = read(std::string("sound/voice/") + name + ".ogg");
    EXPECT_EQ(voice.rate, 44100u);
    const double seconds = static_cast<double>(voice.samples.size()) / voice.rate;
    EXPECT_GT(seconds, 0.25);
    EXPECT_LT(seconds, 1.5);
    // Levelled to -16 LUFS unless the peak would pass -1 dBFS (Vorbis adds a little).
    EXPECT_LT(peak(voice), 1.0f);
    EXPECT_GT(loudness(voice), -20.0);
    EXPECT_LT(loudness(voice), -15.5);
  }
}

}  // namespace
}  // namespace bv_import::sound
