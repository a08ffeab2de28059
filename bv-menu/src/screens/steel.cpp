/*
 * Makes a grey brushed-metal picture and hands it out as a repeating texture, along with the
 * colour sets for metal plates. Hashes of the pixel coordinates give horizontal streaks, which are
 * blurred across neighbouring rows and brought to a fixed mean and contrast. The pixels are
 * computed once per process, while the texture is loaded whenever the port's cache does not hold
 * it. Noise and blur both wrap at the borders, so that the tiles join without a seam.
 */
#include "bv_menu/screens/steel.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bv_base/hash.hpp"

namespace bv_menu::screens::steel {

namespace {

// Key of the texture in a context's temporary storage: "bv-steel" in ASCII. Widget ids are
// hashes, so it meets one no more often than two widgets meet each other.
constexpr std::uint64_t kTextureKey = 0x62762D737465656Cull;

using bv_base::hash::lowbias32;
using bv_base::hash::unit;

// One layer of noise: the distance in pixels between its random values, and its weight in the sum.
struct Octave {
  std::uint32_t period;
  float amplitude;
};
// The weights add up to 1, so the sum is a weighted mean. Periods should divide kSide, or the
// noise will not join at the row's end. The loop in raw_field runs to 4 and must follow the length
// of this list.
constexpr Octave kOctaves[] = {{256, 0.45f}, {64, 0.30f}, {16, 0.17f}, {4, 0.08f}};

std::vector<float> raw_field() {
  std::vector<float> field(std::size_t{kSide} * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y) {
    // Every row gets its own seed and nothing is interpolated between rows, which is what makes
    // the pattern streaks and not blotches. The product wraps modulo 2^32, as unsigned arithmetic
    // allows.
    const std::uint32_t rs = y * 0x9E3779B9u;
    const float shade = 0.3f * unit(lowbias32(rs ^ 0x62F5A60Du));
    const float scratch = row_scratch(y);
    const std::uint32_t rh = lowbias32(y ^ 0xE4A8711Bu);
    for (std::uint32_t x = 0; x < kSide; ++x) {
      float a = 0.0f;
      for (std::uint32_t k = 0; k < 4; ++k) {
        const auto [period, amplitude] = kOctaves[k];
        // A different seed per octave, so that equal cell numbers in two octaves do not give equal
        // values.
        const std::uint32_t seed = (k + 1) * 0x85EBCA6Bu;
        const float f = static_cast<float>(x) / static_cast<float>(period);
        const float cell = std::floor(f);
        const float t = f - cell;
        const std::uint32_t n = kSide / period;  // the noise wraps at the row's end
        const std::uint32_t i0 = static_cast<std::uint32_t>(cell) % n;
        const std::uint32_t i1 = (static_cast<std::uint32_t>(cell) + 1) % n;
        const float l0 = unit(lowbias32(lowbias32(i0 ^ seed) ^ rs));
        const float l1 = unit(lowbias32(lowbias32(i1 ^ seed) ^ rs));
        // Smooth blend between two neighbouring values. For x = 100 and period 64, f is 1.5625:
        // cells 1 and 2 with t = 0.5625, which gives cell 2 a weight of about 0.59.
        a += (l0 + (l1 - l0) * t * t * (3.0f - 2.0f * t)) * amplitude;
      }
      const float grain = unit(lowbias32((x * 0x9E3779B9u) ^ rh));
      // Per-pixel grain, the streaks on their row's base shade, and the scratch, which is 0 on
      // ordinary rows and otherwise varies in strength along the row with a.
      field[std::size_t{y} * kSide + x] = grain * 0.2f + (a * 0.5f + shade) + (a * 0.4f + 0.6f) * scratch;
    }
  }
  return field;
}

std::vector<float> compute() {
  const std::vector<float> raw = raw_field();
  std::vector<float> out(raw.size());
  for (std::uint32_t y = 0; y < kSide; ++y) {
    // Adding kSide before taking away 1 keeps row 0 from going below zero; it takes the last row
    // as its upper neighbour.
    const std::size_t up = std::size_t{(y + kSide - 1) % kSide} * kSide;
    const std::size_t here = std::size_t{y} * kSide;
    const std::size_t down = std::size_t{(y + 1) % kSide} * kSide;
    for (std::uint32_t x = 0; x < kSide; ++x) {
      out[here + x] = 0.5f * raw[here + x] + 0.25f * raw[up + x] + 0.25f * raw[down + x];
    }
  }
  const auto count = static_cast<double>(out.size());
  double sum = 0.0;
  for (const float v : out) sum += v;
  const float mean = static_cast<float>(sum / count);
  double squares = 0.0;
  for (const float v : out) squares += static_cast<double>(v - mean) * static_cast<double>(v - mean);
  // The lower bound prevents a division by zero if the field were perfectly even.
  const float sd = std::max(static_cast<float>(std::sqrt(squares / count)), 0.0001f);
  // One standard deviation becomes 0.055 around a mean of 0.88, so a pixel one deviation above the
  // mean gets 0.935. White is reached at about 2.2 deviations.
  for (float& v : out) v = std::clamp((v - mean) / sd * 0.055f + 0.88f, 0.0f, 1.0f);
  return out;
}

// Red sits in the lowest byte and alpha is full. Arguments above 255 would spill into the next
// channel.
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) noexcept {
  return r | (g << 8) | (b << 16) | 0xFF000000u;
}

// Moves each channel towards 255 by the share k: 69 with k = 0.07 becomes 82. k must stay within 0
// to 1, and the result is opaque whatever alpha came in.
std::uint32_t lighten(std::uint32_t color, float k) noexcept {
  std::uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    const float c = static_cast<float>((color >> shift) & 0xFFu);
    out |= static_cast<std::uint32_t>(std::round(c + (255.0f - c) * k)) << shift;
  }
  return out;
}

}  // namespace

float row_scratch(std::uint32_t y) noexcept {
  const float p = unit(lowbias32((y * 0x9E3779B9u) ^ 0x869A8A08u));
  if (p > 0.985f) return 0.5f;
  if (p < 0.012f) return -0.5f;
  return 0.0f;
}

std::span<const float> brushed_pixels() {
  static const std::vector<float> field = compute();  // once per process, thread-safe
  return field;
}

std::uint64_t steel_texture(GuiPort& gui) {
  if (const auto cached = gui.cached_texture(kTextureKey)) return cached->texture.id;
  const auto field = brushed_pixels();
  auto image = *bv_assets::image::Image::blank(kSide, kSide, 4);
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto g = static_cast<std::uint8_t>(std::clamp(std::round(field[i] * 255.0f), 0.0f, 255.0f));
    image.pixels[i * 4 + 0] = g;
    image.pixels[i * 4 + 1] = g;
    image.pixels[i * 4 + 2] = g;
    image.pixels[i * 4 + 3] = 255;
  }
  // Repeat is needed because the surfaces use texture coordinates beyond 1.
  const TextureOptions options{TextureFilter::linear, TextureFilter::linear, TextureWrap::repeat};
  GuiTexture texture = gui.load_texture("bv-steel", image, options);
  // Read before the texture is moved into the cache.
  const std::uint64_t id = texture.id;
  gui.cache_texture(kTextureKey, {0, std::move(texture)});
  return id;
}

// Hot lightens only the two face colours; rim, outline and highlight stay. Gold takes 0.8 of the
// effect, 0.056 instead of 0.07.
Metal metal(Plate style, bool hot) {
  Metal m;
  float k = hot ? 0.07f : 0.0f;
  switch (style) {
    case Plate::Steel:
      m = {rgb(69, 74, 67), rgb(47, 51, 45), rgb(110, 113, 108), rgb(24, 26, 23), rgb(16, 18, 16)};
      break;
    case Plate::Olive:
      m = {rgb(88, 96, 47), rgb(75, 81, 39), rgb(206, 189, 90), rgb(36, 40, 19), rgb(171, 155, 61)};
      break;
    case Plate::Gold:
      m = {rgb(207, 191, 94), rgb(169, 153, 60), rgb(234, 227, 185), rgb(80, 73, 29), rgb(26, 23, 8)};
      k *= 0.8f;
      break;
  }
  m.face_top = lighten(m.face_top, k);
  m.face_bottom = lighten(m.face_bottom, k);
  return m;
}

}  // namespace bv_menu::screens::steel
