// Draws the program's logo, assets/art/logo.png: the name in the display face, gold with a dark
// outline, on a brushed-steel plate with cut corners. Run it after changing the drawing:
//   cmake --build build --target make_logo && build/bv-menu/make_logo assets/art/logo.png
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "bv_assets/image/codec.hpp"
#include "bv_gui/uifont.hpp"
#include "bv_menu/screens/steel.hpp"

namespace {

// Composes the picture in a floating-point canvas, back to front, and converts it to 8-bit PNG at
// the end. The plate has to be drawn before the name, since each blend covers what is already
// there. Colours stay premultiplied by alpha until main divides it out again. The exit code is 2
// for wrong usage and 1 when encoding or writing fails.
constexpr int kWidth = 1200;
constexpr int kHeight = 296;

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..1
};

struct Canvas {
  // Row by row from the top, with pixel (x, y) at y * kWidth + x; it starts fully transparent.
  std::vector<Rgba> px = std::vector<Rgba>(std::size_t{kWidth} * kHeight);
  // Straight colour `c` with coverage `cov` over what is there.
  void blend(int x, int y, float r, float g, float b, float cov) {
    // Clipping here lets callers pass pixels beyond the edge, such as an overhanging glyph.
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || cov <= 0.0f) return;
    Rgba& d = px[static_cast<std::size_t>(y) * kWidth + x];
    // Weighting the straight colour by coverage makes it premultiplied. Red 1 at coverage 0.5 over
    // nothing gives r 0.5 and a 0.5; the same again gives 0.75 and 0.75, which still divides back
    // to red 1.
    d = {r * cov + d.r * (1 - cov), g * cov + d.g * (1 - cov), b * cov + d.b * (1 - cov), cov + d.a * (1 - cov)};
  }
};

// Coverage of a rectangle with 45-degree cut corners, with a one-pixel soft edge.
float plate_coverage(float x, float y, float x0, float y0, float x1, float y1, float cut) {
  const float inside = std::min({x - x0, x1 - x, y - y0, y1 - y});
  const float dx = std::min(x - x0, x1 - x), dy = std::min(y - y0, y1 - y);
  // The cut runs where dx + dy equals cut; dividing by the root of 2 turns the excess into a
  // distance in pixels. Negative means outside: the bare corner with a cut of 44 gives about -31.
  const float corner = (dx + dy - cut) / std::sqrt(2.0f);
  // The nearest edge decides, and a point exactly on it gets 0.5.
  return std::clamp(std::min(inside, corner) + 0.5f, 0.0f, 1.0f);
}

void draw_plate(Canvas& c) {
  const auto steel = bv_menu::screens::steel::brushed_pixels();
  const float x0 = 8, y0 = 40, x1 = kWidth - 8, y1 = kHeight - 40, cut = 44;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float outer = plate_coverage(px, py, x0, y0, x1, y1, cut);
      // Insetting by 6 with the same cut would widen the rim to about 8.5 pixels along the
      // corners; the smaller cut brings it to about 6.7, close to the sides' 6.
      const float inner = plate_coverage(px, py, x0 + 6, y0 + 6, x1 - 6, y1 - 6, cut - 2.5f);
      const float t = (py - y0) / (y1 - y0);
      // The steel is a 512 by 512 tile, repeated by the remainder: column 600 reads column 88.
      const float grain = steel[(static_cast<std::size_t>(y) % 512) * 512 + static_cast<std::size_t>(x) % 512] / 0.88f;
      // Rim: gold; face: steel darkening downwards.
      c.blend(x, y, 0.62f, 0.52f, 0.22f, outer);
      const float face = (0.30f - 0.12f * t) * grain;
      c.blend(x, y, face, face * 1.05f, face * 0.95f, inner);
    }
  }
}

void draw_name(Canvas& c, std::string_view name) {
  const auto& face = bv_gui::uifont::heading_face();
  const float cap = 150.0f;
  const float k = cap / face.cap_units;
  float width = 0.0f;
  std::optional<std::uint16_t> previous;
  std::vector<std::pair<std::uint16_t, float>> pens;
  for (const char ch : name) {
    const auto glyph = *bv_gui::uifont::glyph_for(face, static_cast<unsigned char>(ch));
    // The gap and kerning go only between letters, so width ends without a trailing gap and the
    // name centres exactly.
    if (previous) width += face.kerning(*previous, glyph) * k + 10.0f;
    pens.emplace_back(glyph, width);
    width += face.advance(glyph) * k;
    previous = glyph;
  }
  const float left = (kWidth - width) / 2.0f;
  // Centres the capitals vertically: (296 + 150) / 2 puts the baseline at 223 and their tops at
  // 73.
  const int baseline = static_cast<int>((kHeight + cap) / 2.0f);
  // Two whole passes, because outlining letter by letter would paint a dark edge over the gold of
  // the letter before.
  for (const int pass : {0, 1}) {  // dark outline under every letter, then the gold bodies
    for (const auto& [glyph, pen] : pens) {
      const float x = left + pen;
      // The fraction of x goes into the rasterizer and the whole part is added to px below, so
      // spacing is not rounded to pixels.
      auto bm = bv_gui::uifont::rasterize(face, glyph, k, x - std::floor(x), 1000);
      if (!bm) continue;
      if (pass == 0) *bm = bv_gui::uifont::dilate(*bm, 56);
      for (int y = 0; y < bm->height; ++y) {
        for (int xx = 0; xx < bm->width; ++xx) {
          const float cov = bm->pixels[static_cast<std::size_t>(y * bm->width + xx)] / 255.0f;
          const int px = static_cast<int>(std::floor(x)) + bm->left + xx, py = baseline + bm->top + y;
          if (pass == 0) {
            c.blend(px, py, 0.07f, 0.06f, 0.03f, cov);
          } else {
            // Runs from 0 at the capitals' top to 1 at the baseline, clamped for parts beyond
            // either.
            const float t = std::clamp((py - (baseline - cap)) / cap, 0.0f, 1.0f);
            const float shine = t < 0.45f ? 1.0f : 0.82f;
            c.blend(px, py, (0.98f - 0.25f * t) * shine, (0.86f - 0.30f * t) * shine, (0.45f - 0.25f * t) * shine, cov);
          }
        }
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_logo OUTPUT.png\n");
    return 2;
  }
  Canvas canvas;
  draw_plate(canvas);
  draw_name(canvas, "OPENBV");
  auto image = *bv_assets::image::Image::blank(kWidth, kHeight, 4);
  for (std::size_t i = 0; i < canvas.px.size(); ++i) {
    const Rgba& p = canvas.px[i];
    // PNG stores straight alpha, so the colour is divided by it; empty pixels are written as 0 to
    // avoid dividing by zero.
    const float a = p.a;
    const auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    image.pixels[i * 4 + 0] = a > 0 ? byte(p.r / a) : 0;
    image.pixels[i * 4 + 1] = a > 0 ? byte(p.g / a) : 0;
    image.pixels[i * 4 + 2] = a > 0 ? byte(p.b / a) : 0;
    image.pixels[i * 4 + 3] = byte(a);
  }
  const auto png = bv_assets::image::encode_png(image);
  if (!png) {
    std::fprintf(stderr, "make_logo: %s\n", png.error().c_str());
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  // A stream that failed to open stays failed through write, so this also catches a bad path.
  if (!out) {
    std::fprintf(stderr, "make_logo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
