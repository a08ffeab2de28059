// The mixer's render at 44.1 kHz with 32 playing voices, in device-sized blocks of 1024 frames:
// 3-D mono sounds around the listener at several pitches (resampled from 22,050 Hz), and the
// same with one of them a streamed Ogg Vorbis music track decoded as it plays.
// "realtime_fraction" is the CPU time per second of mixed sound, printed as a time: "9.8ms"
// is 0.98% of one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bv_audio/mixer.hpp"
#include "bv_audio/testing/sound_files.hpp"
#include "bv_base/testing/temp_dir.hpp"

namespace {

using bv_audio::db::Fields;
using bv_audio::mixer::Mixer;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kBlock = 1024;
constexpr int kVoices = 32;

struct Scene {
  bv_base::testing::TempDir dir{"bench-mixer"};
  std::optional<Mixer> mixer;

  explicit Scene(bool with_music) {
    std::vector<float> tone(22050);
    for (std::size_t i = 0; i < tone.size(); ++i) {
      tone[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    }
    bv_audio::testing::write_file(dir / "tone.wav", bv_audio::testing::wav_f32(22050, 1, tone));
    bv_audio::testing::write_file(dir / "music.ogg",
                                  bv_audio::testing::ogg_tone(kRate, 2, kRate * 4, 220.0f, 0.3f));
    bv_audio::db::AudioDb db(dir.path());
    db.set_object("SoundDescDef", "Engine",
                  Fields{{{"is_3d", "1"}, {"is_looping", "1"}, {"reference_distance", "5"},
                          {"max_distance", "500"}, {"channel", "sim"}}});
    db.set_object("SoundDef", "Engine", Fields{{{"file", "tone.wav"}, {"description", "Engine"}}});
    db.set_object("MusicDef", "Theme",
                  Fields{{{"mood10", "music.ogg"}, {"sequences10", "1"}, {"num_moods", "1"}}});
    mixer.emplace(kRate, std::move(db));
    const int buffered = with_music ? kVoices - 1 : kVoices;
    for (int i = 0; i < buffered; ++i) {
      const float angle = static_cast<float>(i) * 0.7f;
      const auto h = mixer->play_profile(
          "Engine", bv_audio::mixer::Vec3{20.0f * std::cos(angle), 20.0f * std::sin(angle), 0});
      mixer->source_f(*h, bv_audio::mixer::kPitch, 0.8f + 0.05f * static_cast<float>(i % 8));
    }
    if (with_music) (void)mixer->music_set_track("Theme");
  }
};

void run(benchmark::State& state, bool with_music) {
  Scene scene(with_music);
  std::vector<float> block(2 * kBlock);
  for (auto _ : state) {
    scene.mixer->render(block);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));  // sample frames
  const double seconds = static_cast<double>(state.iterations()) * kBlock / kRate;
  state.counters["realtime_fraction"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Mix32Voices(benchmark::State& state) { run(state, false); }
void BM_Mix31VoicesAndMusic(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_Mix32Voices);
BENCHMARK(BM_Mix31VoicesAndMusic);

}  // namespace

BENCHMARK_MAIN();
