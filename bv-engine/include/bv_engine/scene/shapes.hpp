// The moving shapes of a drawn frame, built from the game host: tanks (posed, with the brain in
// the seat), projectiles drawn as shapes and flags, each with its image-file-list (IFL) times;
// and the trigger pads (power-ups and boosts) with their animation and overlay shapes.
//
// Everything here only reads the game; without one every list is empty. Shape files are read
// through the renderer's shared shape cache. A frame's time base is its fraction `alpha`
// between the last two steps: now = (world clock + 32 x alpha) / 1000 seconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <bv_render/pose.hpp>
#include <bv_render/render/dynamic.hpp>

#include "bv_engine/game/sim.hpp"
#include "bv_engine/gfx/trigger_anim.hpp"

namespace bv_engine::scene {

using bv_render::render::dynamic::DynamicInstance;
using IflList = std::vector<bv_render::pose::IflTime>;

using gfx::TriggerAnim;

// Tanks (each followed by its brain when one sits in it), then projectiles, then flags, in world
// order; one IFL list per instance.
struct DynamicShapes {
  std::vector<DynamicInstance> instances;
  std::vector<IflList> ifl;
};

// Trigger pads in world order, each followed by its overlay when it has one.
struct TriggerShapes {
  std::vector<DynamicInstance> instances;
  std::vector<TriggerAnim> anims;
};

// A pose of a shape: node overrides, hidden and shown objects, IFL times.
struct Pose {
  std::vector<bv_render::pose::NodeLocal> nodes;
  std::vector<std::string> hidden;
  std::vector<std::string> shown;
  IflList ifl;
};

// A sequence played over the base animation: its name and time in seconds.
struct ExtraSequence {
  std::string name;
  float time = 0.0f;
};

// The frame time in seconds of a game at `alpha`.
double frame_seconds(const game::GameSim& game, float alpha);

DynamicShapes dynamic_shapes_with_ifl(const game::GameSim* game, float alpha);
TriggerShapes trigger_shapes_with_anim(const game::GameSim* game, float alpha);

// Poses the instance by its shape's first sequence at `seconds` (nodes replaced, objects shown
// or hidden by their visibility) and gives that sequence's IFL times; an empty list, and the
// instance unchanged, when the shape does not load or has no sequence.
IflList first_sequence(DynamicInstance& instance, float seconds);

// The base sequence's node pose with the IFL times and visibility of "ambient", each extra
// sequence laid over it in order (an extra keeps the base animation of nodes it does not
// drive); objects at a level of 0.5 or more are shown, the others hidden.
Pose trigger_pose(const std::filesystem::path& shape, std::string_view base, const std::vector<ExtraSequence>& extras,
                  float seconds);

// "{stem}.overlay.dts" beside the shape, when that shape loads.
std::optional<std::filesystem::path> overlay_path(const std::filesystem::path& shape);

// The overlay shape of an instance at `seconds`: its "ambient" pose over the instance's nodes,
// at the instance's transform; none when the shape has no overlay.
std::optional<std::pair<DynamicInstance, IflList>> trigger_overlay(const DynamicInstance& instance, float seconds);

// A shape or image named by game data, under the game's asset root and mission folder; none
// when the name would leave them.
std::optional<std::filesystem::path> game_path(const game::GameSim& game, std::string_view name);

}  // namespace bv_engine::scene
