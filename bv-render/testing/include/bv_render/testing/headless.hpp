// A headless GPU device for tests: Mesa's software rasteriser through EGL, no display needed.
#pragma once

#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"

namespace bv_render::testing {

// The device of the instance's own choice, or a message that says what the machine lacks.
// GPU tests fail with that message; they never skip.
[[nodiscard]] tl::expected<gpu::Gpu, std::string> headless_gpu();

}  // namespace bv_render::testing
