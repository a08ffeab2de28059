// Turns shapes into anti-aliased triangle meshes.
//
// Edges are feathered over one physical pixel: the solid part of a shape stops half a pixel
// inside its outline and a ring of transparent vertices lies half a pixel outside, so coverage
// ramps from 0 to 1 across the edge. Colours are premultiplied, so the ramp fades towards
// transparent black and an edge never shows a lighter or darker fringe.
#pragma once

#include <span>
#include <vector>

#include "bv_gui/shapes.hpp"

namespace bv_gui {

struct TessellationOptions {
  // Off: hard edges (every vertex has the shape's colour).
  bool feathering = true;
};

// Meshes for the shapes in order; consecutive shapes with the same clip rectangle and texture
// share one mesh. Shapes with an empty clip rectangle, non-finite coordinates or invalid
// meshes are left out.
std::vector<ClippedPrimitive> tessellate(std::span<const ClippedShape> shapes,
                                         float pixels_per_point,
                                         TessellationOptions options = {});

// The same into `out`, whose primitives (and their buffers) are reused: what a renderer that
// tessellates every frame calls.
void tessellate_into(std::span<const ClippedShape> shapes, float pixels_per_point,
                     std::vector<ClippedPrimitive>& out, TessellationOptions options = {});

// One shape's triangles appended to `out` (whose texture must suit the shape, see
// `texture_of`).
void tessellate_shape(const Shape& shape, float pixels_per_point, TessellationOptions options,
                      Mesh& out);

// The texture a shape draws from.
TextureId texture_of(const Shape& shape) noexcept;

// The outline of a rectangle with rounded corners as a closed convex path.
std::vector<Vec2> rounded_rect_path(const Rect& rect, float rounding, float pixels_per_point);

// Points on a circle (clockwise on screen), enough that the chord error stays under 0.02
// pixels (the area of a small circle then comes out within about half a percent).
std::vector<Vec2> circle_path(Vec2 center, float radius, float pixels_per_point);

}  // namespace bv_gui
