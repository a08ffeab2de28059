// The moving content of one drawn frame of the engine's game, for the game view: shapes with
// their animation, trigger pads, projectile and reticle sprites and the emitters that follow
// objects; and the files worth loading whenever a renderer is made.
#pragma once

#include <vector>

#include <bv_render/sprites.hpp>

#include "bv_engine/scene/effects.hpp"
#include "bv_engine/scene/shapes.hpp"

namespace bv_engine::engine {
class Engine;
}

namespace bv_engine::scene {

struct SceneContent {
  std::vector<DynamicInstance> dynamic;  // tanks, brains, shape projectiles, flags
  std::vector<IflList> dynamic_ifl;      // one per dynamic instance
  std::vector<DynamicInstance> triggers;  // pads and their overlays
  std::vector<TriggerAnim> trigger_anims;  // one per trigger instance
  std::vector<bv_render::sprites::Sprite> sprites;  // projectile sprites, then the reticle's
  std::vector<SmokeEmitter> smoke;
};

// The content at the engine's frame fraction `alpha`; empty without a game. Advances the
// reticle's animation state.
SceneContent scene_content(engine::Engine& engine);

// preload_assets over the engine's declared definitions, asset tree and mission folder.
Preload preload_assets(const engine::Engine& engine);

}  // namespace bv_engine::scene
