/*
 * Shrinks a texture by a whole factor on the GPU, averaging decoded values instead of stored bytes
 * and then encoding the mean again. Creation does the lasting work once: it uploads the lookup
 * tables and builds a pipeline with the factor compiled in. Each draw then checks the sizes, binds
 * its source and fills the target in one pass.
 */
#include "bv_render/render/shrink.hpp"

#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/render/shader.hpp"
#include "bv_render/render/upload.hpp"

namespace bv_render::render::shrink {

namespace {

// The source is read as its stored bytes (no sRGB decoding) and each byte decoded through the
// table. The mean's byte is guessed through the power and moved by one to the largest threshold
// at or below the mean, where the CPU's table search ends; every read is unconditional, since a
// software rasteriser runs both sides of a branch.
constexpr std::string_view kShrinkFragment = R"glsl(
layout(binding = 0) uniform sampler2D picture;
layout(binding = 1) uniform sampler2D tables;
layout(location = 0) out vec4 out_colour;

float decoded(float v) { return texelFetch(tables, ivec2(int(v * 255.0 + 0.5), 0), 0).r; }

float encoded(float m) {
  int g = clamp(int(pow(m, 0.45454544) * 255.0 + 0.5), 0, 255);
  float above = texelFetch(tables, ivec2(min(g + 1, 255), 1), 0).r;
  float at = texelFetch(tables, ivec2(g, 1), 0).r;
  int i = g < 255 && above <= m ? g + 1 : at > m ? g - 1 : g;
  return float(i) / 255.0;
}

void main() {
  // Read at texel centres through the sampler, whose state (unlike a fetch's) skips the decoding.
  vec2 texel = 1.0 / vec2(textureSize(picture, 0));
  vec2 at = floor(gl_FragCoord.xy) * float(FACTOR) + 0.5;
  vec3 sum = vec3(0.0);
  for (int dy = 0; dy < FACTOR; ++dy) {
    for (int dx = 0; dx < FACTOR; ++dx) {
      vec3 v = textureLod(picture, (at + vec2(dx, dy)) * texel, 0.0).rgb;
      sum += vec3(decoded(v.r), decoded(v.g), decoded(v.b));
    }
  }
  vec3 m = max(sum / float(FACTOR * FACTOR), vec3(0.0));
  out_colour = vec4(encoded(m.r), encoded(m.g), encoded(m.b), 1.0);
}
)glsl";

}  // namespace

// The factor sets the shader's loop bounds and is also kept in the object, so the size check in
// draw() agrees with what the shader reads. At 4, each target pixel averages 16 source texels.
tl::expected<GammaShrink, std::string> GammaShrink::create(gpu::Device& device, std::uint32_t factor) {
  if (factor < 1 || factor > 4) return tl::unexpected(fmt::format("shrink: factor {} is not 1 to 4", factor));
  const auto& gamma = upload::mip_tables().gamma;
  std::vector<float> rows(gamma.decode.begin(), gamma.decode.end());
  // Order matters: the shader fetches decoded values from row 0 and thresholds from row 1. A mean
  // of 0.5, for example, guesses byte 186 and compares the thresholds at 186 and 187.
  rows.insert(rows.end(), gamma.thresholds.at.begin(), gamma.thresholds.at.end());
  std::vector<std::uint8_t> bytes(rows.size() * sizeof(float));
  std::memcpy(bytes.data(), rows.data(), bytes.size());
  gpu::Texture tables = BV_TRY(device.create_texture(
      {"shrink tables", 256, 2, 1, 1, gpu::TextureFormat::r32_float, gpu::TextureDimension::d2}));
  BV_TRY(device.write_texture(tables, 0, 0, bytes));
  // The shader body goes in as an argument, not as part of the format string, so fmt leaves its
  // braces alone. FACTOR has to be defined ahead of the body that uses it.
  const std::string fragment =
      fmt::format("#version 450\n#define FACTOR {}\n{}", factor, kShrinkFragment);
  const std::string vertex = shader::source(shader::Entry::vs_blit);
  gpu::PipelineDesc d;
  d.label = "shrink";
  d.vertex_glsl = vertex;
  d.fragment_glsl = fragment;
  gpu::Pipeline pipeline = BV_TRY(device.create_pipeline(d));
  gpu::SamplerDesc s;
  s.label = "shrink";
  // The shader recovers the stored byte as v * 255 and decodes it by table. With sampler decoding
  // on, byte 128 of an sRGB texture would arrive as about 0.216 and look up entry 55.
  s.srgb_decode = false;
  gpu::Sampler sampler = BV_TRY(device.create_sampler(s));
  return GammaShrink(std::move(pipeline), std::move(tables), std::move(sampler), factor);
}

tl::expected<void, std::string> GammaShrink::draw(gpu::Device& device, const gpu::Texture& source,
                                                  const gpu::Texture& target) const {
  // The products are widened to 64 bits so that they cannot wrap. A source may be larger than
  // needed: width 101 at factor 2 accepts a target of 50 and leaves column 100 unread, while 51 is
  // refused.
  if (std::uint64_t{target.width()} * factor_ > source.width() ||
      std::uint64_t{target.height()} * factor_ > source.height()) {
    return tl::unexpected(fmt::format("shrink: {} x {} is not {} x {} shrunk by {}", source.width(), source.height(),
                                      target.width(), target.height(), factor_));
  }
  // Slots 0 and 1 match picture and tables in the shader. The tables can share the sampler because
  // texelFetch ignores its filtering.
  const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::sampled(0, source, sampler_),
                                         gpu::BindGroupEntry::sampled(1, tables_, sampler_)};
  const gpu::BindGroup group = BV_TRY(device.create_bind_group("shrink", entries));
  auto pass = BV_TRY(device.begin_render_pass(target, std::nullopt, "shrink"));
  // The viewport spans the whole target, so gl_FragCoord gives the target pixel from which the
  // shader works out its source block.
  pass.set_viewport(0, 0, target.width(), target.height());
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group);
  pass.draw(3);
  return {};
}

}  // namespace bv_render::render::shrink
