// Tuning records built from definitions and shapes: tanks, projectiles, pads, volcanoes and
// balls. Each is built once when its object enters the world and shared read-only (reference
// counted) by every object that uses it.
#pragma once

#include "bv_game/fields.hpp"
#include "bv_game/geom.hpp"
#include "bv_game/statics.hpp"

#include <bv_assets/data/defs/map_objects.hpp>
#include <bv_assets/data/defs/pickups.hpp>
#include <bv_assets/data/defs/projectile.hpp>
#include <bv_assets/data/defs/tank.hpp>
#include <bv_assets/dts.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bv_game::data {

using geom::Affine;
using geom::Mat3;
using geom::Vec3;

// ---------------------------------------------------------------------------------------------
// Projectiles

struct ProjectileParams : bv_assets::data::defs::ProjectileTuning {
  std::string name;
  float half_sprite_scale = 0.5f;  // 0.5 x sprite_scale; the host may set it from the shape

  static ProjectileParams from_fields(const fields::Fields& f);

  // The resource ends in ".dts" (ASCII case ignored): drawn as a shape, else as a picture.
  bool is_dts() const;
  // launch_pitch_max > launch_pitch_min and launch_range_max > 0.
  bool is_lobbed() const noexcept;
  // Launch speed at pitch input x (-1 ..= 1) under world gravity g.
  float launch_speed(float x, float g) const;
  // The pitch input (-1 ..= 1) that lands a shot `distance` away, passing `height` relative
  // to the muzzle on the way down.
  float pitch_n_for_reach(float distance, float height, float g) const;
  // One unit direction per pellet, the centre one first, from the muzzle transform (its y
  // column is forward, its z column up), a per-shot seed and the pitch input.
  std::vector<Vec3> launch_dirs(const Affine& muzzle, uint32_t seed, float x) const;

  bool operator==(const ProjectileParams&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Tanks

struct NodeDef {
  std::optional<uint32_t> parent;
  Affine local;  // rest transform relative to the parent
  std::string name;
  bool operator==(const NodeDef&) const = default;
};

struct TankParams;

struct TankGeometry {
  std::optional<uint32_t> turret;
  std::optional<uint32_t> weapon;
  std::optional<uint32_t> muzzle_node;
  std::optional<uint32_t> seat;
  std::optional<uint32_t> scrum;
  std::vector<NodeDef> nodes;
  Vec3 box_min{-1.3f, -1.3f, 0.0f};
  Vec3 box_max{1.3f, 1.3f, 2.6f};
  std::array<Vec3, 4> inner;  // right-front, right-rear, left-rear, left-front
  std::array<Vec3, 4> outer;

  static TankGeometry make_default();
  static TankGeometry from_shape(const bv_assets::dts::Shape& shape);

  // The node's transform in the tank's frame with the turret turned by `yaw` and the gun
  // raised by `pitch` (normalised inputs; the params give the ranges). An invalid node gives
  // the identity.
  Affine posed_node(uint32_t node, const TankParams& params, float yaw, float pitch) const;
  // The muzzle node posed, else the weapon node, else a point on the box's top front edge.
  Affine muzzle(const TankParams& params, float yaw, float pitch) const;
  // The hull box's centre in the world under a hull pose.
  Vec3 box_centre(const Mat3& rotation, Vec3 position) const {
    return rotation * ((box_min + box_max) * 0.5f) + position;
  }
  // Half the hull box's diagonal on the ground plane.
  float flat_radius() const {
    const Vec3 d = box_max - box_min;
    return 0.5f * std::sqrt(d.x * d.x + d.y * d.y);
  }

  bool operator==(const TankGeometry&) const = default;
};

// The effects values the simulation reads (keys and defaults: TankFxTuning), and the brain a
// wreck ejects.
struct TankFxParams : bv_assets::data::defs::TankFxTuning {
  std::shared_ptr<const ProjectileParams> brain_projectile;

  static TankFxParams from_fields(const fields::Fields& f);
  static TankFxParams from_fields_db(const fields::Fields& f, const fields::Defs* store);
};

// A tank type: its own values and those of the misc definition it names (keys and defaults:
// TankTuning and TankMiscTuning), its effects, weapon and geometry.
struct TankParams : bv_assets::data::defs::TankTuning, bv_assets::data::defs::TankMiscTuning {
  TankGeometry geometry = TankGeometry::make_default();
  std::string name;
  std::vector<float> death_durations;
  std::shared_ptr<const ProjectileParams> default_projectile;
  TankFxParams fx;
  std::array<float, 4> spring_ranges{};
  std::array<float, 4> corner_allowances{};

  // References ("default_projectile", "misc", "fx") resolve only when a store is given.
  static TankParams from_fields(const fields::Fields& f, const fields::Defs* store);
  // Takes the shape's geometry and death sequences and derives the suspension again.
  void set_shape(const bv_assets::dts::Shape& shape);
  void derive_suspension();
};

// ---------------------------------------------------------------------------------------------
// Pads, volcanoes and balls

struct PowerUpParams : bv_assets::data::defs::PowerUpTuning {
  std::string name;
  std::array<std::string, 4> thread_sequences;  // thread 1: "activate_sequence"

  static PowerUpParams from_fields(const fields::Fields& f);
  // kind is "health" or "weapon" (ASCII case ignored).
  bool is_pickup() const;
  bool operator==(const PowerUpParams&) const = default;
};

struct BoostParams : bv_assets::data::defs::BoostTuning {
  PowerUpParams base;
  std::array<std::string, 5> state_names;
  std::array<float, 5> velocities{};
  std::array<int32_t, 5> min_durations{};
  std::array<int32_t, 5> max_durations{};
  uint8_t mode = 0;  // 1 "override", 2 "overridedir", else 0

  static BoostParams from_fields(const fields::Fields& f);
  // The range, in ms, from which the duration of `state` (0..4) is drawn each time the pad
  // steps into it: {0, 0} when its minimum is 0 or less (no timed end, also for a state out of
  // range); otherwise {min, longest} where the longest is never below the minimum, so a state
  // with a minimum and no maximum (or a smaller one) lasts exactly its minimum.
  std::pair<int32_t, int32_t> duration_range(std::size_t state) const;
  bool operator==(const BoostParams&) const = default;
};

struct VolcanoZone {
  std::string name;
  int32_t weight = 0;
  int32_t focus_weight = 0;
  float radius = 10.0f;
  bool operator==(const VolcanoZone&) const = default;
};

struct VolcanoParams : bv_assets::data::defs::VolcanoTuning {
  PowerUpParams base;
  std::array<VolcanoZone, 5> zones;
  std::shared_ptr<const ProjectileParams> projectile;

  static VolcanoParams from_fields(const fields::Fields& f, const fields::Defs* store);
};

struct FlagParams : bv_assets::data::defs::FlagTuning {
  std::string name;
  Vec3 box_min{-0.5f, -0.5f, -0.5f};
  Vec3 box_max{0.5f, 0.5f, 0.5f};

  static FlagParams from_fields(const fields::Fields& f);
  bool operator==(const FlagParams&) const = default;
};

struct TriggerShape {
  std::optional<Affine> direction;
  std::optional<Vec3> muzzle;
  std::vector<std::pair<std::string, Affine>> poses;
  Vec3 box_min{-1.0f, -1.0f, 0.0f};
  Vec3 box_max{1.0f, 1.0f, 2.0f};
  Vec3 half_box_min{-0.5f, -0.5f, 0.0f};
  Vec3 half_box_max{0.5f, 0.5f, 2.0f};
  std::shared_ptr<const statics::StaticShape> collision;

  static TriggerShape from_shape(const bv_assets::dts::Shape& shape);
  // The pose of the "direction" node in a pad state: the pose given by the sequence named
  // `state_name` (ASCII case ignored) when that sequence moves the node, otherwise the node's
  // rest pose; none when the shape has no such node (the pad then boosts along its up axis).
  // So a state name that matches no sequence of the shape still gives a working direction.
  std::optional<Affine> state_pose(std::string_view state_name) const;
};

}  // namespace bv_game::data
