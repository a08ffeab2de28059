/*
 * Bakes sunlight over a height-field terrain into lightmaps and derives a brightness factor for
 * static objects. A horizon sweep first finds the direct light that reaches the ground. That light
 * is finished once as it is, then darkened by the shadows of triangle casters and finished again,
 * so one bake gives two maps. Object factors read the first map and test the casters themselves.
 * The sweep is the shareable part: its recent results are kept in a mutex-guarded list, keyed by
 * their full inputs.
 */
#include "bv_render/lighting.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

#include "bv_base/convert.hpp"
#include "bv_render/sync.hpp"
#include "bv_render/textures.hpp"

namespace bv_render::lighting {

namespace {

using bv_assets::math::cross;
using bv_assets::math::dot;
using bv_assets::math::normalize_or_zero;
using bv_base::convert::sat_cast;

constexpr float kMaxFloat = std::numeric_limits<float>::max();
// A unit vector along which light travels: down at 45 degrees and toward +y. Sun directions
// throughout point away from the sun, so rays toward it use the negated vector.
constexpr Vec3 kDefaultDirection{0.0f, 0.70710677f, -0.70710677f};

// Samples per side of the horizon sweep: two per lightmap texel.
constexpr std::uint32_t kSamples = 1024;

float clamp01(float v) noexcept { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0
Vec3 clamp01(Vec3 v) noexcept { return {clamp01(v.x), clamp01(v.y), clamp01(v.z)}; }
float mean(Vec3 v) noexcept { return (v.x + v.y + v.z) / 3.0f; }
float max_channel(Vec3 v) noexcept { return std::max(v.x, std::max(v.y, v.z)); }

// Rounds down rather than toward zero: -0.3 belongs to cell -1, which keeps the fraction beside it
// between 0 and 1.
std::int64_t floor_i64(float v) noexcept { return sat_cast<std::int64_t>(std::floor(v)); }

// Euclidean remainder: 0..m-1 for any value.
std::uint64_t wrap(std::int64_t v, std::uint64_t m) noexcept {
  // Adding 1 before negating avoids overflow at the smallest integer. For m = 512, v = -1 gives r
  // = 0 and so 511, and v = -513 also gives 511.
  const auto r = static_cast<std::int64_t>(static_cast<std::uint64_t>(v < 0 ? -(v + 1) : v) % m);
  return static_cast<std::uint64_t>(v < 0 ? static_cast<std::int64_t>(m) - 1 - r : r);
}

// Bilinear blend of four corner values with the weights of the terrain height.
template <typename T>
T bilinear(T h00, T h10, T h01, T h11, float fx, float fy) noexcept {
  return (h00 * (1.0f - fx) + h10 * fx) * (1.0f - fy) + (h01 * (1.0f - fx) + h11 * fx) * fy;
}

// Height at grid coordinates (fractional), heights wrapping.
float height_grid(const bv_assets::terrain::Terrain& t, float gx, float gy) noexcept {
  const std::int64_t i = floor_i64(gx), j = floor_i64(gy);
  const float fx = gx - std::floor(gx), fy = gy - std::floor(gy);
  return bilinear(t.height(i, j), t.height(i + 1, j), t.height(i, j + 1), t.height(i + 1, j + 1), fx, fy);
}

// f(row) for every row below n on the parallel map's workers; each call writes only its row.
template <typename F>
void for_rows(std::uint32_t n, F&& f) {
  std::vector<std::uint32_t> rows(n);
  for (std::uint32_t r = 0; r < n; ++r) rows[r] = r;
  // The parallel map works on a list and collects a result per item, so the row numbers serve as
  // the list and the returned true is discarded.
  textures::parallel_map(rows, [&](std::uint32_t r) {
    f(r);
    return true;
  });
}

// The sweep's light direction: a sun straight overhead leans a little toward +x and +y.
Vec3 sweep_direction(Vec3 d) noexcept {
  // It also guarantees that the larger horizontal part is at least 0.01, by which the sweep
  // divides.
  if (std::fabs(d.x) < 0.01f && std::fabs(d.y) < 0.01f) d.x = d.y = 0.01f;
  return d;
}

// The darkening one caster adds: (texel index, factor) for the lit texels under its shadow that
// it hides partly, in visiting order.
std::vector<std::pair<std::uint32_t, float>> caster_shadow(const TerrainInfo& terrain, const Sun& sun,
                                                           const Caster& caster, const std::vector<Vec3>& lit) {
  std::vector<std::pair<std::uint32_t, float>> out;
  // Without triangles the bounding box is still inverted at its huge starting values and gives no
  // usable footprint.
  if (caster.triangles.empty()) return out;
  float min_x = caster.min.x, max_x = caster.max.x, min_y = caster.min.y, max_y = caster.max.y;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of corner pick min or max per axis: corner 5 is max x, min y, max z.
    const Vec3 c{(corner & 1) ? caster.max.x : caster.min.x, (corner & 2) ? caster.max.y : caster.min.y,
                 (corner & 4) ? caster.max.z : caster.min.z};
    // The footprint is the box itself widened by where its corners land along the light. A corner
    // whose ray finds no ground adds nothing.
    if (const auto ground = terrain.raycast(c, sun.direction)) {
      min_x = std::min(min_x, ground->x);
      max_x = std::max(max_x, ground->x);
      min_y = std::min(min_y, ground->y);
      max_y = std::max(max_y, ground->y);
    }
  }
  // World width of one lightmap texel.
  const float w = static_cast<float>(terrain.grid()) * terrain.square / static_cast<float>(kLightmapSize);
  const std::int64_t x0 = floor_i64((min_x - terrain.origin) / w) - 1;
  const std::int64_t x1 = sat_cast<std::int64_t>(std::ceil((max_x - terrain.origin) / w));
  const std::int64_t y0 = floor_i64((min_y - terrain.origin) / w) - 1;
  const std::int64_t y1 = sat_cast<std::int64_t>(std::ceil((max_y - terrain.origin) / w));
  // A footprint wider than the lightmap visits each texel once, not once per wrap.
  const std::int64_t span_x = std::min<std::int64_t>(x1 - x0, kLightmapSize - 1);
  const std::int64_t span_y = std::min<std::int64_t>(y1 - y0, kLightmapSize - 1);
  static constexpr float kOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
  const Vec3 toward_sun = -sun.direction;
  for (std::int64_t dy = 0; dy <= span_y; ++dy) {
    const std::int64_t ty = y0 + dy;
    const auto row = wrap(ty, kLightmapSize);
    for (std::int64_t dx = 0; dx <= span_x; ++dx) {
      const std::int64_t tx = x0 + dx;
      // Just the index wraps. The sample positions below use the unwrapped tx and ty, since the
      // caster stands at its real place, possibly across the map's edge.
      const auto index = static_cast<std::uint32_t>(row * kLightmapSize + wrap(tx, kLightmapSize));
      // Texels without direct light have nothing to lose; ambient light is added later and is not
      // shadowed.
      if (!(max_channel(lit[index]) > 0.0f)) continue;
      int hits = 0;
      for (const float b : kOffsets) {
        for (const float a : kOffsets) {
          const float x = terrain.origin + (static_cast<float>(tx) + a) * w;
          const float y = terrain.origin + (static_cast<float>(ty) + b) * w;
          if (caster.hit({x, y, terrain.height_at(x, y)}, toward_sun)) ++hits;
        }
      }
      // Sixteen rays toward the sun start from a 4 x 4 grid inside the texel. Four hits leave 1 -
      // 4/16 = 0.75 of the light, sixteen leave none.
      if (hits > 0) out.emplace_back(index, clamp01(1.0f - static_cast<float>(hits) / 16.0f));
    }
  }
  return out;
}

Lightmap make_lightmap(std::vector<Vec3> texels, const TerrainInfo& terrain) {
  return Lightmap{std::move(texels), kLightmapSize, terrain.grid(), terrain.square, terrain.origin};
}

}  // namespace

Sun Sun::make(Vec3 direction, Vec3 colour, Vec3 ambient) noexcept {
  // A zero length makes the inverse infinite and an infinite length makes it 0; both, like NaN,
  // select the default direction.
  const float inverse = 1.0f / bv_assets::math::length(direction);
  Sun sun;
  sun.direction = (std::isfinite(inverse) && inverse > 0.0f) ? direction * inverse : kDefaultDirection;
  sun.colour = clamp01(colour);
  sun.ambient = clamp01(ambient);
  return sun;
}

Caster Caster::make(std::vector<Triangle> triangles) {
  // The box starts inverted, so the first vertex sets both of its ends. With no triangles it stays
  // that way.
  Caster c{std::move(triangles), {kMaxFloat, kMaxFloat, kMaxFloat}, {-kMaxFloat, -kMaxFloat, -kMaxFloat}};
  for (const auto& t : c.triangles) {
    for (const Vec3& p : t) {
      for (int a = 0; a < 3; ++a) {
        c.min[a] = std::min(c.min[a], p[a]);
        c.max[a] = std::max(c.max[a], p[a]);
      }
    }
  }
  return c;
}

// Tests the bounding box first and then each triangle, and stops at the first hit because callers
// only need to know whether something is in the way.
bool Caster::hit(Vec3 origin, Vec3 dir) const noexcept {
  float t_near = -std::numeric_limits<float>::infinity();
  float t_far = std::numeric_limits<float>::infinity();
  for (int a = 0; a < 3; ++a) {
    // A zero direction component divides to infinities: an origin strictly between the two planes
    // gets no limit from that axis, one outside them makes the ray miss.
    const float t1 = (min[a] - origin[a]) / dir[a];
    const float t2 = (max[a] - origin[a]) / dir[a];
    t_near = std::max(t_near, std::min(t1, t2));
    t_far = std::min(t_far, std::max(t1, t2));
  }
  // Rejects boxes that the ray misses or that lie wholly behind it; an origin inside the box
  // passes.
  if (!(t_far >= std::max(t_near, 0.0f))) return false;
  for (const auto& [a, b, c] : triangles) {
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 p = cross(dir, e2);
    const float det = dot(e1, p);
    // A ray nearly parallel to the triangle is skipped before dividing by det. Taking the absolute
    // value lets both faces block light.
    if (std::fabs(det) < 1e-9f) continue;
    const Vec3 s = origin - a;
    // u and v are the hit point's weights along the two edges; it lies in the triangle when
    // neither is negative and their sum is at most 1.
    const float u = dot(s, p) / det;
    if (u < 0.0f || u > 1.0f) continue;
    const Vec3 q = cross(s, e1);
    const float v = dot(dir, q) / det;
    if (v < 0.0f || u + v > 1.0f) continue;
    // Hits nearer than 0.05 lengths of dir are ignored, so that a surface does not shadow a point
    // lying on it.
    if (dot(e2, q) / det > 0.05f) return true;
  }
  return false;
}

float TerrainInfo::height_at(float x, float y) const noexcept {
  // Converts world units to grid squares: with origin -1024 and square 8, x = -1020 is grid
  // coordinate 0.5.
  return height_grid(*terrain, (x - origin) / square, (y - origin) / square);
}

// Marches from start in whole steps until it is at or under the ground, then narrows the crossing
// down. A start already there is returned unchanged.
std::optional<Vec3> TerrainInfo::raycast(Vec3 start, Vec3 step) const noexcept {
  if (start.z <= height_at(start.x, start.y)) return start;
  // With a unit direction the reach is 250 world units, and a ridge thinner than one step can be
  // passed over. Running out of steps gives no result.
  for (int i = 1; i <= 250; ++i) {
    const Vec3 p = start + step * static_cast<float>(i);
    if (p.z > height_at(p.x, p.y)) continue;
    // lo stays above the ground and hi at or below it. Twelve halvings shrink the gap to 1/4096 of
    // a step, and returning hi gives a point that has reached the ground.
    float lo = static_cast<float>(i - 1), hi = static_cast<float>(i);
    for (int k = 0; k < 12; ++k) {
      const float mid = (lo + hi) / 2.0f;
      const Vec3 q = start + step * mid;
      if (start.z + step.z * mid <= height_at(q.x, q.y)) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    return start + step * hi;
  }
  return std::nullopt;
}

Vec3 Lightmap::sample(float x, float y) const noexcept {
  const float scale = static_cast<float>(size) / static_cast<float>(grid);
  // Texel centres sit at half coordinates, hence the 0.5. With 512 texels over 256 squares, a
  // point one square from the origin gives 2 * 1 - 0.5 = 1.5, midway between texels 1 and 2.
  const float tx = scale * ((x - origin) / square) - 0.5f;
  const float ty = scale * ((y - origin) / square) - 0.5f;
  const std::int64_t i = floor_i64(tx), j = floor_i64(ty);
  const float fx = tx - std::floor(tx), fy = ty - std::floor(ty);
  // Both axes wrap, so positions beyond the map read its opposite side.
  const auto i0 = wrap(i, size), i1 = wrap(i + 1, size), j0 = wrap(j, size), j1 = wrap(j + 1, size);
  const auto at = [&](std::uint64_t a, std::uint64_t b) { return texels[b * size + a]; };
  return bilinear(at(i0, j0), at(i1, j0), at(i0, j1), at(i1, j1), fx, fy);
}

std::vector<std::uint8_t> Lightmap::rgba8() const {
  std::vector<std::uint8_t> out;
  out.reserve(texels.size() * 4);
  const auto byte = [](float c) {
    // Clamped as an integer before narrowing to a byte. The brightest finished value, 31/32,
    // becomes 247.
    return static_cast<std::uint8_t>(std::clamp(sat_cast<int>(std::round(c * 255.0f)), 0, 255));
  };
  for (const Vec3& t : texels) {
    out.push_back(byte(t.x));
    out.push_back(byte(t.y));
    out.push_back(byte(t.z));
    out.push_back(255);
  }
  return out;
}

// Computes the sun's light per texel, without ambient light or casters. Rows of samples are walked
// in the direction the light travels, carrying the height of the lowest unblocked ray over each
// column. Ground below that height is in shadow; ground at or above it is lit and becomes the new
// blocker. One pass therefore replaces a ray per sample.
std::vector<Vec3> direct_light(const TerrainInfo& terrain, const Sun& sun) {
  const auto& t = *terrain.terrain;
  const std::uint64_t grid = terrain.grid();
  const auto g = static_cast<std::int64_t>(grid);

  std::vector<Vec3> normals(grid * grid);
  for_rows(static_cast<std::uint32_t>(grid), [&](std::uint32_t y) {
    for (std::int64_t x = 0; x < g; ++x) {
      const float dx = t.height(x + 1, y) - t.height(x - 1, y);
      const float dy = t.height(x, std::int64_t{y} + 1) - t.height(x, std::int64_t{y} - 1);
      // Central differences span two squares, which is why z is 2 * square. Heights wrap, so edge
      // points use the opposite side.
      normals[y * grid + static_cast<std::uint64_t>(x)] = normalize_or_zero({-dx, -dy, 2.0f * terrain.square});
    }
  });

  const Vec3 d = sweep_direction(sun.direction);
  // Stepping along the larger horizontal part keeps slope, the sideways shift per row, between -1
  // and 1.
  const bool major_x = std::fabs(d.x) >= std::fabs(d.y);
  const float m = major_x ? d.x : d.y;
  const float n = major_x ? d.y : d.x;
  const float slope = n / std::fabs(m);
  // Height the ray gains per row, negative for a sun above the horizon. At 45 degrees along an
  // axis, with square 8 and a grid of 256, a sample is 2 units wide and drop is -2.
  const float drop = (d.z / std::fabs(m)) * (terrain.square * static_cast<float>(grid) / static_cast<float>(kSamples));

  // Per sample, on the workers: the ground height and the light it gets when lit (row sy,
  // column sx at sy x 1024 + sx).
  std::vector<float> heights(std::size_t{kSamples} * kSamples);
  std::vector<float> light(std::size_t{kSamples} * kSamples);
  const float per_sample = static_cast<float>(grid) / static_cast<float>(kSamples);
  for_rows(kSamples, [&](std::uint32_t sy) {
    // Samples are taken at their centres: with 256 squares over 1024 samples, the first lies at
    // 0.125.
    const float gy = (static_cast<float>(sy) + 0.5f) * per_sample;
    const std::int64_t j = floor_i64(gy);
    const float fy = gy - std::floor(gy);
    for (std::uint32_t sx = 0; sx < kSamples; ++sx) {
      const float gx = (static_cast<float>(sx) + 0.5f) * per_sample;
      const std::int64_t i = floor_i64(gx);
      const float fx = gx - std::floor(gx);
      const std::size_t at = std::size_t{sy} * kSamples + sx;
      heights[at] = bilinear(t.height(i, j), t.height(i + 1, j), t.height(i, j + 1), t.height(i + 1, j + 1), fx, fy);
      const auto normal_at = [&](std::int64_t a, std::int64_t b) {
        return normals[wrap(b, grid) * grid + wrap(a, grid)];
      };
      // Blending unit normals shortens them, so the result is normalised again.
      const Vec3 normal = normalize_or_zero(
          bilinear(normal_at(i, j), normal_at(i + 1, j), normal_at(i, j + 1), normal_at(i + 1, j + 1), fx, fy));
      const float l = dot(normal, d);
      // The direction points away from the sun, so a surface facing it has a negative dot product.
      // Surfaces turned away get 0.
      light[at] = l < 0.0f ? -l : 0.0f;
    }
  });

  std::vector<Vec3> acc(std::size_t{kLightmapSize} * kLightmapSize);
  // The starting horizon lies far below any terrain height, so the first row of the first run is
  // not shadowed.
  std::vector<float> prev(kSamples, -1e11f), cur(kSamples);
  // On a tiled terrain the first run only builds the horizon that enters from the far edge, and
  // the second records light with it. Without tiling a single run does both.
  const int runs = terrain.tile ? 2 : 1;
  for (int run = 0; run < runs; ++run) {
    const bool record = run == runs - 1;
    for (std::uint32_t r = 0; r < kSamples; ++r) {
      // Rows must be visited from the sunward side, since each one depends on the row before it.
      const std::uint32_t row = m > 0.0f ? r : kSamples - 1 - r;
      for (std::uint32_t c = 0; c < kSamples; ++c) {
        // The column in the previous row from which the light came. With slope 0.25, column 10
        // looks back to 9.75 and blends a quarter of column 9 with three quarters of column 10.
        const float s = static_cast<float>(c) - slope;
        const std::int64_t k = floor_i64(s);
        const float f = s - std::floor(s);
        const float ray = prev[wrap(k, kSamples)] * (1.0f - f) + prev[wrap(k + 1, kSamples)] * f + drop;
        const std::uint32_t sx = major_x ? row : c;
        const std::uint32_t sy = major_x ? c : row;
        const std::size_t at = std::size_t{sy} * kSamples + sx;
        const float hgt = heights[at];
        if (ray > hgt) {
          // A shaded sample passes the ray on rather than its own height, so the shadow continues
          // until the ray meets the ground.
          cur[c] = ray;
          continue;
        }
        cur[c] = hgt;
        // Four samples, two by two, add into one texel; the scaling after the loops turns the sum
        // into an average, which softens shadow edges.
        if (record && light[at] > 0.0f) acc[(sy / 2) * kLightmapSize + sx / 2] += sun.colour * light[at];
      }
      // Every element of cur is rewritten in the next row, so its old values don't matter. prev
      // carries over from the first run into the second.
      std::swap(prev, cur);
    }
  }
  for (Vec3& v : acc) v *= 0.25f;
  return acc;
}

// Turns accumulated light into final texels: adds ambient, clamps, averages each texel with three
// neighbours and reduces the result to steps of 1/32.
std::vector<Vec3> finish(const std::vector<Vec3>& accumulation, const Sun& sun) {
  std::vector<Vec3> lit(accumulation.size());
  for (std::size_t i = 0; i < lit.size(); ++i) lit[i] = clamp01(accumulation[i] + sun.ambient);
  const Vec3 d = sun.direction;
  // The neighbours lie on the side the light comes from. A sun overhead uses -1 on both axes,
  // which agrees with the lean toward +x and +y that the sweep gives it.
  const int base = (std::fabs(d.x) < 0.01f && std::fabs(d.y) < 0.01f) ? -1 : 1;
  const int ox = d.x > 0.0f ? -1 : base;
  const int oy = d.y > 0.0f ? -1 : base;
  const std::uint32_t size = kLightmapSize;
  std::vector<Vec3> out(lit.size());
  // There are 32 levels, from 0 to 31/32: 0.5 gives trunc(16.0) / 32 = 0.5, while 1.0 gives 31/32
  // and not 1.
  const auto quantise = [](float v) { return std::trunc(v * 31.0f + 0.5f) / 32.0f; };
  for_rows(size, [&](std::uint32_t ty) {
    const std::uint32_t ny = static_cast<std::uint32_t>(wrap(std::int64_t{ty} + oy, size));
    for (std::uint32_t tx = 0; tx < size; ++tx) {
      const std::uint32_t nx = static_cast<std::uint32_t>(wrap(std::int64_t{tx} + ox, size));
      // Reads lit and writes out, so rows processed in parallel don't see each other's results.
      const Vec3 sum = lit[ty * size + tx] + lit[ty * size + nx] + lit[ny * size + tx] + lit[ny * size + nx];
      const Vec3 v = sum * 0.25f;
      out[ty * size + tx] = {quantise(v.x), quantise(v.y), quantise(v.z)};
    }
  });
  return out;
}

Baked bake(const TerrainInfo& terrain, const Sun& sun, std::span<const Caster> casters) {
  return bake(terrain, sun, casters, direct_light(terrain, sun));
}

// Takes the direct light ready-made, so a stored result can be reused. It must have been computed
// for this same terrain and sun.
Baked bake(const TerrainInfo& terrain, const Sun& sun, std::span<const Caster> casters, std::vector<Vec3> direct) {
  std::vector<Vec3> acc = std::move(direct);
  Baked out;
  // Has to happen before the loop below, which darkens acc in place.
  out.terrain_lightmap = make_lightmap(finish(acc, sun), terrain);
  // The casters' shadows are found in parallel against the unshadowed light, then applied in
  // caster order; a texel that an earlier caster darkened to nothing is left alone, as when each
  // caster looks at the texels the ones before it left.
  const std::vector<Caster> list(casters.begin(), casters.end());
  const auto shadows = textures::parallel_map(list, [&](const Caster& c) { return caster_shadow(terrain, sun, c, acc); });
  for (const auto& shadow : shadows) {
    for (const auto& [index, factor] : shadow) {
      // Factors multiply where shadows overlap: 0.75 and 0.5 leave 0.375 of the direct light.
      if (max_channel(acc[index]) > 0.0f) acc[index] *= factor;
    }
  }
  out.lightmap = make_lightmap(finish(acc, sun), terrain);
  return out;
}

// Gives the sun's share of an object's brightness from 0 to 1, with ambient taken out. It combines
// the terrain light around the object with the part of five points that can see the sun.
float static_factor(const TerrainInfo& terrain, const Sun& sun, const Lightmap& terrain_lightmap,
                    std::span<const Caster> casters, const StaticObject& object) {
  const float h = (object.min.z + object.max.z) / 2.0f;
  const std::array<std::array<float, 2>, 4> corners{{{object.min.x, object.min.y},
                                                     {object.max.x, object.min.y},
                                                     {object.min.x, object.max.y},
                                                     {object.max.x, object.max.y}}};
  Vec3 sum;
  for (const auto& [x, y] : corners) {
    const auto ground = terrain.raycast({x, y, h}, sun.direction);
    // The light is read where the sun's ray through the corner meets the ground, or straight below
    // the corner when the ray finds none.
    sum += ground ? terrain_lightmap.sample(ground->x, ground->y) : terrain_lightmap.sample(x, y);
  }
  const Vec3 avg = sum / 4.0f;

  const Vec3 toward_sun = -sun.direction;
  int visible = 0;
  const auto sees_sun = [&](float x, float y) {
    for (std::size_t c = 0; c < casters.size(); ++c) {
      // An object does not shadow itself through its own caster, unless tree_lighting asks for
      // that.
      if (object.caster == c && !object.tree_lighting) continue;
      if (casters[c].hit({x, y, h}, toward_sun)) return false;
    }
    return true;
  };
  if (sees_sun((object.min.x + object.max.x) / 2.0f, (object.min.y + object.max.y) / 2.0f)) ++visible;
  for (const auto& [x, y] : corners) {
    if (sees_sun(x, y)) ++visible;
  }
  // The centre and four corners count equally, so visibility moves in fifths.
  const float vis = static_cast<float>(visible) / 5.0f;

  const float b = clamp01(object.light_boost);
  const auto channel = [&](float ambient, float colour, float average) {
    // The boost b fades from measured light to full sun colour. With ambient 0.2, colour 0.8,
    // average 0.7 and visibility 0.6, b = 0 gives 0.2 + 0.6 * 0.5 = 0.5 and b = 1 gives 1.0. The
    // returned factors would be 0.3 and 0.8 if all channels were alike.
    return clamp01(ambient + colour * b + (1.0f - b) * vis * std::max(average - ambient, 0.0f));
  };
  const Vec3 s{channel(sun.ambient.x, sun.colour.x, avg.x), channel(sun.ambient.y, sun.colour.y, avg.y),
               channel(sun.ambient.z, sun.colour.z, avg.z)};
  return clamp01(mean(s) - mean(sun.ambient));
}

std::vector<float> static_factors(const TerrainInfo& terrain, const Sun& sun, const Lightmap& terrain_lightmap,
                                  std::span<const Caster> casters, std::span<const StaticObject> objects) {
  const std::vector<StaticObject> list(objects.begin(), objects.end());
  return textures::parallel_map(
      list, [&](const StaticObject& o) { return static_factor(terrain, sun, terrain_lightmap, casters, o); });
}

// ---- The direct light shared between scenes ----

namespace {

// Whether two floats are the same bits: a NaN equals itself, 0 and -0 differ.
bool same_bits(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }
// Comparing bits lets inputs that hold a NaN match their own stored entry, which == would refuse.
bool same_bits(const Vec3& a, const Vec3& b) noexcept {
  return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z);
}

// Everything direct_light reads: the terrain's heights and size, the terrain view and the sun.
struct DirectInputs {
  // A copy, so that the key stays valid after the terrain it came from changes or goes away.
  std::vector<std::uint16_t> heights;
  std::uint8_t block_shift = 0;
  float square = 0.0f;
  float origin = 0.0f;
  bool tile = false;
  Sun sun;

  static DirectInputs of(const TerrainInfo& terrain, const Sun& sun) {
    return {terrain.terrain->heights, terrain.terrain->block_shift, terrain.square, terrain.origin, terrain.tile, sun};
  }
  bool same(const TerrainInfo& terrain, const Sun& s) const {
    // The short block_shift test comes first and can spare the comparison of all heights.
    return terrain.terrain->block_shift == block_shift && terrain.terrain->heights == heights &&
           same_bits(terrain.square, square) && same_bits(terrain.origin, origin) && terrain.tile == tile &&
           same_bits(s.direction, sun.direction) && same_bits(s.colour, sun.colour) && same_bits(s.ambient, sun.ambient);
  }
};

// One remembered result. The inputs are constant because lookups compare against them, while the
// light is filled in later, by whichever caller first needs it.
struct DirectEntry {
  explicit DirectEntry(DirectInputs k) : inputs(std::move(k)) {}
  const DirectInputs inputs;
  sync::OnceCell<std::vector<Vec3>> light;
};

// The last few direct lights asked for, the latest first.
struct DirectMemo {
  // Guards the list only; the light inside an entry is computed without holding it.
  std::mutex mutex;
  std::deque<std::shared_ptr<DirectEntry>> recent;
};

DirectMemo& direct_memo() {
  static DirectMemo memo;
  return memo;
}

}  // namespace

// Returns the direct light for these inputs, computing it if no remembered entry matches. Callers
// with equal inputs share one entry, even while it is still being computed.
std::vector<Vec3> shared_direct_light(const TerrainInfo& terrain, const Sun& sun) {
  std::shared_ptr<DirectEntry> entry;
  {
    DirectMemo& memo = direct_memo();
    std::lock_guard lock(memo.mutex);
    const auto found = std::find_if(memo.recent.begin(), memo.recent.end(),
                                    [&](const auto& e) { return e->inputs.same(terrain, sun); });
    if (found != memo.recent.end()) {
      entry = *found;
      // A match is taken out and put back at the front, which keeps the list ordered by last use.
      memo.recent.erase(found);
    } else {
      entry = std::make_shared<DirectEntry>(DirectInputs::of(terrain, sun));
    }
    memo.recent.push_front(entry);
    // Drops the entry unused for longest. A caller still working with it holds its own shared
    // pointer, so it stays alive until then.
    if (memo.recent.size() > kRememberedDirectLights) memo.recent.pop_back();
  }
  // Runs after the lock is released, so a long sweep does not hold up lookups for other scenes.
  return entry->light.get_or_init([&] { return direct_light(terrain, sun); });
}

void forget_shared_direct_lights() {
  DirectMemo& memo = direct_memo();
  std::lock_guard lock(memo.mutex);
  // Entries still held by running calls survive until those finish; later requests compute their
  // light anew.
  memo.recent.clear();
}

}  // namespace bv_render::lighting
