// RGBA pixels in memory to sampled textures, with mip chains made on the CPU.
//
// A level is the 2 x 2 average of the previous level's float image (linear light for sRGB
// formats) and is re-encoded through precomputed threshold tables, so no power function runs
// per texel and rounding errors do not build up along the chain.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_render/gpu.hpp"
#include "bv_render/textures.hpp"

namespace bv_render {

// The sRGB decoding curve, with x clamped to 0..1 first.
float srgb_to_linear(float x) noexcept;

}  // namespace bv_render

namespace bv_render::render::upload {

// Encode table: entry i is the smallest float x in 0..1 whose encoding is at least i (entry 0 is
// -inf, +inf where no such x exists).
struct ByteThresholds {
  // Floats of 0..1 in buckets of their upper 16 bits, 2^16 consecutive patterns each.
  static constexpr std::uint32_t kBucketShift = 16;
  static constexpr std::uint32_t kBuckets = (0x3F800000u >> kBucketShift) + 1;

  std::array<float, 256> at{};
  // The encoding of each bucket's first float: both encodings rise by at most two bytes across
  // a bucket, so a float's byte is a step or two from its bucket's.
  std::array<std::uint8_t, kBuckets> bucket_start{};

  explicit ByteThresholds(const std::function<std::uint8_t(float)>& encode);
  // The largest i with at[i] <= v for v in 0..1; above 1 gives 255, below 0 or NaN gives 0.
  std::uint8_t encode(float v) const noexcept {
    if (v > 1.0f) return 255;
    if (!(v >= 0.0f)) return 0;
    // -0.0 is bucket 0.
    std::uint32_t i = bucket_start[(std::bit_cast<std::uint32_t>(v) & 0x7FFFFFFFu) >> kBucketShift];
    while (i < 255 && at[i + 1] <= v) ++i;
    return static_cast<std::uint8_t>(i);
  }
};

struct TablePair {
  std::array<float, 256> decode{};
  ByteThresholds thresholds;
};

struct MipTables {
  TablePair linear;  // v = i / 255, E(x) = round(x * 255)
  TablePair gamma;   // v = (i / 255)^2.2, E(x) = round(x^(1/2.2) * 255)
  const TablePair& for_format(bool srgb) const noexcept { return srgb ? gamma : linear; }
};

// Built once per process on first use.
const MipTables& mip_tables();

// Level 0 followed by every lower level of a square RGBA layer of `size` texels a side.
// `layer` holds size x size x 4 bytes.
std::vector<std::uint8_t> mip_chain(std::span<const std::uint8_t> layer, std::uint32_t size,
                                    bool srgb);

// A size x size texture with `layers` layers and `mip_levels` levels, filled from layer-major
// data (each layer's levels in order). A 2-D texture for one layer, a 2-D array otherwise.
[[nodiscard]] tl::expected<gpu::Texture, std::string> upload(gpu::Device& device, std::uint32_t size,
                                               std::uint32_t layers, std::uint32_t mip_levels,
                                               gpu::TextureFormat format,
                                               std::span<const std::uint8_t> data);

// `layers` square layers with their whole mip chain when size is a power of two above 1, or as
// given with one level otherwise. `data` is layers x size x size x 4 bytes.
[[nodiscard]] tl::expected<gpu::Texture, std::string> texture(gpu::Device& device, std::uint32_t size,
                                                std::uint32_t layers, gpu::TextureFormat format,
                                                std::span<const std::uint8_t> data);

// 512 x 512 layers with ten levels each, the lower levels from the process-wide mip cache.
[[nodiscard]] tl::expected<gpu::Texture, std::string> layers_texture(gpu::Device& device,
                                                       const std::vector<textures::LayerBuffer>& layers,
                                                       gpu::TextureFormat format);

// The normal-map layers of a texture array, one per texture layer, in order: the layer's normal
// map (`textures::normal_layer` at 512) or the flat normal layer when it has none or no path.
// At least two layers, padded with flat ones, so the result always binds as an array.
std::vector<textures::LayerBuffer> normal_layers(
    const std::vector<std::optional<std::filesystem::path>>& paths);

}  // namespace bv_render::render::upload
