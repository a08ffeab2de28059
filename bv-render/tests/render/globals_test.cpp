// The C++ block and the shader's block must agree byte for byte; GL computes the shader side.
#include <cstddef>
#include <string>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "bv_render/render/globals.hpp"
#include "bv_render/testing/headless.hpp"

namespace {

constexpr const char* kVertex = R"(#version 450
void main() { gl_Position = vec4(0.0); }
)";

constexpr const char* kFragment = R"(#version 450
layout(std140, binding = 0) uniform Globals {
  mat4 view_proj;
  vec4 camera;
  vec4 sun_dir;
  vec4 sun_color;
  vec4 ambient;
  vec4 fog_color;
  vec4 params;
  vec4 time;
  vec4 terrain;
  vec4 fog_volumes[3];
  vec4 cam_right;
  vec4 cam_up;
  vec4 cam_forward;
  vec4 extras;
  vec4 light_info;
  vec4 lights[32];
} g;
out vec4 colour;
void main() {
  colour = g.view_proj[0] + g.camera + g.sun_dir + g.sun_color + g.ambient + g.fog_color +
           g.params + g.time + g.terrain + g.fog_volumes[2] + g.cam_right + g.cam_up +
           g.cam_forward + g.extras + g.light_info + g.lights[31];
}
)";

TEST(Globals, MatchesTheShaderBlockLayout) {
  auto gpu = bv_render::testing::headless_gpu();
  ASSERT_TRUE(gpu) << gpu.error();
  auto pipeline = gpu->device->create_pipeline("globals", kVertex, kFragment);
  ASSERT_TRUE(pipeline) << pipeline.error();
  const GLuint program = pipeline->gl_program();

  const GLuint block = glGetProgramResourceIndex(program, GL_UNIFORM_BLOCK, "Globals");
  const GLenum size_prop = GL_BUFFER_DATA_SIZE;
  GLint size = 0;
  glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, block, 1, &size_prop, 1, nullptr, &size);
  EXPECT_EQ(size, static_cast<GLint>(sizeof(bv_render::render::Globals)));

  using bv_render::render::Globals;
  const std::pair<const char*, std::size_t> members[] = {
      {"Globals.view_proj", offsetof(Globals, view_proj)},
      {"Globals.camera", offsetof(Globals, camera)},
      {"Globals.fog_color", offsetof(Globals, fog_color)},
      {"Globals.fog_volumes[0]", offsetof(Globals, fog_volumes)},
      {"Globals.cam_right", offsetof(Globals, cam_right)},
      {"Globals.light_info", offsetof(Globals, light_info)},
      {"Globals.lights[0]", offsetof(Globals, lights)},
  };
  for (const auto& [name, offset] : members) {
    const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, name);
    ASSERT_NE(index, GL_INVALID_INDEX) << name;
    const GLenum prop = GL_OFFSET;
    GLint gl_offset = -1;
    glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &prop, 1, nullptr, &gl_offset);
    EXPECT_EQ(gl_offset, static_cast<GLint>(offset)) << name;
  }
}

}  // namespace
