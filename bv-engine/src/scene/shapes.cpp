/*
 * Turns the simulation's tanks, projectiles, flags and pads into posed shape instances for one
 * frame. dynamic_shapes_with_ifl handles the first three and trigger_shapes_with_anim the pads;
 * both read the simulation without changing it. Their output is a pair of lists matched by index,
 * so an instance and its animation entry must be pushed together, with an empty entry where there
 * is no animation. Time comes from the world clock plus alpha of a 32 ms tick, which lets
 * animation run on between ticks.
 */
#include "bv_engine/scene/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include <bv_assets/resolve.hpp>
#include <bv_base/text.hpp>
#include <bv_render/objectview.hpp>

#include "bv_engine/game/overlay.hpp"
#include "bv_engine/scene/tank_pose.hpp"
#include "matrix.hpp"

namespace bv_engine::scene {

namespace {

namespace pose = bv_render::pose;
using bv_base::text::iequals;
using matrix::operator*;

// Key readers for overlay_by, which is given one with each pair of lists to combine by name.
const auto kNodeName = [](const pose::NodeLocal& n) -> const std::string& { return n.node; };
const auto kIflName = [](const pose::IflTime& t) -> const std::string& { return t.material; };
const auto kLevelName = [](const pose::ObjectLevel& l) -> const std::string& { return l.object; };

const bv_assets::dts::Sequence* sequence_named(const bv_assets::dts::Shape& shape, std::string_view name) {
  for (const auto& s : shape.sequences) {
    if (iequals(s.name, name)) return &s;
  }
  return nullptr;
}

bool drives(const bv_assets::dts::Sequence& sequence, std::uint32_t node) {
  const auto in = [&](const std::vector<std::uint32_t>& set) { return std::find(set.begin(), set.end(), node) != set.end(); };
  return in(sequence.rotated_nodes) || in(sequence.translated_nodes);
}

// wrap(x): the remainder of x by 1, in [0, 1).
float wrap_phase(float x) {
  float r = std::fmod(x, 1.0f);
  if (r < 0.0f) r += 1.0f;
  // A tiny negative remainder can round up to exactly 1 when 1 is added; it is folded back to 0
  // here, as NaN is.
  return r < 1.0f ? r : 0.0f;
}

// Requires tank.params to be set, since the corpse branch reads it; add_tanks checks this before
// calling.
IflList tank_ifl(const game::GameSim& game, const bv_game::vehicle::Tank& tank, const std::filesystem::path& path,
                 float alpha) {
  IflList out;
  if (const auto it = game.treads.find(tank.id); it != game.treads.end()) {
    const auto& [rig, state] = it->second;
    const float a = 1.0f - std::clamp(alpha, 0.0f, 1.0f);
    const auto add = [&](bool has, float travel, float delta, float scale, float duration, std::string_view name) {
      if (!has) return;
      // With travel 3, delta 0.5, alpha 0.25 and scale 0.1 this is 1 - 3.375 * 0.1 = 0.6625, and a
      // duration of 2 puts the tread at 1.325 s. At alpha 1 the delta drops out.
      const float phase = wrap_phase(1.0f - (travel + delta * a) * scale);
      const auto ifl = pose::sequence_ifl(path, name, phase * duration);
      out.insert(out.end(), ifl.begin(), ifl.end());
    };
    add(rig.has_left, state.left_travel, state.left_delta, rig.left_scale, rig.left_duration, "LTread");
    add(rig.has_right, state.right_travel, state.right_delta, rig.right_scale, rig.right_duration, "RTread");
  }
  if (tank.corpse && tank.death_anim) {
    // Held at 0 until the shake time has passed, so the death sequence waits at its start. Its
    // name counts from 1: index 0 plays "death1".
    const float t = std::max(tank.corpse_age - tank.params->fx.corpse_shake_time, 0.0f);
    const auto ifl = pose::sequence_ifl(path, fmt::format("death{}", std::uint64_t{tank.death_anim->index} + 1), t);
    out.insert(out.end(), ifl.begin(), ifl.end());
  }
  return out;
}

void add_tanks(const game::GameSim& game, float alpha, DynamicShapes& out) {
  for (const auto& tank : game.world.tanks) {
    if (tank.removed || !tank.params || tank.params->shape.empty()) continue;
    const auto path = game_path(game, tank.params->shape);
    if (!path) continue;
    DynamicInstance instance;
    const auto [position, rotation] = game.render_pose(tank, alpha);
    instance.model = matrix::affine(rotation, position);
    instance.shape = *path;
    const auto shape = pose::shape(*path);
    // If the shape does not load, the instance is still added, unposed and without a brain.
    if (shape) pose_tank(game, tank, *shape, instance, alpha);

    std::optional<DynamicInstance> brain;
    if (shape && !tank.params->brain_shape.empty() && !tank.brain_ejected) {
      if (const auto brain_path = game_path(game, tank.params->brain_shape)) {
        // Mounted on the posed instance, so this must come after pose_tank and before the instance
        // is moved into the list.
        brain = bv_render::objectview::mounted(instance, *brain_path, "codeSeat");
      }
    }
    out.ifl.push_back(tank_ifl(game, tank, *path, alpha));
    out.instances.push_back(std::move(instance));
    if (brain) {
      brain->light = 1.0f;
      out.instances.push_back(std::move(*brain));
      out.ifl.emplace_back();
    }
  }
}

void add_projectiles(const game::GameSim& game, float alpha, DynamicShapes& out) {
  for (const auto& p : game.world.projectiles) {
    if (p.removed || !p.params) continue;
    const auto& params = *p.params;
    const auto named = game.effects.projectile_names.find(p.id);
    const bool is_dts = params.is_dts();
    const bool flying_shape = !params.display_shape.empty() && !p.stopped_at;
    // A projectile with no recorded name, no .dts resource and no display shape in flight has
    // nothing to show here; sprite_projectiles covers image resources.
    if (named == game.effects.projectile_names.end() && !is_dts && !flying_shape) continue;

    std::string_view name = params.resource;
    bv_assets::math::Mat3 rotation;
    // A name recorded in effects wins over the resource, and such a projectile is not turned along
    // its velocity.
    if (named != game.effects.projectile_names.end()) {
      name = named->second;
    } else {
      const float length = bv_assets::math::length(p.velocity);
      const float inverse = 1.0f / length;
      // The inverse of a zero length is infinite and so not normal; a projectile at rest then
      // points along +y, for which shortest_rotation gives no turn.
      const bv_assets::math::Vec3 direction = std::isnormal(inverse) ? p.velocity * inverse : bv_assets::math::Vec3{0, 1, 0};
      rotation = matrix::shortest_rotation({0, 1, 0}, direction);
      if (!is_dts && !params.display_shape.empty()) name = params.display_shape;
    }
    const auto path = game_path(game, name);
    if (!path) continue;
    DynamicInstance instance;
    instance.model = matrix::affine(rotation, p.position * alpha + p.prev_position * (1.0f - alpha));
    instance.shape = *path;
    // Clock 1064, spawn time 1000 and alpha 0.5 give 64 + 16 = 80 ms, or 0.08 s into the sequence.
    const double age_ms = static_cast<double>(game.world.clock - p.spawn_time) + 32.0 * alpha;
    out.ifl.push_back(first_sequence(instance, static_cast<float>(age_ms / 1000.0)));
    out.instances.push_back(std::move(instance));
  }
}

void add_flags(const game::GameSim& game, float alpha, DynamicShapes& out) {
  const auto now = static_cast<float>(frame_seconds(game, alpha));
  for (const auto& flag : game.world.flags) {
    if (!flag.params || flag.params->shape.empty()) continue;
    const auto path = game_path(game, flag.params->shape);
    if (!path) continue;
    DynamicInstance instance;
    instance.model = matrix::translation(game.render_flag_pos(flag, alpha));
    instance.shape = *path;
    out.ifl.push_back(first_sequence(instance, now));
    out.instances.push_back(std::move(instance));
  }
}

}  // namespace

double frame_seconds(const game::GameSim& game, float alpha) {
  return (static_cast<double>(game.world.clock) + 32.0 * static_cast<double>(alpha)) / 1000.0;
}

std::optional<std::filesystem::path> game_path(const game::GameSim& game, std::string_view name) {
  return bv_assets::resolve_contained(game.asset_root, game.mission_dir, name);
}

DynamicShapes dynamic_shapes_with_ifl(const game::GameSim* game, float alpha) {
  DynamicShapes out;
  if (!game) return out;
  add_tanks(*game, alpha, out);
  add_projectiles(*game, alpha, out);
  add_flags(*game, alpha, out);
  return out;
}

// Poses the instance from the first sequence of its shape and returns that sequence's material
// times; instance.shape must be set beforehand. A shape that fails to load or has no sequences
// leaves the instance as it was.
IflList first_sequence(DynamicInstance& instance, float seconds) {
  const auto shape = pose::shape(instance.shape);
  if (!shape || shape->sequences.empty()) return {};
  const std::string& name = shape->sequences.front().name;
  instance.nodes = pose::sequence_pose_of(*shape, name, seconds);
  for (const auto& v : pose::sequence_visibility_of(*shape, name, seconds)) {
    (v.visible ? instance.shown : instance.hidden).push_back(v.object);
  }
  return pose::sequence_ifl_of(*shape, name, seconds);
}

// Starts from the base pose and lays the extras over the result in order, so their order matters.
// Material times and visibility start from "ambient" whatever the base is.
Pose trigger_pose(const std::filesystem::path& path, std::string_view base, const std::vector<ExtraSequence>& extras,
                  float seconds) {
  auto nodes = pose::sequence_pose(path, base, seconds);
  auto ifl = pose::sequence_ifl(path, "ambient", seconds);
  auto levels = pose::sequence_visibility_level(path, "ambient", seconds);
  const auto shape = extras.empty() ? nullptr : pose::shape(path);
  for (const auto& extra : extras) {
    auto extra_nodes = pose::sequence_pose(path, extra.name, extra.time);
    if (const auto* sequence = shape ? sequence_named(*shape, extra.name) : nullptr) {
      for (auto& node : extra_nodes) {
        const auto& all = shape->nodes;
        const auto index = std::find_if(all.begin(), all.end(), [&](const auto& n) { return n.name == node.node; });
        if (index != all.end() && drives(*sequence, static_cast<std::uint32_t>(index - all.begin()))) continue;
        const auto base_node =
            std::find_if(nodes.begin(), nodes.end(), [&](const auto& n) { return iequals(n.node, node.node); });
        const auto rest = pose::node_default(*shape, node.node);
        if (base_node == nodes.end() || !rest) continue;
        // For a node the extra does not drive, its pose is taken relative to rest and put on top
        // of the base. With a rest offset of 1, a base of 3 and an extra of 1, the result is 3 - 1
        // + 1 = 3, so the base motion carries on instead of snapping back to rest.
        node.local = base_node->local * pose::inverse(*rest) * node.local;
      }
    }
    nodes = game::overlay::overlay_by(nodes, extra_nodes, kNodeName);
    ifl = game::overlay::overlay_by(ifl, pose::sequence_ifl(path, extra.name, extra.time), kIflName);
    levels = game::overlay::overlay_by(levels, pose::sequence_visibility_level(path, extra.name, extra.time), kLevelName);
  }
  Pose out;
  out.nodes = std::move(nodes);
  out.ifl = std::move(ifl);
  // Fractional levels are cut at one half: 0.5 is shown and 0.49 hidden.
  for (auto& level : levels) (level.level >= 0.5f ? out.shown : out.hidden).push_back(std::move(level.object));
  return out;
}

std::optional<std::filesystem::path> overlay_path(const std::filesystem::path& shape) {
  const std::string stem = shape.stem().string();
  if (stem.empty()) return std::nullopt;
  auto path = shape;
  // For pad.dts the candidate is pad.overlay.dts, and it counts only if it loads as a shape.
  path.replace_filename(stem + ".overlay.dts");
  if (!pose::shape(path)) return std::nullopt;
  return path;
}

std::optional<std::pair<DynamicInstance, IflList>> trigger_overlay(const DynamicInstance& instance, float seconds) {
  const auto path = overlay_path(instance.shape);
  if (!path) return std::nullopt;
  Pose pose = trigger_pose(*path, "ambient", {}, seconds);
  DynamicInstance overlay;
  overlay.model = instance.model;
  overlay.shape = *path;
  // The overlay starts from the nodes of the shape it belongs to, so it follows that shape's
  // motion, with its own ambient pose laid on top.
  overlay.nodes = game::overlay::overlay_by(instance.nodes, pose.nodes, kNodeName);
  overlay.hidden = std::move(pose.hidden);
  overlay.shown = std::move(pose.shown);
  return std::pair{std::move(overlay), std::move(pose.ifl)};
}

TriggerShapes trigger_shapes_with_anim(const game::GameSim* game, float alpha) {
  TriggerShapes out;
  if (!game) return out;
  const double now = frame_seconds(*game, alpha);
  for (const auto& trigger : game->world.triggers) {
    std::string_view shape_name;
    std::string_view base = "ambient";
    std::uint8_t kind = gfx::kOverlayPad;
    if (const auto* power_up = std::get_if<bv_game::pads::PowerUp>(&trigger.kind)) {
      if (!power_up->params) continue;
      shape_name = power_up->params->shape;
      kind = iequals(power_up->params->kind, "ammo") ? gfx::kAmmoPad : gfx::kPowerUpPad;
    } else if (const auto* boost = std::get_if<bv_game::pads::Boost>(&trigger.kind)) {
      if (!boost->params) continue;
      shape_name = boost->params->base.shape;
      // A state past the end of the names, or one with an empty name, falls back to "ambient".
      if (boost->state < boost->params->state_names.size() && !boost->params->state_names[boost->state].empty()) {
        base = boost->params->state_names[boost->state];
      }
      kind = gfx::kBoostPad;
    } else {
      continue;
    }
    if (shape_name.empty()) continue;
    const auto path = game_path(*game, shape_name);
    if (!path) continue;

    std::vector<ExtraSequence> extras;
    bool activating = false;
    if (const auto it = game->effects.trigger_events.find(trigger.id); it != game->effects.trigger_events.end()) {
      const auto shape = pose::shape(*path);
      if (const auto* activate = shape ? sequence_named(*shape, "activate") : nullptr) {
        const auto [start, forward] = it->second;
        const double w = now - static_cast<double>(start) / 1000.0;
        const double d = activate->duration;
        // Outside this window the event adds nothing. With a duration of 0.5 and w = 0.1, forward
        // play is at 0.1 and reverse play at 0.4.
        if (w >= 0.0 && w < d) {
          extras.push_back({"activate", static_cast<float>(forward ? w : d - w)});
          activating = true;
        }
      }
    }
    if (const auto& thread = trigger.user_thread) {
      // The thread's value acts as a playback rate: started at 2000 ms with value 2, it is at 3 s
      // when now is 3.5. A negative rate stays at 0 once the thread has started.
      const double t = (now - static_cast<double>(thread->start) / 1000.0) * thread->value;
      extras.push_back({thread->sequence, static_cast<float>(std::max(0.0, t))});
    }
    // A trigger that is off still shows while its activate sequence runs; a user thread alone does
    // not keep it visible.
    if (!trigger.on && !activating) continue;

    Pose pose = trigger_pose(*path, base, extras, static_cast<float>(now));
    DynamicInstance instance;
    instance.model = matrix::affine(trigger.transform.matrix, trigger.transform.translation);
    instance.shape = *path;
    instance.nodes = std::move(pose.nodes);
    instance.hidden = std::move(pose.hidden);
    instance.shown = std::move(pose.shown);
    // Built before the instance is moved away, because it reads the model, shape and nodes from
    // it.
    auto overlay = trigger_overlay(instance, static_cast<float>(now));
    out.instances.push_back(std::move(instance));
    out.anims.push_back({std::move(pose.ifl), kind});
    if (overlay) {
      out.instances.push_back(std::move(overlay->first));
      out.anims.push_back({std::move(overlay->second), gfx::kOverlayPad});
    }
  }
  return out;
}

}  // namespace bv_engine::scene
