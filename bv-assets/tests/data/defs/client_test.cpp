/*
 * Parses RON text holding the game, interface and music lists and checks both what the reader
 * accepts and what comes out of it. A small helper turns a string into the whole record or an
 * error text, so malformed input is tested as a failed result. The entries that parse are then
 * turned back into flat fields, which shows the order and the indexes that later users of those
 * fields will see.
 */
#include "bv_assets/data/defs/client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv_assets::data::defs {
namespace {

using Fields = std::vector<Field>;

[[nodiscard]] tl::expected<SoundsFile, std::string> read(std::string_view text) { return from_ron<SoundsFile>(text); }

TEST(SoundsFile, AllThreeListsAreRequiredAndMayBeEmpty) {
  EXPECT_TRUE(read("(game: [], interface: [], music: [])"));
  // Both lists that are given hold valid entries, so the missing music list is the one reason left
  // for the refusal, and the error has to name it.
  const auto no_music = read(R"((game: [SoundDef(name: "a")], interface: [ClientSound(name: "b")]))");
  ASSERT_FALSE(no_music);
  EXPECT_NE(no_music.error().find("music"), std::string::npos) << no_music.error();
  EXPECT_FALSE(read("(game: [], interface: [], music: [], extra: [])"));
  EXPECT_FALSE(read("(game: [], game: [], interface: [], music: [])"));
}

TEST(SoundsFile, ListsHoldOnlyTheirOwnCases) {
  EXPECT_FALSE(read(R"((game: [], interface: [SoundDef(name: "x")], music: []))"));
  EXPECT_FALSE(read(R"((game: [ClientSound(name: "x")], interface: [], music: []))"));
  EXPECT_FALSE(read(R"((game: [MusicDef(name: "x")], interface: [], music: []))"));
  EXPECT_FALSE(read(R"((game: [], interface: [ClientSound(name: "x", loop: 1)], music: []))"));
  // Other is the open form: it takes a class name as text and free key and value pairs, so an
  // entry of class "Jingle" is accepted in the interface list.
  const auto other = read(R"((game: [], interface: [Other(class: "Jingle", name: "j", fields: [("a", "1")])], music: []))");
  ASSERT_TRUE(other) << other.error();
  const ClientObject& jingle = other->interface.front();
  EXPECT_EQ(jingle.class_name(), "Jingle");
  EXPECT_EQ(jingle.name(), "j");
  EXPECT_EQ(jingle.to_fields(), (Fields{{"a", "", "1"}}));
}

TEST(ClientObjectFields, MusicListsBecomeIndexedFieldsAfterTheNumbers) {
  const auto file = read(R"((game: [], interface: [], music: [
    MusicDef(
      name: "Lush",
      mood1: ["g1.ogg", "g2.ogg", "g3.ogg", "g4.ogg"],
      sequences1: ["1 1 2 3"],
      num_moods: 1,
      extra: [("mood20", "b1.ogg"), ("sequences20", "1 1")],
    ),
    MusicDef(name: "Quiet"),
  ]))");
  ASSERT_TRUE(file) << file.error();
  const ClientObject& lush = file->music[0];
  EXPECT_EQ(lush.class_name(), "MusicDef");
  // num_moods comes first although the text gives it after the lists. Each list element then
  // becomes a field with its position as index, counted from 0, and the extra pairs close the
  // list. Their keys stay whole, so "mood20" has an empty index and is not split into "mood2" and
  // "0".
  EXPECT_EQ(lush.to_fields(),
            (Fields{{"num_moods", "", "1"},
                    {"mood1", "0", "g1.ogg"},
                    {"mood1", "1", "g2.ogg"},
                    {"mood1", "2", "g3.ogg"},
                    {"mood1", "3", "g4.ogg"},
                    {"sequences1", "0", "1 1 2 3"},
                    {"mood20", "", "b1.ogg"},
                    {"sequences20", "", "1 1"}}));
  // Entry 4 is the fourth mood1 file with index "3", and key() joins the two parts into "mood13".
  EXPECT_EQ(lush.to_fields()[4].key(), "mood13");
  EXPECT_TRUE(file->music[1].to_fields().empty());
}

TEST(ClientObjectFields, SoundsKeepDeclarationOrderAndIgnoreTheParent) {
  const auto file = read(R"((game: [], interface: [
    ClientSoundDesc(name: "AudioGui", channel: "gui", is_streaming: 1, volume: 0.5),
    ClientSound(name: "Over", parent: "Base", preload: 1, file: "sound/ui/over.wav", description: "AudioGui"),
    ClientSound(name: "Over", preload: 1, file: "sound/ui/over.wav", description: "AudioGui"),
  ], music: []))");
  ASSERT_TRUE(file) << file.error();
  const auto& list = file->interface;
  EXPECT_EQ(list[0].class_name(), "SoundDescDef");
  // The text gives channel, is_streaming, volume, yet the fields come out as volume, is_streaming,
  // channel: the order belongs to the record, not to the input.
  EXPECT_EQ(list[0].to_fields(),
            (Fields{{"volume", "", "0.5"}, {"is_streaming", "", "1"}, {"channel", "", "gui"}}));
  EXPECT_EQ(list[1].class_name(), "SoundDef");
  EXPECT_EQ(list[1].to_fields(), (Fields{{"file", "", "sound/ui/over.wav"},
                                         {"description", "", "AudioGui"},
                                         {"preload", "", "1"}}));
  // The two entries differ in their parent alone, so equal fields prove that the parent is left
  // out.
  EXPECT_EQ(list[1].to_fields(), list[2].to_fields());
}

}  // namespace
}  // namespace bv_assets::data::defs
