#include "bv_assets/image/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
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


// Four floats, added and multiplied lane by lane. Each lane adds its products in the same order as
// a plain loop would, so the results are the same bits; the lanes only let one instruction do four.
using Lanes = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;

Lanes load(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void store(float* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// sum[i] += w * values[i] for every i below n.
void add_scaled(float* sum, const float* values, float w, std::size_t n) {
  const Lanes wide = {w, w, w, w};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) store(sum + i, load(sum + i) + wide * load(values + i));
  for (; i < n; ++i) sum[i] += w * values[i];
}

// A sample as a byte: clamped to 0..255 (NaN to 0), then rounded with halves away from zero.
// Clamping first gives the same byte as rounding first, and with a value that is never negative
// the rounding is the truncation plus one when the fraction left is a half or more.
std::uint8_t to_byte(float v) {
  const float c = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
  const auto whole = static_cast<std::int32_t>(c);
  return static_cast<std::uint8_t>(whole + (c - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// to_byte of n samples, four at a time without a branch.
void to_bytes(const float* values, std::uint8_t* out, std::size_t n) {
  using Whole = std::int32_t __attribute__((vector_size(16)));
  const Lanes zero = {0.0f, 0.0f, 0.0f, 0.0f}, top = {255.0f, 255.0f, 255.0f, 255.0f};
  const Lanes half = {0.5f, 0.5f, 0.5f, 0.5f};
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const Lanes v = load(values + i);
    const Lanes c = v > zero ? (v < top ? v : top) : zero;
    Whole whole = __builtin_convertvector(c, Whole);
    whole -= (c - __builtin_convertvector(whole, Lanes)) >= half;  // a true comparison is -1
    for (std::size_t k = 0; k < kLanes; ++k) out[i + k] = static_cast<std::uint8_t>(whole[k]);
  }
  for (; i < n; ++i) out[i] = to_byte(values[i]);
}

// One row of four-channel samples filtered along x into out[x * 4 + c], every channel at once.
void filter_row(const float* in, const std::vector<Taps>& taps, float* out) {
  for (std::size_t x = 0; x < taps.size(); ++x) {
    const Taps& t = taps[x];
    Lanes acc = {0.0f, 0.0f, 0.0f, 0.0f};
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      acc += Lanes{w, w, w, w} * load(in + (t.first + k) * kLanes);
    }
    store(out + x * kLanes, acc);
  }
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
  const std::size_t in_row = std::size_t{image.width} * ch;
  const std::size_t out_row = std::size_t{width} * ch;
  std::vector<float> mid(out_row * image.height);
  // Each row's samples go through the filter four channels wide; a picture with fewer channels
  // fills the rest with zeros and keeps only its own.
  std::vector<float> samples(std::size_t{image.width} * kLanes, 0.0f);
  std::vector<float> filtered(std::size_t{width} * kLanes);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = &image.pixels[y * in_row];
    for (std::size_t x = 0; x < image.width; ++x) {
      for (std::uint8_t c = 0; c < ch; ++c) samples[x * kLanes + c] = static_cast<float>(row[x * ch + c]);
    }
    float* into = &mid[y * out_row];
    if (ch == kLanes) {
      filter_row(samples.data(), htaps, into);
      continue;
    }
    filter_row(samples.data(), htaps, filtered.data());
    for (std::size_t x = 0; x < width; ++x) {
      for (std::uint8_t c = 0; c < ch; ++c) into[x * ch + c] = filtered[x * kLanes + c];
    }
  }
  Image out = *Image::blank(width, height, ch);
  std::vector<float> sum(out_row);
  for (std::uint32_t y = 0; y < height; ++y) {
    const Taps& t = vtaps[y];
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::size_t k = 0; k < t.weights.size(); ++k) add_scaled(sum.data(), &mid[(t.first + k) * out_row], t.weights[k], out_row);
    to_bytes(sum.data(), &out.pixels[y * out_row], out_row);
  }
  return out;
}

}  // namespace bv_assets::image
