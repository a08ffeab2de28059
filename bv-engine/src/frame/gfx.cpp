#include "bv_engine/frame/gfx.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace bv_engine::frame {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

FxState::FxState(const bv_render::fx::FxLibrary& library) : effects(library, nullptr) {}

void FxState::update(const std::vector<ExplosionEvent>& events, const std::vector<EmitterRecord>& records,
                     std::uint32_t ms) {
  for (const auto& event : events) effects.explode(event.name, event.position);
  std::unordered_set<std::uint32_t> keys;
  for (const auto& record : records) keys.insert(record.key);
  for (auto it = emitters.begin(); it != emitters.end();) {
    if (keys.count(it->first) == 0) {
      effects.remove_emitter(it->second.second);
      it = emitters.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& record : records) {
    const auto found = emitters.find(record.key);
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
    if (const auto id = effects.add_emitter(record.emitter, record.attachment)) {
      if (auto* live = effects.emitter(*id)) live->velocity = record.velocity;
      emitters[record.key] = {record.emitter, *id};
    }
  }
  effects.advance(ms);
}

tl::expected<void, std::string> clear(bv_render::gpu::Device& device, const bv_render::gpu::Texture& view) {
  {
    auto pass = device.begin_render_pass(view, bv_render::gpu::ClearColor{0.02f, 0.02f, 0.03f, 1.0f}, "clear");
    if (!pass) return tl::unexpected(pass.error());
  }
  device.submit();
  return {};
}

tl::expected<void, std::string> render_game_view_taking(bv_render::render::Renderer& renderer,
                                                        const bv_render::scene::Scene& scene,
                                                        const FrameTarget& target, GameView& view,
                                                        const FxState* fx, float t) {
  std::vector<bv_render::render::dynamic::DynamicInstance> instances = std::move(view.dynamic);
  std::vector<bv_render::render::dynamic::InstanceOptions> options;
  for (std::size_t i = 0; i < instances.size(); ++i)
    options.push_back({i < view.dynamic_ifl.size() ? std::move(view.dynamic_ifl[i]) : std::vector<bv_render::pose::IflTime>{}, true});
  for (std::size_t i = 0; i < view.triggers.size(); ++i) {
    options.push_back({i < view.trigger_anims.size() ? std::move(view.trigger_anims[i].ifl) : std::vector<bv_render::pose::IflTime>{}, false});
    instances.push_back(std::move(view.triggers[i]));
  }
  for (auto& instance : instances)
    instance.light = scene.shape_light({instance.model[12], instance.model[13], instance.model[14]});
  if (auto set = renderer.set_dynamic_with(target.device, instances, options); !set) return set;
  renderer.set_sprites(view.sprites);
  if (fx)
    if (auto set = renderer.set_effects(target.device, fx->effects); !set) return set;
  const float aspect = std::min(static_cast<float>(std::max(target.width, 1u)) /
                                    static_cast<float>(std::max(target.height, 1u)),
                                16.0f / 9.0f);
  bv_render::render::Renderer::ViewOptions options_3d;
  options_3d.viewport = std::array<std::uint32_t, 4>{0, 0, target.width, target.height};
  options_3d.camera = view.camera;
  options_3d.fov_deg = bv_render::render::view::vertical_fov(view.fov, aspect);
  options_3d.clear = true;
  return renderer.render_view(target.device, target.view, options_3d, t);
}

tl::expected<void, std::string> draw_game_frame(const FrameTarget& target, std::optional<World3d> world,
                                                const FxState* fx, bv_render::gui_gpu::Overlay overlay,
                                                bv_render::gui_gpu::GuiRenderer& gui, Perf& perf, float t) {
  tl::expected<void, std::string> result = clear(target.device, target.view);
  const auto keep_first = [&](tl::expected<void, std::string> step) {
    if (!step && result) result = std::move(step);
  };
  if (world) {
    const auto start = Clock::now();
    keep_first(render_game_view_taking(world->renderer, world->scene, target, world->view, fx, t));
    perf.add("render 3d", ms_since(start));
  }
  if (overlay.rects) {
    const auto start = Clock::now();
    keep_first(gui.render(target.device, target.view, overlay));
    perf.add("render gui", ms_since(start));
  }
  return result;
}

}  // namespace bv_engine::frame
