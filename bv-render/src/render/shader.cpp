// The scene shader module in GLSL 4.50: the shared part and one body per entry point.
#include "bv_render/render/shader.hpp"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

namespace bv_render::render::shader {

namespace {

// Globals, the group-0 resources and the shared shading functions.
constexpr std::string_view kCommon = R"glsl(#version 450
layout(std140, binding = 0) uniform GlobalsBlock {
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

layout(binding = 1) uniform sampler2D alpha_lo;
layout(binding = 2) uniform sampler2D alpha_hi;
layout(binding = 3) uniform sampler2DArray materials;
layout(binding = 5) uniform sampler2D lightmap;
layout(binding = 6) uniform sampler2D detail_tex;
layout(binding = 8) uniform sampler2D shadow_atlas;
layout(binding = 9) uniform sampler2DArray terrain_normals;
layout(binding = 11) uniform sampler2D macro_tex;

struct Caster { vec4 center; vec4 dir; vec4 u; vec4 v; };
layout(std430, binding = 7) readonly buffer Casters { Caster casters[]; };

const float NORMAL_NEAR = 45.0;
const float NORMAL_FAR = 90.0;
const float RELIEF_GAIN = 3.0;

vec3 point_lights(vec3 p, vec3 n) {
  vec3 sum = vec3(0.0);
  uint count = min(uint(g.light_info.x), 16u);
  for (uint k = 0u; k < count; ++k) {
    vec4 pl = g.lights[2u * k];
    vec3 colour = g.lights[2u * k + 1u].rgb;
    vec3 d = pl.xyz - p;
    float d2 = dot(d, d);
    float q = d2 / (pl.w * pl.w);
    if (q < 1.0) {
      float f = (1.0 - q) * (1.0 - q);
      float nl = max(dot(n, d) / sqrt(max(d2, 0.0001)), 0.0);
      sum += colour * f * nl;
    }
  }
  return min(sum, vec3(1.0));
}

float relief(vec3 np, vec3 ng) {
  vec3 l = g.sun_dir.xyz;
  vec3 lh = l - ng * dot(l, ng);
  if (dot(lh, lh) < 0.0001) {
    vec3 f = vec3(0.57, 0.57, 0.0);
    lh = f - ng * dot(f, ng);
  }
  vec3 lr = normalize(normalize(lh) + 0.9 * ng);
  float k = 1.0 + (dot(np, lr) - dot(ng, lr)) * RELIEF_GAIN;
  float cavity = mix(1.0, clamp(dot(np, ng), 0.0, 1.0), 0.7);
  return clamp(k * cavity, 0.3, 1.8);
}

vec3 terrain_light(vec3 w) {
  vec2 grid = (w.xy - vec2(g.terrain.x)) / g.terrain.y;
  return texture(lightmap, grid / g.terrain.z).rgb;
}

vec3 to_linear(vec3 c) {
  vec3 lo = c / 12.92;
  vec3 hi = pow((c + 0.055) / 1.055, vec3(2.4));
  return mix(hi, lo, lessThanEqual(c, vec3(0.04045)));
}

float haze(float t) {
  float c = clamp(t, 0.0, 1.0);
  return 1.0 - (c - 1.0) * (c - 1.0);
}

// FOG_BANDS: how many of the three bands a stage evaluates; a scene's bands in use come first,
// and one of visible distance 0 adds nothing, so a stage built for the scene leaves those out.
#ifndef FOG_BANDS
#define FOG_BANDS 3
#endif

// Every band is evaluated and its share selected: no early return, no skipped loop step.
float fog_factor(vec3 w) {
  float d = distance(w, g.camera.xyz);
  float start = g.params.x;
  float visible = g.params.y;
  float h = d >= visible ? 1.0 : haze((d - start) / max(visible - start, 1.0));
  float z0 = min(g.camera.z, w.z);
  float z1 = max(g.camera.z, w.z);
  float bands = 0.0;
  for (int b = 0; b < FOG_BANDS; ++b) {
    vec4 v = g.fog_volumes[b];
    float level = (z0 >= v.y && z0 <= v.z) ? d : 0.0;
    float span = d * max(min(z1, v.z) - max(z0, v.y), 0.0) / max(z1 - z0, 0.0001);
    float inside = (z1 - z0 < 0.01) ? level : span;
    bands += v.x > 0.0 ? inside / max(v.x, 1e-6) : 0.0;
  }
  return clamp(h + bands, 0.0, 1.0);
}
)glsl";

// Shape resources (groups 1 to 3) and the posing shared by the shape and atlas stages.
constexpr std::string_view kShapeCommon = R"glsl(
layout(binding = 16) uniform sampler2DArray shape_colour;
layout(std430, binding = 18) readonly buffer Timeline { uint timeline[]; };
layout(binding = 19) uniform sampler2DArray shape_normals;
layout(std430, binding = 32) readonly buffer Poses { mat4 poses[]; };
layout(binding = 48) uniform sampler2D scene_behind;

const uint NOT_POSED = 0xFFFFFFFFu;

// The model matrix of the vertex: the instance's, times its object pose or skin.
mat4 pose_vertex(mat4 model, uvec4 pose, uint object, uint flags, uvec4 bones, vec4 weights) {
  if (pose.x == NOT_POSED) return model;
  mat4 p = poses[pose.x + object];
  if ((flags & 8u) != 0u) {
    mat4 skin = poses[pose.z + bones.x] * weights.x + poses[pose.z + bones.y] * weights.y +
                poses[pose.z + bones.z] * weights.z + poses[pose.z + bones.w] * weights.w;
    if (p[3][3] == 0.0) skin = mat4(0.0);
    return model * skin;
  }
  return model * p;
}
)glsl";

constexpr std::string_view kShapeInputs = R"glsl(
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in uint in_tl_start;
layout(location = 4) in uint in_tl_len;
layout(location = 5) in uint in_flags;
layout(location = 11) in uint in_object;
layout(location = 14) in uvec4 in_bones;
layout(location = 15) in vec4 in_weights;
layout(location = 6) in vec4 in_m0;
layout(location = 7) in vec4 in_m1;
layout(location = 8) in vec4 in_m2;
layout(location = 9) in vec4 in_m3;
layout(location = 10) in vec4 in_light;
layout(location = 12) in uvec4 in_pose;
)glsl";

constexpr std::string_view kTerrainVertex = R"glsl(
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_grid;
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec2 v_grid;
invariant gl_Position;
void main() {
  gl_Position = g.view_proj * vec4(in_position, 1.0);
  v_world = in_position;
  v_normal = in_normal;
  v_grid = in_grid;
}
)glsl";

// TERRAIN_TOP (1 to 4) of the eight materials are read at each point, the heaviest; with
// TERRAIN_REST (up to that many) the others of weight above 0 are read too. The software
// rasteriser runs both sides of every branch, so ground whose points blend at most one to four
// materials is drawn with a variant that reads no more: the weights left out are 0 there, and the
// colour is the same. TERRAIN_WEIGHED lists WEIGHED(i) for each material the weight maps weigh
// anywhere, in the order of their index; the others weigh 0 at every point and level, so they
// are never picked or read, and a weight map that holds none of them (WEIGHTS_LO, WEIGHTS_HI 0)
// is not read either.
// NORMAL_MAPS 0 leaves the normal-map reads out where the renderer has none. DETAIL_MAP 0 leaves
// the detail map out, for ground at least DETAIL_REACH from the camera, where its fade is 0 and
// its factor exactly 1. TERRAIN_BAKED reads
// the lit colour from the bake; POINT_LIGHTS 0 leaves the point lights out, for frames without
// any.
constexpr std::string_view kTerrainFragment = R"glsl(
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec2 v_grid;
layout(location = 0) out vec4 out_colour;
void main() {
#if TERRAIN_BAKED
  float fog = fog_factor(v_world);
  // The bake holds the lit colour: the blend times the macro factor and the lightmap, over the
  // bake's scale.
  vec3 lit = bake_colour(v_world.xy) * tb.bake_reach.y;
#if POINT_LIGHTS
  // Point lights light the colour before the lightmap: the bake's colour over the lightmap.
  vec3 colour = lit / max(terrain_light(v_world), vec3(1.0 / 255.0));
#endif
#else
  vec2 auv = (v_grid + 0.5) / g.params.z;
#if WEIGHTS_LO
  vec4 w0 = texture(alpha_lo, auv);
#else
  vec4 w0 = vec4(0.0);
#endif
#if WEIGHTS_HI
  vec4 w1 = texture(alpha_hi, auv);
#else
  vec4 w1 = vec4(0.0);
#endif
  vec2 muv = v_world.xy / g.params.w;
  vec2 mdx = dFdx(muv);
  vec2 mdy = dFdy(muv);
  vec3 baked = terrain_light(v_world);
  vec3 macro_c = texture(macro_tex, (v_world.xy - vec2(g.terrain.x)) / (g.terrain.y * g.terrain.z)).rgb * 2.0;
  // No early return in the fog: the reads below take the quad's derivatives. Fully fogged
  // ground is the fog's colour all the same.
  float fog = fog_factor(v_world);
  // The heaviest materials, read with the quad's derivatives; the rest with explicit gradients.
  float weights[8] = float[8](w0.x, w0.y, w0.z, w0.w, w1.x, w1.y, w1.z, w1.w);
  float top_w[TERRAIN_TOP];
  float top_i[TERRAIN_TOP];
  for (int k = 0; k < TERRAIN_TOP; ++k) {
    float best = -1.0;
    int at = 0;
#define WEIGHED(i) { bool more = weights[i] > best; best = more ? weights[i] : best; at = more ? i : at; }
    TERRAIN_WEIGHED
#undef WEIGHED
    top_w[k] = max(best, 0.0);
    top_i[k] = float(at);
#define WEIGHED(i) weights[i] = at == i ? -1.0 : weights[i];
    TERRAIN_WEIGHED
#undef WEIGHED
  }
  vec3 colour = vec3(0.0);
  float total = 0.0;
  for (int k = 0; k < TERRAIN_TOP; ++k) {
    total += top_w[k];
    colour += top_w[k] * texture(materials, vec3(muv, top_i[k])).rgb;
  }
#if TERRAIN_REST
  // The others of weight above 0, at most TERRAIN_REST, in the order of their index: the lowest
  // left each step, so no read is spent on a material that adds nothing.
  float rest_w[TERRAIN_REST];
  float rest_i[TERRAIN_REST];
  for (int k = 0; k < TERRAIN_REST; ++k) {
    bool found = false;
    rest_w[k] = 0.0;
    rest_i[k] = 0.0;
#define WEIGHED(i) { \
      bool take = !found && weights[i] > 0.0; \
      rest_w[k] = take ? weights[i] : rest_w[k]; \
      rest_i[k] = take ? float(i) : rest_i[k]; \
      weights[i] = take ? -1.0 : weights[i]; \
      found = found || take; \
    }
    TERRAIN_WEIGHED
#undef WEIGHED
  }
  for (int k = 0; k < TERRAIN_REST; ++k) {
    if (rest_w[k] > 0.0) {
      total += rest_w[k];
      colour += rest_w[k] * textureGrad(materials, vec3(muv, rest_i[k]), mdx, mdy).rgb;
    }
  }
#endif
  colour /= max(total, 0.001);
  if (g.terrain.w > 0.0) colour *= pow(macro_c, vec3(2.2));
  vec3 lit = colour * baked;
#endif
  vec3 n = normalize(v_normal);
  float dist = distance(v_world, g.camera.xyz);
#if NORMAL_MAPS
  float nfade = 1.0 - smoothstep(NORMAL_NEAR, NORMAL_FAR, dist);
  // Beyond NORMAL_FAR the strength is 0 and the relief 1: the ground's own normal.
  if (g.extras.x > 0.0) {
    vec3 t = vec3(0.0);
    for (int k = 0; k < TERRAIN_TOP; ++k) t += top_w[k] * texture(terrain_normals, vec3(muv, top_i[k])).rgb;
#if TERRAIN_REST
    for (int k = 0; k < TERRAIN_REST; ++k) {
      if (rest_w[k] > 0.0) t += rest_w[k] * textureGrad(terrain_normals, vec3(muv, rest_i[k]), mdx, mdy).rgb;
    }
#endif
    t /= max(total, 0.001);
    vec3 tn = t * 2.0 - 1.0;
    vec3 ng = normalize(v_normal);
    vec3 tx = normalize(vec3(1.0, 0.0, 0.0) - ng * ng.x);
    vec3 ty = cross(ng, tx);
    float s = g.extras.x * nfade;
    vec3 np = normalize(tx * tn.x * s - ty * tn.y * s + ng * max(tn.z, 0.05));
    lit *= relief(np, ng);
    n = np;
  }
#endif
#if POINT_LIGHTS
  if (g.light_info.x > 0.0) lit += (colour + 0.25) * point_lights(v_world, n);
#endif
#if DETAIL_MAP
  float fade = 1.0 - clamp(dist / DETAIL_REACH, 0.0, 1.0);
  lit *= mix(vec3(1.0), texture(detail_tex, v_world.xy / 4.0).rgb * 2.0, fade);
#endif
  out_colour = vec4(mix(lit, g.fog_color.rgb, fog), 1.0);
}
)glsl";

// The terrain bake: the view-independent colour of the ground (its materials blended by their
// weights, times the macro factor and the lightmap) in levels of kBakeSide x kBakeSide texels
// around the camera, level k's texels 2^k times the size of level 0's. World texel i of a level
// lies at i mod kBakeSide, so the repeating sampler reads level k at world / (texel size x
// kBakeSide).
// bake_info: x texels per side, y levels, z level 0's texel size (m), w the material level it
// holds. bake_reach: x how far from the camera (m, on each axis) level 0's window holds every
// point with its bilinear neighbours, wherever the window stands in its step; level k holds
// 2^k times as far; y the scale the colours are held divided by (the macro factor can lift a
// colour above 1, which an 8-bit texel cannot hold); z the finest level that holds its window
// (the finer ones wait for their bake after a jump and are not read). bake_window[k]: x, y the lowest texel of
// level k's window (in its texels), z its texel size (m).
constexpr std::string_view kTerrainBakeCommon = R"glsl(
layout(std140, binding = 13) uniform TerrainBakeBlock {
  vec4 bake_info;
  vec4 bake_reach;
  vec4 bake_window[12];
} tb;
)glsl";

// The colour at a terrain point from the bake: the level its screen footprint asks for (as a
// mip level would be chosen), never finer than the finest level that holds the point. Over the
// outer quarter of a level's reach the level eases into the next coarser one, which holds the
// point about halfway out, so no line shows where one level hands over to the next. Two levels
// mix as two mip levels do. The level is worked out, not looked up: the software rasteriser
// reads a uniform array at a per-pixel index slowly.
constexpr std::string_view kTerrainBakeRead = R"glsl(
layout(binding = 12) uniform sampler2DArray terrain_bake;

vec3 bake_colour(vec2 p) {
  vec2 t = p / tb.bake_info.z;
  vec2 tx = dFdx(t);
  vec2 ty = dFdy(t);
  float lod = 0.5 * log2(max(max(dot(tx, tx), dot(ty, ty)), 1e-12));
  float top = tb.bake_info.y - 1.0;
  vec2 off = abs(p - g.camera.xy);
  float q = max(max(off.x, off.y) / tb.bake_reach.x, 1e-6);
  float holds = max(ceil(log2(q)), 0.0);
  float least = holds + smoothstep(0.75, 1.0, q * exp2(-holds));
  float l = clamp(max(max(lod, least), tb.bake_reach.z), 0.0, top);
  float k0 = min(floor(l), top);
  float k1 = min(k0 + 1.0, top);
  vec2 uv = p / (tb.bake_info.z * tb.bake_info.x);
  vec3 c0 = textureLod(terrain_bake, vec3(uv * exp2(-k0), k0), 0.0).rgb;
  vec3 c1 = textureLod(terrain_bake, vec3(uv * exp2(-k1), k1), 0.0).rgb;
  return mix(c0, c1, l - k0);
}
)glsl";

// A full-screen triangle per level: vertices 3k .. 3k + 2 bake level k.
constexpr std::string_view kTerrainBakeVertex = R"glsl(
layout(location = 0) flat out int v_level;
void main() {
  int i = gl_VertexID % 3;
  gl_Position = vec4(float((i * 2) & 2) * 2.0 - 1.0, float(i & 2) * 2.0 - 1.0, 0.0, 1.0);
  v_level = gl_VertexID / 3;
}
)glsl";

// One texel of a level: its world place from its storage place, then the lit colour of the
// terrain colour pass (the blend, the macro factor, the lightmap) at the material, weight, macro
// and lightmap levels that match the texel's size. BAKE_MATERIALS lists BAKE_MATERIAL(i) for
// each material the terrain weighs anywhere: the others add nothing, and the software
// rasteriser would read them all the same, as it runs both sides of every branch.
constexpr std::string_view kTerrainBakeFragment = R"glsl(
layout(location = 0) flat in int v_level;
layout(location = 0) out vec4 out_colour;
void main() {
  vec4 w = tb.bake_window[v_level];
  float side = tb.bake_info.x;
  vec2 at = w.xy + mod(floor(gl_FragCoord.xy) - w.xy, side);
  vec2 p = (at + 0.5) * w.z;
  float level = float(v_level) + tb.bake_info.w;
  vec2 grid = (p - vec2(g.terrain.x)) / g.terrain.y;
  float n = g.terrain.z;
  float wlod = log2(w.z / g.terrain.y * float(textureSize(alpha_lo, 0).x) / n);
  vec2 auv = (grid + 0.5) / g.params.z;
  vec4 w0 = textureLod(alpha_lo, auv, wlod);
  vec4 w1 = textureLod(alpha_hi, auv, wlod);
  float weights[8] = float[8](w0.x, w0.y, w0.z, w0.w, w1.x, w1.y, w1.z, w1.w);
  vec2 muv = p / g.params.w;
  vec3 colour = vec3(0.0);
  float total = 0.0;
#define BAKE_MATERIAL(i) if (weights[i] > 0.0) { total += weights[i]; colour += weights[i] * textureLod(materials, vec3(muv, float(i)), level).rgb; }
  BAKE_MATERIALS
  colour /= max(total, 0.001);
  float block = g.terrain.y * n;
  vec2 buv = (p - vec2(g.terrain.x)) / block;
  if (g.terrain.w > 0.0) {
    float mlod = log2(w.z * float(textureSize(macro_tex, 0).x) / block);
    colour *= pow(textureLod(macro_tex, buv, mlod).rgb * 2.0, vec3(2.2));
  }
  colour *= textureLod(lightmap, buv, log2(w.z * float(textureSize(lightmap, 0).x) / block)).rgb;
  out_colour = vec4(colour / tb.bake_reach.y, 1.0);
}
)glsl";

constexpr std::string_view kDepthOnlyFragment = R"glsl(
layout(location = 0) out vec4 out_colour;
void main() { out_colour = vec4(0.0); }
)glsl";

// The caster index arrives as a per-instance attribute (the "caster indices" buffer holds
// 0, 1, 2, ...), since gl_InstanceID does not count the first instance of a draw. The point's
// place in the caster's box is linear in its position, so it is reckoned at the vertices and
// interpolated: the fragments read no caster.
constexpr std::string_view kTerrainShadowVertex = R"glsl(
layout(location = 0) in vec3 in_position;
layout(location = 3) in uint in_caster;
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_box;
layout(location = 2) flat out vec4 v_caster;
invariant gl_Position;
void main() {
  gl_Position = g.view_proj * vec4(in_position, 1.0);
  v_world = in_position;
  Caster c = casters[in_caster];
  float r = c.center.w;
  vec3 rel = in_position - c.center.xyz;
  // Across the light in radii, along it in metres; a caster of no size casts nothing.
  v_box = r > 0.0 ? vec3(dot(rel, c.u.xyz) / r, dot(rel, c.v.xyz) / r, dot(rel, c.dir.xyz)) : vec3(2.0);
  v_caster = vec4(r, c.dir.w, c.u.w, c.v.w);
}
)glsl";

// SHADOW_QUALITY 0 reads the caster's silhouette once, 1 and 2 blur it over 8 and 16 reads that
// spread with the distance from the caster.
constexpr std::string_view kTerrainShadowFragment = R"glsl(
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_box;
layout(location = 2) flat in vec4 v_caster;
layout(location = 0) out vec4 out_colour;

float atlas_at(vec2 tile, vec2 local) {
  return textureLod(shadow_atlas, (tile + local) / 8.0, 0.0).r;
}

void main() {
  // Outside the caster's box (across the light within its radius, along it from one radius
  // before its centre to the shadow's length) nothing darkens: no atlas read, no fog, no blend.
  // The software rasteriser skips the rest of a stage only for discarded pixels.
  float r = v_caster.x;
  float along = v_box.z;
  if (!(r > 0.0 && along >= -r && along <= v_caster.y && abs(v_box.x) < 1.0 && abs(v_box.y) < 1.0)) discard;
  vec2 tile = vec2(mod(v_caster.w, 8.0), floor(v_caster.w / 8.0));
  float texel = 1.0 / g.light_info.y;
  vec2 centre = vec2(v_box.x * 0.5 + 0.5, 0.5 - v_box.y * 0.5);
#if SHADOW_QUALITY == 0
  float s = v_caster.z * atlas_at(tile, clamp(centre, vec2(0.5 * texel), vec2(1.0 - 0.5 * texel)));
#else
  float t = clamp((along + r) / max(v_caster.y, 0.001), 0.0, 1.0);
#if SHADOW_QUALITY == 2
  float radius = texel * mix(1.2, 10.0, t);
  const int taps = 16;
#else
  float radius = texel * mix(1.2, 5.0, t);
  const int taps = 8;
#endif
  float sum = 0.0;
  for (int n = 0; n < taps; ++n) {
    float a = float(n) * 2.39996 + 0.5;
    float rho = sqrt((float(n) + 0.5) / float(taps)) * radius;
    vec2 local = clamp(centre + vec2(cos(a), sin(a)) * rho, vec2(0.5 * texel), vec2(1.0 - 0.5 * texel));
    sum += atlas_at(tile, local);
  }
  float s = v_caster.z * (sum / float(taps)) * (1.0 - smoothstep(0.6, 1.0, t));
#endif
  if (s <= 0.0) discard;
  float f = to_linear(vec3(1.0 - s)).r;
  out_colour = vec4(0.0, 0.0, 0.0, (1.0 - f) * (1.0 - fog_factor(v_world)));
}
)glsl";

constexpr std::string_view kShadowAtlasVertex = R"glsl(
void main() {
  mat4 model = mat4(in_m0, in_m1, in_m2, in_m3);
  mat4 m = pose_vertex(model, in_pose, in_object, in_flags, in_bones, in_weights);
  Caster c = casters[in_pose.y];
  vec3 p = (m * vec4(in_position, 1.0)).xyz - c.center.xyz;
  float r = c.center.w;
  gl_Position = vec4(dot(p, c.u.xyz) / r, dot(p, c.v.xyz) / r, 0.5, 1.0);
}
)glsl";

constexpr std::string_view kShadowAtlasFragment = R"glsl(
layout(location = 0) out vec4 out_colour;
void main() { out_colour = vec4(1.0); }
)glsl";

constexpr std::string_view kSkyCommon = R"glsl(
layout(binding = 16) uniform sampler2DArray sky_faces;
layout(binding = 18) uniform sampler2DArray sky_sprite_images;
layout(std140, binding = 19) uniform SkySprites { vec4 sky_info[3]; };
)glsl";

constexpr std::string_view kSkyVertex = R"glsl(
layout(location = 0) in vec3 in_dir;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in uint in_layer;
layout(location = 0) out vec3 v_dir;
layout(location = 1) out vec2 v_uv;
layout(location = 2) flat out uint v_layer;
void main() {
  vec4 p = g.view_proj * vec4(g.camera.xyz + in_dir, 1.0);
  gl_Position = vec4(p.x, p.y, p.w, p.w);
  v_dir = in_dir;
  v_uv = in_uv;
  v_layer = in_layer;
}
)glsl";

constexpr std::string_view kSkyFragment = R"glsl(
layout(location = 0) in vec3 v_dir;
layout(location = 1) in vec2 v_uv;
layout(location = 2) flat in uint v_layer;
layout(location = 0) out vec4 out_colour;

// Each sprite is a square image on the plane tangent to the sky at its direction (a gnomonic
// projection), its rows along the sky's up, blended over the sky in order. SKY_SPRITES is the
// sky's count (0 to 2): a loop to a count read at run time would run one more step, masked, on
// the software rasteriser, with its image read.
vec3 sky_sprites(vec3 colour, vec3 d) {
  for (uint k = 0u; k < uint(SKY_SPRITES); ++k) {
    vec4 s = sky_info[1u + k];
    vec3 right = normalize(cross(s.xyz, vec3(0.0, 0.0, 1.0)));
    vec3 up = cross(right, s.xyz);
    float cosine = dot(d, s.xyz);
    vec3 p = d / max(cosine, 0.001) - s.xyz;
    vec2 uv = vec2(dot(p, right), -dot(p, up)) / s.w * 0.5 + 0.5;
    vec4 t = texture(sky_sprite_images, vec3(uv, float(k)));
    float inside = (cosine > 0.0 && all(greaterThanEqual(uv, vec2(0.0))) &&
                    all(lessThanEqual(uv, vec2(1.0)))) ? 1.0 : 0.0;
    colour = mix(colour, t.rgb, t.a * inside);
  }
  return colour;
}

void main() {
  vec3 base = texture(sky_faces, vec3(v_uv, float(v_layer))).rgb;
  vec3 d = normalize(v_dir);
#if SKY_GLOW
  float s = max(dot(d, g.sun_dir.xyz), 0.0);
  base += g.sun_color.rgb * g.extras.w * (pow(s, 900.0) * 6.0 + pow(s, 24.0) * 0.35);
#endif
  vec3 c = sky_sprites(base, d);
  float f = 1.0 - smoothstep(0.0, 0.35, d.z);
  out_colour = vec4(mix(c, g.fog_color.rgb, f), 1.0);
}
)glsl";

constexpr std::string_view kShapeVertex = R"glsl(
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec3 v_normal;
layout(location = 2) out vec2 v_uv;
layout(location = 3) flat out uint v_layer;
layout(location = 4) flat out uint v_flags;
layout(location = 5) flat out float v_light;
void main() {
  mat4 model = mat4(in_m0, in_m1, in_m2, in_m3);
  mat4 m = pose_vertex(model, in_pose, in_object, in_flags, in_bones, in_weights);
  vec3 world;
  vec3 normal;
  if ((in_flags & 2u) != 0u) {
    vec3 p = in_position * vec3(length(m[0].xyz), length(m[1].xyz), length(m[2].xyz));
    vec3 right = g.cam_right.xyz;
    vec3 forward = g.cam_forward.xyz;
    vec3 up = g.cam_up.xyz;
    if ((in_flags & 4u) != 0u) {
      up = vec3(0.0, 0.0, 1.0);
      forward = normalize(vec3(forward.x, forward.y + 0.00001, 0.0));
      right = cross(forward, up);
    }
    world = m[3].xyz + right * p.x + forward * p.y + up * p.z;
    normal = -forward;
  } else {
    world = (m * vec4(in_position, 1.0)).xyz;
    normal = (m * vec4(in_normal, 0.0)).xyz;
  }
  gl_Position = g.view_proj * vec4(world, 1.0);
  uint tick = uint(g.time.x * g.time.y);
  uint slot = (in_flags >> 8) & 255u;
  if (in_pose.x != NOT_POSED && slot < 16u) {
    float t = poses[in_pose.w + slot / 16u][(slot / 4u) % 4u][slot % 4u];
    if (t >= 0.0) tick = uint(t);
  }
  v_layer = timeline[in_tl_start + tick % max(in_tl_len, 1u)];
  v_world = world;
  v_normal = normal;
  v_uv = in_uv;
  v_flags = in_flags;
  v_light = in_light.x;
}
)glsl";

// NORMAL_MAPS 0 leaves the normal-map reads and the relief out, GLASS 0 the glass shading.
constexpr std::string_view kShapeFragmentCommon = R"glsl(
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec3 v_normal;
layout(location = 2) in vec2 v_uv;
layout(location = 3) flat in uint v_layer;
layout(location = 4) flat in uint v_flags;
layout(location = 5) flat in float v_light;
layout(location = 0) out vec4 out_colour;

vec3 mapped_normal() {
  vec3 n = normalize(v_normal);
#if NORMAL_MAPS
  if (g.extras.x <= 0.0) return n;
  float s = g.extras.x * (1.0 - smoothstep(NORMAL_NEAR, NORMAL_FAR, distance(v_world, g.camera.xyz)));
  if (s <= 0.0) return n;
  vec2 du1 = dFdx(v_uv);
  vec2 du2 = dFdy(v_uv);
  vec3 dp1 = dFdx(v_world);
  vec3 dp2 = dFdy(v_world);
  vec3 m = textureGrad(shape_normals, vec3(v_uv, float(v_layer)), du1, du2).rgb * 2.0 - 1.0;
  vec3 t = cross(dp2, n) * du1.x + cross(n, dp1) * du2.x;
  vec3 b = cross(dp2, n) * du1.y + cross(n, dp1) * du2.y;
  float inv = 1.0 / sqrt(max(max(dot(t, t), dot(b, b)), 1e-12));
  t *= inv;
  b *= inv;
  return normalize(t * m.x * s - b * m.y * s + n * max(m.z, 0.05));
#else
  return n;
#endif
}

vec3 shade_n(vec4 colour, vec3 n) {
  vec3 light;
  if ((v_flags & 1u) != 0u) {
    light = vec3(g.extras.z);
  } else {
    vec3 ng = normalize(v_normal);
    vec3 d = g.ambient.rgb + g.sun_color.rgb * v_light * max(dot(ng, g.sun_dir.xyz), 0.0);
    light = to_linear(clamp(d, 0.0, 1.0));
#if NORMAL_MAPS
    if (g.extras.x > 0.0) light *= mix(1.0, relief(n, ng), 0.75 + 0.25 * clamp(v_light, 0.0, 1.0));
#endif
    if (g.light_info.x > 0.0) light += point_lights(v_world, n);
  }
  return mix(colour.rgb * light, g.fog_color.rgb, fog_factor(v_world));
}

vec3 shade(vec4 colour) { return shade_n(colour, normalize(v_normal)); }
)glsl";

constexpr std::string_view kShapeFragment = R"glsl(
void main() {
  vec3 n = mapped_normal();
  vec4 c = texture(shape_colour, vec3(v_uv, float(v_layer)));
  if (c.a < 0.5) discard;
  out_colour = vec4(shade_n(c, n), 1.0);
}
)glsl";

// Glass: only faces the pipeline takes for front faces replace what is behind; back faces are
// zeroed, so a closed body shows its outer surface.
constexpr std::string_view kShapeBlendFragment = R"glsl(
void main() {
  vec3 n = mapped_normal();
  vec4 c = texture(shape_colour, vec3(v_uv, float(v_layer)));
  float fog = fog_factor(v_world);
#if GLASS
  vec3 pdx = dFdx(v_world);
  vec3 pdy = dFdy(v_world);
  if (g.extras.y > 0.0 && (v_flags & 16u) != 0u) {
    if (!gl_FrontFacing) {
      out_colour = vec4(0.0);
      return;
    }
    vec3 v = normalize(g.camera.xyz - v_world);
    vec3 nn = normalize(cross(pdx, pdy) + vec3(0.0, 0.0, 1e-9));
    if (dot(nn, v) < 0.0) nn = -nn;
    vec3 bent = v_world - (nn - v * dot(nn, v)) * 0.03;
    vec4 clip = g.view_proj * vec4(bent, 1.0);
    vec2 ndc = clip.xy / clip.w;
    vec2 suv = clamp(vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5), 0.0, 1.0);
    vec3 behind = textureLod(scene_behind, suv, 0.0).rgb;
    vec3 base = shade_n(c, nn);
    float f = 0.04 + 0.96 * pow(1.0 - clamp(dot(nn, v), 0.0, 1.0), 5.0);
    vec3 r = reflect(-v, nn);
    vec3 env = mix(g.fog_color.rgb, vec3(0.9, 0.95, 1.0), clamp(r.z * 0.5 + 0.5, 0.0, 1.0));
    vec3 spec = pow(max(dot(r, g.sun_dir.xyz), 0.0), 60.0) * g.sun_color.rgb * 0.8;
    vec3 tinted = mix(behind, base, c.a);
    out_colour = vec4(mix(tinted, env, f * 0.35) + spec, 1.0 - fog);
    return;
  }
#endif
  out_colour = vec4(shade_n(c, n), c.a * (1.0 - fog));
}
)glsl";

constexpr std::string_view kShapeAddFragment = R"glsl(
void main() {
  vec4 c = texture(shape_colour, vec3(v_uv, float(v_layer)));
  float boost = (v_flags & 1u) != 0u ? 1.0 : g.extras.z;
  out_colour = vec4(shade(c) * boost, c.a * (1.0 - fog_factor(v_world)));
}
)glsl";

constexpr std::string_view kSpriteVertex = R"glsl(
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_colour;
layout(location = 3) in float in_soft;
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec2 v_uv;
layout(location = 2) out vec4 v_colour;
layout(location = 3) out vec2 v_soft;
void main() {
  gl_Position = g.view_proj * vec4(in_position, 1.0);
  v_world = in_position;
  v_uv = in_uv;
  v_colour = in_colour;
  v_soft = vec2(dot(in_position - g.camera.xyz, g.cam_forward.xyz), in_soft);
}
)glsl";

constexpr std::string_view kSpriteFragmentCommon = R"glsl(
layout(binding = 16) uniform sampler2D sprite_image;
layout(binding = 32) uniform sampler2D scene_depth;
layout(location = 0) in vec3 v_world;
layout(location = 1) in vec2 v_uv;
layout(location = 2) in vec4 v_colour;
layout(location = 3) in vec2 v_soft;
layout(location = 0) out vec4 out_colour;

// Fades a sprite where it nears the opaque scene and towards its quad's edges.
float sprite_soft(float a) {
  if (v_soft.y <= 0.0 || a < 0.002) return a;
  float d = texelFetch(scene_depth, ivec2(gl_FragCoord.xy), 0).r;
  float near = g.time.w;
  float far = g.light_info.w;
  float scene = near * far / max(far - d * (far - near), 1e-6);
  float e = min(min(v_uv.x, 1.0 - v_uv.x), min(v_uv.y, 1.0 - v_uv.y));
  return a * clamp((scene - v_soft.x) / v_soft.y, 0.0, 1.0) * smoothstep(0.0, 0.1, e);
}
)glsl";

constexpr std::string_view kSpriteFragment = R"glsl(
void main() {
  vec4 t = texture(sprite_image, v_uv) * v_colour;
  out_colour = vec4(t.rgb, sprite_soft(t.a) * (1.0 - fog_factor(v_world)));
}
)glsl";

constexpr std::string_view kSpriteAddFragment = R"glsl(
void main() {
  vec4 t = texture(sprite_image, v_uv) * v_colour;
  out_colour = vec4(t.rgb * g.extras.z, sprite_soft(t.a) * (1.0 - fog_factor(v_world)));
}
)glsl";

constexpr std::string_view kClearVertex = R"glsl(
void main() {
  int i = gl_VertexID;
  vec2 uv = vec2(float((i * 2) & 2), float(i & 2));
  gl_Position = vec4(uv * 2.0 - 1.0, 1.0, 1.0);
}
)glsl";

constexpr std::string_view kClearFragment = R"glsl(
layout(location = 0) out vec4 out_colour;
void main() { out_colour = g.fog_color; }
)glsl";

// The blit stages use only their own group 0: the scaled picture and its sampler.
constexpr std::string_view kBlitVertex = R"glsl(#version 450
layout(location = 0) out vec2 v_uv;
void main() {
  int i = gl_VertexID;
  vec2 p = vec2(float((i * 2) & 2), float(i & 2)) * 2.0 - 1.0;
  gl_Position = vec4(p, 0.0, 1.0);
  v_uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
}
)glsl";

constexpr std::string_view kBlitFragment = R"glsl(#version 450
layout(binding = 0) uniform sampler2D picture;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 out_colour;
void main() { out_colour = textureLod(picture, v_uv, 0.0); }
)glsl";

std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out += p;
  return out;
}

// The shared part evaluating the first `fog_bands` fog bands (at most 3).
std::string common_with(std::uint32_t fog_bands) {
  std::string out(kCommon);
  out.insert(out.find('\n') + 1, fmt::format("#define FOG_BANDS {}\n", std::min(fog_bands, 3u)));
  return out;
}

// The renderer picks the pipelines without normal maps by kNormalReach: it must be the shader's
// NORMAL_FAR.
static_assert(kNormalReach == 90.0f && kCommon.find("const float NORMAL_FAR = 90.0;") != std::string_view::npos,
              "kNormalReach is NORMAL_FAR");

}  // namespace

std::string_view name(Entry entry) noexcept {
  switch (entry) {
    case Entry::vs_terrain: return "vs_terrain";
    case Entry::fs_terrain: return "fs_terrain";
    case Entry::fs_depth_only: return "fs_depth_only";
    case Entry::vs_terrain_shadow: return "vs_terrain_shadow";
    case Entry::fs_terrain_shadow: return "fs_terrain_shadow";
    case Entry::vs_shadow_atlas: return "vs_shadow_atlas";
    case Entry::fs_shadow_atlas: return "fs_shadow_atlas";
    case Entry::vs_sky: return "vs_sky";
    case Entry::fs_sky: return "fs_sky";
    case Entry::vs_shape: return "vs_shape";
    case Entry::fs_shape: return "fs_shape";
    case Entry::fs_shape_blend: return "fs_shape_blend";
    case Entry::fs_shape_add: return "fs_shape_add";
    case Entry::vs_sprite: return "vs_sprite";
    case Entry::fs_sprite: return "fs_sprite";
    case Entry::fs_sprite_add: return "fs_sprite_add";
    case Entry::vs_clear: return "vs_clear";
    case Entry::fs_clear: return "fs_clear";
    case Entry::vs_blit: return "vs_blit";
    case Entry::fs_blit: return "fs_blit";
    case Entry::vs_terrain_bake: return "vs_terrain_bake";
    case Entry::fs_terrain_bake: return "fs_terrain_bake";
  }
  return "?";
}

std::string terrain_fragment(std::uint32_t top, std::uint8_t weighed, bool normal_maps, bool detail,
                             std::uint32_t fog_bands) {
  // A scene that weighs no material anywhere is black all over: material 0, of weight 0, is read.
  const std::uint8_t mask = weighed == 0 ? 1 : weighed;
  const auto count = static_cast<std::uint32_t>(std::popcount(mask));
  // No point blends more materials than the scene weighs.
  const std::uint32_t read = std::min(std::clamp(top, 1u, 4u), count);
  const std::uint32_t rest = top > 4 ? count - read : 0;
  std::string list;
  for (std::uint32_t i = 0; i < 8; ++i) {
    if ((mask >> i) & 1u) list += fmt::format(" WEIGHED({})", i);
  }
  const std::string defines =
      fmt::format("\n#define TERRAIN_TOP {}\n#define TERRAIN_REST {}\n#define TERRAIN_WEIGHED{}\n#define WEIGHTS_LO {}\n"
                  "#define WEIGHTS_HI {}\n#define NORMAL_MAPS {}\n#define TERRAIN_BAKED 0\n"
                  "#define POINT_LIGHTS 1\n#define DETAIL_MAP {}\n#define DETAIL_REACH {:.1f}\n",
                  read, rest, list, (mask & 0x0Fu) ? 1 : 0, (mask & 0xF0u) ? 1 : 0, normal_maps ? 1 : 0,
                  detail ? 1 : 0, kDetailReach);
  return join({common_with(fog_bands), defines, kTerrainFragment});
}

std::string baked_terrain_fragment(bool point_lights, bool detail, std::uint32_t fog_bands) {
  return join({common_with(fog_bands), kTerrainBakeCommon, kTerrainBakeRead,
               fmt::format("\n#define TERRAIN_TOP 1\n#define TERRAIN_REST 0\n#define NORMAL_MAPS 0\n#define TERRAIN_BAKED 1\n"
                           "#define POINT_LIGHTS {}\n#define DETAIL_MAP {}\n#define DETAIL_REACH {:.1f}\n",
                           point_lights ? 1 : 0, detail ? 1 : 0, kDetailReach),
               kTerrainFragment});
}

std::string terrain_shadow_fragment(std::uint8_t quality, std::uint32_t fog_bands) {
  return join({common_with(fog_bands), fmt::format("\n#define SHADOW_QUALITY {}\n", std::min<std::uint8_t>(quality, 2)),
               kTerrainShadowFragment});
}

std::string terrain_bake_fragment(std::uint8_t materials) {
  std::string list;
  for (std::uint32_t i = 0; i < 8; ++i) {
    if ((materials >> i) & 1u) list += fmt::format(" BAKE_MATERIAL({})", i);
  }
  return join({kCommon, kTerrainBakeCommon, fmt::format("\n#define BAKE_MATERIALS{}\n", list), kTerrainBakeFragment});
}

std::string sky_fragment(bool glow, std::uint32_t sprites) {
  return join({kCommon, kSkyCommon,
               fmt::format("\n#define SKY_GLOW {}\n#define SKY_SPRITES {}\n", glow ? 1 : 0, std::min(sprites, 2u)),
               kSkyFragment});
}

std::string shape_fragment(Entry entry, bool normal_maps, bool glass) {
  const std::string defines = fmt::format("\n#define NORMAL_MAPS {}\n#define GLASS {}\n", normal_maps ? 1 : 0, glass ? 1 : 0);
  const std::string_view stage = entry == Entry::fs_shape_blend ? kShapeBlendFragment
                                 : entry == Entry::fs_shape_add ? kShapeAddFragment
                                                                : kShapeFragment;
  return join({kCommon, kShapeCommon, defines, kShapeFragmentCommon, stage});
}

std::string source(Entry entry) {
  switch (entry) {
    case Entry::vs_terrain: return join({kCommon, kTerrainVertex});
    case Entry::fs_terrain: return terrain_fragment(8, 0xFF, true, true, 3);
    case Entry::fs_depth_only: return join({kCommon, kDepthOnlyFragment});
    case Entry::vs_terrain_shadow: return join({kCommon, kTerrainShadowVertex});
    case Entry::fs_terrain_shadow: return terrain_shadow_fragment(2, 3);
    case Entry::vs_shadow_atlas: return join({kCommon, kShapeCommon, kShapeInputs, kShadowAtlasVertex});
    case Entry::fs_shadow_atlas: return join({kCommon, kShadowAtlasFragment});
    case Entry::vs_sky: return join({kCommon, kSkyCommon, kSkyVertex});
    case Entry::fs_sky: return sky_fragment(true, 2);
    case Entry::vs_shape: return join({kCommon, kShapeCommon, kShapeInputs, kShapeVertex});
    case Entry::fs_shape:
    case Entry::fs_shape_blend:
    case Entry::fs_shape_add: return shape_fragment(entry, true, true);
    case Entry::vs_sprite: return join({kCommon, kSpriteVertex});
    case Entry::fs_sprite: return join({kCommon, kSpriteFragmentCommon, kSpriteFragment});
    case Entry::fs_sprite_add: return join({kCommon, kSpriteFragmentCommon, kSpriteAddFragment});
    case Entry::vs_clear: return join({kCommon, kClearVertex});
    case Entry::fs_clear: return join({kCommon, kClearFragment});
    case Entry::vs_blit: return std::string(kBlitVertex);
    case Entry::fs_blit: return std::string(kBlitFragment);
    case Entry::vs_terrain_bake: return join({kCommon, kTerrainBakeVertex});
    case Entry::fs_terrain_bake: return terrain_bake_fragment(0xFF);
  }
  return {};
}

}  // namespace bv_render::render::shader
