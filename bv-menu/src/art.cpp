/*
 * Turns a menu art key into a file under the asset root, and that file into a GUI texture.
 * load_art drives the path: art_path names the file, load_rgba finds and decodes it as RGBA, large
 * tutorial pictures are shrunk, and a mission backdrop is blurred before upload. The blur is
 * computed once on the CPU and baked into the pixels, giving the look of 17 shifted translucent
 * copies without drawing them. A file that cannot be found or decoded comes back as nullopt.
 * Nothing is cached here, so each load_art call repeats the whole work.
 */
#include "bv_menu/art.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "bv_assets/image/codec.hpp"
#include "bv_assets/image/resample.hpp"
#include "bv_assets/resolve.hpp"

namespace bv_menu::art {

namespace {

using backend::Art;

// std::visit needs an overload for each alternative of the key, so a new kind of art does not
// compile until it has a path here.
struct PathOf {
  std::string operator()(const Art::Mission& m) const { return fmt::format("missions/{}.png", m.id); }
  std::string operator()(const Art::Slide& s) const { return fmt::format("ui/backgrounds/marquee{}.png", s.number); }
  std::string operator()(const Art::SlideBackdrop&) const { return "ui/backgrounds/marqueebackground.png"; }
  std::string operator()(const Art::TallyIcon& t) const {
    switch (t.kind) {
      case backend::TallyKind::Bronze: return "ui/icons/bronzebothead.png";
      case backend::TallyKind::Silver: return "ui/icons/silverbothead.png";
      case backend::TallyKind::Gold: return "ui/icons/goldbothead.png";
      case backend::TallyKind::Brain: return "ui/icons/brainicon.png";
    }
    // Reached only by a value outside the four cases; a new tally kind without a case would get
    // this empty path.
    return {};
  }
  std::string operator()(const Art::Life&) const { return "ui/icons/lives.png"; }
  // The backdrop shares the mission's picture file; the two differ only in the blur load_art
  // applies.
  std::string operator()(const Art::MissionBackdrop& m) const { return (*this)(Art::Mission{m.id}); }
};

// A mission id comes from the mission list, which a server may send: it must not lead out of
// the asset tree.
std::optional<std::filesystem::path> find(const std::filesystem::path& root, std::string_view relative) {
  // Containment is checked before the lookup, so a refused path never reaches find_ci and looks
  // like a missing file to callers.
  const auto joined = bv_assets::resolve_contained(root, root, relative);
  if (!joined) return std::nullopt;
  return bv_assets::find_ci(*joined);
}

bool is_slide(const Art& art) {
  return std::holds_alternative<Art::Slide>(art.key) || std::holds_alternative<Art::SlideBackdrop>(art.key);
}

float srgb_to_linear(std::uint8_t v) {
  const float c = static_cast<float>(v) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Clamped before the cast, because converting a float outside 0..255 to a byte is undefined and
// weighted sums can land slightly above 1.
std::uint8_t linear_to_srgb(float l) {
  const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::clamp(std::round(c * 255.0f), 0.0f, 255.0f));
}

// The shifts of the backdrop's 17 copies in points, and what each copy contributes once all
// are stacked: copy i is drawn at 8-bit opacity round(255 / (i + 1)) over the ones before it.
struct BlurTap {
  float dx, dy, weight;
};

std::array<BlurTap, 17> backdrop_taps() {
  constexpr float pi = std::numbers::pi_v<float>;
  std::array<BlurTap, 17> taps{};
  // Copy 0 stays unshifted at the centre; copies 1 to 6 form a ring of radius 14 at 60 degree
  // steps, copies 7 to 16 one of radius 28 at 36 degree steps.
  for (int k = 0; k < 6; ++k) {
    const float a = 1.433629f + static_cast<float>(k) * pi / 3.0f;
    taps[static_cast<std::size_t>(1 + k)] = {14.0f * std::cos(a), 14.0f * std::sin(a), 0.0f};
  }
  for (int k = 0; k < 10; ++k) {
    const float a = 2.867259f + static_cast<float>(k) * pi / 5.0f;
    taps[static_cast<std::size_t>(7 + k)] = {28.0f * std::cos(a), 28.0f * std::sin(a), 0.0f};
  }
  float above = 1.0f;  // what the copies drawn later let through
  // Runs from the top copy down, since a copy's share is its opacity times what those above let
  // through. Copy 16 has opacity 15/255, about 1/17; copy 0 has opacity 1 and takes all that
  // remains, so the weights sum to 1 and brightness is kept.
  for (std::size_t i = taps.size(); i-- > 0;) {
    const float alpha = std::round(255.0f / static_cast<float>(i + 1)) / 255.0f;
    taps[i].weight = alpha * above;
    above *= 1.0f - alpha;
  }
  return taps;
}

}  // namespace

bv_assets::image::Image backdrop_blur(const bv_assets::image::Image& rgba) {
  using bv_assets::image::Image;
  Image src = rgba;
  // Bounds the cost: at 640 x 480 the loop below already takes about 5.2 million bilinear samples.
  if (src.width > 640) {
    const auto h = static_cast<std::uint32_t>(std::lround(static_cast<double>(src.height) * 640.0 / src.width));
    src = bv_assets::image::resize(src, 640, std::max(h, 1u), bv_assets::image::Filter::Triangle);
  }
  const std::uint32_t w = src.width, h = src.height;
  Image out{w, h, 4, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255)};
  // An empty picture or one without four channels gives an opaque white image of the same size.
  if (w == 0 || h == 0 || src.channels != 4) return out;
  // The picture covers the area grown by the bleed, cropped to the area's proportions: a
  // point of the area is this many texels.
  const float area = kBackdropWidth / kBackdropHeight;
  const float aspect = static_cast<float>(w) / static_cast<float>(h);
  // The shares of the picture's width and height left after cropping: a 4:3 picture in a 16:9 area
  // keeps u = 1 and v = 0.75.
  const float u = area > aspect ? 1.0f : area / aspect, v = area > aspect ? aspect / area : 1.0f;
  const float sx = u * static_cast<float>(w) / (kBackdropWidth + 2.0f * kBackdropBleed);
  const float sy = v * static_cast<float>(h) / (kBackdropHeight + 2.0f * kBackdropBleed);
  std::vector<float> linear(std::size_t{w} * h * 3);
  // Averaging is done in linear light and from this separate copy, so blurred pixels never feed
  // later ones. Source alpha is dropped; the output stays opaque.
  for (std::size_t i = 0, n = std::size_t{w} * h; i < n; ++i) {
    for (std::size_t c = 0; c < 3; ++c) linear[i * 3 + c] = srgb_to_linear(src.pixels[i * 4 + c]);
  }
  // Bilinear samples with clamped edges, as the GPU reads the picture.
  const auto texel = [&](int x, int y) {
    x = std::clamp(x, 0, static_cast<int>(w) - 1);
    y = std::clamp(y, 0, static_cast<int>(h) - 1);
    return &linear[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 3];
  };
  const std::array<BlurTap, 17> taps = backdrop_taps();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      float sum[3] = {0.0f, 0.0f, 0.0f};
      for (const BlurTap& t : taps) {
        // A copy shifted right by dx shows at x the texel that lay dx to its left, hence the
        // minus.
        const float fx = static_cast<float>(x) - t.dx * sx, fy = static_cast<float>(y) - t.dy * sy;
        // floor, not a cast, keeps the fractions in 0..1 left of the edge: -0.3 gives texel -1 and
        // fraction 0.7.
        const float x0 = std::floor(fx), y0 = std::floor(fy);
        const float ax = fx - x0, ay = fy - y0;
        const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
        const float* p00 = texel(ix, iy);
        const float* p10 = texel(ix + 1, iy);
        const float* p01 = texel(ix, iy + 1);
        const float* p11 = texel(ix + 1, iy + 1);
        for (std::size_t c = 0; c < 3; ++c) {
          const float top = p00[c] + (p10[c] - p00[c]) * ax;
          const float bottom = p01[c] + (p11[c] - p01[c]) * ax;
          sum[c] += t.weight * (top + (bottom - top) * ay);
        }
      }
      std::uint8_t* o = &out.pixels[(std::size_t{y} * w + x) * 4];
      for (std::size_t c = 0; c < 3; ++c) o[c] = linear_to_srgb(sum[c]);
    }
  }
  return out;
}

std::string art_path(const Art& art) { return std::visit(PathOf{}, art.key); }

// Requires every slide, numbered from 1, to be found. Nothing is decoded and the slide backdrop is
// not checked.
bool tutorial_available(const std::filesystem::path& root) {
  for (std::uint32_t n = 1; n <= kTutorialSlides; ++n) {
    if (!find(root, art_path(Art{Art::Slide{n}}))) return false;
  }
  return true;
}

std::optional<bv_assets::image::Image> load_rgba(const std::filesystem::path& root, std::string_view relative) {
  const auto path = find(root, relative);
  if (!path) return std::nullopt;
  auto image = bv_assets::image::load(*path);
  if (!image) return std::nullopt;
  return bv_assets::image::to_rgba8(*image);
}

std::optional<GuiTexture> load_art(GuiPort& gui, const std::filesystem::path& root, const Art& art) {
  auto image = load_rgba(root, art_path(art));
  if (!image) return std::nullopt;
  if (is_slide(art) && (image->width > 1600 || image->height > 1200)) {
    // The smaller ratio keeps the proportions and fits both limits: 3200 x 1800 gives 0.5, so 1600
    // x 900.
    const float s = std::min(1600.0f / static_cast<float>(image->width), 1200.0f / static_cast<float>(image->height));
    const auto w = static_cast<std::uint32_t>(std::lround(static_cast<float>(image->width) * s));
    const auto h = static_cast<std::uint32_t>(std::lround(static_cast<float>(image->height) * s));
    *image = bv_assets::image::resize(*image, std::max(w, 1u), std::max(h, 1u), bv_assets::image::Filter::Triangle);
  }
  if (std::holds_alternative<Art::MissionBackdrop>(art.key)) *image = backdrop_blur(*image);
  return gui.load_texture("bv-art:" + backend::debug_text(art), *image,
                          TextureOptions{TextureFilter::linear, TextureFilter::linear, TextureWrap::clamp_to_edge});
}

}  // namespace bv_menu::art
