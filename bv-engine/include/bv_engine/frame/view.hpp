// What the engine hands the frame driver each frame: the game view from the player's point of
// view at the frame's interpolation fraction, the render settings from the preferences, the
// field of view and whether the screen-centre aiming mark shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <bv_render/render/setup.hpp>

#include "bv_engine/engine/engine.hpp"
#include "bv_engine/gfx/game_view.hpp"
#include "bv_engine/frame/settings.hpp"
#include "bv_engine/scene/effects.hpp"
#include "bv_engine/view/dynlights.hpp"

namespace bv_engine::frame {

// The typed preferences of the shell (the defaults without one).
const PrefValues& prefs_of(const shell::Shell* shell);

// None without a game, or when no frame of this game has had a camera behind the controlled
// object yet; while the controlled tank is gone the view keeps that last camera. The scene content (dynamic shapes, pads, projectile and reticle sprites, smoke) comes
// from the game host's scene builders at the engine's frame fraction.
std::optional<gfx::GameView> game_view(engine::Engine& engine);

// The render settings of the shell's preferences (the defaults without a shell).
bv_render::render::RenderSettings render_settings(const host::ShellPart& shell);

// A smoke emitter as the effect state's record: the transform's third column is the emission
// axis, its fourth the position.
gfx::EmitterRecord emitter_record(scene::SmokeEmitter emitter);

// The projectiles still flying, for the lights: id, position at the frame fraction `alpha`,
// the picture that draws it (none for a shape) and its exhaust emitter's name.
std::vector<dynlights::ProjectileGlow> light_projectiles(const game::Play& play, float alpha);

// The horizontal field of view in degrees: the client's value when above 0 (1..179), else the
// controlled tank's camera field of view, else 90.
float view_fov(engine::Engine& engine);

// Whether the aiming mark shows: a game runs and the aim mode is on.
bool aim_mark(const game::Play& play, const host::ShellPart& shell);

}  // namespace bv_engine::frame
