// An engine over the program's own asset tree, with a data directory under `data`, no sound
// device and no echo; the test fails when it cannot be built.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include <bv_engine/testing/null_audio.hpp>

#include "bv_engine/engine.hpp"

namespace bv_engine::testing {

inline std::optional<engine::Engine> own_engine(const std::filesystem::path& data) {
  engine::Config config;
  config.assets = std::filesystem::path(BV_SOURCE_DIR) / "assets";
  config.data = data;
  config.sound = false;
  config.echo = false;
  engine::Services services;
  services.audio = std::make_unique<NullAudio>();
  auto made = engine::Engine::create(config, std::move(services));
  EXPECT_TRUE(made) << made.error();
  if (!made) return std::nullopt;
  return std::optional<engine::Engine>(std::move(*made));
}

}  // namespace bv_engine::testing
