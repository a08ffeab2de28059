/*
 * Checks how effect definitions turn into particles, sprites and explosions over simulated time.
 * The first two tests cover reading settings from name and value pairs; the Effects tests build a
 * library with from_defs, hand it to an Effects and drive it with advance. Time enters only as the
 * milliseconds passed to advance, so births, ages and positions can be worked out by hand. An
 * emitter is added first, its attachment is moved before a step, and the particles, sprites or
 * explosions are inspected after it.
 */
#include <gtest/gtest.h>

#include <bv_render/fx/effects.hpp>
#include <bv_render/fx/library.hpp>
#include <bv_render/testing/missions.hpp>

namespace {

using bv_assets::mission::SceneObject;
using namespace bv_render::fx;

using bv_render::testing::definition;

TEST(FxLibrary, ReadsFieldsWithDefaultsAndGuards) {
  const std::vector<SceneObject> defs = {
      definition("EmitterDef", "smoky", {{"particles", "Smoke  fire  Unknown"}, {"ejection_period_ms", "0"}}),
      definition("ParticleDef", "smoke", {{"colors0", "0.5 0.5 0.5"}, {"colors1", "1 0 0 0.5 9"},
                                   {"lifetime_ms", "1e12"}, {"texture", "fx/smoke.png"}}),
      definition("particledef", "FIRE", {{"texture", "../outside.png"}, {"inverse_alpha", " true "}}),
      definition("EmitterDef", "a", {{"ejection_period_ms", "1"}}),
      definition("EmitterDef", "b", {{"ejection_period_ms", "-5"}}),
      definition("EmitterDef", "c", {}),
      definition("ExplosionDef", "Big", {{"resource", "boom.DTS"}, {"duration_ms", "1000"}}),
      definition("ExplosionDef", "big", {{"resource", "flash.png"}, {"sound", "bang"}}),
      definition("ExplosionDef", "none", {{"resource", "   "}, {"duration_ms", "0.5"}}),
      definition("WeaponDef", "ignored", {}),
  };
  // The emitter "smoky" stands before the particles it names, so names must resolve whatever the
  // order of the definitions. Class names match in any letter case, and the WeaponDef lands in
  // none of the three lists.
  const auto lib = FxLibrary::from_defs("/assets", defs);
  ASSERT_EQ(lib.particles.size(), 2u);
  ASSERT_EQ(lib.emitters.size(), 4u);
  ASSERT_EQ(lib.explosions.size(), 3u);
  // Names match in any letter case, doubled spaces yield no empty name, and "Unknown" is dropped,
  // which leaves indices 0 and 1 into lib.particles.
  EXPECT_EQ(lib.emitters[0].particles, (std::vector<std::size_t>{0, 1}));
  // Periods of 0, 1 and -5 all come out as 1; only the missing field takes the default of 100.
  EXPECT_EQ(lib.emitters[0].ejection_period_ms, 1);
  EXPECT_EQ(lib.emitters[1].ejection_period_ms, 1);
  EXPECT_EQ(lib.emitters[2].ejection_period_ms, 1);
  EXPECT_EQ(lib.emitters[3].ejection_period_ms, 100);
  const auto white = std::array<float, 4>{1, 1, 1, 1};
  EXPECT_EQ(lib.particles[0].colors[0], white);  // three numbers are not a colour
  EXPECT_EQ(lib.particles[0].colors[1], (std::array<float, 4>{1, 0, 0, 0.5f}));
  // 1e12 is held at the largest signed 32-bit value instead of wrapping.
  EXPECT_EQ(lib.particles[0].lifetime_ms, 2147483647);
  EXPECT_EQ(lib.particles[0].texture, std::filesystem::path("/assets/fx/smoke.png"));
  EXPECT_TRUE(lib.particles[1].texture.empty()) << "a path leaving the tree resolves to nothing";
  EXPECT_FALSE(lib.particles[1].inverse_alpha) << "\" true \" is not exactly true";
  EXPECT_TRUE(std::holds_alternative<ShapeResource>(lib.explosions[0].resource));
  EXPECT_TRUE(std::holds_alternative<ImageResource>(lib.explosions[1].resource));
  EXPECT_TRUE(std::holds_alternative<NoResource>(lib.explosions[2].resource));
  // "Big" and "big" are both kept in the list, but the look-up ignores case and the first
  // definition wins.
  EXPECT_EQ(lib.explosion("BIG"), &lib.explosions[0]);
  EXPECT_EQ(lib.explosion("nothing"), nullptr);
  // A life is at least 1 ms, so 0.5 becomes 1. A length given by the caller is in seconds and
  // beats duration_ms: 1.5 gives 1500, and without it the defined 1000 holds.
  EXPECT_EQ(lib.explosions[2].life_ms(std::nullopt), 1.0);
  EXPECT_EQ(lib.explosions[0].life_ms(1.5f), 1500.0);
  EXPECT_EQ(lib.explosions[0].life_ms(std::nullopt), 1000.0);
}

TEST(FxFlag, ReadsBooleans) {
  const auto o = definition("X", "x", {{"a", "TRUE"}, {"b", "false"}, {"c", " 2 "}, {"d", "no"}, {"e", "0"}});
  EXPECT_TRUE(flag(o, "a", false));
  EXPECT_FALSE(flag(o, "b", true));
  // A number may have spaces around it, and any but zero counts as true. "no" reads as false even
  // with a default of true, since the default stands in only for a missing field.
  EXPECT_TRUE(flag(o, "c", false));
  EXPECT_FALSE(flag(o, "d", true));
  EXPECT_FALSE(flag(o, "e", true));
  EXPECT_TRUE(flag(o, "missing", true));
}

// Builds a library of one particle "p" and one emitter "e". The emitter's pairs must include
// particles = p, or the two are not linked.
FxLibrary one_emitter(std::vector<SceneObject::Pair> emitter, std::vector<SceneObject::Pair> particle) {
  const std::vector<SceneObject> defs = {definition("ParticleDef", "p", std::move(particle)),
                                         definition("EmitterDef", "e", std::move(emitter))};
  return FxLibrary::from_defs("/assets", defs);
}

TEST(Effects, FirstParticleOfA100MsEmitterComesInTheFourth32MsStep) {
  Effects fx(one_emitter({{"particles", "p"}, {"velocity_variance", "0"}}, {{"lifetime_ms", "5000"}}),
             nullptr);
  // The capital "E" finds the emitter defined as "e".
  const auto id = fx.add_emitter("E", Attachment{{0, 0, 1}, {0, 0, 0}});
  ASSERT_TRUE(id);
  for (int step = 0; step < 3; ++step) {
    // The position set before a step is where the emitter stands at its end; births inside the
    // step are placed between the previous position and this one.
    fx.emitter(*id)->attachment.position = {32.0f * static_cast<float>(step + 1), 0, 0};
    fx.advance(32);
    EXPECT_TRUE(fx.particles().empty()) << step;
  }
  fx.emitter(*id)->attachment.position = {128, 0, 0};
  fx.advance(32);
  ASSERT_EQ(fx.particles().size(), 1u);
  // Born 4 ms into the step from x = 96 to x = 128.
  EXPECT_NEAR(fx.particles()[0].position.x, 100.0f, 1e-3f);
  // The birth at 100 ms leaves 28 ms of the step, so 100 - 28 = 72 ms remain until the next one.
  // The clock has counted 4 x 32 = 128 ms.
  EXPECT_EQ(fx.emitter(*id)->wait, 72);
  EXPECT_EQ(fx.emitter(*id)->clock, 128u);
}

TEST(Effects, DensityStopsEmissionForNoDetailAndFarCameras) {
  struct Case {
    float detail;
    std::optional<Vec3> camera;
    bool emits;
  };
  const Case cases[] = {{1.0f, std::nullopt, true}, {0.0f, std::nullopt, false},
                        {1.0f, Vec3{999, 0, 0}, false}, {1.0f, Vec3{1000, 0, 0}, false},
                        {1.0f, Vec3{100, 0, 0}, true}};
  // With a 10 ms period, 50 ms is long enough for births, so an empty list can only come from the
  // detail or the camera. Having no camera sets no distance limit, and emission has already
  // stopped at 999, short of 1000.
  for (const auto& c : cases) {
    Effects fx(one_emitter({{"particles", "p"}, {"ejection_period_ms", "10"}}, {}), nullptr);
    fx.set_detail(c.detail);
    fx.set_camera(c.camera);
    const auto id = fx.add_emitter("e", {});
    fx.advance(50);
    EXPECT_EQ(!fx.particles().empty(), c.emits) << c.detail;
    if (!c.emits) {
      // A stopped emitter is not clocked at all, so the skipped 50 ms do not pile up as overdue
      // particles.
      EXPECT_EQ(fx.emitter(*id)->wait, 0);
      EXPECT_EQ(fx.emitter(*id)->clock, 0u);
    }
  }
}

TEST(Effects, ParticleCapDropsNewParticles) {
  Effects fx(one_emitter({{"particles", "p"}, {"ejection_period_ms", "1"}}, {{"lifetime_ms", "1000000"}}),
             nullptr);
  fx.add_emitter("e", {});
  // Twenty steps of 1000 ms at one birth per ms offer about 20,000 particles, and none reaches its
  // life of 1,000,000 ms. A cap raised above that number would need more steps here.
  for (int i = 0; i < 20; ++i) fx.advance(1000);
  EXPECT_EQ(fx.particles().size(), kMaxParticles);
}

TEST(Effects, ALongStepKeepsOnlyParticlesStillAlive) {
  // A frame that took a minute: the particles whose life passed inside it are never drawn, and
  // do not fill the particle cap for the next frame.
  Effects fx(one_emitter({{"particles", "p"}, {"ejection_period_ms", "10"}, {"override_advances", "false"}},
                         {{"lifetime_ms", "100"}}),
             nullptr);
  fx.add_emitter("e", {});
  fx.advance(60000);
  // A life of 100 ms at one birth per 10 ms leaves room for ten: those born from 59,910 to 60,000
  // ms. The one born at 59,900 is exactly 100 ms old and already gone.
  EXPECT_LE(fx.particles().size(), 10u);
  EXPECT_FALSE(fx.particles().empty());
  for (const auto& p : fx.particles()) EXPECT_LT(p.age, p.lifetime);
}

TEST(Effects, ALongStepDoesNotBurstEmittersThatSkipTheAdvance) {
  // The same minute-long frame for an emitter whose newborn particles are not moved over the
  // rest of their step: only those born within their lifetime of the step's end are kept, still
  // unmoved at the emitter and at age 0.
  Effects fx(one_emitter({{"particles", "p"}, {"ejection_period_ms", "10"}, {"override_advances", "true"}},
                         {{"lifetime_ms", "100"}}),
             nullptr);
  fx.add_emitter("e", Attachment{{0, 0, 1}, {5, 6, 7}});
  fx.advance(60000);
  EXPECT_EQ(fx.particles().size(), 10u);
  for (const auto& p : fx.particles()) {
    EXPECT_EQ(p.age, 0.0f);
    EXPECT_NEAR(p.position.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p.position.y, 6.0f, 1e-4f);
    EXPECT_NEAR(p.position.z, 7.0f, 1e-4f);
  }
  // A short step keeps every particle born in it.
  fx.advance(50);
  // Ages count from the 0 they were stored with, so the first ten are now at 50 of 100 ms and all
  // survive, although the oldest was born 140 ms ago.
  EXPECT_EQ(fx.particles().size(), 15u) << "the ten, 50 ms older, and five new ones";
}

TEST(Effects, ZeroLifetimeParticleLivesOneMillisecond) {
  Effects fx(one_emitter({{"particles", "p"}, {"ejection_period_ms", "10"}}, {{"lifetime_ms", "0"}}),
             nullptr);
  fx.add_emitter("e", {});
  // The step equals the period, so the birth falls on its last millisecond at age 0. A step of 12
  // ms would leave the particle 2 ms old, past its 1 ms life.
  fx.advance(10);
  ASSERT_EQ(fx.particles().size(), 1u);
  EXPECT_EQ(fx.particles()[0].lifetime, 1.0f);
  fx.advance(0);
  EXPECT_EQ(fx.particles().size(), 1u) << "a step of 0 ms moves and emits nothing";
  fx.advance(1);
  EXPECT_TRUE(fx.particles().empty());
}

TEST(Effects, KeysInterpolateHoldTheLastKeyAndTakeTheLaterOfEqualTimes) {
  const std::vector<SceneObject::Pair> particle = {
      {"lifetime_ms", "1000"}, {"times0", "0.2"}, {"times1", "0.1"}, {"times2", "0.5"}, {"times3", "0.9"},
      {"sizes0", "1"}, {"sizes1", "2"}, {"sizes2", "5"}, {"sizes3", "8"},
      {"colors3", "0 0 0 0"}};
  struct Case {
    std::uint32_t age;
    float size;
  };
  // Keys at 0.2, 0.1, 0.5, 0.9: before 0.1 the out-of-order pair takes the later key (size 2);
  // past 0.9 the last key holds.
  const Case cases[] = {{50, 2.0f}, {150, 2.375f}, {700, 6.5f}, {950, 8.0f}};
  for (const auto& c : cases) {
    Effects fx(one_emitter({{"particles", "p"}, {"ejection_period_ms", "10"}}, particle), nullptr);
    const auto id = fx.add_emitter("e", {});
    // One birth at the very end of the step, then the emitter is removed: its particle lives on
    // alone, and the next step sets its age to exactly c.age.
    fx.advance(10);
    fx.remove_emitter(*id);
    if (c.age > 0) fx.advance(c.age);
    ASSERT_EQ(fx.particles().size(), 1u);
    const auto sprites = fx.sprites();
    // At 150 ms, 0.15 lies an eighth of the way from 0.1 to 0.5, giving 2 + 3/8 = 2.375; at 700 ms
    // it is halfway from 0.5 to 0.9, giving 6.5.
    EXPECT_NEAR(sprites[0].size, c.size, 1e-4f) << c.age;
    if (c.age == 950) {
      EXPECT_EQ(sprites[0].colour[3], 0.0f) << "a faded particle stays faded";
    }
  }
}

TEST(Effects, ExplosionsLiveTheirLifeAndUnknownNamesChangeNothing) {
  const std::vector<SceneObject> defs = {
      definition("ExplosionDef", "flash", {{"resource", "flash.png"}, {"duration_ms", "100"},
                                    {"start_size", "2"}, {"end_size", "6"}}),
      definition("ExplosionDef", "boom", {{"resource", "boom.dts"}, {"duration_ms", "1000"}})};
  Effects fx(FxLibrary::from_defs("/assets", defs),
             [](const std::filesystem::path&) { return std::optional<float>(0.25f); });
  EXPECT_FALSE(fx.explode("nothing", {}));
  EXPECT_TRUE(fx.explosions().empty());
  EXPECT_TRUE(fx.explode("FLASH", {1, 2, 3}));
  EXPECT_TRUE(fx.explode("boom", {}));
  // The callback's 0.25 s replaces the 1000 ms defined for the shape. The image explosion keeps
  // its own 100 ms, though the callback would answer for any path.
  EXPECT_EQ(fx.explosions()[1].life_ms, 250.0);
  fx.advance(50);
  const auto sprites = fx.sprites();
  ASSERT_EQ(sprites.size(), 1u) << "only the image explosion is a sprite";
  // Halfway through its 100 ms, the size is halfway from 2 to 6.
  EXPECT_EQ(sprites[0].size, 4.0f);
  fx.advance(50);
  EXPECT_EQ(fx.explosions().size(), 1u);
  // The shape reaches 50 + 50 + 150 = 250 ms, and an explosion ends when its age equals its life.
  fx.advance(150);
  EXPECT_TRUE(fx.explosions().empty());
}

TEST(Effects, SameInputsGiveSameParticles) {
  const auto lib = one_emitter({{"particles", "p q"}, {"period_variance_ms", "5"}, {"ejection_period_ms", "7"},
                                {"override_advances", "0"}},
                               {{"lifetime_variance_ms", "300"}, {"gravity_coefficient", "1"},
                                {"spin_random_max", "90"}});
  const auto run = [&] {
    // Each run starts from a fresh Effects, so the random spreads in period, lifetime and spin
    // must repeat without a seed being passed in. The undefined "q" is simply left out of the
    // emitter's list.
    Effects fx(lib, nullptr);
    const auto id = fx.add_emitter("e", Attachment{{1, 0, 1}, {0, 0, 0}});
    for (int i = 0; i < 40; ++i) {
      fx.emitter(*id)->attachment.position = {static_cast<float>(i), 0, 0};
      fx.advance(16);
    }
    return fx.particles();
  };
  const auto a = run();
  // About 640 / 7 = 91 births are due; the lower bound keeps the comparison from passing on two
  // empty lists.
  EXPECT_GT(a.size(), 50u);
  EXPECT_EQ(a, run());
}

}  // namespace
