/*
 * Checks the step from mixer to audio device: choosing a configuration, reporting start failures,
 * and turning the stereo mix into the device's channel count and sample format. Most tests use a
 * fake host, whose data callback the test calls itself, so the contents of each buffer can be
 * compared exactly. Two tests run the real SDL path with its dummy and disk drivers, chosen
 * through environment variables that must be set before the output starts. The last test renders
 * on one thread while another changes the sources.
 */
#include "bv_audio/output.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <bv_audio/testing/fake_output.hpp>

#include "audio_fixture.hpp"

namespace bv_audio::output {
namespace {

using test::fields;

using FakeHost = bv_audio::testing::FakeOutputHost;

DeviceConfig config(std::uint16_t channels, std::uint32_t rate, SampleFormat format,
                    std::string name) {
  return DeviceConfig{channels, rate, format, std::move(name)};
}

// The 44100 Hz given here is only a starting value, which the output replaces with the device's
// own rate.
std::shared_ptr<mixer::SharedMixer> empty_mixer() {
  return mixer::Mixer::shared(mixer::Mixer(44100, {}));
}

TEST(OutputConvert, DeviceSampleValues) {
  // The 16-bit value is the sample times 32768, cut toward zero and limited to the range: -0.99999
  // gives -32767.67 and so -32767, while 1.0 would give 32768 and stops at 32767. The unsigned
  // value is that result plus 32768, so silence is 32768. NaN turns into silence in each format.
  const struct {
    float v;
    std::int32_t i32;
    std::int16_t i16;
    std::uint16_t u16;
  } cases[] = {
      {1.0f, 2147483647, 32767, 65535},    {-1.0f, -2147483647 - 1, -32768, 0},
      {0.0f, 0, 0, 32768},                 {0.5f, 1073741824, 16384, 49152},
      {-0.99999f, -2147462144, -32767, 1}, {NAN, 0, 0, 32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_i32(c.v), c.i32) << c.v;
    EXPECT_EQ(to_i16(c.v), c.i16) << c.v;
    EXPECT_EQ(to_u16(c.v), c.u16) << c.v;
  }
}

TEST(OutputStart, Failures) {
  const struct {
    const char* name;
    // Each setup breaks one stage of starting: finding the device, reading its configuration,
    // accepting the format, building the stream and starting it.
    std::function<void(FakeHost&)> setup;
    std::string want;
  } cases[] = {
      {"no device", [](FakeHost& h) { h.device.reset(); }, "no audio output device (host fake)"},
      {"no configuration",
       [](FakeHost& h) { h.device->config = tl::unexpected(std::string("busy")); },
       "audio device Speakers: busy"},
      {"8-bit device",
       [](FakeHost& h) { h.device->config = config(2, 48000, SampleFormat::Other, "u8"); },
       "audio device Speakers: unsupported sample format u8"},
      {"stream not built", [](FakeHost& h) { h.build_error = "no stream"; },
       "audio device Speakers: no stream"},
      {"stream not started",
       [](FakeHost& h) { h.start_result = tl::unexpected(std::string("stalled")); },
       "audio device Speakers: stalled"},
      {"nameless device",
       [](FakeHost& h) {
         // A missing name shows only in an error text, so the stream is made to fail as well.
         h.device->name.reset();
         h.build_error = "x";
       },
       "audio device <unknown>: x"},
  };
  for (const auto& c : cases) {
    // A new host for each case keeps one case's damage out of the next.
    FakeHost host;
    c.setup(host);
    const auto out = Output::start_on(host, empty_mixer());
    ASSERT_FALSE(out) << c.name;
    EXPECT_EQ(out.error().message, c.want) << c.name;
  }
}

TEST(OutputStart, TheMixerTakesTheDevicesRateEvenWhenItsFormatIsRefused) {
  FakeHost host;
  host.device->config = config(6, 48000, SampleFormat::I16, "i16");
  auto shared = empty_mixer();
  const auto out = Output::start_on(host, shared);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->name, "Speakers");
  EXPECT_EQ(out->rate, 48000u);
  EXPECT_EQ(out->channels, 6);
  EXPECT_EQ(shared->lock()->rate, 48000u);

  host.device->config = config(2, 22050, SampleFormat::Other, "u8");
  EXPECT_FALSE(Output::start_on(host, shared));
  // The start failed, yet the rate moved from 48000 to 22050, so the mixer is given its rate
  // before the format is checked.
  EXPECT_EQ(shared->lock()->rate, 22050u);
}

// Plays constant sounds through the fake device. The files have the same 48000 Hz as the devices
// used here, so no resampling alters the levels and exact comparison works.
class OutputFeed : public ::testing::Test {
 protected:
  OutputFeed() {
    tree.constant("half.wav", 48000, 48000, 0.5f);
    tree.constant("one.wav", 48000, 48000, 1.0f);
    auto db = tree.db();
    // The reference distance of 50 is larger than the 10 at which the test places the sound, so
    // distance takes nothing off its level.
    db.set_object("SoundDescDef", "Left3d", fields({{"is_3d", "1"}, {"reference_distance", "50"}}));
    db.set_object("SoundDef", "Left", fields({{"file", "one.wav"}, {"description", "Left3d"}}));
    db.set_object("SoundDef", "Half", fields({{"file", "half.wav"}}));
    shared = mixer::Mixer::shared(mixer::Mixer(44100, std::move(db)));
  }

  // Starts an output on the fake device and fills one device buffer of `frames` frames.
  template <typename T>
  std::vector<T> feed(const DeviceConfig& device, std::size_t frames) {
    host.device->config = device;
    // Kept in a member so that the output outlives this function. A second call replaces it with
    // one for the new device.
    output = Output::start_on(host, shared);
    EXPECT_TRUE(output);
    // Filled with 7, a value the mix does not produce here, so samples the callback leaves
    // unwritten are noticed.
    std::vector<T> buffer(frames * device.channels, T{7});
    host.data(buffer.data(), buffer.size());
    return buffer;
  }

  test::AudioTree tree;
  std::shared_ptr<mixer::SharedMixer> shared;
  FakeHost host;
  std::optional<Result<Output>> output;
};

TEST_F(OutputFeed, AMonoDeviceHearsTheAverageOfBothSides) {
  // Straight to the listener's left: the left ear at full gain, the right at none.
  ASSERT_TRUE(shared->play_profile("Left", mixer::Vec3{-10, 0, 0}));
  // The left side is 1.0 and the right 0.0, so their average is 0.5.
  const auto mono = feed<float>(config(1, 48000, SampleFormat::F32, "f32"), 4);
  EXPECT_EQ(mono, std::vector<float>(4, 0.5f));
}

TEST_F(OutputFeed, ExtraDeviceChannelsStaySilent) {
  ASSERT_TRUE(shared->play_profile("Half", std::nullopt));
  // The stereo mix goes to the first two channels of each frame. 16384 is 0.5 times 32768, and the
  // other four channels must be written as 0.
  const auto six = feed<std::int16_t>(config(6, 48000, SampleFormat::I16, "i16"), 2);
  EXPECT_EQ(six, (std::vector<std::int16_t>{16384, 16384, 0, 0, 0, 0, 16384, 16384, 0, 0, 0, 0}));
}

TEST_F(OutputFeed, IntegerDevicesAndABrokenMixer) {
  ASSERT_TRUE(shared->play_profile("Half", std::nullopt));
  // The sound lasts a second and each buffer takes only a few frames, so the same source is still
  // playing for the later devices.
  EXPECT_EQ(feed<std::uint16_t>(config(2, 48000, SampleFormat::U16, "u16"), 1),
            (std::vector<std::uint16_t>{49152, 49152}));
  EXPECT_EQ(feed<std::int32_t>(config(2, 48000, SampleFormat::I32, "i32"), 1),
            (std::vector<std::int32_t>{1073741824, 1073741824}));
  // A buffer that is not a whole number of frames gets silence at its end.
  std::vector<float> odd(5, 7.0f);
  // Started by hand because feed only makes buffers of whole frames. Five samples on two channels
  // are two frames and one sample over.
  host.device->config = config(2, 48000, SampleFormat::F32, "f32");
  auto out = Output::start_on(host, shared);
  host.data(odd.data(), odd.size());
  EXPECT_EQ(odd, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.0f}));

  shared->lock().mark_broken();
  // The buffer still holds 0.5 from the call before, so the zeros show that a broken mixer's
  // output is actively silenced.
  host.data(odd.data(), odd.size());
  EXPECT_EQ(odd, std::vector<float>(5, 0.0f));
}

TEST(OutputSdl, TheDummyDriverRendersTheMixer) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto shared = mixer::Mixer::shared(mixer::Mixer(22050, {}));
  // SDL reads the driver name when its audio starts, which is why the variable is set beforehand.
  const auto out = Output::start(shared);
  ASSERT_TRUE(out) << out.error();
  EXPECT_GT(out->rate, 0u);
  EXPECT_GE(out->channels, 1);
  // Waits up to two seconds (200 times 10 ms) for the first render. The lock lasts only for the
  // loop condition, which leaves the device thread free to render during the sleep.
  for (int i = 0; i < 200 && !shared->lock()->last_render; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(shared->lock()->last_render.has_value());
}

TEST(OutputSdl, TheDiskDriverWritesTheMixedSound) {
  test::AudioTree tree;
  const auto raw = tree.dir / "out.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  ::setenv("SDL_DISKAUDIODELAY", "1", 1);
  tree.constant("quarter.wav", 44100, 11025, 0.5f);  // a quarter second at half level
  auto db = tree.db();
  db.set_object("SoundDef", "Quarter", fields({{"file", "quarter.wav"}}));
  auto shared = mixer::Mixer::shared(mixer::Mixer(44100, std::move(db)));
  {
    // The output lives in this inner block, so it is closed before the file it writes is read
    // back.
    auto out = Output::start(shared);
    ASSERT_TRUE(out) << out.error();
    // The later checks count stereo frames at the sound's own rate, so any other configuration has
    // to end the test here.
    ASSERT_EQ(out->rate, 44100u);
    ASSERT_EQ(out->channels, 2);
    ASSERT_TRUE(shared->play_profile("Quarter", std::nullopt));
    // A source disappears from the mixer when its sound has ended, so an empty list means that all
    // of it was rendered. The limit is five seconds.
    for (int i = 0; i < 500 && !shared->lock()->sources.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(shared->lock()->sources.empty());
  }
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> samples;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  std::size_t loud = 0;
  for (const float s : samples) {
    // The device writes silence before and after the sound, for a length that depends on timing,
    // so zeros are not counted.
    if (s == 0.0f) continue;
    EXPECT_EQ(s, 0.5f);
    ++loud;
  }
  EXPECT_EQ(loud, 2u * 11025u);  // every frame of the sound, on both channels
}

}  // namespace
}  // namespace bv_audio::output

namespace bv_audio::output {
namespace {

// Renders and changes sources at the same time, so that both threads compete for the shared
// mixer's lock. The results are only checked for range, as the timing differs from run to run.
TEST_F(OutputFeed, TheDeviceThreadRendersWhileTheEngineChangesSources) {
  host.device->config = config(2, 48000, SampleFormat::F32, "f32");
  auto out = Output::start_on(host, shared);
  ASSERT_TRUE(out);
  std::atomic<bool> done{false};
  std::thread device([&] {
    std::vector<float> buffer(512);
    for (int i = 0; i < 5000 && !done; ++i) {
      host.data(buffer.data(), buffer.size());
      // Comparisons with NaN are false, so this rejects NaN as well as samples beyond full scale.
      // A failure ends only this thread's function.
      for (const float v : buffer) ASSERT_TRUE(v >= -1.0f && v <= 1.0f);
    }
  });
  for (int i = 0; i < 300; ++i) {
    const auto h = shared->play_profile(i % 2 ? "Half" : "Left", mixer::Vec3{1, 2, 0});
    ASSERT_TRUE(h);
    // Released at the end of each round, before play_profile is called again.
    auto lock = shared->lock();
    // Pitches run from 0.5 to 6.5, so sources advance at different speeds while others are being
    // removed.
    lock->source_f(*h, mixer::kPitch, 0.5f + static_cast<float>(i % 7));
    if (i % 3 == 0) lock->stop(*h);
    if (i % 50 == 0) lock->stop_all();
    lock->update();
  }
  // Set before joining, otherwise the join would wait for all 5000 buffers.
  done = true;
  device.join();
}

}  // namespace
}  // namespace bv_audio::output
