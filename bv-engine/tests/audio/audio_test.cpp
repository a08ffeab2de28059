/*
 * Exercises the mixer-backed audio object through a rig with a temporary asset tree and a fake
 * output host, so no real sound device is needed. Tests drive the public calls, then read the
 * result either from the object or from the mixer state behind its lock. Failed calls return
 * neutral values, and their messages wait until the next update, which hands them out once.
 */
#include "bv_engine/audio/audio.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <bv_audio/testing/fake_output.hpp>
#include <bv_audio/testing/sound_files.hpp>
#include <bv_base/testing/temp_dir.hpp>

namespace bv_engine::audio {
namespace {

using bv_audio::output::Device;
using bv_audio::output::DeviceConfig;
using bv_audio::output::Output;

// An asset tree with one short sound, the audio object over it and a fake output.
struct Rig {
  // Declared before audio on purpose: its constructor reads dir, its output callback uses host,
  // and members are destroyed in reverse order, so both outlive it.
  bv_base::testing::TempDir dir{"engine-audio"};
  bv_audio::testing::FakeOutputHost host;
  MixerAudio audio;

  explicit Rig(bool enabled = false)
      : audio(dir.path(), enabled, [this](auto mixer) { return Output::start_on(host, mixer); }) {
    // Setting the device after audio is built is early enough, because the output is opened by
    // init_driver and not by the constructor. Tests rely on this to remove the device again first.
    host.device = Device{"Speakers", DeviceConfig{2, 48000}};
    // 441 samples at 44100 Hz last 10 ms, the length the wave_len_ms check expects.
    const std::vector<float> samples(441, 0.25f);
    bv_audio::testing::write_file(dir / "beep.wav", bv_audio::testing::wav_f32(44100, 1, samples));
    audio.set_object("SoundDescDef", "HudDesc", {{"channel", "gui"}});
    audio.set_object("SoundDef", "Beep", {{"file", "beep.wav"}, {"description", "HudDesc"}});
  }

  const bv_audio::mixer::Source* source(std::uint32_t handle) {
    return audio.mixer()->lock()->source(handle);
  }
  std::size_t cached() { return audio.mixer()->lock()->cache.size(); }
};

TEST(MixerAudio, WithoutSoundOpensNoDeviceButStillPlays) {
  Rig rig(false);
  EXPECT_TRUE(rig.audio.init_driver());
  EXPECT_FALSE(rig.audio.has_output());
  EXPECT_EQ(rig.host.builds, 0);
  EXPECT_EQ(rig.audio.al_string("AL_RENDERER"), "bv-audio mixer, output: none");
  // The lower-case name finds the profile declared as "Beep", and the source counts in the status
  // even with no output.
  EXPECT_NE(rig.audio.play_profile("beep", std::nullopt), 0u);
  EXPECT_EQ(rig.audio.status(), "bv-audio mixer, output none, 1 sources");
  EXPECT_TRUE(rig.audio.update().empty());
}

TEST(MixerAudio, DriverStartsStopsAndReopens) {
  Rig rig(true);
  rig.audio.init_driver();
  ASSERT_TRUE(rig.audio.has_output());
  EXPECT_EQ(rig.audio.driver(), "Speakers (48000 Hz, 2 ch)");
  EXPECT_EQ(rig.audio.al_string("AL_RENDERER"), "bv-audio mixer, output: Speakers (48000 Hz, 2 ch)");
  rig.audio.play_profile("Beep", std::nullopt);
  // Shutting down drops the output and the sources but leaves the object initialised. The next
  // init_driver builds a fresh output, which makes two builds in all.
  rig.audio.shutdown_driver();
  EXPECT_FALSE(rig.audio.has_output());
  EXPECT_EQ(rig.audio.source_count(), 0u);
  EXPECT_TRUE(rig.audio.initialised());
  rig.audio.init_driver();
  EXPECT_TRUE(rig.audio.has_output());
  EXPECT_EQ(rig.host.builds, 2);
}

TEST(MixerAudio, MissingDeviceRunsSilentWithOneMessage) {
  Rig rig(true);
  rig.host.device.reset();
  EXPECT_TRUE(rig.audio.init_driver());
  EXPECT_FALSE(rig.audio.has_output());
  EXPECT_EQ(rig.audio.driver(), "none");
  EXPECT_EQ(rig.audio.update(), (std::vector<std::string>{
                                    "audio output unavailable, running silent: no audio output "
                                    "device (host fake)"}));
  EXPECT_NE(rig.audio.play_profile("Beep", std::nullopt), 0u);
}

TEST(MixerAudio, DriverStrings) {
  Rig rig;
  // Case and surrounding whitespace are ignored, but the whole name must match: AL_VENDORX does
  // not pass for AL_VENDOR.
  const std::pair<const char*, const char*> cases[] = {
      {"AL_VENDOR", "bv-audio"},
      {"  al_vendor\t", "bv-audio"},
      {"Al_Version", "1.0 (software mixer)"},
      {"AL_EXTENSIONS", ""},
      {"AL_VENDORX", ""},
      {"", ""},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(rig.audio.al_string(query), want) << query;
}

TEST(MixerAudio, SourceParametersClampAndIgnoreUnknownSelectors) {
  struct Case {
    std::uint8_t param;
    float value;
    float volume;
    float pitch;
  };
  // Selector 2 sets the pitch, held between 0.01 and 16, so 100 becomes 16. Selectors 0 and 1 set
  // the volume, which stops at 0 below but is not capped at 1: 5 stays 5. Selectors 3 and 5 change
  // neither.
  const Case cases[] = {
      {2, 100.0f, 1.0f, 16.0f}, {2, 0.001f, 1.0f, 0.01f}, {0, -3.0f, 0.0f, 1.0f},
      {1, 5.0f, 5.0f, 1.0f},    {5, 7.0f, 1.0f, 1.0f},    {3, 7.0f, 1.0f, 1.0f},
  };
  Rig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.param));
    const auto handle = rig.audio.create_source("Beep", std::nullopt, std::nullopt);
    ASSERT_NE(handle, 0u);
    rig.audio.source_f(handle, c.param, c.value);
    EXPECT_FLOAT_EQ(rig.source(handle)->volume, c.volume);
    EXPECT_FLOAT_EQ(rig.source(handle)->pitch, c.pitch);
  }
  const auto handle = rig.audio.create_source("HudDesc", "beep.wav", std::nullopt);
  ASSERT_NE(handle, 0u);
  // For three-part values selector 3 is the position. Selector 2, the pitch in source_f, is
  // ignored here, so the nines must not show up.
  rig.audio.source_3f(handle, 3, {1.0f, 2.0f, 3.0f});
  rig.audio.source_3f(handle, 2, {9.0f, 9.0f, 9.0f});
  EXPECT_EQ(rig.source(handle)->position, (Vec3{1.0f, 2.0f, 3.0f}));
  EXPECT_FALSE(rig.source(handle)->playing);
  EXPECT_TRUE(rig.audio.play(handle));
  EXPECT_TRUE(rig.source(handle)->playing);
  // A second stop of the same handle must do no harm, and a stopped handle can't be played again.
  rig.audio.stop(handle);
  rig.audio.stop(handle);
  EXPECT_FALSE(rig.audio.play(handle));
}

TEST(MixerAudio, ChannelVolumesAndListenerGain) {
  Rig rig;
  // Volumes are clamped to 0 to 1, so 1.7 reads back as 1. Channel 31 is the last one accepted;
  // from 32 up the set is ignored and the volume reads 0.
  const struct {
    std::uint32_t channel;
    float set;
    float read;
  } cases[] = {{4, 1.7f, 1.0f}, {2, 0.25f, 0.25f}, {0, -1.0f, 0.0f}, {31, 0.5f, 0.5f},
               {32, 0.5f, 0.0f}, {0xFFFFFFFF, 0.5f, 0.0f}};
  for (const auto& c : cases) {
    rig.audio.set_channel_volume(c.channel, c.set);
    EXPECT_FLOAT_EQ(rig.audio.channel_volume(c.channel), c.read) << c.channel;
  }
  // The rows share one listener, so order matters: the last row expects 0 because selector 2
  // leaves the gain as the row before set it.
  const struct {
    std::uint8_t param;
    float set;
    float gain;
  } gains[] = {{1, 0.5f, 0.5f}, {0, 3.0f, 1.0f}, {1, -2.0f, 0.0f}, {2, 0.7f, 0.0f}};
  for (const auto& g : gains) {
    rig.audio.listener_f(g.param, g.set);
    EXPECT_FLOAT_EQ(rig.audio.mixer()->lock()->listener_gain, g.gain) << int(g.param);
  }
}

TEST(MixerAudio, ListenerKeepsItsOrientationForTinyVectors) {
  Rig rig;
  // Directions are stored at unit length: {0, 0, 4} becomes {0, 0, 1}.
  rig.audio.set_listener({1, 2, 3}, {0, 0, 4}, {0, 5, 0});
  const auto read = [&] {
    auto lock = rig.audio.mixer()->lock();
    return std::vector<Vec3>{lock->listener_position, lock->listener_forward, lock->listener_up};
  };
  EXPECT_EQ(read(), (std::vector<Vec3>{{1, 2, 3}, {0, 0, 1}, {0, 1, 0}}));
  rig.audio.set_listener({4, 5, 6}, {0, 0, 0}, {0, 1, 0});
  EXPECT_EQ(read(), (std::vector<Vec3>{{4, 5, 6}, {0, 0, 1}, {0, 1, 0}}));
  // The forward vector is usable, but the up vector is too short, so both keep their old values
  // and just the position moves.
  rig.audio.set_listener({7, 8, 9}, {1, 0, 0}, {0, 0, 1e-7f});
  EXPECT_EQ(read(), (std::vector<Vec3>{{7, 8, 9}, {0, 0, 1}, {0, 1, 0}}));
}

TEST(MixerAudio, ProfilesArePreloadedByTheDriverStartOrAtOnceAfterIt) {
  Rig rig;
  // Declared before the driver start, so the preload waits: the cache stays empty until
  // init_driver fills it.
  rig.audio.set_object("SoundDef", "Early", {{"file", "beep.wav"}, {"preload", "true"}});
  EXPECT_EQ(rig.cached(), 0u);
  rig.audio.init_driver();
  EXPECT_EQ(rig.cached(), 1u);

  Rig late;
  late.audio.init_driver();
  bv_audio::testing::write_file(late.dir / "other.wav",
                                bv_audio::testing::wav_f32(22050, 1, std::vector<float>(10, 0.1f)));
  late.audio.set_object("sounddef", "Late", {{"file", "other.wav"}, {"preload", "1"}});
  EXPECT_EQ(late.cached(), 1u);
  late.audio.set_object("SoundDef", "Gone", {{"file", "missing.wav"}, {"preload", "true"}});
  EXPECT_EQ(late.audio.update(),
            (std::vector<std::string>{"preload Gone: audio file not found: missing.wav"}));
}

TEST(MixerAudio, FailuresGiveNeutralResultsAndMessagesOnTheNextUpdate) {
  Rig rig;
  EXPECT_EQ(rig.audio.play_profile("nosuch", std::nullopt), 0u);
  EXPECT_FALSE(rig.audio.music_set_track("quiet"));
  EXPECT_EQ(rig.audio.wave_len_ms("missing.wav"), 0u);
  // Messages come out in the order of the failed calls, and the update empties the queue.
  EXPECT_EQ(rig.audio.update(),
            (std::vector<std::string>{"unknown sound nosuch", "music: 'quiet' is not a music track",
                                      "audio file not found: missing.wav"}));
  EXPECT_TRUE(rig.audio.update().empty());
  EXPECT_EQ(rig.audio.wave_len_ms("BEEP.wav"), 10u);
}

TEST(MixerAudio, NamesAnswerInTheStoredSpelling) {
  Rig rig;
  rig.audio.set_object("MusicDef", "Theme", {{"mood10", "beep.wav"}});
  // Sound profiles and descriptions share one lookup, while music names have their own, so neither
  // finds the other's names.
  EXPECT_EQ(rig.audio.profile_name("BEEP"), "Beep");
  EXPECT_EQ(rig.audio.profile_name("huddesc"), "HudDesc");
  EXPECT_EQ(rig.audio.profile_name("theme"), std::nullopt);
  EXPECT_EQ(rig.audio.music_name("THEME"), "Theme");
  EXPECT_EQ(rig.audio.music_name("beep"), std::nullopt);
}

TEST(MixerAudio, BrokenMixerAnswersNeutralResultsAndKeepsOwnMessages) {
  Rig rig(true);
  rig.host.device.reset();
  // Made while the mixer still works, so the failed play below is due to the broken mixer and not
  // to a bad handle.
  const auto handle = rig.audio.create_source("Beep", std::nullopt, std::nullopt);
  rig.audio.mixer()->lock().mark_broken();
  rig.audio.init_driver();
  EXPECT_EQ(rig.audio.play_profile("Beep", std::nullopt), 0u);
  EXPECT_EQ(rig.audio.create_source("Beep", std::nullopt, std::nullopt), 0u);
  EXPECT_FALSE(rig.audio.play(handle));
  EXPECT_FALSE(rig.audio.music_set_track("Theme"));
  EXPECT_EQ(rig.audio.channel_volume(2), 0.0f);
  EXPECT_EQ(rig.audio.source_count(), 0u);
  EXPECT_EQ(rig.audio.profile_name("Beep"), std::nullopt);
  EXPECT_EQ(rig.audio.wave_len_ms("beep.wav"), 0u);
  rig.audio.stop_all();
  rig.audio.shutdown_driver();
  // With the device removed, init_driver has a message to leave. The count of one shows that it
  // survives the broken mixer and that the failed calls add none.
  EXPECT_EQ(rig.audio.update().size(), 1u);
}

}  // namespace
}  // namespace bv_engine::audio
