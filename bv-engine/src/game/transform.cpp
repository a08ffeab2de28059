/*
 * Converts placements between positions with rotation matrices and the texts that missions and
 * scripts use. A transform text holds seven numbers, position, axis and an angle in radians, while
 * object fields keep position and rotation in two texts with the angle in degrees. The text angle
 * has the opposite sign to the quaternion's, so both the reader and the writer negate it. Missing
 * numbers mostly read as zero, and an unusable rotation becomes one with angle zero.
 */
#include "bv_engine/game/transform.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include <bv_base/angle.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_game/fields.hpp>

#include "game/numbers.hpp"

namespace bv_engine::game::transform {

namespace {

using bv_assets::math::Quat;

// The texts of `values` by format_g, joined by single blanks.
template <typename T>
std::string join_g(std::initializer_list<T> values) {
  std::string out;
  for (const T v : values) {
    if (!out.empty()) out += ' ';
    out += bv_base::legacy::format_g(static_cast<double>(v));
  }
  return out;
}

// The shortest decimal text that reads back to `v`, never in exponent form.
std::string shortest_fixed(double v) {
  // Fixed notation of the largest double needs 309 digits and the shortest text of the smallest
  // ones under 330 characters, so 400 leaves room.
  std::array<char, 400> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
  if (ec != std::errc{}) return bv_base::legacy::format_g(v);
  return std::string(buf.data(), end);
}

// Split at single blanks into at most `max` pieces; the last piece keeps the rest.
std::vector<std::string_view> split_blank(std::string_view text, std::size_t max) {
  // Two blanks in a row yield an empty piece, unlike the white space split of the numbers
  // functions. With max 4, "1 2 3 0 0 1 0" gives "1", "2", "3" and "0 0 1 0".
  std::vector<std::string_view> out;
  while (out.size() + 1 < max) {
    const auto at = text.find(' ');
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  out.push_back(text);
  return out;
}

constexpr double kRadToDeg = bv_base::angle::kRadToDegExact;
constexpr double kDegToRad = bv_base::angle::kDegToRadExact;

}  // namespace

ParsedTransform parse_transform(std::string_view text) {
  const auto n = numbers::f32s(text);
  ParsedTransform out;
  const auto at = [&](std::size_t i) { return i < n.size() ? n[i] : 0.0f; };
  out.position = Vec3{at(0), at(1), at(2)};
  // Fewer than seven numbers give a position alone; numbers four to six are then ignored.
  if (n.size() >= 7) {
    out.has_rotation = true;
    const Vec3 axis{n[3], n[4], n[5]};
    const float len2 = bv_assets::math::dot(axis, axis);
    // An axis shorter than about 1e-6 cannot be normalised, so the rotation keeps its default
    // although has_rotation is set.
    if (len2 >= 1e-12f) {
      const Vec3 unit = axis / std::sqrt(len2);
      // Negated for the text's sign convention and halved for the quaternion: an angle of 1.5708
      // about z gives half -0.7854, so z is -0.7071 and w 0.7071.
      const float half = -n[6] * 0.5f;
      const float s = std::sin(half);
      out.rotation = bv_assets::math::to_mat3(Quat{unit.x * s, unit.y * s, unit.z * s, std::cos(half)});
    }
  }
  return out;
}

// Inverse of parse_transform. For a unit quaternion s is the sine of half the angle, and atan2
// with w recovers the angle over the full range from 0 to two pi.
std::string transform_string(Vec3 position, const Mat3& rotation) {
  const Quat q = bv_assets::math::normalize(bv_assets::math::from_mat3(rotation));
  const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
  Vec3 axis{1.0f, 0.0f, 0.0f};
  float angle = 0.0f;
  // Below this the division for the axis would blow up rounding noise; the angle stays 0 and the
  // next test writes the fixed axis "0 0 1" instead.
  if (s >= 1e-8f) {
    angle = 2.0f * std::atan2(s, q.w);
    axis = Vec3{q.x / s, q.y / s, q.z / s};
  }
  if (std::fabs(angle) < 1e-6f) return join_g({position.x, position.y, position.z, 0.0f, 0.0f, 1.0f, 0.0f});
  return join_g({position.x, position.y, position.z, axis.x, axis.y, axis.z, -angle});
}

// Goes through the text of transform_string, so the fields carry the same rounded digits. The
// first three pieces are the position, and the rest is the rotation, whose angle turns from
// radians to degrees: 1.5708 becomes about 90.
std::pair<std::string, std::string> tank_fields(Vec3 position, const Mat3& rotation) {
  const std::string t = transform_string(position, rotation);
  const auto parts = split_blank(t, 4);
  const auto piece = [&](std::size_t i) { return i < parts.size() ? std::string(parts[i]) : std::string("0"); };
  std::string pos = piece(0) + ' ' + piece(1) + ' ' + piece(2);
  const std::string_view rest = parts.size() >= 4 ? parts[3] : std::string_view("0 0 1 0");
  std::vector<double> r;
  // A text cannot split into more pieces than its length plus one, so this limit never cuts the
  // split short.
  for (const auto p : split_blank(rest, rest.size() + 1)) r.push_back(bv_base::legacy::atof(p));
  if (r.size() != 4) return {std::move(pos), "1 0 0 0"};
  return {std::move(pos), join_g({r[0], r[1], r[2], r[3] * kRadToDeg})};
}

std::string tank_script_transform(Vec3 position, const Mat3& rotation) {
  const auto [pos, rot] = tank_fields(position, rotation);
  return fields_transform(pos, rot);
}

std::string fields_transform(std::string_view position, std::string_view rotation) {
  const auto p = numbers::f64s(position);
  const auto at = [&](std::size_t i) { return i < p.size() ? p[i] : 0.0; };
  const auto r = numbers::f64s(rotation);
  // The axis must have some length, but is passed on without being normalised. "0 0 1 90" gives an
  // angle of about 1.5708; otherwise the rotation is written as "1 0 0 0".
  if (r.size() >= 4 && r[0] * r[0] + r[1] * r[1] + r[2] * r[2] > 0.0) {
    return join_g({at(0), at(1), at(2), r[0], r[1], r[2], r[3] * kDegToRad});
  }
  return join_g({at(0), at(1), at(2), 1.0, 0.0, 0.0, 0.0});
}

// Replaces only what the text supplies: three to six numbers change the position, seven or more
// change both, and fewer than three change nothing.
void set_transform_fields(std::pair<std::string, std::string>& texts, std::string_view text) {
  const auto n = numbers::f64s(text);
  if (n.size() >= 3) texts.first = join_g({n[0], n[1], n[2]});
  if (n.size() >= 7) texts.second = join_g({n[3], n[4], n[5], n[6] * kRadToDeg});
}

// Exactly four numbers are needed, else the result is "0 0 1 0". It uses shortest_fixed instead of
// join_g, so the numbers keep full precision and avoid exponents.
std::string rotation_rad(std::string_view rotation) {
  const auto n = numbers::f64s(rotation);
  if (n.size() != 4) return "0 0 1 0";
  return shortest_fixed(n[0]) + ' ' + shortest_fixed(n[1]) + ' ' + shortest_fixed(n[2]) + ' ' +
         shortest_fixed(n[3] * kDegToRad);
}

Affine object_transform(const bv_assets::mission::SceneObject& object) {
  const auto text = [&](std::string_view key) { return object.get(key).value_or(std::string_view{}); };
  const auto position = numbers::f32s(text("position"));
  const auto rotation = numbers::f32s(text("rotation"));
  const auto scale = numbers::f32s(text("scale"));
  // A missing field arrives as an empty list, and mission_transform settles what that means.
  return bv_game::geom::mission_transform(position, rotation, scale);
}

// The result is the place in the list, without regard to case: "Green" gives 1, and an unknown
// name gives none.
std::optional<int> team_index(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kTeams{"red", "green", "blue", "purple"};
  for (std::size_t i = 0; i < kTeams.size(); ++i) {
    if (bv_base::text::iequals(name, kTeams[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace bv_engine::game::transform
