// What drawing makes of the world's events: positioned sounds, queued visual effects, the
// small per-tank, per-trigger and per-projectile memories the drawing reads, and two looping
// engine sounds per live tank whose pitch and volume follow its speed. Nothing here changes
// the world.
#pragma once

#include <optional>
#include <string_view>

#include <bv_game/world.hpp>

#include "bv_engine/audio/audio.hpp"
#include "bv_engine/game/sim.hpp"

namespace bv_engine::game::cosmetic {

// The audio selectors used here.
inline constexpr std::uint8_t kVolume = 0;
inline constexpr std::uint8_t kPitch = 2;
inline constexpr std::uint8_t kPosition = 3;

// Plays the profile at the position when the audio knows it; otherwise nothing. True when a
// sound started.
bool play_at(audio::Audio& audio, std::string_view sound, Vec3 position);

// Reacts to one world event; `controlled` is the local player's tank.
void cosmetic_event(audio::Audio& audio, GameSim& game, const bv_game::world::Event& event,
                    std::optional<TankId> controlled);

// One update of every live tank's engine voices.
void update_engine_sounds(audio::Audio& audio, GameSim& game);

}  // namespace bv_engine::game::cosmetic
