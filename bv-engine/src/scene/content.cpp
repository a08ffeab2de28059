/*
 * Collects what the renderer draws for one frame from the running simulation, and lists the files
 * to load beforehand. scene_content passes the engine's alpha to the builders of shapes, sprites
 * and smoke, and returns an empty result without a simulation. The lists of instances and of their
 * animations are matched by index and must stay in step.
 */
#include "bv_engine/scene/content.hpp"

#include <bv_assets/mission/scene_object.hpp>

#include "bv_engine/engine/engine.hpp"

namespace bv_engine::scene {

SceneContent scene_content(engine::Engine& engine) {
  SceneContent out;
  const game::GameSim* game = engine.host.play.sim ? &*engine.host.play.sim : nullptr;
  if (!game) return out;
  auto shapes = dynamic_shapes_with_ifl(game, engine.alpha);
  out.dynamic = std::move(shapes.instances);
  out.dynamic_ifl = std::move(shapes.ifl);
  auto triggers = trigger_shapes_with_anim(game, engine.alpha);
  out.triggers = std::move(triggers.instances);
  out.trigger_anims = std::move(triggers.anims);
  out.sprites = sprite_projectiles(game, engine.alpha);
  // Appended last, so the reticle sprites follow the projectiles' in the list.
  for (auto& sprite : engine.reticle_sprites()) out.sprites.push_back(std::move(sprite));
  out.smoke = smoke_emitters(game, engine.alpha);
  return out;
}

Preload preload_assets(const engine::Engine& engine) {
  const auto& host = engine.host;
  std::vector<bv_assets::mission::SceneObject> defs;
  for (const auto& def : host.defs.objects()) defs.push_back(def);
  const auto& root = host.fs.root();
  // Names of definitions declared before a mission is loaded resolve as a mission's would.
  return preload_assets(defs, root, host.play.mission_dir.empty() ? root / "missions" : host.play.mission_dir);
}

}  // namespace bv_engine::scene
