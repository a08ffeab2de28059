// The power-up definition record and the pick-ups file with its weapon roll.
#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/pickups.hpp"

namespace bv_assets::data::defs {
namespace {

namespace fs = std::filesystem;

// Checks how power-up records and the pick-ups file are read, written and rejected, first on small
// texts and then on the shipped data. The record tests parse text or legacy fields straight into
// definitions and compare the fields that come back out. The file tests write one temporary
// data/pickups.ron per case and load it through both load_file and load_weapons, because the two
// loaders share that file and either half can fail it. The last tests read the real assets and pin
// the rows, names and weights, then the arithmetic of the weapon roll.
const fs::path kRoot = BV_SOURCE_DIR "/assets";

// Builds the tail of an error message as one string, so a search for it checks names, order and
// separators together. Two keys a and b give "expected one of `a`, `b`".
std::string key_list(const std::vector<std::string_view>& keys) {
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += '`';
    out += keys[i];
    out += '`';
  }
  return out;
}

// Uses key(), which joins a field's name and its index, so a field kind with index 1 is listed as
// kind1.
std::vector<std::string> names_of(const std::vector<Field>& fields) {
  std::vector<std::string> out;
  for (const Field& f : fields) out.push_back(f.key());
  return out;
}

TEST(PowerUpDefRon, UnknownKeyListsTheNineteenFieldsInOrder) {
  const auto read = from_ron<std::vector<Def>>("[PowerUpDef(name: \"X\", type: \"weapon\")]");
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("unknown field `type`"), std::string::npos) << read.error();
  // The list is matched as one run of text, so a key that is dropped, renamed or moved breaks the
  // match even when the rest are present.
  EXPECT_NE(read.error().find(key_list(
                {"name", "parent", "category", "shape", "kind", "shadow", "shadow_animation",
                 "starts_on", "min_off_ms", "max_off_ms", "sound", "sound_off", "ai_pickup",
                 "activate_sequence", "static_shadow", "behavior", "test_projectile",
                 "test_sound", "extra"})),
            std::string::npos)
      << read.error();
}

TEST(PowerUpDefRon, TestHealPadWritesItsKeysInTableOrder) {
  // Keys given out of order on purpose: the writer puts them in declaration order.
  const auto read = from_ron<std::vector<Def>>(R"([PowerUpDef(
    behavior: "PowerupTestHeal", max_off_ms: 3000, name: "PT_Heal", min_off_ms: 3000,
    starts_on: 1, parent: "Heal")])");
  ASSERT_TRUE(read) << read.error();
  const auto text = to_ron("", *read);
  ASSERT_TRUE(text) << text.error();
  // The whole text is compared, down to the trailing comma and the last newline. Numbers come back
  // without quotes and unset fields are not written at all.
  EXPECT_EQ(*text, R"(#![enable(implicit_some)]
#![enable(unwrap_variant_newtypes)]
[
  PowerUpDef(
    name: "PT_Heal",
    parent: "Heal",
    starts_on: 1,
    min_off_ms: 3000,
    max_off_ms: 3000,
    behavior: "PowerupTestHeal",
  ),
]
)");
  // The name and parent are set on this record but do not appear here: to_fields gives only the
  // other fields, again in table order.
  EXPECT_EQ(names_of(read->front().to_fields()),
            (std::vector<std::string>{"starts_on", "min_off_ms", "max_off_ms", "behavior"}));
}

TEST(PowerUpDefFields, LegacyFieldsMatchWholeKeysAndKeepRefusedFlags) {
  // Each row is a name, an index and a value, the shape in which legacy fields arrive.
  const std::vector<Field> fields{
      {"MIN_OFF_MS", "", "2500"},    // sets min_off_ms, named back in the table's case
      {"kind", "1", "weapon"},       // an index: no match, kept as kind1
      {"starts_on", "", "true"},     // a legacy flag word is no number: kept in extra
      {"Shape", "", ""},             // an empty text is a set text
      {"type", "", "health"},        // the legacy name itself is no key
  };
  const auto def = data::from_fields<PowerUpDef>("Pad", std::nullopt, fields);
  EXPECT_EQ(def.min_off_ms->text(), "2500");
  EXPECT_FALSE(def.kind);
  EXPECT_FALSE(def.starts_on);
  ASSERT_TRUE(def.shape);
  EXPECT_EQ(*def.shape, "");
  // What the table cannot take is kept in input order, under the joined key, with its text
  // unchanged. Nothing from the five rows is lost: two become typed fields and three land here.
  EXPECT_EQ(def.extra, (Pairs{{"kind1", "weapon"}, {"starts_on", "true"}, {"type", "health"}}));
  // Typed fields come first in table order, which puts shape before min_off_ms although the input
  // had them the other way round. The extra pairs follow in their own order.
  EXPECT_EQ(names_of(data::to_fields(def)),
            (std::vector<std::string>{"shape", "min_off_ms", "kind1", "starts_on", "type"}));
}

// --- the pick-ups file -----------------------------------------------------------------------

class PickupsFileLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // An output stream does not create directories, so data must exist before the first write.
    fs::create_directories(root / "data");
  }
  void write(std::string_view text) {
    // Opening without append empties the file, so a test can call this repeatedly and each text
    // replaces the last. The stream closes on return, before a loader opens the file.
    std::ofstream out(root / "data/pickups.ron", std::ios::binary);
    out << text;
  }
  bv_base::testing::TempDir tmp{"pickups"};
  // Initialised from tmp, so it has to stay declared after it: members are built in declaration
  // order.
  fs::path root = tmp.path();
};

// Only the pickups entry, without the outer parentheses, so that each test can add its own weapons
// part beside it.
constexpr std::string_view kOnePad = R"(pickups: [PowerUpDef(name: "Pad")])";

TEST_F(PickupsFileLoad, MissingWeaponsFailsTheWholeFile) {
  write(std::string("(") + std::string(kOnePad) + ")");
  const auto defs = load_file(root, "pickups");
  ASSERT_FALSE(defs);
  EXPECT_NE(defs.error().find("missing field `weapons`"), std::string::npos) << defs.error();
  // A result of 0 from rfind with start 0 means the message begins with the file's path, which
  // tells the user which file to open.
  EXPECT_EQ(defs.error().rfind((root / "data/pickups.ron").string() + ": ", 0), 0u);
  EXPECT_FALSE(load_weapons(root));

  write("(weapons: [])");
  const auto no_pickups = load_weapons(root);
  ASSERT_FALSE(no_pickups);
  EXPECT_NE(no_pickups.error().find("missing field `pickups`"), std::string::npos);
}

TEST_F(PickupsFileLoad, RowErrorsFailTheFile) {
  struct Case {
    const char* row;
    const char* message;
  };
  // Each row breaks one rule. The weight 4294967296 is 2 to the power 32, one more than a 32-bit
  // unsigned number can hold, while 2.5 and -1 fail as a fraction and a negative.
  const Case cases[] = {
      {R"((projectile: "A", sound: "B", weight: 2.5))", "not a whole number in range: 2.5"},
      {R"((projectile: "A", sound: "B", weight: -1))", "not a whole number in range: -1"},
      {R"((projectile: "A", sound: "B", weight: 4294967296))", "not a whole number in range"},
      {R"((projectile: "A", sound: "B", weight: "2"))", "expected a whole number"},
      {R"((projectile: "A", weight: 1))", "missing field `sound`"},
      {R"((sound: "B"))", "missing field `projectile`"},
      {R"((projectile: "A", sound: "B", chance: 1))",
       "unknown field `chance` in PowerUpWeapon, expected one of `projectile`, `sound`, `weight`"},
      {R"((projectile: "A", sound: "B", sound: "C"))", "duplicate field `sound`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    write(std::string("(") + std::string(kOnePad) + ", weapons: [" + c.row + "])");
    const auto weapons = load_weapons(root);
    ASSERT_FALSE(weapons);
    EXPECT_NE(weapons.error().find(c.message), std::string::npos) << weapons.error();
    // load_file returns only the definitions, yet a bad weapon row must fail it too; otherwise
    // half of a broken file would be used.
    EXPECT_FALSE(load_file(root, "pickups"));
  }
}

TEST_F(PickupsFileLoad, UnknownTopKeyListsBothKeysAndAnyDefIsAccepted) {
  write(std::string("(") + std::string(kOnePad) + ", weapons: [], extra: [])");
  const auto bad = load_weapons(root);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("expected one of `pickups`, `weapons`"), std::string::npos)
      << bad.error();

  // The keys stand in reverse order and the sound is empty; both are accepted. The pad list also
  // takes a class other than PowerUpDef.
  write(R"((weapons: [(projectile: "A", sound: "")],
            pickups: [BoostDef(name: "Pad", num_states: 1), PowerUpDef(name: "Pup")]))");
  const auto defs = load_file(root, "pickups");
  ASSERT_TRUE(defs) << defs.error();
  ASSERT_EQ(defs->size(), 2u);
  EXPECT_EQ((*defs)[0].class_name(), "BoostDef");
  const auto weapons = load_weapons(root);
  ASSERT_TRUE(weapons) << weapons.error();
  ASSERT_EQ(weapons->size(), 1u);
  // A weight left out stays unset in the record, and slots() counts it as 1.
  EXPECT_FALSE((*weapons)[0].weight);
  EXPECT_EQ((*weapons)[0].slots(), 1u);
}

TEST(PickupsShipped, WeaponRollHasTheFiveRowsAndWeights) {
  const auto weapons = load_weapons(kRoot);
  ASSERT_TRUE(weapons) << weapons.error();
  const std::vector<PowerUpWeapon> want{
      {"SpeedyProjectile", "ActivateSpeedy", 2u}, {"BounceProjectile", "ActivateBounce", 2u},
      {"SplashProjectile", "ActivateSplash", 2u}, {"ScatterProjectile", "ActivateScatter", 2u},
      {"MortarProjectile", "ActivateMortar", 1u}};
  EXPECT_EQ(*weapons, want);
  // Four rows of 2 and one of 1 add up to 9.
  EXPECT_EQ(roll_slots(*weapons), 9u);  // a mortar one time in nine
}

TEST(PickupsShipped, PickupsAreTheFivePadsWithTheirValues) {
  const auto defs = load_file(kRoot, "pickups");
  ASSERT_TRUE(defs) << defs.error();
  ASSERT_EQ(defs->size(), 5u);
  std::vector<std::string> names;
  for (const Def& def : *defs) names.emplace_back(def.name());
  EXPECT_EQ(names, (std::vector<std::string>{"BrainData", "TestPowerup", "Heal", "Reload",
                                             "DefaultGoal"}));
  // The indices used from here on rely on the order checked just above; std::get throws if the
  // record at that place is of another class.
  const auto& reload = std::get<PowerUpDef>((*defs)[3].value);
  EXPECT_EQ(names_of(data::to_fields(reload)),
            (std::vector<std::string>{"category", "shape", "kind", "shadow", "sound_off",
                                      "activate_sequence", "static_shadow"}));
  const auto& goal = std::get<PowerUpDef>((*defs)[4].value);
  // Set to an empty text is not the same as unset, so both the presence and the value are checked.
  ASSERT_TRUE(goal.sound_off);
  EXPECT_EQ(*goal.sound_off, "");
  const auto& weapon = std::get<PowerUpDef>((*defs)[1].value);
  EXPECT_EQ(weapon.kind, "weapon");
  EXPECT_EQ(weapon.starts_on->text(), "0");
  EXPECT_EQ(weapon.min_off_ms->text(), "60000");
  EXPECT_EQ(weapon.max_off_ms->text(), "90000");
  EXPECT_EQ(weapon.ai_pickup->text(), "1");
  for (const Def& def : *defs) {
    const auto& pad = std::get<PowerUpDef>(def.value);
    EXPECT_FALSE(pad.parent || pad.behavior || pad.test_projectile || pad.test_sound) << pad.name;
    EXPECT_TRUE(pad.extra.empty()) << pad.name;
  }
}

TEST(PickupsRoll, SlotsSumWithoutWrapping) {
  constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  const std::vector<PowerUpWeapon> rows{{"A", "a", most}, {"B", "b", most}, {"C", "c", 0u},
                                        {"D", "d", std::nullopt}};
  // The sum is 4294967295 + 4294967295 + 0 + 1 = 8589934591. An explicit weight of 0 adds nothing
  // while an unset one adds 1, and a 32-bit total would have wrapped.
  EXPECT_EQ(roll_slots(rows), 2ull * most + 1u);
  EXPECT_EQ(roll_slots({}), 0u);
}

}  // namespace
}  // namespace bv_assets::data::defs
