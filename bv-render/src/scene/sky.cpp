/*
 * Prepares a sky for drawing: finds and loads five face images, evens out the joins between them,
 * parses the sprites and builds the box mesh. load_faces resolves the list, lets sky_bases turn
 * its first five entries into paths, loads those and hands the images to match_seams, which edits
 * them in place. The list, kSeams and sky_mesh share one face order, with faces 0 to 3 as the
 * sides in turn and face 4 as the top, so a change to it must be made in all three. sky_sprites
 * and sky_mesh don't depend on the loaded faces.
 */
#include "bv_render/sky.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "bv_assets/mission/scene_object.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/angle.hpp"
#include "bv_base/convert.hpp"
#include "bv_base/text.hpp"
#include "scene_parts.hpp"

namespace bv_render::sky {

namespace {

namespace fs = std::filesystem;
using scene::Image;

constexpr float kDegrees = bv_base::angle::kDegToRad;
constexpr std::size_t kMaxSprites = 2;
constexpr std::size_t kFaces = 5;

// Seams: face A, face B, edge of A, edge of B, reversed. Edges: 0 left column, 1 right column,
// 2 top row, 3 bottom row.
struct Seam {
  int a, b, edge_a, edge_b;
  bool reversed;
};
// Must agree with the corners in sky_mesh. Take {2, 4, 2, 3, true}: the top row of face 2 runs
// from x = 1 to x = -1, while the bottom row of face 4 runs from x = -1 to x = 1, so position t on
// one meets size - 1 - t on the other.
constexpr Seam kSeams[8] = {{0, 1, 1, 0, false}, {1, 2, 1, 0, false}, {2, 3, 1, 0, false}, {3, 0, 1, 0, false},
                            {0, 4, 2, 2, false}, {1, 4, 2, 1, false}, {2, 4, 2, 3, true},  {3, 4, 2, 0, true}};

// The texels of a face less than `band` from an edge, as floats: the rows of the top band, of the
// bottom band, then each middle row's left and right ends. The seams read and change only these.
class SeamBand {
 public:
  // Needs 2 * band <= size, or the middle row count would wrap below zero. With size 8 and band 2
  // it holds 4 whole rows of 8 texels and 4 middle rows of 4, 48 texels or 192 floats.
  SeamBand(const Image& face, std::uint32_t size, std::uint32_t band)
      : size_(size), band_(band), values_(std::size_t{2} * band * size * 4 + std::size_t{size - 2 * band} * 2 * band * 4) {
    for_each([&](std::uint32_t x, std::uint32_t y) {
      const std::size_t from = (std::size_t{y} * size + x) * 4, to = index(x, y);
      for (std::size_t c = 0; c < 4; ++c) values_[to + c] = static_cast<float>(face[from + c]);
    });
  }
  // Channel c of the texels at position t along `edge`, going into the face: line[d * step] is
  // the texel d in from the edge, for d below the band.
  struct Line {
    float* line;
    std::ptrdiff_t step;
    float& operator[](std::uint32_t d) const { return line[static_cast<std::ptrdiff_t>(d) * step]; }
  };
  // Each edge works with one fixed step because index() keeps the band texels evenly spaced:
  // neighbours in a row stay adjacent, and rows of the top and bottom bands stay size_ texels
  // apart. The returned pointer leads into values_, so it is good only while this object lives and
  // isn't moved.
  Line line(int edge, std::uint32_t t, int c) {
    const auto n = static_cast<std::ptrdiff_t>(size_), channel = static_cast<std::ptrdiff_t>(c);
    switch (edge) {
      case 0: return {&values_[index(0, t)] + channel, 4};
      case 1: return {&values_[index(size_ - 1, t)] + channel, -4};
      case 2: return {&values_[index(t, 0)] + channel, 4 * n};
      default: return {&values_[index(t, size_ - 1)] + channel, -4 * n};
    }
  }
  // Colour bytes back into the face, rounded and clamped; alpha is left alone.
  void write_back(Image& face) const {
    for_each([&](std::uint32_t x, std::uint32_t y) {
      const std::size_t to = (std::size_t{y} * size_ + x) * 4, from = index(x, y);
      for (std::size_t c = 0; c < 3; ++c) {
        const int v = bv_base::convert::sat_cast<int>(bv_base::convert::round_away(values_[from + c]));
        // The clamp comes before narrowing to a byte, so a channel pushed to 260 by the blend ends
        // as 255 and doesn't wrap to 4.
        face[to + c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
      }
    });
  }

 private:
  // Valid only for texels inside the band. With size 8 and band 2, texel (7, 3) is in a middle
  // row: its column becomes 7 - 4 = 3, and its place is 32 + 1 * 4 + 3 = 39, so its channels start
  // at float 156.
  std::size_t index(std::uint32_t x, std::uint32_t y) const {
    const std::size_t b = band_, n = size_;
    if (y < band_) return (y * n + x) * 4;
    if (y >= size_ - band_) return ((b + y - (n - b)) * n + x) * 4;
    const std::size_t column = x < band_ ? x : x - (n - 2 * b);
    return (2 * b * n + (y - b) * 2 * b + column) * 4;
  }
  template <typename F>
  void for_each(F&& f) const {
    for (std::uint32_t y = 0; y < size_; ++y) {
      const bool whole = y < band_ || y >= size_ - band_;
      // In a middle row x jumps from the last left band texel to the first right one, skipping the
      // interior that has no slot in values_.
      for (std::uint32_t x = 0; x < size_; x = (!whole && x + 1 == band_) ? size_ - band_ : x + 1) f(x, y);
    }
  }

  std::uint32_t size_, band_;
  std::vector<float> values_;
};

// Lines of a list file, trimmed, blank ones dropped.
std::vector<std::string_view> list_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. A last line without a newline
  // is still taken, since npos makes the whole remainder the line.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const auto line = bv_base::text::trim(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

std::optional<fs::path> list_path(const fs::path& asset_root, const fs::path& mission_dir, std::string_view value) {
  return bv_assets::resolve_contained(asset_root, mission_dir, value);
}

}  // namespace

// All or nothing: fewer than five non-blank lines, or one name that doesn't resolve, gives
// nullopt. Lines after the fifth are ignored.
std::optional<std::array<fs::path, 5>> sky_bases(const fs::path& asset_root, const fs::path& mission_dir,
                                                  std::string_view material_list) {
  const auto path = list_path(asset_root, mission_dir, material_list);
  if (!path || !path->has_parent_path()) return std::nullopt;
  const auto text = scene::latin1(*path);
  if (!text) return std::nullopt;
  const auto lines = list_lines(*text);
  if (lines.size() < kFaces) return std::nullopt;
  const fs::path folder = path->parent_path();
  std::array<fs::path, 5> out;
  for (std::size_t i = 0; i < kFaces; ++i) {
    // Face names stay in the list's folder.
    auto face = bv_assets::resolve_contained(folder, folder, lines[i]);
    if (!face) return std::nullopt;
    out[i] = std::move(*face);
  }
  return out;
}

std::vector<Image> load_faces(const fs::path& asset_root, const fs::path& mission_dir, std::string_view material_list) {
  const auto path = list_path(asset_root, mission_dir, material_list);
  // The list is read here just to tell an unreadable list, which is warned about, from one whose
  // entries are unusable, which returns no faces from the check below.
  if (!path || !scene::latin1(*path)) {
    scene::parts::warn(fmt::format("sky list not found: {}", path ? path->string() : std::string(material_list)));
    return {};
  }
  const auto bases = sky_bases(asset_root, mission_dir, material_list);
  if (!bases) return {};
  std::vector<Image> faces;
  for (const auto& face : *bases) faces.push_back(scene::load_material(face));
  match_seams(faces, textures::kLayerSize);
  return faces;
}

// Running mean over up to 2r + 1 values, taken from prefix sums so the cost doesn't grow with r.
// At the ends the window shrinks and divides by what it really covers: {0, 0, 3, 0} with r = 1
// gives {0, 1, 1, 1.5}. The sums are doubles to limit the error of subtracting large totals.
std::vector<float> box_filter(std::span<const float> values, std::size_t r) {
  const std::size_t n = values.size();
  std::vector<double> sums(n + 1, 0.0);
  for (std::size_t t = 0; t < n; ++t) sums[t + 1] = sums[t] + values[t];
  std::vector<float> out(n);
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t lo = t > r ? t - r : 0;
    const std::size_t hi = std::min(t + r + 1, n);
    out[t] = static_cast<float>((sums[hi] - sums[lo]) / static_cast<double>(hi - lo));
  }
  return out;
}

// Does nothing unless there are five faces, each exactly size * size RGBA bytes. The minimum size
// of 8 keeps two bands of w texels from overlapping, as SeamBand needs.
void match_seams(std::vector<Image>& faces, std::uint32_t size) {
  if (faces.size() < kFaces || size < 8) return;
  const std::size_t bytes = std::size_t{size} * size * 4;
  for (std::size_t f = 0; f < kFaces; ++f) {
    if (faces[f].size() != bytes) return;
  }
  // For size 512 this gives a blend 32 texels deep, a smoothing radius of 16 and a final
  // correction 4 texels deep.
  const std::uint32_t w = std::max<std::uint32_t>(size / 16, 2);
  const std::uint32_t r = w / 2;
  const std::uint32_t w2 = std::max<std::uint32_t>(size / 128, 2);
  // Only texels less than w from an edge are read or moved (w2 is at most w).
  std::vector<SeamBand> work;
  for (std::size_t f = 0; f < kFaces; ++f) work.emplace_back(faces[f], size, w);

  std::vector<float> profile(size);
  // The blend's weight by distance from the edge: one cosine per distance, not per texel.
  std::vector<float> weights(w);
  for (std::uint32_t d = 0; d < w; ++d) {
    weights[d] = (std::cos(static_cast<float>(d) * std::numbers::pi_v<float> / static_cast<float>(w)) + 1.0f) * 0.5f;
  }
  // Texels near a corner belong to more than one seam, so working on one seam disturbs its
  // neighbours. The passes go round again to bring them back together, in floats so that nothing
  // is rounded until write_back.
  for (int pass = 0; pass < 4; ++pass) {
    for (const Seam& s : kSeams) {
      auto& a = work[static_cast<std::size_t>(s.a)];
      auto& b = work[static_cast<std::size_t>(s.b)];
      const auto other = [&](std::uint32_t t) { return s.reversed ? size - 1 - t : t; };
      for (int c = 0; c < 3; ++c) {
        const auto line_a = [&](std::uint32_t t) { return a.line(s.edge_a, t, c); };
        const auto line_b = [&](std::uint32_t t) { return b.line(s.edge_b, other(t), c); };
        // Half the difference across the seam: with 100 on A and 120 on B the profile is 10, and
        // both sides move to 110. Smoothing it along the edge spreads only the broad colour
        // difference deep into the faces, not single-texel detail.
        for (std::uint32_t t = 0; t < size; ++t) profile[t] = (line_b(t)[0] - line_a(t)[0]) * 0.5f;
        const auto smooth = box_filter(profile, r);
        for (std::uint32_t t = 0; t < size; ++t) {
          const auto at_a = line_a(t), at_b = line_b(t);
          for (std::uint32_t d = 0; d < w; ++d) {
            at_a[d] += smooth[t] * weights[d];
            at_b[d] -= smooth[t] * weights[d];
          }
        }
        // What smoothing left over is removed here. At k = 0 the factor is 1, so both edge texels
        // meet at their mean, and the correction fades out within w2 texels.
        for (std::uint32_t t = 0; t < size; ++t) {
          const auto at_a = line_a(t), at_b = line_b(t);
          const float h = (at_b[0] - at_a[0]) * 0.5f;
          for (std::uint32_t k = 0; k < w2; ++k) {
            const float f = h * (1.0f - static_cast<float>(k) / static_cast<float>(w2));
            at_a[k] += f;
            at_b[k] -= f;
          }
        }
      }
    }
  }
  for (std::size_t f = 0; f < kFaces; ++f) work[f].write_back(faces[f]);
}

// Reads up to kMaxSprites entries split by semicolons, each a texture name, azimuth, elevation and
// radius, with the angles in degrees. An entry without exactly four tokens or with a bad number is
// skipped and doesn't use up a place.
std::vector<scene::SkySprite> sky_sprites(const fs::path& asset_root, const fs::path& mission_dir,
                                          std::string_view value) {
  std::vector<scene::SkySprite> out;
  while (out.size() < kMaxSprites) {
    const auto semicolon = value.find(';');
    const std::string_view piece = value.substr(0, semicolon);
    std::vector<std::string_view> tokens;
    for (std::size_t at = 0; at < piece.size();) {
      while (at < piece.size() && bv_base::text::is_space(piece[at])) ++at;
      const std::size_t start = at;
      while (at < piece.size() && !bv_base::text::is_space(piece[at])) ++at;
      if (at > start) tokens.push_back(piece.substr(start, at - start));
    }
    if (tokens.size() == 4) {
      const auto az = bv_assets::mission::parse_float(tokens[1]);
      const auto el = bv_assets::mission::parse_float(tokens[2]);
      const auto radius = bv_assets::mission::parse_float(tokens[3]);
      if (az && el && radius) {
        const float a = *az * kDegrees, e = *el * kDegrees;
        const auto image = bv_assets::resolve_contained(asset_root, mission_dir, tokens[0]);
        if (!image) scene::parts::warn(fmt::format("texture not found: {}", tokens[0]));
        // A sprite whose texture didn't resolve is still added, with an empty path given to
        // load_material. Azimuth 0 at elevation 0 points along +y, azimuth 90 along +x, and
        // elevation 90 straight up +z.
        out.push_back({scene::load_material(image.value_or(fs::path{})),
                       {std::sin(a) * std::cos(e), std::cos(a) * std::cos(e), std::sin(e)},
                       *radius * kDegrees});
      }
    }
    if (semicolon == std::string_view::npos) break;
    value.remove_prefix(semicolon + 1);
  }
  return out;
}

// Returns 30 unindexed vertices, six per face, each carrying its face number. There is no bottom
// face.
std::vector<scene::SkyVertex> sky_mesh() {
  // Per face: the corners at uv (0, 0), (1, 0), (1, 1), (0, 1); triangles (0, 1, 2), (0, 2, 3).
  using C = std::array<float, 3>;
  const std::array<std::array<C, 4>, 5> corners{{
      {{{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
      {{{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}},
      {{{1, -1, 1}, {-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}},
      {{{-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, -1}}},
      {{{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}},
  }};
  constexpr std::array<std::array<float, 2>, 4> uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  // The top face starts at its (0, 1) corner so its triangles keep the box's winding.
  constexpr std::array<int, 6> sides{0, 1, 2, 0, 2, 3};
  // Corners 3, 2, 1 of the top give a normal of +z, outward like +y for face 0. The order 0, 1, 2
  // would give -z and turn the top the other way from the sides.
  constexpr std::array<int, 6> top{3, 2, 1, 3, 1, 0};
  std::vector<scene::SkyVertex> out;
  for (std::uint32_t f = 0; f < 5; ++f) {
    for (const int k : (f == 4 ? top : sides)) {
      out.push_back({corners[f][static_cast<std::size_t>(k)], uv[static_cast<std::size_t>(k)], f});
    }
  }
  return out;
}

}  // namespace bv_render::sky
