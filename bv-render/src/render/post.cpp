/*
 * Turns a rendered scene and its depth into the final picture through a chain of full-screen
 * triangles: a bloom pyramid, half-size ambient occlusion and a composite. Post::create compiles
 * the pipelines, Post::ensure makes the textures and passes for a given size, and Post::run draws
 * them; it does nothing until ensure has made the targets. Bloom runs before occlusion because the
 * occlusion's blur packs both into one texture for the composite. The stages share one uniform
 * layout, filled by Post::uniform, with the texel size set per pass.
 */
#include "bv_render/post.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bv_base/result.hpp"

namespace bv_render::post {

namespace {

// The block is nine vec4 (144 bytes in std140) and has to match PostUniform, which is uploaded as
// raw bytes. Post::uniform sets params to bloom strength, soft clip switch, occlusion strength and
// sample count, and proj to near, far and the two half-angle tangents. linear_depth maps 0 to the
// near plane and 1 to the far plane; view_position looks down -z with v growing downwards. haze
// rises fast and then levels off: 0.5 gives 0.75.
constexpr std::string_view kPostCommon = R"glsl(#version 450
layout(std140, binding = 0) uniform PostBlock {
  vec4 params;
  vec4 proj;
  vec4 texel;
  vec4 extra;
  vec4 fog;
  vec4 up;
  vec4 vols[3];
} u;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;

float linear_depth(float d) {
  float n = u.proj.x;
  float f = u.proj.y;
  return n * f / (f + d * (n - f));
}

vec3 view_position(vec2 uv, float l) {
  return vec3((uv.x * 2.0 - 1.0) * u.proj.z * l, (1.0 - 2.0 * uv.y) * u.proj.w * l, -l);
}

float haze(float t) {
  float c = clamp(t, 0.0, 1.0);
  return 1.0 - (c - 1.0) * (c - 1.0);
}
)glsl";

// Bindings of the "post" layout; the SSAO pass declares its own.
constexpr std::string_view kPostBindings = R"glsl(
layout(binding = 1) uniform sampler2D src;
layout(binding = 3) uniform sampler2D depth;
layout(binding = 4) uniform sampler2D ao_tex;
layout(binding = 5) uniform sampler2D bloom_tex;
)glsl";

// Needs no vertex buffer: indices 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), one triangle that
// covers the whole viewport. v is flipped so that 0 is the top row.
constexpr std::string_view kFullVertex = R"glsl(#version 450
layout(location = 0) out vec2 v_uv;
void main() {
  int i = gl_VertexID;
  vec2 q = vec2(float((i << 1) & 2), float(i & 2)) * 2.0 - 1.0;
  gl_Position = vec4(q, 0.0, 1.0);
  v_uv = vec2(q.x * 0.5 + 0.5, 0.5 - q.y * 0.5);
}
)glsl";

// The scene's fog at the view position v: distance haze and the first FOG_BANDS height bands, the
// same fog as the scene's own.
constexpr std::string_view kFog = R"glsl(
float fog_of(vec3 v) {
  float d = length(v);
  float h = d >= u.texel.w ? 1.0 : haze((d - u.fog.x) / max(u.texel.w - u.fog.x, 1.0));
  float za = u.fog.y;
  float zb = u.fog.y + dot(v, u.up.xyz);
  float z0 = min(za, zb);
  float z1 = max(za, zb);
  float bands = 0.0;
  for (int b = 0; b < FOG_BANDS; ++b) {
    vec4 band = u.vols[b];
    float level = (z0 >= band.y && z0 <= band.z) ? d : 0.0;
    float span = d * max(min(z1, band.z) - max(z0, band.y), 0.0) / max(z1 - z0, 0.0001);
    float inside = (z1 - z0 < 0.01) ? level : span;
    bands += band.x > 0.0 ? inside / band.x : 0.0;
  }
  return clamp(h + bands, 0.0, 1.0);
}
)glsl";

// The occlusion at half size, straight from the scene's depth: each pixel stands for the nearest
// of its 2 x 2 scene texels (one gather), each sample reads the one scene texel it falls on; a
// depth of 1 is sky, never occluded and never an occluder.
constexpr std::string_view kSsao = R"glsl(
float linear_at(ivec2 p) {
  float d = texelFetch(depth, p, 0).r;
  return d >= 1.0 ? -1.0 : linear_depth(d);
}
void main() {
  ivec2 size = textureSize(depth, 0);
  // The corner the pixel's 2 x 2 texels share: the gather's footprint is exactly those four.
  vec4 block = textureGather(depth, (floor(gl_FragCoord.xy) * 2.0 + 1.0) / vec2(size));
  float nearest = min(min(block.x, block.y), min(block.z, block.w));
  if (nearest >= 1.0) {
    out_colour = vec4(1.0);
    return;
  }
  float l = linear_depth(nearest);
  vec3 pos = view_position(v_uv, l);
  vec3 n = normalize(cross(dFdx(pos), dFdy(pos)));
  if (dot(n, pos) > 0.0) n = -n;
  float radius = u.texel.z;
  float r = min(radius / (2.0 * u.proj.w * l), 0.1);
  float aspect = u.proj.w / u.proj.z;
  vec2 px = gl_FragCoord.xy;
  float noise = fract(52.9829189 * fract(0.06711056 * px.x + 0.00583715 * px.y));
  float angle = 6.2831853 * noise;
  vec2 d = vec2(cos(angle), sin(angle));
  const float c = cos(2.39996);
  const float s = sin(2.39996);
  int samples = int(u.params.w);
  float occlusion = 0.0;
  for (int k = 0; k < samples; ++k) {
    float t = (float(k) + 0.5) / float(samples);
    vec2 offset = vec2(d.x * aspect, d.y) * r * t;
    vec2 suv = v_uv + offset;
    ivec2 q = clamp(ivec2(floor(suv * vec2(size))), ivec2(0), size - 1);
    float sd = linear_at(q);
    vec3 v = view_position((vec2(q) + 0.5) / vec2(size), sd) - pos;
    float v2 = dot(v, v);
    if (v2 < 4.0 * radius * radius && sd > 0.0) {
      occlusion += max(dot(v, n) - (0.05 + 0.004 * l), 0.0) / (v2 + 0.05);
    }
    d = vec2(d.x * c - d.y * s, d.x * s + d.y * c);
  }
  float ao = max(1.0 - u.params.z * 2.0 * occlusion / float(max(samples, 1)), 0.0);
  float D = u.texel.w;
  float fade = 1.0 - smoothstep(0.35 * D, 0.6 * D, l);
  ao = mix(1.0, ao, fade);
  // Fog hides the occlusion: fully fogged ground gets none. Reckoned here, at half resolution
  // from the nearest of each 2 x 2 pixels, the composite reads no depth.
  ao = mix(ao, 1.0, fog_of(pos));
  out_colour = vec4(ao, ao, ao, 1.0);
}
)glsl";

// The occlusion blurred over the 3 x 3 texels around each pixel, which hold about every turn of
// the samples' per-pixel rotation, read in four gathers (each the 2 x 2 texels at one corner of
// the pixel's own; a gather returns (i0, j1), (i1, j1), (i1, j0), (i0, j0)). Beside it the bloom
// (already weighed by its strength): the composite reads both in one tap.
constexpr std::string_view kSsaoBlur = R"glsl(
void main() {
  vec2 h = 0.5 * u.texel.xy;
  vec4 low = textureGather(src, v_uv - h);                  // (-1, 0) (0, 0) (0, -1) (-1, -1)
  vec4 high = textureGather(src, v_uv + h);                 // (0, 1) (1, 1) (1, 0)
  vec4 right = textureGather(src, v_uv + vec2(h.x, -h.y));  // z: (1, -1)
  vec4 left = textureGather(src, v_uv + vec2(-h.x, h.y));   // x: (-1, 1)
  float ao = (low.x + low.y + low.z + low.w + high.x + high.y + high.z + right.z + left.x) / 9.0;
  vec3 bloom = u.params.x > 0.0 ? textureLod(bloom_tex, v_uv, 0.0).rgb * u.params.x : vec3(0.0);
  out_colour = vec4(bloom, ao);
}
)glsl";

// Each tap is bilinear, so a tap on a corner shared by four texels averages all four. With an
// offset of one source texel and sizes that divide evenly, the four taps cover a 4 x 4 block of
// the source with equal weight.
constexpr std::string_view kFourTaps = R"glsl(
vec4 four_taps(vec2 t) {
  return 0.25 * (textureLod(src, v_uv + vec2(t.x, t.y), 0.0) + textureLod(src, v_uv + vec2(-t.x, t.y), 0.0) +
                 textureLod(src, v_uv + vec2(t.x, -t.y), 0.0) + textureLod(src, v_uv + vec2(-t.x, -t.y), 0.0));
}
)glsl";

// Keeps what is brighter than 1, judged by the largest channel, with a soft start between 0.9 and
// 1.1. A brightness of 0.9 gives weight 0, 1.0 gives 0.025 and 2.0 gives 0.5. Scaling the whole
// colour by one weight keeps its hue, and the 0.0001 avoids a division by zero on black.
constexpr std::string_view kBloomPre = R"glsl(
void main() {
  vec3 c = four_taps(u.texel.xy).rgb;
  float lum = max(c.r, max(c.g, c.b));
  const float knee = 0.1;
  float soft = clamp(lum - 1.0 + knee, 0.0, 2.0 * knee);
  float w = max(soft * soft / (4.0 * knee), lum - 1.0) / max(lum, 0.0001);
  out_colour = vec4(c * w, 1.0);
}
)glsl";

// The offset comes from the caller as half a target texel, which is one texel of the level twice
// as large.
constexpr std::string_view kBloomDown = R"glsl(
void main() { out_colour = vec4(four_taps(u.texel.xy).rgb, 1.0); }
)glsl";

// The smaller level, upsampled through four bilinear taps 0.7071 of its texels off the pixel
// diagonally: as wide a blur (per axis) as a 3 x 3 tent of nine, for less than half the reads.
constexpr std::string_view kBloomUp = R"glsl(
void main() {
  vec2 t = u.texel.xy * 0.7071;
  vec3 c = textureLod(src, v_uv + vec2(t.x, t.y), 0.0).rgb + textureLod(src, v_uv + vec2(-t.x, t.y), 0.0).rgb +
           textureLod(src, v_uv + vec2(t.x, -t.y), 0.0).rgb + textureLod(src, v_uv + vec2(-t.x, -t.y), 0.0).rgb;
  out_colour = vec4(c * 0.25, 1.0);
}
)glsl";

constexpr std::string_view kComposite = R"glsl(
vec3 soft_clip(vec3 x) {
  const float k = 0.8;
  return min(x, vec3(k)) + (1.0 - k) * (1.0 - exp(-max(x - k, vec3(0.0)) / (1.0 - k)));
}

void main() {
#if SAME_SIZE
  // The picture has the viewport's size: each pixel reads its own texel, no filter.
  vec4 c = texelFetch(src, ivec2(v_uv * vec2(textureSize(src, 0))), 0);
#else
  vec4 c = textureLod(src, v_uv, 0.0);
#endif
#if OCCLUSION
  // The blurred occlusion in alpha, the weighed bloom (or 0) in colour.
  vec4 m = textureLod(ao_tex, v_uv, 0.0);
  c.rgb = c.rgb * m.a + m.rgb;
#else
  if (u.params.x > 0.0) c.rgb += textureLod(bloom_tex, v_uv, 0.0).rgb * u.params.x;
#endif
  if (u.params.y > 0.0) c.rgb = soft_clip(c.rgb);
  out_colour = c;
}
)glsl";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// The occlusion stage evaluating the first `fog_bands` fog bands: one of visible distance 0 adds
// nothing, and the software rasteriser would run every step of a loop to a count read at run time.
std::string ssao_fragment(std::uint32_t fog_bands) {
  // The order matters: #version has to come first, haze before the fog code that calls it, and
  // FOG_BANDS before the loop that uses it. The cap of 3 is the length of vols; with 0 bands the
  // loop does not run and only the distance haze is left.
  return join({kPostCommon, kPostBindings, fmt::format("#define FOG_BANDS {}\n", std::min(fog_bands, 3u)), kFog, kSsao});
}

// Every stage shares the full-screen vertex shader and differs in fragment text and blend. The
// label is added to the error so that a failed compile names its stage.
[[nodiscard]] tl::expected<gpu::Pipeline, std::string> post_pipeline(gpu::Device& device, std::string_view label,
                                                                     const std::string& fragment, gpu::Blend blend) {
  gpu::PipelineDesc d;
  d.label = label;
  d.vertex_glsl = kFullVertex;
  d.fragment_glsl = fragment;
  d.blend = blend;
  auto p = device.create_pipeline(d);
  if (!p) return tl::unexpected(fmt::format("post.wgsl ({}): {}", label, p.error()));
  return p;
}

// Rounds down but stays at 1 or more, so 135 becomes 67 and 1 stays 1; a texture cannot have a
// size of 0. Post::ensure sizes the levels with it and Post::run works out source sizes with it,
// so the two have to agree.
std::uint32_t half(std::uint32_t v) { return std::max<std::uint32_t>(v / 2, 1); }

}  // namespace

// Red is the lowest byte and alpha the highest: 0xFF000000 is opaque black.
tl::expected<gpu::Texture, std::string> pixel(gpu::Device& device, std::string_view label, std::uint32_t rgba) {
  gpu::Texture t = BV_TRY(device.create_texture({label, 1, 1, 1, 1, gpu::TextureFormat::rgba8_unorm, gpu::TextureDimension::d2}));
  const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(rgba), static_cast<std::uint8_t>(rgba >> 8),
                                          static_cast<std::uint8_t>(rgba >> 16), static_cast<std::uint8_t>(rgba >> 24)};
  BV_TRY(device.write_texture(t, 0, 0, bytes));
  return t;
}

// Level 0 is all zeros, which makes the occlusion strength 0; levels above 2 count as 2.
SsaoLevel ssao_level(std::uint8_t level) noexcept {
  if (level == 1) return {3.0f, 8.0f, 3.2f};
  if (level >= 2) return {3.5f, 12.0f, 3.4f};
  return {0.0f, 0.0f, 0.0f};
}

// All stages are compiled whatever the extras say; for the pipelines, extras only decide whether
// the composite reads the occlusion texture. Which textures and passes exist is settled later, in
// Post::ensure.
tl::expected<Post, std::string> Post::create(gpu::Device& device, gpu::TextureFormat, const Extras& extras,
                                             std::uint32_t fog_bands) {
  const std::uint32_t bands = std::min(fog_bands, 3u);
  gpu::SamplerDesc s;
  s.label = "post";
  s.mag_filter = s.min_filter = gpu::FilterMode::linear;
  s.mipmap_filter = gpu::FilterMode::nearest;
  gpu::Sampler sampler = BV_TRY(device.create_sampler(s));
  const std::string common = join({kPostCommon, kPostBindings});
  const auto make = [&](std::string_view label, std::initializer_list<std::string_view> body,
                        gpu::Blend blend = gpu::Blend::replace) {
    std::string text = common;
    for (std::string_view b : body) text += b;
    return post_pipeline(device, label, text, blend);
  };
  gpu::Pipeline ssao = BV_TRY(post_pipeline(device, "fs_ssao", ssao_fragment(bands), gpu::Blend::replace));
  gpu::Pipeline blur = BV_TRY(make("fs_ssao_blur", {kSsaoBlur}));
  gpu::Pipeline pre = BV_TRY(make("fs_bloom_pre", {kFourTaps, kBloomPre}));
  gpu::Pipeline down = BV_TRY(make("fs_bloom_down", {kFourTaps, kBloomDown}));
  // Adds to the level it draws into, which still holds its own downsampled picture. Post::run
  // therefore must not clear that level first.
  gpu::Pipeline up = BV_TRY(make("fs_bloom_up", {kBloomUp}, gpu::Blend::add));
  // With the occlusion on, the composite reads it and the bloom from one picture.
  const std::string occlusion = fmt::format("#define OCCLUSION {}\n", extras.ssao > 0 ? 1 : 0);
  // Two size variants times two blends make the four composites; Post::run picks one per call from
  // the target's size and its over flag.
  const std::string scaled = occlusion + "#define SAME_SIZE 0\n", same = occlusion + "#define SAME_SIZE 1\n";
  gpu::Pipeline composite = BV_TRY(make("fs_composite", {scaled, kComposite}));
  gpu::Pipeline over = BV_TRY(make("fs_composite", {scaled, kComposite}, gpu::Blend::premultiplied_over));
  gpu::Pipeline composite_same = BV_TRY(make("fs_composite", {same, kComposite}));
  gpu::Pipeline over_same = BV_TRY(make("fs_composite", {same, kComposite}, gpu::Blend::premultiplied_over));
  // Neutral inputs for stages that are off: black adds no bloom, and white multiplies by 1.
  gpu::Texture black = BV_TRY(pixel(device, "post dummy", 0xFF000000u));
  gpu::Texture white = BV_TRY(pixel(device, "post dummy ao", 0xFFFFFFFFu));
  // The pipelines are passed by position and share one type, so a swapped pair would still
  // compile.
  Post post(std::move(sampler), render::setup::hdr_format(device),
            Pipelines{std::move(ssao), std::move(blur), std::move(pre), std::move(down),
                      std::move(up), std::move(composite), std::move(over), std::move(composite_same),
                      std::move(over_same)},
            std::move(black), std::move(white), extras);
  // Has to record the count the occlusion shader was built with, because set_fog_bands compares
  // against it to skip a rebuild.
  post.fog_bands_ = bands;
  return post;
}

// The count is capped before the comparison, so going from 3 to 5 rebuilds nothing. If the compile
// fails, the old pipeline and the old count both stay in place. Only the occlusion stage contains
// fog code, so no other pipeline is touched.
tl::expected<void, std::string> Post::set_fog_bands(gpu::Device& device, std::uint32_t fog_bands) {
  const std::uint32_t bands = std::min(fog_bands, 3u);
  if (bands == fog_bands_) return {};
  pipelines_.ssao = BV_TRY(post_pipeline(device, "fs_ssao", ssao_fragment(bands), gpu::Blend::replace));
  fog_bands_ = bands;
  return {};
}

// Needs targets_ to be set, as it binds the scene depth from there. The Pass keeps a plain pointer
// to its target, so that texture must neither move nor die before the pass. Each pass owns a
// uniform buffer, so passes with different texel sizes in one frame do not overwrite each other's
// values.
tl::expected<Pass, std::string> Post::make_pass(gpu::Device& device, const gpu::Texture& target,
                                                const gpu::Texture& src, const gpu::Texture* bloom) {
  gpu::Buffer uniform = BV_TRY(device.create_buffer(
      {"post", sizeof(PostUniform), gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst}));
  const gpu::BindGroupEntry entries[] = {
      gpu::BindGroupEntry::uniform(0, uniform), gpu::BindGroupEntry::sampled(1, src, sampler_),
      gpu::BindGroupEntry::sampled(3, targets_->depth, sampler_), gpu::BindGroupEntry::sampled(4, white_, sampler_),
      gpu::BindGroupEntry::sampled(5, bloom ? *bloom : black_, sampler_)};
  gpu::BindGroup group = BV_TRY(device.create_bind_group("post", entries));
  return Pass{std::move(group), std::move(uniform), &target, target.width(), target.height()};
}

// Returns at once if the size is unchanged; otherwise everything that depends on the size is
// rebuilt. A width or height of 0 counts as 1.
tl::expected<void, std::string> Post::ensure(gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                             const gpu::Sampler& glass_sampler) {
  const std::uint32_t w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
  if (targets_ && targets_->width == w && targets_->height == h) return {};
  // The old textures go before the new ones are made, so the two sizes are not held at the same
  // time.
  targets_.reset();
  const auto texture = [&](std::string_view label, std::uint32_t tw, std::uint32_t th, gpu::TextureFormat f) {
    return device.create_texture({label, tw, th, 1, 1, f, gpu::TextureDimension::d2});
  };
  gpu::Texture hdr = BV_TRY(texture("hdr scene", w, h, hdr_format_));
  gpu::Texture depth = BV_TRY(texture("post depth", w, h, render::setup::kDepthFormat));
  gpu::Buffer composite_uniform = BV_TRY(device.create_buffer(
      {"post", sizeof(PostUniform), gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst}));
  // The composite group is filled in below, once the inputs exist.
  auto t = std::make_unique<Targets>(Targets{std::move(hdr), std::move(depth), {}, {}, {}, {}, {}, {}, {}, {},
                                             std::move(composite_uniform), std::nullopt, w, h, {1, 1}, {1, 1}});
  // Stored before any pass is built, because make_pass reads targets_->depth. The targets live on
  // the heap, so the addresses the passes keep stay valid.
  targets_ = std::move(t);
  Targets& tg = *targets_;
  if (extras_.glass_jar) {
    tg.glass_behind = BV_TRY(texture("glass behind", w, h, hdr_format_));
    const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::sampled(0, *tg.glass_behind, glass_sampler)};
    tg.glass_group = BV_TRY(device.create_bind_group("glass behind", entries));
  }
  const gpu::Texture* bloom = &black_;
  if (extras_.hdr) {
    tg.bloom_levels.reserve(4);
    // Bloom starts at a quarter of the scene and halves three times: 1920 x 1080 gives 480 x 270,
    // 240 x 135, 120 x 67 and 60 x 33.
    std::uint32_t lw = std::max<std::uint32_t>(w / 4, 1), lh = std::max<std::uint32_t>(h / 4, 1);
    // All four levels are in the vector before the first pass takes the address of one.
    for (int i = 0; i < 4; ++i) {
      tg.bloom_levels.push_back(BV_TRY(texture("bloom", lw, lh, hdr_format_)));
      lw = half(lw);
      lh = half(lh);
    }
    tg.bloom_pre = BV_TRY(make_pass(device, tg.bloom_levels[0], tg.hdr_scene));
    for (std::size_t i = 1; i < 4; ++i) {
      tg.bloom_down.push_back(BV_TRY(make_pass(device, tg.bloom_levels[i], tg.bloom_levels[i - 1])));
    }
    // Runs from the smallest level up: 3 into 2, 2 into 1, 1 into 0. Level 0 ends up holding the
    // sum of all levels and is the one read afterwards. The unsigned index stops at 0 and does not
    // wrap.
    for (std::size_t i = 3; i >= 1; --i) {
      tg.bloom_up.push_back(BV_TRY(make_pass(device, tg.bloom_levels[i - 1], tg.bloom_levels[i])));
    }
    bloom = &tg.bloom_levels[0];
    tg.bloom_texel = {1.0f / static_cast<float>(tg.bloom_levels[0].width()),
                      1.0f / static_cast<float>(tg.bloom_levels[0].height())};
  }
  const gpu::Texture* ao = &white_;
  if (extras_.ssao > 0) {
    // The occlusion pass reads the scene's depth; the blur adds the bloom beside the occlusion.
    const std::uint32_t hw = half(w), hh = half(h);
    tg.ssao_textures.reserve(2);
    tg.ssao_textures.push_back(BV_TRY(texture("ssao", hw, hh, gpu::TextureFormat::r8_unorm)));
    // Holds the bloom in colour beside the occlusion in alpha, and bloom can exceed 1, hence a
    // float format. The unblurred occlusion is a single value from 0 to 1 and fits in 8 bits.
    tg.ssao_textures.push_back(BV_TRY(texture("ssao blurred", hw, hh, gpu::TextureFormat::rgba16_float)));
    // The occlusion shader reads only depth, but the shared bindings still need a source, so black
    // fills the slot.
    tg.ssao.push_back(BV_TRY(make_pass(device, tg.ssao_textures[0], black_)));
    tg.ssao.push_back(BV_TRY(make_pass(device, tg.ssao_textures[1], tg.ssao_textures[0], bloom)));
    ao = &tg.ssao_textures[1];
    tg.composite_texel = {1.0f / static_cast<float>(hw), 1.0f / static_cast<float>(hh)};
  }
  // Built last, when ao and bloom point at either the real textures or the neutral pixels.
  const gpu::BindGroupEntry entries[] = {
      gpu::BindGroupEntry::uniform(0, tg.composite_uniform), gpu::BindGroupEntry::sampled(1, tg.hdr_scene, sampler_),
      gpu::BindGroupEntry::sampled(3, tg.depth, sampler_), gpu::BindGroupEntry::sampled(4, *ao, sampler_),
      gpu::BindGroupEntry::sampled(5, *bloom, sampler_)};
  tg.composite_group = BV_TRY(device.create_bind_group("post composite", entries));
  return {};
}

// Settings are clamped and then scaled: a bloom of 0.4 becomes 0.4 * 1.5 * 1.25 = 0.75. Without
// hdr the bloom strength is 0, which also makes Post::run skip the bloom passes. The two leading
// 1s in texel are placeholders that each pass replaces with its own texel size.
PostUniform Post::uniform(const PostView& view) const noexcept {
  PostUniform u;
  const SsaoLevel level = ssao_level(extras_.ssao);
  const float ssao_strength = std::clamp(extras_.ao_strength, 0.0f, 2.0f) * level.factor;
  const float bloom = extras_.hdr ? std::clamp(extras_.bloom, 0.0f, 1.0f) * 1.5f * 1.25f : 0.0f;
  u.params = {bloom, extras_.hdr ? 1.0f : 0.0f, ssao_strength, level.samples};
  u.proj = {view.near_plane, view.far_plane, view.tan_half_h, view.tan_half_v};
  u.texel = {1.0f, 1.0f, level.radius, view.visibility};
  if (targets_) u.extra = {targets_->bloom_texel[0], targets_->bloom_texel[1], 0.0f, 0.0f};
  // The fog code gets a point's height by adding the dot product of its view position and up to
  // the camera height stored here.
  u.fog = {view.fog_start, view.camera_z, 0.0f, 0.0f};
  u.up = {view.axes_z[0], view.axes_z[1], view.axes_z[2], 0.0f};
  u.vols = view.vols;
  return u;
}

// The uniform is taken by value, so setting the texel size leaves the caller's copy alone. With
// clear false the target keeps its contents, which additive passes need. If the render pass cannot
// begin, the stage is skipped.
void Post::run_pass(gpu::Device& device, const Pass& pass, const gpu::Pipeline& pipeline, PostUniform u,
                    std::array<float, 2> texel, bool clear) {
  u.texel[0] = texel[0];
  u.texel[1] = texel[1];
  (void)device.write_buffer(pass.uniform, 0, render::setup::bytes_of(u));
  auto rp = device.begin_render_pass(*pass.target, clear ? std::optional<gpu::ClearColor>({0, 0, 0, 1}) : std::nullopt,
                                     "post");
  if (!rp) return;
  rp->set_viewport(0, 0, pass.width, pass.height);
  rp->set_pipeline(pipeline);
  rp->set_bind_group(0, pass.bind_group);
  rp->draw(3);
}

// Calls mark, if given, after each group of passes with the name of that stage.
void Post::run(gpu::Device& device, const PostTarget& target, const PostView& view,
               const std::function<void(std::string_view)>& mark) {
  if (!targets_ || !target.view) return;
  Targets& tg = *targets_;
  const PostUniform base = uniform(view);
  const auto inverse = [](std::uint32_t w, std::uint32_t h, float scale) {
    return std::array<float, 2>{scale / static_cast<float>(w), scale / static_cast<float>(h)};
  };
  // The bloom first: the occlusion's blur carries it to the composite.
  if (base.params[0] > 0.0f && tg.bloom_pre) {
    // The step is one texel of the full-size scene, so at a quarter of its size the four taps
    // cover the 4 x 4 scene texels under each pixel.
    run_pass(device, *tg.bloom_pre, pipelines_.bloom_pre, base, inverse(tg.width, tg.height, 1), true);
    for (const Pass& p : tg.bloom_down) {
      run_pass(device, p, pipelines_.bloom_down, base, inverse(p.width, p.height, 0.5f), true);
    }
    for (const Pass& p : tg.bloom_up) {
      // The source is the next smaller level, so its size is half the target's: for a target 135
      // high the step is 1/67.
      run_pass(device, p, pipelines_.bloom_up, base, inverse(half(p.width), half(p.height), 1), false);
    }
    if (mark) mark("bloom");
  }
  // Both passes exist or neither does. The blur's input and output have the same size, so its step
  // is one texel of either.
  if (tg.ssao.size() == 2) {
    run_pass(device, tg.ssao[0], pipelines_.ssao, base, inverse(tg.ssao[0].width, tg.ssao[0].height, 1), true);
    run_pass(device, tg.ssao[1], pipelines_.ssao_blur, base, inverse(tg.ssao[1].width, tg.ssao[1].height, 1), true);
    if (mark) mark("ssao");
  }
  PostUniform u = base;
  u.texel[0] = tg.composite_texel[0];
  u.texel[1] = tg.composite_texel[1];
  (void)device.write_buffer(tg.composite_uniform, 0, render::setup::bytes_of(u));
  // The target is not cleared, so whatever lies outside the viewport rectangle stays, and the
  // "over" variants have a picture to blend with.
  auto rp = device.begin_render_pass(*target.view, std::nullopt, "post composite");
  if (rp) {
    rp->set_viewport(target.x, target.y, target.width, target.height);
    rp->set_scissor(target.x, target.y, target.width, target.height);
    // A picture drawn at the viewport's size is read texel for texel; a scaled one filtered.
    const bool same = tg.width == target.width && tg.height == target.height;
    rp->set_pipeline(target.over ? (same ? pipelines_.composite_over_same : pipelines_.composite_over)
                                 : (same ? pipelines_.composite_same : pipelines_.composite));
    rp->set_bind_group(0, *tg.composite_group);
    rp->draw(3);
  }
  if (mark) mark("composite");
}

}  // namespace bv_render::post
