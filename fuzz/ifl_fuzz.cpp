// Image file lists from shape folders: the parse of the list text, and the lookup of every
// frame's image in the list's folder. Whatever the text, every frame has a name and at least one
// tick, there are no more frames than lines, and every image found lies inside the folder.
//
// A small folder of images is made once in a fresh temporary folder (removed at exit); the input
// is the list's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_render/shapes.hpp"
#include "bv_render/testing/files.hpp"
#include "bv_render/textures.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
  bv_base::testing::TempDir dir{"fuzz-ifl"};
  fs::path models = (dir / "models").lexically_normal();

  Folder() {
    for (const char* f : {"lamp01.png", "Lamp02.JPG", "sub/glow.bmp", "x.tga.png"}) {
      bv_render::testing::write_file(models / f, "x");
    }
    bv_render::testing::write_file(dir / "outside.png", "x");
  }
};

const Folder& folder() {
  static const Folder f;
  return f;
}

bool inside(const fs::path& path, const fs::path& top) {
  const fs::path rel = path.lexically_normal().lexically_relative(top);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto frames = bv_render::shapes::parse_ifl(text);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n';
  if (frames.size() > lines) std::abort();
  for (const auto& frame : frames) {
    if (frame.image.empty() || frame.ticks == 0) std::abort();
    if (const auto image = bv_render::textures::image_file(folder().models, frame.image)) {
      if (!inside(*image, folder().models)) std::abort();
    }
  }
  return 0;
}
