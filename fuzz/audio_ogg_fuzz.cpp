// Ogg Vorbis files: decoded whole from memory, then played as a looping stream by a mixer
// (opened from a file, decoded packet by packet, reopened at each end) for a few blocks. Nothing
// crashes, decoded sounds keep the sample cap, and every rendered sample is within -1..1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <vector>

#include "bv_audio/decode.hpp"
#include "bv_audio/mixer.hpp"
#include "bv_base/testing/temp_dir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto pcm = bv_audio::decode::decode(input);
  if (pcm && (pcm->rate == 0 || pcm->channels == 0 ||
              pcm->samples.size() > bv_audio::decode::kMaxSamples)) {
    __builtin_trap();
  }

  static bv_base::testing::TempDir dir("fuzz-audio-ogg");
  {
    std::ofstream out(dir / "in.ogg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  bv_audio::db::AudioDb db(dir.path());
  db.set_object("SoundDescDef", "Loop",
                bv_audio::db::Fields{{{"is_streaming", "1"}, {"is_looping", "1"}}});
  bv_audio::mixer::Mixer mixer(44100, std::move(db));
  const auto handle = mixer.create_source_desc("Loop", "in.ogg", std::nullopt);
  if (!handle) return 0;
  mixer.play(*handle);
  mixer.source_f(*handle, bv_audio::mixer::kPitch, 3.0f);
  std::vector<float> block(512);
  for (int i = 0; i < 8; ++i) {
    mixer.render(block);
    for (const float v : block) {
      if (!(v >= -1.0f && v <= 1.0f)) __builtin_trap();
    }
  }
  mixer.advance(0.5f);
  return 0;
}
