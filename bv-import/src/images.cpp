/*
 * Pixel work for the importer: merging alpha, recolouring and thickening a picture, drawing a
 * shaded map of a terrain, and writing PNG files. The operations take images by const reference
 * and return new ones, so callers keep their originals. recolour builds on max_filter to widen a
 * shape, and colour results computed as floating point go through to_byte on their way back to
 * pixels. Failures of reading and writing come back as strings.
 */
#include "bv_import/images.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <bv_assets/image/codec.hpp>
#include <bv_assets/image/resample.hpp>
#include <bv_base/convert.hpp>

namespace bv_import::images {

namespace fs = std::filesystem;
namespace img = bv_assets::image;

namespace {

// Rounded half away from zero, clamped to 0..255.
std::uint8_t to_byte(double v) {
  if (!(v > 0.0)) return 0;  // negative or NaN
  const double r = std::round(v);
  // The upper limit is tested before the cast, because converting a double beyond the range of
  // uint8_t is undefined.
  return r >= 255.0 ? 255 : static_cast<std::uint8_t>(r);
}

}  // namespace

tl::expected<Image, std::string> open(const fs::path& path) { return img::load(path); }

// Keeps the colour picture's RGB and takes alpha from the grey values of the second picture. When
// the sizes differ, the colour picture comes back as RGBA with its own alpha.
Image merge_alpha(const Image& colour, const Image& alpha) {
  Image out = img::to_rgba8(colour);
  if (alpha.width != colour.width || alpha.height != colour.height) return out;
  const Image grey = img::to_grey8(alpha);
  const std::size_t count = std::size_t{out.width} * out.height;
  for (std::size_t i = 0; i < count; ++i) out.pixels[i * 4 + 3] = grey.pixels[i];
  return out;
}

// Gives a one-channel image in which each pixel is the brightest within a square of side 2 *
// radius + 1, cut off at the borders. The early return also keeps w - 1 and h - 1 from wrapping on
// an empty image.
Image max_filter(const Image& input, std::uint32_t radius) {
  const Image grey = img::to_grey8(input);
  const std::uint32_t w = grey.width;
  const std::uint32_t h = grey.height;
  if (radius == 0 || w == 0 || h == 0) return grey;
  // Separable: the maximum over a square is the maximum over rows of the row maxima.
  Image rows = grey;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t lo = x > radius ? x - radius : 0;
      // The sum is made in 64 bits so that a huge radius cannot wrap. With w = 10, x = 8 and
      // radius = 3 the range is 5 to 9.
      const std::uint32_t hi = std::min<std::uint64_t>(std::uint64_t{x} + radius, w - 1);
      std::uint8_t m = 0;
      for (std::uint32_t i = lo; i <= hi; ++i) m = std::max(m, grey.at(i, y, 0));
      rows.at(x, y, 0) = m;
    }
  }
  // The column pass reads rows and writes out; reading its own output would spread a maximum
  // further than the radius.
  Image out = rows;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint32_t lo = y > radius ? y - radius : 0;
    const std::uint32_t hi = std::min<std::uint64_t>(std::uint64_t{y} + radius, h - 1);
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t m = 0;
      for (std::uint32_t i = lo; i <= hi; ++i) m = std::max(m, rows.at(x, i, 0));
      out.at(x, y, 0) = m;
    }
  }
  return out;
}

// Gives the pixels one hue, raises their saturation to at least min_saturation and scales their
// brightness by value. With thicken and at_width both nonzero, the result is then reduced to a
// widened silhouette in a single colour.
Image recolour(const Image& picture, float hue, float min_saturation, float value,
               std::uint32_t thicken, std::uint32_t at_width) {
  Image out = img::to_rgba8(picture);
  const std::size_t count = std::size_t{out.width} * out.height;

  float h = std::fmod(hue / 60.0f, 6.0f);
  // fmod keeps the sign, so a hue of -30 gives -0.5 and then 5.5, in sector 5. A tiny negative
  // value can round up to exactly 6, which the default case draws like hue 0.
  if (h < 0.0f) h += 6.0f;
  const auto sector = bv_base::convert::sat_cast<std::uint32_t>(h);  // 0 ..= 6; NaN gives 0
  const float x_part = 1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = &out.pixels[i * 4];
    const float r = p[0] / 255.0f;
    const float g = p[1] / 255.0f;
    const float b = p[2] / 255.0f;
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float s = mx == 0.0f ? 0.0f : (mx - mn) / mx;
    // Grey has saturation 0 and would stay grey without this floor. White with hue 0, value 1 and
    // a floor of 0.5 has c = 0.5 and m = 0.5, giving 255, 128, 128.
    const float s2 = std::max(s, min_saturation);
    const float v2 = std::min(mx * value, 1.0f);
    const float c = s2 * v2;
    const float xc = x_part * c;
    const float m = v2 - c;
    float rgb[3];
    switch (sector) {
      case 0: rgb[0] = c, rgb[1] = xc, rgb[2] = 0; break;
      case 1: rgb[0] = xc, rgb[1] = c, rgb[2] = 0; break;
      case 2: rgb[0] = 0, rgb[1] = c, rgb[2] = xc; break;
      case 3: rgb[0] = 0, rgb[1] = xc, rgb[2] = c; break;
      case 4: rgb[0] = xc, rgb[1] = 0, rgb[2] = c; break;
      default: rgb[0] = c, rgb[1] = 0, rgb[2] = xc; break;
    }
    for (int k = 0; k < 3; ++k) p[k] = to_byte((rgb[k] + m) * 255.0f);
  }
  if (thicken == 0 || at_width == 0 || out.width == 0 || out.height == 0) return out;

  // The silhouette's colour: the alpha-weighted average of the recoloured pixels.
  double sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0;
  // Weighting by alpha keeps the hidden colour of transparent pixels out of the average. If the
  // whole picture is transparent, sum_a is 0 and the average stays black.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &out.pixels[i * 4];
    sum_a += p[3];
    sum_r += static_cast<double>(p[0]) * p[3];
    sum_g += static_cast<double>(p[1]) * p[3];
    sum_b += static_cast<double>(p[2]) * p[3];
  }
  std::uint8_t avg[3] = {0, 0, 0};
  if (sum_a > 0) {
    avg[0] = to_byte(sum_r / sum_a);
    avg[1] = to_byte(sum_g / sum_a);
    avg[2] = to_byte(sum_b / sum_a);
  }

  const std::uint32_t w = out.width;
  const std::uint32_t h_px = out.height;
  Image plane = *Image::blank(w, h_px, 1);
  for (std::size_t i = 0; i < count; ++i) plane.pixels[i] = out.pixels[i * 4 + 3];
  // Thickness is measured in pixels at a width of at least at_width. A 64 by 32 picture with
  // at_width 256 is filtered at 256 by 128, where thicken 8 means radius 4, about one pixel after
  // shrinking back.
  const std::uint32_t tw = std::max(w, at_width);
  const auto th = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(std::uint64_t{tw} * h_px / w, 1));
  const bool resized = w < at_width || th != h_px;
  if (resized) plane = img::resize(plane, tw, th, img::Filter::Triangle);
  plane = max_filter(plane, thicken / 2);
  if (resized) plane = img::resize(plane, w, h_px, img::Filter::Triangle);

  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* p = &out.pixels[i * 4];
    p[0] = avg[0];
    p[1] = avg[1];
    p[2] = avg[2];
    p[3] = plane.pixels[i];
  }
  return out;
}

Image terrain_picture(const bv_assets::terrain::Terrain& terrain) {
  std::string first;
  // The first name that is not empty picks the tint; without one the default green stays.
  for (const auto& name : terrain.names) {
    if (!name.empty()) {
      first = name;
      break;
    }
  }
  float tint[3] = {0.55f, 0.9f, 0.5f};
  if (first.find("/blue/") != std::string::npos) {
    tint[0] = 0.55f, tint[1] = 0.65f, tint[2] = 0.95f;
  } else if (first.find("/red/") != std::string::npos) {
    tint[0] = 0.95f, tint[1] = 0.55f, tint[2] = 0.4f;
  }
  const auto size = static_cast<float>(terrain.size());
  const float scale = size / static_cast<float>(kTerrainPictureWidth);
  Image out = *Image::blank(kTerrainPictureWidth, kTerrainPictureHeight, 3);
  for (std::uint32_t y = 0; y < kTerrainPictureHeight; ++y) {
    // Row 66 falls on the middle of the grid. Rows and columns share one scale, so the terrain is
    // not stretched.
    const float fy = (static_cast<float>(y) - 66.0f) * scale + size / 2.0f;
    const auto gy = static_cast<std::int64_t>(fy);  // within the grid's range, so defined
    for (std::uint32_t x = 0; x < kTerrainPictureWidth; ++x) {
      const auto gx = static_cast<std::int64_t>(static_cast<float>(x) * scale);
      const float hc = terrain.height(gx, gy);
      const float slope = (terrain.height(gx + 1, gy) - terrain.height(gx - 1, gy)) +
                          (terrain.height(gx, gy + 1) - terrain.height(gx, gy - 1));
      // Level ground gets 0.6. A slope of 4 darkens it to 0.4, and the limits are reached at 9 and
      // -8.
      const float shade = std::clamp(0.6f - 0.05f * slope, 0.15f, 1.0f);
      // Height 0 gives 0.6, 100 gives 0.8, and 200 or more gives 1.
      const float factor = 0.6f + 0.4f * std::clamp(hc / 200.0f, 0.0f, 1.0f);
      for (int k = 0; k < 3; ++k) out.at(x, y, static_cast<std::uint8_t>(k)) = to_byte(tint[k] * shade * factor * 255.0f);
    }
  }
  return out;
}

tl::expected<void, std::string> save_png(const Image& picture, const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return tl::unexpected(fmt::format("{}: {}", parent.string(), ec.message()));
  }
  // Encoding comes before the file is opened, so a failed encode does not truncate an existing
  // picture.
  auto png = img::encode_png(picture);
  if (!png) return tl::unexpected(fmt::format("{}: {}", path.string(), png.error()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    return tl::unexpected(fmt::format("{}: {}", path.string(),
                                      std::error_code(errno, std::generic_category()).message()));
  }
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // Buffered bytes must reach the system before the check below; an error met in the destructor
  // would go unseen.
  out.flush();
  if (!out) {
    return tl::unexpected(fmt::format("{}: {}", path.string(),
                                      std::error_code(errno, std::generic_category()).message()));
  }
  return {};
}

}  // namespace bv_import::images
