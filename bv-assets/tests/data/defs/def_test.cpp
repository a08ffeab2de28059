/*
 * Builds definitions along two paths, from loose class, name, parent and field values and from RON
 * text, and checks which typed or generic case each one lands in. A class name together with its
 * datablock flag picks the case, and whatever matches no typed case is kept as a generic record
 * with its pairs. The last test feeds such definitions into a DefSet, where parents are resolved
 * at the moment of declaring, so a parent has to be declared before its child.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/defset.hpp"

namespace bv_assets::data::defs {
namespace {

TEST(DefFromFields, ClassMatchesInAnyCaseWhenTheFlagMatches) {
  // The class is given in lower case, but class_name() reports "SoundDef", the spelling of the
  // case and not that of the input.
  const Def sound = Def::from_fields("sounddef", "Boom", std::string("Base"), true, {});
  ASSERT_TRUE(std::holds_alternative<SoundDef>(sound.value));
  const auto& record = std::get<SoundDef>(sound.value);
  EXPECT_EQ(record, (SoundDef{"Boom", std::string("Base"), {}, {}, {}, {}}));
  EXPECT_EQ(sound.class_name(), "SoundDef");
  EXPECT_TRUE(sound.datablock());
  EXPECT_EQ(sound.name(), "Boom");
  EXPECT_EQ(sound.parent(), "Base");
}

TEST(DefFromFields, TankAiIsTypedOnlyAsAnObjectInstance) {
  // The second field has a separate index, which shows below how name and index are joined when
  // the pairs are kept generically.
  const std::vector<Field> fields{{"aim", "", "0.5"}, {"Unknown", "1", "x"}};
  const Def instance = Def::from_fields("TankAiDef", "Driver", std::nullopt, false, fields);
  ASSERT_TRUE(std::holds_alternative<TankAiDef>(instance.value));
  EXPECT_EQ(std::get<TankAiDef>(instance.value).aim->text(), "0.5");
  EXPECT_FALSE(instance.datablock());

  // Same class, name and fields as above, with just the flag turned to true. That alone moves the
  // result from TankAiDef to Generic, so the flag is part of the match.
  const Def datablock = Def::from_fields("TankAiDef", "Driver", std::nullopt, true, fields);
  ASSERT_TRUE(std::holds_alternative<Generic>(datablock.value));
  const auto& other = std::get<Generic>(datablock.value);
  EXPECT_EQ(other.class_name, "TankAiDef");
  EXPECT_TRUE(other.def);
  // A generic record stores joined keys: name "Unknown" with index "1" becomes "Unknown1".
  EXPECT_EQ(other.fields, (Pairs{{"aim", "0.5"}, {"Unknown1", "x"}}));
  EXPECT_EQ(datablock.class_name(), "TankAiDef");
  EXPECT_TRUE(datablock.datablock());
}

TEST(DefFromFields, TypedClassWithTheWrongFlagOrUnknownClassIsKeptVerbatim) {
  // The reverse of the tank driver: TankDef is typed as a datablock, so asking for an instance
  // gives a Generic that remembers the false flag.
  const Def tank = Def::from_fields("TankDef", "T", std::nullopt, false, {});
  ASSERT_TRUE(std::holds_alternative<Generic>(tank.value));
  EXPECT_FALSE(std::get<Generic>(tank.value).def);
  EXPECT_FALSE(tank.parent().has_value());

  // "Size" and "SIZE" are the same key in another case. The generic record keeps the last one with
  // its own spelling and place, so the result is colour, then SIZE with "2".
  const std::vector<Field> fields{{"Size", "", "1"}, {"colour", "", "red"}, {"SIZE", "", "2"}};
  // The names cover an unknown class in mixed case, a typed name with a letter added behind or in
  // front, and a class of the client lists. The spelling has to survive unchanged in each.
  for (const char* cls : {"wIsP", "TankDefX", "XTankDef", "MusicDef"}) {
    const Def def = Def::from_fields(cls, "n", std::nullopt, true, fields);
    ASSERT_TRUE(std::holds_alternative<Generic>(def.value)) << cls;
    EXPECT_EQ(def.class_name(), cls);
    EXPECT_EQ(std::get<Generic>(def.value).fields, (Pairs{{"colour", "red"}, {"SIZE", "2"}}));
    EXPECT_EQ(def.to_fields(),
              (std::vector<Field>{{"colour", "", "red"}, {"SIZE", "", "2"}}));
  }
}

TEST(DefFromFields, EveryCaseNameBuildsItsOwnCase) {
  // Walks the indexes below other_index, so a case added there is covered without a change here.
  // Each name is passed with the flag of its own case, since the wrong flag would give a Generic.
  for (std::size_t i = 0; i < Def::other_index; ++i) {
    const Def def = Def::from_fields(Def::case_names[i], "n", std::nullopt, Def::case_datablock(i), {});
    EXPECT_EQ(def.value.index(), i) << Def::case_names[i];
    EXPECT_EQ(def.class_name(), Def::case_names[i]);
  }
}

TEST(DefRon, ReadsCasesByExactNameAndWritesThemBack) {
  const auto list = from_ron<std::vector<Def>>(R"([
    TankDef(name: "LightTank", parent: "MediumTank"),
    Other(class: "Wisp", fields: [("position", "1 2 3")]),
    Other(class: "Thing", name: "x", def: true),
  ])");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].class_name(), "TankDef");
  EXPECT_EQ((*list)[0].parent(), "MediumTank");
  // The Wisp entry has no name in the text; that reads as an empty string, while a missing parent
  // reads as no value.
  EXPECT_EQ((*list)[1].name(), "");
  EXPECT_FALSE((*list)[1].parent().has_value());
  EXPECT_EQ((*list)[1].to_fields(), (std::vector<Field>{{"position", "", "1 2 3"}}));
  EXPECT_TRUE((*list)[2].datablock());

  const auto text = to_ron("", *list);
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find("  TankDef(\n    name: \"LightTank\",\n    parent: \"MediumTank\",\n  ),"),
            std::string::npos)
      << *text;
  // Reading the written text again must give equal definitions, so nothing may be lost or
  // reordered on the way out.
  const auto again = from_ron<std::vector<Def>>(*text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *list);
}

TEST(DefRon, RefusesWrongCaseNamesAndOtherWithoutClass) {
  // Unlike from_fields, the reader compares case names exactly. The last two texts use a correct
  // case name and fail for other reasons: Other without its class, and SoundDef with a key it does
  // not have.
  for (const char* text : {"[tankdef(name: \"x\")]", "[TANKDEF()]", "[Generic(class: \"x\")]",
                           "[other(class: \"x\")]", "[Other(name: \"x\")]",
                           "[SoundDef(loop: 1)]"}) {
    EXPECT_FALSE(from_ron<std::vector<Def>>(text)) << text;
  }
  const auto unknown = from_ron<std::vector<Def>>("[Tankdef(name: \"x\")]");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().find("Tankdef"), std::string::npos) << unknown.error();
}

TEST(DefSetDeclareDef, UsesTheCaseClassTheRecordFlagAndTheParent) {
  DefSet set;
  ASSERT_TRUE(set.declare_def(Def::from_fields("TankDef", "Medium", std::nullopt, true,
                                               std::vector<Field>{{"max_speed", "", "12"}, {"x", "2", "y"}})));
  // The class and the parent are written in lower case on purpose; both still have to find the
  // entries declared as TankDef and Medium.
  ASSERT_TRUE(set.declare_def(Def::from_fields("tankdef", "Light", std::string("medium"), true,
                                               std::vector<Field>{{"turn_rate", "", "2"}})));
  const auto light = set.get("light");
  ASSERT_TRUE(light);
  EXPECT_EQ(light->class_name, "TankDef");
  // Light starts with a copy of the parent's max_speed and x2, the latter joined from name "x" and
  // index "2", and then appends its own turn_rate.
  EXPECT_EQ(light->fields, (Pairs{{"max_speed", "12"}, {"x2", "y"}, {"turn_rate", "2"}}));

  // Tank drivers are instances: a second one of the same name is a new entry.
  const Def ai = Def::from_fields("TankAiDef", "Driver", std::nullopt, false, {});
  ASSERT_TRUE(set.declare_def(ai));
  ASSERT_TRUE(set.declare_def(ai));
  EXPECT_EQ(set.size(), 4u);

  // An unmodelled instance class that does not end in "def" is refused.
  EXPECT_FALSE(set.declare_def(Def::from_fields("SimGroup", "G", std::nullopt, false, {})));
  // With the datablock flag the same class is accepted, as the ending is checked for instances.
  // The next call finds G again and updates it, so the size goes from 4 to 5 and not to 6.
  EXPECT_TRUE(set.declare_def(Def::from_fields("SimGroup", "G", std::nullopt, true, {})));
  EXPECT_TRUE(set.declare_def(Def::from_fields("SimGroup", "G", std::nullopt, true,
                                               std::vector<Field>{{"k", "", "v"}})));
  EXPECT_EQ(set.size(), 5u);
  EXPECT_EQ(set.get("G")->class_name, "SimGroup");
}

}  // namespace
}  // namespace bv_assets::data::defs
