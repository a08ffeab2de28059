// Opening a folder or a link in the desktop's own program.
#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace bv_engine::desktop {

// Opens `path` (a folder or a link) with the desktop's opener, "xdg-open", started with an
// argument vector (no shell) and waited for on a thread of its own; the caller does not wait.
// The error, when the opener cannot be started: "cannot open <path> with xdg-open: <reason>".
[[nodiscard]] tl::expected<void, std::string> open_folder(const std::filesystem::path& path);

}  // namespace bv_engine::desktop
