// The effect state keeps one live emitter per key of the game's emitter records: it follows the
// record while the key comes, stops when the key stops coming, and is replaced (the old one
// stopped) when the key names another emitter.
#include <gtest/gtest.h>

#include <bv_render/testing/battle.hpp>

#include "bv_engine/gfx/game_view.hpp"

namespace bv_engine::gfx {
namespace {

const std::filesystem::path kAssets = std::filesystem::path(BV_SOURCE_DIR) / "assets";

bv_render::fx::FxLibrary two_emitters() {
  auto library = bv_render::testing::ember_effects(kAssets);
  auto other = library.emitters.front();
  other.name = "sparks";
  library.emitters.push_back(other);
  return library;
}

std::size_t live(FxState& fx, std::size_t slots = 8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < slots; ++i) n += fx.effects.emitter(i) != nullptr;
  return n;
}

TEST(FxState, OneLiveEmitterPerKeyFollowingItsRecord) {
  FxState fx(two_emitters());
  EmitterRecord smoke{7, "embers", {{0, 0, 1}, {1, 2, 3}}, {0, 0, 0}};
  fx.update({}, {smoke}, 16);
  ASSERT_EQ(fx.emitters.size(), 1u);
  const auto id = fx.emitters.at(7).second;
  smoke.attachment.position = {5, 5, 5};
  smoke.velocity = {1, 0, 0};
  fx.update({}, {smoke}, 16);
  EXPECT_EQ(fx.emitters.at(7).second, id);
  ASSERT_NE(fx.effects.emitter(id), nullptr);
  EXPECT_EQ(fx.effects.emitter(id)->attachment.position.x, 5.0f);
  EXPECT_EQ(fx.effects.emitter(id)->velocity.x, 1.0f);
  EXPECT_EQ(live(fx), 1u);

  // The key stops coming: its emitter stops.
  fx.update({}, {}, 16);
  EXPECT_TRUE(fx.emitters.empty());
  EXPECT_EQ(live(fx), 0u);
}

TEST(FxState, AKeyThatNamesAnotherEmitterReplacesItsOldOne) {
  FxState fx(two_emitters());
  fx.update({}, {{3, "embers", {}, {}}}, 16);
  fx.update({}, {{3, "sparks", {}, {}}}, 16);
  ASSERT_EQ(fx.emitters.size(), 1u);
  EXPECT_EQ(fx.emitters.at(3).first, "sparks");
  EXPECT_EQ(live(fx), 1u) << "the emitter under the old name is stopped";
}

TEST(FxState, UnknownEmittersAddNothingAndExplosionsStart) {
  FxState fx(two_emitters());
  fx.update({{"flash", {0, 0, 0}}, {"nothing", {0, 0, 0}}}, {{1, "nothing", {}, {}}}, 16);
  EXPECT_TRUE(fx.emitters.empty());
  EXPECT_EQ(fx.effects.explosions().size(), 1u);
}

}  // namespace
}  // namespace bv_engine::gfx
