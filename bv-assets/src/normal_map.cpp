#include "bv_assets/normal_map.hpp"

#include <algorithm>
#include <cmath>

#include "bv_assets/image/resample.hpp"

namespace bv_assets::normal_map {

namespace {

constexpr int kN = static_cast<int>(kSize);
constexpr std::uint32_t kMinSide = 17;

// Index x with wrap-around, for x within one side of 0..kN-1.
constexpr int wrapped(int x) { return x < 0 ? x + kN : x >= kN ? x - kN : x; }

// Index x with wrap-around, for any x.
constexpr int wrapped_any(int x) { return ((x % kN) + kN) % kN; }

struct Grids {
  Grid height, gx, gy, rows, once, s;
};

struct Scale {
  int radius;
  float weight;
};
constexpr Scale kScales[] = {{1, 1.0f}, {2, 1.2f}, {5, 1.5f}};

// (v * 0.5 + 0.5) * 255, rounded half away from zero, clamped to 0..255. Rounded by hand so the
// loop over a map's pixels needs no library call: for x >= 0 the part that truncation drops,
// x - trunc(x), is exact; anything below 0 (or NaN) gives 0.
std::uint8_t quantise(float v) {
  const float x = (v * 0.5f + 0.5f) * 255.0f;
  if (!(x > 0.0f)) return 0;
  if (x >= 255.0f) return 255;
  const auto whole = static_cast<std::int32_t>(x);
  return static_cast<std::uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// blur() into `out`, with `rows` for the pass along the rows. Each sum adds its 2r + 1 values
// from the lowest offset up, starting at zero, one output at a time in the same order as a plain
// loop would; the loops run over whole rows so the compiler can do many outputs at once.
void blur_into(const Grid& g, int r, Grid& rows, Grid& out) {
  const float n = static_cast<float>(2 * r + 1);
  // Restricted pointers: without them the compiler adds the rows one float at a time.
  const auto add = [](float* __restrict to, const float* __restrict from) {
    for (int x = 0; x < kN; ++x) to[x] += from[x];
  };
  std::vector<float> padded(static_cast<std::size_t>(kN + 2 * r));
  float sums[kN];
  for (int y = 0; y < kN; ++y) {
    const float* row = &g[static_cast<std::size_t>(kN * y)];
    if (r < kN) {  // the row with r wrapped values before and after it
      std::copy(row + kN - r, row + kN, padded.begin());
      std::copy(row, row + kN, padded.begin() + r);
      std::copy(row, row + r, padded.begin() + r + kN);
    } else {
      for (int i = 0; i < kN + 2 * r; ++i) padded[static_cast<std::size_t>(i)] = row[wrapped_any(i - r)];
    }
    std::fill(std::begin(sums), std::end(sums), 0.0f);
    for (int k = 0; k <= 2 * r; ++k) add(sums, &padded[static_cast<std::size_t>(k)]);
    float* to = &rows[static_cast<std::size_t>(kN * y)];
    for (int x = 0; x < kN; ++x) to[x] = sums[x] / n;
  }
  for (int y = 0; y < kN; ++y) {
    std::fill(std::begin(sums), std::end(sums), 0.0f);
    for (int k = -r; k <= r; ++k) add(sums, &rows[static_cast<std::size_t>(kN * wrapped_any(y + k))]);
    float* to = &out[static_cast<std::size_t>(kN * y)];
    for (int x = 0; x < kN; ++x) to[x] = sums[x] / n;
  }
}

}  // namespace

Grid blur(const Grid& g, int r) {
  Grid rows(g.size()), out(g.size());
  blur_into(g, r, rows, out);
  return out;
}

std::optional<image::Image> normal_map(const image::Image& picture, const std::atomic<bool>* cancel) {
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  if (picture.width < kMinSide || picture.height < kMinSide || cancelled()) return std::nullopt;
  const image::Image rgb = image::to_rgb8(image::resize(picture, kSize, kSize, image::Filter::Lanczos3));
  if (cancelled()) return std::nullopt;

  // The grids of one map stay with the thread for its next: the allocator hands a fresh mapping
  // for each megabyte-sized grid otherwise, and first touching its pages took longer than the
  // arithmetic.
  thread_local Grids grids;
  auto& [height, gx, gy, rows, once, s] = grids;
  for (Grid* g : {&height, &rows, &once, &s}) g->resize(kSize * kSize);
  gx.assign(kSize * kSize, 0.0f);
  gy.assign(kSize * kSize, 0.0f);
  for (std::size_t i = 0; i < height.size(); ++i) {
    const float r = rgb.pixels[3 * i], g = rgb.pixels[3 * i + 1], b = rgb.pixels[3 * i + 2];
    height[i] = (b * 0.114f + (g * 0.587f + r * 0.299f)) / 255.0f;
  }

  for (const Scale& scale : kScales) {
    if (cancelled()) return std::nullopt;
    blur_into(height, scale.radius, rows, once);
    if (cancelled()) return std::nullopt;
    blur_into(once, scale.radius, rows, s);
    for (int y = 0; y < kN; ++y) {
      if (y % 64 == 0 && cancelled()) return std::nullopt;
      const float* above = &s[static_cast<std::size_t>(kN * wrapped(y - 1))];
      const float* here = &s[static_cast<std::size_t>(kN * y)];
      const float* below = &s[static_cast<std::size_t>(kN * wrapped(y + 1))];
      float* gx_row = &gx[static_cast<std::size_t>(kN * y)];
      float* gy_row = &gy[static_cast<std::size_t>(kN * y)];
      const auto at = [&](int x, int l, int r) {
        const float dx = (2.0f * here[r] + above[r] + below[r]) - (2.0f * here[l] + above[l] + below[l]);
        const float dy = (2.0f * below[x] + below[l] + below[r]) - (2.0f * above[x] + above[l] + above[r]);
        gx_row[x] += dx * 0.125f * scale.weight;
        gy_row[x] += dy * 0.125f * scale.weight;
      };
      // The columns between the edges need no wrap, so that loop has no branch.
      at(0, kN - 1, 1);
      for (int x = 1; x < kN - 1; ++x) at(x, x - 1, x + 1);
      at(kN - 1, kN - 2, 0);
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
