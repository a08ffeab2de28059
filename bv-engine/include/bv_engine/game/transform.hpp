// Transforms as text: the rules server's seven-number transform text (x y z ax ay az angle,
// radians) and a mission object's "position", "rotation" (ax ay az angle, degrees) and "scale"
// texts, with the conversions between them and the world's matrices.
//
// Rotation convention: an axis and an angle a give the rotation by -a about the normalised
// axis, so axis 0 0 1 with angle pi/2 maps x to (0, -1, 0). Numbers are read piece by piece
// with the legacy number reader (a piece reads as the number it begins with, else 0) and
// written with format_g. No function fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <bv_assets/mission/scene_object.hpp>
#include <bv_game/geom.hpp>

namespace bv_engine::game::transform {

using bv_game::geom::Affine;
using bv_game::geom::Mat3;
using bv_game::geom::Vec3;

struct ParsedTransform {
  Vec3 position;
  bool has_rotation = false;
  Mat3 rotation;  // the identity when has_rotation is false
};

// Position from the first three numbers (missing ones 0); with seven or more numbers also the
// rotation of numbers four to seven (an axis shorter than 1e-6 gives the identity).
ParsedTransform parse_transform(std::string_view text);

// The seven-number text of a position and rotation (axis 0 0 1, angle 0 for no rotation).
std::string transform_string(Vec3 position, const Mat3& rotation);

// (mission position text, mission rotation text in degrees) of a tank's pose.
std::pair<std::string, std::string> tank_fields(Vec3 position, const Mat3& rotation);

// The seven-number text of a tank's pose, passed through the mission texts (so its angle is
// rounded like a mission's).
std::string tank_script_transform(Vec3 position, const Mat3& rotation);

// The seven-number text of mission position and rotation texts; the axis is kept as written,
// a zero or missing axis gives 1 0 0 0.
std::string fields_transform(std::string_view position, std::string_view rotation);

// Rewrites the pair (position text, rotation text) from a seven-number text: three numbers or
// more set the position, seven or more the rotation too; fewer than three change nothing.
void set_transform_fields(std::pair<std::string, std::string>& texts, std::string_view text);

// A mission rotation text in degrees as the same rotation in radians, each number as the
// shortest decimal that reads back to the same double; "0 0 1 0" unless there are exactly
// four numbers.
std::string rotation_rad(std::string_view rotation);

// A mission object's placement from its "position", "rotation" and "scale" texts.
Affine object_transform(const bv_assets::mission::SceneObject& object);

// "red" 0, "green" 1, "blue" 2, "purple" 3 (ASCII case ignored); none for any other name.
std::optional<int> team_index(std::string_view name);

}  // namespace bv_engine::game::transform
