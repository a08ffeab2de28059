// Pictures that belong to no shape: terrain textures, the sky boxes with their sprites and
// lists, and the textures of the own weapons and effects.
#include "common.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace bv_content {

namespace {

using Px = std::array<double, 4>;

// Value noise that repeats every `period` lattice cells, so terrain textures tile.
double tile_noise(double x, double y, std::uint32_t seed, int period) {
  auto lattice = [&](std::int64_t i, std::int64_t j) {
    // `%` keeps the sign of its left side, so `period` is added before the second `%`: with a
    // period of 8, i = -1 gives -1, then 7.
    const auto wi = static_cast<std::uint32_t>(((i % period) + period) % period);
    const auto wj = static_cast<std::uint32_t>(((j % period) + period) % period);
    return static_cast<double>(hash3(wi, wj, seed) >> 8) / 16777216.0;
  };
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx);
  const auto iy = static_cast<std::int64_t>(fy);
  // The fraction is eased with 3t^2 - 2t^3, whose slope is 0 at both ends, so no creases show
  // along the lattice lines.
  const double tx = (x - fx) * (x - fx) * (3 - 2 * (x - fx));
  const double ty = (y - fy) * (y - fy) * (3 - 2 * (y - fy));
  const double a = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * tx;
  const double b = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * tx;
  return a + (b - a) * ty;
}

// Tiling fractal noise over a picture of `size` pixels, `cells` lattice cells across.
double tile_fbm(double px, double py, std::uint32_t size, int cells, std::uint32_t seed, int octaves) {
  double sum = 0, weight = 0.5, total = 0;
  int period = cells;
  for (int o = 0; o < octaves; ++o) {
    const double scale = static_cast<double>(period) / size;
    sum += weight * tile_noise(px * scale, py * scale, seed + static_cast<std::uint32_t>(o) * 31U, period);
    total += weight;
    weight *= 0.5;
    period *= 2;
  }
  // The weights sum to 0.9375 for 4 octaves, so dividing by them restores the full range.
  // `octaves` must be at least 1, or this is 0 / 0.
  return sum / total;
}

struct Ground {
  const char* path;
  Rgb dark, light;
  int cells;
  double speckle;  // share of bright grains
};

bv_assets::image::Image ground_texture(const Ground& g, std::uint32_t seed) {
  constexpr std::uint32_t kSize = 128;
  return picture(kSize, kSize, 3, [&](std::uint32_t x, std::uint32_t y) {
    const double n = tile_fbm(x, y, kSize, g.cells, seed, 4);
    Rgb c = mix(g.dark, g.light, n);
    // A hash per pixel, without interpolation, gives single-pixel grains: a speckle of 0.04
    // brightens about 4 pixels in 100.
    if ((hash3(x, y, seed) >> 8) / 16777216.0 < g.speckle) c = mix(c, {1, 1, 1}, 0.25);
    return Px{c.r, c.g, c.b, 1};
  });
}

// The grid of the dev maps: 1 m lines, every eighth one stronger.
bv_assets::image::Image dev_grid() {
  return picture(128, 128, 3, [](std::uint32_t x, std::uint32_t y) {
    // The picture holds 8 cells of 16 pixels, so the strong line is drawn once, 2 pixels wide
    // along two edges, and tiling repeats it.
    const bool major = x % 128 < 2 || y % 128 < 2;
    const bool minor = x % 16 == 0 || y % 16 == 0;
    const double v = major ? 0.85 : minor ? 0.6 : 0.42;
    return Px{v, v, v * 1.02, 1};
  });
}

// A round soft glow of colour `c` (RGBA, alpha falling off from the middle).
bv_assets::image::Image glow(std::uint32_t size, Rgb c, double core) {
  return picture(size, size, 4, [&](std::uint32_t x, std::uint32_t y) {
    // Distance from the middle, 1 at the middle of an edge. The corners reach about 1.41, which
    // the clamp below turns into alpha 0.
    const double r = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) / (size / 2.0);
    const double a = std::clamp(1 - r, 0.0, 1.0);
    // Whitening is 1 in the middle and 0 from r = `core` outwards; with a core of 0.35, r = 0.175
    // gives 0.5. `core` must be above 0.
    const double hot = std::clamp((core - r) / core, 0.0, 1.0);
    const Rgb k = mix(c, {1, 1, 0.9}, hot);
    return Px{k.r, k.g, k.b, a * a};
  });
}

// A disc of `radius` (share of half the picture) drawn by `shade(u, v)` (u, v in -1..1 over the
// disc), with a soft edge.
template <typename F>
bv_assets::image::Image disc(std::uint32_t size, double radius, F&& shade) {
  return picture(size, size, 4, [&](std::uint32_t x, std::uint32_t y) {
    const double u = (x + 0.5 - size / 2.0) / (size / 2.0) / radius;
    const double v = (y + 0.5 - size / 2.0) / (size / 2.0) / radius;
    const double r = std::hypot(u, v);
    // (1 - r) times the disc's radius in pixels is the distance to the rim, so the edge fades over
    // one pixel: 128 and 0.8 give a radius of 51.2 pixels.
    const double edge = std::clamp((1.0 - r) * size * radius / 2.0, 0.0, 1.0);
    // `shade` also runs for pixels outside the disc, with r above 1; their alpha is then
    // multiplied by 0.
    Px p = shade(u, v, r);
    p[3] *= edge;
    return p;
  });
}

struct SkySet {
  std::string name;
  Rgb horizon, zenith;
  double stars;   // share of pixels that are stars
  double clouds;  // strength of a cloud layer
  Rgb cloud;
  std::uint32_t seed;
};

// Faces 1 to 4 are the sides (horizon at the bottom row), face 5 the top.
bv_assets::image::Image sky_face(const SkySet& s, int face) {
  constexpr std::uint32_t kSize = 256;
  return picture(kSize, kSize, 3, [&](std::uint32_t x, std::uint32_t y) {
    double up;
    if (face == 5) {
      const double r = std::hypot(x + 0.5 - kSize / 2.0, y + 0.5 - kSize / 2.0) / (kSize / 2.0);
      // The top face has 1 in its middle and 0.5 at the middle of its edges, which meets the value
      // at the top row of the side faces, just under 0.5.
      up = 1.0 - 0.5 * std::min(r, 1.4);
    } else {
      up = 0.5 * (1.0 - (y + 0.5) / kSize);
    }
    Rgb c = mix(s.horizon, s.zenith, std::pow(std::clamp(up * 2, 0.0, 1.0), 0.7));
    if (s.clouds > 0) {
      // The noise is one strip of 5 faces, 1280 pixels with 20 cells, and each face takes its own
      // 256 columns. Side face 1 ends at column 511 and face 2 starts at 512, so clouds run on
      // across that edge.
      const double n = tile_fbm(x + 256.0 * face, y, kSize * 5, 20, s.seed, 4);
      c = mix(c, s.cloud, std::clamp((n - 0.45) * 3.0, 0.0, 1.0) * s.clouds * (1.0 - up * 0.8));
    }
    const std::uint32_t h = hash3(x, y, s.seed + static_cast<std::uint32_t>(face));
    // Star density grows with height: none at the horizon, `stars` at the top of a side face and
    // twice that straight overhead, so 0.004 becomes 0.008.
    if ((h >> 8) / 16777216.0 < s.stars * up * 2) {
      // Brightness uses the low 8 bits, which the test above shifts away, so it does not depend on
      // how the star was picked.
      const double b = 0.5 + 0.5 * ((h & 0xff) / 255.0);
      c = mix(c, {1, 1, 1}, b);
    }
    return Px{c.r, c.g, c.b, 1};
  });
}

void make_sky(Output& out, const SkySet& s) {
  std::string list;
  for (int face = 1; face <= 5; ++face) {
    const std::string file = fmt::format("{}{:02}.png", s.name, face);
    out.add_png("sky/" + file, sky_face(s, face));
    // The list names the faces in order 1 to 5, one per line and without the sky/ folder.
    list += file + "\n";
  }
  out.add_text(fmt::format("sky/{}.dml", s.name), list);
}

}  // namespace

void make_pictures(Output& out) {
  // Terrain textures of the own maps.
  const Ground grounds[] = {
      {"terrain/green/stream.png", {0.24, 0.26, 0.22}, {0.46, 0.44, 0.36}, 8, 0.04},
      {"terrain/moon/moon_highland_dust.png", {0.55, 0.54, 0.52}, {0.75, 0.74, 0.72}, 8, 0.02},
      {"terrain/moon/moon_ice.png", {0.6, 0.68, 0.74}, {0.86, 0.92, 0.96}, 4, 0.05},
      {"terrain/moon/moon_mare_basalt.png", {0.2, 0.2, 0.21}, {0.36, 0.36, 0.37}, 16, 0.02},
      {"terrain/moon/moon_mare_dark.png", {0.14, 0.14, 0.15}, {0.28, 0.28, 0.29}, 8, 0.01},
      {"terrain/moon/moon_mare_regolith.png", {0.36, 0.36, 0.36}, {0.54, 0.54, 0.53}, 8, 0.03},
      {"terrain/moon/moon_rim_rubble.png", {0.3, 0.3, 0.3}, {0.66, 0.65, 0.63}, 32, 0.06},
      {"terrain/detail/moon_detail.png", {0.42, 0.42, 0.42}, {0.58, 0.58, 0.58}, 16, 0.03},
  };
  // Seeds follow the position in the table, so inserting a row in the middle changes the look of
  // the textures after it.
  std::uint32_t seed = 700;
  for (const Ground& g : grounds) out.add_png(g.path, ground_texture(g, seed++));
  out.add_png("terrain/dev/devgrid.png", dev_grid());

  // Skies.
  make_sky(out, {"darkcortex", {0.55, 0.22, 0.12}, {0.12, 0.04, 0.05}, 0.0, 0.8, {0.3, 0.1, 0.08}, 801});
  make_sky(out, {"moon", {0.02, 0.02, 0.03}, {0.0, 0.0, 0.0}, 0.004, 0.0, {}, 802});
  out.add_png("sky/eclipse.png", disc(128, 0.8, [](double, double, double r) {
                // A dark disc in a bright ring of light.
                if (r < 0.62) return Px{0.02, 0.01, 0.01, 1};
                // The ring's alpha falls from 1 at r = 0.62 to about 0.03 at the rim, so the light
                // fades out before the disc ends.
                const double ring = std::exp(-(r - 0.62) * 9.0);
                return Px{1.0, 0.85 * ring + 0.1, 0.6 * ring, ring};
              }));
  out.add_png("sky/halloween_moon.png", disc(128, 0.9, [](double u, double v, double) {
                const double spots = value_noise(u * 4 + 10, v * 4 + 10, 901);
                const double k = 0.85 + 0.15 * spots;
                return Px{1.0 * k, 0.93 * k, 0.68 * k, 1};
              }));
  out.add_png("sky/halloween_cloud.png", picture(128, 64, 4, [](std::uint32_t x, std::uint32_t y) {
                const double u = (x + 0.5) / 64.0 - 1.0;
                const double v = (y + 0.5) / 32.0 - 1.0;
                const double n = fbm(x / 16.0, y / 16.0, 902, 4);
                // An ellipse sets the falloff and the noise pushes its outline in or out, which
                // makes the edge ragged.
                const double a = std::clamp((1 - u * u - v * v * 1.5) * 1.2 + (n - 0.5), 0.0, 1.0);
                return Px{0.3, 0.28, 0.42, a * 0.85};
              }));
  out.add_png("sky/moon_earth.png", disc(128, 0.9, [](double u, double v, double) {
                const double land = fbm(u * 3 + 5, v * 3 + 5, 903, 4);
                const double cloud = fbm(u * 5 + 9, v * 5 + 9, 904, 3);
                Rgb c = land > 0.55 ? Rgb{0.3, 0.5, 0.22} : Rgb{0.12, 0.28, 0.62};
                if (cloud > 0.6) c = mix(c, {1, 1, 1}, 0.8);
                // Lit from one side.
                const double light = std::clamp(0.5 + 0.9 * (u * 0.7 - v * 0.3), 0.08, 1.0);
                return Px{c.r * light, c.g * light, c.b * light, 1};
              }));
  out.add_png("sky/moon_sun.png", glow(128, {1.0, 0.9, 0.7}, 0.35));

  // Weapons and effects.
  out.add_png("models/effects/ember.png", glow(32, {1.0, 0.45, 0.1}, 0.3));
  out.add_png("models/projectiles/scatterprojectile.png", glow(32, {0.7, 1.0, 0.3}, 0.35));
  out.add_png("models/reticles/scatterreticle.png", picture(64, 64, 4, [](std::uint32_t x, std::uint32_t y) {
                // A thin ring with four ticks: where a scatter volley spreads.
                const double dx = x + 0.5 - 32.0, dy = y + 0.5 - 32.0;
                const double r = std::hypot(dx, dy);
                // Alpha peaks at radius 26 and drops to about 0.51 one pixel away and 0.07 two
                // pixels away.
                double a = std::exp(-(r - 26.0) * (r - 26.0) / 1.5);
                if ((std::abs(dx) < 1.2 || std::abs(dy) < 1.2) && r > 18 && r < 31) a = 1;
                return Px{0.75, 1.0, 0.35, std::clamp(a, 0.0, 1.0)};
              }));
  auto rocket = [](bool hot) {
    return picture(64, 64, 3, [hot](std::uint32_t x, std::uint32_t y) {
      const double n = fbm(x / 8.0, y / 8.0, 905, 3);
      Rgb c = mix({0.36, 0.38, 0.4}, {0.6, 0.62, 0.64}, n);
      if (y % 32 < 6) c = {0.7, 0.12, 0.08};  // warning bands
      // Applied after the bands so that they heat up too; the share rises from 0.4 in the top row
      // to about 0.79 in the bottom one.
      if (hot) c = mix(c, {1.0, 0.55, 0.15}, 0.4 + 0.4 * (y / 64.0));
      return Px{c.r, c.g, c.b, 1};
    });
  };
  // The mortar rocket shape uses a material of this name and adds no texture itself, so its
  // picture comes from here.
  out.add_png("models/projectiles/mortarrocket.png", rocket(false));
  out.add_png("models/projectiles/mortarrockethot.png", rocket(true));
}

}  // namespace bv_content
