// The GL device under Mesa's software rasteriser: clears, the orientation rule and read-back.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "bv_render/gpu.hpp"
#include "bv_render/testing/headless.hpp"
#include "bv_render/testing/pictures.hpp"

namespace {

using bv_render::gpu::TextureFormat;

// Opens a headless device anew for every test that uses it, so no texture, pipeline or cached
// framebuffer carries over from one test to the next. device() dereferences without a check and
// relies on SetUp having succeeded.
class GpuDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    auto g = bv_render::testing::headless_gpu();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so device() is not reached
    // with an empty pointer.
    ASSERT_TRUE(g) << g.error();
    gpu_ = std::move(*g);
  }
  bv_render::gpu::Device& device() { return *gpu_.device; }
  bv_render::gpu::Gpu gpu_;
};

// The count is in pixels, not bytes: a four-byte pixel repeated 8 times gives 32 bytes. The result
// has no row padding, which is the layout read_rgba is expected to return.
std::vector<std::uint8_t> repeat(std::vector<std::uint8_t> pixel, std::size_t count) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

TEST_F(GpuDevice, OpensGl45WithTheDefaultLimits) {
  EXPECT_FALSE(device().info().name.empty());
  // Compares the whole set of limits, so a device that differs in a single one fails here.
  EXPECT_EQ(device().limits(), bv_render::gpu::Limits::defaults())
      << device().info().name << " falls short of a default limit";
  EXPECT_TRUE(device().features().contains(bv_render::gpu::Feature::rg11b10_renderable));
}

TEST_F(GpuDevice, ClearedTargetsReadBackAsRgba) {
  // 100 x 10 needs padded rows; 64 x 1 needs none.
  struct Case {
    TextureFormat format;
    std::uint32_t width, height;
  };
  // At four bytes per texel, 100 texels make 400 bytes, padded to 512, while 64 make exactly 256.
  // The padding must be gone from the returned bytes.
  const Case cases[] = {{TextureFormat::rgba8_unorm, 100, 10},
                        {TextureFormat::bgra8_unorm, 100, 10},
                        {TextureFormat::rgba8_unorm, 64, 1},
                        {TextureFormat::bgra8_unorm, 64, 1}};
  for (const Case& c : cases) {
    auto target = bv_render::gpu::render_target(device(), "screenshot", c.width, c.height, c.format);
    ASSERT_TRUE(target) << target.error();
    {
      // The channels are exact multiples of 1/255, so rounding cannot blur the result, and red and
      // blue differ (255 and 128), so a bgra target returned without its swap would show. The
      // enclosing block destroys the pass before the read-back.
      auto pass = device().begin_render_pass(*target, bv_render::gpu::ClearColor{
                                                         1.0f, 0.0f, 128.0f / 255.0f, 64.0f / 255.0f});
      ASSERT_TRUE(pass) << pass.error();
    }
    auto bytes = bv_render::gpu::read_rgba(device(), *target, c.width, c.height);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, repeat({255, 0, 128, 64}, std::size_t{c.width} * c.height))
        << "format " << static_cast<int>(c.format) << ", " << c.width << " x " << c.height;
  }
}

TEST_F(GpuDevice, RowZeroIsTheTopOfThePicture) {
  auto pipeline = bv_render::testing::halves_pipeline(device());
  ASSERT_TRUE(pipeline) << pipeline.error();
  for (TextureFormat format : {TextureFormat::rgba8_unorm, TextureFormat::bgra8_unorm}) {
    auto target = bv_render::gpu::render_target(device(), "halves", 4, 4, format);
    ASSERT_TRUE(target) << target.error();
    {
      // Cleared to alpha 0 while both halves are drawn with alpha 255, so a texel the draw misses
      // cannot pass for a drawn one.
      auto pass = device().begin_render_pass(*target, bv_render::gpu::ClearColor{0, 0, 0, 0});
      ASSERT_TRUE(pass) << pass.error();
      pass->set_pipeline(*pipeline);
      pass->draw(6);
    }
    auto bytes = bv_render::gpu::read_rgba(device(), *target, 4, 4);
    ASSERT_TRUE(bytes) << bytes.error();
    // Of the 16 texels the first 8 are the two top rows. OpenGL itself counts framebuffer rows
    // from the bottom, so a read-back without the flip would put the green half first.
    std::vector<std::uint8_t> expected = repeat({255, 0, 0, 255}, 8);
    const auto green = repeat({0, 255, 0, 255}, 8);
    expected.insert(expected.end(), green.begin(), green.end());
    EXPECT_EQ(*bytes, expected) << "format " << static_cast<int>(format);
  }
}

// A full-screen quad at clip depth `z` whose colour is its window depth.
std::string depth_quad_vertex(float z) {
  // No vertex buffer is needed: gl_VertexID picks one of six corners, two triangles that cover the
  // target. std::to_string writes a decimal point ("0.250000"), so the text is a float literal in
  // GLSL, and with w = 1 the division leaves z as it is.
  return "#version 450\n"
         "void main() {\n"
         "  vec2 c[6] = vec2[](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), "
         "vec2(-1, 1));\n"
         "  gl_Position = vec4(c[gl_VertexID], " + std::to_string(z) + ", 1.0);\n"
         "}\n";
}
constexpr const char* kDepthColour = R"(#version 450
out vec4 colour;
void main() { colour = vec4(gl_FragCoord.z, 0, 0, 1); }
)";

// Draws a quad at a known clip depth and reads its window depth back as red. With a 0..1 range,
// 0.25 stays 0.25 and 0.25 x 255 = 63.75 is stored as 64; -0.5 lies in front of the near plane and
// is clipped.
TEST_F(GpuDevice, ClipDepthRunsFromZeroToOne) {
  struct Case {
    float clip_z;
    std::uint8_t red;  // 7 when the quad is clipped away and the clear colour stays
  };
  // Under a -1..1 depth range, z = 0.25 would land at 0.625 and z = -0.5 would be drawn.
  const Case cases[] = {{0.25f, 64}, {0.0f, 0}, {-0.5f, 7}};
  for (const Case& c : cases) {
    auto pipeline = device().create_pipeline("depth", depth_quad_vertex(c.clip_z), kDepthColour);
    ASSERT_TRUE(pipeline) << pipeline.error();
    auto target = bv_render::gpu::render_target(device(), "depth", 2, 2, TextureFormat::rgba8_unorm);
    ASSERT_TRUE(target);
    {
      // A red of 7 differs from the 0 drawn at depth 0, which tells a clipped quad from one drawn
      // at the near plane.
      auto pass = device().begin_render_pass(*target, bv_render::gpu::ClearColor{7.0f / 255.0f, 0, 0, 1});
      ASSERT_TRUE(pass);
      pass->set_pipeline(*pipeline);
      pass->draw(6);
    }
    auto bytes = bv_render::gpu::read_rgba(device(), *target, 2, 2);
    ASSERT_TRUE(bytes) << bytes.error();
    // One byte is enough, the red of the first texel, because the quad covers the whole target at
    // a single depth.
    EXPECT_EQ((*bytes)[0], c.red) << "clip z " << c.clip_z;
  }
}

TEST_F(GpuDevice, RefusesBadTargetsAndReadBacks) {
  // Bad sizes come back as an error value instead of ending the program: a width of zero, and one
  // of 1,048,576 texels.
  EXPECT_FALSE(bv_render::gpu::render_target(device(), "empty", 0, 4, TextureFormat::rgba8_unorm));
  EXPECT_FALSE(bv_render::gpu::render_target(device(), "huge", 1u << 20, 4, TextureFormat::rgba8_unorm));

  auto target = bv_render::gpu::render_target(device(), "t", 8, 8, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(target);
  EXPECT_FALSE(bv_render::gpu::read_rgba(device(), *target, 9, 8)) << "wider than the texture";
  EXPECT_FALSE(bv_render::gpu::read_rgba(device(), *target, 8, 0)) << "no rows";
  auto wide = bv_render::gpu::render_target(device(), "hdr", 8, 8, TextureFormat::rgba16_float);
  ASSERT_TRUE(wide);
  // Four 16-bit channels take eight bytes per texel, while read_rgba returns four, so the format
  // is refused and not converted.
  EXPECT_FALSE(bv_render::gpu::read_rgba(device(), *wide, 8, 8)) << "eight bytes per texel";
  // A pass draws into a layer the target has.
  EXPECT_FALSE(device().begin_render_pass(*target, std::nullopt, "t", std::nullopt, 1)) << "a plain target's layer 1";
  // The 3 is the number of layers. They count from 0, so a pass into layer 2 is accepted and one
  // into layer 3 refused.
  auto layers = device().create_texture({"layers", 8, 8, 3, 1, TextureFormat::rgba8_unorm,
                                         bv_render::gpu::TextureDimension::d2_array});
  ASSERT_TRUE(layers);
  // The pass is a temporary, destroyed within this check, so it is no longer open when the next
  // one is requested.
  EXPECT_TRUE(device().begin_render_pass(*layers, bv_render::gpu::ClearColor{1, 0, 0, 1}, "t", std::nullopt, 2));
  EXPECT_FALSE(device().begin_render_pass(*layers, std::nullopt, "t", std::nullopt, 3)) << "beyond the last layer";

  // The vertex stage is valid, so the failure has to come from the fragment stage, and the error
  // must name both the pipeline and that stage.
  auto broken = device().create_pipeline(
      "broken", "#version 450\nvoid main() { gl_Position = vec4(0.0); }\n", "#version 450\nnot glsl");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("pipeline \"broken\": fragment stage"), std::string::npos);
}

// The framebuffer a pass into these attachments binds.
GLint framebuffer_of(bv_render::gpu::Device& device, const bv_render::gpu::Texture& target,
                     std::optional<bv_render::gpu::ClearColor> clear,
                     std::optional<bv_render::gpu::DepthAttachment> depth = {}, std::uint32_t layer = 0) {
  // The pass has to stay alive while the binding is read; it ends on return, before the caller
  // begins another.
  auto pass = device.begin_render_pass(target, clear, "t", depth, layer);
  // An EXPECT, since GoogleTest's ASSERT macros work only in functions returning void. After a
  // failed pass the function still returns whatever framebuffer is bound.
  EXPECT_TRUE(pass) << pass.error();
  GLint bound = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  return bound;
}

// Passes into the same attachments bind one framebuffer, kept from pass to pass, so that a
// software rasteriser goes on with one batch of work across them. Other attachments (a depth
// target added, another layer) have framebuffers of their own, and each pass draws where it is
// told: clearing layer 1 leaves layer 0 as it was.
TEST_F(GpuDevice, PassesIntoTheSameTargetsShareAFramebuffer) {
  using bv_render::gpu::ClearColor;
  using bv_render::gpu::DepthAttachment;
  auto colour = bv_render::gpu::render_target(device(), "colour", 4, 4, TextureFormat::rgba8_unorm);
  auto depth = device().create_texture({"depth", 4, 4, 1, 1, TextureFormat::depth24_plus_stencil8});
  auto layers = device().create_texture({"layers", 4, 4, 2, 1, TextureFormat::rgba8_unorm,
                                         bv_render::gpu::TextureDimension::d2_array});
  ASSERT_TRUE(colour && depth && layers);
  const GLint plain = framebuffer_of(device(), *colour, ClearColor{1, 0, 0, 1});
  // Clearing or keeping the contents is a property of the pass, not of the attachments, so the
  // framebuffer is the same.
  EXPECT_EQ(framebuffer_of(device(), *colour, std::nullopt), plain);
  const GLint with_depth = framebuffer_of(device(), *colour, std::nullopt, DepthAttachment{&*depth, 1.0f, false});
  // Here the depth is kept instead of cleared and is read-only; the attached textures are
  // unchanged, so no new framebuffer is expected.
  EXPECT_EQ(framebuffer_of(device(), *colour, std::nullopt, DepthAttachment{&*depth, std::nullopt, true}), with_depth)
      << "a read-only depth pass over the same targets";
  EXPECT_NE(with_depth, plain);
  const GLint layer0 = framebuffer_of(device(), *layers, ClearColor{1, 0, 0, 1}, std::nullopt, 0);
  const GLint layer1 = framebuffer_of(device(), *layers, ClearColor{0, 1, 0, 1}, std::nullopt, 1);
  EXPECT_NE(layer0, layer1);
  // Coming back to layer 0 after layer 1 must find the earlier framebuffer, so keeping just the
  // latest one would not do.
  EXPECT_EQ(framebuffer_of(device(), *layers, std::nullopt, std::nullopt, 0), layer0);
  // The read-back takes layer 0. Had the green clear gone to the wrong layer, it would show here,
  // since the last pass into layer 0 cleared nothing.
  auto bytes = bv_render::gpu::read_rgba(device(), *layers, 4, 4);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, repeat({255, 0, 0, 255}, 16)) << "layer 0 keeps its red";
}

// A deleted texture takes the framebuffers that draw into it along, as colour or as depth: a
// driver that hands its name to the next texture made would otherwise let a pass into that one
// draw into the deleted texture.
TEST_F(GpuDevice, ADeletedTextureTakesItsFramebuffersAlong) {
  using bv_render::gpu::DepthAttachment;
  auto colour = bv_render::gpu::render_target(device(), "colour", 4, 4, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(colour);
  // Declared outside the block so that the names can still be queried once the depth texture is
  // destroyed.
  GLint plain = 0, with_depth = 0;
  {
    auto depth = device().create_texture({"depth", 4, 4, 1, 1, TextureFormat::depth24_plus_stencil8});
    ASSERT_TRUE(depth);
    plain = framebuffer_of(device(), *colour, bv_render::gpu::ClearColor{1, 0, 0, 1});
    with_depth = framebuffer_of(device(), *colour, std::nullopt, DepthAttachment{&*depth, 1.0f, false});
    // Confirms the name is live while the depth texture exists; without this, the check after the
    // block could pass for a framebuffer that never was.
    ASSERT_TRUE(glIsFramebuffer(static_cast<GLuint>(with_depth)));
  }
  // The depth texture died with the block. Only the framebuffer that used it may go; the one with
  // colour alone must stay.
  EXPECT_FALSE(glIsFramebuffer(static_cast<GLuint>(with_depth))) << "its depth target is gone";
  EXPECT_TRUE(glIsFramebuffer(static_cast<GLuint>(plain))) << "it still draws into a texture that lives";
  // The new target is built before the assignment lets go of the old one, so both textures exist
  // for a moment; the old one's framebuffer must then go with it.
  colour = bv_render::gpu::render_target(device(), "other", 4, 4, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(colour);
  EXPECT_FALSE(glIsFramebuffer(static_cast<GLuint>(plain))) << "its colour target is gone";
}

TEST(ReadBackRows, PadToTheCopyAlignment) {
  // The argument is a width in texels: times four bytes, rounded up to a multiple of 256. So 65
  // texels make 260 bytes and take 512. The largest 32-bit width would need over 17 billion bytes,
  // more than 32 bits hold, and yields nullopt.
  EXPECT_EQ(bv_render::gpu::padded_row_bytes(100), 512u);
  EXPECT_EQ(bv_render::gpu::padded_row_bytes(64), 256u);
  EXPECT_EQ(bv_render::gpu::padded_row_bytes(65), 512u);
  EXPECT_EQ(bv_render::gpu::padded_row_bytes(0xFFFFFFFFu), std::nullopt);
}

// Uses no fixture because it tears the device down itself, while a texture made from it is still
// alive.
TEST(GpuDeviceLifetime, ObjectsOutliveTheDeviceValue) {
  auto g = bv_render::testing::headless_gpu();
  ASSERT_TRUE(g) << g.error();
  auto target = bv_render::gpu::render_target(*g->device, "kept", 2, 2, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(target);
  // Locals are destroyed in reverse order, so target would normally go before g. Resetting the
  // device and adapter here forces the opposite order.
  g->device.reset();
  g->adapter.reset();
  // The texture still holds its context; destroying it now must be harmless.
}

}  // namespace
