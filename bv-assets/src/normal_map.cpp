#include "bv_assets/normal_map.hpp"

#include <algorithm>
#include <cmath>

#include "bv_assets/image/resample.hpp"

namespace bv_assets::normal_map {

namespace {

constexpr int kN = static_cast<int>(kSize);
constexpr std::uint32_t kMinSide = 17;

// Neighbour index with wrap-around on all four edges.
constexpr std::size_t idx(int x, int y) {
  const int wx = ((x % kN) + kN) % kN;
  const int wy = ((y % kN) + kN) % kN;
  return static_cast<std::size_t>(wx + kN * wy);
}

struct Scale {
  int radius;
  float weight;
};
constexpr Scale kScales[] = {{1, 1.0f}, {2, 1.2f}, {5, 1.5f}};

// (v * 0.5 + 0.5) * 255, rounded half away from zero, clamped to 0..255.
std::uint8_t quantise(float v) {
  const float r = std::round((v * 0.5f + 0.5f) * 255.0f);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

}  // namespace

Grid blur(const Grid& g, int r) {
  const float n = static_cast<float>(2 * r + 1);
  Grid rows(g.size());
  for (int y = 0; y < kN; ++y) {
    for (int x = 0; x < kN; ++x) {
      float sum = 0.0f;
      for (int k = -r; k <= r; ++k) sum += g[idx(x + k, y)];
      rows[idx(x, y)] = sum / n;
    }
  }
  Grid out(g.size());
  for (int y = 0; y < kN; ++y) {
    for (int x = 0; x < kN; ++x) {
      float sum = 0.0f;
      for (int k = -r; k <= r; ++k) sum += rows[idx(x, y + k)];
      out[idx(x, y)] = sum / n;
    }
  }
  return out;
}

std::optional<image::Image> normal_map(const image::Image& picture, const std::atomic<bool>* cancel) {
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  if (picture.width < kMinSide || picture.height < kMinSide || cancelled()) return std::nullopt;
  const image::Image rgb = image::to_rgb8(image::resize(picture, kSize, kSize, image::Filter::Lanczos3));
  if (cancelled()) return std::nullopt;

  Grid height(kSize * kSize);
  for (std::size_t i = 0; i < height.size(); ++i) {
    const float r = rgb.pixels[3 * i], g = rgb.pixels[3 * i + 1], b = rgb.pixels[3 * i + 2];
    height[i] = (b * 0.114f + (g * 0.587f + r * 0.299f)) / 255.0f;
  }

  Grid gx(height.size(), 0.0f), gy(height.size(), 0.0f);
  for (const Scale& scale : kScales) {
    if (cancelled()) return std::nullopt;
    const Grid once = blur(height, scale.radius);
    if (cancelled()) return std::nullopt;
    const Grid s = blur(once, scale.radius);
    for (int y = 0; y < kN; ++y) {
      if (y % 64 == 0 && cancelled()) return std::nullopt;
      for (int x = 0; x < kN; ++x) {
        const float dx = (2.0f * s[idx(x + 1, y)] + s[idx(x + 1, y - 1)] + s[idx(x + 1, y + 1)]) -
                         (2.0f * s[idx(x - 1, y)] + s[idx(x - 1, y - 1)] + s[idx(x - 1, y + 1)]);
        const float dy = (2.0f * s[idx(x, y + 1)] + s[idx(x - 1, y + 1)] + s[idx(x + 1, y + 1)]) -
                         (2.0f * s[idx(x, y - 1)] + s[idx(x - 1, y - 1)] + s[idx(x + 1, y - 1)]);
        gx[idx(x, y)] += dx * 0.125f * scale.weight;
        gy[idx(x, y)] += dy * 0.125f * scale.weight;
      }
    }
  }

  image::Image out = *image::Image::blank(kSize, kSize, 3);
  for (std::size_t i = 0; i < height.size(); ++i) {
    const float nx = -20.0f * gx[i];
    const float ny = 20.0f * gy[i];
    const float len = std::sqrt(ny * ny + nx * nx + 1.0f);
    out.pixels[3 * i] = quantise(nx / len);
    out.pixels[3 * i + 1] = quantise(ny / len);
    out.pixels[3 * i + 2] = quantise(1.0f / len);
  }
  return out;
}

}  // namespace bv_assets::normal_map
