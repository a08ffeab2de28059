/*
 * Works out where the camera for a tank sits and looks, either trailing the tank's own rotation or
 * following free-aim angles. GameSim::camera_transform finds the tank, its settings and the
 * ground, picks the mode and calls that tank's ChaseCam, which remembers the previous frame. Both
 * modes blend with the remembered frame only while it is recent, and each invalidates the other's
 * memory, so a change of mode starts without a blend. World z is up, angles are radians and times
 * are milliseconds.
 */
#include "bv_engine/game/camera.hpp"

#include <algorithm>
#include <cmath>

#include <bv_assets/data/defs/camera.hpp>
#include <bv_assets/data/defs/tuning.hpp>

#include "bv_engine/game/sim.hpp"

namespace bv_engine::game {

namespace camera {

namespace {

using bv_assets::math::cross;
using bv_assets::math::dot;
using bv_assets::math::length;

// Serves both as the time unit of the smoothing exponent and as the greatest age at which a
// previous frame still counts.
constexpr double kSmoothWindowMs = 100.0;
constexpr float kJump = 50.0f;

float ground_at(const bv_game::terrain::HeightField* ground, float x, float y) {
  return ground ? ground->height(x, y) : kNoGround;
}

// The share of the previous frame kept after `now - then` ms.
float keep(float s, double now, double then) {
  // The exponent makes the blend independent of frame rate: with s = 0.5, one step of 100 ms keeps
  // 0.5, and two steps of 50 ms keep about 0.71 each, again 0.5 together. A clock that steps back
  // counts as no time passed.
  const double p = std::max(now - then, 0.0) / kSmoothWindowMs;
  return static_cast<float>(std::pow(static_cast<double>(std::clamp(s, 0.1f, 1.0f)), p));
}

bool counts(bool valid, double now, double then) { return valid && now - then <= kSmoothWindowMs; }

// Unit length, or the fallback when the length's reciprocal is not finite and positive.
Vec3 unit_or(Vec3 v, Vec3 fallback) {
  // A zero vector gives an infinite reciprocal and an infinite one gives zero, so both take the
  // fallback, as does NaN.
  const float inv = 1.0f / length(v);
  if (!std::isfinite(inv) || inv <= 0.0f) return fallback;
  return v * inv;
}

// Rotation of `v` about the unit axis by `angle` (Rodrigues).
Vec3 rotate_about(Vec3 v, Vec3 axis, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return v * c + cross(axis, v) * s + axis * (dot(axis, v) * (1.0f - c));
}

float asin_clamped(float v) { return std::asin(std::clamp(v, -1.0f, 1.0f)); }

}  // namespace

CameraTransform ChaseCam::update(Vec3 t, const Mat3& rotation, const CamSettings& settings,
                                 const bv_game::terrain::HeightField* ground, double now) {
  const auto& tune = settings.tuning;
  free_valid = false;
  const Vec3 x = rotation.cols[0];
  const Vec3 y = rotation.cols[1];
  const Vec3 z = rotation.cols[2];
  const bool previous = counts(valid, now, time);

  // The direction from eye towards tank. With history it is rebuilt from the blended right and up
  // axes, which keeps it perpendicular to both; without history it is the tank's own y axis.
  Vec3 s = y;
  if (previous) {
    const float kt = keep(tune.cam_smooth_turn, now, time);
    const float ku = keep(tune.cam_smooth_up, now, time);
    right = unit_or(right * kt + x * (1.0f - kt), x);
    up = unit_or(up * ku + z * (1.0f - ku), z);
    s = unit_or(cross(up, right), y);
  } else {
    right = x;
    up = z;
  }

  float ex = t.x - tune.cam_backup_dist * s.x;
  float ey = t.y - tune.cam_backup_dist * s.y;
  const float z0 = t.z - tune.cam_backup_dist * s.z;
  const float g = ground_at(ground, ex, ey);
  // A NaN ground height means no ground under the eye. Otherwise the eye floats above the higher
  // of the two: z0 = 10, ground 12 and float height 2 give 14.
  float ez = std::isnan(g) ? z0 + tune.cam_float_height : std::max(z0, g) + tune.cam_float_height;
  // The floor limits the finished eye height, with no float height added on top; NaN means no
  // floor.
  if (!std::isnan(settings.floor)) ez = std::max(ez, settings.floor);

  // A goal more than kJump from the last eye, as after a teleport, is taken at once instead of
  // sweeping the camera across the map.
  if (previous && length(Vec3{ex - position.x, ey - position.y, ez - height}) <= kJump) {
    const float k = keep(tune.cam_smooth, now, time);
    ex = ex * (1.0f - k) + position.x * k;
    ey = ey * (1.0f - k) + position.y * k;
    ez = ez * (1.0f - k) + height * k;
  }
  valid = true;
  position = {ex, ey};
  height = ez;
  time = now;

  const Vec3 eye{ex, ey, ez};
  const Vec3 target = t + s * tune.cam_focus_dist + Vec3{0.0f, 0.0f, tune.cam_focus_up_dist};
  const Vec3 d = unit_or(target - eye, s);
  // Right is kept horizontal, so the view does not roll with the tank. Looking straight up or down
  // leaves no horizontal part, hence the fixed fallback.
  const Vec3 r = unit_or(Vec3{d.y, -d.x, 0.0f}, Vec3{1.0f, 0.0f, 0.0f});
  return {r, d, cross(r, d), eye};
}

// The result is relative to the tank's z, so ChaseCam::free smooths changes of terrain under the
// eye without lagging behind the tank's own climb or fall.
float free_eye_height(Vec3 t, float yaw, const CamSettings& settings, const bv_game::terrain::HeightField* ground) {
  const auto& tune = settings.tuning;
  const float g =
      ground_at(ground, t.x - std::sin(yaw) * tune.cam_backup_dist, t.y - std::cos(yaw) * tune.cam_backup_dist);
  float top = std::isnan(g) ? t.z + tune.cam_float_height : std::max(t.z, g) + tune.cam_float_height;
  if (!std::isnan(settings.floor)) top = std::max(top, settings.floor);
  return top - t.z;
}

FreeView ChaseCam::free(Vec3 t, float yaw, float pitch, float half_fov, const CamSettings& settings,
                        const bv_game::terrain::HeightField* ground, double now) {
  const auto& tune = settings.tuning;
  float h = free_eye_height(t, yaw, settings, ground);
  // Only the height is blended here; yaw and pitch take effect at once.
  if (counts(free_valid, now, free_time) && std::fabs(free_height - h) <= kJump) {
    h = h + (free_height - h) * keep(tune.cam_smooth, now, free_time);
  }
  free_valid = true;
  free_height = h;
  free_time = now;
  valid = false;
  return free_view(t, settings, ground, yaw, pitch, h, half_fov);
}

FreeView free_view(Vec3 t, const CamSettings& settings, const bv_game::terrain::HeightField* ground, float yaw,
                   float pitch, float height, float half_fov) {
  const auto& tune = settings.tuning;
  const float s = std::sin(yaw);
  const float c = std::cos(yaw);
  const Vec3 flat{s, c, 0.0f};
  const Vec3 r{c, -s, 0.0f};
  const Vec3 pivot{t.x, t.y, t.z + tune.cam_focus_up_dist};
  const Vec3 e0{t.x - s * tune.cam_backup_dist, t.y - c * tune.cam_backup_dist, t.z + height};
  const Vec3 q{t.x + s * tune.cam_focus_dist, t.y + c * tune.cam_focus_dist, t.z + tune.cam_focus_up_dist};
  const Vec3 look = unit_or(q - e0, flat);
  const Vec3 offset = e0 - pivot;

  const float offset_len = length(offset);
  // Sine of the eye's elevation above the pivot, taken as level when the two coincide or the
  // distance is not finite.
  float e = (offset_len == 0.0f || !std::isfinite(offset_len)) ? 0.0f : offset.z / offset_len;
  e = std::clamp(e, -1.0f, 1.0f);
  // Positive pitch raises the view and lowers the eye, but the eye swings down no further than the
  // pivot's height. At elevation 0.4 a pitch of 0.6 swings the eye by 0.4 while the view still
  // turns the full 0.6.
  const float swing = std::min(pitch, std::max(std::asin(e), 0.0f));
  Vec3 eye = pivot + rotate_about(offset, r, swing);
  Vec3 d = rotate_about(look, r, pitch);

  if (ground) {
    const float g = ground->height(eye.x, eye.y);
    if (!std::isnan(g)) eye.z = std::max(eye.z, g + 1.0f);
  }

  const Vec3 to_pivot = unit_or(pivot - eye, Vec3{});
  const float a = asin_clamped(to_pivot.z);
  const float b = asin_clamped(d.z);
  const float margin = std::max(half_fov - 0.03f, 0.1f);
  const float over = (b - a) - margin;
  // The view may rise above the line to the pivot by at most the margin, and the correction never
  // exceeds the pitch itself. With a = 0.1, b = 0.9 and half_fov = 0.5 the margin is 0.47 and the
  // excess 0.33, so a pitch of 0.8 becomes 0.47.
  const float excess = std::isnan(pitch) ? over : std::min(pitch, over);
  float out_pitch = pitch;
  if (excess > 0.0f) {
    d = rotate_about(d, r, -excess);
    out_pitch -= excess;
  }
  return {{r, d, cross(r, d), eye}, out_pitch};
}

}  // namespace camera

// Falls back to default tuning, still with the world's floor, when the tank has no entity, camera
// field or camera definition.
camera::CamSettings GameSim::camera_data(TankId tank) const {
  camera::CamSettings out;
  out.floor = world.floor;
  const auto* entity = entities.of_tank(tank);
  if (!entity) return out;
  const auto name = defs.field(entity->def, "camera");
  if (!name) return out;
  const auto* cam = defs.object(*name);
  if (!cam) return out;
  out.tuning = bv_assets::data::defs::tuning::read<bv_assets::data::defs::TankCameraTuning>(*cam);
  return out;
}

std::optional<CameraTransform> GameSim::camera_transform(bool free_aim_allowed, EntityId controlled, double now_ms,
                                                         float alpha) {
  const auto tank_id = entities.tank(controlled);
  if (!tank_id) return std::nullopt;
  const auto* tank = world.tank(*tank_id);
  if (!tank) return std::nullopt;
  const auto [position, rotation] = render_pose(*tank, alpha);
  const camera::CamSettings settings = camera_data(*tank_id);
  camera::ChaseCam& cam = cameras.chase[*tank_id];
  const bv_game::terrain::HeightField* ground = world.height_field ? &*world.height_field : nullptr;
  auto& aim = cameras.free_aim;
  if (aim && free_aim_allowed && aim->tank == *tank_id) {
    const auto view = cam.free(position, aim->yaw, aim->pitch, cameras.half_fov, settings, ground, now_ms);
    // The limited pitch is stored back, so later aim input continues from the limit rather than
    // from an angle the view never reached.
    aim->pitch = view.pitch;
    return view.transform;
  }
  return cam.update(position, rotation, settings, ground, now_ms);
}

}  // namespace bv_engine::game
