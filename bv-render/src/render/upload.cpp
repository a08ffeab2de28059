/*
 * Turns square layers of four-byte texels into GPU textures, averaging their lower mip levels on
 * the CPU in decoded float space. The colour channels go through a pair of tables, one from byte
 * to float and one of thresholds back to bytes, built once and shared by the worker threads. One
 * entry point takes data that already holds each level, another builds the chains itself, and a
 * third joins full-size layers with separately kept mips. These three check sizes first and end in
 * the same routine, which writes layer by layer, largest level first.
 */
#include "bv_render/render/upload.hpp"

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "bv_base/fatal.hpp"
#include "bv_base/result.hpp"

namespace bv_render {

// The standard sRGB decoding curve, linear near black and a 2.4 power above: 0.5 gives (0.555 /
// 1.055)^2.4, about 0.214. The mip tables below use a plain 2.2 power instead, so the two are not
// interchangeable.
float srgb_to_linear(float x) noexcept {
  x = std::clamp(x, 0.0f, 1.0f);
  return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

}  // namespace bv_render

namespace bv_render::render::upload {

namespace {

// The float quotient, one unit in the last place below the correctly rounded 1/2.2; the
// encode tables are defined with exactly this exponent.
constexpr float kInverseGamma = 1.0f / 2.2f;
// Pins the exact bits, so that a build whose division rounds differently stops here instead of
// shifting the gamma thresholds.
static_assert(std::bit_cast<std::uint32_t>(kInverseGamma) == 0x3EE8BA2Eu);

std::uint8_t encode_linear(float x) {
  // The clamp comes before the cast because converting a float outside a byte's range is
  // undefined. Halves round away from zero: 0.5 gives 127.5 and so 128.
  return static_cast<std::uint8_t>(std::clamp(std::round(x * 255.0f), 0.0f, 255.0f));
}

// Inverse of the 2.2 power in the gamma decode table. It is too slow per texel, so it runs just
// while the thresholds are searched.
std::uint8_t encode_gamma(float x) {
  return static_cast<std::uint8_t>(
      std::clamp(std::round(std::pow(x, kInverseGamma) * 255.0f), 0.0f, 255.0f));
}

std::uint8_t encode_alpha(float v) {
  // The negated test sends NaN to 0 along with the negative values.
  if (!(v >= 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(std::round(v * 255.0f), 255.0f));
}

TablePair make_pair(bool gamma) {
  std::array<float, 256> decode{};
  for (std::size_t i = 0; i < 256; ++i) {
    const float v = static_cast<float>(i) / 255.0f;
    decode[i] = gamma ? std::pow(v, 2.2f) : v;
  }
  // Decode table and thresholds must come from the same curve, or averaging four equal texels
  // would change their colour.
  ByteThresholds thresholds(gamma ? encode_gamma : encode_linear);
  return TablePair{decode, thresholds};
}

}  // namespace

// Finds for each byte the smallest float from 0 to 1 that encodes to it or to a higher one. Floats
// from 0 up sort like their bit patterns, so the search runs over integers and is exact to the
// last bit. The encode function must not decrease over that range. For the linear curve, threshold
// 1 lands near 0.5 / 255, about 0.00196.
ByteThresholds::ByteThresholds(const std::function<std::uint8_t(float)>& encode) {
  constexpr std::uint32_t kEnd = 0x3F800001u;  // one past the pattern of 1.0
  // A byte that the curve doesn't reach keeps infinity, which no finite value passes.
  at.fill(std::numeric_limits<float>::infinity());
  at[0] = -std::numeric_limits<float>::infinity();
  for (std::uint32_t i = 1; i < 256; ++i) {
    std::uint32_t lo = 0, hi = kEnd;
    // Lower-bound search: everything below lo encodes under i, and hi is either the end or a
    // pattern known to reach i.
    while (lo < hi) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (encode(std::bit_cast<float>(mid)) >= i) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    if (lo != kEnd) at[i] = std::bit_cast<float>(lo);
  }
  // Each bucket's first float by binary search over the thresholds; a float of the bucket then
  // encodes to its first float's byte or a later one.
  for (std::uint32_t b = 0; b < kBuckets; ++b) {
    const float first = std::bit_cast<float>(b << kBucketShift);
    std::uint32_t i = 0;
    // The steps add up to 255, so i + step stays inside the table. What remains is the largest
    // index whose threshold is not above the bucket's first float.
    for (std::uint32_t step = 128; step > 0; step >>= 1) i += at[i + step] <= first ? step : 0;
    bucket_start[b] = static_cast<std::uint8_t>(i);
  }
}

const MipTables& mip_tables() {
  // A function-local static is initialised once even when several workers arrive together, which
  // happens as chains are built in parallel.
  static const MipTables tables{make_pair(false), make_pair(true)};
  return tables;
}

// Returns the levels packed one after another, the first copied unchanged and the rest halved down
// to 1 x 1. A layer of size 4 gives 64 + 16 + 4 = 84 bytes. An odd size would drop its last row
// and column, so the caller in this file passes powers of two.
std::vector<std::uint8_t> mip_chain(std::span<const std::uint8_t> layer, std::uint32_t size,
                                    bool srgb) {
  const std::size_t len = std::size_t{size} * size * 4;
  // The loops below index the layer without checks, so its length has to match exactly.
  if (layer.size() != len) {
    bv_base::fatal(fmt::format("mip_chain: {} bytes for a layer of size {}", layer.size(), size));
  }
  std::size_t total = len;
  for (std::size_t o = size; o > 1; o /= 2) total += (o / 2) * (o / 2) * 4;
  std::vector<std::uint8_t> out(total);
  std::copy(layer.begin(), layer.end(), out.begin());
  if (size <= 1) return out;

  const TablePair& t = mip_tables().for_format(srgb);
  // One float image, each level averaged into the front of the one before it: a texel's four
  // sources lie at or after the place it is written to. Not zeroed: every read float was written.
  const std::unique_ptr<float[]> f(new float[len]);
  for (std::size_t i = 0; i < len; i += 4) {
    f[i] = t.decode[layer[i]];
    f[i + 1] = t.decode[layer[i + 1]];
    f[i + 2] = t.decode[layer[i + 2]];
    // Alpha is linear in both formats and bypasses the decode table.
    f[i + 3] = static_cast<float>(layer[i + 3]) / 255.0f;
  }
  std::uint8_t* to = out.data() + len;
  for (std::size_t o = size; o > 1; o /= 2) {
    const std::size_t h = o / 2;
    for (std::size_t y = 0; y < h; ++y) {
      for (std::size_t x = 0; x < h; ++x) {
        // Float offsets of the 2 x 2 block in the level above, which is o texels wide: a and b on
        // its upper row, c and d on the lower.
        const std::size_t a = ((2 * y) * o + 2 * x) * 4;
        const std::size_t b = a + 4;
        const std::size_t c = ((2 * y + 1) * o + 2 * x) * 4;
        const std::size_t d = c + 4;
        float* texel = &f[(y * h + x) * 4];
        for (std::size_t k = 0; k < 4; ++k) texel[k] = (f[a + k] + f[b + k] + f[c + k] + f[d + k]) * 0.25f;
        // The bytes are only output; the next level averages the unrounded floats, so rounding
        // does not build up. Two black and two white texels average to 0.5, which becomes 186 with
        // gamma and 128 without.
        to[0] = t.thresholds.encode(texel[0]);
        to[1] = t.thresholds.encode(texel[1]);
        to[2] = t.thresholds.encode(texel[2]);
        to[3] = encode_alpha(texel[3]);
        to += 4;
      }
    }
  }
  return out;
}

namespace {

// Bytes of a layer's levels below `level`.
std::size_t level_offset(std::uint32_t size, std::uint32_t level) {
  std::size_t offset = 0;
  // Stopping at 32 keeps the shift within the width of size, and the maximum keeps small levels at
  // one texel. Size 4 and level 2 give 64 + 16 = 80.
  for (std::uint32_t l = 0; l < level && l < 32; ++l) {
    const std::size_t s = std::max(size >> l, 1u);
    offset += s * s * 4;
  }
  return offset;
}

// A new texture with every level of every layer written from `chain(layer)`, the layer's levels
// one after another (each holding at least level_offset(size, mip_levels) bytes).
[[nodiscard]] tl::expected<gpu::Texture, std::string> fill(
    gpu::Device& device, std::uint32_t size, std::uint32_t layers, std::uint32_t mip_levels, gpu::TextureFormat format,
    const std::function<std::span<const std::uint8_t>(std::uint32_t layer, std::size_t offset, std::size_t bytes)>& part) {
  // A single layer makes a plain 2D texture, two or more an array. A failure here or in a write
  // below returns its error at once.
  gpu::Texture tex = BV_TRY(device.create_texture(gpu::TextureDesc{
      "", size, size, layers, mip_levels, format,
      layers < 2 ? gpu::TextureDimension::d2 : gpu::TextureDimension::d2_array}));
  for (std::uint32_t layer = 0; layer < layers; ++layer) {
    // Offsets restart for each layer; the callback adds wherever that layer begins in its own
    // storage.
    std::size_t offset = 0;
    for (std::uint32_t level = 0; level < mip_levels; ++level) {
      const std::size_t s = std::max(size >> level, 1u);
      const std::size_t bytes = s * s * 4;
      BV_TRY(device.write_texture(tex, layer, level, part(layer, offset, bytes)));
      offset += bytes;
    }
  }
  return tex;
}

}  // namespace

// Expects the complete data: layer after layer, each with its levels from largest to smallest. Two
// layers of size 4 with three levels need 2 x 84 = 168 bytes.
tl::expected<gpu::Texture, std::string> upload(gpu::Device& device, std::uint32_t size,
                                               std::uint32_t layers, std::uint32_t mip_levels,
                                               gpu::TextureFormat format,
                                               std::span<const std::uint8_t> data) {
  const std::uint64_t per_layer = level_offset(size, mip_levels);
  if (data.size() != per_layer * layers) {
    return tl::unexpected(fmt::format("upload: {} bytes for {} layers of size {} with {} levels, {} expected",
                                      data.size(), layers, size, mip_levels, per_layer * layers));
  }
  return fill(device, size, layers, mip_levels, format, [&](std::uint32_t layer, std::size_t offset, std::size_t bytes) {
    return data.subspan(layer * per_layer + offset, bytes);
  });
}

// Expects just the full-size level of each layer and derives the others.
tl::expected<gpu::Texture, std::string> texture(gpu::Device& device, std::uint32_t size,
                                                std::uint32_t layers, gpu::TextureFormat format,
                                                std::span<const std::uint8_t> data) {
  const std::uint64_t layer_bytes = std::uint64_t{size} * size * 4;
  if (layers == 0 || data.size() != layer_bytes * layers) {
    return tl::unexpected(fmt::format("texture: {} bytes for {} layers of size {}", data.size(),
                                      layers, size));
  }
  // Sizes that don't halve evenly down to 1 get a single level, as does size 1, which has nothing
  // below it.
  if (size <= 1 || !std::has_single_bit(size)) return upload(device, size, layers, 1, format, data);

  std::vector<std::span<const std::uint8_t>> chunks;
  for (std::uint32_t i = 0; i < layers; ++i) chunks.push_back(data.subspan(i * layer_bytes, layer_bytes));
  const bool srgb = gpu::is_srgb(format);
  // The chains are looked up by layer number afterwards, so the results must keep the order of the
  // chunks.
  const auto chains = textures::parallel_map(
      chunks, [&](std::span<const std::uint8_t> chunk) { return mip_chain(chunk, size, srgb); });
  // Each layer's levels straight from its chain.
  return fill(device, size, layers, static_cast<std::uint32_t>(std::bit_width(size)), format,
              [&](std::uint32_t layer, std::size_t offset, std::size_t bytes) {
                return std::span<const std::uint8_t>(chains[layer]).subspan(offset, bytes);
              });
}

tl::expected<gpu::Texture, std::string> layers_texture(gpu::Device& device,
                                                       const std::vector<textures::LayerBuffer>& layers,
                                                       gpu::TextureFormat format) {
  if (layers.empty()) return tl::unexpected(std::string("layers_texture: no layers"));
  for (const auto& l : layers) {
    // Checked for each layer before any work starts, since the code below dereferences them all.
    if (!l || l->size() != textures::kLayerBytes) {
      return tl::unexpected(std::string("layers_texture: a layer is not 512 x 512 RGBA"));
    }
  }
  const bool srgb = gpu::is_srgb(format);
  const auto lower = textures::parallel_map(
      layers, [&](const textures::LayerBuffer& l) { return textures::mips(l, srgb); });
  // Level 0 from the layer, the others from its cached mips.
  return fill(device, textures::kLayerSize, static_cast<std::uint32_t>(layers.size()), 10, format,
              [&](std::uint32_t layer, std::size_t offset, std::size_t bytes) {
                if (offset == 0) return std::span<const std::uint8_t>(*layers[layer]).first(bytes);
                // The cached mips begin at level 1, so the size of level 0 is taken off: level 1
                // is read from offset 0.
                return std::span<const std::uint8_t>(*lower[layer]).subspan(offset - textures::kLayerBytes, bytes);
              });
}

std::vector<textures::LayerBuffer> normal_layers(
    const std::vector<std::optional<std::filesystem::path>>& paths) {
  auto layers = textures::parallel_map(paths, [](const std::optional<std::filesystem::path>& path) {
    // A layer without a path, or whose path yields nothing, becomes a flat normal, so layer i
    // still belongs to path i.
    textures::LayerBuffer layer = path ? textures::normal_layer(*path, textures::kLayerSize) : nullptr;
    return layer ? layer : textures::flat_normal();
  });
  while (layers.size() < 2) layers.push_back(textures::flat_normal());
  return layers;
}

}  // namespace bv_render::render::upload
