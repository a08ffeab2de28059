// The camera definition records: the chase camera that follows a tank (TankCameraDef) and a
// named camera with a mode text (CameraDef, kept and written back; nothing reads its mode).
//
// Both keep their numbers as their exact text and whatever they do not model in `extra`;
// data/record.hpp gives the legacy conversions and the RON form from the field tables below,
// and TankCameraTuning what the chase camera reads.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/defs/tuning.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// Where the chase camera stands and looks, how sluggishly it follows, its field of view.
struct TankCameraDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> cam_focus_dist;
  std::optional<Num> cam_focus_up_dist;
  std::optional<Num> cam_backup_dist;
  std::optional<Num> cam_float_height;
  std::optional<Num> cam_smooth;
  std::optional<Num> cam_smooth_turn;
  std::optional<Num> cam_smooth_up;
  std::optional<Num> cam_fov;
  std::optional<Num> cam_near;  // kept; nothing reads it
  Pairs extra;

  static constexpr std::string_view record_name = "TankCameraDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = TankCameraDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("cam_focus_dist", &R::cam_focus_dist),
                      field("cam_focus_up_dist", &R::cam_focus_up_dist),
                      field("cam_backup_dist", &R::cam_backup_dist),
                      field("cam_float_height", &R::cam_float_height),
                      field("cam_smooth", &R::cam_smooth),
                      field("cam_smooth_turn", &R::cam_smooth_turn),
                      field("cam_smooth_up", &R::cam_smooth_up),
                      field("cam_fov", &R::cam_fov),
                      field("cam_near", &R::cam_near),
                      extra_field(&R::extra)};
  }
  bool operator==(const TankCameraDef&) const;  // compiled once, in the library
};

// A named camera; its mode is any text ("Observer").
struct CameraDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> mode;
  Pairs extra;

  static constexpr std::string_view record_name = "CameraDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = CameraDef;
    return FieldList{name_field(&R::name), parent_field(&R::parent), field("mode", &R::mode),
                      extra_field(&R::extra)};
  }
  bool operator==(const CameraDef&) const;  // compiled once, in the library
};

// What the chase camera reads from a tank camera definition (data/defs/tuning.hpp). A tank
// without a camera definition is followed with these defaults, which the shipped
// "DefaultTankCamera" repeats.
struct TankCameraTuning {
  float cam_focus_dist = 10.1f;
  float cam_focus_up_dist = 0.9f;
  float cam_backup_dist = 6.2f;
  float cam_float_height = 6.22f;
  float cam_smooth = 0.33f;       // share kept per 100 ms, used limited to 0.1..1
  float cam_smooth_turn = 0.77f;  // likewise
  float cam_smooth_up = 0.75f;    // likewise
  float cam_fov = 90.0f;          // horizontal, degrees

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = TankCameraDef;
    using T = TankCameraTuning;
    return FieldList{number(&D::cam_focus_dist, &T::cam_focus_dist),
                      number(&D::cam_focus_up_dist, &T::cam_focus_up_dist),
                      number(&D::cam_backup_dist, &T::cam_backup_dist),
                      number(&D::cam_float_height, &T::cam_float_height),
                      number(&D::cam_smooth, &T::cam_smooth),
                      number(&D::cam_smooth_turn, &T::cam_smooth_turn),
                      number(&D::cam_smooth_up, &T::cam_smooth_up),
                      number(&D::cam_fov, &T::cam_fov)};
  }
  bool operator==(const TankCameraTuning&) const = default;
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::TankCameraDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::CameraDef);
