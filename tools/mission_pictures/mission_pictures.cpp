// Writes the mission picture of each of the program's own maps into the folder given on the
// command line, as the importer has them made:
//   mission-{id}.png   1528 x 528 RGB, rendered at 3056 x 1056 and shrunk, pads posed at 1 s and
//                      lit by the dynamic lights, from 40 m above the spawn point
// Fails when no OpenGL 4.5 context can be made, a map does not build, or a picture comes out
// blank (fewer than 16 colours sampled).
#include <algorithm>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "bv_assets/image/codec.hpp"
#include "bv_engine/view/mission_picture.hpp"
#include "bv_render/render/view.hpp"
#include "bv_render/testing/review.hpp"

namespace {

namespace mp = bv_engine::mission_picture;

constexpr const char* kMaps[] = {"bv1_5", "bv2_5", "bv3_5", "bv4_1", "bv4_2"};
constexpr float kDegrees = 57.29578f;

std::string picture(const std::filesystem::path& assets, const std::filesystem::path& folder, const std::string& id) {
  auto pictures = mp::Pictures::create(assets, id, true, 1.0f, 2);
  if (!pictures) return fmt::format("{}: {}", id, pictures.error());
  const auto pose = bv_render::gpu::initial_camera(pictures->spawn());
  const float aspect = static_cast<float>(mp::kImportWidth) / static_cast<float>(mp::kImportHeight);
  const mp::Camera camera{{pose[0], pose[1], pose[2]}, pose[3] * kDegrees, pose[4] * kDegrees,
                          bv_render::render::view::vertical_fov(90.0f, std::min(aspect, 16.0f / 9.0f))};
  const std::string name = fmt::format("mission-{}.png", id);
  if (auto drawn = pictures->render(folder / name, camera, mp::kImportWidth, mp::kImportHeight); !drawn) {
    return fmt::format("{}: {}", id, drawn.error());
  }
  // Read back and written again through the review writer, which refuses a blank picture.
  auto png = bv_assets::image::load(folder / name);
  if (!png) return png.error();
  const auto rgba = bv_assets::image::to_rgba8(*png);
  return bv_render::testing::write_review_png(folder, name, rgba.pixels, rgba.width, rgba.height);
}

}  // namespace

int main(int argc, char** argv) {
  return bv_render::testing::run_picture_tool(
      argc, argv, "mission_pictures", [](bv_render::gpu::Device&, const std::filesystem::path& folder) {
        const std::filesystem::path assets = BV_ASSETS_DIR;
        for (const char* id : kMaps) {
          if (auto error = picture(assets, folder, id); !error.empty()) return error;
        }
        return std::string();
      });
}
