/*
 * Checks the mixer by calling it directly: creating sources from sound profiles, setting their
 * parameters, stopping them, measuring and preloading files, and keeping a log. Each test gets a
 * fresh mixer over a small tree of audio files and a database that names them, including a damaged
 * file and a missing one. The tests read and set mixer state such as next_handle, cache and
 * music_handle in place, so a change to those fields shows up here. The last two tests move the
 * mixer into its shared, locked form and expect the same answers, or neutral ones once it is
 * broken.
 */
#include "bv_audio/mixer.hpp"

#include <gtest/gtest.h>

#include "audio_fixture.hpp"

namespace bv_audio::mixer {
namespace {

using test::fields;

class MixerTest : public ::testing::Test {
 protected:
  MixerTest() {
    tree.constant("sounds/one.wav", 22050, 22050, 0.5f);
    tree.wav("sounds/empty.wav", 22050, 1, {});
    tree.ogg("music/tune.ogg", 22050, 1, 2000);
    // Three bytes are too short even for the RIFF tag, so the file is found but its format is not
    // recognised.
    testing::write_file(tree.dir / "sounds/bad.wav", std::vector<std::uint8_t>{'R', 'I', 'F'});
    auto db = tree.db();
    db.set_object("SoundDescDef", "AudioDefault3dMed", fields({{"is_3d", "1"}}));
    db.set_object("SoundDescDef", "Stream", fields({{"is_streaming", "1"}}));
    db.set_object("SoundDescDef", "Plain", {});
    // The description is spelled with a capital D, unlike the object set above, so each source
    // made from One also tests that names match in any case.
    db.set_object("SoundDef", "One",
                  fields({{"file", "sounds/one.wav"}, {"description", "AudioDefault3DMed"}}));
    db.set_object("SoundDef", "Tune", fields({{"file", "music/tune.ogg"}}));
    db.set_object("SoundDef", "Bad", fields({{"file", "sounds/bad.wav"}}));
    // No such file is written, which makes this the "not found" case, while Bad is the "cannot be
    // decoded" case.
    db.set_object("SoundDef", "Gone", fields({{"file", "sounds/gone.wav"}}));
    mixer.emplace(44100, std::move(db));
  }

  Mixer& m() { return *mixer; }
  // Uses EXPECT because ASSERT macros cannot return from a function that yields a value. On
  // failure it returns 0, which is never a valid handle.
  std::uint32_t create(std::string_view profile) {
    const auto h = m().create_source(profile, std::nullopt);
    EXPECT_TRUE(h) << h.error();
    return h.value_or(0);
  }

  test::AudioTree tree;
  // Optional because the mixer can only be built once the database is filled. The shared tests
  // later move it out.
  std::optional<Mixer> mixer;
};

TEST_F(MixerTest, HandlesCountFromOneAndSkipZeroWhenTheyWrap) {
  EXPECT_EQ(create("One"), 1u);
  EXPECT_EQ(create("One"), 2u);
  // Jumps to the last 32-bit handle. Adding one gives 0, which stands for "no source", so the
  // following handle has to be 1.
  m().next_handle = 0xFFFFFFFFu;
  EXPECT_EQ(create("One"), 0xFFFFFFFFu);
  EXPECT_EQ(create("One"), 1u);  // replaces the older source 1
  // Four creations leave three sources, since the second handle 1 took the place of the first.
  EXPECT_EQ(m().handles(), (std::vector<std::uint32_t>{1, 2, 0xFFFFFFFFu}));
}

TEST_F(MixerTest, CreatedSourcesAreStoppedCopiesOfTheirDescription) {
  // With no position given, a source takes the listener's. Moving the listener afterwards tells a
  // copy from a live link.
  m().listener_position = {1, 2, 3};
  const auto h = create("one");
  m().listener_position = {9, 9, 9};
  const Source& s = *m().source(h);
  EXPECT_FALSE(s.playing);
  EXPECT_EQ(s.position, (Vec3{1, 2, 3}));  // where the listener was, not where it is
  EXPECT_EQ(s.desc.name, "AudioDefault3dMed");
  EXPECT_TRUE(s.desc.is_3d);
  EXPECT_EQ(s.rate, 22050u);
  EXPECT_EQ(s.channels, 1);
  EXPECT_FLOAT_EQ(s.pitch, 1.0f);

  const auto placed = m().create_source("One", Vec3{5, 0, 0});
  EXPECT_EQ(m().source(*placed)->position, (Vec3{5, 0, 0}));

  // Play answers the handle it started, or 0 when no source has that handle.
  EXPECT_EQ(m().play(77), 0u);
  EXPECT_EQ(m().play(h), h);
  EXPECT_TRUE(m().source(h)->playing);
}

TEST_F(MixerTest, CreationErrorsChangeNothing) {
  // All four calls run while the array is being built, so the state checks after the loop cover
  // their combined effect.
  const struct {
    Result<std::uint32_t> got;
    std::string want;
  } cases[] = {
      {m().create_source("Nope", std::nullopt), "unknown sound Nope"},
      {m().create_source_desc("NoDesc", "sounds/one.wav", std::nullopt),
       "unknown sound description NoDesc"},
      {m().create_source("Gone", std::nullopt), "audio file not found: sounds/gone.wav"},
      {m().play_profile("Bad", std::nullopt),
       (tree.dir / "sounds/bad.wav").string() +
           ": unknown audio format (expected Ogg Vorbis or RIFF WAVE)"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got);
    EXPECT_EQ(c.got.error().message, c.want);
  }
  EXPECT_TRUE(m().sources.empty());
  EXPECT_TRUE(m().cache.empty());
  // A handle is only used up by a successful creation, so the counter still stands at 1.
  EXPECT_EQ(m().next_handle, 1u);
}

// Streaming needs both an Ogg file and a description that asks for it. The other two combinations
// are decoded whole, and their two files account for the cache size at the end.
TEST_F(MixerTest, OnlyOggFilesWithAStreamingDescriptionStream) {
  const struct {
    const char* desc;
    const char* file;
    bool streamed;
  } cases[] = {{"Stream", "music/tune.ogg", true},
               {"Stream", "sounds/one.wav", false},
               {"Plain", "music/tune.ogg", false}};
  for (const auto& c : cases) {
    const auto h = m().create_source_desc(c.desc, c.file, std::nullopt);
    ASSERT_TRUE(h) << h.error();
    EXPECT_EQ(std::holds_alternative<StreamData>(m().source(*h)->data), c.streamed)
        << c.desc << " " << c.file;
  }
  // Streams do not go through the cache.
  EXPECT_EQ(m().cache.size(), 2u);
}

TEST_F(MixerTest, DecodedFilesAreSharedThroughTheCache) {
  const auto a = create("One");
  // Another profile path, another description and another letter case still lead to the same cache
  // entry.
  const auto b = m().create_source_desc("Plain", "SOUNDS/ONE.WAV", std::nullopt);
  ASSERT_TRUE(b);
  EXPECT_EQ(std::get<Buffer>(m().source(a)->data), std::get<Buffer>(m().source(*b)->data));
  EXPECT_EQ(m().cache.size(), 1u);
}

TEST_F(MixerTest, SourceParameters) {
  const auto h = create("One");
  // The rows run in order on one source, so each lists both values as they stand after its call.
  // Selectors 0 and 1 both set the volume, which has a floor of 0 but may exceed 1, as 2.5 does.
  // Selector 2 sets the pitch, held between 0.01 and 16. NaN ends at the lower bound, and selector
  // 7 changes nothing.
  const struct {
    std::uint8_t selector;
    float value;
    float volume;
    float pitch;
  } cases[] = {
      {0, -3.0f, 0.0f, 1.0f},   {1, 0.7f, 0.7f, 1.0f},    {0, NAN, 0.0f, 1.0f},
      {2, 100.0f, 0.0f, 16.0f}, {2, 0.0f, 0.0f, 0.01f},   {2, NAN, 0.0f, 0.01f},
      {7, 5.0f, 0.0f, 0.01f},   {0, 2.5f, 2.5f, 0.01f},
  };
  for (const auto& c : cases) {
    m().source_f(h, c.selector, c.value);
    EXPECT_FLOAT_EQ(m().source(h)->volume, c.volume) << int{c.selector} << " " << c.value;
    EXPECT_FLOAT_EQ(m().source(h)->pitch, c.pitch) << int{c.selector} << " " << c.value;
  }
  m().source_3f(h, 3, {1, 2, 3});
  // One NaN component rejects the whole vector. Taking over just the finite parts would spoil the
  // {1, 2, 3} set before.
  m().source_3f(h, 3, {NAN, 0, 0});
  m().source_3f(h, 0, {7, 7, 7});
  m().source_f(999, 0, 1.0f);
  EXPECT_EQ(m().source(h)->position, (Vec3{1, 2, 3}));
}

TEST_F(MixerTest, ListenerGainAndChannelVolumes) {
  m().listener_f(2, 0.5f);
  EXPECT_FLOAT_EQ(m().listener_gain, 1.0f);
  // Unlike a source's volume, the listener gain does not go above 1.
  m().listener_f(0, 1.5f);
  EXPECT_FLOAT_EQ(m().listener_gain, 1.0f);
  m().listener_f(1, 0.25f);
  EXPECT_FLOAT_EQ(m().listener_gain, 0.25f);
  m().listener_f(0, NAN);
  EXPECT_FLOAT_EQ(m().listener_gain, 0.0f);

  // Channels run from 0 to 31, so 32 is refused and 31 is the last one accepted.
  EXPECT_FALSE(m().set_channel_volume(32, 0.5f));
  EXPECT_TRUE(m().set_channel_volume(4, -1.0f));
  EXPECT_FLOAT_EQ(m().channel_volumes[4], 0.0f);
  EXPECT_TRUE(m().set_channel_volume(31, 0.5f));
  EXPECT_FLOAT_EQ(m().channel_volumes[31], 0.5f);
}

TEST_F(MixerTest, StopRemovesSourcesAndClearsTheMusicHandle) {
  const auto a = create("One");
  const auto b = create("One");
  // The handle is set by hand. To the mixer, music is whichever source this field names, so
  // stopping that source must reset the field.
  m().music_handle = b;
  m().stop(a);
  EXPECT_EQ(m().handles(), (std::vector<std::uint32_t>{b}));
  m().stop(b);
  EXPECT_EQ(m().music_handle, 0u);
  EXPECT_TRUE(m().sources.empty());

  create("One");
  // Stopped handles are not reused: after 1 and 2, the new source is number 3.
  m().music_handle = 3;
  m().stop_all();
  EXPECT_TRUE(m().sources.empty());
  EXPECT_EQ(m().music_handle, 0u);
}

TEST_F(MixerTest, WaveLengthInMilliseconds) {
  tree.constant("sounds/third.wav", 3000, 1001, 0.1f);
  // 3001 samples on two channels make 1500 whole frames, and at 1000 Hz each frame lasts one
  // millisecond.
  tree.wav("sounds/stereo.wav", 1000, 2, std::vector<float>(3001, 0.0f));
  const struct {
    const char* file;
    std::uint32_t want;
  } cases[] = {{"sounds/one.wav", 1000},
               {"sounds/empty.wav", 0},
               {"sounds/third.wav", 334},  // 333.67 rounds up
               {"sounds/stereo.wav", 1500}};
  for (const auto& c : cases) {
    const auto ms = m().wave_len_ms(c.file);
    ASSERT_TRUE(ms) << ms.error();
    EXPECT_EQ(*ms, c.want) << c.file;
  }
  EXPECT_EQ(m().cache.size(), 4u);  // the files stay decoded
  EXPECT_EQ(m().wave_len_ms("nothing.wav").error().message, "audio file not found: nothing.wav");
}

// Four marked profiles cover the outcomes: one decodes, one file is missing, one is damaged, and
// one is streamed. The streamed one names a file that does not exist, yet reports no failure
// because it is never opened.
TEST_F(MixerTest, PreloadingDecodesMarkedProfilesAheadAndReportsFailures) {
  m().db.set_object("SoundDef", "PreOne", fields({{"file", "sounds/one.wav"}, {"preload", "1"}}));
  m().db.set_object("SoundDef", "PreGone", fields({{"file", "x.wav"}, {"preload", "true"}}));
  m().db.set_object("SoundDef", "PreStream",
                    fields({{"file", "y.ogg"}, {"preload", "1"}, {"description", "stream"}}));
  m().db.set_object("SoundDef", "PreBad", fields({{"file", "sounds/bad.wav"}, {"preload", "1"}}));

  const auto failures = m().preload_profiles();
  ASSERT_EQ(failures.size(), 2u);
  // Failures come in the order the profiles were defined, not by name, or PreBad would be first.
  EXPECT_EQ(failures[0].first, "PreGone");
  EXPECT_EQ(failures[0].second.message, "audio file not found: x.wav");
  EXPECT_EQ(failures[1].first, "PreBad");
  EXPECT_EQ(m().cache.size(), 1u);

  EXPECT_EQ(m().preload_profile("Tune"), std::nullopt);       // not marked
  EXPECT_EQ(m().preload_profile("PreStream"), std::nullopt);  // streamed: nothing to load
  // An unknown profile gives the same empty answer as a successful one; a value here means an
  // error.
  EXPECT_EQ(m().preload_profile("nobody"), std::nullopt);
  EXPECT_EQ(m().preload_profile("pregone")->message, "audio file not found: x.wav");
}

TEST_F(MixerTest, TheLogKeepsAtMost64Messages) {
  // Once 64 lines are held, newer ones are dropped: 0 to 63 stay and 64 to 69 are lost.
  for (int i = 0; i < 70; ++i) m().log("line " + std::to_string(i));
  const auto lines = m().take_log();
  ASSERT_EQ(lines.size(), 64u);
  EXPECT_EQ(lines.back(), "line 63");
  EXPECT_TRUE(m().take_log().empty());
}

TEST_F(MixerTest, TheSharedMixerDecodesWithoutItsLockAndAnswersTheSame) {
  auto shared = Mixer::shared(std::move(*mixer));
  const auto h = shared->play_profile("One", std::nullopt);
  ASSERT_TRUE(h) << h.error();
  const auto quiet = shared->create_source("One", Vec3{1, 0, 0});
  ASSERT_TRUE(quiet);
  EXPECT_EQ(shared->create_source("Gone", std::nullopt).error().message,
            "audio file not found: sounds/gone.wav");
  // Handle 3 shows that the failed creation of Gone took no number.
  EXPECT_EQ(shared->create_source_desc("Stream", "music/tune.ogg", std::nullopt).value_or(0), 3u);
  EXPECT_EQ(shared->wave_len_ms("sounds/one.wav").value_or(0), 1000u);
  {
    // The block gives the lock back before the shared mixer is called again below.
    auto lock = shared->lock();
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->source(*h)->playing);
    EXPECT_FALSE(lock->source(*quiet)->playing);
    EXPECT_EQ(lock->source(*quiet)->position, (Vec3{1, 0, 0}));
    // Both buffered sources share the one decoded file.
    EXPECT_EQ(lock->cache.size(), 1u);
    EXPECT_EQ(std::get<Buffer>(lock->source(*h)->data),
              std::get<Buffer>(lock->source(*quiet)->data));
    lock->db.set_object("SoundDef", "PreBad", fields({{"file", "sounds/bad.wav"}, {"preload", "1"}}));
  }
  const auto failures = shared->preload_profiles();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, "PreBad");
  EXPECT_TRUE(shared->preload_profile("PreBad").has_value());
}

TEST_F(MixerTest, ABrokenSharedMixerAnswersNeutralValues) {
  auto shared = Mixer::shared(std::move(*mixer));
  shared->lock().mark_broken();
  // The fallback of 99 would appear if the call had failed, so 0 proves a successful answer that
  // names no source.
  EXPECT_EQ(shared->play_profile("One", std::nullopt).value_or(99), 0u);
  EXPECT_EQ(shared->wave_len_ms("sounds/one.wav").value_or(99), 0u);
  EXPECT_TRUE(shared->preload_profiles().empty());
  EXPECT_TRUE(shared->music_set_track("anything").has_value());
  EXPECT_FALSE(shared->lock());
}

}  // namespace
}  // namespace bv_audio::mixer
