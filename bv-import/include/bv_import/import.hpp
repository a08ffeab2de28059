// Importing an install into the asset tree: what makes a folder an install, writing the tree's
// files, and keeping the program's own files in an existing tree current.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace bv_import::import {

// The program version recorded in an imported tree.
inline constexpr std::string_view kOursVersion = "0.4.3";
// The marker at the root of the asset tree that holds the version of the last full import. Only
// a complete import run writes it.
inline constexpr std::string_view kMarkerName = ".ours-version";

// True when `folder` is the root of an install: "game/data/missions" and "game/server/scripts"
// both exist below it, in any letter case.
bool is_install(const std::filesystem::path& folder);

// Writes `bytes` to `path`, replacing any file there, after creating the missing folders above
// it. Errors: "<folder>: <system's reason>" or "<file>: <system's reason>".
[[nodiscard]] tl::expected<void, std::string> write_file(const std::filesystem::path& path,
                                                         std::string_view bytes);

// Rewrites every own file into the asset tree at `tree` unless the tree's marker, trimmed, holds
// kOursVersion. True when the files were written, false when the tree is current; the first
// failed write ends the call with its error (files written before it stay). The marker itself
// is left alone: it records the last full import.
[[nodiscard]] tl::expected<bool, std::string> refresh_ours(const std::filesystem::path& tree);

}  // namespace bv_import::import
