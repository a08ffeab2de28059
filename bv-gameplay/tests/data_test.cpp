/*
 * Builds game data from small sets of scene objects and checks the resulting tables, references
 * and errors. The usual path is a list of objects through build, then find for a name's Ref and
 * get for its record, with unresolved names collected in errors instead of stopping the build.
 * Weapon entries take a second path into a flat list of roll slots. The last test loads the
 * definition files from disk and expects no errors from them.
 */
#include "bv_gameplay/data.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/testing/scene_object.hpp"
#include "bv_assets/data/defs/defset.hpp"

namespace bv_gameplay::data {
namespace {

using Fields = std::vector<SceneObject::Pair>;
using bv_assets::testing::scene_object;

// The pointers refer to the caller's objects, which have to live until the build returns. A braced
// list in the call does, as its temporaries last to the end of the full expression.
GameData build(const std::vector<SceneObject>& objects, const std::vector<WeaponEntry>& weapons = {}) {
  std::vector<const SceneObject*> ptrs;
  // Taking each object by reference matters: with a copy, each pointer would refer to a loop
  // variable that is already gone.
  for (const auto& o : objects) ptrs.push_back(&o);
  return GameData::build(ptrs, weapons);
}

// Sets no kind, so comparisons built on it expect the kind that DataError has by default.
DataError undeclared(std::string def, std::string target, std::string key) {
  return DataError{std::move(def), std::move(target), std::move(key)};
}

TEST(GameDataTables, NamesDifferingInCaseAreOneRecordAtTheFirstPosition) {
  // "SCOUT" takes over the record at index 0, with its own spelling and damage scale, while
  // "Other" stays at index 1. Keys and reference targets ignore case too, so "FX" naming "fx1"
  // finds "Fx1".
  const GameData g = build({
      scene_object("TankFxDef", "Fx1"),
      scene_object("TankDef", "Scout", {{"damage_scale", "1"}, {"fx", "Missing"}}),
      scene_object("TankDef", "Other"),
      scene_object("TankDef", "SCOUT", {{"damage_scale", "2"}, {"FX", "fx1"}}),
  });
  ASSERT_EQ(g.tanks.size(), 2u);
  const auto ref = g.tanks.find("scout");
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->index(), 0u);
  const TankDef* tank = g.tanks.get(*ref);
  ASSERT_NE(tank, nullptr);
  EXPECT_EQ(tank->name, "SCOUT");
  EXPECT_EQ(tank->damage_scale, 2.0f);
  EXPECT_EQ(tank->fx, g.tank_fxs.find("Fx1"));
  // The first definition's unresolved reference is still reported.
  EXPECT_EQ(g.errors, (std::vector<DataError>{undeclared("Scout", "Missing", "fx")}));
}

TEST(GameDataTables, ClassNamesMatchIgnoringCaseOnly) {
  struct Case {
    const char* cls;
    bool is_tank;
  };
  // The whole class name has to match: one letter more or less, or a leading space, makes it a
  // different class.
  const Case cases[] = {
      {"TankDef", true}, {"tankdef", true}, {"TANKDEF", true},
      {"TankDefs", false}, {"TankDe", false}, {" TankDef", false},
  };
  for (const auto& c : cases) {
    const GameData g = build({scene_object(c.cls, "T")});
    EXPECT_EQ(g.tanks.size(), c.is_tank ? 1u : 0u) << c.cls;
  }
}

TEST(GameDataTables, DefinitionsWithoutNameOrOfOtherClassesAreLeftOut) {
  // Both the nameless tank and the unknown class are skipped without an error, so a missing name
  // is not reported anywhere in the result.
  const GameData g = build({scene_object("TankDef", ""), scene_object("Group", "G"), scene_object("MarkerDef", "M")});
  EXPECT_EQ(g.tanks.size(), 0u);
  EXPECT_EQ(g.markers.size(), 1u);
  EXPECT_TRUE(g.errors.empty());
}

TEST(GameDataTables, ReferencesAreTrimmedAndEmptyOnesAreNoError) {
  // Blanks and tabs around a target are cut before the lookup. If nothing is left, as for B and C,
  // the field stays empty and counts as not given.
  const GameData g = build({
      scene_object("ProjectileDef", "Shell"),
      scene_object("TankDef", "A", {{"default_projectile", " \tShell  "}}),
      scene_object("TankDef", "B", {{"default_projectile", ""}}),
      scene_object("TankDef", "C", {{"default_projectile", "   "}}),
  });
  EXPECT_EQ(g.tanks.get(g.tanks.find("A"))->default_projectile, g.projectiles.find("Shell"));
  EXPECT_FALSE(g.tanks.get(g.tanks.find("B"))->default_projectile);
  EXPECT_FALSE(g.tanks.get(g.tanks.find("C"))->default_projectile);
  EXPECT_TRUE(g.errors.empty());
}

TEST(GameDataTables, ReferenceToAnotherClassIsUndeclared) {
  // "Misc" exists, but as a TankMiscDef. The fx field looks among TankFxDef records, so a matching
  // name in another table does not help.
  const GameData g = build({scene_object("TankMiscDef", "Misc"), scene_object("TankDef", "T", {{"fx", "Misc"}})});
  EXPECT_FALSE(g.tanks.get(g.tanks.find("T"))->fx);
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_EQ(g.errors[0], undeclared("T", "Misc", "fx"));
  EXPECT_EQ(g.errors[0].text(), "T: fx names \"Misc\", which is not declared");
}

TEST(GameDataTables, ErrorTextQuotesTheTargetWithEscapes) {
  EXPECT_EQ(undeclared("P", "a\"b\\c\x01", "emitter").text(),
            "P: emitter names \"a\\\"b\\\\c\\u{1}\", which is not declared");
}

TEST(GameDataTables, ErrorsComeInResolutionOrderWithTheRulesSpelling) {
  // The projectile's fields are written in the reverse of the expected error order, which shows
  // that the order comes from the resolving code and not from the data.
  const GameData g = build({
      scene_object("ProjectileDef", "P",
          {{"fire_sound", "s"}, {"emitter", "e"}, {"reticle", "r"}, {"other_explosion", "x4"},
           {"bounce_explosion", "x3"}, {"own_tank_explosion", "x2"}, {"tank_explosion", "x1"}}),
      scene_object("VolcanoDef", "V", {{"projectile", "nope"}}),
      scene_object("TankDef", "T", {{"camera", "cam"}}),
  });
  // The key in an error is the spelling of the rule that looked it up: the data says "projectile"
  // and "camera", the errors say "Projectile" and "Camera".
  const std::vector<DataError> want{
      undeclared("P", "x1", "tank_explosion"),  undeclared("P", "x2", "own_tank_explosion"),
      undeclared("P", "x3", "bounce_explosion"), undeclared("P", "x4", "other_explosion"),
      undeclared("P", "r", "reticle"),           undeclared("P", "e", "emitter"),
      undeclared("P", "s", "fire_sound"),        undeclared("V", "nope", "Projectile"),
      undeclared("T", "cam", "Camera"),
  };
  EXPECT_EQ(g.errors, want);
}

TEST(GameDataTables, NumberFlagAndTextRules) {
  struct Case {
    const char* name;
    Fields fields;
    float volume;
    bool looping;
  };
  // A missing key and an empty value differ: volume is 1 when absent but 0 when present and empty.
  // Flags are read as numbers, so "true" has no digits and means off, while "2x" reads as 2 and
  // means on.
  const std::vector<Case> cases{
      {"missing keys take the defaults", {}, 1.0f, false},
      {"empty value reads as 0", {{"volume", ""}, {"is_looping", ""}}, 0.0f, false},
      {"no number reads as 0", {{"volume", "loud"}, {"is_looping", "true"}}, 0.0f, false},
      {"numeric prefix", {{"volume", " 0.25dB"}, {"is_looping", "2x"}}, 0.25f, true},
      {"key case ignored", {{"VOLUME", "0.5"}, {"Is_Looping", "1"}}, 0.5f, true},
      {"zero written as a fraction", {{"is_looping", "0.000"}}, 1.0f, false},
  };
  for (const auto& c : cases) {
    const GameData g = build({scene_object("SoundDescDef", "D", c.fields)});
    const SoundDescDef* d = g.sound_descs.get(g.sound_descs.find("D"));
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_EQ(d->volume, c.volume) << c.name;
    EXPECT_EQ(d->is_looping, c.looping) << c.name;
  }
  // Plain text fields are trimmed like references, here by two spaces in front and a space and a
  // tab behind.
  const GameData g = build({scene_object("ParticleDef", "P", {{"texture", "  smoke.png \t"}})});
  EXPECT_EQ(g.particles.get(g.particles.find("P"))->texture, "smoke.png");
}

TEST(GameDataTables, RoundsTruncateTowardZeroAndSaturate) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  // The fraction is cut off, so -3.5 gives -3 and not -4. Values outside the 32-bit range stop at
  // its ends, even 1e400, which is too large for a double.
  const Case cases[] = {
      {"2.9", 2},
      {"-3.5", -3},
      {"1e3", 1000},
      {"1e10", std::numeric_limits<std::int32_t>::max()},
      {"-1e10", std::numeric_limits<std::int32_t>::min()},
      {"1e400", std::numeric_limits<std::int32_t>::max()},
      {"x", 0},
  };
  for (const auto& c : cases) {
    const GameData g = build({scene_object("ProjectileDef", "P", {{"rounds", c.text}})});
    EXPECT_EQ(g.projectiles.get(g.projectiles.find("P"))->rounds, c.want) << c.text;
  }
}

TEST(GameDataTables, EmitterParticlesSplitAtBlanksAndTabs) {
  // A run of blanks and tabs counts as one separator, and the trailing blank adds no empty name. A
  // comma is no separator, so "Smoke,Spark" is looked up as one name and fails.
  const GameData g = build({
      scene_object("ParticleDef", "Spark"),
      scene_object("ParticleDef", "Smoke"),
      scene_object("EmitterDef", "Two", {{"particles", "Smoke  \tspark "}}),
      scene_object("EmitterDef", "Comma", {{"particles", "Smoke,Spark"}}),
  });
  // The list keeps the order of the field: Smoke comes first although Spark was declared first.
  EXPECT_EQ(g.emitters.get(g.emitters.find("Two"))->particles,
            (std::vector{*g.particles.find("Smoke"), *g.particles.find("Spark")}));
  EXPECT_TRUE(g.emitters.get(g.emitters.find("Comma"))->particles.empty());
  EXPECT_EQ(g.errors, (std::vector{undeclared("Comma", "Smoke,Spark", "particles")}));
}

TEST(GameDataTables, TankFxSoundsFollowKeyOrder) {
  // The engine sound is written before the fire sound but comes after it in the result. A target
  // that is missing or empty leaves no gap in the list, so a position in it does not tell which
  // key it came from.
  const GameData g = build({
      scene_object("SoundDef", "Fire"),
      scene_object("SoundDef", "Engine"),
      scene_object("TankFxDef", "Fx",
          {{"engine_sound_b", "Engine"}, {"dry_fire_sound", "Gone"}, {"fire_sound", "Fire"},
           {"loose_head_sound", ""}}),
  });
  EXPECT_EQ(g.tank_fxs.get(g.tank_fxs.find("Fx"))->sounds,
            (std::vector{*g.sounds.find("Fire"), *g.sounds.find("Engine")}));
  EXPECT_EQ(g.errors, (std::vector{undeclared("Fx", "Gone", "dry_fire_sound")}));
}

TEST(GameDataTables, TankTierFromTheName) {
  struct Case {
    const char* name;
    std::optional<TankTier> want;
  };
  // The search is case-sensitive and finds the word anywhere in the name. Silver and Gold win over
  // Boss wherever they stand, so "BossSilverTank" is Silver.
  const Case cases[] = {
      {"BossSilverTank", TankTier::Silver},
      {"GoldBoss", TankTier::Gold},
      {"BronzeLight", TankTier::Bronze},
      {"BabyBoss", TankTier::Boss},
      {"bronze_light", std::nullopt},
      {"Scout", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tank_tier_of(c.name), c.want) << c.name;
    const GameData g = build({scene_object("TankDef", c.name)});
    // Reads the record by position, as the build holds a single tank at index 0.
    EXPECT_EQ(g.tanks.defs.at(0).tier, c.want) << c.name;
  }
}

TEST(GameDataTables, PickupKindOfBehaviorAndKind) {
  struct Case {
    const char* behavior;
    const char* kind;
    PickupKind want;
  };
  // A known behavior wins over the kind, so a test heal stays one even with kind "weapon". With an
  // empty behavior the kind decides, and it has to match in full: "healthy" is not "health".
  const Case cases[] = {
      {"powerupTESTheal", "weapon", PickupKind::TestHeal},
      {"PowerupTestCartridge", "health", PickupKind::TestCartridge},
      {"PowerupTestRandom", "", PickupKind::TestRandom},
      {"", "BRAIN", PickupKind::Brain},
      {"", "Weapon", PickupKind::Weapon},
      {"", "health", PickupKind::Health},
      {"", "ammo", PickupKind::Ammo},
      {"", "goal", PickupKind::Goal},
      {"Other", "healthy", PickupKind::Other},
      {"", "", PickupKind::Other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pickup_kind_of(c.behavior, c.kind), c.want) << c.behavior << "/" << c.kind;

  // Trimming happens on the way through the build, so the padded behavior is still recognized.
  const GameData g = build({
      scene_object("PowerUpDef", "Cart", {{"behavior", " PowerupTestCartridge "}, {"kind", "health"}}),
      scene_object("PowerUpDef", "None"),
  });
  EXPECT_EQ(g.pickups.get(g.pickups.find("Cart"))->kind, PickupKind::TestCartridge);
  EXPECT_EQ(g.pickups.get(g.pickups.find("None"))->kind, PickupKind::Other);
}

TEST(GameDataTables, BallPracticeSwitchAndSounds) {
  // Objects of class FlagDef fill the balls table.
  const GameData g = build({
      scene_object("SoundDef", "Thud"),
      scene_object("FlagDef", "Ball", {{"practice", "1"}, {"snag_sound", "thud"}}),
      scene_object("FlagDef", "Plain"),
  });
  const BallDef* ball = g.balls.get(g.balls.find("ball"));
  ASSERT_NE(ball, nullptr);
  EXPECT_TRUE(ball->practice);
  EXPECT_EQ(ball->snag_sound, g.sounds.find("Thud"));
  EXPECT_FALSE(g.balls.get(g.balls.find("Plain"))->practice);
}

TEST(GameDataTables, FindAndGetStayInsideTheTable) {
  const GameData g = build({scene_object("MarkerDef", "M")});
  EXPECT_FALSE(g.markers.find(""));
  // A direct lookup does not trim, unlike a reference field, so callers have to pass the bare
  // name.
  EXPECT_FALSE(g.markers.find("M "));
  EXPECT_FALSE(g.tanks.find("M"));
  EXPECT_NE(g.markers.get(Ref<MarkerDef>{0}), nullptr);
  // A Ref from another build that lies past this table reads as no record.
  EXPECT_EQ(g.markers.get(Ref<MarkerDef>{1}), nullptr);
  EXPECT_EQ(g.markers.get(Ref<MarkerDef>{65535}), nullptr);
  // An empty optional gives null, which is why the result of find can go straight into get.
  EXPECT_EQ(g.markers.get(std::optional<Ref<MarkerDef>>{}), nullptr);
}

TEST(GameDataTables, WeaponWeightsFillConsecutiveSlots) {
  // Each entry takes as many slots in a row as its weight, so a uniform pick over the slots
  // follows the weights.
  const std::vector<SceneObject> objects{scene_object("ProjectileDef", "Big"), scene_object("ProjectileDef", "Small"),
                                         scene_object("SoundDef", "Click")};
  // The entries with slots give 2 + 1 + 1 = 4. Weight 0 adds nothing and is no error. Ghost has no
  // projectile, so it is dropped before its sound "Nothing" is looked up. "Quiet" is reported, yet
  // Small keeps its slot without a sound. " Big" fails because names are not trimmed here.
  const GameData g = build(objects, {
                                        {"Big", "Click", 2},
                                        {"small", "", 1},
                                        {"Big", "", 0},
                                        {"Ghost", "Nothing", 3},
                                        {"Small", "Quiet", 1},
                                        {" Big", "", 1},
                                    });
  const auto big = *g.projectiles.find("Big");
  const auto small = *g.projectiles.find("Small");
  const auto click = g.sounds.find("Click");
  EXPECT_EQ(g.weapons, (std::vector<Weapon>{{big, click}, {big, click}, {small, {}}, {small, {}}}));
  EXPECT_EQ(g.errors, (std::vector{undeclared("power-up weapons", "Ghost", "projectile"),
                                   undeclared("power-up weapons", "Quiet", "sound"),
                                   undeclared("power-up weapons", " Big", "projectile")}));
}

TEST(GameDataTables, WeaponEntryOfAFileRow) {
  bv_assets::data::defs::PowerUpWeapon row{"Shell", "Boom", std::nullopt};
  // A row without a weight counts as 1, while a written 0 is kept and takes the weapon out of the
  // roll.
  EXPECT_EQ(WeaponEntry::of(row), (WeaponEntry{"Shell", "Boom", 1}));
  row.weight = 0;
  EXPECT_EQ(WeaponEntry::of(row).weight, 0u);
}

TEST(GameDataTables, HugeWeightsStopAtTheRollCap) {
  const std::vector<SceneObject> objects{scene_object("ProjectileDef", "A"), scene_object("ProjectileDef", "B")};
  // The first entry fills 65535 of 65536 slots, so B gets the last one and the rest of its weight
  // is cut. The third entry finds the roll full and adds no second error.
  const GameData g = build(objects, {{"A", "", 65535}, {"B", "", 4000000000u}, {"A", "", 7}});
  ASSERT_EQ(g.weapons.size(), kMaxRollSlots);
  EXPECT_EQ(g.weapons.back().projectile, *g.projectiles.find("B"));
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_EQ(g.errors[0].kind, DataErrorKind::RollFull);
  EXPECT_EQ(g.errors[0].target, "B");
  EXPECT_EQ(g.errors[0].text(),
            "power-up weapons: the weight of \"B\" is cut short, the roll holds 65536 slots already");
}

TEST(GameDataTables, TableStopsAtTheRefRangeButStillUpdatesKnownNames) {
  std::vector<SceneObject> objects;
  // Room for two names above the limit and the final "M7".
  objects.reserve(kMaxRecords + 3);
  for (std::size_t i = 0; i < kMaxRecords + 2; ++i)
    objects.push_back(scene_object("MarkerDef", fmt::format("m{}", i)));
  // The table is full by now, but this name is already in it, so record 7 is updated in place.
  objects.push_back(scene_object("MarkerDef", "M7"));
  const GameData g = build(objects);
  EXPECT_EQ(g.markers.size(), kMaxRecords);
  EXPECT_EQ(g.markers.find("m7")->index(), 7u);
  EXPECT_EQ(g.markers.get(g.markers.find("m7"))->name, "M7");
  EXPECT_FALSE(g.markers.find("m65536"));
  EXPECT_EQ(g.markers.find("m65535")->index(), 65535u);
  // Both m65536 and m65537 are left out, but the full table is reported once, for the first of
  // them.
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_EQ(g.errors[0].kind, DataErrorKind::TableFull);
  EXPECT_EQ(g.errors[0].text(),
            "m65536: left out, the MarkerDef table holds 65536 definitions already");
}

TEST(GameDataTables, RebuildingGivesIdenticalData) {
  const std::vector<SceneObject> objects{
      scene_object("SoundDef", "S"),
      scene_object("ProjectileDef", "P", {{"fire_sound", "s"}, {"emitter", "none"}}),
      scene_object("TankDef", "GoldTank", {{"default_projectile", "P"}, {"ai", "x"}}),
  };
  const std::vector<WeaponEntry> weapons{{"P", "S", 3}};
  const GameData a = build(objects, weapons);
  const GameData b = build(objects, weapons);
  EXPECT_EQ(a, b);
  // One error is the projectile's emitter "none", the other the tank's ai "x"; unresolved names do
  // not keep the two builds from being equal.
  EXPECT_EQ(a.errors.size(), 2u);
}

TEST(GameDataTables, ShippedDefinitionsResolveCompletely) {
  namespace defs = bv_assets::data::defs;
  // BV_SOURCE_DIR has to be a string literal, as it is joined with "/assets" by placing the two
  // side by side.
  const std::filesystem::path root = BV_SOURCE_DIR "/assets";
  defs::DefSet set;
  for (const char* name : {"sounds", "cameras", "markers", "effects", "weapons", "pickups",
                           "map_objects", "ai", "tanks"}) {
    const auto file = defs::load_file(root, name);
    ASSERT_TRUE(file) << file.error();
    // Stops at the first definition the set refuses and names it, since a partial set would
    // produce misleading reference errors below.
    for (const defs::Def& d : *file) ASSERT_TRUE(set.declare_def(d)) << d.name();
  }
  const auto rows = defs::load_weapons(root);
  ASSERT_TRUE(rows) << rows.error();
  std::vector<WeaponEntry> weapons;
  for (const auto& row : *rows) weapons.push_back(WeaponEntry::of(row));

  const GameData g = GameData::build(set, weapons);
  // Reports each unresolved name as its own failure, so one run lists them all.
  for (const DataError& e : g.errors) ADD_FAILURE() << e.text();
  // Exact counts: adding or removing a tank or projectile in the assets means changing these
  // numbers.
  EXPECT_EQ(g.tanks.size(), 18u);
  EXPECT_EQ(g.projectiles.size(), 11u);
  EXPECT_FALSE(g.weapons.empty());
  EXPECT_GT(g.def_count, 0u);
}

}  // namespace
}  // namespace bv_gameplay::data
