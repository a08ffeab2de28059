/*
 * Checks the mixer: the left and right gains of a source, the samples it renders, and how sources
 * move on and end. The gain tests build a Source by hand and ask source_gains, with no files
 * involved. The MixTest fixture writes small sound files, defines descriptions over them and plays
 * them through a mixer at 8000 Hz, the rate of most of the files, so one rendered frame is one
 * file frame unless pitch or rate changes. A source that has ended is recognised by source()
 * returning null for its handle.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "audio_fixture.hpp"

namespace bv_audio::mixer {
namespace {

using namespace std::chrono_literals;
using test::fields;

// With a reference distance of 100, a source 10 units away plays at full volume, so the cone and
// panning tests see only their own effect.
Source source_3d(Vec3 position, std::uint16_t channels) {
  Source s;
  s.desc.is_3d = true;
  s.desc.reference_distance = 100.0f;
  s.desc.max_distance = 1000.0f;
  s.position = position;
  s.channels = channels;
  return s;
}

TEST(MixGains, VolumeChannelAndListenerGain) {
  Mixer m(8000, {});
  m.listener_gain = 0.5f;
  m.set_channel_volume(2, 0.5f);
  Source s;
  s.volume = 0.8f;
  s.desc.channel = 2;
  // The factors multiply: 0.8 * 0.5 (channel) * 0.5 (listener) = 0.2.
  EXPECT_EQ(m.source_gains(s), std::make_pair(0.2f, 0.2f));
  s.desc.channel = 40;  // no channel volume above 31
  EXPECT_EQ(m.source_gains(s), std::make_pair(0.4f, 0.4f));
}

TEST(MixGains, DistanceAttenuation) {
  Mixer m(8000, {});
  // Between the two limits the gain is reference / distance: 50 / 100 = 0.5. Up to the reference
  // it is 1, and from the maximum on it is 0, not the 1 / 100 the ratio would give. A reference of
  // 0 leaves sound only at distance 0.
  const struct {
    float reference;
    float max;
    float dist;
    float want;
  } cases[] = {{1, 100, 100, 0.0f},  {1, 100, 150, 0.0f}, {10, 100, 5, 1.0f},
               {50, 200, 100, 0.5f}, {0, 100, 1, 0.0f},   {0, 100, 0, 1.0f},
               {20, 10, 15, 0.0f}};  // a maximum below the reference: silent beyond it
  for (const auto& c : cases) {
    // Two channels keep panning out of the result, so both sides must be equal.
    Source s = source_3d({0, c.dist, 0}, 2);
    s.desc.reference_distance = c.reference;
    s.desc.max_distance = c.max;
    const auto [left, right] = m.source_gains(s);
    EXPECT_FLOAT_EQ(left, c.want) << c.reference << " " << c.max << " " << c.dist;
    EXPECT_FLOAT_EQ(right, c.want);
  }
}

TEST(MixGains, ConeBetweenInsideAndOutsideAngles) {
  Mixer m(8000, {});
  // The cone angles are full widths, so the inside angle of 90 reaches 45 degrees to either side
  // and the outside one of 180 reaches 90. Between them the volume falls in a straight line: 67.5
  // is halfway and gives 0.5.
  const struct {
    float degrees;
    float want;
  } cases[] = {{30, 1.0f}, {45, 1.0f}, {67.5f, 0.5f}, {90, 0.0f}, {100, 0.0f}};
  for (const auto& c : cases) {
    // The listener sits `degrees` away from the cone's direction (+Y) around the source.
    const float rad = c.degrees / 57.29578f;
    m.listener_position = {10.0f * std::sin(rad), 10.0f * std::cos(rad), 0.0f};
    Source s = source_3d({0, 0, 0}, 2);
    // Not of unit length: only the direction may count.
    s.desc.cone_vector = {0, 2, 0};
    s.desc.cone_inside_angle = 90;
    s.desc.cone_outside_angle = 180;
    s.desc.cone_outside_volume = 0;
    EXPECT_NEAR(m.source_gains(s).first, c.want, 1e-4f) << c.degrees;
  }
}

TEST(MixGains, PanningOfMonoSources) {
  // The right-hand side is forward x up with +Z up, so facing +X it points to -Y. When forward is
  // vertical that product is zero and world X is used instead. Panning only lowers the far side: a
  // source straight ahead keeps 1 on both.
  const struct {
    const char* name;
    Vec3 forward;
    Vec3 position;
    std::uint16_t channels;
    bool is_3d;
    float left;
    float right;
  } cases[] = {
      {"right", {0, 1, 0}, {10, 0, 0}, 1, true, 0.0f, 1.0f},
      {"ahead", {0, 1, 0}, {0, 10, 0}, 1, true, 1.0f, 1.0f},
      {"left", {0, 1, 0}, {-10, 0, 0}, 1, true, 1.0f, 0.0f},
      {"stereo is not panned", {0, 1, 0}, {10, 0, 0}, 2, true, 1.0f, 1.0f},
      {"2-D is not panned", {0, 1, 0}, {10, 0, 0}, 1, false, 1.0f, 1.0f},
      {"facing +X, right is -Y", {1, 0, 0}, {0, -10, 0}, 1, true, 0.0f, 1.0f},
      {"no orientation: world X", {0, 0, 1}, {10, 0, 0}, 1, true, 0.0f, 1.0f},
      {"at the listener", {0, 1, 0}, {0, 0, 0}, 1, true, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    // A new mixer for each case, so no orientation carries over.
    Mixer m(8000, {});
    m.listener_forward = c.forward;
    Source s = source_3d(c.position, c.channels);
    s.desc.is_3d = c.is_3d;
    const auto [left, right] = m.source_gains(s);
    EXPECT_NEAR(left, c.left, 1e-6f) << c.name;
    EXPECT_NEAR(right, c.right, 1e-6f) << c.name;
  }
}

// Holds the asset tree and a mixer over it. The mixer is optional because it can be built only
// after the files are written and the database is filled, which it then takes over by move. It is
// declared after the tree, so it is destroyed first, while the directory still exists.
class MixTest : public ::testing::Test {
 protected:
  MixTest() {
    tree.wav("ramp.wav", 8000, 1, {0.1f, 0.2f, 0.3f, 0.4f});
    tree.wav("edge.wav", 8000, 1, {0.0f, 1.0f});
    tree.wav("stereo.wav", 8000, 2, {0.1f, -0.2f, 0.1f, -0.2f});
    tree.constant("second.wav", 8000, 8000, 0.8f);
    tree.constant("long44.wav", 44100, 44100, 0.5f);
    auto db = tree.db();
    db.set_object("SoundDescDef", "Once", {});
    db.set_object("SoundDescDef", "Loop", fields({{"is_looping", "1"}}));
    db.set_object("SoundDescDef", "Stream", fields({{"is_streaming", "1"}}));
    db.set_object("SoundDescDef", "StreamLoop", fields({{"is_streaming", "1"}, {"is_looping", "1"}}));
    db.set_object("SoundDescDef", "Muted", fields({{"channel", "9"}}));
    mixer.emplace(8000, std::move(db));
  }

  std::uint32_t play(std::string_view desc, std::string_view file) {
    const auto h = mixer->create_source_desc(desc, file, std::nullopt);
    EXPECT_TRUE(h) << h.error();
    return mixer->play(h.value_or(0));
  }

  // The left samples of a rendered block of `frames` frames.
  std::vector<float> render_left(std::size_t frames) {
    // Filled with 9 so that a sample render leaves unwritten, or adds to, shows up in the
    // comparison.
    std::vector<float> block(2 * frames, 9.0f);
    mixer->render(block);
    std::vector<float> left;
    for (std::size_t i = 0; i < frames; ++i) left.push_back(block[2 * i]);
    return left;
  }

  test::AudioTree tree;
  std::optional<Mixer> mixer;
};

TEST_F(MixTest, ALoopingBufferPlaysBackToBack) {
  const auto h = play("Loop", "ramp.wav");
  EXPECT_EQ(render_left(10),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f}));
  // Ten frames are two passes over the four-frame file and two more, so the cursor wraps to 2.
  EXPECT_DOUBLE_EQ(mixer->source(h)->cursor, 2.0);
}

TEST_F(MixTest, ABufferEndsInTheBlockItRunsOutAndIsRemovedThere) {
  const auto h = play("Once", "ramp.wav");
  // The file runs out after four of six frames; the rest is silence, and the source is gone after
  // this one render call, without an update.
  EXPECT_EQ(render_left(6), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f}));
  EXPECT_EQ(mixer->source(h), nullptr);
}

TEST_F(MixTest, PitchAndRateSetTheStep) {
  const auto fast = play("Loop", "ramp.wav");
  mixer->source_f(fast, kPitch, 2.0f);
  // A step of 2 reads frames 0 and 2, then 4, which wraps to 0.
  EXPECT_EQ(render_left(3), (std::vector<float>{0.1f, 0.3f, 0.1f}));
  // Without the stop, this looping source would be mixed into the next check.
  mixer->stop(fast);

  // Half speed interpolates; the frame after the last is the first again.
  const auto slow = play("Loop", "edge.wav");
  mixer->source_f(slow, kPitch, 0.5f);
  // The positions are 0, 0.5, 1, 1.5 and 0 again; 1.5 lies halfway between the last frame, 1.0,
  // and the wrapped first one, 0.0.
  EXPECT_EQ(render_left(5), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f, 0.0f}));
  mixer->stop(slow);

  mixer->rate = 48000;
  const auto resampled = play("Once", "long44.wav");
  render_left(100);
  // Each output frame moves 44100 / 48000 = 0.91875 file frames, so 100 of them make 91.875.
  EXPECT_NEAR(mixer->source(resampled)->cursor, 91.875, 1e-9);
}

TEST_F(MixTest, BlocksStereoSourcesAndTheClamp) {
  play("Once", "stereo.wav");
  std::vector<float> block(7, 9.0f);  // three frames and a lone sample
  mixer->render(block);
  // The file has two frames, so the third is silent; the lone seventh sample is set to 0 as well.
  EXPECT_EQ(block, (std::vector<float>{0.1f, -0.2f, 0.1f, -0.2f, 0.0f, 0.0f, 0.0f}));

  play("Once", "second.wav");
  play("Once", "second.wav");
  // 0.8 + 0.8 = 1.6 is clamped to 1.
  EXPECT_EQ(render_left(2), (std::vector<float>{1.0f, 1.0f}));
}

TEST_F(MixTest, SilentBuffersOnlyMoveTheirCursor) {
  mixer->set_channel_volume(9, 0.0f);
  const auto h = play("Muted", "second.wav");
  EXPECT_EQ(render_left(3000), std::vector<float>(3000, 0.0f));
  EXPECT_DOUBLE_EQ(mixer->source(h)->cursor, 3000.0);
  // 3000 + 5000 frames reach the end of the 8000-frame file, so a muted source ends on time too.
  render_left(5000);
  EXPECT_EQ(mixer->source(h), nullptr);
}

TEST_F(MixTest, UpdateMovesSourcesOnOnlyWithoutADevice) {
  const auto t0 = Clock::now();
  const auto h = play("Once", "second.wav");
  mixer->update_at(t0);  // the first update only sets the clock
  mixer->update_at(t0 + 500ms);
  EXPECT_DOUBLE_EQ(mixer->source(h)->cursor, 4000.0);
  mixer->update_at(t0 + 2s);
  EXPECT_EQ(mixer->source(h), nullptr);

  const auto k = play("Loop", "second.wav");
  // An empty block moves no cursor but still counts as a sign of a live device.
  mixer->render_at({}, t0 + 3s);
  mixer->update_at(t0 + 3300ms);  // rendered 0.3 s ago: the device is alive
  EXPECT_DOUBLE_EQ(mixer->source(k)->cursor, 0.0);
  mixer->update_at(t0 + 4s);  // a second without a render: move on from the last update
  // The update at 3.3 s left the cursor alone but did set the clock, so only 0.7 s are made up.
  EXPECT_DOUBLE_EQ(mixer->source(k)->cursor, 0.7 * 8000);
}

TEST_F(MixTest, AStreamPlaysWhatTheDecoderGivesAndEnds) {
  tree.ogg("tone.ogg", 8000, 1, 3000);
  const auto whole = decode::decode_file(tree.dir / "tone.ogg");
  ASSERT_TRUE(whole);
  const auto h = play("Stream", "tone.ogg");
  ASSERT_TRUE(std::holds_alternative<StreamData>(mixer->source(h)->data));
  std::vector<float> heard;
  // Four blocks are one more than the 3000 frames need, leaving room for the source to notice the
  // end of its stream.
  for (int i = 0; i < 4 && mixer->source(h) != nullptr; ++i) {
    const auto left = render_left(1000);
    heard.insert(heard.end(), left.begin(), left.end());
  }
  EXPECT_EQ(mixer->source(h), nullptr);
  ASSERT_GE(heard.size(), whole->samples.size());
  // The file and the mixer share a rate and the gain is 1, so the streamed samples must match
  // exactly.
  EXPECT_EQ(std::vector<float>(heard.begin(), heard.begin() + 3000), whole->samples);
  EXPECT_TRUE(mixer->take_log().empty());
}

TEST_F(MixTest, ALoopingStreamOfOneFrameReopensFourTimesAtMost) {
  tree.ogg("tick.ogg", 8000, 1, 1);
  const auto h = play("StreamLoop", "tick.ogg");
  // Filling 64 frames from a one-frame file would take 64 passes. The source is dropped within the
  // block instead, which bounds the work in a render call, and this is not logged as an error.
  render_left(64);
  EXPECT_EQ(mixer->source(h), nullptr);
  EXPECT_TRUE(mixer->take_log().empty());
}

TEST_F(MixTest, AStreamThatBreaksPlaysWhatItHasAndLogsTheError) {
  // Ten seconds over several pages; a damaged page in the middle is a hole in the stream.
  auto bytes = testing::ogg_tone(8000, 1, 80000, 440.0f, 0.5f);
  // XOR with a value other than 0 changes each of the 16 bytes, so the page no longer matches its
  // checksum.
  for (std::size_t i = bytes.size() * 6 / 10; i < bytes.size() * 6 / 10 + 16; ++i) bytes[i] ^= 0x5A;
  testing::write_file(tree.dir / "broken.ogg", bytes);
  const auto h = play("Stream", "broken.ogg");
  std::size_t heard = 0;
  for (int i = 0; i < 100 && mixer->source(h) != nullptr; ++i) {
    // Counts only samples that are not 0, so the silence after the break doesn't add to what was
    // heard.
    for (const float v : render_left(1000)) heard += v != 0.0f;
  }
  EXPECT_EQ(mixer->source(h), nullptr);
  const auto log = mixer->take_log();
  EXPECT_GT(heard, 1000u) << (log.empty() ? "" : log[0]);
  EXPECT_LT(heard, 80000u);
  // One break gives one log line, however many blocks were rendered.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with((tree.dir / "broken.ogg").string() + ": vorbis: ")) << log[0];
}

TEST_F(MixTest, AdvanceDecodesAtMostTwoSecondsOfAStreamPerCall) {
  tree.ogg("three.ogg", 8000, 1, 24000);
  const auto h = play("Stream", "three.ogg");
  // Ten seconds are asked for, but the first call gets at most two of the file's three; the second
  // call decodes the rest and ends the source.
  mixer->advance(10.0f);
  EXPECT_NE(mixer->source(h), nullptr);
  mixer->advance(10.0f);
  EXPECT_EQ(mixer->source(h), nullptr);
}

}  // namespace
}  // namespace bv_audio::mixer
