/*
 * Picks how detailed a version of a shape to draw from how large it will look. detail_scale turns
 * the view's size and field of view into one factor per view; instance_detail multiplies it by the
 * shape's radius over its distance and walks the size list to a level, which drawable_levels
 * bounds.
 */
#include "bv_render/render/detail.hpp"

#include <algorithm>
#include <cmath>

#include "bv_base/angle.hpp"

namespace bv_render::render::detail {

float detail_scale(std::uint32_t width, std::uint32_t height, float fov_deg) noexcept {
  const float t = std::tan(fov_deg * bv_base::angle::kDegToRad * 0.5f);
  return (static_cast<float>(width) / 640.0f) * (static_cast<float>(height) / 2.0f) / std::max(t, 0.0001f);
}

// Counts the levels before the first negative size, at least one and at most
// smallest_visible_level + 1: sizes {90, 30, -1} with a last level of 4 give min(2, 5) = 2.
std::size_t drawable_levels(const shapes::LodGroup& lod) noexcept {
  const auto& sizes = lod.sizes;
  const auto negative = std::find_if(sizes.begin(), sizes.end(), [](float v) { return v < 0.0f; });
  const auto usable = std::max<std::size_t>(static_cast<std::size_t>(negative - sizes.begin()), 1);
  return std::min<std::size_t>(usable, static_cast<std::size_t>(std::max(lod.smallest_visible_level, 0)) + 1);
}

std::uint32_t instance_detail(const shapes::LodGroup& lod, const view::Mat4& m, const bv_assets::math::Vec3& camera,
                              const RenderSettings& settings, float detail_scale) noexcept {
  const auto& sizes = lod.sizes;
  if (sizes.empty()) return 0;
  // The largest axis scale; a column whose length is not a number is passed over.
  float s = 0.0f;
  for (int c = 0; c < 3; ++c) {
    const float l = std::sqrt(m[4 * c] * m[4 * c] + m[4 * c + 1] * m[4 * c + 1] + m[4 * c + 2] * m[4 * c + 2]);
    if (!std::isnan(l)) s = std::max(s, l);
  }
  const float d = bv_assets::math::length(bv_assets::math::Vec3{m[12], m[13], m[14]} - camera);
  const float scaled_distance = std::max(d / std::max(s, 0.001f), 0.001f);
  float p = detail_scale * (lod.radius / scaled_distance) * settings.detail_adjust;
  // Written as a negated test so that a p that is not a number also falls back to just above the
  // smallest visible size.
  if (!(p > lod.smallest_visible_size)) p = lod.smallest_visible_size + 0.01f;

  std::size_t i = 0;
  while (p <= sizes[i]) {
    if (i + 1 == sizes.size() || sizes[i + 1] < 0.0f) break;
    ++i;
  }
  const std::int64_t last = lod.smallest_visible_level;
  const std::int64_t skipped = std::max<std::int64_t>(std::min<std::int64_t>(last, settings.skipped_detail_levels), 0);
  i = std::max<std::size_t>(i, static_cast<std::size_t>(skipped));
  return static_cast<std::uint32_t>(std::min(i, drawable_levels(lod) - 1));
}

}  // namespace bv_render::render::detail
