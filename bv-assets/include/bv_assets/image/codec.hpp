// Reading pictures (PNG, JPEG, BMP, GIF) and writing PNG. Decoding keeps the file's channel
// count (grey, grey + alpha, RGB or RGBA; a GIF's first frame); the decoded size is capped
// before any pixel is decoded, so a small file that claims a huge picture costs nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/image/image.hpp"

namespace bv_assets::image {

struct DecodeLimits {
  std::uint32_t max_side = 16384;                       // pixels, either dimension
  std::uint64_t max_pixels = std::uint64_t{64} << 20;   // width x height
};

// The picture in `bytes`. Errors: "unknown picture format", "picture is W x H, larger than the
// limit of ..." or the decoder's reason ("corrupt picture: ...").
[[nodiscard]] tl::expected<Image, std::string> decode(std::span<const std::uint8_t> bytes,
                                                      const DecodeLimits& limits = {});

// The picture file at `path`; errors name the file.
[[nodiscard]] tl::expected<Image, std::string> load(const std::filesystem::path& path,
                                                    const DecodeLimits& limits = {});

// The picture as PNG bytes with its own channel count. The same picture always gives the same
// bytes. Errors: an empty picture, a channel count outside 1..4 or a pixel buffer of the wrong
// size.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> encode_png(const Image& image);

}  // namespace bv_assets::image
