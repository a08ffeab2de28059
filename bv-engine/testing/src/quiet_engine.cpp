/*
 * Creates engines that make no sound: the config turns sound and echo off, and a NullAudio is
 * handed over as the audio service. The booted variant copies the asset tree first, because the
 * engine is then created over that copy and booted from it.
 */
#include "bv_engine/testing/quiet_engine.hpp"

#include <memory>
#include <utility>

#include <bv_import/testing/synthetic_install.hpp>

#include "bv_engine/testing/null_audio.hpp"

namespace bv_engine::testing {

tl::expected<engine::Engine, std::string> quiet_engine(const std::filesystem::path& data,
                                                       const std::filesystem::path& assets) {
  engine::Config config;
  config.assets = assets;
  config.data = data;
  config.sound = false;
  config.echo = false;
  engine::Services services;
  services.audio = std::make_unique<NullAudio>();
  return engine::Engine::create(config, std::move(services));
}

tl::expected<engine::Engine, std::string> booted_imported_engine(const std::filesystem::path& dir) {
  bv_import::testing::copy_imported_tree(dir / "gamedata");
  auto engine = quiet_engine(dir / "user", dir / "gamedata");
  // A creation error skips the boot and is returned unchanged below.
  if (engine && !engine->boot()) return tl::unexpected(std::string("the engine did not boot"));
  return engine;
}

}  // namespace bv_engine::testing
