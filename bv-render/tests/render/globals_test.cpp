// The C++ block and the scene shader's block must agree byte for byte; GL computes the shader side.
#include <cstddef>
#include <string>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "bv_render/render/globals.hpp"
#include "bv_render/render/shader.hpp"
#include "bv_render/testing/headless.hpp"

namespace {

// Links the terrain stages into a real program on a headless GPU, then compares the size and
// member offsets GL reports for the uniform block with sizeof and offsetof on the C++ struct.
TEST(Globals, MatchesTheShaderBlockLayout) {
  auto gpu = bv_render::testing::headless_gpu();
  ASSERT_TRUE(gpu) << gpu.error();
  // The scene module's own block, as the terrain colour stage declares it.
  using bv_render::render::shader::Entry;
  const std::string vertex = bv_render::render::shader::source(Entry::vs_terrain);
  const std::string fragment = bv_render::render::shader::source(Entry::fs_terrain);
  auto pipeline = gpu->device->create_pipeline("globals", vertex, fragment);
  ASSERT_TRUE(pipeline) << pipeline.error();
  const GLuint program = pipeline->gl_program();

  const GLuint block = glGetProgramResourceIndex(program, GL_UNIFORM_BLOCK, "GlobalsBlock");
  const GLenum size_prop = GL_BUFFER_DATA_SIZE;
  // Zero can't equal the struct's size, so a query that writes nothing, as for a block name GL
  // doesn't know, fails the comparison.
  GLint size = 0;
  glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, block, 1, &size_prop, 1, nullptr, &size);
  EXPECT_EQ(size, static_cast<GLint>(sizeof(bv_render::render::Globals)));

  using bv_render::render::Globals;
  // GL names a member of a block with an instance name by the block's name, and an array by its
  // first element, so "[0]" pairs with the offset of the whole array.
  const std::pair<const char*, std::size_t> members[] = {
      {"GlobalsBlock.view_proj", offsetof(Globals, view_proj)},
      {"GlobalsBlock.camera", offsetof(Globals, camera)},
      {"GlobalsBlock.fog_color", offsetof(Globals, fog_color)},
      {"GlobalsBlock.fog_volumes[0]", offsetof(Globals, fog_volumes)},
      {"GlobalsBlock.cam_right", offsetof(Globals, cam_right)},
      {"GlobalsBlock.light_info", offsetof(Globals, light_info)},
      {"GlobalsBlock.lights[0]", offsetof(Globals, lights)},
  };
  for (const auto& [name, offset] : members) {
    const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, name);
    ASSERT_NE(index, GL_INVALID_INDEX) << name;
    const GLenum prop = GL_OFFSET;
    // No offsetof is negative, so -1 left in place by a failed query can't pass as a match.
    GLint gl_offset = -1;
    glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &prop, 1, nullptr, &gl_offset);
    EXPECT_EQ(gl_offset, static_cast<GLint>(offset)) << name;
  }
}

}  // namespace
