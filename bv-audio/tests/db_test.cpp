/*
 * Checks how AudioDb turns objects made of text fields into sound descriptions, profiles and music
 * tracks, and how it finds sound files on disk. The tests feed a database through set_object and
 * read the result back by name, mostly as tables of a text and the value it must give. The parsers
 * atof and channel are also called directly. Only the file lookup test needs a real directory,
 * which it fills before it builds the database over it.
 */
#include "bv_audio/db.hpp"

#include <gtest/gtest.h>

#include <bv_audio/testing/sound_files.hpp>
#include <bv_base/testing/temp_dir.hpp>

namespace bv_audio::db {
namespace {

Fields fields(std::initializer_list<std::pair<std::string, std::string>> pairs) {
  return Fields{{pairs.begin(), pairs.end()}};
}

// A database holding one object of the class named "x", with the key set to the text or absent.
AudioDb one_object(std::string_view class_name, const char* key, std::optional<const char*> text) {
  AudioDb db;
  Fields f;
  // An absent key and an empty text are different cases: the first keeps the field's default, the
  // second is parsed.
  if (text) f.pairs.emplace_back(key, *text);
  EXPECT_TRUE(db.set_object(class_name, "x", f));
  return db;
}

TEST(AudioDbAtof, ReadsTheLongestNumberPrefix) {
  // Reading stops at the first character that doesn't fit and keeps what came before. A signed
  // exponent doesn't fit, so "1e-5" is 1, while "1e3" is 1000. A text with no leading number gives
  // 0, and "1e99" comes out as 1e9.
  const struct {
    const char* text;
    float want;
  } cases[] = {{"0.6", 0.6f}, {" 50", 50.0f}, {"1.5x", 1.5f}, {".5", 0.5f},  {"-2", -2.0f},
               {"+3", 3.0f},  {"1e3", 1000.0f}, {"1e-5", 1.0f}, {"e5", 0.0f}, {"abc", 0.0f},
               {"", 0.0f},    {"-", 0.0f},     {"1e", 1.0f},   {"1..2", 1.0f}, {"1e99", 1e9f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(atof(c.text), c.want) << c.text;
}

TEST(AudioDbChannel, NamesNumbersAndInvalidTexts) {
  // Unlike atof, the whole text must be a number or a known name: "3x" has no channel. Names match
  // in any letter case with spaces around them. Numbers above 31 become 31, but 4294967296, one
  // past the 32-bit range, gives no value instead of wrapping to 0.
  const struct {
    const char* text;
    std::optional<std::uint32_t> want;
  } cases[] = {{"MUSIC", 4u}, {"  sim ", 2u},       {"7", 7u},           {"99", 31u},
               {"-1", {}},    {"+3", 3u},           {"loud", {}},        {"", {}},
               {"gui", 1u},   {"4294967296", {}},   {"3x", {}},          {"message", 3u}};
  for (const auto& c : cases) EXPECT_EQ(channel(c.text), c.want) << c.text;
}

TEST(AudioDb, DescriptionKeysAndDefaults) {
  AudioDb db;
  ASSERT_TRUE(db.set_object("SoundDescDef", "Full",
                            fields({{"volume", "0.2"},
                                    {"Volume", "0.8"},
                                    {"reference_distance", "5"},
                                    {"max_distance", "200"},
                                    {"cone_inside_angle", "90"},
                                    {"cone_outside_angle", "180"},
                                    {"cone_outside_volume", "0.25"},
                                    {"cone_vector", "0 1"},
                                    {"channel", "sim"},
                                    {"is_looping", "TRUE"},
                                    {"is_streaming", "0.5"},
                                    {"is_3d", "yes"}})));
  // Looked up in lower case, yet the name keeps the spelling of its definition.
  const SoundDesc d = *db.description("full");
  EXPECT_EQ(d.name, "Full");
  EXPECT_FLOAT_EQ(d.volume, 0.8f);  // the last occurrence, whatever its letter case
  EXPECT_FLOAT_EQ(d.reference_distance, 5.0f);
  EXPECT_FLOAT_EQ(d.max_distance, 200.0f);
  EXPECT_FLOAT_EQ(d.cone_inside_angle, 90.0f);
  EXPECT_FLOAT_EQ(d.cone_outside_angle, 180.0f);
  EXPECT_FLOAT_EQ(d.cone_outside_volume, 0.25f);
  EXPECT_EQ(d.cone_vector, (Vec3{0, 1, 0}));
  EXPECT_EQ(d.channel, 2u);
  EXPECT_TRUE(d.is_looping);
  EXPECT_TRUE(d.is_streaming);
  EXPECT_FALSE(d.is_3d);

  ASSERT_TRUE(db.set_object("SoundDescDef", "Empty", {}));
  // An object without fields must equal a default SoundDesc in all but its name, so a changed
  // default in the parser or in the struct shows up here.
  SoundDesc defaults;
  defaults.name = "Empty";
  EXPECT_EQ(*db.description("EMPTY"), defaults);
}

TEST(AudioDb, ConeVectorTexts) {
  // Missing components become 0 and extra ones are dropped. An absent key gives the default {0, 0,
  // 1}, while an empty text is parsed and gives {0, 0, 0}.
  const struct {
    std::optional<const char*> text;
    Vec3 want;
  } cases[] = {{"0 1", {0, 1, 0}}, {"1 2 3 4", {1, 2, 3}}, {std::nullopt, {0, 0, 1}},
               {"", {0, 0, 0}},    {" 2\t-1 ", {2, -1, 0}}};
  for (const auto& c : cases) {
    EXPECT_EQ(one_object("SoundDescDef", "cone_vector", c.text).description("x")->cone_vector,
              c.want)
        << c.text.value_or("(absent)");
  }
}

TEST(AudioDb, FlagTexts) {
  // A flag is true for the word "true" in any letter case or for a number other than 0, so "0.5"
  // counts and "yes" doesn't. The word is not trimmed: " true" is false.
  const struct {
    std::optional<const char*> text;
    bool want;
  } cases[] = {{"TRUE", true}, {"1", true},   {"0.5", true},  {"yes", false},
               {std::nullopt, false}, {" true", false}, {"0", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(one_object("SoundDef", "preload", c.text).profile("x")->preload, c.want)
        << c.text.value_or("(absent)");
  }
}

TEST(AudioDb, RedefinitionReplacesInPlaceAndClassesAreCaseInsensitive) {
  AudioDb db;
  ASSERT_TRUE(db.set_object("SoundDescDef", "AudioGui", fields({{"volume", "0.1"}})));
  ASSERT_TRUE(db.set_object("SoundDescDef", "Other", {}));
  ASSERT_TRUE(db.set_object("sounddescdef", "AUDIOGUI", fields({{"volume", "0.9"}})));
  // The third call replaced the first object at index 0 and took over its new spelling; "Other"
  // stays behind it, so the order of first definition holds.
  ASSERT_EQ(db.descriptions().size(), 2u);
  EXPECT_EQ(db.descriptions()[0].name, "AUDIOGUI");
  EXPECT_FLOAT_EQ(db.descriptions()[0].volume, 0.9f);

  EXPECT_TRUE(db.set_object("SOUNDDEF", "Boom", fields({{"file", "a.wav"}})));
  // A class the database doesn't take returns false and leaves the stored profile alone, so the
  // file is still a.wav.
  EXPECT_FALSE(db.set_object("ClientSound", "Boom", fields({{"file", "b.wav"}})));
  EXPECT_EQ(db.profile("boom")->file, "a.wav");
}

TEST(AudioDb, ProfileDescriptionFallsBackToTheDefault) {
  AudioDb db;
  ASSERT_TRUE(db.set_object("SoundDescDef", "AudioDefault3dMed",
                            fields({{"is_3d", "1"}, {"channel", "3"}})));
  ASSERT_TRUE(db.set_object("SoundDef", "Known", fields({{"description", "AudioDefault3DMed"}})));
  // An unknown description name doesn't stop the profile from being stored; the name is looked up
  // when profile_description is called.
  ASSERT_TRUE(db.set_object("SoundDef", "Lost", fields({{"description", "NoSuchDesc"}})));
  EXPECT_EQ(db.profile_description(*db.profile("Known")).name, "AudioDefault3dMed");
  EXPECT_EQ(db.description("audiodefault3dmed")->channel, 3u);
  // The fallback is a plain SoundDesc{}, not the "AudioDefault3dMed" object defined above, which
  // has is_3d and channel 3 set.
  EXPECT_EQ(db.profile_description(*db.profile("Lost")), SoundDesc{});
}

TEST(AudioDb, MusicTrackKeys) {
  AudioDb db;
  ASSERT_TRUE(db.set_object("MusicDef", "Lush",
                            fields({{"mood10", "g1.ogg"},
                                    {"mood12", "g3.ogg"},
                                    {"mood32", "x.ogg"},
                                    {"sequences11", "1 2"},
                                    {"urgent_mood", "2"},
                                    {"num_moods", "2.9"},
                                    {"k1", "ignored"}})));
  const MusicTrack t = *db.music("LUSH");
  // The first digit of a key counts from 1 and the second from 0: "mood10" is files[0][0],
  // "mood32" is files[2][2] and "sequences11" is sequences[0][1].
  EXPECT_EQ(t.files[0][0], "g1.ogg");
  EXPECT_EQ(t.files[0][1], "");
  EXPECT_EQ(t.files[0][2], "g3.ogg");
  EXPECT_EQ(t.files[2][2], "x.ogg");
  EXPECT_EQ(t.sequences[0][1], "1 2");
  EXPECT_EQ(t.urgent_mood, "2");
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(t.num_moods, 2);

  // Negative counts are kept, and a number too large for 32 bits stops at 2147483647.
  const struct {
    std::optional<const char*> text;
    std::int32_t want;
  } moods[] = {{"-1", -1}, {std::nullopt, 0}, {"1e20", 2147483647}, {"x", 0}};
  for (const auto& c : moods) {
    EXPECT_EQ(one_object("MusicDef", "num_moods", c.text).music("x")->num_moods, c.want)
        << c.text.value_or("(absent)");
  }
}

TEST(AudioDbResolve, FindsFilesInAnyCaseAndSwapsTheExtension) {
  bv_base::testing::TempDir dir("audio-db");
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  testing::write_file(dir / "Sounds" / "Tanks" / "Boom.ogg", bytes);
  testing::write_file(dir / "Sounds" / "click.wav", bytes);
  // A directory with a sound file's name, for the check below that it is not taken for a file.
  std::filesystem::create_directories(dir / "Sounds" / "folder.wav");
  const AudioDb db(dir.path());

  // Backslashes, letter case and the extension all differ from the stored path: with no boom.wav
  // there, the .ogg beside it is found. The next check swaps the other way and adds a leading
  // slash.
  EXPECT_EQ(db.resolve_file("sounds\\tanks\\boom.wav"), dir / "Sounds" / "Tanks" / "Boom.ogg");
  EXPECT_EQ(db.resolve_file("/sounds/CLICK.ogg"), dir / "Sounds" / "click.wav");
  EXPECT_EQ(db.resolve_file("./sounds/click.wav"), dir / "Sounds" / "click.wav");
  // Only .wav and .ogg stand in for each other; an .mp3 name doesn't find click.wav.
  EXPECT_EQ(db.resolve_file("sounds/click.mp3"), std::nullopt);
  EXPECT_EQ(db.resolve_file("sounds/missing"), std::nullopt);
  // Only files are sound files; names never leave the asset tree.
  EXPECT_EQ(db.resolve_file(""), std::nullopt);
  EXPECT_EQ(db.resolve_file("sounds/folder.wav"), std::nullopt);
  // ".." is refused even where the path would end at an existing file inside the tree.
  EXPECT_EQ(db.resolve_file("sounds/../sounds/click.wav"), std::nullopt);
  EXPECT_EQ(db.resolve_file("sounds\\..\\..\\etc\\passwd"), std::nullopt);
}

}  // namespace
}  // namespace bv_audio::db
