// The helper of tools/screenshots.sh: `screenshot_check tree DIR` writes a playable asset tree
// (the program's own maps and files with the art of a synthetic install imported) into DIR;
// `screenshot_check png FILE...` fails, naming the file, when a picture is missing, does not
// decode or is blank.
#include <cstdio>
#include <filesystem>
#include <string>

#include <bv_assets/image/codec.hpp>
#include <bv_import/testing/synthetic_install.hpp>
#include <bv_render/testing/review.hpp>

int main(int argc, char** argv) {
  const std::string mode = argc >= 3 ? argv[1] : "";
  if (mode == "tree" && argc == 3) {
    bv_import::testing::copy_imported_tree(argv[2]);
    return 0;
  }
  if (mode != "png") {
    std::fprintf(stderr, "usage: screenshot_check tree DIR | png FILE...\n");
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
