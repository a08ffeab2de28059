/*
 * Builds a pipeline that needs no vertex data: the vertex shader picks its corner by gl_VertexID,
 * so the draw must start at vertex 0 and have six vertices. A fragment at exactly y = 0 comes out
 * green.
 */
#include "bv_render/testing/pictures.hpp"

namespace bv_render::testing {

namespace {

constexpr const char* kHalvesVertex = R"(#version 450
out float clip_y;
void main() {
  vec2 corners[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
  clip_y = corners[gl_VertexID].y;
  gl_Position = vec4(corners[gl_VertexID], 0.5, 1.0);
}
)";

constexpr const char* kHalvesFragment = R"(#version 450
in float clip_y;
out vec4 colour;
void main() { colour = clip_y > 0.0 ? vec4(1, 0, 0, 1) : vec4(0, 1, 0, 1); }
)";

}  // namespace

tl::expected<gpu::Pipeline, std::string> halves_pipeline(gpu::Device& device) {
  return device.create_pipeline("halves", kHalvesVertex, kHalvesFragment);
}

}  // namespace bv_render::testing
