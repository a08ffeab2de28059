// A rendered picture shrunk on the GPU by a whole factor with the gamma-correct box filter of the
// mip chains: each output channel is the threshold table's byte of the mean of the decode table's
// (v / 255)^2.2 over an a x a block, alpha 255, so the pixels are those the same filter gives on
// the CPU and a quarter (at factor 2) of the bytes is read back.
#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"

namespace bv_render::render::shrink {

class GammaShrink {
 public:
  // The pipeline for one factor (1 to 4) and the two tables; a factor outside is refused.
  [[nodiscard]] static tl::expected<GammaShrink, std::string> create(gpu::Device& device, std::uint32_t factor);

  // Draws into all of `target` (rgba8_unorm) the shrunk blocks of `source` (rgba8_unorm_srgb, its
  // stored bytes the picture's): output texel (x, y) is the block at (a x, a y). The source must
  // hold target width x a by target height x a texels; the last partial column and row are left
  // out, as the CPU filter leaves them.
  [[nodiscard]] tl::expected<void, std::string> draw(gpu::Device& device, const gpu::Texture& source,
                                                     const gpu::Texture& target) const;

  std::uint32_t factor() const noexcept { return factor_; }

 private:
  GammaShrink(gpu::Pipeline pipeline, gpu::Texture tables, gpu::Sampler sampler, std::uint32_t factor)
      : pipeline_(std::move(pipeline)), tables_(std::move(tables)), sampler_(std::move(sampler)), factor_(factor) {}
  gpu::Pipeline pipeline_;
  gpu::Texture tables_;  // r32_float, 256 x 2: row 0 the decode table, row 1 the thresholds
  gpu::Sampler sampler_;
  std::uint32_t factor_ = 1;
};

}  // namespace bv_render::render::shrink
