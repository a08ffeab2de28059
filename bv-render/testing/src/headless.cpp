/*
 * Opens a device with the settings read from the environment and, when that fails, wraps the
 * reason in a message naming the Mesa packages the tests need.
 */
#include "bv_render/testing/headless.hpp"

#include <fmt/format.h>

namespace bv_render::testing {

tl::expected<gpu::Gpu, std::string> headless_gpu() {
  gpu::Instance instance(gpu::InstanceSettings::from_environment());
  auto g = gpu::gpu(nullptr, instance);
  if (!g) {
    return tl::unexpected(fmt::format(
        "no headless OpenGL 4.5 core device: {}. The GPU tests need Mesa's EGL with its "
        "surfaceless platform and the llvmpipe driver (libegl-mesa0, libgl1-mesa-dri)",
        g.error()));
  }
  return g;
}

}  // namespace bv_render::testing
