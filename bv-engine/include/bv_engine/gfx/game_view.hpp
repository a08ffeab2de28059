// A game view and how it is drawn: what moves in one frame (from the player's or a picture's
// point of view), the particle and explosion state kept in step with the game's emitters, and
// the 3-D drawing of a view over a whole target through the scene renderer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/math.hpp>
#include <bv_render/fx/effects.hpp>
#include <bv_render/fx/library.hpp>
#include <bv_render/gpu.hpp>
#include <bv_render/render/dynamic.hpp>
#include <bv_render/render/renderer.hpp>
#include <bv_render/render/view.hpp>
#include <bv_render/scene.hpp>
#include <bv_render/sprites.hpp>

#include "bv_engine/gfx/trigger_anim.hpp"

namespace bv_engine::gfx {

// Where one frame is drawn: the device (also the queue), the texture and its size in pixels.
struct FrameTarget {
  bv_render::gpu::Device& device;
  const bv_render::gpu::Texture& view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// An emitter the game wants alive this frame, under a key that stays the same while it lives.
struct EmitterRecord {
  std::uint32_t key = 0;
  std::string emitter;  // emitter definition name
  bv_render::fx::Attachment attachment;
  bv_assets::math::Vec3 velocity;
};

// An explosion the game started since the last frame.
struct ExplosionEvent {
  std::string name;
  bv_assets::math::Vec3 position;
};

// Everything the renderer needs to draw the moving part of one frame.
struct GameView {
  std::vector<bv_render::render::dynamic::DynamicInstance> dynamic;
  std::vector<std::vector<bv_render::pose::IflTime>> dynamic_ifl;  // one list per dynamic instance
  std::vector<bv_render::render::dynamic::DynamicInstance> triggers;
  std::vector<TriggerAnim> trigger_anims;  // one per trigger instance
  std::vector<bv_render::sprites::Sprite> sprites;  // projectiles, the reticle, then light glows
  std::vector<EmitterRecord> smoke;
  bv_render::render::view::Camera camera;
  float fov = 90.0f;  // horizontal, degrees
};

// The live particles, emitters and explosions of one scene, with one live emitter per key.
class FxState {
 public:
  explicit FxState(const bv_render::fx::FxLibrary& library);

  // Starts the explosions, keeps one live emitter per record key (following the record's
  // attachment and velocity), stops the emitters of keys that did not come, then advances the
  // effects by `ms`. A key whose emitter name changed stops its old emitter and starts the new
  // one. An unknown emitter name adds nothing and is tried again next frame.
  void update(const std::vector<ExplosionEvent>& events, const std::vector<EmitterRecord>& records,
              std::uint32_t ms);

  bv_render::fx::Effects effects;
  std::unordered_map<std::uint32_t, std::pair<std::string, bv_render::fx::EmitterId>> emitters;
};

// The aspect ratio a view's field of view is fitted to on a target: width / height (a zero side
// counts as 1), at most 16/9, so a wider target shows more at the sides, not less at the top.
float view_aspect(std::uint32_t width, std::uint32_t height) noexcept;

// The 3-D view of a game view: dynamic and trigger instances lit by the scene, sprites, the
// effects, drawn over the whole target. The view's lists are moved out.
[[nodiscard]] tl::expected<void, std::string> render_game_view_taking(bv_render::render::Renderer& renderer,
                                                        const bv_render::scene::Scene& scene,
                                                        const FrameTarget& target, GameView& view,
                                                        const FxState* fx, float t);

// The same drawing for a game view the caller keeps: its instance, image-list, trigger,
// trigger-animation and sprite lists are copied, with its camera and field of view; its
// emitter list is not (the effects come from `fx`).
[[nodiscard]] tl::expected<void, std::string> render_game_view(bv_render::render::Renderer& renderer,
                                                 const bv_render::scene::Scene& scene,
                                                 const FrameTarget& target, const GameView& view,
                                                 const FxState* fx, float t);

}  // namespace bv_engine::gfx
