// Writes a picture of each of the program's own maps, as the renderer draws its scene, into the
// folder given on the command line:
//   map-{id}.png   1280 x 720, from 40 m above the map's spawn point looking towards the centre
// with post-processing, shadows, glass and normal maps on. Fails when no OpenGL 4.5 context can
// be made, a map does not build, or a picture comes out blank (fewer than 16 colours sampled).
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bv_render/gpu.hpp"
#include "bv_render/render/renderer.hpp"
#include "bv_render/testing/missions.hpp"
#include "bv_render/testing/review.hpp"
#include "bv_render/testing/scene_view.hpp"

namespace {

namespace gpu = bv_render::gpu;
namespace render = bv_render::render;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 720;
constexpr const char* kMaps[] = {"bv1_5", "bv2_5", "bv3_5", "bv4_1", "bv4_2"};

render::RenderSettings settings() {
  render::RenderSettings s;
  s.extras = {0.5f, 0.8f, 1.0f, 1, 1, true, true, true};
  s.anisotropy = 16;
  return s;
}

std::string picture(gpu::Device& device, const std::filesystem::path& assets, const std::filesystem::path& folder,
                    const std::string& id) {
  const auto input = bv_render::testing::own_mission(assets, id);
  const auto scene = bv_render::scene::Scene::from_objects_filtered(
      assets, assets / "missions", input.pointers(), input.defs,
      [](const bv_render::scene::SceneObject&) { return true; });
  if (!scene) return fmt::format("{}: {}", id, scene.error());
  auto renderer = render::Renderer::new_with_settings(device, gpu::TextureFormat::rgba8_unorm_srgb, *scene, settings());
  if (!renderer) return fmt::format("{}: {}", id, renderer.error());
  const auto pose = gpu::initial_camera(scene->spawn);
  bv_render::testing::SceneView view;
  view.camera = {{pose[0], pose[1], pose[2]}, pose[3], pose[4]};
  view.fov_deg = render::view::vertical_fov(90.0f, 16.0f / 9.0f);
  auto target = gpu::render_target(device, "map picture", kWidth, kHeight, gpu::TextureFormat::rgba8_unorm_srgb);
  if (!target) return target.error();
  if (auto drawn = bv_render::testing::draw_scene(device, *renderer, *target, view); !drawn) return drawn.error();
  auto rgba = gpu::read_rgba(device, *target, kWidth, kHeight);
  if (!rgba) return rgba.error();
  return bv_render::testing::write_review_png(folder, fmt::format("map-{}.png", id), std::move(*rgba), kWidth, kHeight);
}

}  // namespace

int main(int argc, char** argv) {
  return bv_render::testing::run_picture_tool(argc, argv, "map_pictures", [](gpu::Device& device, const std::filesystem::path& folder) {
    const std::filesystem::path assets = BV_ASSETS_DIR;
    for (const char* id : kMaps) {
      if (auto error = picture(device, assets, folder, id); !error.empty()) return error;
    }
    return std::string();
  });
}
