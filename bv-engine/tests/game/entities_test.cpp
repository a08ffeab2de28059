/*
 * Adds, moves, redefines and removes tanks, flags and triggers in a GameSim, and checks that
 * everything kept about them stays in step. An entity has a record in the entity store, an object
 * in the world, and sometimes entries in side tables such as the camera states or the position and
 * rotation texts. Tests act through an EntityId and translate it to a TankId where the world or
 * the cameras need one. Shape files are written to a temporary folder before the sim that should
 * find them is made.
 */
#include "bv_engine/game/sim.hpp"

#include <gtest/gtest.h>

#include <bv_assets/testing/scene_object.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/testing/temp_dir.hpp>

#include "game/fixture.hpp"

namespace {

using namespace bv_engine::game;
namespace fx = bv_engine::game::testing;
using bv_assets::testing::scene_object;
using bv_gameplay::entity::EntityId;

class GameEntities : public ::testing::Test {
 protected:
  // Builds a fresh sim over the same folder with an empty mission. Tests call it again after
  // writing a shape, so that the new sim starts without parameters worked out earlier.
  GameSim make(bv_game::fields::Defs defs = fx::own_defs()) {
    auto sim = GameSim::build(root_, root_, MissionLoad{}, std::move(defs), 5);
    // The error is read only when the build failed, since an expected-style result has no error to
    // give when it holds a value.
    EXPECT_TRUE(sim) << (sim ? std::string() : sim.error());
    return std::move(*sim);
  }
  // Members are initialised in the order declared: the folder first, then its path, then the sim,
  // whose make() reads root_. Destruction runs backwards, so the sim is gone before the folder.
  bv_base::testing::TempDir tmp_{"game_entities"};
  std::filesystem::path root_ = tmp_.path();
  GameSim sim_ = make();
};

TEST_F(GameEntities, AddTankChecksTheDefinitionAndSharesItsParameters) {
  // A refused definition must leave no trace: no tank, no entity and no parameter entry.
  EXPECT_EQ(sim_.add_tank("NoSuchTank", "t", {}, Mat3::identity()), std::nullopt);
  EXPECT_TRUE(sim_.world.tanks.empty());
  EXPECT_TRUE(sim_.entities.entities().empty());
  EXPECT_TRUE(sim_.tank_params.empty());

  // Two spellings of one definition in different letter case, to show that the lookup ignores case
  // and that both tanks end up with the same parameters.
  const auto a = sim_.add_tank("mediumtank", "alpha", {1, 2, 3}, Mat3::identity());
  const auto b = sim_.add_tank("MEDIUMTANK", "beta", {4, 5, 6}, Mat3::identity());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, EntityId{5});  // the first entity id given to the build
  EXPECT_EQ(sim_.entities.get(*a)->def, "MediumTank");  // the name as the store holds it
  EXPECT_EQ(sim_.entities.get(*b)->name, "beta");
  ASSERT_EQ(sim_.tank_params.size(), 1u);
  // Parameters are kept under the lower-case name, which is why both spellings share one entry.
  EXPECT_TRUE(sim_.tank_params.contains("mediumtank"));
  ASSERT_EQ(sim_.world.tanks.size(), 2u);
  EXPECT_EQ(sim_.world.tanks[0].params, sim_.world.tanks[1].params);
}

TEST_F(GameEntities, TankShapeGivesTheGeometry) {
  auto without = make();
  // Read before the shape file exists, so this is the tank without a shape to measure.
  const auto plain = without.tank_data("LightTank");
  // The folders are written with capitals while the shape is reported in lower case, so finding
  // the file must not depend on letter case.
  fx::write_shape(root_ / "Models" / "Tanks" / "tank01.dts", {{-3, -4, 0}, {3, 4, 2}});
  auto with = make();
  const auto shaped = with.tank_data("LightTank");
  ASSERT_TRUE(plain && shaped);
  EXPECT_EQ(shaped->shape, "models/tanks/tank01.dts");
  EXPECT_NE(plain->geometry, shaped->geometry);
}

TEST_F(GameEntities, GivenIdsAreRegisteredAndNextIdMovesPastThem) {
  // Ids given by the caller are used as they are, and numbering goes on above the highest. After
  // 40 and 60 the next id must exceed 60, or a later entity could get an id already in use.
  const auto tank = sim_.add_tank("LightTank", "t", {}, Mat3::identity(), EntityId{40});
  const auto flag = sim_.add_flag("defaultflag", "ball", {}, EntityId{60});
  EXPECT_EQ(tank, EntityId{40});
  EXPECT_EQ(flag, EntityId{60});
  EXPECT_EQ(sim_.entities.get(*flag)->def, "DefaultFlag");
  EXPECT_GT(static_cast<std::uint32_t>(sim_.entities.next_id()), 60u);
  // An unknown flag definition is refused, and the world still holds just the one flag.
  EXPECT_EQ(sim_.add_flag("NoFlag", "x", {}), std::nullopt);
  EXPECT_EQ(sim_.world.flags.size(), 1u);
}

TEST_F(GameEntities, FlagBoxComesFromAValidShape) {
  // Default parameters serve as the reference for both cases in which no usable shape box exists.
  const bv_game::data::FlagParams defaults;
  auto plain = make();
  plain.add_flag("DefaultFlag", "ball", {});
  EXPECT_EQ(plain.world.flags[0].params->box_min, defaults.box_min);

  // The same path is written twice in this test, first with a proper box and then with an inverted
  // one, with a new sim after each write.
  fx::write_shape(root_ / "models/items/scrumball.dts", {{-0.25f, -0.25f, 0}, {0.25f, 0.25f, 0.5f}});
  auto shaped = make();
  shaped.add_flag("DefaultFlag", "ball", {});
  EXPECT_EQ(shaped.world.flags[0].params->box_min, (Vec3{-0.25f, -0.25f, 0}));
  EXPECT_EQ(shaped.world.flags[0].params->box_max, (Vec3{0.25f, 0.25f, 0.5f}));

  // An empty box (minimum above maximum) leaves the definition's box.
  fx::write_shape(root_ / "models/items/scrumball.dts", {{1, 1, 1}, {0, 0, 0}});
  auto empty = make();
  empty.add_flag("DefaultFlag", "ball", {});
  EXPECT_EQ(empty.world.flags[0].params->box_min, defaults.box_min);
}

TEST_F(GameEntities, AddTriggerNeedsAKnownDefinitionOfTheRightKind) {
  // Three refusals: no definition named, an unknown name, and a known name of the wrong kind. The
  // checks after them show that nothing was half added.
  EXPECT_EQ(sim_.add_trigger(scene_object("PowerUp", "p", {{"position", "1 2 3"}})), std::nullopt);
  EXPECT_EQ(sim_.add_trigger(scene_object("PowerUp", "p", {{"def", "Nothing"}})), std::nullopt);
  // A power-up definition is not a boost.
  EXPECT_EQ(sim_.add_trigger(scene_object("Boost", "b", {{"def", "TestPowerup"}})), std::nullopt);
  EXPECT_TRUE(sim_.world.triggers.empty());
  EXPECT_TRUE(sim_.entities.entities().empty());

  // The definition name and the class "boost" are written in other letter case and still match;
  // the entity records the store's spelling, "TestPowerup".
  const auto pad = sim_.add_trigger(scene_object("PowerUp", "Pad1", {{"def", "testpowerup"}, {"position", "1 2 3"}}));
  const auto boost = sim_.add_trigger(scene_object("boost", "B", {{"def", "TestBoost"}, {"rotation", "0 0 1 90"}}));
  const auto volcano = sim_.add_trigger(scene_object("Volcano", "V", {{"def", "VolcanoDB"}}));
  ASSERT_TRUE(pad && boost && volcano);
  ASSERT_EQ(sim_.world.triggers.size(), 3u);
  // The reference stays valid because no trigger is added after this point. Triggers stand in the
  // order they were added: pad, boost, volcano.
  const auto& t = sim_.world.triggers[0];
  EXPECT_EQ(t.name, "Pad1");
  EXPECT_EQ(t.transform.translation, (Vec3{1, 2, 3}));
  // The definition's shape is not there: the default box.
  EXPECT_EQ(t.shape.box_min, (Vec3{-1, -1, 0}));
  EXPECT_EQ(t.shape.box_max, (Vec3{1, 1, 2}));
  EXPECT_EQ(t.shape.collision, nullptr);
  EXPECT_TRUE(sim_.world.triggers[1].is_boost());
  EXPECT_EQ(sim_.entities.get(*pad)->def, "TestPowerup");
  // The texts are kept just as the object wrote them, position first and rotation second, and a
  // field the object lacks is kept as empty text.
  EXPECT_EQ(sim_.object_texts.at(*pad), (std::pair<std::string, std::string>{"1 2 3", ""}));
  EXPECT_EQ(sim_.object_texts.at(*boost), (std::pair<std::string, std::string>{"", "0 0 1 90"}));
}

TEST_F(GameEntities, RemoveEntityKeepsTheOrderOfTheRest) {
  // The x values 1, 2 and 3 tell the flags apart after a removal.
  const auto a = sim_.add_flag("DefaultFlag", "a", {1, 0, 0});
  const auto b = sim_.add_flag("DefaultFlag", "b", {2, 0, 0});
  const auto c = sim_.add_flag("DefaultFlag", "c", {3, 0, 0});
  const auto tank = sim_.add_tank("LightTank", "t", {}, Mat3::identity());
  const auto pad = sim_.add_trigger(scene_object("PowerUp", "p", {{"def", "TestPowerup"}}));
  // Taken while the tank still exists, because the world and the camera table are asked about this
  // id after the entity is gone.
  const TankId tank_id = *sim_.entities.tank(*tank);
  sim_.cameras.chase[tank_id].valid = true;

  // An unknown id changes nothing: three flags, one tank and one pad still make 5 entities.
  sim_.remove_entity(EntityId{999});
  EXPECT_EQ(sim_.world.flags.size(), 3u);
  EXPECT_EQ(sim_.entities.entities().size(), 5u);

  // Removes the middle flag; those with x 1 and 3 must stay in that order, and their ids must
  // still resolve.
  sim_.remove_entity(*b);
  ASSERT_EQ(sim_.world.flags.size(), 2u);
  EXPECT_EQ(sim_.world.flags[0].position.x, 1.0f);
  EXPECT_EQ(sim_.world.flags[1].position.x, 3.0f);
  EXPECT_EQ(sim_.entities.get(*b), nullptr);
  EXPECT_NE(sim_.entities.get(*a), nullptr);
  EXPECT_NE(sim_.entities.get(*c), nullptr);

  sim_.remove_entity(*pad);
  EXPECT_TRUE(sim_.world.triggers.empty());
  EXPECT_FALSE(sim_.object_texts.contains(*pad));

  // Removing the tank also drops its chase camera state, so none is left for a tank that no longer
  // exists.
  sim_.remove_entity(*tank);
  EXPECT_EQ(sim_.world.tank(tank_id), nullptr);
  EXPECT_FALSE(sim_.cameras.chase.contains(tank_id));
}

TEST_F(GameEntities, SetTransformOfATriggerKeepsItsScale) {
  const auto pad = sim_.add_trigger(
      scene_object("PowerUp", "p", {{"def", "TestPowerup"}, {"position", "1 1 1"}, {"scale", "2 3 4"}}));
  ASSERT_TRUE(pad);
  const auto before = sim_.world.triggers[0].transform.matrix;

  // Three numbers set only the position. The matrix must stay exactly equal, scale included, and
  // the script text then shows a turn of 0.
  sim_.set_transform(*pad, "10 20 30");
  EXPECT_EQ(sim_.world.triggers[0].transform.translation, (Vec3{10, 20, 30}));
  EXPECT_EQ(sim_.world.triggers[0].transform.matrix, before);
  EXPECT_EQ(sim_.script_transform(*pad), "10 20 30 1 0 0 0");

  // Seven numbers give position, axis and angle in radians; 1.5708 is a quarter turn about z. The
  // scale 2 3 4 must survive it, so the columns keep lengths 2, 3 and 4. The script text returns
  // the turn but not the scale.
  sim_.set_transform(*pad, "10 20 30 0 0 1 1.5708");
  const auto& m = sim_.world.triggers[0].transform.matrix;
  EXPECT_NEAR(m.cols[0].y, -2.0f, 1e-4f);  // x turned to -y, length 2 kept
  // The y axis, of length 3, turns to +x.
  EXPECT_NEAR(m.cols[1].x, 3.0f, 1e-4f);
  EXPECT_NEAR(m.cols[2].z, 4.0f, 1e-4f);
  EXPECT_EQ(sim_.script_transform(*pad), "10 20 30 0 0 1 1.5708");
}

TEST_F(GameEntities, SetTransformOfATankResetsItsCamera) {
  const auto tank = sim_.add_tank("LightTank", "t", {}, Mat3::identity());
  const TankId id = *sim_.entities.tank(*tank);
  // Gives the tank a camera state first, so that its absence after the move shows a reset.
  sim_.cameras.chase[id].valid = true;
  sim_.set_transform(*tank, "5 6 7");
  EXPECT_FALSE(sim_.cameras.chase.contains(id));
  // The world may lift the tank clear of the ground; x and y are where it was put.
  const Vec3 at = sim_.world.tank(id)->position;
  EXPECT_EQ(at.x, 5.0f);
  EXPECT_EQ(at.y, 6.0f);
  // The height is formatted from the tank's real position because it may have been lifted. An
  // unturned tank reports axis z with angle 0, while an unturned trigger reports axis x.
  EXPECT_EQ(sim_.script_transform(*tank), "5 6 " + bv_base::legacy::format_g(at.z) + " 0 0 1 0");
}

TEST_F(GameEntities, SetAiGivesAndTakesTheBrain) {
  const auto tank = sim_.add_tank("LightTank", "t", {}, Mat3::identity());
  const TankId id = *sim_.entities.tank(*tank);
  // An empty name and an unknown one both take the brain away. Each round first gives the tank a
  // brain, so the final null comes from the removal.
  for (const char* removing : {"", "NoSuchAi"}) {
    SCOPED_TRACE(removing);
    sim_.set_ai(id, "bronzelightai");
    EXPECT_NE(sim_.world.tank(id)->bot, nullptr);
    sim_.set_ai(id, removing);
    EXPECT_EQ(sim_.world.tank(id)->bot, nullptr);
  }
}

TEST_F(GameEntities, SetDefChangesParametersOnlyForKnownDefinitions) {
  const auto tank = sim_.add_tank("LightTank", "t", {}, Mat3::identity());
  const TankId id = *sim_.entities.tank(*tank);
  const auto light = sim_.world.tank(id)->params;

  // An unknown name is still recorded on the entity, but the tank keeps driving with its earlier
  // parameters.
  sim_.set_def(*tank, "NoSuchTank");
  EXPECT_EQ(sim_.entities.get(*tank)->def, "NoSuchTank");
  EXPECT_EQ(sim_.world.tank(id)->params, light);

  // A known name is stored in the store's spelling, and the tank gets the very parameters that
  // tank_data returns for it.
  sim_.set_def(*tank, "heavytank");
  EXPECT_EQ(sim_.entities.get(*tank)->def, "HeavyTank");
  EXPECT_EQ(sim_.world.tank(id)->params, sim_.tank_data("HeavyTank"));

  const auto pad = sim_.add_trigger(scene_object("PowerUp", "p", {{"def", "TestPowerup"}}));
  // For a trigger, the power-up data in the world changes along with the definition.
  sim_.set_def(*pad, "Heal");
  EXPECT_EQ(sim_.world.triggers[0].power_up().name, "Heal");
  sim_.set_def(EntityId{999}, "Heal");  // unknown id: nothing
}

TEST_F(GameEntities, FxValueReadsTheTanksEffectsDefinition) {
  auto objects = fx::own_def_objects();
  // This tank names no effects definition, so the lookup has nowhere to read from.
  auto bare = scene_object("TankDef", "BareTank", {{"shape", "none.dts"}});
  bare.def = true;
  objects.push_back(bare);
  bv_game::fields::Defs defs;
  defs.add(objects);
  auto sim = make(std::move(defs));
  const auto medium = sim.add_tank("MediumTank", "m", {}, Mat3::identity());
  const auto plain = sim.add_tank("BareTank", "b", {}, Mat3::identity());
  ASSERT_TRUE(medium && plain);
  EXPECT_EQ(sim.fx_value(*sim.entities.tank(*medium), "corpse_fade_time"), "30");
  // There are three ways to get no value: a key the effects lack, a tank without effects, and an
  // id that belongs to no tank. A found value is returned as its text, here "30".
  EXPECT_EQ(sim.fx_value(*sim.entities.tank(*medium), "no_such_key"), std::nullopt);
  EXPECT_EQ(sim.fx_value(*sim.entities.tank(*plain), "corpse_fade_time"), std::nullopt);
  EXPECT_EQ(sim.fx_value(TankId{12345}, "corpse_fade_time"), std::nullopt);
}

TEST_F(GameEntities, ScriptTransformOfFlagsAndUnknownIds) {
  // Numbers are written in their shortest form, 1.5 and 2 without trailing zeros, and the flag
  // reports a turn of 0. An unknown id gives empty text instead of a failure.
  const auto flag = sim_.add_flag("DefaultFlag", "ball", {1.5f, 2, 0});
  EXPECT_EQ(sim_.script_transform(*flag), "1.5 2 0 1 0 0 0");
  EXPECT_EQ(sim_.script_transform(EntityId{999}), "");
}

}  // namespace
