// Detail levels: which level of a shape an instance draws, from the size its radius projects to
// on the screen. Each view computes its detail scale once; every shape instance of the view
// then picks its level with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bv_assets/math.hpp"
#include "bv_render/render/setup.hpp"
#include "bv_render/render/view.hpp"
#include "bv_render/shapes.hpp"

namespace bv_render::render::detail {

// The detail scale of a view: (width / 640) x (height / 2) / tan(fov / 2), with the unscaled
// viewport size and the vertical field of view in degrees (tan below 0.0001 counts as 0.0001).
float detail_scale(std::uint32_t width, std::uint32_t height, float fov_deg) noexcept;

// How many levels a shape can draw: the sizes before the first negative one (at least one),
// and no more than the last drawable level + 1.
std::size_t drawable_levels(const shapes::LodGroup& lod) noexcept;

// The level an instance with this model matrix draws: the first level whose size the projected
// size exceeds (a projected size at or below the smallest visible size counts as just above
// it), at least the settings' skipped levels as far as the last drawable level, never a level
// past the first negative size or the last drawable one. A shape without sizes draws level 0.
std::uint32_t instance_detail(const shapes::LodGroup& lod, const view::Mat4& model,
                              const bv_assets::math::Vec3& camera, const RenderSettings& settings,
                              float detail_scale) noexcept;

}  // namespace bv_render::render::detail
