// The static shapes of a scene and its lighting: the shape pass over the mission's objects, then
// casters, the lightmap bake, light factors and the hidden instances.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "bv_assets/resolve.hpp"
#include "bv_base/angle.hpp"
#include "bv_base/text.hpp"
#include "bv_render/loadstats.hpp"
#include "bv_render/render/view.hpp"
#include "scene_parts.hpp"

namespace bv_render::scene::parts {

namespace {

namespace fs = std::filesystem;
using bv_base::text::iequals;
using lighting::Caster;
using lighting::StaticObject;

// Half the angle because it feeds a quaternion, negative for the turning sense. A stated 90
// degrees becomes -0.785 radians, with sine -0.707 and cosine 0.707.
constexpr float kHalfDegreeRadians = -bv_base::angle::kDegToRad * 0.5f;

// "true" in any case, or a number other than zero; missing is false.
bool flag_value(std::optional<std::string_view> value) {
  if (!value) return false;
  // Tested before the number, as the word does not parse as one. "0.5" is on, while "yes" is
  // neither and so is off.
  if (iequals(*value, "true")) return true;
  const auto n = bv_assets::mission::parse_float(*value);
  return n && *n != 0.0f;
}

// Null covers both an object that names no def and a name that matches none. With duplicate names
// the first def wins.
const SceneObject* find_def(std::span<const SceneObject> defs, const SceneObject& o) {
  const auto name = o.get("def");
  if (!name) return nullptr;
  for (const auto& d : defs) {
    if (iequals(d.name, *name)) return &d;
  }
  return nullptr;
}

// A powerup casts only when its def says so; a flag on the object itself is not read. Props cast
// in every case, and other classes in none.
bool casts_static_shadow(const SceneObject& o, const SceneObject* def) {
  if (iequals(o.class_name, "powerup")) return def && flag_value(def->get("static_shadow"));
  return iequals(o.class_name, "prop");
}

// Translation x rotation x scale; the rotation turns by the stated angle in the negative sense.
shapes::Mat4 placement(const SceneObject& o, Vec3 position) {
  // Starts as the identity quaternion, which stays in force when the rotation does not have four
  // numbers or its axis has zero length.
  float x = 0, y = 0, z = 0, w = 1;
  if (const auto r = o.floats("rotation"); r.size() == 4) {
    const float l2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (l2 > 0.0f) {
      const float half = r[3] * kHalfDegreeRadians;
      const float l = std::sqrt(l2), s = std::sin(half);
      // Dividing by the axis length makes the quaternion a unit one, so the axis may be written at
      // any length.
      x = s * r[0] / l, y = s * r[1] / l, z = s * r[2] / l, w = std::cos(half);
    }
  }
  Vec3 scale{1, 1, 1};
  if (const auto s = o.floats("scale"); s.size() == 3) scale = {s[0], s[1], s[2]};
  // Each group of four is where one object axis lands, scaled, and the last group is the position.
  // A stated 90 degrees about z gives z = -0.707 and w = 0.707, so the first group is (0, -1, 0):
  // x turns to -y.
  return {scale.x * (1 - 2 * (y * y + z * z)), scale.x * 2 * (x * y + z * w), scale.x * 2 * (x * z - y * w), 0,
          scale.y * 2 * (x * y - z * w), scale.y * (1 - 2 * (x * x + z * z)), scale.y * 2 * (y * z + x * w), 0,
          scale.z * 2 * (x * z + y * w), scale.z * 2 * (y * z - x * w), scale.z * (1 - 2 * (x * x + y * y)), 0,
          position.x, position.y, position.z, 1};
}

Vec3 apply(const shapes::Mat4& m, Vec3 p) {
  const auto q = render::view::transform(m, p);
  return {q[0], q[1], q[2]};
}

// Objects that place no shape: embers and the first spawn point.
void unplaced(Scene& scene, const SceneObject& o, Vec3 position) {
  if (iequals(o.class_name, "wisp") && iequals(o.get("kind").value_or(""), "ember")) {
    scene.embers.emplace_back(position, number(o, "size", 1.0f));
  } else if (o.class_name == "SpawnPoint" && !scene.spawn) {
    scene.spawn = position;
  }
}

}  // namespace

ShapePass shape_pass(Scene& scene, const fs::path& asset_root, const fs::path& mission_dir,
                     std::span<const SceneObject* const> objects, std::span<const SceneObject> defs,
                     const Filter& filter) {
  ShapePass pass;
  for (const SceneObject* object : objects) {
    const SceneObject& o = *object;
    // Asked before any object is skipped, so the filter sees each object exactly once and in
    // order.
    const bool visible = filter(o);
    const auto p = o.floats("position");
    if (p.size() < 3) continue;
    const Vec3 position{p[0], p[1], p[2]};
    const SceneObject* def = find_def(defs, o);
    auto shape = o.get("shape");
    // The def's shape is used only when the object has no such key. An empty value on the object
    // still counts as its own, and then no shape is placed.
    if (!shape && def) shape = def->get("shape");
    const auto path = shape && !shape->empty() ? resolve(asset_root, mission_dir, *shape) : std::nullopt;
    // The lookup only settles whether the file exists; the instance below keeps the resolved path,
    // not the found one.
    const auto found = path ? bv_assets::find_ci(*path) : std::nullopt;
    // Marker shapes only show editors where things are.
    if (!found || found->string().find("markers") != std::string::npos) {
      unplaced(scene, o, position);
      continue;
    }
    // Taken before the push, so the size is the index this instance is about to get. Hidden
    // instances stay in the list, so they are still loaded and still cast shadows until
    // light_scene collapses their models.
    if (!visible) pass.hidden.push_back(pass.instances.size());
    pass.instances.push_back({placement(o, position), *path, number(o, "light_boost", 0.0f),
                              casts_static_shadow(o, def), flag_value(o.get("tree_lighting"))});
  }
  return pass;
}

DirectLight direct_light(const lighting::TerrainInfo& terrain, const lighting::Sun& sun) {
  const auto started = std::chrono::steady_clock::now();
  DirectLight out{lighting::shared_direct_light(terrain, sun), {}};
  // Measured here because this runs beside other work; light_scene adds it to its own time. The
  // sum is time spent on lighting, not time waited for it.
  out.took = std::chrono::steady_clock::now() - started;
  return out;
}

void light_scene(Scene& scene, const ShapePass& pass, bool tile, DirectLight direct) {
  const auto started = std::chrono::steady_clock::now();
  auto& set = scene.shapes;
  std::vector<Caster> casters;
  std::vector<std::uint32_t> records;
  std::vector<StaticObject> statics;
  // `placed` runs parallel to the pass's instances; the smaller count keeps both indexable.
  const std::size_t n = std::min(set.placed.size(), pass.instances.size());
  for (std::size_t i = 0; i < n; ++i) {
    // An instance with no placed shape gets neither a caster nor a light factor.
    if (!set.placed[i]) continue;
    const auto& instance = pass.instances[i];
    const auto& geometry = set.geometries[set.placed[i]->geometry];
    const auto& m = instance.transform;
    StaticObject object;
    if (instance.static_shadow && !geometry.triangles.empty()) {
      std::vector<lighting::Triangle> world;
      world.reserve(geometry.triangles.size());
      // Casters are in world space, so every triangle goes through the instance's transform.
      for (const auto& t : geometry.triangles) world.push_back({apply(m, t[0]), apply(m, t[1]), apply(m, t[2])});
      // Read before the push, so it is the index of this object's own caster.
      object.caster = static_cast<std::uint32_t>(casters.size());
      casters.push_back(Caster::make(std::move(world)));
    }
    const Vec3 lo = geometry.min, hi = geometry.max;
    for (int c = 0; c < 8; ++c) {
      // The bits of c pick the corner: c = 5 takes the high x, low y and high z. All eight are
      // needed, since after a rotation any corner can be the outermost.
      const Vec3 corner = apply(m, {(c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z});
      for (int a = 0; a < 3; ++a) {
        // Corner 0 starts the box, so no made-up starting extremes are needed.
        object.min[a] = c == 0 ? corner[a] : std::min(object.min[a], corner[a]);
        object.max[a] = c == 0 ? corner[a] : std::max(object.max[a], corner[a]);
      }
    }
    object.light_boost = instance.light_boost;
    object.tree_lighting = instance.tree_lighting;
    // Pushed together with `statics`, so entry k of both lists means the same shape even though
    // unplaced instances were skipped.
    records.push_back(set.placed[i]->instance);
    statics.push_back(object);
  }

  const lighting::TerrainInfo terrain{&scene.terrain, scene.square_size, scene.origin, tile};
  auto baked = lighting::bake(terrain, scene.sun, casters, std::move(direct.accumulation));
  // Follows the bake because it reads the terrain lightmap the bake produces.
  const auto factors = lighting::static_factors(terrain, scene.sun, baked.terrain_lightmap, casters, statics);
  for (std::size_t k = 0; k < records.size(); ++k) set.instances[records[k]].light[0] = factors[k];
  // Only the variable's presence counts, so even an empty value turns the log on.
  const bool log = std::getenv("BV_LIGHTING_LOG") != nullptr;
  if (log) {
    std::fputs(fmt::format("lighting: {}\u00b2 lightmap, {} casters, {} shapes\n", baked.lightmap.size, casters.size(),
                           statics.size()).c_str(), stderr);
  }
  scene.lightmap = std::move(baked.lightmap);
  scene.lightmap_size = scene.lightmap.size;
  scene.bake_time = direct.took + (std::chrono::steady_clock::now() - started);
  const double ms = loadstats::milliseconds(scene.bake_time);
  loadstats::note([&] { return fmt::format("scene: lighting bake: {:.1f} ms", ms); });
  // Last on purpose: casters, boxes and factors have been made from the hidden shapes by now, so
  // emptying the model matrix removes them from view but leaves their shadows in the lightmap.
  for (const std::size_t h : pass.hidden) {
    if (h < set.placed.size() && set.placed[h]) set.instances[set.placed[h]->instance].model = shapes::Mat4{};
  }
  if (log) std::fputs(fmt::format("lighting: baked in {:.1f} ms\n", ms).c_str(), stderr);
}

}  // namespace bv_render::scene::parts
