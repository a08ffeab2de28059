/*
 * Feeds game events and emitter records into the running effects, and draws one view of the game
 * through the renderer. The effects state pairs each record key with a live emitter, is brought up
 * to date first and is then handed to the drawing call. Drawing joins moving shapes and triggers
 * into one list, lights them, uploads instances, sprites and effects, and renders last. One entry
 * point empties the view it is given, the other works on a copy.
 */
#include "bv_engine/gfx/game_view.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace bv_engine::gfx {

FxState::FxState(const bv_render::fx::FxLibrary& library) : effects(library, nullptr) {}

// The records are the full set of emitters wanted now: a key that is missing from them stops its
// emitter. New explosions and emitters are added before the advance, so they already age by ms in
// this call.
void FxState::update(const std::vector<ExplosionEvent>& events, const std::vector<EmitterRecord>& records,
                     std::uint32_t ms) {
  for (const auto& event : events) effects.explode(event.name, event.position);
  std::unordered_set<std::uint32_t> keys;
  for (const auto& record : records) keys.insert(record.key);
  for (auto it = emitters.begin(); it != emitters.end();) {
    if (keys.count(it->first) == 0) {
      // The effect has to be removed while the entry still holds its id.
      effects.remove_emitter(it->second.second);
      it = emitters.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& record : records) {
    const auto found = emitters.find(record.key);
    // Same key and same emitter: only the attachment and velocity follow the record, so the
    // particles already in flight carry on.
    if (found != emitters.end() && found->second.first == record.emitter) {
      if (auto* live = effects.emitter(found->second.second)) {
        live->attachment = record.attachment;
        live->velocity = record.velocity;
      }
      continue;
    }
    // A key that now names another emitter stops the one it had, so no emitter is left
    // running without a key to follow.
    if (found != emitters.end()) {
      effects.remove_emitter(found->second.second);
      emitters.erase(found);
    }
    // If no emitter could be added, the key is not stored, and the next update with that record
    // tries again.
    if (const auto id = effects.add_emitter(record.emitter, record.attachment)) {
      if (auto* live = effects.emitter(*id)) live->velocity = record.velocity;
      emitters[record.key] = {record.emitter, *id};
    }
  }
  effects.advance(ms);
}

// Zero sizes count as 1, so the division is defined. 3440 by 1440 is 2.39 and is capped to 1.78,
// while 1024 by 768 stays at 1.33.
float view_aspect(std::uint32_t width, std::uint32_t height) noexcept {
  return std::min(static_cast<float>(std::max(width, 1u)) / static_cast<float>(std::max(height, 1u)), 16.0f / 9.0f);
}

// Moves the instances and their animation times out of the view, so the caller must not draw from
// the same view again without refilling it.
tl::expected<void, std::string> render_game_view_taking(bv_render::render::Renderer& renderer,
                                                        const bv_render::scene::Scene& scene,
                                                        const FrameTarget& target, GameView& view,
                                                        const FxState* fx, float t) {
  std::vector<bv_render::render::dynamic::DynamicInstance> instances = std::move(view.dynamic);
  // Runs parallel to instances: entry i describes instance i. An instance without animation times
  // gets an empty list, so the two stay the same length.
  std::vector<bv_render::render::dynamic::InstanceOptions> options;
  for (std::size_t i = 0; i < instances.size(); ++i)
    options.push_back({i < view.dynamic_ifl.size() ? std::move(view.dynamic_ifl[i]) : std::vector<bv_render::pose::IflTime>{}, true});
  // Triggers go behind the moving shapes in both lists and carry false as their second option
  // where the shapes carry true.
  for (std::size_t i = 0; i < view.triggers.size(); ++i) {
    options.push_back({i < view.trigger_anims.size() ? std::move(view.trigger_anims[i].ifl) : std::vector<bv_render::pose::IflTime>{}, false});
    instances.push_back(std::move(view.triggers[i]));
  }
  // Elements 12 to 14 of the model matrix are its translation, so each shape is lit for the place
  // where it stands.
  for (auto& instance : instances)
    instance.light = scene.shape_light({instance.model[12], instance.model[13], instance.model[14]});
  if (auto set = renderer.set_dynamic_with(target.device, instances, options); !set) return set;
  renderer.set_sprites(view.sprites);
  if (fx)
    if (auto set = renderer.set_effects(target.device, fx->effects); !set) return set;
  bv_render::render::Renderer::ViewOptions options_3d;
  options_3d.viewport = std::array<std::uint32_t, 4>{0, 0, target.width, target.height};
  options_3d.camera = view.camera;
  options_3d.fov_deg = bv_render::render::view::vertical_fov(view.fov, view_aspect(target.width, target.height));
  options_3d.clear = true;
  return renderer.render_view(target.device, target.view, options_3d, t);
}

tl::expected<void, std::string> render_game_view(bv_render::render::Renderer& renderer,
                                                 const bv_render::scene::Scene& scene, const FrameTarget& target,
                                                 const GameView& view, const FxState* fx, float t) {
  // Only what the taking version reads is copied, so the caller's view stays whole at the price of
  // copying the lists.
  GameView copy;
  copy.dynamic = view.dynamic;
  copy.dynamic_ifl = view.dynamic_ifl;
  copy.triggers = view.triggers;
  copy.trigger_anims = view.trigger_anims;
  copy.sprites = view.sprites;
  copy.camera = view.camera;
  copy.fov = view.fov;
  return render_game_view_taking(renderer, scene, target, copy, fx, t);
}

}  // namespace bv_engine::gfx
