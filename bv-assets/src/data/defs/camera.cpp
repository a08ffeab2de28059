/*
 * Builds a tank camera's run-time values by starting from the struct's defaults and overwriting a
 * float for each key the entry has.
 */
#include "bv_assets/data/defs/camera.hpp"

#include "data/defs/entry_read.hpp"

namespace bv_assets::data::defs {

TankCameraValues TankCameraValues::from_entry(const bv_assets::mission::SceneObject& e) {
  TankCameraValues v;
  // An entry with just cam_fov leaves the other seven values at their defaults.
  entry::number(e, "cam_focus_dist", v.cam_focus_dist);
  entry::number(e, "cam_focus_up_dist", v.cam_focus_up_dist);
  entry::number(e, "cam_backup_dist", v.cam_backup_dist);
  entry::number(e, "cam_float_height", v.cam_float_height);
  entry::number(e, "cam_smooth", v.cam_smooth);
  entry::number(e, "cam_smooth_turn", v.cam_smooth_turn);
  entry::number(e, "cam_smooth_up", v.cam_smooth_up);
  entry::number(e, "cam_fov", v.cam_fov);
  return v;
}

}  // namespace bv_assets::data::defs
