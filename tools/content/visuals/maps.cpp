// The five own maps: for each a terrain file (heights fitted to the map's theme and playing
// area, flattened where the teams start and where the pads and landmarks stand), a macro
// texture drawn from the same heights, and the mission file that places spawn points, pads,
// props, sky and sun.
#include "common.hpp"

#include <bv_assets/data/mission.hpp>
#include <bv_assets/data/ron.hpp>
#include <bv_assets/terrain.hpp>
#include <bv_game/terrain.hpp>
#include <bv_base/fatal.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace bv_content {

namespace {

namespace m = bv_assets::data::mission;
using bv_assets::data::Num;
using bv_assets::data::Vec3;
using bv_assets::data::Vec4;

// make_map writes this again as the text "7" in the mission's block_shift, and kSquare as "8" in
// square_size, so each pair has to change together.
constexpr int kShift = 7;
constexpr int kSide = 1 << kShift;  // samples per side
constexpr double kSquare = 8.0;     // metres between samples
// The grid is centred on the world's origin: sample 0 lies at -512 m and sample 127 at 504 m.
constexpr double kOrigin = -0.5 * kSide * kSquare;
// Over 1024 m of ground this gives texels of 4 m, two to each height sample along a side.
constexpr int kMacroSide = 256;

enum class Theme { Green, Spooky, Red, Moon };

// A prop with its place and turn. A z of exactly 0 stands for "on the ground": make_map then fills
// in the sampled height plus `lift`, so a prop cannot be asked for at height 0 itself.
struct Placed {
  std::string name;
  double x = 0, y = 0, z = 0;
  double axis = 1;   // turn about +z (1) or -z (-1)
  double angle = 0;  // degrees
  double scale = 1;
  double scale_z = 0;  // 0: same as `scale`
  std::string shape;
  bool tree = false;
  double lift = 0;  // with z 0: height above the ground
  std::optional<Vec4> rotation;  // replaces the turn about the vertical
};

// The height z is that of the spawn point, not of the ground; make_map levels the ground to 1 m
// below it.
struct Start {
  double x, y, z, axis, angle;
};

// A spot the ground is levelled to: height z within `radius`, blending back over `falloff`.
struct Anchor {
  double x, y, z, radius, falloff;
};

// A bowl in the ground, in metres. The raised lip round it is derived from the same depth in
// Ground::base_height.
struct Crater {
  double x, y, radius, depth;
};

// One kind of scattered prop: `count` copies, each with a scale drawn between the two limits.
// `tree` also decides the spacing, how deep the prop is sunk and its lighting flag.
struct PropKind {
  std::string shape;
  int count;
  double scale_lo, scale_hi;
  bool tree;
};

// Everything that sets one map apart from the others; make_map reads it and changes nothing in it.
// The plain numbers without an initializer, such as half, seed and base, hold garbage until
// specs() assigns them, so a new map must set each one.
struct MapSpec {
  std::string id;
  std::string display;
  std::string music;
  std::vector<std::string> header;
  std::string desc;
  Theme theme;
  // The area runs from -half to half on both axes, centred on the origin.
  double half;  // half the playing area's side
  std::string floor;
  std::optional<std::string> gravity;
  // Feeds the hills, the craters, the textures and the placement. The uses are kept apart by small
  // offsets or an xor, so changing the seed redraws the whole map.
  std::uint32_t seed;
  double base, amplitude, feature;  // mean ground height, hill height, hill size (metres)
  Start green, blue;
  // The order matters: the first half of the list goes to the inner ring, the rest to the outer
  // one.
  std::vector<std::string> power_ups;  // definition per pad
  std::vector<std::string> boosts;     // definition per pad
  // When `wisps` is above 0 the list must not be empty, and its first entry is the one the wisps
  // circle.
  std::vector<Placed> landmarks;       // named props at fixed places
  std::vector<PropKind> props;         // the rest, scattered
  // The position gives the meaning: blend_materials weighs slot 0 as the base, slot 1 by
  // steepness, and later slots by patches, rims and hollows.
  std::vector<std::string> materials;  // terrain material slots
  int wisps = 0;
  std::optional<bv_assets::data::defs::BoostDef> boost_def;
  // Sky and sun.
  std::string material_list, visible_distance, fog_distance, fog_volume3_z;
  Vec4 sky_solid, fog_color;
  Vec3 fog_volume2;
  std::optional<std::string> sprites;
  Vec3 sun_direction;
  Vec4 sun_color, sun_ambient;
  std::string detail;
};

// A number text of the generator's own; one the grammar refuses is a fault of the generator.
Num n(std::string_view t) {
  auto v = Num::parse(t);
  if (!v) bv_base::fatal(fmt::format("content: {} is no number", t));
  return *v;
}
// Goes through num_text and back, so a computed value is held exactly as it will be written:
// 2.50001 becomes 2.5.
Num n(double v, int decimals = 4) { return n(num_text(v, decimals)); }
Vec3 v3(double a, double b, double c) { return {n(a), n(b), n(c)}; }
Vec3 v3t(std::string_view a, std::string_view b, std::string_view c) { return {n(a), n(b), n(c)}; }
Vec4 v4t(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
  return {n(a), n(b), n(c), n(d)};
}

// ---------------------------------------------------------------------------------------------
// Heights.

class Ground {
 public:
  // Only a reference to the spec is kept, so the spec must outlive this object.
  Ground(const MapSpec& spec) : spec_(spec), heights_(kSide * kSide) {
    // The xor gives the craters a random sequence of their own, apart from the one make_map starts
    // from the plain seed for placement.
    Rng rng(spec.seed ^ 0xc0ffeeU);
    if (spec.theme == Theme::Moon) {
      const int count = spec.id == "bv4_2" ? 26 : 14;
      for (int i = 0; i < count; ++i) {
        Crater c;
        // Centres may lie up to 40 m outside the playing area, so craters can cut across its
        // border.
        c.x = rng.range(-spec.half - 40, spec.half + 40);
        c.y = rng.range(-spec.half - 40, spec.half + 40);
        c.radius = rng.range(14, spec.id == "bv4_2" ? 44 : 36);
        // The depth follows the size: a crater of 20 m radius is 2.4 to 4 m deep.
        c.depth = c.radius * rng.range(0.12, 0.2);
        craters_.push_back(c);
      }
    }
    // This has to come after the craters are drawn, because base_height reads them.
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) at(i, j) = base_height(x_of(i), y_of(j));
    }
  }

  static double x_of(int i) { return kOrigin + kSquare * i; }
  static double y_of(int j) { return kOrigin + kSquare * j; }
  // Row by row, with x running fastest. This overload does not wrap, so both indices must be in
  // 0..127; the const one below accepts any neighbour index.
  double& at(int i, int j) { return heights_[static_cast<std::size_t>(j) * kSide + static_cast<std::size_t>(i)]; }
  double at(int i, int j) const {
    // The second addition and remainder handle negative indices: -1 gives remainder -1, then 127.
    // The ground thus continues from one edge to the opposite one.
    i = ((i % kSide) + kSide) % kSide;
    j = ((j % kSide) + kSide) % kSide;
    return heights_[static_cast<std::size_t>(j) * kSide + static_cast<std::size_t>(i)];
  }

  // The ground's height at (x, y) as the world will see it: the samples as the terrain file
  // stores them, through the simulation's own height field.
  double sample(double x, double y) const {
    // Built on the first request and kept until level() changes the heights. Using samples() means
    // that the result includes the rounding to 1/32 m of the stored file.
    if (!field_) {
      bv_assets::terrain::Terrain t;
      t.block_shift = kShift;
      t.heights = samples();
      t.materials.assign(t.heights.size(), 0);
      field_ = bv_game::terrain::HeightField::from_terrain(t, static_cast<float>(kSquare));
    }
    return field_->height_and_normal(static_cast<float>(x), static_cast<float>(y)).first;
  }

  // Steepness at a sample: the largest height step to a neighbour, in metres per metre.
  double slope(int i, int j) const {
    const double h = at(i, j);
    // The const at() wraps, so a sample on the border is compared with the opposite edge. A
    // largest step of 4 m over the 8 m spacing gives 0.5.
    const double d = std::max({std::abs(at(i + 1, j) - h), std::abs(at(i - 1, j) - h), std::abs(at(i, j + 1) - h),
                               std::abs(at(i, j - 1) - h)});
    return d / kSquare;
  }

  // Pulls the ground towards the anchor's height. It works on the current heights, so with
  // overlapping anchors the order counts: the later one wins inside its radius and blends over the
  // earlier one around it.
  void level(const Anchor& a) {
    for (int j = 0; j < kSide; ++j) {
      for (int i = 0; i < kSide; ++i) {
        const double d = std::hypot(x_of(i) - a.x, y_of(j) - a.y);
        double w = 0;
        if (d <= a.radius) {
          w = 1;
        } else if (d < a.radius + a.falloff) {
          // t falls from 1 at the radius to 0 at the outer edge, and the cubic flattens both ends
          // so that no crease shows. With radius 10 and falloff 22, a sample 21 m away gets t =
          // 0.5 and w = 0.5.
          const double t = 1.0 - (d - a.radius) / a.falloff;
          w = t * t * (3 - 2 * t);
        }
        at(i, j) = at(i, j) * (1 - w) + a.z * w;
      }
    }
    // The cached field describes the old heights; without this, sample() would go on answering
    // with the ground as it was before levelling.
    field_.reset();
  }

  // How far below the undisturbed ground a spot lies in the stream or a crater (0 elsewhere);
  // the textures use it.
  double hollow(double x, double y) const {
    // The result is a share from 0 to 1, not metres; base_height multiplies it by a depth. The
    // distance is taken along y only, so 10 m from the stream's centre line gives (1 - 0.5)
    // squared, or 0.25.
    if (spec_.theme == Theme::Green) {
      const double d = std::abs(y - stream_centre(x));
      return d < 20 ? (1 - d / 20) * (1 - d / 20) : 0;
    }
    double best = 0;
    // Where craters overlap the deepest share counts, not the sum, so the result stays within 1.
    // Themes other than Moon have no craters and get 0 here.
    for (const Crater& c : craters_) {
      const double r = std::hypot(x - c.x, y - c.y) / c.radius;
      if (r < 1) best = std::max(best, 1 - r * r);
    }
    return best;
  }
  // Near a crater rim (0..1).
  double rim(double x, double y) const {
    double best = 0;
    for (const Crater& c : craters_) {
      const double r = std::hypot(x - c.x, y - c.y) / c.radius;
      // A bell curve round the crater's edge, scaled with its radius: 1 on the rim itself, about
      // 0.61 at a tenth of the radius inside or outside it.
      best = std::max(best, std::exp(-((r - 1) * (r - 1)) / 0.02));
    }
    return best;
  }

  // The heights in the terrain file's steps of 1/32 m: 108 m becomes 3456.
  std::vector<std::uint16_t> samples() const {
    std::vector<std::uint16_t> out(heights_.size());
    for (std::size_t k = 0; k < heights_.size(); ++k) {
      // The clamp comes before the narrowing, so ground below 0 is stored as 0 and ground above
      // about 2048 m as the top value, where a bare cast would wrap round.
      out[k] = static_cast<std::uint16_t>(std::clamp(std::lround(heights_[k] * 32.0), 0L, 65535L));
    }
    return out;
  }

 private:
  // The y of the stream's middle at a given x: a wide swing with a smaller, quicker one on top,
  // never more than 67 m from the x axis.
  static double stream_centre(double x) { return 55.0 * std::sin(x / 70.0) + 12.0 * std::sin(x / 23.0); }

  // The ground before any levelling: mean height plus hills, then the theme's own form, then the
  // banks. The constructor calls it once for each sample.
  double base_height(double x, double y) const {
    const MapSpec& s = spec_;
    // Noise in 0..1 is moved to -1..1 first, so `base` stays the middle height and the hills reach
    // at most `amplitude` above or below it.
    const double hills = (fbm(x / s.feature, y / s.feature, s.seed, 4) - 0.5) * 2.0 * s.amplitude;
    double h = s.base + hills;
    switch (s.theme) {
      case Theme::Green:
        h -= 5.0 * hollow(x, y);
        break;
      case Theme::Spooky:
        // A round knoll in the middle of the map, 6 m high at the origin and about 2.2 m at a
        // distance of 70 m.
        h += 6.0 * std::exp(-(x * x + y * y) / (70.0 * 70.0));
        break;
      case Theme::Red: {
        // Sharp ridges: folded noise.
        const double r = std::abs(fbm(x / 45.0, y / 45.0, s.seed + 7, 3) - 0.5) * 2.0;
        // r is 0 where the noise crosses its middle value, which gives a crest of +4 m; at r = 1
        // the ground drops by 3 m.
        h += 7.0 * (1.0 - r) * (1.0 - r) - 3.0;
        break;
      }
      case Theme::Moon:
        for (const Crater& c : craters_) {
          // The bowl is cut inside the radius only, but the lip, 0.35 of the depth at the rim,
          // fades out on both sides. Craters add up here, so overlapping bowls dig deeper.
          const double r = std::hypot(x - c.x, y - c.y) / c.radius;
          if (r < 1) h -= c.depth * (1 - r * r);
          h += 0.35 * c.depth * std::exp(-((r - 1) * (r - 1)) / 0.04);
        }
        break;
    }
    // Banks beyond the playing area, rounded at the corners.
    const double reach = std::pow(std::pow(std::abs(x), 4.0) + std::pow(std::abs(y), 4.0), 0.25);
    // On an axis the bank starts 24 m beyond the area, but the rounding brings it inside at the
    // corners: with half = 184, the corner has a reach of about 218.8, which is 10.8 m past the
    // start.
    const double out = reach - (s.half + 24.0);
    // The bank climbs 0.35 m per metre and stops gaining height at 45 m, about 129 m further out.
    if (out > 0) h += std::min(out * 0.35, 45.0);
    return h;
  }

  const MapSpec& spec_;
  std::vector<double> heights_;
  // mutable, since the const sample() fills it in.
  mutable std::optional<bv_game::terrain::HeightField> field_;  // built from heights_ when asked
  std::vector<Crater> craters_;
};

// ---------------------------------------------------------------------------------------------
// Placement.

struct Spot {
  double x, y, clearance;
};

// Keeps track of the taken places. Neither free() nor find() records anything, so a caller has to
// call keep() for the spot it uses, or the next search may return the same ground.
class Layout {
 public:
  explicit Layout(double half) : half_(half) {}
  void keep(double x, double y, double clearance) { spots_.push_back({x, y, clearance}); }
  bool free(double x, double y, double clearance) const {
    // A margin of 6 m stays empty along the border of the playing area.
    if (std::abs(x) > half_ - 6 || std::abs(y) > half_ - 6) return false;
    for (const Spot& s : spots_) {
      // The larger of the two clearances counts, not their sum: near a spot kept with 12 m, a
      // request for 9 m is still refused at a distance of 10 m.
      if (std::hypot(s.x - x, s.y - y) < std::max(s.clearance, clearance)) return false;
    }
    return true;
  }
  // A free spot found by up to 400 draws, with the clearance relaxed after each 100.
  Spot find(Rng& rng, double clearance) {
    for (int tries = 0; tries < 400; ++tries) {
      // Integer division makes the steps: a clearance of 6 is tried as 6, 4.5, 3 and then 1.5.
      const double c = clearance * (1.0 - 0.25 * (tries / 100));
      const double x = rng.range(-half_ + 6, half_ - 6);
      const double y = rng.range(-half_ + 6, half_ - 6);
      if (free(x, y, c)) return {x, y, c};
    }
    // On a crowded map the last resort is a spot that nothing has checked, marked by clearance 0.
    // It may overlap other things, but the search always ends and the number of props is kept.
    return {rng.range(-half_ + 6, half_ - 6), rng.range(-half_ + 6, half_ - 6), 0};
  }

 private:
  double half_;
  std::vector<Spot> spots_;
};

// The signs point from the first start towards the origin, so a start at x = -119.5 gets its fifth
// place at x = -103.5. All eight share its height and facing.
std::vector<Start> team_starts(const Start& first) {
  // Eight places in a block that opens towards the middle of the map.
  const double sx = first.x < 0 ? 1 : -1;
  const double sy = first.y < 0 ? 1 : -1;
  // The farthest places are about 17.9 m from the first, within the 22 m that make_map levels
  // round it. Larger offsets would need a larger level patch there.
  static constexpr double kOffsets[8][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}, {16, 0}, {0, 16}, {16, 8}, {8, 16}};
  std::vector<Start> out;
  for (const auto& o : kOffsets) out.push_back({first.x + sx * o[0], first.y + sy * o[1], first.z, first.axis, first.angle});
  return out;
}

m::MissionObject spawn_point(const Start& s) {
  m::SpawnPoint p;
  p.position = v3(s.x, s.y, s.z);
  // A turn is written as an axis and an angle in degrees; the axis is a whole 1 or -1, hence no
  // decimals.
  p.rotation = Vec4{n("0"), n("0"), n(s.axis, 0), n(s.angle)};
  p.scale = v3(1, 1, 1);
  p.def = "SpawnSphereMarker";
  p.radius = n("1");
  p.sphere_weight = n("100");
  p.indoor_weight = n("100");
  p.outdoor_weight = n("100");
  p.lock_count = n("0");
  p.homing_count = n("0");
  return {p};
}

// Boosts and power-ups have these fields in common, so one template fills both; `Item` names the
// mission type.
template <typename Item>
Item item(std::string def, double x, double y, double z, double angle) {
  Item it;
  it.position = v3(x, y, z);
  // No turn is written as a zero angle about the x axis, the form used for unturned objects
  // throughout this file. Other angles keep one decimal.
  it.rotation = angle == 0 ? v4t("1", "0", "0", "0") : Vec4{n("0"), n("0"), n("1"), n(angle, 1)};
  it.scale = v3(1, 1, 1);
  it.def = std::move(def);
  it.light_boost = n("0");
  return it;
}

m::MissionObject prop(const Placed& p) {
  m::Prop o;
  o.name = p.name;
  o.position = v3(p.x, p.y, p.z);
  // The first match wins: a full rotation given for the prop, then the unturned form when both
  // angle and axis are 0, then the plain turn about the vertical. A scattered prop with angle 0
  // still has an axis and takes the last form.
  o.rotation = p.rotation                        ? *p.rotation
               : p.angle == 0 && p.axis == 0 ? v4t("1", "0", "0", "0")
                                             : Vec4{n("0"), n("0"), n(p.axis, 0), n(p.angle, 4)};
  const double sz = p.scale_z > 0 ? p.scale_z : p.scale;
  o.scale = v3(p.scale, p.scale, sz);
  o.shape = p.shape;
  o.tree_lighting = n(p.tree ? "1" : "0");
  o.light_boost = n("0");
  return {o};
}

m::MissionObject group(std::string name, std::vector<m::MissionObject> children) {
  m::Group g;
  g.name = std::move(name);
  g.children = std::move(children);
  return {g};
}

// ---------------------------------------------------------------------------------------------
// Pictures of the ground.

Rgb palette(Theme theme, double height01, double slope, double hollow, double rim, double grain) {
  // Each mix covers the ones before it, so the order decides what shows: height colour first, then
  // steepness, hollows and rims, with the grain over everything. Only Green and Moon use the
  // hollow, and only Moon uses the rim.
  switch (theme) {
    case Theme::Green: {
      Rgb c = mix({0.22, 0.42, 0.14}, {0.36, 0.55, 0.2}, height01);
      // Bare ground takes over completely from a slope of 0.4 upwards.
      c = mix(c, {0.42, 0.36, 0.24}, std::clamp(slope * 2.5, 0.0, 1.0));
      // The stream bed's colour is full from a hollow of 0.625, well before the middle of the
      // stream.
      c = mix(c, {0.2, 0.3, 0.32}, std::clamp(hollow * 1.6, 0.0, 1.0));
      return mix(c, {0.15, 0.3, 0.1}, grain * 0.35);
    }
    case Theme::Spooky: {
      Rgb c = mix({0.12, 0.16, 0.28}, {0.22, 0.28, 0.42}, height01);
      c = mix(c, {0.26, 0.22, 0.34}, std::clamp(slope * 2.5, 0.0, 1.0));
      return mix(c, {0.08, 0.1, 0.2}, grain * 0.4);
    }
    case Theme::Red: {
      Rgb c = mix({0.36, 0.14, 0.08}, {0.58, 0.3, 0.16}, height01);
      c = mix(c, {0.24, 0.1, 0.08}, std::clamp(slope * 2.0, 0.0, 1.0));
      return mix(c, {0.7, 0.42, 0.22}, grain * 0.3);
    }
    case Theme::Moon: {
      Rgb c = mix({0.36, 0.36, 0.37}, {0.56, 0.56, 0.55}, height01);
      c = mix(c, {0.25, 0.25, 0.27}, std::clamp(hollow * 1.2, 0.0, 1.0));
      c = mix(c, {0.7, 0.7, 0.68}, std::clamp(rim * 0.8, 0.0, 1.0));
      return mix(c, {0.3, 0.3, 0.31}, grain * 0.35);
    }
  }
  return {};
}

bv_assets::image::Image macro_texture(const MapSpec& spec, const Ground& g) {
  // Colours follow the heights inside the playing area; the banks outside take the top ones.
  double lo = 1e9, hi = -1e9;
  // Samples outside the area are left out because the high banks would stretch the range and
  // squeeze the colours of the ground that is played on into its lower part.
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      if (std::abs(Ground::x_of(i)) > spec.half || std::abs(Ground::y_of(j)) > spec.half) continue;
      lo = std::min(lo, g.at(i, j));
      hi = std::max(hi, g.at(i, j));
    }
  }
  const double texel = kSide * kSquare / kMacroSide;
  return picture(kMacroSide, kMacroSide, 3, [&](std::uint32_t px, std::uint32_t py) {
    // The half moves the point to the middle of the texel. Picture row 0 holds the lowest y.
    const double x = kOrigin + (px + 0.5) * texel;
    const double y = kOrigin + (py + 0.5) * texel;
    const double h = g.sample(x, y);
    // The steps along x and y are added here, unlike in Ground::slope, which takes the largest
    // one.
    const double s = std::abs(g.sample(x + texel, y) - h) / texel + std::abs(g.sample(x, y + texel) - h) / texel;
    const double grain = fbm(x / 6.0, y / 6.0, spec.seed + 99, 3);
    // Banks above the highest playable ground are clamped to 1. The divisor of at least 1 m avoids
    // dividing by zero on a flat map and keeps tiny bumps from using the whole palette.
    const double level = std::clamp((h - lo) / std::max(hi - lo, 1.0), 0.0, 1.0);
    const Rgb c = palette(spec.theme, level, s, g.hollow(x, y), g.rim(x, y), grain);
    return std::array<double, 4>{c.r, c.g, c.b, 1};
  });
}

// Each sample's share of each terrain material, the shares summing to 255.
void blend_materials(const MapSpec& spec, const Ground& g, bv_assets::terrain::Terrain& t) {
  // At least one material is needed, because slot 0 is written without a check.
  const std::size_t slots = spec.materials.size();
  for (std::size_t k = 0; k < slots; ++k) {
    t.names[k] = spec.materials[k];
    t.alpha[k] = std::vector<std::uint8_t>(kSide * kSide, 0);
  }
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      const double x = Ground::x_of(i);
      const double y = Ground::y_of(j);
      const double slope = std::clamp(g.slope(i, j) * 2.0, 0.0, 1.0);
      const double patch = fbm(x / 40.0, y / 40.0, spec.seed + 5, 3);
      std::vector<double> w(slots, 0.0);
      // The base always weighs 1 and no other weight is negative, so the total is at least 1 and
      // the division below is sound.
      w[0] = 1.0;
      if (slots > 1) w[1] = slope + std::max(0.0, patch - 0.55) * 2.0;
      // On Green this slot is the stream bed; on other themes it fills the patches where the noise
      // is low, while slot 1 takes those where it is high.
      if (slots > 2) w[2] = spec.theme == Theme::Green ? g.hollow(x, y) * 3.0 : std::max(0.0, 0.45 - patch) * 2.0;
      if (slots > 3) w[3] = g.rim(x, y) * 1.5;
      if (slots > 4) w[4] = g.hollow(x, y) * 1.5;
      // Only the heart of a crater gets this slot: a hollow above 0.85 lies within about 0.39 of
      // the radius.
      if (slots > 5) w[5] = g.hollow(x, y) > 0.85 ? 2.0 : 0.0;
      double total = 0;
      for (double v : w) total += v;
      int given = 0;
      const std::size_t index = static_cast<std::size_t>(j) * kSide + static_cast<std::size_t>(i);
      // Slot 0 is left out and takes what remains, so rounding cannot spoil the sum. Weights 1,
      // 0.5 and 0.5 give the last two 64 each (63.75 rounded) and leave 127 for the base; rounding
      // all three would give 256.
      for (std::size_t k = 1; k < slots; ++k) {
        const int a = static_cast<int>(std::lround(255.0 * w[k] / total));
        (*t.alpha[k])[index] = static_cast<std::uint8_t>(a);
        given += a;
      }
      (*t.alpha[0])[index] = static_cast<std::uint8_t>(std::max(0, 255 - given));
    }
  }
}

// ---------------------------------------------------------------------------------------------

void make_map(Output& out, const MapSpec& spec) {
  // Builds one map from start to end. The order is fixed by the ground: all levelling is done
  // before the terrain file, the picture and the final heights of pads and props are taken from
  // it, so that these agree.
  Ground g(spec);
  Layout layout(spec.half);
  // One sequence serves the ring's turn and then the props. An extra draw anywhere, or a prop kind
  // added in the middle, moves everything drawn after it.
  Rng rng(spec.seed);

  // Team starts: level ground under each block of eight.
  const std::vector<Start> greens = team_starts(spec.green);
  const std::vector<Start> blues = team_starts(spec.blue);
  for (const Start* first : {&spec.green, &spec.blue}) {
    // Spawn points are 1 m above their ground. Only the first start of each team is used, as its
    // patch covers the whole block.
    g.level({first->x, first->y, first->z - 1.0, 22, 24});
  }
  for (const auto* team : {&greens, &blues}) {
    // Every start gets its own 12 m circle, so no pad or prop is put closer than that unless a
    // search runs out of tries or relaxes its clearance and ends at an unchecked spot.
    for (const Start& s : *team) layout.keep(s.x, s.y, 12);
  }
  // Landmarks stand where the facts put them; their ground is levelled to them.
  for (const Placed& p : spec.landmarks) {
    // A landmark with a height shapes the ground: the dark tower's z of about 155 on ground with a
    // mean of 104 raises its mesa. One with z 0 takes the ground as it is and is given its height
    // later.
    if (p.z != 0) g.level({p.x, p.y, p.z, 10, 22});
    // Recorded without asking free(), so landmarks may share a place, as a lander and its landing
    // pad do.
    layout.keep(p.x, p.y, 10);
  }

  // Pads: power-ups on two rings, boosts on a ring between them, each on a small level patch.
  struct Pad {
    std::string def;
    double x, y, angle;
    bool boost;
  };
  std::vector<Pad> pads;
  // One random turn for all rings, so their places relative to each other stay the same before any
  // pad is moved aside.
  const double turn = rng.range(0, 2 * std::numbers::pi);
  // Rounded down: 13 power-ups make an inner ring of 6 and an outer ring of 7.
  const std::size_t inner = spec.power_ups.size() / 2;
  for (std::size_t k = 0; k < spec.power_ups.size(); ++k) {
    const bool in = k < inner;
    const std::size_t ring_count = in ? inner : spec.power_ups.size() - inner;
    const std::size_t idx = in ? k : k - inner;
    const double r = spec.half * (in ? 0.3 : 0.68);
    double a = turn + 2 * std::numbers::pi * static_cast<double>(idx) / static_cast<double>(ring_count);
    // Half a step of turn staggers the outer ring against the inner one.
    if (!in) a += std::numbers::pi / static_cast<double>(ring_count);
    double x = r * std::cos(a), y = r * std::sin(a);
    // A taken place is left by moving on along the ring, at most 24 steps of 0.13 radians or
    // roughly half the circle. After that the pad is put down even if the place is not free, so no
    // pad is ever dropped.
    for (int tries = 0; tries < 24 && !layout.free(x, y, 9); ++tries) {
      a += 0.13;
      x = r * std::cos(a);
      y = r * std::sin(a);
    }
    layout.keep(x, y, 9);
    pads.push_back({spec.power_ups[k], x, y, 0, false});
  }
  for (std::size_t k = 0; k < spec.boosts.size(); ++k) {
    // The boosts start an eighth of a circle on from the shared turn, at half the area's half
    // side, between the power-up rings.
    double a = turn + std::numbers::pi / 4 + 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(spec.boosts.size());
    const double r = spec.half * 0.5;
    double x = r * std::cos(a), y = r * std::sin(a);
    for (int tries = 0; tries < 24 && !layout.free(x, y, 9); ++tries) {
      a += 0.11;
      x = r * std::cos(a);
      y = r * std::sin(a);
    }
    layout.keep(x, y, 9);
    // Facing along the ring, so a pad throws a tank round the map rather than out of it.
    const double heading = std::fmod(a * 180.0 / std::numbers::pi + 90.0, 360.0);
    pads.push_back({spec.boosts[k], x, y, std::round(heading), true});
  }
  // Each pad is levelled to the height its centre has at that moment, which flattens the spot
  // without raising or lowering it. sample() is evaluated before level() starts to change
  // anything.
  for (const Pad& p : pads) g.level({p.x, p.y, g.sample(p.x, p.y), 4, 8});

  // Terrain file and macro texture.
  bv_assets::terrain::Terrain ter;
  ter.block_shift = kShift;
  // The heights are fixed from here on; a later level() would make the file disagree with the
  // props and pads placed by sample().
  ter.heights = g.samples();
  ter.materials.assign(kSide * kSide, 0);
  blend_materials(spec, g, ter);
  auto bytes = ter.to_bytes();
  // A refused terrain ends the whole program, so no map is left with a mission file but no ground.
  if (!bytes) bv_base::fatal(fmt::format("content: missions/{}.ter: {}", spec.id, bytes.error().message));
  out.add(fmt::format("missions/{}.ter", spec.id), std::move(*bytes));
  out.add_png(fmt::format("missions/{}_macro.png", spec.id), macro_texture(spec, g));

  // Props: the landmarks, then the scattered kinds in turn.
  std::vector<Placed> props;
  // Taken by value, because the height is filled in on the copy while the spec stays as it was.
  for (Placed p : spec.landmarks) {
    if (p.z == 0) p.z = std::round((g.sample(p.x, p.y) + p.lift) * 10000.0) / 10000.0;
    props.push_back(p);
  }
  for (const PropKind& kind : spec.props) {
    for (int c = 0; c < kind.count; ++c) {
      // free() uses the larger clearance, so the smaller distance kept below matters only once
      // this search has relaxed: for a rock, 3 m is asked from the third hundred of tries, but the
      // 4 m kept round other rocks still holds.
      const Spot s = layout.find(rng, kind.tree ? 5 : 6);
      layout.keep(s.x, s.y, kind.tree ? 3 : 4);
      Placed p;
      // x and y are rounded before the height is sampled, so z belongs to the position that is
      // written, not to one a few millimetres away.
      p.x = std::round(s.x * 100.0) / 100.0;
      p.y = std::round(s.y * 100.0) / 100.0;
      // Sunk a little below the sampled ground, trees deeper than the other props.
      p.z = g.sample(p.x, p.y) - (kind.tree ? 0.4 : 0.25);
      p.axis = rng.unit() < 0.5 ? -1 : 1;
      p.angle = std::round(rng.range(-180, 180));
      p.scale = std::round(rng.range(kind.scale_lo, kind.scale_hi) * 100.0) / 100.0;
      p.shape = kind.shape;
      p.tree = kind.tree;
      props.push_back(p);
    }
  }

  // The mission file.
  std::vector<m::MissionObject> children;
  {
    m::Info info;
    info.name = "MissionInfo";
    info.display_name = spec.display;
    info.desc0 = spec.desc;
    // Without a value in the spec the field is left untouched; only the moon maps give one.
    if (spec.gravity) info.gravity = n(*spec.gravity);
    children.push_back({info});
    m::MissionArea area;
    area.name = "MissionArea";
    // A corner followed by a size, not two corners: half = 184 gives -184 -184 368 368.
    area.area = Vec4{n(-spec.half), n(-spec.half), n(2 * spec.half), n(2 * spec.half)};
    area.flight_ceiling = n("200");
    area.flight_ceiling_range = n("0");
    area.floor = n(spec.floor);
    children.push_back({area});
    m::Sky sky;
    sky.name = "Sky";
    sky.position = v3(0, 0, 0);
    sky.rotation = v4t("1", "0", "0", "0");
    sky.scale = v3(1, 1, 1);
    sky.material_list = spec.material_list;
    sky.visible_distance = n(spec.visible_distance);
    sky.use_sky_textures = n("1");
    sky.render_bottom_texture = n("0");
    sky.sky_solid_color = spec.sky_solid;
    sky.fog_distance = n(spec.fog_distance);
    sky.fog_color = spec.fog_color;
    sky.fog_volume1 = v3(1, 1, 1);
    sky.fog_volume2 = spec.fog_volume2;
    sky.fog_volume3 = v3t("40", "1", spec.fog_volume3_z);
    const Vec4 grey = v4t("128.000000", "128.000000", "128.000000", "0.000000");
    sky.fog_volume_color1 = grey;
    sky.fog_volume_color2 = grey;
    sky.fog_volume_color3 = grey;
    sky.wind_velocity = v3(1, 1, 0);
    sky.wind_effect_precipitation = n("1");
    sky.no_render_bans = n("0");
    sky.cloud_height_per0 = n("0");
    sky.cloud_height_per1 = n("0");
    sky.cloud_height_per2 = n("0");
    sky.cloud_speed1 = n("0.0001");
    sky.cloud_speed2 = n("0.0002");
    sky.cloud_speed3 = n("0.0003");
    sky.sky_sprites = spec.sprites;
    children.push_back({sky});
    m::Sun sun;
    sun.position = v3(0, 0, 0);
    sun.rotation = v4t("1", "0", "0", "0");
    sun.scale = v3(1, 1, 1);
    sun.direction = spec.sun_direction;
    sun.color = spec.sun_color;
    sun.ambient = spec.sun_ambient;
    children.push_back({sun});
    m::Terrain t;
    t.name = "Terrain";
    t.position = v3(-1024, -1024, 0);
    t.rotation = v4t("1", "0", "0", "0");
    t.scale = v3(1, 1, 1);
    // This path and the macro texture's must match the names under which the two files were added
    // above.
    t.terrain_file = fmt::format("missions/{}.ter", spec.id);
    t.detail_texture = spec.detail;
    t.macro_texture = fmt::format("missions/{}_macro.png", spec.id);
    t.square_size = n("8");
    t.tile = n("0");
    t.block_shift = n("7");
    children.push_back({t});
  }
  {
    std::vector<m::MissionObject> g_points, b_points;
    for (const Start& s : greens) g_points.push_back(spawn_point(s));
    for (const Start& s : blues) b_points.push_back(spawn_point(s));
    std::vector<m::MissionObject> drop;
    drop.push_back(group("GreenPlayerDropPoints", std::move(g_points)));
    drop.push_back(group("BluePlayerDropPoints", std::move(b_points)));
    children.push_back(group("PlayerDropPoints", std::move(drop)));
  }
  for (const Pad& p : pads) {
    // Sampled again rather than remembered, because levelling a later pad close by may have
    // shifted this one's ground through its falloff.
    const double z = std::round(g.sample(p.x, p.y) * 10000.0) / 10000.0;
    const double x = std::round(p.x * 100.0) / 100.0;
    const double y = std::round(p.y * 100.0) / 100.0;
    if (p.boost) {
      children.push_back({item<m::Boost>(p.def, x, y, z, p.angle)});
    } else {
      children.push_back({item<m::PowerUp>(p.def, x, y, z, 0)});
    }
  }
  for (const Placed& p : props) children.push_back(prop(p));
  if (spec.wisps > 0) {
    // Embers drifting round the tower, the first landmark.
    const Placed& tower = spec.landmarks.front();
    for (int k = 0; k < spec.wisps; ++k) {
      // Evenly spread round the circle, with a small fixed turn.
      const double a = 2 * std::numbers::pi * k / spec.wisps + 0.3;
      // The radius cycles through 14, 23 and 32 m, and the height below alternates between 6 and 8
      // m above the ground, so the nine wisps do not form one flat ring.
      const double r = 14.0 + 9.0 * (k % 3);
      const double x = std::round((tower.x + r * std::cos(a)) * 100.0) / 100.0;
      const double y = std::round((tower.y + r * std::sin(a)) * 100.0) / 100.0;
      const double z = g.sample(x, y) + 6.0 + 2.0 * (k % 2);
      bv_assets::data::Generic w;
      w.class_name = "Wisp";
      w.fields = {{"position", fmt::format("{} {} {}", num_text(x), num_text(y), num_text(z))},
                  {"size", "1"},
                  {"kind", "ember"}};
      children.push_back({w});
    }
  }

  m::Group root;
  root.name = "MissionGroup";
  root.music_track = spec.music;
  root.children = std::move(children);
  m::Mission mission;
  // The map's own boost is defined in its mission file, where the boosts placed above refer to it
  // by name.
  if (spec.boost_def) mission.defs.push_back({*spec.boost_def});
  mission.objects.push_back({root});

  std::string header;
  for (const std::string& line : spec.header) header += line + "\n";
  header += "See bv_assets::data::mission.";
  auto text = bv_assets::data::to_ron(header, mission);
  if (!text) bv_base::fatal(fmt::format("content: missions/{}.ron: {}", spec.id, text.error()));
  out.add_text(fmt::format("missions/{}.ron", spec.id), *text);
}

// A variant of Boost1 with its own speed. `name` must be spelled as in the map's `boosts` list, or
// the pads there would not refer to this definition.
bv_assets::data::defs::BoostDef boost_def(std::string name, std::string velocity) {
  bv_assets::data::defs::BoostDef d;
  d.name = std::move(name);
  d.parent = "Boost1";
  d.kind = "overridedir";
  d.velocity1 = n(velocity);
  return d;
}

// Writes out counts as a flat list, keeping the order of the parts. For pads that order also
// settles the ring: of 8 TestPowerup, 3 Heal and 2 Reload, the first six, all TestPowerup, go
// inside.
std::vector<std::string> repeat(std::initializer_list<std::pair<const char*, int>> parts) {
  std::vector<std::string> out;
  for (const auto& [name, count] : parts) {
    for (int i = 0; i < count; ++i) out.emplace_back(name);
  }
  return out;
}

// Shorthand for a fixed prop. The defaults mean the same height scale as the other axes and no
// lift; a z of 0 puts it on the ground.
Placed landmark(std::string name, double x, double y, double z, double axis, double angle, double scale,
                std::string shape, double scale_z = 0, double lift = 0) {
  Placed p;
  p.name = std::move(name);
  p.x = x;
  p.y = y;
  p.z = z;
  p.axis = axis;
  p.angle = angle;
  p.scale = scale;
  p.scale_z = scale_z;
  p.shape = std::move(shape);
  p.lift = lift;
  return p;
}

// The table of maps, one block each. make_map has no knowledge of single maps, but Ground does
// look at the id bv4_2 for its crater numbers.
std::vector<MapSpec> specs() {
  std::vector<MapSpec> out;
  const Vec4 day_sky = v4t("0.547000", "0.641000", "0.789000", "0.000000");
  const Vec4 day_fog = v4t("0.820000", "0.828000", "0.844000", "1.000000");
  {
    MapSpec s;
    s.id = "bv1_5";
    s.display = "The Neverending Stream";
    s.music = "Lush";
    s.header = {"Mission BV1_5, OpenBV's own map: generated.",
                "Green hills on both banks of a winding stream; driftwood and an old rowboat on",
                "the shore, leap pads to cross the water."};
    s.desc = "Green hills either side of a winding stream, with leap pads to jump the water.";
    s.theme = Theme::Green;
    s.half = 184;
    s.floor = "95";
    s.seed = 15;
    s.base = 108;
    s.amplitude = 6;
    s.feature = 90;
    s.green = {-119.5267, -58.8583, 115.0185, -1, -63.7831};
    s.blue = {114.0535, 68.9961, 115.6984, 1, -121.1716};
    s.power_ups = repeat({{"TestPowerup", 8}, {"Heal", 3}, {"Reload", 2}});
    s.boosts = repeat({{"LeapBoost", 2}, {"TestBoost", 2}, {"TestJump", 2}});
    s.landmarks = {};
    s.props = {{"models/props/green/treegreen01.dts", 11, 1.0, 1.6, true},
               {"models/props/green/treegreen02.dts", 10, 1.0, 1.6, true},
               {"models/props/green/treegreen03.dts", 10, 1.0, 1.6, true},
               {"models/props/green/rockgreen01.dts", 12, 0.8, 1.5, false},
               {"models/props/green/rockgreen02.dts", 12, 0.8, 1.5, false},
               {"models/props/green/rockgreen03.dts", 12, 0.8, 1.5, false},
               {"models/props/green/rockgreen04.dts", 12, 0.8, 1.5, false},
               {"models/props/green/rockgreen05.dts", 12, 0.8, 1.5, false},
               {"models/props/green/driftlog.dts", 6, 0.9, 1.3, false},
               {"models/props/green/rowboat.dts", 4, 1.0, 1.0, false}};
    // On this theme the third slot is weighted by the hollow, so the stream texture has to stay
    // third.
    s.materials = {"terrain/green/fterrain01.png", "terrain/green/fterrain02.png", "terrain/green/stream.png"};
    // The same name stands twice in `boosts` above, so both of those pads use this definition.
    s.boost_def = boost_def("LeapBoost", "40");
    s.material_list = "sky/sky_day.dml";
    s.visible_distance = "1000";
    s.fog_distance = "300";
    s.fog_volume3_z = "95";
    s.sky_solid = day_sky;
    s.fog_color = day_fog;
    s.fog_volume2 = v3(1, 1, 1);
    s.sun_direction = v3t("0.57735", "0.57735", "-0.57735");
    s.sun_color = v4t("0.988000", "0.985000", "0.980000", "1.000000");
    s.sun_ambient = v4t("0.500000", "0.500000", "0.500000", "1.000000");
    s.detail = "terrain/detail/detail1.png";
    out.push_back(s);
  }
  {
    MapSpec s;
    s.id = "bv2_5";
    s.display = "Night of the Living Brains";
    s.music = "Spooky";
    s.header = {"Mission BV2_5, OpenBV's own map: generated.",
                "A moonlit wood round a knoll with a stone circle and a stone gate; carved",
                "pumpkins and lanterns light the paths."};
    s.desc = "A moonlit wood round a stone circle on a knoll, lit by lanterns and carved pumpkins.";
    s.theme = Theme::Spooky;
    s.half = 150;
    s.floor = "95";
    s.seed = 25;
    s.base = 110;
    s.amplitude = 4;
    s.feature = 70;
    s.green = {-76.9512, -89.034, 113.9425, -1, -40.8366};
    s.blue = {76.9512, 89.034, 113.9425, -1, -220.8365};
    s.power_ups = repeat({{"TestPowerup", 7}, {"Heal", 2}, {"Reload", 2}});
    s.boosts = repeat({{"TestBoost", 2}, {"TestJump", 2}});
    s.landmarks = {
        landmark("CircleStone", 14.0517, 21.8758, 118.4081, 0, 0, 0.85, "models/props/blue/rockblue01.dts", 0.88),
        landmark("DoorSouth", 10, -62, 0, 1, 90, 1.1, "models/props/blue/rockblue02.dts", 1.8),
        landmark("Lintel", 10, -62, 0, 1, 0, 1.2, "models/props/blue/rockblue03.dts", 0.5, 4.5),
        landmark("DoorNorth", 10, 66, 0, 1, 90, 1.1, "models/props/blue/rockblue02.dts", 1.8),
        landmark("Lintel", 10, 66, 0, 1, 0, 1.2, "models/props/blue/rockblue03.dts", 0.5, 4.5)};
    // The circle stone leans: its rotation is not a plain turn about the vertical.
    s.landmarks[0].rotation = v4t("0.0775", "0.0329", "-0.9965", "-122.8855");
    s.props = {{"models/props/blue/treeblue01.dts", 9, 1.0, 1.6, true},
               {"models/props/blue/treeblue02.dts", 9, 1.0, 1.6, true},
               {"models/props/blue/treeblue03.dts", 9, 1.0, 1.6, true},
               {"models/props/blue/treeBlue04.dts", 9, 1.0, 1.6, true},
               {"models/props/blue/treeBlue05.dts", 9, 1.0, 1.6, true},
               {"models/props/blue/treeBlue06.dts", 9, 1.0, 1.6, true},
               {"models/props/blue/rockblue01.dts", 10, 0.7, 1.3, false},
               {"models/props/blue/rockblue02.dts", 10, 0.7, 1.3, false},
               {"models/props/blue/rockblue03.dts", 10, 0.7, 1.3, false},
               {"models/props/blue/Bones.dts", 6, 0.8, 1.2, false},
               {"models/props/blue/fishbones.dts", 6, 0.8, 1.2, false},
               {"models/props/halloween/lantern.dts", 16, 1.0, 1.0, false},
               {"models/props/halloween/lantern_tall.dts", 12, 1.0, 1.0, false},
               {"models/props/halloween/pumpkin_carved.dts", 20, 0.8, 1.4, false}};
    s.materials = {"terrain/blue/blueterrain01.png", "terrain/blue/blueterrain02.png",
                   "terrain/blue/blueterrain03.png"};
    s.material_list = "sky/skyblue.dml";
    s.visible_distance = "300";
    s.fog_distance = "30";
    s.fog_volume3_z = "101.5";
    s.sky_solid = v4t("0.647000", "0.000000", "0.890000", "1.000000");
    s.fog_color = v4t("0.250000", "0.200000", "0.600000", "1.000000");
    s.fog_volume2 = v3(1, 1, 1);
    s.sprites = "sky/halloween_moon.png 8 9 5; sky/halloween_cloud.png 175.6 20 8.5";
    s.sun_direction = v3t("0.427338", "0.587333", "0.68733");
    s.sun_color = v4t("0.300000", "0.250000", "0.500000", "1.000000");
    s.sun_ambient = v4t("0.500000", "0.400000", "0.600000", "1.000000");
    s.detail = "terrain/detail/detail1.png";
    out.push_back(s);
  }
  {
    MapSpec s;
    s.id = "bv3_5";
    s.display = "The Dark Cortex";
    s.music = "Frantic";
    s.header = {"Mission BV3_5, OpenBV's own map: generated.",
                "Red ridges under an eclipse; a dark tower on its mesa with embers drifting",
                "round it, a crashed fighter and a gate between two valleys."};
    s.desc = "Red ridges under an eclipse, a dark tower on its mesa and a crashed fighter below.";
    s.theme = Theme::Red;
    s.half = 200;
    s.floor = "90";
    s.seed = 35;
    s.base = 104;
    s.amplitude = 6;
    s.feature = 60;
    s.green = {-151.5295, -112.8864, 101.0018, -1, -53.3146};
    s.blue = {-151.5295, 112.8864, 109.086, -1, -126.6854};
    s.power_ups = repeat({{"TestPowerup", 8}, {"Heal", 2}, {"Reload", 2}});
    s.boosts = repeat({{"JumpBoost", 2}, {"TestBoost", 2}});
    // The tower must stay first, since this map's wisps circle the first landmark.
    s.landmarks = {landmark("DarkTower", 71.7399, 0, 155.4803, -1, -90, 1.7, "models/props/red/darktower.dts"),
                   landmark("FighterWreck", -30, -60, 0, 1, 35, 1.2, "models/props/red/wreck_fighter.dts"),
                   landmark("ValleyGate", -110, 0, 0, 1, 90, 2.0, "models/props/red/rockred03.dts")};
    s.props = {{"models/props/red/rockred01.dts", 21, 0.8, 1.8, false},
               {"models/props/red/rockred02.dts", 21, 0.8, 1.8, false},
               {"models/props/red/rockred03.dts", 20, 0.8, 1.8, false}};
    s.materials = {"terrain/red/redterrain01.png", "terrain/red/redterrain02.png", "terrain/red/redterrain03.png"};
    s.wisps = 9;
    s.boost_def = boost_def("JumpBoost", "34");
    s.material_list = "sky/darkcortex.dml";
    s.visible_distance = "1000";
    s.fog_distance = "300";
    s.fog_volume3_z = "90";
    s.sky_solid = v4t("0.390000", "0.190000", "0.135000", "0.000000");
    s.fog_color = v4t("0.390000", "0.190000", "0.135000", "1.000000");
    s.fog_volume2 = v3(1500, 103, 104);
    s.sprites = "sky/eclipse.png 76 20 9";
    s.sun_direction = v3t("-0.91", "-0.23", "-0.34");
    s.sun_color = v4t("0.660000", "0.520000", "0.470000", "1.000000");
    s.sun_ambient = v4t("0.380000", "0.360000", "0.380000", "1.000000");
    s.detail = "terrain/detail/detail1.png";
    out.push_back(s);
  }
  // In the order blend_materials weighs them: base, steep ground, low-noise patches, rims,
  // hollows, and ice in the hearts of the craters. Reordering the list would put them in the wrong
  // places.
  const std::vector<std::string> moon_materials = {
      "terrain/moon/moon_mare_regolith.png", "terrain/moon/moon_rim_rubble.png",
      "terrain/moon/moon_mare_basalt.png",   "terrain/moon/moon_highland_dust.png",
      "terrain/moon/moon_mare_dark.png",     "terrain/moon/moon_ice.png"};
  // Sets what both moon maps share. It overwrites these fields, so it is called first in each
  // block, before the map's own values.
  auto moon = [&](MapSpec& s) {
    s.music = "Lunar";
    s.theme = Theme::Moon;
    s.floor = "90";
    s.gravity = "0.45";
    s.base = 112;
    s.amplitude = 3;
    s.feature = 80;
    s.materials = moon_materials;
    s.material_list = "sky/moon.dml";
    s.visible_distance = "1000";
    s.fog_distance = "600";
    s.fog_volume3_z = "90";
    s.sky_solid = v4t("0.000000", "0.000000", "0.000000", "1.000000");
    s.fog_color = v4t("0.000000", "0.000000", "0.000000", "1.000000");
    s.fog_volume2 = v3(1, 1, 1);
    s.sprites = "sky/moon_earth.png 20 14 5; sky/moon_sun.png 225 15 4";
    s.sun_direction = v3t("0.683", "0.683", "-0.259");
    s.sun_color = v4t("1.000000", "0.930000", "0.820000", "1.000000");
    s.sun_ambient = v4t("0.380000", "0.400000", "0.470000", "1.000000");
    s.detail = "terrain/detail/moon_detail.png";
  };
  {
    MapSpec s;
    moon(s);
    s.id = "bv4_1";
    s.display = "Lunar Lobe";
    s.header = {"Mission BV4_1, OpenBV's own map: generated.",
                "Cratered lunar plain at low gravity; a lander on its pad beside a base module,",
                "and the scattered wreck of an earlier ship among the boulders."};
    s.desc = "A cratered lunar plain where a lander, its base and an old wreck lie among boulders.";
    s.half = 216;
    s.seed = 41;
    s.green = {-179.0634, -126.6363, 114.0851, -1, -54.7315};
    s.blue = {184.0004, 146.8408, 115.9919, 1, -128.5915};
    s.power_ups = repeat({{"TestPowerup", 6}, {"Heal", 2}, {"Reload", 2}});
    s.boosts = repeat({{"TestBoost", 2}, {"TestJump", 2}});
    // The landing pad has a height and levels the ground round it. The lander stands at the same x
    // and y with z 0, so it picks up that levelled ground plus its lift of 0.1 m.
    s.landmarks = {landmark("LandingPad", 111.8243, 44.2612, 112.2211, -1, -15, 1, "models/props/moon/landingpad.dts"),
                   landmark("Lander", 111.8243, 44.2612, 0, -1, -15, 1, "models/props/moon/lander.dts", 0, 0.1),
                   landmark("BaseModule", 86, 66, 0, 1, 30, 1, "models/props/moon/basemodule.dts"),
                   landmark("WreckEngine", -60, 90, 0, 1, 20, 1, "models/props/moon/wreck_engine.dts"),
                   landmark("WreckTank", -48, 102, 0, 1, 75, 1, "models/props/moon/wreck_tank.dts"),
                   landmark("WreckNose", -76, 76, 0, -1, 40, 1, "models/props/moon/wreck_nose.dts"),
                   landmark("WreckSphere1", -40, 80, 0, 1, 0, 1, "models/props/moon/wreck_sphere.dts"),
                   landmark("WreckSphere2", -66, 112, 0, 1, 0, 0.8, "models/props/moon/wreck_sphere.dts")};
    s.props = {{"models/props/moon/boulder2.dts", 100, 0.6, 1.6, false},
               {"models/props/moon/boulder.dts", 40, 0.6, 1.4, false},
               {"models/props/moon/rubble.dts", 30, 0.8, 1.5, false},
               {"models/props/moon/rockslab.dts", 20, 0.8, 1.4, false},
               {"models/props/moon/rockspire.dts", 15, 0.8, 1.3, false},
               {"models/props/moon/wreck_pipe.dts", 8, 1.0, 1.0, false},
               {"models/props/moon/solarpanel.dts", 6, 1.0, 1.0, false},
               {"models/props/moon/radardish.dts", 6, 1.0, 1.0, false}};
    out.push_back(s);
  }
  {
    MapSpec s;
    moon(s);
    // Ground compares this id: it gives the map 26 craters of up to 44 m radius instead of 14 of
    // up to 36 m. Renaming the map would silently change its terrain.
    s.id = "bv4_2";
    s.display = "Cortex Craters";
    s.header = {"Mission BV4_2, OpenBV's own map: generated.",
                "A field of overlapping craters at low gravity, a lander and its base module",
                "on the one level pad between them."};
    s.desc = "A field of overlapping craters at low gravity around a lander and its base.";
    s.half = 208;
    s.seed = 42;
    s.green = {-167.3834, -145.6363, 108.2964, -1, -48.9743};
    s.blue = {132.6282, 123.2516, 110.8402, 1, -132.9014};
    s.power_ups = repeat({{"TestPowerup", 6}, {"Heal", 2}, {"Reload", 2}});
    s.boosts = repeat({{"TestBoost", 2}, {"TestJump", 2}});
    s.landmarks = {landmark("LandingPad", -20, 30, 0, -1, -30, 1, "models/props/moon/landingpad.dts"),
                   landmark("Lander", -20, 30, 0, -1, -30, 1, "models/props/moon/lander.dts", 0, 0.1),
                   landmark("BaseModule", -44, 48, 0, 1, 60, 1, "models/props/moon/basemodule.dts")};
    s.props = {{"models/props/moon/boulder2.dts", 42, 0.6, 1.6, false},
               {"models/props/moon/boulder.dts", 20, 0.6, 1.4, false},
               {"models/props/moon/rubble.dts", 16, 0.8, 1.5, false},
               {"models/props/moon/rockslab.dts", 10, 0.8, 1.4, false},
               {"models/props/moon/rockspire.dts", 8, 0.8, 1.3, false},
               {"models/props/moon/solarpanel.dts", 3, 1.0, 1.0, false},
               {"models/props/moon/radardish.dts", 2, 1.0, 1.0, false}};
    out.push_back(s);
  }
  return out;
}

}  // namespace

void make_maps(Output& out) {
  // Each map starts its random sequences from its own seed, so changing one spec leaves the files
  // of the others as they were.
  for (const MapSpec& spec : specs()) make_map(out, spec);
}

}  // namespace bv_content
