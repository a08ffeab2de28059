/*
 * Turns a pending screenshot request and a frame's RGBA bytes into a PNG in the game's file
 * system. save_screenshot takes the request from the client, picks an unused name with free_name,
 * drops the alpha channel in encode_png and writes the result. A failure at any of these steps is
 * logged and yields no path.
 */
#include "bv_engine/frame/screenshot.hpp"

#include <charconv>

#include <fmt/format.h>

#include <bv_assets/image/codec.hpp>

#include "bv_engine/client/glue.hpp"

namespace bv_engine::frame {

std::optional<std::string> free_name(std::string_view name,
                                     const std::function<bool(std::string_view)>& exists) {
  if (!exists(name)) return std::string(name);
  // The extension starts at the last dot unless a "/" follows it.
  std::string_view stem = name;
  std::string_view extension;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::size_t digits_at = stem.size();
  while (digits_at > 0 && stem[digits_at - 1] >= '0' && stem[digits_at - 1] <= '9') --digits_at;
  const std::string_view prefix = stem.substr(0, digits_at);
  const std::string_view digits = stem.substr(digits_at);

  // A name without trailing digits counts from 2: a taken "shot.png" tries "shot_2.png". With
  // digits it counts on from them and keeps their width as a minimum: "shot_009.png" tries
  // "shot_010.png". Digits too large to count on from restart at 1.
  std::uint64_t first = 2;
  if (!digits.empty()) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    first = (ec == std::errc() && end == digits.data() + digits.size() && value < UINT64_MAX) ? value + 1 : 1;
  }
  for (std::uint64_t i = 0; i < kNameTries; ++i) {
    const std::uint64_t k = first + i;
    if (k < first) break;  // wrapped past the largest number
    const std::string candidate =
        digits.empty() ? fmt::format("{}_{}{}", prefix, k, extension)
                       : fmt::format("{}{:0{}}{}", prefix, k, digits.size(), extension);
    if (!exists(candidate)) return candidate;
  }
  return std::nullopt;
}

tl::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // The first test keeps the later multiplication by 3 from overflowing. Dividing the buffer size
  // by 4, instead of multiplying the pixel count, avoids a second overflow. A longer buffer
  // passes, and its extra bytes are ignored.
  if (pixels > UINT64_MAX / 3 || rgba.size() / 4 < pixels) return tl::unexpected(std::string("bad frame size"));
  bv_assets::image::Image image;
  image.width = width;
  image.height = height;
  image.channels = 3;
  image.pixels.resize(static_cast<std::size_t>(pixels) * 3);
  for (std::size_t i = 0; i < pixels; ++i) {
    image.pixels[i * 3] = rgba[i * 4];
    image.pixels[i * 3 + 1] = rgba[i * 4 + 1];
    image.pixels[i * 3 + 2] = rgba[i * 4 + 2];
  }
  return bv_assets::image::encode_png(image);
}

std::optional<std::filesystem::path> save_screenshot(client::Client& client, fs::GameFs& files, log::Logger& log,
                                                     std::uint64_t now, std::span<const std::uint8_t> rgba,
                                                     std::uint32_t width, std::uint32_t height) {
  if (client.glue.screenshot_request.empty()) return std::nullopt;
  // Taking the request out empties it before anything can fail, so a failed screenshot is not
  // tried again on the next call.
  const std::string requested = std::exchange(client.glue.screenshot_request, std::string());
  const auto fail = [&](std::string_view name, std::string_view reason) {
    log.warn(fmt::format("screenShot({}): {}", name, reason));
    return std::nullopt;
  };
  const auto name = free_name(requested, [&](std::string_view path) { return files.exists(path); });
  // Every numbered name taken: refuse rather than replace a picture the player kept.
  if (!name) return fail(requested, "every numbered name is taken");
  const auto png = encode_png(rgba, width, height);
  if (!png) return fail(*name, png.error());
  const auto written =
      files.write(*name, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()), false);
  if (!written) return fail(*name, written.error());
  log.info(fmt::format("Screenshot saved: {}", written->string()));
  // A message already in the centre of the screen is left there; the log line above is written
  // either way.
  if (!client.state.centre.shown)
    client.state.center_print(fmt::format("Screenshot saved: {}", written->filename().string()), "2", "1", now);
  return *written;
}

}  // namespace bv_engine::frame
