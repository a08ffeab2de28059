// Sprites: textured square quads the engine and the effects hand to the renderer each frame
// (particles, image explosions, the aiming reticle). This is the record callers fill; fields a
// caller does not set stay zero: camera facing, no rotation, no lift, alpha blending.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <variant>

#include <bv_assets/math.hpp>

namespace bv_render::sprites {

using bv_assets::math::Vec3;

enum class SpriteBlend : std::uint8_t {
  Alpha = 0,     // ordinary alpha blending
  Additive = 1,  // added to what is behind
};

// How the quad is turned.
namespace facing {
// Faces the camera, upright.
struct Camera {
  friend bool operator==(const Camera&, const Camera&) = default;
};
// Faces against `direction`.
struct Axis {
  Vec3 direction;
  friend bool operator==(const Axis&, const Axis&) = default;
};
// Lies in the plane of `normal`, its second axis guided by `up`.
struct Plane {
  Vec3 normal;
  Vec3 up;
  friend bool operator==(const Plane&, const Plane&) = default;
};
}  // namespace facing

using Facing = std::variant<facing::Camera, facing::Axis, facing::Plane>;

struct Sprite {
  std::filesystem::path texture;        // the image, resolved in the asset tree
  std::array<float, 4> colour{};        // red, green, blue in display space (0..1), alpha; times the image
  Facing facing;
  Vec3 position;                        // centre, world
  float size = 0.0f;                    // edge length of the square, world units
  float rotation = 0.0f;                // in the quad's plane, radians
  float lift = 0.0f;                    // the centre moves this far towards the camera
  SpriteBlend blend = SpriteBlend::Alpha;

  friend bool operator==(const Sprite&, const Sprite&) = default;
};

}  // namespace bv_render::sprites
