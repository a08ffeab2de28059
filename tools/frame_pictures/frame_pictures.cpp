// Writes pictures of the per-frame renderer into the folder given on the command line:
//   frame-bv1_5.png     1280 x 720: the map bv1_5 with sixteen tanks and their turrets, rockets in
//                       flight, image explosions and ember particles from emitters on the tanks,
//                       after one second of effects
//   object-preview.png  256 x 256: the object preview of a tank with its turret
// The tanks are boxes written by the render test support; the rocket and the ember picture are
// the program's own art. Fails when no OpenGL 4.5 context can be made, the map does not build or
// a picture comes out blank.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/fx/effects.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/objectview.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/testing/battle.hpp"
#include "bv_render/testing/missions.hpp"
#include "bv_render/testing/review.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;
namespace fx = bv_render::fx;
using bv_assets::math::Vec3;
using bv_assets::mission::SceneObject;

// Two scenes are each built, drawn into an offscreen target, read back as RGBA and handed to
// write_review_png. Errors travel as strings: frame_picture and preview_picture return the text of
// the first step that failed, and main takes an empty string as success, so a failed frame means
// the preview is not drawn. Both pictures share the tank shape files that main has written into a
// temporary folder. The effects run in fixed steps, not by the clock, before the renderer receives
// them.
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;

// Builds a rotation about the z axis with the translation in the last four values, so the axes are
// stored one after another. A yaw of 0 leaves the shape unturned; a quarter turn sends its x axis
// to world y.
render::dynamic::DynamicInstance placed(const std::filesystem::path& shape, Vec3 p, float yaw) {
  render::dynamic::DynamicInstance i;
  i.shape = shape;
  const float c = std::cos(yaw), s = std::sin(yaw);
  i.model = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, p.x, p.y, p.z, 1};
  return i;
}

std::string frame_picture(gpu::Device& device, const std::filesystem::path& assets, const std::filesystem::path& folder,
                          const bv_render::testing::Tanks& tanks) {
  const auto input = bv_render::testing::own_mission(assets, "bv1_5");
  const auto scene = bv_render::scene::Scene::from_objects_filtered(
      assets, assets / "missions", input.pointers(), input.defs, [](const SceneObject&) { return true; });
  if (!scene) return scene.error();
  render::RenderSettings settings;
  settings.extras = {0.5f, 0.8f, 1.0f, 1, 1, true, true, true};
  auto r = render::Renderer::new_with_settings(device, gpu::TextureFormat::rgba8_unorm_srgb, *scene, settings);
  if (!r) return r.error();
  const auto pose = gpu::initial_camera(scene->spawn);
  // The pose holds the position in its first three values and the yaw in the fourth. The pitch of
  // -0.45 radians, about 26 degrees down, is set here.
  render::view::Camera camera{{pose[0], pose[1], pose[2]}, pose[3], -0.45f};
  const Vec3 f = camera.forward();
  // Forward turned a quarter clockwise seen from above: (0, 1, 0) gives (1, 0, 0).
  const Vec3 right = bv_assets::math::normalize_or_zero(Vec3{f.y, -f.x, 0});
  // Flattened and normalised again, so the distances below are measured along the ground and the
  // camera's pitch does not shorten them.
  const Vec3 ahead = bv_assets::math::normalize_or_zero(Vec3{f.x, f.y, 0});
  // Ground height below a point, from the renderer's terrain grid.
  const auto ground = [&](Vec3 p) {
    const auto& t = r->terrain;
    // Falls back to 8 when the renderer gives no positive spacing, which keeps the divisions below
    // valid.
    const float spacing = r->constants.terrain[1] > 0 ? r->constants.terrain[1] : 8.0f;
    const float origin = r->constants.terrain[0];
    // Floor, not a plain cast, picks the cell: an offset of -0.5 cells must give -1, while a cast
    // would give 0. One height serves the whole cell, without interpolation.
    return t.height(static_cast<std::int64_t>(std::floor((p.x - origin) / spacing)),
                    static_cast<std::int64_t>(std::floor((p.y - origin) / spacing)));
  };
  std::vector<render::dynamic::DynamicInstance> shapes;
  fx::Effects effects(bv_render::testing::ember_effects(assets), nullptr);
  std::vector<fx::EmitterId> emitters;
  for (int i = 0; i < 16; ++i) {
    // Four rows of four: i / 4 picks the row, 45 to 81 ahead, and i % 4 the column, 18 left to 18
    // right. Tank 6 stands in row 1, column 2, so 57 ahead and 6 to the right.
    Vec3 p = camera.position + ahead * (45.0f + 12.0f * static_cast<float>(i / 4)) +
             right * (-18.0f + 12.0f * static_cast<float>(i % 4));
    // Replaces the camera's height, which p carried over from camera.position.
    p.z = ground(p);
    auto hull = placed(tanks.hull, p, 0.4f * static_cast<float>(i));
    // The turret is placed from the hull's own transform, so the hull must be placed first.
    // Without a mount the hull is still drawn alone.
    if (auto turret = bv_render::objectview::mounted(hull, tanks.turret, "codeSeat")) shapes.push_back(*turret);
    shapes.push_back(hull);
    if (i % 3 == 0) {
      if (auto id = effects.add_emitter("embers", {{0, 0, 1}, p + Vec3{0, 0, 3}})) emitters.push_back(*id);
    }
  }
  // The rockets form a diagonal: from 40 ahead and 8 right at 6 above the ground, to 80 ahead and
  // 7 left at 11 above it.
  for (int i = 0; i < 6; ++i) {
    Vec3 p = camera.position + ahead * (40.0f + 8.0f * static_cast<float>(i)) + right * (8.0f - 3.0f * static_cast<float>(i));
    p.z = ground(p) + 6.0f + static_cast<float>(i);
    shapes.push_back(placed(assets / "models/projectiles/mortarrocket.dts", p, 1.0f));
  }
  for (int step = 0; step < 60; ++step) {
    // The explosions start halfway, before this step's advance, so they get 30 of the 60 steps and
    // are 480 ms old in the picture, while the emitters have run for 960 ms.
    if (step == 30) {
      for (int i = 0; i < 3; ++i) {
        Vec3 p = camera.position + ahead * (55.0f + 10.0f * static_cast<float>(i)) + right * (10.0f * static_cast<float>(i) - 10.0f);
        p.z = ground(p) + 2.0f;
        effects.explode("flash", p);
      }
    }
    effects.set_camera(camera.position);
    effects.advance(16);
  }
  // The game's moving shapes cast shadows.
  const std::vector<render::dynamic::InstanceOptions> casting(shapes.size(), {{}, true});
  if (auto set = r->set_dynamic_with(device, shapes, casting); !set) return set.error();
  if (auto set = r->set_effects(device, effects); !set) return set.error();
  // The format matches the one the renderer was created with; change both together.
  auto target = gpu::render_target(device, "frame picture", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!target) return target.error();
  render::Renderer::ViewOptions view;
  view.camera = camera;
  // The ratio is that of kWidth to kHeight, so a new picture size needs a new ratio here.
  view.fov_deg = render::view::vertical_fov(90.0f, 16.0f / 9.0f);
  if (auto drawn = r->render_view(device, *target, view, 1.0f); !drawn) return drawn.error();
  auto rgba = gpu::read_rgba(device, *target, kWidth, kHeight);
  if (!rgba) return rgba.error();
  std::printf("frame: %zu particles, %zu explosions, %zu shapes\n", effects.particles().size(),
              effects.explosions().size(), shapes.size());
  return bv_render::testing::write_review_png(folder, "frame-bv1_5.png", std::move(*rgba), kWidth, kHeight);
}

std::string preview_picture(gpu::Device& device, const std::filesystem::path& folder, const bv_render::testing::Tanks& tanks) {
  auto view = bv_render::objectview::ObjectView::create(device, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!view) return view.error();
  view->background = std::array<float, 4>{0.55f, 0.6f, 0.7f, 1.0f};
  const auto instances = bv_render::objectview::ObjectView::tank_preview(tanks.hull, tanks.turret);
  // Stricter than the frame, which tolerates a missing turret: here anything but hull and turret
  // is an error.
  if (instances.size() != 2) return "the preview tank has no turret";
  const auto centre = bv_render::objectview::shape_center(tanks.hull).value_or(std::array<float, 3>{0, 0, 0});
  // Orbiting camera: 9 m away, a little above, looking at the centre.
  const float yaw = 0.7f, pitch = -0.35f, distance = 9.0f;
  render::view::Camera camera;
  camera.yaw = yaw;
  camera.pitch = pitch;
  // Yaw and pitch are set before this line because forward() depends on them. Stepping back along
  // the view direction keeps the centre in the middle of the picture.
  camera.position = Vec3{centre[0], centre[1], centre[2]} - camera.forward() * distance;
  auto target = gpu::render_target(device, "object preview", 256, 256, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!target) return target.error();
  bv_render::objectview::PreviewLight light;
  light.direction = {-0.4f, 0.5f, -0.75f};
  if (auto drawn = view->render(device, *target, std::nullopt, instances, camera, light); !drawn) return drawn.error();
  auto rgba = gpu::read_rgba(device, *target, 256, 256);
  if (!rgba) return rgba.error();
  return bv_render::testing::write_review_png(folder, "object-preview.png", std::move(*rgba), 256, 256);
}

}  // namespace

int main(int argc, char** argv) {
  return bv_render::testing::run_picture_tool(argc, argv, "frame_pictures", [](gpu::Device& device, const std::filesystem::path& folder) {
    const std::filesystem::path assets = BV_ASSETS_DIR;
    // Must outlive both pictures, since the tank shapes are passed on as paths into this folder.
    bv_base::testing::TempDir dir("frame-pictures");
    const auto tanks = bv_render::testing::write_tanks(dir.path());
    if (auto error = frame_picture(device, assets, folder, tanks); !error.empty()) return error;
    return preview_picture(device, folder, tanks);
  });
}
