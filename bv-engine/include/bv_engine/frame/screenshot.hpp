// Saving the drawn frame as a PNG file: a free numbered name next to the requested one, the
// frame's RGBA pixels encoded as 8-bit RGB, the file written into the user data directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_engine/host/host.hpp"

namespace bv_engine::frame {

// How many numbered names are tried after the requested one.
inline constexpr std::uint64_t kNameTries = 100000;

// The first name that `exists` denies: `name` itself, else the name with a number before its
// extension ("shot.png" -> "shot_2.png", "shot_3.png"...; "shot007.png" -> "shot008.png";
// "shot9.png" -> "shot10.png"). None when every one of the tries exists.
std::optional<std::string> free_name(std::string_view name,
                                     const std::function<bool(std::string_view)>& exists);

// The first three bytes of every whole group of four as an 8-bit RGB PNG of width x height.
// Error "bad frame size" when the pixels are fewer than the size needs (or the size overflows),
// else the encoder's text.
[[nodiscard]] tl::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                std::uint32_t width, std::uint32_t height);

// Takes the client's pending screenshot request and writes the pixels under a free name through
// the game file system; logs "Screenshot saved: {path}" and shows it as a centre print at the
// game clock's `now` (unless one is shown). None without a request, or after logging
// "screenShot({name}): {reason}" when no name is free, encoding fails or the file cannot be
// written. An existing file is never replaced.
std::optional<std::filesystem::path> save_screenshot(client::Client& client, fs::GameFs& files, log::Logger& log,
                                                     std::uint64_t now, std::span<const std::uint8_t> rgba,
                                                     std::uint32_t width, std::uint32_t height);

}  // namespace bv_engine::frame
