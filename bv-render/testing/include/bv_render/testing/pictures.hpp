// Pipelines that draw known pictures, for tests that read pixels back.
#pragma once

#include <string>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"

namespace bv_render::testing {

// Six vertices covering the target: red where clip-space y > 0 (the top half), green below.
[[nodiscard]] tl::expected<gpu::Pipeline, std::string> halves_pipeline(gpu::Device& device);

}  // namespace bv_render::testing
