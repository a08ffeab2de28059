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
constexpr Seam kSeams[8] = {{0, 1, 1, 0, false}, {1, 2, 1, 0, false}, {2, 3, 1, 0, false}, {3, 0, 1, 0, false},
                            {0, 4, 2, 2, false}, {1, 4, 2, 1, false}, {2, 4, 2, 3, true},  {3, 4, 2, 0, true}};

// The float index of channel c of the pixel at position t along `edge`, depth d into the face.
std::size_t edge_index(int edge, std::uint32_t t, std::uint32_t d, std::uint32_t size, int c) {
  std::uint32_t x = 0, y = 0;
  switch (edge) {
    case 0: x = d, y = t; break;
    case 1: x = size - 1 - d, y = t; break;
    case 2: x = t, y = d; break;
    default: x = t, y = size - 1 - d; break;
  }
  return (std::size_t{y} * size + x) * 4 + static_cast<std::size_t>(c);
}

// Lines of a list file, trimmed, blank ones dropped.
std::vector<std::string_view> list_lines(std::string_view text) {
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

void match_seams(std::vector<Image>& faces, std::uint32_t size) {
  if (faces.size() < kFaces || size < 8) return;
  const std::size_t bytes = std::size_t{size} * size * 4;
  for (std::size_t f = 0; f < kFaces; ++f) {
    if (faces[f].size() != bytes) return;
  }
  std::vector<std::vector<float>> work(kFaces);
  for (std::size_t f = 0; f < kFaces; ++f) work[f].assign(faces[f].begin(), faces[f].end());

  const std::uint32_t w = std::max<std::uint32_t>(size / 16, 2);
  const std::uint32_t r = w / 2;
  const std::uint32_t w2 = std::max<std::uint32_t>(size / 128, 2);
  std::vector<float> profile(size);
  // The blend's weight by distance from the edge: one cosine per distance, not per texel.
  std::vector<float> weights(w);
  for (std::uint32_t d = 0; d < w; ++d) {
    weights[d] = (std::cos(static_cast<float>(d) * std::numbers::pi_v<float> / static_cast<float>(w)) + 1.0f) * 0.5f;
  }
  for (int pass = 0; pass < 4; ++pass) {
    for (const Seam& s : kSeams) {
      auto& a = work[static_cast<std::size_t>(s.a)];
      auto& b = work[static_cast<std::size_t>(s.b)];
      const auto other = [&](std::uint32_t t) { return s.reversed ? size - 1 - t : t; };
      for (int c = 0; c < 3; ++c) {
        const auto at_a = [&](std::uint32_t t, std::uint32_t d) -> float& {
          return a[edge_index(s.edge_a, t, d, size, c)];
        };
        const auto at_b = [&](std::uint32_t t, std::uint32_t d) -> float& {
          return b[edge_index(s.edge_b, other(t), d, size, c)];
        };
        for (std::uint32_t t = 0; t < size; ++t) profile[t] = (at_b(t, 0) - at_a(t, 0)) * 0.5f;
        const auto smooth = box_filter(profile, r);
        for (std::uint32_t t = 0; t < size; ++t) {
          for (std::uint32_t d = 0; d < w; ++d) {
            at_a(t, d) += smooth[t] * weights[d];
            at_b(t, d) -= smooth[t] * weights[d];
          }
        }
        for (std::uint32_t t = 0; t < size; ++t) {
          const float h = (at_b(t, 0) - at_a(t, 0)) * 0.5f;
          for (std::uint32_t k = 0; k < w2; ++k) {
            const float f = h * (1.0f - static_cast<float>(k) / static_cast<float>(w2));
            at_a(t, k) += f;
            at_b(t, k) -= f;
          }
        }
      }
    }
  }
  // Only texels less than w from an edge moved; the others hold their own byte and are left.
  const auto write_back = [&](std::size_t f, std::size_t row, std::uint32_t x0, std::uint32_t x1) {
    for (std::size_t i = (row * size + x0) * 4; i < (row * size + x1) * 4; ++i) {
      if (i % 4 == 3) continue;
      const int v = bv_base::convert::sat_cast<int>(bv_base::convert::round_away(work[f][i]));
      faces[f][i] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  };
  for (std::size_t f = 0; f < kFaces; ++f) {
    for (std::uint32_t y = 0; y < size; ++y) {
      if (y < w || y >= size - w) {
        write_back(f, y, 0, size);
      } else {
        write_back(f, y, 0, w);
        write_back(f, y, size - w, size);
      }
    }
  }
}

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
