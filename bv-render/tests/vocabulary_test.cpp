// Buffers, samplers, bind groups and passes: their checks (on the recording device, no GPU
// needed), what a recording holds, and the same calls drawing under Mesa.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bv_render/gpu.hpp"
#include "bv_render/gui_gpu.hpp"
#include "bv_render/testing/headless.hpp"

namespace {

using namespace bv_render::gpu;
namespace usage = bv_render::gpu::buffer_usage;

// Each table row breaks at most one rule, so a failing row points at the check that changed.
// Creation reports a refusal through an empty result, which is why the table can compare
// has_value() with a plain bool.
TEST(GpuVocabulary, BuffersAreCheckedWhenMadeAndWritten) {
  auto device = Device::recording_device();
  struct Case {
    BufferDesc desc;
    bool ok;
  } cases[] = {
      {{"a", 256, usage::uniform | usage::copy_dst}, true},
      {{"b", 0, usage::uniform}, false},                              // empty
      {{"c", device->limits().max_buffer_size + 1, usage::storage}, false},
      {{"d", 16, 0}, false},                                          // no usage
      {{"e", 16, 1u << 9}, false},                                    // an unknown bit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc.label);
    EXPECT_EQ(device->create_buffer(c.desc).has_value(), c.ok);
  }
  // These two differ only in copy_dst, so the refused write to the second one below can only come
  // from its usage.
  auto writable = *device->create_buffer({"w", 64, usage::storage | usage::copy_dst});
  auto fixed = *device->create_buffer({"f", 64, usage::storage});
  const std::vector<std::uint8_t> bytes(16);
  // 48 + 16 = 64 ends exactly at the buffer's size, the last offset that still fits.
  EXPECT_TRUE(device->write_buffer(writable, 48, bytes));
  EXPECT_FALSE(device->write_buffer(writable, 49, bytes));  // one byte past the end
  // UINT64_MAX + 16 wraps round to 15, which a plain "offset + size <= 64" test would let through;
  // the check has to survive that overflow.
  EXPECT_FALSE(device->write_buffer(writable, UINT64_MAX, bytes));
  EXPECT_FALSE(device->write_buffer(fixed, 0, bytes));      // not a copy destination
}

TEST(GpuVocabulary, SamplersAndBindGroupsAreChecked) {
  auto device = Device::recording_device();
  SamplerDesc aniso;
  aniso.anisotropy = 4;  // needs linear filtering throughout
  SamplerDesc levels;
  levels.lod_min = 4.0f;
  levels.lod_max = 2.0f;
  SamplerDesc zero;
  zero.anisotropy = 0;
  // The three descriptions fail for separate reasons: anisotropy without linear filters, a level
  // range that runs backwards (4 down to 2), and an anisotropy of 0.
  for (const SamplerDesc* d : {&aniso, &levels, &zero}) EXPECT_FALSE(device->create_sampler(*d));
  // Only the filters change here, so acceptance on the next line shows that they were the reason
  // for the refusal above.
  aniso.mag_filter = aniso.min_filter = aniso.mipmap_filter = FilterMode::linear;
  EXPECT_TRUE(device->create_sampler(aniso));

  auto uniform = *device->create_buffer({"u", 1024, usage::uniform});
  auto storage = *device->create_buffer({"s", 1024, usage::storage});
  auto texture = *device->create_texture({"t", 4, 4, 1, 1, TextureFormat::rgba8_unorm, TextureDimension::d2});
  auto sampler = *device->create_sampler({});
  using E = BindGroupEntry;
  // Built from a valid texture and then cleared, so the entry still counts as a sampled one and
  // only its texture pointer is missing.
  E no_texture = E::sampled(2, texture, sampler);
  no_texture.texture = nullptr;
  // The sizes behind the rows: both buffers hold 1024 bytes. Storage at 256 for 512 ends at 768
  // and fits, while 512 + 1024 = 1536 does not. A uniform at offset 1024 leaves no bytes to bind.
  // The "twice" row reuses slot 3 for two different kinds, so binding numbers are shared between
  // kinds within a group.
  struct Case {
    const char* what;
    std::vector<E> entries;
    bool ok;
  } cases[] = {
      {"a full group", {E::uniform(0, uniform), E::storage(1, storage, 256, 512), E::sampled(2, texture, sampler)}, true},
      {"empty", {}, true},
      {"binding 16", {E::uniform(16, uniform)}, false},
      {"twice", {E::uniform(3, uniform), E::storage(3, storage)}, false},
      {"uniform use of a storage buffer", {E::uniform(0, storage)}, false},
      {"offset off the alignment", {E::storage(0, storage, 100)}, false},
      {"range past the end", {E::storage(0, storage, 512, 1024)}, false},
      {"offset at the end", {E::uniform(0, uniform, 1024)}, false},
      {"no texture", {no_texture}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(device->create_bind_group(c.what, c.entries).has_value(), c.ok);
  }
  // Uniform ranges are capped by the binding size limit.
  auto big = *device->create_buffer({"big", 1 << 20, usage::uniform});
  // With no offset or size given, the entry spans the whole 1048576 bytes. Creating so large a
  // uniform buffer is allowed; binding all of it at once is what gets refused.
  const E whole = E::uniform(0, big);
  EXPECT_FALSE(device->create_bind_group("big", {&whole, 1}));
}

TEST(GpuVocabulary, ARecordingDeviceRecordsInsteadOfDrawing) {
  auto device = Device::recording_device();
  auto target = *render_target(*device, "frame", 64, 32, TextureFormat::bgra8_unorm);
  // The sources are not GLSL at all: a recording device takes them without compiling.
  auto pipeline = *device->create_pipeline("flat", "vertex source", "fragment source");
  auto buffer = *device->create_buffer({"globals", 832, usage::uniform | usage::copy_dst});
  const BindGroupEntry entry = BindGroupEntry::uniform(0, buffer);
  auto group = *device->create_bind_group("frame", {&entry, 1});
  {
    // The pass has no explicit end call. Leaving this block destroys it, which records "end_pass",
    // so the block must close before submit() for the order expected below.
    auto pass = *device->begin_render_pass(target, ClearColor{0, 0, 0, 1}, "scene");
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.set_bind_group(4, group);  // beyond the groups: ignored
    pass.set_scissor(1, 2, 3, 4);
    pass.draw(3);
  }
  device->submit();
  // Comparing the full list also catches extra or reordered commands; the ignored group 4 call
  // shows up simply by having no entry.
  EXPECT_EQ(device->recording()->commands,
            (std::vector<std::string>{
                "create_texture \"frame\" 64x32x1 levels 1 bgra8_unorm",
                "create_pipeline \"flat\"",
                "create_buffer \"globals\" 832 usage 5",
                "create_bind_group \"frame\" entries 1",
                "begin_pass \"scene\" target \"frame\" clear",
                "set_pipeline \"flat\"",
                "set_bind_group 0 \"frame\"",
                "set_scissor 1 2 3 4",
                "draw 3 instances 1 first 0",
                "end_pass",
                "submit",
            }));
  // There are no pixels to read.
  const auto read = read_rgba(*device, target, 64, 32);
  // Stops the test here if a value came back, since error() may only be asked of a failed result.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "read-back: a recording device has no pixels");
}

TEST(GpuVocabulary, TheOverlayRendererUploadsAndDrawsInOnePass) {
  auto device = Device::recording_device();
  auto target = *render_target(*device, "overlay", 200, 100, TextureFormat::rgba8_unorm);
  auto gui = bv_render::gui_gpu::GuiRenderer::create(*device, TextureFormat::rgba8_unorm);
  ASSERT_TRUE(gui) << gui.error();
  // A reference to the device's own log, not a copy, so later render calls keep appending to it
  // and clear() empties the real one.
  auto& rec = *device->recording();
  // The white texel and the empty atlas are written once when the renderer is made.
  EXPECT_EQ(rec.matching("write_texture").size(), 2u);
  // Drops the commands from making the target and renderer, leaving only those of the next render
  // call.
  rec.commands.clear();

  bv_render::gui_gpu::Overlay o;
  o.width = 200;
  o.height = 100;
  bv_gui::uifont::TextItem t;
  t.text = "Hi";
  t.size = 12.0f;
  t.x = 10.0f;
  t.y = 30.0f;
  t.clip[2] = 100;
  t.clip[3] = 50;
  t.fill = 0xFFFFFFFFu;
  o.texts = {t};
  o.rects = std::vector<bv_render::gui_gpu::OverlayRect>{{0, 60, 20, 20, 0xFF0000FFu}};
  ASSERT_TRUE(gui->render(*device, target, o));
  // Both uploads come before the pass begins, and the pass loads the target instead of clearing
  // it, so the overlay goes on top of what is there. The text and the rectangle share one vertex
  // buffer: two glyphs of 6 vertices, then one rectangle of 6, make 18 vertices of 32 bytes, 576
  // in all. That is why the second draw starts at vertex 12. Each draw sets its own texture group
  // and scissor: the text's clip first, then the full 200 x 100 target.
  EXPECT_EQ(rec.commands,
            (std::vector<std::string>{
                "write_texture \"gui texture\" layer 0 level 0 bytes 4194304",  // new glyphs
                "create_buffer \"gui vertices\" 4096 usage 6",
                "create_bind_group \"gui vertices\" entries 1",
                "write_buffer \"gui vertices\" at 0 bytes 576",
                "begin_pass \"gui\" target \"overlay\" load",
                "set_pipeline \"gui\"",
                "set_bind_group 1 \"gui vertices\"",
                "set_bind_group 0 \"gui texture\"",
                "set_scissor 0 0 100 50",
                "draw 12 instances 1 first 0",
                "set_bind_group 0 \"gui texture\"",
                "set_scissor 0 0 200 100",
                "draw 6 instances 1 first 12",
                "end_pass",
                "submit",
            }));

  // Again, once each of the renderer's four vertex buffers (taken in turn) has been made: the
  // glyphs are in the atlas, the buffer is big enough.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(gui->render(*device, target, o));
  // The render above and the three in the loop have used all four buffers, so the fifth call below
  // comes back to the first one.
  rec.commands.clear();
  ASSERT_TRUE(gui->render(*device, target, o));
  EXPECT_TRUE(rec.matching("write_texture").empty());
  EXPECT_TRUE(rec.matching("create_buffer").empty());
  EXPECT_EQ(rec.matching("draw").size(), 2u);

  // Many rectangles: the buffer doubles until they fit (200 x 192 bytes = 38400 -> 65536).
  rec.commands.clear();
  // Without text, all the rectangles fall into a single draw of 200 x 6 = 1200 vertices. Doubling
  // from 4096 passes 32768, still too small for 38400, and stops at 65536. Only the buffer whose
  // turn it is grows, hence one creation.
  o.texts.clear();
  o.rects->assign(200, {0, 0, 1, 1, 0xFFFFFFFFu});
  ASSERT_TRUE(gui->render(*device, target, o));
  EXPECT_EQ(rec.matching("create_buffer"),
            (std::vector<std::string>{"create_buffer \"gui vertices\" 65536 usage 6"}));
  EXPECT_EQ(rec.matching("draw"), (std::vector<std::string>{"draw 1200 instances 1 first 0"}));

  // Nothing to draw: no pass at all.
  rec.commands.clear();
  // With the texts already cleared, this leaves the overlay with no content, and even the submit
  // is skipped.
  o.rects.reset();
  ASSERT_TRUE(gui->render(*device, target, o));
  EXPECT_TRUE(rec.commands.empty());
}

// ---- The same vocabulary on the GPU -----------------------------------------------------------

constexpr const char* kQuadVertex = R"(#version 450 core
layout(std430, binding = 16) readonly buffer Corners { vec2 corners[]; };
out vec2 v_uv;
void main() {
  vec2 p = corners[gl_VertexID];
  v_uv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Bindings 0 and 1 here are the slots of the entries in group 0, the "frame" group of the test
// below.
constexpr const char* kTintFragment = R"(#version 450 core
layout(std140, binding = 0) uniform Tint { vec4 tint; };
layout(binding = 1) uniform sampler2D u_texture;
in vec2 v_uv;
out vec4 o_colour;
void main() { o_colour = texture(u_texture, v_uv) * tint; }
)";

TEST(GpuVocabulary, UniformStorageAndSampledBindingsReachTheShaders) {
  auto g = bv_render::testing::headless_gpu();
  ASSERT_TRUE(g) << g.error();
  // Borrowed from g, which has to stay alive for as long as the device is used.
  Device& device = *g->device;
  auto pipeline = device.create_pipeline("tint", kQuadVertex, kTintFragment);
  ASSERT_TRUE(pipeline) << pipeline.error();

  // Two triangles covering the target.
  const float corners[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
  // The vertex shader fetches its corners by gl_VertexID instead of through vertex attributes. A
  // std430 vec2 array is packed at 8 bytes per element, so the 12 floats can be copied as they
  // are; std140 would need 16 bytes per element.
  auto quad = *device.create_buffer({"corners", sizeof corners, usage::storage | usage::copy_dst});
  ASSERT_TRUE(device.write_buffer(quad, 0, {reinterpret_cast<const std::uint8_t*>(corners), sizeof corners}));
  const float tint[] = {1.0f, 0.5f, 1.0f, 1.0f};
  // The block reads a single vec4, so only the first 16 of the 256 bytes are filled.
  auto tint_buffer = *device.create_buffer({"tint", 256, usage::uniform | usage::copy_dst});
  ASSERT_TRUE(device.write_buffer(tint_buffer, 0, {reinterpret_cast<const std::uint8_t*>(tint), sizeof tint}));
  // A 2 x 1 texture, left texel red, right texel blue, sampled with nearest filtering.
  auto texture = *device.create_texture({"pair", 2, 1, 1, 1, TextureFormat::rgba8_unorm, TextureDimension::d2});
  const std::uint8_t texels[] = {200, 100, 0, 255, 0, 100, 200, 255};
  ASSERT_TRUE(device.write_texture(texture, 0, 0, texels));
  auto sampler = *device.create_sampler({});

  const BindGroupEntry frame_entries[] = {BindGroupEntry::uniform(0, tint_buffer),
                                          BindGroupEntry::sampled(1, texture, sampler)};
  auto frame = device.create_bind_group("frame", frame_entries);
  ASSERT_TRUE(frame) << frame.error();
  // Slot 0 of group 1 reaches the shader as binding 16: each group takes 16 binding numbers, which
  // also explains why slot 16 is refused in the checks above.
  const BindGroupEntry vertex_entry = BindGroupEntry::storage(0, quad);
  auto vertices = *device.create_bind_group("vertices", {&vertex_entry, 1});

  auto target = *render_target(device, "out", 8, 4, TextureFormat::rgba8_unorm);
  {
    // Clearing to all zeros, alpha included, makes untouched pixels distinct from drawn ones,
    // whose alpha is 255.
    auto pass = *device.begin_render_pass(target, ClearColor{0, 0, 0, 0}, "tint");
    pass.set_pipeline(*pipeline);
    pass.set_bind_group(0, *frame);
    pass.set_bind_group(1, vertices);
    pass.set_scissor(0, 0, 8, 2);  // the top half only
    pass.draw(6);
  }
  auto bytes = read_rgba(device, target, 8, 4);
  ASSERT_TRUE(bytes) << bytes.error();
  // Rows are 8 pixels of 4 bytes, top row first: pixel (6, 1) starts at byte (8 + 6) * 4 = 56. The
  // bytes are widened to int so that a failure prints numbers rather than characters.
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * 8 + x) * 4;
    return std::vector<int>{(*bytes)[i], (*bytes)[i + 1], (*bytes)[i + 2], (*bytes)[i + 3]};
  };
  // Pixel 1 has its centre at u = 1.5 / 8 = 0.1875, in the left texel; pixel 6 lies at 0.8125, in
  // the right one. Nearest filtering keeps the two colours unmixed, and the tint takes green from
  // 100 to 50.
  EXPECT_EQ(at(1, 0), (std::vector<int>{200, 50, 0, 255}));   // left texel, green halved
  EXPECT_EQ(at(6, 1), (std::vector<int>{0, 50, 200, 255}));   // right texel
  EXPECT_EQ(at(1, 3), (std::vector<int>{0, 0, 0, 0}));        // outside the scissor
}

}  // namespace
