/*
 * Turns integer hashes into smooth noise, and the generator's results into stored files.
 * value_noise blends the hashed values at the four corners of a lattice cell, and fbm stacks
 * layers of it, so a result depends on nothing but the coordinates, the seed and the octave count.
 * Output's add_text and add_png turn their input into bytes and hand them to add, which alone
 * writes to the file map.
 */
#include "common.hpp"

#include <bv_assets/image/codec.hpp>
#include <bv_base/fatal.hpp>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace bv_content {

namespace {

double lattice(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  return static_cast<double>(hash3(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed) >> 8) /
         16777216.0;
}

double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

}  // namespace

double value_noise(double x, double y, std::uint32_t seed) {
  // floor, not a cast, picks the cell, so negative coordinates work: -0.3 lies in cell -1 at 0.7.
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx);
  const auto iy = static_cast<std::int64_t>(fy);
  const double tx = smooth(x - fx);
  const double ty = smooth(y - fy);
  const double a = lattice(ix, iy, seed);
  const double b = lattice(ix + 1, iy, seed);
  const double c = lattice(ix, iy + 1, seed);
  const double d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

double fbm(double x, double y, std::uint32_t seed, int octaves) {
  double sum = 0.0;
  double weight = 0.5;
  double total = 0.0;
  for (int i = 0; i < octaves; ++i) {
    sum += weight * value_noise(x, y, seed + static_cast<std::uint32_t>(i) * 101U);
    total += weight;
    x *= 2.0;
    y *= 2.0;
    weight *= 0.5;
  }
  // Dividing by the weights used keeps the range: four octaves weigh 0.9375 together.
  return sum / total;
}

std::string num_text(double v, int decimals) {
  std::string s = fmt::format("{:.{}f}", v, decimals);
  // Without a point the zeros are digits, so "100" keeps both.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

Rgb mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

std::uint8_t byte_of(double v) {
  const double c = std::clamp(v, 0.0, 1.0);
  return static_cast<std::uint8_t>(std::lround(c * 255.0));
}

void Output::add(std::string path, std::vector<std::uint8_t> bytes) {
  // A path made twice ends the program rather than replacing the first file.
  if (files_.count(path) != 0) bv_base::fatal(fmt::format("content: {} made twice", path));
  files_.emplace(std::move(path), std::move(bytes));
}

void Output::add_text(std::string path, std::string_view text) {
  add(std::move(path), std::vector<std::uint8_t>(text.begin(), text.end()));
}

void Output::add_png(std::string path, const bv_assets::image::Image& image) {
  auto png = bv_assets::image::encode_png(image);
  if (!png) bv_base::fatal(fmt::format("content: {}: {}", path, png.error()));
  add(std::move(path), std::move(*png));
}

}  // namespace bv_content
