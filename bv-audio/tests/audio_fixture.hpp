// A temporary asset tree with sound files and a mixer over it.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <bv_audio/db.hpp>
#include <bv_audio/mixer.hpp>
#include <bv_audio/testing/sound_files.hpp>
#include <bv_base/testing/temp_dir.hpp>

namespace bv_audio::test {

inline db::Fields fields(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  return db::Fields{{pairs.begin(), pairs.end()}};
}

struct AudioTree {
  bv_base::testing::TempDir dir{"audio"};

  // A float WAV of the given interleaved samples.
  void wav(const std::string& name, std::uint32_t rate, std::uint16_t channels,
           const std::vector<float>& samples) {
    testing::write_file(dir / name, testing::wav_f32(rate, channels, samples));
  }
  // A mono float WAV holding `frames` copies of `value`.
  void constant(const std::string& name, std::uint32_t rate, std::size_t frames, float value) {
    wav(name, rate, 1, std::vector<float>(frames, value));
  }
  void ogg(const std::string& name, std::uint32_t rate, std::uint16_t channels,
           std::uint32_t frames, float amplitude = 0.5f) {
    testing::write_file(dir / name, testing::ogg_tone(rate, channels, frames, 440.0f, amplitude));
  }

  db::AudioDb db() const { return db::AudioDb(dir.path()); }
};

// The peak magnitude of a block.
inline float peak(const std::vector<float>& block) {
  float p = 0.0f;
  for (const float v : block) p = std::max(p, std::abs(v));
  return p;
}

}  // namespace bv_audio::test
