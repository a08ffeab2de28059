/*
 * Checks how text records become typed tank, projectile, pad, flag and volcano parameters, and how
 * model shapes complete them. Small helpers build the records and nodes; from_fields reads one
 * record, while Defs also follows the names by which records refer to each other. Tank parameters
 * take a second step, set_shape, which replaces the default geometry and derives the suspension
 * from it again. The later checks in each group run the filled structures through posing, muzzle,
 * launch and reach calculations. Copied values are mostly compared exactly, trigonometric results
 * within a tolerance.
 */
#include "bv_game/data.hpp"

#include <bv_assets/testing/dts_writer.hpp>

#include <gtest/gtest.h>

#include "bv_base/angle.hpp"
#include "bv_game/testing/scenario.hpp"

#include <cmath>

namespace {

using namespace bv_game::data;
using bv_assets::dts::Node;
using bv_assets::dts::Sequence;
using bv_assets::dts::Shape;
using bv_assets::mission::SceneObject;
using bv_game::fields::Defs;
using bv_game::fields::Fields;

constexpr float kDeg = bv_base::angle::kDegToRad;

// Builds a record directly, without a Defs store, so references to other records stay unresolved
// unless the test passes a store itself.
Fields fields_of(std::string cls, std::vector<SceneObject::Pair> pairs, std::string name = "def") {
  return Fields(std::move(name), std::move(cls), pairs);
}

using bv_game::testing::def_object;

// The tolerance applies to each component by itself, not to the length of the difference.
void expect_vec_near(Vec3 a, Vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The translation is relative to the parent; a node given nullopt is a root. The parent is an
// index into the shape's node list, so reordering that list breaks the links.
Node node(std::string name, std::optional<uint32_t> parent, Vec3 t) {
  Node n;
  n.name = std::move(name);
  n.parent = parent;
  n.translation = t;
  return n;
}

// ----------------------------------------------------------------------------------- tanks

TEST(TankParams, EmptyDefinitionTakesEveryDefault) {
  // With no fields and no store, the nested misc and fx values must come from their own defaults
  // too, not just the values read from the tank record.
  const TankParams p = TankParams::from_fields(fields_of("TankDef", {}), nullptr);
  EXPECT_EQ(p.turn_rate, 30.0f);
  EXPECT_EQ(p.max_speed, 15.0f);
  EXPECT_EQ(p.spring_correct_scale2, 0.999f);
  EXPECT_EQ(p.damage_amount, 10.0f);
  EXPECT_EQ(p.boost_ticks, 5);
  EXPECT_EQ(p.unstuck_time, 1000);
  EXPECT_EQ(p.fx.corpse_fade_time, 30.0f);
  EXPECT_FALSE(p.default_projectile);
  EXPECT_EQ(p.geometry, TankGeometry::make_default());
  // A spring range is the suspension range times the inner corner's height above the box floor:
  // 0.1 x 0.25 = 0.025 with the defaults.
  for (float r : p.spring_ranges) EXPECT_EQ(r, 0.1f * 0.25f);
  // An allowance is the outer corner's height above the box floor less the mean inner corner
  // height. Corners 0 and 3 give 0.65 - 0.25 = 0.4, while 1 and 2 give 0.25.
  EXPECT_EQ(p.corner_allowances[0], 0.65f - 0.25f);
  EXPECT_EQ(p.corner_allowances[1], 0.25f);
  EXPECT_EQ(p.corner_allowances[2], 0.25f);
  EXPECT_EQ(p.corner_allowances[3], 0.65f - 0.25f);
}

TEST(TankParams, ResolvesMiscFxAndWeaponThroughTheStore) {
  Defs defs;
  // Bronze stands before the records it refers to, so resolving must not depend on their order.
  // The spaces and the tab around " Misc " and " Brain\t" check that references are trimmed before
  // the lookup.
  const std::vector<SceneObject> records{
      def_object("TankDef", "Bronze",
             {{"misc", " Misc "}, {"fx", "Fx"}, {"default_projectile", "Cannon"}, {"brain_shape", "brain.dts"}}),
      def_object("TankMiscDef", "Misc", {{"boost_ticks", ""}, {"repair_rate", "2"}}),
      def_object("TankFxDef", "Fx", {{"corpse_smoke_time", "9"}, {"brain_projectile", " Brain\t"}}),
      def_object("SomethingElse", "Cannon", {{"velocity", "70"}}),  // the class plays no part
      def_object("ProjectileDef", "Brain", {{"velocity", "5"}}),
      def_object("TankDef", "Lost", {{"misc", "Nowhere"}})};
  defs.add(records);
  // The record is called "Bronze"; lookups ignore case.
  const auto p = defs.tank("bronze");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->boost_ticks, 0);  // present but empty: 0, not the default
  EXPECT_EQ(p->repair_rate, 2.0f);
  // The Misc record exists but lacks this key, so the single value falls back to its default while
  // its neighbours are read.
  EXPECT_EQ(p->bounce_static, 0.5f);
  EXPECT_EQ(p->fx.corpse_smoke_time, 9.0f);
  // Reached in two hops: the tank names Fx, and Fx names Brain.
  ASSERT_TRUE(p->fx.brain_projectile);
  EXPECT_EQ(p->fx.brain_projectile->velocity, 5.0f);
  ASSERT_TRUE(p->default_projectile);
  EXPECT_EQ(p->default_projectile->velocity, 70.0f);
  EXPECT_EQ(p->brain_shape, "brain.dts");

  // A reference to a record that does not exist must not make the tank fail to load; the whole
  // misc group falls back to its defaults instead.
  const auto lost = defs.tank("lost");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->bounce_static, 0.5f);
  EXPECT_EQ(lost->bounce_tank, 0.5f);
  EXPECT_EQ(lost->boost_ticks, 5);
  EXPECT_EQ(lost->unstuck_time, 1000);
  EXPECT_EQ(lost->unstuck_boost, 5.0f);
  EXPECT_EQ(lost->repair_rate, 0.5f);
  // Without a store no reference resolves.
  EXPECT_FALSE(TankParams::from_fields(*defs.fields("bronze"), nullptr).default_projectile);
}

// A tank shape: hull root, turret, gun and muzzle, corner nodes and death sequences.
Shape tank_shape() {
  Shape s = bv_assets::testing::sample_shape(24, 1);
  // Parents chain hull, turret, weapon, muzzle, and the names mix upper and lower case because
  // matching ignores it. outer_RF hangs from node 4, inner_rf, so its position in the shape is the
  // sum of both translations: (0.7, 0.2 + 0.5, 0.4 + 0.2).
  s.nodes = {node("hull", std::nullopt, {0, 0, 0}),         node("codeTurret", 0u, {0, 0, 1.5f}),
             node("codeWeapon", 1u, {0, 0.5f, 0.3f}),       node("CODEMUZZLE", 2u, {0, 1, 0}),
             node("inner_rf", 0u, {0.7f, 0.2f, 0.4f}),      node("INNER_RR", 0u, {0.7f, -0.2f, 0.3f}),
             node("inner_LR", 0u, {-0.7f, -0.2f, 0.3f}),    node("inner_LF", 0u, {-0.7f, 0.2f, 0.4f}),
             node("outer_RF", 4u, {0, 0.5f, 0.2f})};
  // The shape carries a list of names beside its nodes, so the new node names are entered there as
  // well; the sequences below do the same.
  for (const auto& n : s.nodes) s.names.push_back(n.name);
  s.bounds = {{-1, -2, 0.1f}, {1, 2, 2}};
  // Number 3 is left out on purpose, so that Death4 lies behind a gap.
  for (const char* name : {"DEATH1", "death2", "Death4"}) {
    Sequence q;
    q.name = name;
    q.duration = 1.5f;
    s.sequences.push_back(q);
    s.names.push_back(name);
  }
  return s;
}

TEST(TankParams, ShapeGivesNodesCornersBoxAndDeaths) {
  // Through the file format, so the parsed form is what the record sees.
  const auto parsed = Shape::parse(bv_assets::testing::write_shape(tank_shape()));
  ASSERT_TRUE(parsed) << parsed.error();
  // A suspension range of 0.5 instead of the default 0.1 shows that set_shape uses the record's
  // value when it derives the springs again.
  TankParams p = TankParams::from_fields(fields_of("TankDef", {{"suspension_range", "0.5"}}), nullptr);
  p.set_shape(*parsed);
  const TankGeometry& g = p.geometry;
  EXPECT_EQ(g.turret, 1u);
  EXPECT_EQ(g.weapon, 2u);
  EXPECT_EQ(g.muzzle_node, 3u);
  EXPECT_FALSE(g.seat);
  EXPECT_FALSE(g.scrum);
  ASSERT_EQ(g.nodes.size(), 9u);
  EXPECT_EQ(g.nodes[2].parent, 1u);
  EXPECT_EQ(g.nodes[2].name, "codeWeapon");
  EXPECT_EQ(g.inner[0], (Vec3{0.7f, 0.2f, 0.4f}));
  EXPECT_EQ(g.inner[1], (Vec3{0.7f, -0.2f, 0.3f}));
  EXPECT_EQ(g.outer[0], (Vec3{0.7f, 0.7f, 0.6f}));  // world position of a child node
  EXPECT_EQ(g.outer[1], TankGeometry::make_default().outer[1]);  // missing: default kept
  EXPECT_EQ(g.box_min, (Vec3{-1, -2, 0.1f}));
  // death1 and death2 count, number 3 is missing, and so Death4 is not reached although the shape
  // has it.
  ASSERT_EQ(p.death_durations.size(), 2u);
  EXPECT_EQ(p.death_durations[0], 1.5f);
  // Suspension derived from the shape's corners and box floor.
  EXPECT_EQ(p.spring_ranges[0], 0.5f * (0.4f - 0.1f));
  // The inner heights above the floor are 0.3, 0.2, 0.2 and 0.3, so the mean is 0.25 and the
  // allowance 0.5 - 0.25 = 0.25. The sum is written out in a fixed order because the comparison
  // below is exact and float addition can round differently when regrouped.
  const float mean = (((0.4f - 0.1f) + (0.3f - 0.1f)) + (0.3f - 0.1f) + (0.4f - 0.1f)) * 0.25f;
  EXPECT_EQ(p.corner_allowances[0], (0.6f - 0.1f) - mean);

  // Muzzle: the posed muzzle node; at rest pitch the gun points along +y.
  const float rest_pitch = p.turret_pitch_center / p.turret_pitch_range;
  // The gun's angle is the pitch centre minus pitch times range, so centre / range is the setting
  // that makes it zero.
  const Affine m = g.muzzle(p, 0.0f, rest_pitch);
  // Nothing is turned at yaw 0 and rest pitch, so the translations along the chain just add up: y
  // = 0.5 + 1, z = 1.5 + 0.3.
  expect_vec_near(m.translation, Vec3{0, 1.5f, 1.8f});
  expect_vec_near(m.matrix.cols[1], Vec3{0, 1, 0});
}

// With death2 absent, death3 is ignored and one duration remains. The shape goes straight to
// set_shape here, without passing through the file format.
TEST(TankParams, DeathListStopsAtTheFirstGap) {
  Shape s = tank_shape();
  s.sequences.clear();
  for (const char* name : {"death1", "death3"}) {
    Sequence q;
    q.name = name;
    s.sequences.push_back(q);
  }
  TankParams p = TankParams::from_fields(fields_of("TankDef", {}), nullptr);
  p.set_shape(s);
  EXPECT_EQ(p.death_durations.size(), 1u);
}

TEST(TankGeometry, PosingTurnsTurretAndGun) {
  TankParams p = TankParams::from_fields(fields_of("TankDef", {}), nullptr);
  const TankGeometry& g = p.geometry;  // default: turret 0, weapon 1, muzzle 2
  // yaw 1 with a 30 degree range: the turret turns -30 degrees about z (clockwise from above).
  const Affine turret = g.posed_node(0, p, 1.0f, p.turret_pitch_center / p.turret_pitch_range);
  expect_vec_near(turret.matrix.cols[0], Vec3{std::cos(-30 * kDeg), std::sin(-30 * kDeg), 0});
  // Yaw turns the turret about its own origin, so its position does not change.
  expect_vec_near(turret.translation, Vec3{0, 0.2f, 1.47f});
  // Pitch 1 with centre 30 and range 30: the gun is at rest (phi = 0); pitch 0 raises it by
  // 30 degrees (rotation about x by phi = +30).
  const Affine gun = g.posed_node(1, p, 0.0f, 0.0f);
  expect_vec_near(gun.matrix.cols[1], Vec3{0, std::cos(30 * kDeg), std::sin(30 * kDeg)});
  const Affine muzzle = g.muzzle(p, 0.0f, 0.0f);
  // The muzzle lies 0.5 along the raised gun from the weapon node, which itself does not move with
  // pitch: y = 0.6 + 0.433 = 1.033 and z = 1.75 + 0.25 = 2.0.
  expect_vec_near(muzzle.translation,
                  Vec3{0, 0.2f + 0.4f + 0.5f * std::cos(30 * kDeg), 1.47f + 0.28f + 0.5f * std::sin(30 * kDeg)});
  // An out-of-range node gives the identity; a parent cycle ends.
  EXPECT_EQ(g.posed_node(99, p, 0, 0), Affine::identity());
  TankGeometry cyclic = g;
  // Closes the loop 0 to 2 to 1 to 0. The result of the call is discarded, since the check is that
  // the walk up the parents returns at all.
  cyclic.nodes[0].parent = 2;
  (void)cyclic.posed_node(2, p, 0.3f, 0.3f);
}

TEST(TankGeometry, MuzzleFallsBackToWeaponThenBoxEdge) {
  TankParams p = TankParams::from_fields(fields_of("TankDef", {}), nullptr);
  Shape s = tank_shape();
  // Without a node of the expected name the muzzle is the posed weapon node, so it still follows
  // yaw and pitch.
  s.nodes[3].name = "barrel";
  p.set_shape(s);
  EXPECT_FALSE(p.geometry.muzzle_node);
  EXPECT_EQ(p.geometry.muzzle(p, 0.2f, 0.4f), p.geometry.posed_node(2, p, 0.2f, 0.4f));

  // Now the weapon node goes as well, which leaves the box to supply the muzzle.
  s.nodes[2].name = "gun";
  s.bounds = {{1, 1, 1}, {-1, 2, 2}};  // reversed on x: default box kept
  // The same parameters receive a second shape, so whatever that shape fails to supply must return
  // to the default and not keep the first shape's value, such as its box floor of 0.1.
  p.set_shape(s);
  EXPECT_EQ(p.geometry.box_min, (Vec3{-1.3f, -1.3f, 0}));
  EXPECT_EQ(p.geometry.box_max, (Vec3{1.3f, 1.3f, 2.6f}));
  const Affine m = p.geometry.muzzle(p, 0.0f, 1.0f);
  // The last fallback is the middle of the box's top front edge: x = 0, y = 1.3, z = 2.6.
  EXPECT_EQ(m.translation, (Vec3{0, 1.3f, 2.6f}));
  expect_vec_near(m.matrix.cols[1], Vec3{0, 1, 0});
  // A shape without nodes: no code nodes, empty node list, corners default.
  Shape bare = bv_assets::testing::sample_shape(24, 0);
  p.set_shape(bare);
  EXPECT_TRUE(p.geometry.nodes.empty());
  EXPECT_FALSE(p.geometry.turret);
  EXPECT_EQ(p.geometry.inner, TankGeometry::make_default().inner);
}

// ------------------------------------------------------------------------------ projectiles

TEST(ProjectileParams, ReadsAndClampsPellets) {
  // The count is held to 1..9, so a launch has at least one pellet: 0, -3 and a blank value give
  // 1, and 25 gives 9.
  EXPECT_EQ(ProjectileParams::from_fields(fields_of("P", {{"pellet_count", "0"}})).pellet_count, 1);
  EXPECT_EQ(ProjectileParams::from_fields(fields_of("P", {{"pellet_count", "-3"}})).pellet_count, 1);
  EXPECT_EQ(ProjectileParams::from_fields(fields_of("P", {{"pellet_count", "  "}})).pellet_count, 1);
  EXPECT_EQ(ProjectileParams::from_fields(fields_of("P", {{"pellet_count", "25"}})).pellet_count, 9);
  const auto p = ProjectileParams::from_fields(
      fields_of("P", {{"sprite_scale", "3"}, {"can_be_kept", "false"}, {"reload_ms", "250"}}, "Shell"));
  EXPECT_EQ(p.name, "Shell");
  EXPECT_EQ(p.half_sprite_scale, 1.5f);
  EXPECT_FALSE(p.can_be_kept);
  EXPECT_EQ(p.reload_ms, 250);
  EXPECT_EQ(p.velocity, 30.0f);
  // A single pellet follows the muzzle's +y axis.
  EXPECT_EQ(p.launch_dirs(Affine::identity(), 1, 0.0f), std::vector<Vec3>{Vec3(0, 1, 0)});
}

// The extension is matched without regard to case and needs its dot: ".dts" passes, "dts" does
// not.
TEST(ProjectileParams, IsDts) {
  ProjectileParams p;
  for (const auto& [res, want] : std::vector<std::pair<std::string, bool>>{
           {"tank.DTS", true}, {".dts", true}, {"dts", false}, {"spark.png", false}, {"", false}}) {
    p.resource = res;
    EXPECT_EQ(p.is_dts(), want) << res;
  }
  p.resource = "spark.png";
  p.display_shape = "rock.dts";
  // Just the resource decides; a display shape ending in .dts does not count.
  EXPECT_FALSE(p.is_dts());
}

TEST(ProjectileParams, FanSpreadsAboutUp) {
  // Three pellets share the 20 degrees evenly at exponent 1: -10, 0 and +10 degrees from the
  // barrel.
  const auto p = ProjectileParams::from_fields(
      fields_of("P", {{"pellet_count", "3"}, {"spread_angle", "20"}, {"spread_exponent", "1"}}));
  const auto dirs = p.launch_dirs(Affine::identity(), 7, 0.0f);
  ASSERT_EQ(dirs.size(), 3u);
  expect_vec_near(dirs[1], Vec3{0, 1, 0});
  // Pellet 0 on the clockwise side seen from above: rotated by -10 degrees about +z.
  expect_vec_near(dirs[0], Vec3{-std::sin(-10 * kDeg), std::cos(-10 * kDeg), 0});
  expect_vec_near(dirs[2], Vec3{-std::sin(10 * kDeg), std::cos(10 * kDeg), 0});
  // A tiny or not-a-number exponent is read as 0.1 (no NaN directions).
  auto q = p;
  q.spread_exponent = NAN;
  for (Vec3 d : q.launch_dirs(Affine::identity(), 7, 0.0f)) EXPECT_TRUE(std::isfinite(d.x));
}

TEST(ProjectileParams, RingWithoutJitter) {
  // Pellet 0 takes the centre and the other four sit 90 degrees apart on the ring. They alternate
  // between the full half angle of 10 degrees (pellets 1 and 3) and the inner share, 0.5 x 10 = 5
  // degrees (pellets 2 and 4).
  const auto p = ProjectileParams::from_fields(fields_of(
      "P", {{"pellet_count", "5"}, {"spread_angle", "20"}, {"spread_ring", "1"}, {"spread_inner", "0.5"}}));
  const auto dirs = p.launch_dirs(Affine::identity(), 12345, 0.0f);
  ASSERT_EQ(dirs.size(), 5u);
  EXPECT_EQ(dirs[0], (Vec3{0, 1, 0}));
  // d = +y, up = +z: side = d x up = +x, up2 = side x d = +z. Ring angle 0 is side.
  const float half = 10 * kDeg;
  expect_vec_near(dirs[1], Vec3{std::sin(half), std::cos(half), 0});
  expect_vec_near(dirs[2], Vec3{0, std::cos(half * 0.5f), std::sin(half * 0.5f)});
  expect_vec_near(dirs[3], Vec3{-std::sin(half), std::cos(half), 0});
  expect_vec_near(dirs[4], Vec3{0, std::cos(half * 0.5f), -std::sin(half * 0.5f)});
  // With jitter the same seed gives the same pellets, another seed others.
  auto j = p;
  j.spread_jitter = 1.0f;
  EXPECT_EQ(j.launch_dirs(Affine::identity(), 3, 0.0f), j.launch_dirs(Affine::identity(), 3, 0.0f));
  EXPECT_NE(j.launch_dirs(Affine::identity(), 3, 0.0f), j.launch_dirs(Affine::identity(), 4, 0.0f));
}

// The muzzle supplies just the compass heading; the elevation comes from the pitch setting x, with
// +1 at the steepest angle and -1 at the flattest.
TEST(ProjectileParams, PitchedLaunchDirection) {
  auto p = ProjectileParams::from_fields(fields_of("P", {{"launch_pitch_min", "10"}, {"launch_pitch_max", "50"}}));
  Affine muzzle;
  muzzle.matrix = bv_assets::math::Mat3::from_cols({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});  // facing -x
  // x = 1: t = 0, angle 50; x = -1: t = 1, angle 10.
  expect_vec_near(p.launch_dirs(muzzle, 1, 1.0f)[0], Vec3{-std::cos(50 * kDeg), 0, std::sin(50 * kDeg)});
  expect_vec_near(p.launch_dirs(muzzle, 1, -1.0f)[0], Vec3{-std::cos(10 * kDeg), 0, std::sin(10 * kDeg)});
  // A muzzle pointing straight up keeps heading +y.
  muzzle.matrix = bv_assets::math::Mat3::from_cols({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  // A vertical barrel has no horizontal part to take a heading from, hence the fixed one.
  expect_vec_near(p.launch_dirs(muzzle, 1, 1.0f)[0], Vec3{0, std::cos(50 * kDeg), std::sin(50 * kDeg)});
}

TEST(ProjectileParams, LaunchSpeedAndPitchForReach) {
  auto flat = ProjectileParams::from_fields(fields_of("P", {{"velocity", "40"}, {"launch_range_max", "100"}}));
  EXPECT_EQ(flat.launch_speed(0.3f, 1.0f), 40.0f);  // pitch max <= min: not lobbed
  auto lob = ProjectileParams::from_fields(fields_of(
      "P", {{"velocity", "40"}, {"launch_pitch_min", "20"}, {"launch_pitch_max", "60"}, {"launch_range_min", "10"}}));
  EXPECT_EQ(lob.launch_speed(0.3f, 1.0f), 40.0f);  // range max 0: not lobbed
  // A positive maximum range on top of a real pitch span turns lobbing on; from here the speed is
  // worked out from the range and no longer read from velocity.
  lob.launch_range_max = 200.0f;
  // x = -1: angle 20 degrees over range 200 on level ground under G = 10.
  EXPECT_NEAR(lob.launch_speed(-1.0f, 1.0f), std::sqrt(200.0f * 10.0f / std::sin(40 * kDeg)), 1e-3f);

  // Reach bounds: beyond the farthest setting -1, nearer than the nearest +1, between: a
  // setting whose reach is the distance.
  EXPECT_EQ(lob.pitch_n_for_reach(5000.0f, 0.0f, 1.0f), -1.0f);
  EXPECT_EQ(lob.pitch_n_for_reach(1.0f, 0.0f, 1.0f), 1.0f);
  // 100 lies between the nearest range of 10 and the farthest of 200, so the answer must fall
  // strictly inside the ends.
  const float x = lob.pitch_n_for_reach(100.0f, 0.0f, 1.0f);
  EXPECT_GT(x, -1.0f);
  EXPECT_LT(x, 1.0f);
  auto zero_g = lob;
  zero_g.gravity_scale = 0.0f;
  // Without gravity a shot never comes back down, so no setting has a reach to solve for and the
  // farthest one is returned.
  EXPECT_EQ(zero_g.pitch_n_for_reach(100.0f, 0.0f, 1.0f), -1.0f);
  // A target far above the muzzle can never be reached.
  EXPECT_EQ(lob.pitch_n_for_reach(100.0f, 1e6f, 1.0f), -1.0f);
  // An unlobbed pitched weapon: the speed stays velocity; the reach grows as the angle drops
  // toward 45 degrees, so a middle distance lands inside the range.
  auto mortar = ProjectileParams::from_fields(
      fields_of("P", {{"velocity", "30"}, {"launch_pitch_min", "45"}, {"launch_pitch_max", "80"}}));
  // At speed 30 the reach is 900 / 10 = 90 at 45 degrees and about 31 at 80 degrees, so 60 needs
  // an angle between them.
  const float m = mortar.pitch_n_for_reach(60.0f, 0.0f, 1.0f);
  EXPECT_GT(m, -1.0f);
  EXPECT_LT(m, 1.0f);
}

// ------------------------------------------------------------------------- pads and balls

TEST(PadParams, PowerUpsAndBoosts) {
  // The record leaves out starts_on, which then defaults to true. The activate sequence lands in
  // slot 1, and slot 0 stays empty.
  auto pu = PowerUpParams::from_fields(fields_of("PowerUpDef", {{"kind", "Health"}, {"activate_sequence", "open"}}));
  EXPECT_TRUE(pu.starts_on);
  EXPECT_TRUE(pu.is_pickup());
  EXPECT_EQ(pu.thread_sequences[1], "open");
  EXPECT_EQ(pu.thread_sequences[0], "");
  pu = PowerUpParams::from_fields(fields_of("PowerUpDef", {{"kind", "weapons"}, {"starts_on", "false"}}));
  EXPECT_FALSE(pu.starts_on);
  EXPECT_FALSE(pu.is_pickup());

  EXPECT_EQ(BoostParams::from_fields(fields_of("BoostDef", {{"kind", "OverrideDir"}})).mode, 2);
  EXPECT_EQ(BoostParams::from_fields(fields_of("BoostDef", {{"kind", "OVERRIDE"}})).mode, 1);
  // The kind ignores case but is not trimmed, unlike references between records: the trailing
  // space makes it unknown, which reads as mode 0.
  EXPECT_EQ(BoostParams::from_fields(fields_of("BoostDef", {{"kind", "override "}})).mode, 0);
  // Numbered keys count from 1 and the arrays from 0, so Velocity5 fills velocities[4]. It is read
  // even though num_states is 2.
  const auto b = BoostParams::from_fields(fields_of(
      "BoostDef", {{"num_states", "2"}, {"state_name1", "up"}, {"Velocity5", "12.5"}, {"min_duration2", "300"}}));
  EXPECT_EQ(b.num_states, 2);
  EXPECT_EQ(b.state_names[0], "up");
  EXPECT_EQ(b.velocities[4], 12.5f);
  EXPECT_EQ(b.min_durations[1], 300);
  EXPECT_EQ(b.max_durations[1], 0);
}

TEST(PadParams, VolcanoZonesAndRock) {
  Defs defs;
  const std::vector<SceneObject> records{
      def_object("VolcanoDef", "Mount", {{"zone_name2", "crater"}, {"zone_weight2", "3"}, {"projectile", "Rock"},
                                     {"num_zones", "2"}, {"max_attack_rocks", "6"}}),
      def_object("ProjectileDef", "Rock", {{"damage", "4"}})};
  defs.add(records);
  const auto v = defs.volcano("mount");
  ASSERT_TRUE(v);
  // No radius is given for any zone, so the default of 10 applies to the named zone and the
  // untouched ones alike.
  for (const auto& z : v->zones) EXPECT_EQ(z.radius, 10.0f);
  EXPECT_EQ(v->zones[0].name, "");
  EXPECT_EQ(v->zones[1].name, "crater");
  EXPECT_EQ(v->zones[1].weight, 3);
  EXPECT_EQ(v->num_zones, 2);
  EXPECT_EQ(v->max_attack_rocks, 6);
  ASSERT_TRUE(v->projectile);
  EXPECT_EQ(v->projectile->damage, 4.0f);
  // The record still names Rock, but without a store the projectile stays null, so users of it
  // must check.
  EXPECT_FALSE(VolcanoParams::from_fields(*defs.fields("mount"), nullptr).projectile);
}

TEST(PadParams, BallBoxIsAlwaysTheCube) {
  // The box_min in the record has no effect; the ball keeps its cube of side 1 whatever the data
  // says.
  const auto f = FlagParams::from_fields(
      fields_of("FlagDef", {{"box_min", "-3 -3 -3"}, {"unstuck_time", "200"}, {"practice", "TRUE"}}));
  EXPECT_EQ(f.box_min, (Vec3{-0.5f, -0.5f, -0.5f}));
  EXPECT_EQ(f.box_max, (Vec3{0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(f.unstuck_time, 200);
  EXPECT_TRUE(f.practice);
  EXPECT_EQ(f.friction_terrain, 0.5f);
}

TEST(TriggerShape, BoxDirectionPosesMuzzleAndCollision) {
  // Two chained nodes; "Spin" moves node 0, so it moves the child "direction" too.
  Shape s = bv_assets::testing::sample_shape(24, 2);
  s.nodes[1].name = "Direction";
  s.nodes[0].name = "MuzzleNode";
  Sequence idle;
  idle.name = "idle";
  idle.keyframe_count = 1;
  s.sequences.insert(s.sequences.begin(), idle);
  // Must follow the insert: with idle now at index 0, index 1 is the sample's own Spin sequence.
  Sequence spin2 = s.sequences[1];
  spin2.name = "Spin2";
  s.sequences.push_back(spin2);
  const TriggerShape t = TriggerShape::from_shape(s);
  ASSERT_TRUE(t.direction);
  EXPECT_EQ(t.direction->translation, (Vec3{0, 0, 2}));
  // Three sequences but two poses: idle gets no entry, and the others keep their order in the
  // shape.
  ASSERT_EQ(t.poses.size(), 2u);
  EXPECT_EQ(t.poses[0].first, "Spin");
  EXPECT_EQ(t.poses[1].first, "Spin2");
  EXPECT_EQ(t.muzzle, (Vec3{0, 0, 1}));
  EXPECT_EQ(t.box_min, (Vec3{-1, -1, 0}));
  // The half box halves x and y but keeps the full height, so z stays 1.
  EXPECT_EQ(t.half_box_max, (Vec3{0.5f, 0.5f, 1}));
  EXPECT_FALSE(t.collision);  // no collision level

  // A detail level counts as collision geometry by its name, so the rename alone makes the mesh
  // appear.
  s.details[1].name = "collision-1";
  s.bounds = {{1, 1, 1}, {0, 0, 0}};
  const TriggerShape c = TriggerShape::from_shape(s);
  ASSERT_TRUE(c.collision);
  EXPECT_EQ(c.collision->triangles.size(), 4u);
  // The reversed bounds are rejected as a whole in favour of the default box, 2 high, where the
  // sample's own is 1 high.
  EXPECT_EQ(c.box_min, (Vec3{-1, -1, 0}));
  EXPECT_EQ(c.box_max, (Vec3{1, 1, 2}));
  EXPECT_EQ(c.half_box_min, (Vec3{-0.5f, -0.5f, 0}));
  EXPECT_EQ(c.half_box_max, (Vec3{0.5f, 0.5f, 2}));

  // Without nodes there is no direction, pose or muzzle, yet the box is still taken from the
  // bounds.
  const TriggerShape bare = TriggerShape::from_shape(bv_assets::testing::sample_shape(24, 0));
  EXPECT_FALSE(bare.direction);
  EXPECT_TRUE(bare.poses.empty());
  EXPECT_FALSE(bare.muzzle);
  EXPECT_EQ(bare.box_max, (Vec3{1, 1, 1}));
}

}  // namespace
