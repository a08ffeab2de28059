/*
 * Decodes picture files into 8-bit Image buffers and encodes an Image as PNG, using the stb
 * libraries for the formats. decode checks the file size, the PNG chunk lengths and the picture
 * size from the header before it lets stb decode pixels. load reads the file first and adds the
 * path to any error. All failures are returned as text.
 */
#include "bv_assets/image/codec.hpp"

#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define STBI_NO_STDIO
#include <stb/stb_image.h>
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "bv_assets/file_read.hpp"

namespace bv_assets::image {

namespace {

// Memory from stb has to go back through its own free function, so the unique_ptr needs this
// deleter.
struct StbFree {
  void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

// stb sizes its buffer for a PNG data chunk by the length the chunk claims before reading it,
// so a small file could ask for gigabytes: every chunk must fit inside the file first.
bool png_chunks_fit(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) return true;  // not a PNG
  std::size_t at = 8;
  while (bytes.size() - at >= 8) {  // a chunk's length and type: stb acts on them at once
    const std::uint64_t length = (std::uint64_t{bytes[at]} << 24) | (std::uint64_t{bytes[at + 1]} << 16) |
                                 (std::uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
    // The 12 bytes are length, type and checksum. Testing for them first keeps the subtraction
    // from wrapping. With at = 8 in a 33-byte file, 25 bytes are left, so a length of up to 13
    // fits.
    if (bytes.size() - at < 12 || length > bytes.size() - at - 12) return false;
    const bool end = std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0;
    at += 12 + static_cast<std::size_t>(length);
    // Bytes after the end chunk are not examined.
    if (end) return true;
  }
  return true;  // a file cut short between chunks is the decoder's to report
}

}  // namespace

tl::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // stb takes the length as an int, so a larger size could not be passed on.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return tl::unexpected(std::string("picture file too large"));
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  if (!png_chunks_fit(bytes)) return tl::unexpected(std::string("corrupt picture: a PNG chunk runs past the end of the file"));
  int w = 0, h = 0, n = 0;
  // This reads only the header, so the limits below apply before memory for the pixels is
  // allocated.
  if (!stbi_info_from_memory(data, len, &w, &h, &n)) {
    const std::string_view reason = stbi_failure_reason() ? stbi_failure_reason() : "";
    // No recognised format gets its own message, apart from a known format with bad contents.
    if (reason.empty() || reason == "unknown image type") return tl::unexpected(std::string("unknown picture format"));
    return tl::unexpected(fmt::format("corrupt picture: {}", reason));
  }
  // Multiplying in 64 bits keeps the product of two large sides from wrapping and slipping under
  // the pixel limit.
  const std::uint64_t pixels = std::uint64_t(unsigned(w)) * std::uint64_t(unsigned(h));
  if (w <= 0 || h <= 0 || unsigned(w) > limits.max_side || unsigned(h) > limits.max_side ||
      pixels > limits.max_pixels) {
    return tl::unexpected(fmt::format("picture is {} x {}, larger than the limit of {} x {} ({} pixels)", w, h,
                                      limits.max_side, limits.max_side, limits.max_pixels));
  }
  // The final 0 asks stb to keep the file's own channel count, which it returns in n.
  std::unique_ptr<stbi_uc, StbFree> decoded(stbi_load_from_memory(data, len, &w, &h, &n, 0));
  if (!decoded) return tl::unexpected(fmt::format("corrupt picture: {}", stbi_failure_reason()));
  if (n < 1 || n > 4) return tl::unexpected(fmt::format("corrupt picture: {} channels", n));
  Image out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.channels = static_cast<std::uint8_t>(n);
  // The pixels are copied into the Image, and the stb buffer is released on return.
  out.pixels.assign(decoded.get(), decoded.get() + pixels * std::uint64_t(n));
  return out;
}

tl::expected<Image, std::string> load(const std::filesystem::path& path, const DecodeLimits& limits) {
  auto bytes = read_regular_file(path);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", path.string(), bytes.error()));
  auto image = decode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, limits);
  if (!image) return tl::unexpected(fmt::format("{}: {}", path.string(), image.error()));
  return image;
}

tl::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image) {
  if (image.width == 0 || image.height == 0) return tl::unexpected(std::string("cannot write an empty picture"));
  if (image.channels < 1 || image.channels > 4)
    return tl::unexpected(fmt::format("cannot write a picture of {} channels", image.channels));
  const std::uint64_t stride = std::uint64_t(image.width) * image.channels;
  // Rows must be tightly packed: a 3 x 2 RGB picture has a stride of 9 and needs exactly 18 bytes.
  // The encoder takes int sizes, hence the two upper bounds.
  if (image.pixels.size() != stride * image.height || stride > INT_MAX || image.height > INT_MAX)
    return tl::unexpected(std::string("picture buffer does not match its size"));
  std::vector<std::uint8_t> out;
  // The lambda captures nothing so that it can convert to the plain function pointer stb expects;
  // the output vector travels through the context argument, and each call appends a piece.
  auto sink = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), p, p + size);
  };
  if (!stbi_write_png_to_func(sink, &out, int(image.width), int(image.height), image.channels, image.pixels.data(),
                              int(stride)))
    return tl::unexpected(std::string("PNG encoder failed"));
  return out;
}

}  // namespace bv_assets::image
