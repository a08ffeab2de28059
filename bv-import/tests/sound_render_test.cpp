#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <variant>
#include <string>
#include <vector>

#include <bv_assets/vorbis.hpp>

#include "bv_import/sound.hpp"
#include "sound_fixtures.hpp"

namespace bv_import::sound {
namespace {

using testing_sound::sine;
using Bytes = std::vector<std::uint8_t>;

const mapping::Level kPeak6{mapping::Level::Kind::peak, -6.0f};

Signal rendered(const tl::expected<Bytes, std::string>& wav_bytes) {
  EXPECT_TRUE(wav_bytes) << wav_bytes.error();
  auto s = decode(*wav_bytes);
  EXPECT_TRUE(s) << s.error();
  return *s;
}

float peak(const Signal& s) {
  float p = 0.0f;
  for (const float v : s.samples) p = std::max(p, std::fabs(v));
  return p;
}

Bytes ogg(std::vector<float> samples, std::uint32_t rate) {
  return *bv_assets::vorbis::encode(samples, rate, 1);
}

TEST(SoundRender, PeakLevel) {
  const std::vector<Bytes> quarter{wav(Signal{sine(4410, 44100, 440.0, 0.25f), 44100})};
  const Signal out = rendered(render(quarter, "[0:a]anull", kPeak6));
  EXPECT_EQ(out.rate, 44100u);
  EXPECT_NEAR(peak(out), std::pow(10.0, -6.0 / 20.0), 1e-3);

  // Silence gets +174 dB and stays silent; an empty result is an empty file.
  const std::vector<Bytes> silence{wav(Signal{std::vector<float>(100, 0.0f), 44100})};
  EXPECT_EQ(rendered(render(silence, "[0:a]anull", kPeak6)).samples, std::vector<float>(100, 0.0f));
  EXPECT_EQ(rendered(render(silence, "[0:a]atrim=0:0", kPeak6)).samples.size(), 0u);
}

TEST(SoundRender, LoudnessLevelAndOutputRate) {
  // A 22050 Hz result is brought to 44100 Hz (twice the samples) before it is levelled.
  const std::vector<Bytes> source{wav(Signal{sine(22050, 22050, 300.0, 0.1f), 22050})};
  const mapping::Level lufs{mapping::Level::Kind::lufs, -14.0f};
  const Signal out = rendered(render(source, "[0:a]anull", lufs));
  EXPECT_EQ(out.rate, 44100u);
  EXPECT_EQ(out.samples.size(), 44100u);
  EXPECT_NEAR(loudness(out), -14.0, 0.05);

  // The gain is not limited beyond the clamp to full scale.
  const mapping::Level loud{mapping::Level::Kind::lufs, 10.0f};
  EXPECT_EQ(peak(rendered(render(source, "[0:a]anull", loud))), 32767.0f / 32768.0f);
}

TEST(SoundRender, ErrorsPassUnchanged) {
  const std::vector<Bytes> bad{wav(Signal{{0.5f}, 44100}), Bytes{'R', 'I', 'F'}};
  EXPECT_EQ(render(bad, "[0:a]anull", kPeak6).error(),
            "unknown audio format (expected Ogg Vorbis or WAV)");
  const std::vector<Bytes> good{wav(Signal{{0.5f}, 44100})};
  EXPECT_EQ(render(good, "[1:a]anull", kPeak6).error(), "filter graph: no stream [1:a]");
  // A result at 1 Hz would become 44100 times longer.
  EXPECT_EQ(render(good, "[0:a]adelay=1000S,asetrate=1", kPeak6).error(),
            "filter graph: the output rate would make 44144100 samples (at most 33554432)");
}

// The built-in recipe's four mixed sounds, from synthesized Ogg sources at the install's rates.
TEST(SoundRender, TheFourBuiltInGraphs) {
  const std::map<std::string, Bytes> sources{
      {"sound/sfx/explodevolcano.ogg", ogg(sine(22050 * 3, 22050, 90.0, 0.6f), 22050)},
      {"sound/sfx/explodearea.ogg", ogg(sine(22050 * 2, 22050, 140.0, 0.4f), 22050)},
      {"sound/sfx/explode.ogg", ogg(sine(22050, 22050, 220.0, 0.7f), 22050)},
      {"sound/sfx/fireproj.ogg", ogg(sine(11025, 11025, 660.0, 0.5f), 11025)},
  };
  // The length of each result: its longest branch after the rate changes and delays.
  const std::map<std::string, double> seconds{
      {"sound/sfx/explodemortar.ogg", 3.0 * 22050 / 37485},
      {"sound/sfx/explodescatter.ogg", 0.3 * 22050 / 70560},
      {"sound/sfx/mortarfire.ogg", 0.45},
      {"sound/sfx/scatterfire.ogg", 0.5 * 11025 / 62622 + 0.058},  // the fastest copy, delayed most
  };
  std::size_t rendered_count = 0;
  for (const auto& entry : mapping::Mapping::builtin().files) {
    const auto* sound = std::get_if<mapping::Sound>(&entry.how.value);
    if (sound == nullptr) continue;
    SCOPED_TRACE(entry.asset);
    ++rendered_count;
    std::vector<Bytes> inputs;
    for (const auto& from : sound->from) inputs.push_back(sources.at(from));
    const Signal out = rendered(render(inputs, sound->filter, sound->level));
    EXPECT_EQ(out.rate, 44100u);
    EXPECT_NEAR(static_cast<double>(out.samples.size()) / 44100.0, seconds.at(entry.asset), 0.002);
    EXPECT_GT(peak(out), 0.05f);
    if (sound->level.kind == mapping::Level::Kind::peak) {
      EXPECT_NEAR(peak(out), std::pow(10.0, sound->level.target / 20.0), 1e-3);
    } else {
      // Quantising to 16 bits and the clamp keep it close to the target.
      EXPECT_NEAR(loudness(out), sound->level.target, 0.5);
    }
  }
  EXPECT_EQ(rendered_count, 4u);
}

}  // namespace
}  // namespace bv_import::sound
