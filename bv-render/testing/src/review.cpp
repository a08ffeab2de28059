/*
 * Runs picture tools and saves what they draw, turning away pictures with too few colours. Errors
 * travel as text: write_review_png returns the same kind of string that `draw` must return, so a
 * drawing callback can pass it straight on. run_picture_tool then prints it and exits with 1.
 */
#include "bv_render/testing/review.hpp"

#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "bv_assets/image/codec.hpp"
#include "bv_assets/image/image.hpp"
#include "bv_base/user_file.hpp"

namespace bv_render::testing {

std::size_t sampled_colours(const std::vector<std::uint8_t>& rgba, std::size_t channels) {
  std::set<std::uint32_t> colours;
  // Four channels give steps of 388 bytes. The bound i + 2 keeps the three colour bytes inside the
  // buffer, and an empty one gives 0. Alpha does not count.
  for (std::size_t i = 0; i + 2 < rgba.size() && colours.size() < 64; i += channels * 97) {
    colours.insert(static_cast<std::uint32_t>(rgba[i]) | (static_cast<std::uint32_t>(rgba[i + 1]) << 8) |
                   (static_cast<std::uint32_t>(rgba[i + 2]) << 16));
  }
  return colours.size();
}

std::string write_review_png(const std::filesystem::path& folder, const std::string& name,
                             std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const std::size_t colours = sampled_colours(rgba);
  // Sixteen colours need sixteen samples, so a picture under 15 * 97 + 1 = 1456 pixels is refused
  // whatever it shows.
  if (colours < kBlankBelow) return fmt::format("{} is blank ({} colours)", name, colours);
  bv_assets::image::Image image{width, height, 4, std::move(rgba)};
  auto png = bv_assets::image::encode_png(image);
  if (!png) return png.error();
  const std::string bytes(png->begin(), png->end());
  if (auto w = bv_base::user_file::write_atomic(folder / name, bytes, bv_base::user_file::kSharedFile); !w) {
    return w.error();
  }
  return {};
}

int run_picture_tool(int argc, char** argv, std::string_view tool,
                     const std::function<std::string(gpu::Device&, const std::filesystem::path&)>& draw) {
  const auto fail = [&](const std::string& message) {
    // The length is passed because a string_view need not end in a null byte.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(tool.size()), tool.data(), message.c_str());
    return 1;
  };
  if (argc != 2) return fail(fmt::format("usage: {} OUT_FOLDER", tool));
  const std::filesystem::path folder = argv[1];
  if (auto made = bv_base::user_file::create_folder(folder, 0755); !made) return fail(made.error());
  gpu::Instance instance(gpu::InstanceSettings::from_environment());
  auto g = gpu::gpu(nullptr, instance);
  if (!g) return fail(fmt::format("no headless OpenGL 4.5 core device: {}", g.error()));
  // OpenGL calls act on the context current on the calling thread, so this must come before
  // `draw`.
  g->device->make_current();
  if (auto error = draw(*g->device, folder); !error.empty()) return fail(error);
  return 0;
}

}  // namespace bv_render::testing
