/*
 * Builds a tank's parameters from its definition records and its geometry from a model, and poses
 * the turret and weapon nodes for a given aim. TankParams::from_fields reads the tank record and
 * the misc, fx and projectile records it names; set_shape later replaces the geometry. Both end in
 * derive_suspension, because the spring values depend on a tuned range as well as on the corner
 * points. Code that changes either input afterwards has to call it again.
 */
#include "bv_game/data.hpp"


#include <bv_base/angle.hpp>
#include <bv_base/text.hpp>

#include <cmath>
#include <string>

namespace bv_game::data {

namespace defs = bv_assets::data::defs;
namespace tuning = bv_assets::data::defs::tuning;

namespace {

using bv_base::angle::kDegToRad;

// Applies b first and then a, so a is the parent's transform and b the child's local one.
Affine compose(const Affine& a, const Affine& b) {
  return Affine{a.matrix * b.matrix, a.matrix * b.translation + a.translation};
}

// A positive angle turns +y toward -x, counterclockwise seen from above.
Mat3 rot_z(float t) {
  const float c = std::cos(t);
  const float s = std::sin(t);
  return Mat3::from_cols(Vec3{c, s, 0.0f}, Vec3{-s, c, 0.0f}, Vec3{0.0f, 0.0f, 1.0f});
}

// A positive angle lifts +y toward +z, raising the barrel.
Mat3 rot_x(float t) {
  const float c = std::cos(t);
  const float s = std::sin(t);
  return Mat3::from_cols(Vec3{1.0f, 0.0f, 0.0f}, Vec3{0.0f, c, s}, Vec3{0.0f, -s, c});
}

std::optional<uint32_t> find_node(const bv_assets::dts::Shape& shape, std::string_view name) {
  for (std::size_t i = 0; i < shape.nodes.size(); ++i) {
    if (bv_base::text::iequals(shape.nodes[i].name, name)) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

// max >= min on every axis; a comparison with a NaN counts as ordered.
bool ordered(Vec3 min, Vec3 max) { return !(max.x < min.x) && !(max.y < min.y) && !(max.z < min.z); }

// A missing store, an empty reference and an unknown name all give null, so callers must expect
// none. Each successful call builds its own parameter object, and the class of the record is not
// checked.
std::shared_ptr<const ProjectileParams> resolve_projectile(const fields::Fields& f, std::string_view key,
                                                           const fields::Defs* store) {
  if (store == nullptr) return nullptr;
  const std::string ref = f.reference(key);
  if (ref.empty()) return nullptr;
  const auto named = store->fields(ref);
  if (!named) return nullptr;
  return std::make_shared<const ProjectileParams>(ProjectileParams::from_fields(*named));
}

}  // namespace

TankGeometry TankGeometry::make_default() {
  TankGeometry g;
  auto node = [](std::optional<uint32_t> parent, Vec3 t, const char* name) {
    NodeDef n;
    n.parent = parent;
    n.local.translation = t;
    n.name = name;
    return n;
  };
  // Parents are given as positions in this list, and the indices set below must match its order.
  // The weapon and seat hang on the turret and the muzzle on the weapon, so the unturned muzzle is
  // at y = 0.2 + 0.4 + 0.5 = 1.1 and z = 1.47 + 0.28 = 1.75.
  g.nodes = {node(std::nullopt, {0.0f, 0.2f, 1.47f}, "codeTurret"), node(0u, {0.0f, 0.4f, 0.28f}, "codeWeapon"),
             node(1u, {0.0f, 0.5f, 0.0f}, "codeMuzzle"), node(0u, {-0.2f, 0.0f, 0.58f}, "codeSeat"),
             node(std::nullopt, {0.0f, 0.0f, 3.0f}, "codeScrum")};
  g.turret = 0;
  g.weapon = 1;
  g.muzzle_node = 2;
  g.seat = 3;
  g.scrum = 4;
  // Corners run right front, right rear, left rear, left front, the order of the name tables in
  // from_shape. derive_suspension pairs inner and outer by index.
  g.inner = {Vec3{0.6f, 0.1f, 0.25f}, Vec3{0.6f, -0.3f, 0.25f}, Vec3{-0.6f, -0.3f, 0.25f}, Vec3{-0.6f, 0.1f, 0.25f}};
  g.outer = {Vec3{0.6f, 0.7f, 0.65f}, Vec3{0.6f, -0.8f, 0.5f}, Vec3{-0.6f, -0.8f, 0.5f}, Vec3{-0.6f, 0.7f, 0.65f}};
  return g;
}

// Corner points and the box fall back to the defaults one by one, but the node list is replaced as
// a whole. The node indices are therefore looked up anew and are empty when the model lacks the
// name; the default ones would point at unrelated nodes.
TankGeometry TankGeometry::from_shape(const bv_assets::dts::Shape& shape) {
  TankGeometry g = make_default();
  const auto world = shape.node_world_transforms();
  static constexpr const char* kInner[4] = {"inner_RF", "inner_RR", "inner_LR", "inner_LF"};
  static constexpr const char* kOuter[4] = {"outer_RF", "outer_RR", "outer_LR", "outer_LF"};
  for (std::size_t k = 0; k < 4; ++k) {
    if (const auto i = find_node(shape, kInner[k]); i && *i < world.size()) g.inner[k] = world[*i].translation();
  }
  for (std::size_t k = 0; k < 4; ++k) {
    if (const auto i = find_node(shape, kOuter[k]); i && *i < world.size()) g.outer[k] = world[*i].translation();
  }
  if (ordered(shape.bounds.min, shape.bounds.max)) {
    g.box_min = shape.bounds.min;
    g.box_max = shape.bounds.max;
  }
  g.nodes.clear();
  g.nodes.reserve(shape.nodes.size());
  for (const auto& n : shape.nodes) {
    // Local transforms are kept, not world ones, so that posed_node can insert the aim between a
    // node and its children.
    g.nodes.push_back(NodeDef{n.parent, geom::affine_from_rows(n.local_transform().m), n.name});
  }
  g.turret = find_node(shape, "codeTurret");
  g.weapon = find_node(shape, "codeWeapon");
  g.muzzle_node = find_node(shape, "codeMuzzle");
  g.seat = find_node(shape, "codeSeat");
  g.scrum = find_node(shape, "codeScrum");
  return g;
}

// Multiplies the local transforms from the root down to the node, adding the aim at the turret and
// the weapon. An index out of range gives the identity, and a parent out of range ends the chain
// as if the node were a root.
Affine TankGeometry::posed_node(uint32_t node, const TankParams& params, float yaw, float pitch) const {
  if (node >= nodes.size()) return Affine::identity();
  // The chain from the node up to its root; a cyclic parent list stops after every node.
  std::vector<uint32_t> chain{node};
  while (chain.size() < nodes.size() + 1) {
    const auto parent = nodes[chain.back()].parent;
    if (!parent || *parent >= nodes.size()) break;
    chain.push_back(*parent);
  }
  // yaw and pitch are fractions of their ranges. Positive yaw turns clockwise seen from above.
  // With a pitch range of 30 and a centre of 10, pitch 1, 0 and -1 give -20, 10 and 40 degrees.
  const float theta = -(yaw * params.turret_yaw_range) * kDegToRad;
  const float phi = -(pitch * params.turret_pitch_range - params.turret_pitch_center) * kDegToRad;
  Affine world = Affine::identity();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Affine local = nodes[*it].local;
    // Multiplied on the right, the turn happens about the node's own axes and leaves its position
    // alone, while everything below it in the chain swings along.
    if (turret && *it == *turret) local.matrix = local.matrix * rot_z(theta);
    if (weapon && *it == *weapon) local.matrix = local.matrix * rot_x(phi);
    world = compose(world, local);
  }
  return world;
}

// Falls back from the muzzle node to the weapon node, and then to a point on the box.
Affine TankGeometry::muzzle(const TankParams& params, float yaw, float pitch) const {
  if (muzzle_node && *muzzle_node < nodes.size()) return posed_node(*muzzle_node, params, yaw, pitch);
  if (weapon && *weapon < nodes.size()) return posed_node(*weapon, params, yaw, pitch);
  const float theta = -(yaw * params.turret_yaw_range) * kDegToRad;
  const float phi = -(pitch * params.turret_pitch_range - params.turret_pitch_center) * kDegToRad;
  const float ct = std::cos(theta), st = std::sin(theta);
  const float cp = std::cos(phi), sp = std::sin(phi);
  Affine a;
  // The product rot_z(theta) * rot_x(phi) written out. The position is the middle of the box's
  // upper front edge and does not move with the aim.
  a.matrix = Mat3::from_cols(Vec3{ct, st, 0.0f}, Vec3{-cp * st, cp * ct, sp}, Vec3{sp * st, -sp * ct, cp});
  a.translation = Vec3{(box_min.x + box_max.x) * 0.5f, box_max.y, box_max.z};
  return a;
}

TankFxParams TankFxParams::from_fields(const fields::Fields& f) {
  TankFxParams p;
  tuning::read<defs::TankFxTuning>(p, f);
  return p;
}

TankFxParams TankFxParams::from_fields_db(const fields::Fields& f, const fields::Defs* store) {
  TankFxParams p = from_fields(f);
  p.brain_projectile = resolve_projectile(f, tuning::key<&defs::TankFxDef::brain_projectile>, store);
  return p;
}

TankParams TankParams::from_fields(const fields::Fields& f, const fields::Defs* store) {
  TankParams p;
  p.name = f.name();
  tuning::read<defs::TankTuning>(p, f);
  p.default_projectile = resolve_projectile(f, tuning::key<&defs::TankDef::default_projectile>, store);
  if (store != nullptr) {
    const std::string misc_name = f.reference(tuning::key<&defs::TankDef::misc>);
    if (!misc_name.empty()) {
      // Read into the same struct after the tank's own record. An unknown name leaves the values
      // as they are.
      if (const auto misc = store->fields(misc_name)) tuning::read<defs::TankMiscTuning>(p, *misc);
    }
    const std::string fx_name = f.reference(tuning::key<&defs::TankDef::fx>);
    if (!fx_name.empty()) {
      if (const auto fx = store->fields(fx_name)) p.fx = TankFxParams::from_fields_db(*fx, store);
    }
  }
  // Has to follow the tuning read, which supplies suspension_range.
  p.derive_suspension();
  return p;
}

void TankParams::set_shape(const bv_assets::dts::Shape& shape) {
  geometry = TankGeometry::from_shape(shape);
  death_durations.clear();
  for (int k = 1; k <= 4; ++k) {
    const std::string want = "death" + std::to_string(k);
    const bv_assets::dts::Sequence* found = nullptr;
    for (const auto& seq : shape.sequences) {
      if (bv_base::text::iequals(seq.name, want)) {
        found = &seq;
        break;
      }
    }
    // Stops at the first gap so that entry k - 1 belongs to sequence k: with death1, death2 and
    // death4, two durations are kept.
    if (found == nullptr) break;
    death_durations.push_back(found->duration);
  }
  derive_suspension();
}

// A spring's range is the height of its inner corner above the box floor times suspension_range.
// The allowance is the outer corner's height less the mean inner height, not that of its own
// corner. With a floor at 0, inner corners at 0.25 and a suspension_range of 0.4, each spring gets
// 0.1, and an outer corner at 0.65 gets an allowance of 0.4.
void TankParams::derive_suspension() {
  const float zmin = geometry.box_min.z;
  std::array<float, 4> d{};
  for (std::size_t k = 0; k < 4; ++k) {
    d[k] = geometry.inner[k].z - zmin;
    spring_ranges[k] = suspension_range * d[k];
  }
  const float mean = (((d[0] + d[1]) + d[2]) + d[3]) * 0.25f;
  for (std::size_t k = 0; k < 4; ++k) corner_allowances[k] = (geometry.outer[k].z - zmin) - mean;
}

}  // namespace bv_game::data
