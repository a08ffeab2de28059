// Engines for tests and benchmarks: no sound device (a NullAudio) and no echo.
#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "bv_engine/engine/engine.hpp"

namespace bv_engine::testing {

// An engine over the asset tree `assets` with its data directory under `data`; the error is
// Engine::create's.
[[nodiscard]] tl::expected<engine::Engine, std::string> quiet_engine(const std::filesystem::path& data,
                                                                     const std::filesystem::path& assets);

// An engine over a fresh copy of the synthetic install's imported tree in `dir`/"gamedata",
// with its data directory `dir`/"user", booted; the error says what failed.
[[nodiscard]] tl::expected<engine::Engine, std::string> booted_imported_engine(const std::filesystem::path& dir);

}  // namespace bv_engine::testing
