/*
 * Chooses the point lights for one frame from explosion flashes, animated pads, projectiles and
 * scene lamps, and builds the sprites that circle the embers. set_scene rebuilds the lamps; update
 * then advances the shared clock, gathers candidate lights from these sources, scores them against
 * the camera and keeps the best, up to kMaxLights. wisp_sprites reads the same clock and lamps
 * without advancing them, so it matches a frame only when called after that frame's update.
 * Colours sampled from image files are cached in the object, because decoding them on each frame
 * would be slow.
 */
#include "bv_engine/view/dynlights.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include <bv_assets/image/codec.hpp>
#include <bv_assets/image/resample.hpp>
#include <bv_base/text.hpp>
#include <bv_render/shapes.hpp>
#include <bv_render/textures.hpp>

namespace bv_engine::dynlights {

namespace {

namespace fs = std::filesystem;
namespace image = bv_assets::image;
using bv_base::text::iequals;
using bv_render::shapes::Mat4;

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kGolden = 2.399963f;  // radians between successive embers and wisps
constexpr float kLampFar = 160.0f;    // beyond radius + this a light is never chosen

// Reads the matrix as column-major with the translation in elements 12 to 14 and takes the point's
// w as 1. The bottom row is ignored, so this suits affine transforms, not projections.
Vec3 apply(const Mat4& m, Vec3 p) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

Rgb scaled(Rgb c, float s) { return {c[0] * s, c[1] * s, c[2] * s}; }
float largest(Rgb c) { return std::max({c[0], c[1], c[2]}); }

// The picture decoded as RGBA and shrunk to fit 32 x 32 keeping its aspect; none when it does
// not decode.
std::optional<image::Image> thumbnail(const fs::path& path) {
  auto decoded = image::load(path);
  if (!decoded) return std::nullopt;
  image::Image rgba = image::to_rgba8(*decoded);
  if (rgba.width > 32 || rgba.height > 32) {
    // A 256 x 64 picture gives s = 0.125 and becomes 32 x 8. The minimum of 1 keeps a thin picture
    // from losing a side: 1024 x 4 would otherwise round to 0 rows.
    const double s = std::min(32.0 / rgba.width, 32.0 / rgba.height);
    const auto w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(rgba.width * s)));
    const auto h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(rgba.height * s)));
    rgba = image::resize(rgba, w, h, image::Filter::Triangle);
  }
  return rgba;
}

// Sums f(r, g, b, a) over the pixels, channels in 0..1.
template <typename F>
void each_pixel(const image::Image& img, F&& f) {
  // The i + 3 bound drops an incomplete last pixel instead of reading past the end.
  for (std::size_t i = 0; i + 3 < img.pixels.size(); i += 4) {
    f(img.pixels[i] / 255.0f, img.pixels[i + 1] / 255.0f, img.pixels[i + 2] / 255.0f, img.pixels[i + 3] / 255.0f);
  }
}

// The light's score for a viewer: its brightness over distance, none beyond reach.
float score(const PointLight& l, Vec3 camera) {
  // At distance 0 the score is the largest channel, and at a distance of one radius it is half of
  // that, so wide lights lose rank more slowly. The -1 falls under the positive threshold in
  // update, which drops the light.
  const float d = bv_assets::math::length(Vec3{l.position[0], l.position[1], l.position[2]} - camera);
  if (d > l.radius + kLampFar) return -1.0f;
  return largest(l.colour) * l.radius / (l.radius + d);
}

PointLight light(Vec3 p, float radius, Rgb colour) { return {{p.x, p.y, p.z}, radius, colour}; }

}  // namespace

// A prop counts as a lantern by its path alone: its parent folder and the start of its file stem.
// A prop whose shape does not load gives no lamp.
std::vector<PropLamp> lantern_lamps(std::span<const std::pair<fs::path, Mat4>> props) {
  std::vector<PropLamp> out;
  for (const auto& [path, t] : props) {
    const std::string folder = path.parent_path().filename().string();
    const std::string stem = path.stem().string();
    if (!iequals(folder, "halloween") || !bv_base::text::istarts_with(stem, "lantern")) continue;
    const auto shape = bv_render::pose::shape(path);
    if (!shape) continue;
    const auto& b = shape->bounds;
    // The light sits mid-width and 45% of the way up the bounding box, in the shape's own space,
    // so it has to go through the prop's transform afterwards.
    const Vec3 local{b.min.x + 0.5f * (b.max.x - b.min.x), b.min.y + 0.5f * (b.max.y - b.min.y),
                     b.min.z + 0.45f * (b.max.z - b.min.z)};
    PropLamp lamp;
    lamp.kind = LampKind::Lantern;
    lamp.position = apply(t, local);
    // The length of the first column is the prop's scale along x. A lantern at scale 2 reaches 14
    // units, and the clamp keeps the range within 3.5 to 24.5.
    lamp.range = std::clamp(bv_assets::math::length(Vec3{t[0], t[1], t[2]}), 0.5f, 3.5f) * 7.0f;
    // A hash of the position replaces a random number: a lantern keeps its phase whenever the
    // scene is set again, while neighbours flicker out of step. trunc keeps the sign, so the phase
    // may be negative, which the sines accept.
    const float q = std::sin(12.9898f * lamp.position.x + 78.233f * lamp.position.y) * 43758.547f;
    lamp.phase = kTwoPi * (q - std::trunc(q));
    out.push_back(lamp);
  }
  return out;
}

// Weights by alpha but divides by the number of pixels, so transparent areas darken the result: a
// white picture that is half transparent gives 0.5 in each channel. A picture that does not decode
// gives black and so adds no light.
Rgb mean_colour(const fs::path& path) {
  const auto img = thumbnail(path);
  if (!img) return {0, 0, 0};
  Rgb sum{0, 0, 0};
  each_pixel(*img, [&](float r, float g, float b, float a) {
    sum[0] += r * a;
    sum[1] += g * a;
    sum[2] += b * a;
  });
  const std::size_t n = std::size_t{img->width} * img->height;
  return scaled(sum, 1.0f / static_cast<float>(std::max<std::size_t>(n, 1)));
}

// Unlike mean_colour, this keeps the hue and discards the brightness: the sum is scaled until its
// largest channel is 1. A texture that is not found, does not decode or is almost black gives
// kFlashColour, which also avoids dividing by zero.
Rgb explosion_colour(const fs::path& texture) {
  std::optional<fs::path> file;
  std::error_code ec;
  // A path that already names a file is used as it stands; other names, such as the ones flash_of
  // builds from a shape, go through the texture lookup. The error_code form keeps a file system
  // error from throwing.
  if (texture.has_extension() && fs::is_regular_file(texture, ec)) {
    file = texture;
  } else {
    file = bv_render::textures::find(texture);
  }
  if (!file) return kFlashColour;
  const auto img = thumbnail(*file);
  if (!img) return kFlashColour;
  Rgb sum{0, 0, 0};
  each_pixel(*img, [&](float r, float g, float b, float a) {
    const float m = std::max({r, g, b});
    // The weight grows with the square of the brightness, so a pixel at 1.0 counts four times as
    // much as one at 0.5 and dark areas barely tint the flash.
    const float w = m * m * a;
    sum[0] += w * r;
    sum[1] += w * g;
    sum[2] += w * b;
  });
  const float top = largest(sum);
  return top > 0.0001f ? scaled(sum, 1.0f / top) : kFlashColour;
}

void DynLights::set_scene(const bv_render::scene::Scene& scene, const fs::path& asset_root) {
  // Assigning here drops the old scene's lamps; the clock, the running flashes and the colour
  // caches carry over.
  lamps_ = lantern_lamps(scene.prop_shapes);
  for (std::size_t i = 0; i < scene.embers.size(); ++i) {
    const auto& [position, size] = scene.embers[i];
    PropLamp lamp;
    lamp.kind = LampKind::Ember;
    lamp.size = size;
    lamp.position = position;
    lamp.range = std::clamp(size, 0.5f, 2.0f) * 6.0f;
    lamp.phase = static_cast<float>(i) * kGolden;
    lamps_.push_back(lamp);
  }
  ember_sprite_ = asset_root / "models/effects/ember.png";
}

Rgb DynLights::flash_colour(const fs::path& texture) {
  // The key is the path as requested, before any lookup, so a missing texture is remembered as
  // kFlashColour and not searched for again.
  if (const auto it = flash_colours_.find(texture); it != flash_colours_.end()) return it->second;
  const Rgb c = explosion_colour(texture);
  flash_colours_.emplace(texture, c);
  return c;
}

// Adds up the current frame colour of each animated material, so several bright materials can
// exceed 1. Timelines are cached by shape and lower-cased material, and mean colours by frame
// file, so timelines that share a frame decode it once. A missing timeline is stored as an empty
// list, which stops the lookup from repeating and adds nothing.
Rgb DynLights::lamp_colour(const fs::path& shape, std::span<const bv_render::pose::IflTime> states) {
  Rgb sum{0, 0, 0};
  for (const auto& state : states) {
    auto key = std::pair{shape, bv_base::text::ascii_lower(state.material)};
    auto it = lamp_timelines_.find(key);
    if (it == lamp_timelines_.end()) {
      std::vector<Rgb> frames;
      if (const auto timeline = bv_render::shapes::ifl_timeline(shape, state.material)) {
        for (const auto& frame : *timeline) {
          auto cached = frame_colours_.find(frame);
          if (cached == frame_colours_.end()) cached = frame_colours_.emplace(frame, mean_colour(frame)).first;
          frames.push_back(cached->second);
        }
      }
      it = lamp_timelines_.emplace(std::move(key), std::move(frames)).first;
    }
    const auto& frames = it->second;
    if (frames.empty()) continue;
    // Timelines advance 30 entries a second and wrap: 1.5 s is tick 45, which in a list of 20 is
    // entry 5. Negative times are held at the first entry.
    const auto tick = static_cast<std::size_t>(std::floor(std::max(state.seconds, 0.0f) * 30.0f));
    const Rgb& c = frames[tick % frames.size()];
    for (std::size_t k = 0; k < 3; ++k) sum[k] += c[k];
  }
  return sum;
}

Flash DynLights::flash_of(const std::string& name, Vec3 at, const bv_render::fx::FxLibrary* library) {
  const auto* x = library ? library->explosion(name) : nullptr;
  // An unknown name or a null library still gives a flash, with the values of a size 1 explosion
  // at its shortest life.
  if (!x) return {at + Vec3{0, 0, 1}, kFlashColour, 7.0f, 0.4f, 0.45f, 0.0f};
  // A NaN end size counts as not given, leaving the start size to decide.
  const float size = std::isnan(x->end_size) ? x->start_size : std::max(x->start_size, x->end_size);
  float reach = size;
  Rgb colour = kFlashColour;
  std::optional<float> sequence;
  if (const auto* shape = std::get_if<bv_render::fx::ShapeResource>(&x->resource)) {
    if (const auto parsed = bv_render::pose::shape(shape->path)) {
      if (!parsed->sequences.empty()) sequence = parsed->sequences.front().duration;
      // This is the drawn diameter. Only one above 30 replaces the plain size: a shape of radius
      // 10 at size 2 gives 40, which later becomes a light radius of 24.
      const float u = 2.0f * parsed->radius * size;
      if (u > 30.0f) reach = u;
    }
    // A shape with the stem blast is sampled from blast01 in the same folder, left without a file
    // extension for explosion_colour to look up.
    const fs::path texture = shape->path.parent_path() / (shape->path.stem().string() + "01");
    const Rgb c = flash_colour(texture);
    // Mixes 60% of the sampled colour into a fixed orange, so a blue texture still gives a warm
    // flash; pure white becomes (1.0, 0.82, 0.68).
    colour = {0.6f * c[0] + 0.4f, 0.6f * c[1] + 0.22f, 0.6f * c[2] + 0.08f};
  } else if (const auto* img = std::get_if<bv_render::fx::ImageResource>(&x->resource)) {
    const Rgb c = flash_colour(img->path);
    colour = {0.6f * c[0] + 0.4f, 0.6f * c[1] + 0.22f, 0.6f * c[2] + 0.08f};
  }
  Flash f;
  f.colour = colour;
  // The first sequence's duration is passed on when the shape has one. The minimum and the added
  // tail give at least 0.45 s, so update does not divide by a zero life.
  f.life = std::max(static_cast<float>(x->life_ms(sequence) / 1000.0), 0.3f) + 0.15f;
  f.radius = std::clamp(size, 0.7f, 1.3f) * 7.0f;
  if (reach > 5.0f) {
    f.position = at + Vec3{0, 0, 3};
    f.radius = std::clamp(0.6f * reach, 12.0f, 25.0f);
    f.intensity = 1.4f;
  } else {
    f.position = at + Vec3{0, 0, 1};
    f.intensity = 0.4f;
  }
  return f;
}

const std::vector<PointLight>& DynLights::update(const FrameInput& input, Vec3 camera, float dt, float brightness) {
  clock_ += dt;
  for (auto& f : flashes_) f.age += dt;
  // Ageing and removal come before new explosions are added, so a new flash is shown once at age 0
  // however long dt was. The negated comparison also removes a flash whose life is NaN.
  std::erase_if(flashes_, [](const Flash& f) { return !(f.life > f.age); });
  for (const auto& [name, at] : input.explosions) flashes_.push_back(flash_of(name, at, input.library));

  struct Candidate {
    PointLight light;
    bool lamp = false;
  };
  std::vector<Candidate> candidates;
  for (const auto& f : flashes_) {
    // The fourth power holds a flash near full strength and drops it late: halfway through its
    // life about 94% is left.
    const float x = f.age / f.life;
    candidates.push_back({light(f.position, f.radius, scaled(f.colour, f.intensity * (1.0f - x * x * x * x)))});
  }
  // The two lists are matched by index, and surplus entries in the longer one are ignored.
  const std::size_t pads = std::min(input.triggers.size(), input.anims.size());
  for (std::size_t i = 0; i < pads; ++i) {
    const auto& inst = input.triggers[i];
    const auto& anim = input.anims[i];
    if (anim.light_kind == 1) {
      // This kind lights only while its electro object is shown. The animated colour sets just the
      // strength; the hue is a fixed pale blue.
      const bool electro = std::any_of(inst.shown.begin(), inst.shown.end(),
                                       [](const std::string& o) { return iequals(o, "electro"); });
      if (!electro) continue;
      const float m = std::max(0.0f, largest(lamp_colour(inst.shape, anim.ifl)));
      const auto shape = bv_render::pose::shape(inst.shape);
      const float radius = shape ? shape->radius + 4.0f : 10.0f;
      candidates.push_back({light(apply(inst.model, {0, 0, 2.5f}), radius, scaled({0.75f, 0.85f, 1.0f}, 2.5f * m))});
    } else if (anim.light_kind == 2) {
      Rgb c = lamp_colour(inst.shape, anim.ifl);
      // A colour with more blue than red is replaced by one fixed blue of the same peak; others
      // keep their sampled hue.
      if (c[2] > c[0]) c = scaled({0.25f, 0.5f, 1.0f}, largest(c));
      candidates.push_back({light(apply(inst.model, {0, 0, 1.5f}), 7.0f, scaled(c, 0.9f))});
    } else if (anim.light_kind == 3) {
      const Rgb c = lamp_colour(inst.shape, anim.ifl);
      candidates.push_back({light(apply(inst.model, {0, 0, 1.0f}), 4.5f, scaled(c, 0.25f))});
    }
  }
  for (const auto& p : input.projectiles) {
    if (p.sprite || p.emitter.empty()) continue;
    // The factor stays within 0.6 to 1.0, and the id shifts the phase so that projectiles do not
    // pulse together.
    const float f = 0.8f + 0.2f * std::sin(static_cast<float>(p.id) + 37.0f * clock_) * std::cos(23.0f * clock_);
    candidates.push_back({light(p.position, 3.0f, scaled({0.15f, 0.0825f, 0.03f}, f))});
  }
  const float t = clock_;
  for (const auto& lamp : lamps_) {
    const float phi = lamp.phase;
    Vec3 p = lamp.position;
    if (lamp.kind == LampKind::Ember) {
      p = p + Vec3{0.8f * std::sin(0.31f * t + phi), 0.8f * std::cos(2.0f * phi + 0.27f * t),
                   0.45f * std::sin(3.0f * phi + 0.9f * t)};
    }
    const float d = bv_assets::math::length(p - camera);
    // Fade distances grow with the range but never shrink below those of a 7-unit lamp. At range 7
    // the lamp is full up to 55 units and gone at 85; at range 14 these are 110 and 170. The
    // colour takes g squared, so at 70 units a range 7 lamp keeps 25%.
    const float k = std::max(lamp.range / 7.0f, 1.0f);
    const float g = 1.0f - std::clamp((d - 55.0f * k) / (85.0f * k - 55.0f * k), 0.0f, 1.0f);
    if (!(g > 0.0f)) continue;
    float flicker;
    Rgb tint;
    if (lamp.kind == LampKind::Lantern) {
      flicker = 0.86f + 0.1f * std::sin(7.3f * t + phi) * std::sin(2.0f * phi + 3.1f * t) +
                0.04f * std::sin(3.0f * phi + 17.0f * t);
      tint = {1.0f, 0.45f, 0.1f};
    } else {
      // This is the same formula as the glow in wisp_sprites, so an ember's light and its sprites
      // brighten together; change both or neither.
      flicker = 0.6f + 0.4f * (0.5f + 0.5f * std::sin(1.3f * t + phi));
      tint = {1.0f, 0.42f, 0.1f};
    }
    candidates.push_back({light(p, lamp.range, scaled(tint, flicker * g * g)), true});
  }

  // A NaN brightness counts as none.
  const float gain = std::isnan(brightness) ? 0.0f : std::clamp(brightness, 0.0f, 2.0f);
  struct Scored {
    float score;
    std::size_t index;
  };
  std::vector<Scored> scored;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto& c = candidates[i];
    // The gain goes in before scoring, so a zero brightness leaves no light above the threshold.
    c.light.colour = scaled(c.light.colour, gain);
    float s = score(c.light, camera);
    // Lamps rank at a quarter of their score, so short-lived flashes and pads win the limited
    // slots. The colour of a chosen lamp is unaffected.
    if (c.lamp) s *= 0.25f;
    if (s > 0.0001f) scored.push_back({s, i});
  }
  // Equal scores keep the order they were gathered in, so ties at the limit do not depend on the
  // sort.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  lights_.clear();
  for (std::size_t i = 0; i < scored.size() && i < kMaxLights; ++i) lights_.push_back(candidates[scored[i].index].light);
  return lights_;
}

// Places eight wisps per ember purely from the clock and the lamp's phase, with no state kept per
// wisp.
std::vector<bv_render::sprites::Sprite> DynLights::wisp_sprites() const {
  std::vector<bv_render::sprites::Sprite> out;
  const float t = clock_;
  for (const auto& lamp : lamps_) {
    if (lamp.kind != LampKind::Ember) continue;
    const float s = lamp.size, phi = lamp.phase;
    const float glow = 0.6f + 0.4f * (0.5f + 0.5f * std::sin(1.3f * t + phi));
    for (int k = 0; k < 8; ++k) {
      const float theta = kGolden * static_cast<float>(k) + phi;
      const float u = 0.37f * theta + 0.25f * t;
      // The fraction h is the wisp's age, running from 0 to 1 every 4 seconds. Over that time the
      // wisp climbs 6 sizes, shrinks to half and fades out, so its jump back to the bottom happens
      // while it is invisible.
      const float h = u - std::trunc(u);
      // The orbit radius depends on theta alone, between 0.6 and 1.8 times the size, so each wisp
      // keeps its own distance while it turns 0.7 radians per climb.
      const float r = 1.2f * std::fabs(std::sin(1.7f * theta)) + 0.6f;
      const float a = 0.7f * h + theta;
      bv_render::sprites::Sprite sprite;
      sprite.texture = ember_sprite_;
      sprite.colour = {1, 1, 1, (1.0f - h) * glow};
      sprite.position = lamp.position + Vec3{r * s * std::cos(a), r * s * std::sin(a), 6.0f * s * h};
      sprite.size = 0.4f * s * (1.0f - 0.5f * h);
      sprite.rotation = 0.4f * t + phi;
      sprite.blend = bv_render::sprites::SpriteBlend::Additive;
      out.push_back(std::move(sprite));
    }
  }
  return out;
}

}  // namespace bv_engine::dynlights
