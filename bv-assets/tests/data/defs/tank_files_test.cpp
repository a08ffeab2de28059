// The shipped tank, driver, camera and reticle files: they read, write back byte for byte,
// and hold the records and values the game relies on.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/ron.hpp"
#include "bv_assets/mission/scene_object.hpp"

namespace {

namespace data = bv_assets::data;
namespace defs = bv_assets::data::defs;
using defs::Def;

// Reads the shipped definition files as raw bytes and as parsed records, then checks both views
// against each other and against values written out here. The round-trip tests split off the
// leading comments, parse the text, write it again and compare bytes, so the files must stay in
// the writer's own layout. The other tests find records by name and check their order, keys, links
// and texts. One declares the tanks into a definition set to see inherited values, and the last
// ties the shipped camera to the defaults in code.
std::string slurp(const std::string& name) {
  std::ifstream in(std::string(BV_SOURCE_DIR "/assets/data/") + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file's leading comment lines, as the header text that to_ron turns back into them.
std::string header_of(std::string_view text) {
  std::string header;
  // Stops at the first line that does not start with a comment mark, so comments further down
  // between records are not part of the header.
  while (text.starts_with("//")) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Drops the mark and one space if there is one. A line holding only the two slashes becomes an
    // empty header line, and further spaces of indentation are kept.
    line.remove_prefix(line.starts_with("// ") ? 3 : 2);
    header.append(line);
    header += '\n';
    text.remove_prefix(end + 1);
  }
  return header;
}

// Reports a file that does not parse as a failure of the running test and returns an empty list.
// ADD_FAILURE is used because the ASSERT macros return without a value and cannot stand in a
// function that returns one.
std::vector<Def> load(const std::string& name) {
  auto list = data::from_ron<std::vector<Def>>(slurp(name));
  if (!list) {
    ADD_FAILURE() << name << ": " << list.error();
    return {};
  }
  return std::move(*list);
}

// Returns the first record with the name, or null. The pointer leads into the caller's list, so
// that list has to outlive it and must not be changed meanwhile.
const Def* find(const std::vector<Def>& list, std::string_view name) {
  for (const Def& d : list) {
    if (d.name() == name) return &d;
  }
  return nullptr;
}

// Finds a record by name and class in one step. A missing name and a record of another class both
// fail the test with the same message.
template <class R>
const R& record(const std::vector<Def>& list, std::string_view name) {
  const Def* d = find(list, name);
  // Static, so that the reference returned after a failure stays valid and the caller can go on.
  // On success the reference leads into the list, so a temporary list must not be passed.
  static const R none{};
  if (d == nullptr || !std::holds_alternative<R>(d->value)) {
    ADD_FAILURE() << "no " << R::record_name << " named " << name;
    return none;
  }
  return std::get<R>(d->value);
}

// The keys a record is written with, in order.
std::vector<std::string> keys_of(const Def& d) {
  std::vector<std::string> keys;
  // The name and parent are not among to_fields, so they are put in front by hand, where the
  // writer also places them.
  if (!d.name().empty()) keys.push_back("name");
  if (d.parent()) keys.push_back("parent");
  for (const auto& f : d.to_fields()) keys.push_back(f.name);
  return keys;
}

// Splits at any run of white space and keeps order and repeats, so comparing two results also
// compares the order.
std::vector<std::string> split(std::string_view words) {
  std::vector<std::string> out;
  std::istringstream in{std::string(words)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::string_view> cases(const std::vector<Def>& list) {
  std::vector<std::string_view> out;
  // The views lead to the class names held by Def and not to the list, so a temporary list may be
  // passed.
  for (const Def& d : list) out.push_back(Def::case_names[d.value.index()]);
  return out;
}

TEST(TankFiles, WriteBackByteForByte) {
  for (const char* name : {"tanks.ron", "ai.ron", "cameras.ron"}) {
    const std::string text = slurp(name);
    // A file that cannot be opened reads as an empty text, so this catches it before the
    // comparison.
    ASSERT_FALSE(text.empty()) << name;
    // The parser does not hand back the comments, so the header is cut from the original text and
    // given to the writer again.
    const auto written = data::to_ron(header_of(text), load(name));
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, text) << name;
  }
}

// data/weapons.ron opens with the reticles; the projectile records after them are another
// file section's, with comments of their own between records.
TEST(TankFiles, ReticleSectionOfTheWeaponsFileWritesBackByteForByte) {
  const std::string text = slurp("weapons.ron");
  const std::vector<Def> all = load("weapons.ron");
  std::vector<Def> reticles;
  for (const Def& d : all) {
    // Takes records up to the first one of another class. Together with the loop below, which
    // finds no reticle after that point, this proves that the reticles form one block at the
    // start.
    if (!std::holds_alternative<defs::ReticleDef>(d.value)) break;
    reticles.push_back(d);
  }
  ASSERT_EQ(reticles.size(), 8u);
  for (std::size_t i = reticles.size(); i < all.size(); ++i) {
    EXPECT_FALSE(std::holds_alternative<defs::ReticleDef>(all[i].value)) << all[i].name();
  }
  auto written = data::to_ron(header_of(text), reticles);
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(written->ends_with("]\n"));
  // The writer closes the list after the last reticle, but in the file the projectiles follow
  // there. Without the closing bracket and newline, the written text must be an exact beginning of
  // the file.
  written->resize(written->size() - 2);
  EXPECT_TRUE(text.starts_with(*written)) << *written;
  EXPECT_TRUE(text.starts_with("// The cartridges a tank fires (projectiles) and their aiming reticles.\n"
                               "// See bv_assets::data::defs for the fields.\n#![enable(implicit_some)]\n"));
}

TEST(TankFiles, HeadersNameTheirContent) {
  // The expected texts have no comment marks, since header_of strips them, and each line keeps its
  // newline.
  EXPECT_EQ(header_of(slurp("tanks.ron")),
            "The tanks: their sounds and effects, shared physics, and each tank\n"
            "by colour and weight with its default cartridge and driver.\n"
            "See bv_assets::data::defs for the fields.\n");
  EXPECT_EQ(header_of(slurp("ai.ron")),
            "The bot drivers, by tank colour and weight.\nSee bv_assets::data::defs for the fields.\n");
  EXPECT_EQ(header_of(slurp("cameras.ron")),
            "The cameras: the observer's and the tanks' chase camera.\n"
            "See bv_assets::data::defs for the fields.\n");
}

TEST(TankFiles, RecordCountsAndOrder) {
  // Builds the expected classes in file order: 3 effects records, 1 misc record and 18 tanks, 22
  // in all, matching the 22 names below.
  std::vector<std::string_view> want(3, "TankFxDef");
  want.push_back("TankMiscDef");
  want.insert(want.end(), 18, "TankDef");
  EXPECT_EQ(cases(load("tanks.ron")), want);
  EXPECT_EQ(cases(load("ai.ron")), std::vector<std::string_view>(14, "TankAiDef"));
  EXPECT_EQ(cases(load("cameras.ron")), (std::vector<std::string_view>{"CameraDef", "TankCameraDef"}));

  std::vector<std::string> names;
  for (const Def& d : load("tanks.ron")) names.push_back(d.name());
  EXPECT_EQ(names, split("DefaultTankFx ufoFX BabyBossFX DefaultTankMisc MediumTank LightTank "
                         "HeavyTank BabyBoss BronzeLightTank BronzeMediumTank BronzeHeavyTank "
                         "SilverLightTank SilverMediumTank SilverHeavyTank GoldLightTank "
                         "GoldMediumTank GoldHeavyTank BossTank TargetLight TargetMedium "
                         "TargetHeavy TargetSaucer"));
}

// Target practice promises that its targets never shoot back: declared as the game declares
// them, the targets carry no cartridge, while the bots built on the same tanks keep theirs.
TEST(TankFiles, PracticeTargetsCarryNoCartridge) {
  defs::DefSet set;
  // Declares in file order, as a record can name a parent that stands earlier in the file.
  for (const Def& d : load("tanks.ron")) ASSERT_TRUE(set.declare_def(d)) << d.name();
  // Reads the value from the declared entry and not from the file's record, because a tank may get
  // its cartridge from its parent. An entry without the field gives an empty text.
  const auto cartridge = [&](const char* tank) {
    const auto node = set.get(tank);
    EXPECT_TRUE(node) << tank;
    std::string value;  // an emptied field is dropped from the declared entry
    if (node) {
      for (const auto& [key, v] : node->fields) {
        if (key == "default_projectile") value = v;
      }
    }
    return value;
  };
  for (const char* target : {"TargetLight", "TargetMedium", "TargetHeavy", "TargetSaucer"})
    EXPECT_EQ(cartridge(target), "") << target;
  // These three show that the lookup does find a cartridge where there is one, so the empty
  // results above carry weight.
  EXPECT_EQ(cartridge("GoldLightTank"), "LightProjectile");
  EXPECT_EQ(cartridge("BronzeMediumTank"), "DefaultProjectile");
  EXPECT_EQ(cartridge("SilverHeavyTank"), "HeavyProjectile");
}

TEST(TankFiles, NamedRecordsKeepTheirKeyOrder) {
  const auto tanks = load("tanks.ron");
  const auto ai = load("ai.ron");
  const auto weapons = load("weapons.ron");
  const auto cameras = load("cameras.ron");
  // Holds a pointer to the list, so the four lists are loaded into locals that live until the loop
  // is done.
  struct Case {
    const std::vector<Def>* list;
    const char* name;
    const char* keys;
  };
  const Case cases[] = {
      {&tanks, "MediumTank",
       "name category shape brain_shape camera fx misc turn_rate accel_rate decel_rate "
       "coast_decel_rate anti_slide_rate max_speed turret_pitch_center turret_yaw_range "
       "turret_pitch_range turret_auto_level suspension_range spring_range_x spring_range_y "
       "spring_vel_scale spring_correct_scale1 spring_correct_scale2 damage_amount damage_scale "
       "armor_scale fire_scale default_projectile ai"},
      {&tanks, "ufoFX",
       "name parent engine_sound_a engine_pitch_a0 engine_pitch_a1 engine_vol_a0 engine_vol_a1 "
       "engine_sound_b engine_pitch_b0 engine_pitch_b1 engine_vol_b0 engine_vol_b1"},
      {&tanks, "BabyBossFX",
       "name parent engine_sound_a engine_pitch_a0 engine_pitch_a1 engine_vol_a0 engine_vol_a1 "
       "engine_sound_b engine_pitch_b0 engine_pitch_b1 engine_vol_b0 engine_vol_b1"},
      {&tanks, "DefaultTankMisc",
       "name boost_ticks bounce_static bounce_tank unstuck_time unstuck_boost repair_rate"},
      {&ai, "BronzeLightAI",
       "name home_range target_range disengage_range aim aim_speed trigger_happy long_shot_scale "
       "flee_damage flee_on_time flee_off_time scan_delay follow snipe_weight ram_weight "
       "flank_weight back_weight oc_weight revenge_weight"},
      {&ai, "BronzeMediumAI", "name parent snipe_weight ram_weight flank_weight back_weight"},
      {&weapons, "DefaultReticle",
       "name image size start_time time_step tick_count spacing_exponent smooth_near smooth_far "
       "smooth_exponent animate anim_image anim_time anim_size show_spot spot_image "
       "spot_size_near spot_size_far"},
      {&cameras, "DefaultTankCamera",
       "name cam_focus_dist cam_focus_up_dist cam_backup_dist cam_float_height cam_smooth "
       "cam_smooth_turn cam_smooth_up cam_fov cam_near"},
      {&cameras, "Observer", "name mode"},
  };
  for (const Case& c : cases) {
    const Def* d = find(*c.list, c.name);
    ASSERT_NE(d, nullptr) << c.name;
    // Compares the keys in order. A child such as BronzeMediumAI shows only its parent and the
    // four weights it changes; what it inherits is not written into its record.
    EXPECT_EQ(keys_of(*d), split(c.keys)) << c.name;
  }
  // DefaultTankFx sets every field but parent and extra.
  const Def* fx = find(tanks, "DefaultTankFx");
  ASSERT_NE(fx, nullptr);
  // The 46 are the name and the 45 fields of the class, so a new effects field has to be set in
  // DefaultTankFx and counted here.
  EXPECT_EQ(keys_of(*fx).size(), 46u);
}

TEST(TankFiles, TanksLinkTheirParentsAndDrivers) {
  const auto tanks = load("tanks.ron");
  const auto ai = load("ai.ron");
  for (const Def& d : tanks) {
    const auto* tank = std::get_if<defs::TankDef>(&d.value);
    // The effects and misc records in the same file are passed over; only tanks are checked for
    // links.
    if (tank == nullptr) continue;
    // MediumTank is the root of the tank family and the only tank allowed to have no parent.
    if (tank->name == "MediumTank") {
      EXPECT_FALSE(tank->parent);
      continue;
    }
    ASSERT_TRUE(tank->parent) << tank->name;
    EXPECT_NE(find(tanks, *tank->parent), nullptr) << tank->name;
    // Every driver a tank names is declared, and is a driver; the heavy target has none.
    ASSERT_TRUE(tank->ai || tank->parent) << tank->name;
    // Looks up only a driver that is named. An unset field and one set to an empty text are both
    // passed over.
    if (tank->ai && !tank->ai->empty()) {
      const Def* driver = find(ai, *tank->ai);
      ASSERT_NE(driver, nullptr) << tank->name << " names " << *tank->ai;
      EXPECT_TRUE(std::holds_alternative<defs::TankAiDef>(driver->value));
    }
  }
  // Compares with an optional that holds an empty text, so the field has to be present and empty.
  // An unset field would fail here.
  EXPECT_EQ(record<defs::TankDef>(tanks, "TargetHeavy").ai, std::optional<std::string>(""));
  for (const char* bot : {"BronzeLightTank", "SilverMediumTank", "GoldHeavyTank"}) {
    const auto& t = record<defs::TankDef>(tanks, bot);
    EXPECT_EQ(keys_of(*find(tanks, bot)), split("name parent brain_shape ai")) << bot;
    // The driver's name follows from the tank's: in BronzeLightTank the word Tank starts at
    // position 11, and replacing its 4 letters gives BronzeLightAI.
    EXPECT_EQ(*t.ai, std::string(bot).replace(std::string(bot).find("Tank"), 4, "AI"));
  }
  // These two do not follow the naming rule in full, so their links are written out: BabyBoss
  // borrows the driver of another tank.
  EXPECT_EQ(*record<defs::TankDef>(tanks, "BabyBoss").ai, "GoldLightAI");
  EXPECT_EQ(*record<defs::TankDef>(tanks, "BossTank").ai, "BossAI");
  EXPECT_EQ(*record<defs::TankDef>(tanks, "BossTank").parent, "HeavyTank");
}

TEST(TankFiles, ShippedValuesKeepTheirTexts) {
  const auto tanks = load("tanks.ron");
  const auto& medium = record<defs::TankDef>(tanks, "MediumTank");
  EXPECT_EQ(*medium.category, "Tanks");
  EXPECT_EQ(*medium.camera, "DefaultTankCamera");
  EXPECT_EQ(*medium.fx, "DefaultTankFx");
  EXPECT_EQ(*medium.misc, "DefaultTankMisc");
  EXPECT_EQ(*medium.default_projectile, "DefaultProjectile");
  // Numbers are compared as the text they were written with, so no rounding comes in, and a change
  // from 11.9 to 11.90 would fail.
  EXPECT_EQ(medium.max_speed->text(), "11.9");
  EXPECT_EQ(medium.coast_decel_rate->text(), "11.1");
  EXPECT_EQ(medium.spring_range_x->text(), "0.06");
  EXPECT_EQ(medium.spring_correct_scale2->text(), "0.99");

  std::vector<std::string> misc;
  for (const auto& f : find(tanks, "DefaultTankMisc")->to_fields()) misc.push_back(f.value);
  // The values stand in the key order checked for DefaultTankMisc above, so 1000 is unstuck_time
  // and the last 0 is repair_rate.
  EXPECT_EQ(misc, split("5 0.4 0.75 1000 5 0"));

  const auto cameras = load("cameras.ron");
  std::vector<std::string> cam;
  for (const auto& f : find(cameras, "DefaultTankCamera")->to_fields()) cam.push_back(f.value);
  // Nine values for the nine camera keys in order; the 90 is cam_fov and the 0.5 is cam_near.
  EXPECT_EQ(cam, split("10.1 0.9 6.2 6.22 0.33 0.77 0.75 90 0.5"));

  const auto ai = load("ai.ron");
  EXPECT_EQ(record<defs::TankAiDef>(ai, "BronzeLightAI").aim->text(), "15");
  EXPECT_EQ(record<defs::TankAiDef>(ai, "SilverHeavyAI").aim->text(), "10");
  EXPECT_EQ(record<defs::TankAiDef>(ai, "GoldMediumAI").aim->text(), "4.2");
  EXPECT_EQ(record<defs::TankAiDef>(ai, "BossAI").aim->text(), "2");
  // The minus sign has to survive as part of the text.
  EXPECT_EQ(record<defs::TankAiDef>(ai, "TargetLightAI").flee_damage->text(), "-1");
  EXPECT_EQ(record<defs::TankAiDef>(ai, "TargetLightAI").flee_on_time->text(), "30000");
}

// The chase camera reads the shipped camera as its own defaults, so a tank without a camera
// definition is followed the same way.
TEST(TankFiles, ShippedCameraEqualsTheChaseCameraDefaults) {
  const auto cameras = load("cameras.ron");
  const Def* d = find(cameras, "DefaultTankCamera");
  ASSERT_NE(d, nullptr);
  bv_assets::mission::SceneObject node;
  // Builds by hand the kind of node the tuning reader takes, with each key and value as text, so
  // no definition set is needed.
  for (const auto& f : d->to_fields()) node.fields.emplace_back(f.key(), f.value);
  // Compares the whole structure, so a camera value changed in the shipped file has to be changed
  // in the defaults of TankCameraTuning too, and the other way round.
  EXPECT_EQ(defs::tuning::read<defs::TankCameraTuning>(node), defs::TankCameraTuning{});
}

}  // namespace
