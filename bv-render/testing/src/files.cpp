#include "bv_render/testing/files.hpp"

#include <fstream>

#include "bv_assets/dts/writer.hpp"
#include "bv_assets/image/codec.hpp"
#include "bv_base/fatal.hpp"

namespace bv_render::testing {

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) bv_base::fatal("test fixture: cannot write " + path.string());
}

void write_png(const std::filesystem::path& path, const bv_assets::image::Image& image) {
  const auto png = bv_assets::image::encode_png(image);
  if (!png) bv_base::fatal("test fixture: " + png.error());
  write_file(path, {reinterpret_cast<const char*>(png->data()), png->size()});
}

bv_assets::image::Image solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                    std::array<std::uint8_t, 4> rgba) {
  auto image = bv_assets::image::Image::blank(width, height, channels);
  if (!image) bv_base::fatal("test fixture: a picture needs 1 to 4 channels");
  for (std::size_t i = 0; i < image->pixels.size(); ++i) image->pixels[i] = rgba[i % channels];
  return *image;
}

void write_shape(const std::filesystem::path& path, const bv_assets::dts::Shape& shape) {
  const auto bytes = bv_assets::dts::writer::write_shape(shape);
  write_file(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

}  // namespace bv_render::testing
