#include "bv_assets/image/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "bv_base/convert.hpp"

namespace bv_assets::image {

namespace {

float sinc(float x) {
  if (x == 0.0f) return 1.0f;
  const float px = std::numbers::pi_v<float> * x;
  return std::sin(px) / px;
}

float kernel(Filter filter, float x) {
  const float ax = std::fabs(x);
  switch (filter) {
    case Filter::Triangle: return ax < 1.0f ? 1.0f - ax : 0.0f;
    case Filter::Lanczos3: return ax < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f;
  }
  return 0.0f;
}

float radius(Filter filter) { return filter == Filter::Triangle ? 1.0f : 3.0f; }

// Weights of the input samples [first, first + weights.size()) for one output sample.
struct Taps {
  std::size_t first = 0;
  std::vector<float> weights;
};

std::vector<Taps> make_taps(std::uint32_t in, std::uint32_t out, Filter filter) {
  std::vector<Taps> taps(out);
  const float ratio = static_cast<float>(in) / static_cast<float>(out);
  const float scale = std::max(ratio, 1.0f);
  const float support = radius(filter) * scale;
  for (std::uint32_t o = 0; o < out; ++o) {
    const float center = (static_cast<float>(o) + 0.5f) * ratio;
    const auto lo = static_cast<std::int64_t>(std::floor(center - support));
    const auto hi = static_cast<std::int64_t>(std::ceil(center + support));
    const std::int64_t first = std::clamp<std::int64_t>(lo, 0, in - 1);
    const std::int64_t last = std::clamp<std::int64_t>(hi, 0, in - 1);
    Taps& t = taps[o];
    t.first = static_cast<std::size_t>(first);
    float sum = 0.0f;
    for (std::int64_t i = first; i <= last; ++i) {
      const float w = kernel(filter, (static_cast<float>(i) + 0.5f - center) / scale);
      t.weights.push_back(w);
      sum += w;
    }
    if (sum > 0.0f) {
      for (float& w : t.weights) w /= sum;
    } else {
      // Not reached with these kernels (the tap nearest the centre always weighs most); kept
      // so a degenerate size can never divide by zero: take the nearest sample.
      std::fill(t.weights.begin(), t.weights.end(), 0.0f);
      const auto nearest = std::clamp<std::int64_t>(static_cast<std::int64_t>(center), first, last);
      t.weights[static_cast<std::size_t>(nearest - first)] = 1.0f;
    }
  }
  return taps;
}

std::uint8_t to_byte(float v) {
  const float r = bv_base::convert::round_away(v);
  return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

}  // namespace

Image resize(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter) {
  const std::uint8_t ch = image.channels >= 1 && image.channels <= 4 ? image.channels : 4;
  const std::size_t in_count = std::size_t{image.width} * image.height * ch;
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0 || image.pixels.size() < in_count) {
    return *Image::blank(0, 0, ch);
  }
  const auto htaps = make_taps(image.width, width, filter);
  const auto vtaps = make_taps(image.height, height, filter);

  // Rows first, into floats (width x input height), then columns.
  std::vector<float> mid(std::size_t{width} * image.height * ch);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.pixels[std::size_t{y} * image.width * ch];
    for (std::uint32_t x = 0; x < width; ++x) {
      const Taps& t = htaps[x];
      for (std::uint8_t c = 0; c < ch; ++c) {
        float acc = 0.0f;
        for (std::size_t k = 0; k < t.weights.size(); ++k) acc += t.weights[k] * static_cast<float>(row[(t.first + k) * ch + c]);
        mid[(std::size_t{y} * width + x) * ch + c] = acc;
      }
    }
  }
  Image out = *Image::blank(width, height, ch);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Taps& t = vtaps[y];
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::uint8_t c = 0; c < ch; ++c) {
        float acc = 0.0f;
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
          acc += t.weights[k] * mid[((t.first + k) * width + x) * ch + c];
        }
        out.pixels[(std::size_t{y} * width + x) * ch + c] = to_byte(acc);
      }
    }
  }
  return out;
}

}  // namespace bv_assets::image
