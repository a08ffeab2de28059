/*
 * Builds the fixtures of a tank battle: two box-shaped models with their pictures written into a
 * folder, and an effect library put together from definitions spelled out in code. Both models
 * start as boxes from box_shape and are stretched in place before they are written. The material
 * names given to the boxes, "hull" and "turret", match the base names of the pictures saved beside
 * them.
 */
#include "bv_render/testing/battle.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "bv_render/testing/files.hpp"
#include "bv_render/testing/missions.hpp"

namespace bv_render::testing {

namespace {

// A 32 x 32 picture of armour plates: `rgb` shaded in a gradient with darker seams.
bv_assets::image::Image plating(std::array<int, 3> rgb) {
  auto image = solid_image(32, 32, 4, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const bool seam = x % 16 == 0 || y % 16 == 0;
      // The shade is a percentage of `rgb`: 60 on the seams, 80 to 110 on the plates. At x = 3, y
      // = 4 it is 80 + 7 * 2 = 94, so a channel of 150 becomes 141. Alpha keeps its 255.
      const int shade = seam ? 60 : 80 + static_cast<int>((x + y) % 16) * 2;
      for (int c = 0; c < 3; ++c) {
        image.pixels[(y * 32 + x) * 4 + static_cast<std::uint32_t>(c)] = static_cast<std::uint8_t>(std::min(255, rgb[c] * shade / 100));
      }
    }
  }
  return image;
}

}  // namespace

Tanks write_tanks(const std::filesystem::path& dir) {
  auto hull = box_shape(1.0f, "hull", 0);
  hull.nodes.push_back({"codeSeat", 0u, {}, {0, 0, 2.0f}});
  // The added node has to fall inside the sub-shape's node range, and node_rotations needs one
  // entry per node.
  hull.sub_shapes[0].node_count = 2;
  hull.node_rotations.resize(hull.nodes.size());
  for (auto& v : hull.meshes[0].vertices) v = {v.x * 2.0f, v.y * 2.5f, v.z};
  // The stretched box reaches 2 in x and 2.5 in y, with z still 0 to 2. Its corners lie sqrt(4 +
  // 6.25 + 1), about 3.35, from the centre, inside the radius of 3.5.
  hull.bounds = {{-2.0f, -2.5f, 0}, {2.0f, 2.5f, 2.0f}};
  hull.radius = 3.5f;
  write_shape(dir / "hull.dts", hull);
  auto turret = box_shape(0.6f, "turret", 0);
  for (auto& v : turret.meshes[0].vertices) v = {v.x * 1.2f, v.y * 1.8f + 0.6f, v.z};
  write_shape(dir / "turret.dts", turret);
  write_png(dir / "hull.png", plating({70, 110, 60}));
  write_png(dir / "turret.png", plating({150, 150, 70}));
  return {dir / "hull.dts", dir / "turret.dts"};
}

bv_render::fx::FxLibrary ember_effects(const std::filesystem::path& assets) {
  const std::vector<bv_assets::mission::SceneObject> defs{
      definition("ParticleDef", "ember",
          {{"texture", "models/effects/ember.png"}, {"lifetime_ms", "1200"}, {"lifetime_variance_ms", "300"},
           {"gravity_coefficient", "-0.2"}, {"drag_coefficient", "0.5"}, {"sizes0", "0.6"}, {"sizes1", "1.4"},
           {"sizes2", "2.0"}, {"times1", "0.5"}, {"times2", "1"}, {"colors0", "1 0.8 0.3 1"},
           {"colors1", "1 0.4 0.1 0.8"}, {"colors2", "0.3 0.3 0.3 0"}}),
      definition("EmitterDef", "embers",
          {{"particles", "ember"}, {"ejection_period_ms", "8"}, {"ejection_velocity", "3"}, {"theta_max", "30"}}),
      definition("ExplosionDef", "flash",
          {{"resource", "models/effects/ember.png"}, {"start_size", "3"}, {"end_size", "9"}, {"duration_ms", "1500"}}),
  };
  return bv_render::fx::FxLibrary::from_defs(assets, defs);
}

}  // namespace bv_render::testing
