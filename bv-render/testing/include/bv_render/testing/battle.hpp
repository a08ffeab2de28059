// A small battle for review pictures and benchmarks: box tanks with a turret seat, and ember
// effects drawn with the program's own ember picture.
#pragma once

#include <filesystem>

#include "bv_render/fx/library.hpp"

namespace bv_render::testing {

// The shape files of a tank: a hull 4 m across with a node "codeSeat" on its roof, and a
// smaller turret box, each with a plated texture.
struct Tanks {
  std::filesystem::path hull, turret;
};
Tanks write_tanks(const std::filesystem::path& dir);

// The particle "ember", the emitter "embers" of it, and the image explosion "flash", all drawn
// with "models/effects/ember.png" of the asset tree at `assets`.
bv_render::fx::FxLibrary ember_effects(const std::filesystem::path& assets);

}  // namespace bv_render::testing
