// Shared pieces of the generator of the program's own maps, pictures, shapes and credits:
// a repeatable random source and value noise (integer hashing, no library generator whose
// sequence could change), number texts for the data files, and the file sink.
#pragma once

#include <bv_assets/image/image.hpp>
#include <bv_base/hash.hpp>

#include <array>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv_content {

// Every random choice of the generator comes from the base layer's integer hash.
inline std::uint32_t hash32(std::uint32_t x) { return bv_base::hash::lowbias32(x); }

inline std::uint32_t hash3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  return hash32(a ^ hash32(b ^ hash32(c)));
}

// A small sequence of draws for one purpose, seeded by a number.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : state_(hash32(seed ^ 0x9e3779b9U)) {}
  std::uint32_t next() {
    state_ = hash32(state_ + 0x6d2b79f5U);
    return state_;
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 8) / 16777216.0; }
  double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
  std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }

 private:
  std::uint32_t state_;
};

// Smooth value noise in [0, 1) on a lattice of unit spacing; `seed` picks the field.
double value_noise(double x, double y, std::uint32_t seed);
// Sum of `octaves` noise layers, each of twice the frequency and half the weight; in [0, 1).
double fbm(double x, double y, std::uint32_t seed, int octaves);

// A number as the data files write it: at most `decimals` decimals, trailing zeros and a
// trailing point dropped, "-0" written as "0".
std::string num_text(double v, int decimals = 4);

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb mix(Rgb a, Rgb b, double t);

// A picture of `channels` channels whose pixels are set by `pixel(x, y)`, which returns the
// channel values in 0..1 (alpha last).
template <typename F>
bv_assets::image::Image picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels, F&& pixel);
std::uint8_t byte_of(double v);

// The files made, by asset path; written at the end.
class Output {
 public:
  void add(std::string path, std::vector<std::uint8_t> bytes);
  void add_text(std::string path, std::string_view text);
  // Encodes the picture as PNG; a failure ends the program with its message.
  void add_png(std::string path, const bv_assets::image::Image& image);
  const std::map<std::string, std::vector<std::uint8_t>>& files() const { return files_; }

 private:
  std::map<std::string, std::vector<std::uint8_t>> files_;
};

void make_maps(Output& out);
void make_pictures(Output& out);
void make_shapes(Output& out);
void make_credits(Output& out);

template <typename F>
bv_assets::image::Image picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels, F&& pixel) {
  bv_assets::image::Image img;
  img.width = width;
  img.height = height;
  img.channels = channels;
  img.pixels.resize(std::size_t{width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::array<double, 4> c = pixel(x, y);
      for (std::uint8_t k = 0; k < channels; ++k) {
        img.pixels[(std::size_t{y} * width + x) * channels + k] = byte_of(c[k]);
      }
    }
  }
  return img;
}

}  // namespace bv_content
