// Reading a whole game file: regular files only, up to a size cap, so a named pipe, a device or
// a huge file put where a game file was expected neither blocks nor exhausts memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace bv_assets {

// More than any game file holds.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{512} << 20;

// The bytes of the regular file at `path` (symbolic links followed). Errors: the operating
// system's message (a folder's too), "not a regular file", or "larger than <max_bytes> bytes".
[[nodiscard]] tl::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                                       std::uintmax_t max_bytes = kMaxFileBytes);

}  // namespace bv_assets
