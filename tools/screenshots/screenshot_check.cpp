// The helper of tools/screenshots.sh: `screenshot_check tree DIR` writes a playable asset tree
// (the program's own maps and files with the art of a synthetic install imported) into DIR;
// `screenshot_check png FILE...` fails, naming the file, when a picture is missing, does not
// decode or is blank; `screenshot_check xwd IN OUT` turns a window dump of `xwd` (a true-colour
// Z pixmap, as Xvfb gives) into the PNG file OUT and fails when it is blank; `screenshot_check
// close WINDOW` asks the window to close as a window manager's close button does; `screenshot_check
// menus PICTURE REFERENCE` fails, naming the part, when the menus of PICTURE are not laid out as in
// REFERENCE, a picture of the same screen in a window of the same size: the whole picture, the
// top tabs and the New player dialog's Create button, each where the menus place them for the
// picture's size, must differ in few pixels.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include <bv_assets/image/codec.hpp>
#include <bv_assets/file_read.hpp>
#include <bv_import/testing/synthetic_install.hpp>
#include <bv_render/testing/review.hpp>

#include "close_window.hpp"

namespace {

struct Pixmap {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// A channel's 8-bit value from a pixel and the channel's mask.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

tl::expected<Pixmap, std::string> read_xwd(const std::string& bytes) {
  // The header: 25 big-endian 32-bit fields, then the window name up to header_size.
  constexpr std::size_t kFields = 25;
  if (bytes.size() < kFields * 4) return tl::unexpected(std::string("too short for a window dump"));
  std::array<std::uint32_t, kFields> h{};
  for (std::size_t i = 0; i < kFields; ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
    h[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
  const std::uint32_t header_size = h[0], version = h[1], format = h[2], width = h[4], height = h[5];
  const std::uint32_t byte_order = h[7], bits_per_pixel = h[11], bytes_per_line = h[12];
  const std::uint32_t visual_class = h[13], red = h[14], green = h[15], blue = h[16], colours = h[19];
  if (version != 7 || format != 2) return tl::unexpected(std::string("not a version 7 Z pixmap dump"));
  if (visual_class != 4 && visual_class != 5) return tl::unexpected(std::string("not a true-colour dump"));
  if (bits_per_pixel != 24 && bits_per_pixel != 32) {
    return tl::unexpected(fmt::format("{} bits per pixel are not read", bits_per_pixel));
  }
  if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
      std::uint64_t{bytes_per_line} < std::uint64_t{width} * bits_per_pixel / 8) {
    return tl::unexpected(fmt::format("a {} x {} dump of {} bytes a row is not read", width, height, bytes_per_line));
  }
  const std::uint64_t start = std::uint64_t{header_size} + std::uint64_t{colours} * 12;
  if (start + std::uint64_t{bytes_per_line} * height > bytes.size()) {
    return tl::unexpected(std::string("the dump ends before its pixels do"));
  }
  Pixmap out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  const std::uint32_t step = bits_per_pixel / 8;
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(bytes.data()) + start + std::uint64_t{y} * bytes_per_line;
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + std::size_t{x} * step;
      std::uint32_t pixel = 0;
      for (std::uint32_t b = 0; b < step; ++b) {
        const std::uint32_t shift = byte_order == 0 ? 8 * b : 8 * (step - 1 - b);  // 0: least significant first
        pixel |= std::uint32_t{p[b]} << shift;
      }
      std::uint8_t* o = out.rgba.data() + (std::size_t{y} * width + x) * 4;
      o[0] = channel(pixel, red);
      o[1] = channel(pixel, green);
      o[2] = channel(pixel, blue);
      o[3] = 255;
    }
  }
  return out;
}

int xwd_to_png(const std::filesystem::path& in, const std::filesystem::path& out) {
  const auto bytes = bv_assets::read_regular_file(in);
  if (!bytes) {
    std::fprintf(stderr, "screenshot_check: %s\n", bytes.error().c_str());
    return 1;
  }
  auto pixmap = read_xwd(*bytes);
  if (!pixmap) {
    std::fprintf(stderr, "screenshot_check: %s: %s\n", in.string().c_str(), pixmap.error().c_str());
    return 1;
  }
  const std::string error = bv_render::testing::write_review_png(out.parent_path().empty() ? "." : out.parent_path(),
                                                                 out.filename().string(), std::move(pixmap->rgba),
                                                                 pixmap->width, pixmap->height);
  if (!error.empty()) {
    std::fprintf(stderr, "screenshot_check: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// The menus lay out a 1280 x 720 canvas of GUI points, centred in the window, at
// max(min(width / 1280, height / 720), 0.5) pixels a point.
struct Canvas {
  double scale = 1.0, x0 = 0.0, y0 = 0.0;

  static Canvas of(std::uint32_t width, std::uint32_t height) {
    Canvas c;
    c.scale = std::max(std::min(width / 1280.0, height / 720.0), 0.5);
    c.x0 = (width / c.scale - 1280.0) / 2.0;
    c.y0 = (height / c.scale - 720.0) / 2.0;
    return c;
  }
};

struct Part {
  const char* name;
  double left, top, right, bottom;  // canvas points
};

// The tabs' row (from the earliest tab start to the last place a tab may end) and the New player
// dialog's Create button (660 x 330 dialog in the canvas centre, the button's right edge 28
// points in, 50 high around 46 points above the dialog's bottom).
constexpr std::array<Part, 3> kParts{{{"the whole picture", -1e9, -1e9, 1e9, 1e9},
                                      {"the tabs", 360.0, 29.0, 1104.0, 79.0},
                                      {"the New player dialog's Create button", 802.0, 454.0, 942.0, 504.0}}};

// Shares of differing pixels above this fail (the text field's cursor and the frame counter
// blink; a misplaced layout changes far more).
constexpr double kMaxDiffering = 0.03;
constexpr int kChannelTolerance = 40;

int same_menus(const std::filesystem::path& picture, const std::filesystem::path& reference) {
  const auto a = bv_assets::image::load(picture);
  const auto b = bv_assets::image::load(reference);
  if (!a || !b) {
    std::fprintf(stderr, "screenshot_check: %s\n", (!a ? a.error() : b.error()).c_str());
    return 1;
  }
  if (a->width != b->width || a->height != b->height || a->channels < 3 || b->channels < 3) {
    std::fprintf(stderr, "screenshot_check: %s is %u x %u, its reference %s %u x %u\n", picture.string().c_str(),
                 a->width, a->height, reference.string().c_str(), b->width, b->height);
    return 1;
  }
  const Canvas canvas = Canvas::of(a->width, a->height);
  int status = 0;
  for (const Part& part : kParts) {
    const auto pixel = [&](double points, double origin, std::uint32_t size) {
      return static_cast<std::uint32_t>(std::clamp((points + origin) * canvas.scale, 0.0, double(size)));
    };
    const std::uint32_t x0 = pixel(part.left, canvas.x0, a->width), x1 = pixel(part.right, canvas.x0, a->width);
    const std::uint32_t y0 = pixel(part.top, canvas.y0, a->height), y1 = pixel(part.bottom, canvas.y0, a->height);
    std::uint64_t differing = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x)
        for (std::uint8_t c = 0; c < 3; ++c)
          if (std::abs(int{a->at(x, y, c)} - int{b->at(x, y, c)}) > kChannelTolerance) {
            ++differing;
            break;
          }
    const std::uint64_t total = std::uint64_t{x1 - std::min(x0, x1)} * (y1 - std::min(y0, y1));
    const double share = total == 0 ? 1.0 : double(differing) / double(total);
    if (share > kMaxDiffering) {
      std::fprintf(stderr, "screenshot_check: %s: %s: %.1f %% of the pixels differ from %s\n",
                   picture.string().c_str(), part.name, share * 100.0, reference.string().c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[1] : "";
  if (mode == "tree" && argc == 3) {
    bv_import::testing::copy_imported_tree(argv[2]);
    return 0;
  }
  if (mode == "xwd" && argc == 4) return xwd_to_png(argv[2], argv[3]);
  if (mode == "close" && argc == 3) return screenshots::close_window(argv[2]);
  if (mode == "menus" && argc == 4) return same_menus(argv[2], argv[3]);
  if (mode != "png") {
    std::fprintf(stderr,
                 "usage: screenshot_check tree DIR | png FILE... | xwd IN OUT | close WINDOW | menus PICTURE REFERENCE\n");
    return 2;
  }
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    const auto image = bv_assets::image::load(argv[i]);
    if (!image) {
      std::fprintf(stderr, "screenshot_check: %s\n", image.error().c_str());
      status = 1;
      continue;
    }
    const std::size_t colours = bv_render::testing::sampled_colours(image->pixels, image->channels);
    if (image->channels < 3 || colours < bv_render::testing::kBlankBelow) {
      std::fprintf(stderr, "screenshot_check: %s is blank (%zu colours)\n", argv[i], colours);
      status = 1;
    }
  }
  return status;
}
