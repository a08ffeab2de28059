/*
 * Checks how music is chosen and played. The first half drives a MusicPlayer alone: it draws one
 * of a track's sequences, reads its tokens as file numbers and names the next file at each segment
 * end. The second half puts tracks in a mixer's database, renders blocks and watches the music
 * source move from one file to the next. There the order of calls matters, since starting a track
 * first stops the music before it, even if the new one then fails.
 */
#include "bv_audio/music.hpp"

#include <gtest/gtest.h>

#include "audio_fixture.hpp"

namespace bv_audio::music {
namespace {

using test::fields;

// Builds a track whose lists all belong to the first mood. Tokens count files from 1, so token 1
// means files[0][0].
db::MusicTrack track(std::vector<std::string> files, std::vector<std::string> sequences,
                     std::int32_t moods = 1) {
  db::MusicTrack t;
  t.name = "t";
  for (std::size_t j = 0; j < files.size(); ++j) t.files[0][j] = files[j];
  for (std::size_t j = 0; j < sequences.size(); ++j) t.sequences[0][j] = sequences[j];
  t.num_moods = moods;
  return t;
}

// The files a started player hands out, the first one included.
std::vector<std::string> play(MusicPlayer& p, const db::MusicTrack& t, std::size_t count) {
  p.track = t;
  // True starts afresh by drawing a sequence, while false moves one token on and draws again when
  // the sequence is over.
  p.next_segment(true);
  std::vector<std::string> out{p.file};
  while (out.size() < count) {
    p.next_segment(false);
    out.push_back(p.file);
  }
  return out;
}

TEST(MusicRandom, IsXorshift64Star) {
  MusicPlayer p;
  p.rng = 1;
  // From state 1, the shift by 12 adds nothing, the shift by 25 gives 1 + 33554432 = 33554433, and
  // the shift by 27 adds nothing. That is the new state, and the returned number is the upper 32
  // bits of its product with the generator's multiplier.
  EXPECT_EQ(p.next_random(), 1206177355u);
  EXPECT_EQ(p.rng, 33554433u);
}

TEST(MusicPlayer, SequencesPlayInOrderThenANewOneIsDrawn) {
  const auto lush =
      track({"g1", "g2", "g3"}, {"1 1 2 3 1 1 2 3", "1 2 2 3 1 2 2 3"});
  const std::vector<std::string> expected[] = {
      {"g1", "g1", "g2", "g3", "g1", "g1", "g2", "g3"},
      {"g1", "g2", "g2", "g3", "g1", "g2", "g2", "g3"}};
  // Seeds start at 1 because an xorshift state of 0 stays 0.
  for (std::uint64_t seed = 1; seed < 9; ++seed) {
    MusicPlayer p;
    p.rng = seed;
    const auto files = play(p, lush, 8);
    // The sequence number counts from 1 and indexes the expected lists below, so a wrong one has
    // to end the test here.
    ASSERT_TRUE(p.sequence == 1 || p.sequence == 2);
    EXPECT_EQ(files, expected[p.sequence - 1]) << seed;
    EXPECT_EQ(p.mood, 1u);
    p.next_segment(false);  // the sequence is over: a new one starts at its first token
    EXPECT_EQ(p.step, 0u);
    EXPECT_EQ(p.file, "g1");
  }
}

// Traced for "1 x 2": step 0 plays a, step 1 cannot read x and plays b from the token after it,
// step 2 plays b itself, and then the sequence starts over with a. A skipped token thus still
// takes up its own step.
TEST(MusicPlayer, TokenRules) {
  const struct {
    const char* sequence;
    std::vector<std::string> files;
  } cases[] = {
      {"1 x 2", {"a", "b", "b", "a"}},       // an unreadable token gives way to the next one
      {"1 4 2", {"a", "a", "a"}},            // a number above 3 ends the sequence
      {" 1  0 3 ", {"a", "c", "c", "a"}},    // empty pieces are skipped; 0 gives way
      {"2 -1 3", {"b", "b"}},                // a negative number ends it too
      {"+3 2", {"c", "b", "c"}},
  };
  for (const auto& c : cases) {
    MusicPlayer p;
    // With a single sequence each new draw picks the same one, so the expected files do not depend
    // on the random state.
    EXPECT_EQ(play(p, track({"a", "b", "c"}, {c.sequence}), c.files.size()), c.files)
        << c.sequence;
  }
  const auto t = track({"a", "b", "c"}, {"1 2"});
  EXPECT_EQ(MusicPlayer::get_file(t, 1, 0, 0), "");
  EXPECT_EQ(MusicPlayer::get_file(t, 1, 4, 0), "");
  // Steps count from 0, unlike files: step 1 of "1 2" reads the token 2, which is the second file.
  EXPECT_EQ(MusicPlayer::get_file(t, 1, 1, 1), "b");
  EXPECT_EQ(MusicPlayer::get_file(t, 1, 1, 2), "");
}

TEST(MusicPlayer, SegmentEndsAnswerOnlyChangedFiles) {
  MusicPlayer p;
  const auto t = track({"a", "b"}, {"1 1 2"});
  p.track = t;
  p.next_segment(true);
  EXPECT_EQ(p.on_segment_end(), std::nullopt);  // "1 1": the same file again
  EXPECT_EQ(p.on_segment_end(), "b");
  EXPECT_EQ(p.on_segment_end(), "a");

  MusicPlayer lunar;
  // Both sequences hold only file 1, so whichever is drawn at each of the many sequence ends, the
  // file stays the same and no change is reported.
  lunar.track = track({"moon"}, {"1", "1 1"});
  lunar.next_segment(true);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(lunar.on_segment_end(), std::nullopt);
  EXPECT_EQ(lunar.file, "moon");

  MusicPlayer none;
  EXPECT_EQ(none.on_segment_end(), std::nullopt);
  none.next_segment(true);
  EXPECT_EQ(none.sequence, kNone);
  EXPECT_EQ(none.file, "");
}

TEST(MusicPlayer, ATrackWithoutMoodsPlaysTheThirdMoodsLists) {
  auto t = track({"first"}, {"1"}, 0);
  // The first mood has a file too, so picking the wrong lists would show up as "first".
  t.files[2][0] = "third";
  t.sequences[2][0] = "1";
  MusicPlayer p;
  p.track = t;
  p.next_segment(true);
  EXPECT_EQ(p.mood, kNone);
  EXPECT_EQ(p.file, "third");
}

TEST(MusicDescription, TheDatabasesOrABuiltInOneAlwaysStreaming) {
  db::AudioDb db;
  const db::SoundDesc built_in = music_description(db);
  EXPECT_EQ(built_in.name, "AudioMusic");
  EXPECT_EQ(built_in.channel, 4u);
  EXPECT_TRUE(built_in.is_looping);
  EXPECT_TRUE(built_in.is_streaming);
  EXPECT_FALSE(built_in.is_3d);
  // Sets neither looping nor streaming. A description from the database replaces the built-in one
  // entirely, so looping is off, and streaming alone is forced on.
  db.set_object("SoundDescDef", "audiomusic", fields({{"volume", "0.5"}}));
  const db::SoundDesc defined = music_description(db);
  EXPECT_FLOAT_EQ(defined.volume, 0.5f);
  EXPECT_TRUE(defined.is_streaming);
  EXPECT_FALSE(defined.is_looping);
}

// Sets up a mixer at 8000 Hz with four tracks: one sound, one whose second file is missing, one
// whose second file has another rate, and one whose first file is missing. Segments are 1000
// frames, an eighth of a second, so short renders cross from one to the next.
class MixerMusic : public ::testing::Test {
 protected:
  MixerMusic() {
    tree.ogg("music/a.ogg", 8000, 1, 1000, 0.25f);
    tree.ogg("music/b.ogg", 8000, 2, 1000, 0.5f);
    tree.ogg("music/c.ogg", 11025, 1, 1000, 0.5f);
    auto db = tree.db();
    db.set_object("MusicDef", "Lush",
                  fields({{"mood10", "music/a.ogg"}, {"mood11", "music/b.ogg"},
                          {"sequences10", "1 2"}, {"num_moods", "1"}}));
    db.set_object("MusicDef", "Holes",
                  fields({{"mood10", "music/a.ogg"}, {"mood11", "music/gone.ogg"},
                          {"sequences10", "1 2"}, {"num_moods", "1"}}));
    db.set_object("MusicDef", "Rates",
                  fields({{"mood10", "music/a.ogg"}, {"mood11", "music/c.ogg"},
                          {"sequences10", "1 2"}, {"num_moods", "1"}}));
    db.set_object("MusicDef", "Silent", fields({{"mood10", "music/none.ogg"},
                                                {"sequences10", "1"}, {"num_moods", "1"}}));
    mixer.emplace(8000, std::move(db));
  }

  // Renders until the music has moved past its first segment.
  std::vector<float> render_seconds(float seconds) {
    std::vector<float> all;
    // 512 floats are 256 stereo frames, hence the 256 in the loop bound. For 0.1 seconds that
    // gives 3 blocks, or 768 frames.
    std::vector<float> block(512);
    for (int i = 0; i < static_cast<int>(seconds * 8000 / 256); ++i) {
      mixer->render(block);
      all.insert(all.end(), block.begin(), block.end());
    }
    return all;
  }

  test::AudioTree tree;
  std::optional<mixer::Mixer> mixer;
};

TEST_F(MixerMusic, SegmentsFollowEachOtherInOneSource) {
  ASSERT_TRUE(mixer->music_set_track("LUSH"));
  const auto h = mixer->music_handle;
  ASSERT_NE(h, 0u);
  const mixer::Source& s = *mixer->source(h);
  EXPECT_TRUE(s.music);
  EXPECT_TRUE(s.playing);
  EXPECT_TRUE(std::holds_alternative<mixer::StreamData>(s.data));
  EXPECT_EQ(s.desc.channel, 4u);
  EXPECT_EQ(mixer->music.file, "music/a.ogg");

  // The first 768 frames lie inside a.ogg with its peak of 0.25. The next 768 reach frame 1536,
  // past the change at frame 1000, and so contain the louder b.ogg.
  const auto first = render_seconds(0.1f);
  const auto later = render_seconds(0.1f);  // b.ogg: stereo, folded into the mono source
  EXPECT_EQ(mixer->music.file, "music/b.ogg");
  // The handle has not changed, so the new segment was fed to the running source instead of
  // starting another.
  EXPECT_EQ(mixer->music_handle, h);
  EXPECT_NEAR(test::peak(first), 0.25f, 0.03f);
  EXPECT_NEAR(test::peak(later), 0.5f, 0.05f);
  EXPECT_TRUE(mixer->take_log().empty());
}

TEST_F(MixerMusic, AMissingSegmentRepeatsTheCurrentOneAndADifferentRateIsReported) {
  ASSERT_TRUE(mixer->music_set_track("Holes"));
  render_seconds(0.2f);
  auto log = mixer->take_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "music segment not found: music/gone.ogg");
  // A missing later segment is only logged, and the music goes on. A missing first segment makes
  // starting fail, as the next test shows.
  EXPECT_NE(mixer->music_handle, 0u);

  ASSERT_TRUE(mixer->music_set_track("Rates"));
  render_seconds(0.2f);
  // Taking the log earlier emptied it, so the first line now belongs to the Rates track.
  log = mixer->take_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], (tree.dir / "music/c.ogg").string() +
                        ": sample rate 11025 differs from stream rate 8000");
}

TEST_F(MixerMusic, StartingStoppingAndErrors) {
  ASSERT_TRUE(mixer->music_set_track("Lush"));
  const auto first = mixer->music_handle;
  ASSERT_TRUE(mixer->music_set_track("lush"));  // replaces the music at once
  EXPECT_EQ(mixer->handles(), (std::vector<std::uint32_t>{mixer->music_handle}));
  EXPECT_NE(mixer->music_handle, first);

  const auto unknown = mixer->music_set_track("Disco");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "music: 'Disco' is not a music track");
  EXPECT_TRUE(mixer->sources.empty());  // the previous music stopped all the same

  const auto missing = mixer->music_set_track("Silent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "audio file not found: music/none.ogg");
  // The track is stored before its first file is opened, so it remains although no source was
  // made.
  EXPECT_TRUE(mixer->music.track.has_value());
  EXPECT_EQ(mixer->music_handle, 0u);

  ASSERT_TRUE(mixer->music_set_track("Lush"));
  mixer->stop_all();
  EXPECT_EQ(mixer->music_handle, 0u);
  EXPECT_TRUE(mixer->music.track.has_value());  // stop_all keeps the track
  ASSERT_TRUE(mixer->music_set_track(""));
  EXPECT_FALSE(mixer->music.track.has_value());
  EXPECT_TRUE(mixer->sources.empty());

  ASSERT_TRUE(mixer->music_set_track("Lush"));
  mixer->music_stop();
  EXPECT_TRUE(mixer->sources.empty());
  EXPECT_EQ(mixer->music.file, "");
}

TEST_F(MixerMusic, TheSharedMixerStartsMusicToo) {
  auto shared = mixer::Mixer::shared(std::move(*mixer));
  ASSERT_TRUE(shared->music_set_track("Lush"));
  EXPECT_EQ(shared->music_set_track("Disco").error().message,
            "music: 'Disco' is not a music track");
  ASSERT_TRUE(shared->music_set_track("Lush"));
  // Taken after the last call on the shared mixer, because this lock is held until the test ends.
  auto lock = shared->lock();
  EXPECT_NE(lock->music_handle, 0u);
  EXPECT_EQ(lock->sources.size(), 1u);
}

}  // namespace
}  // namespace bv_audio::music
