// Pictures written for review by the picture tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_render/gpu.hpp"

namespace bv_render::testing {

// How many colours a sample of every 97th pixel of RGBA rows holds (counting stops at 64); a
// picture with fewer than 16 counts as blank.
std::size_t sampled_colours(const std::vector<std::uint8_t>& rgba, std::size_t channels = 4);
inline constexpr std::size_t kBlankBelow = 16;

// Writes width x height RGBA rows as `folder`/`name` (PNG). Returns an error text, empty on
// success; a picture with fewer than 16 colours among every 97th pixel counts as blank and is
// refused.
std::string write_review_png(const std::filesystem::path& folder, const std::string& name,
                             std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// The body of a picture tool: checks the command line (one output folder), makes the folder and
// a headless OpenGL 4.5 device, and runs `draw`, which returns an error text, empty on success.
// Failures are printed as "{tool}: {error}"; returns the process exit code.
int run_picture_tool(int argc, char** argv, std::string_view tool,
                     const std::function<std::string(gpu::Device&, const std::filesystem::path&)>& draw);

}  // namespace bv_render::testing
