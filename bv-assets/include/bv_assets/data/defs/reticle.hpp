// The aiming reticle definition record: the marks drawn along the predicted flight path of
// the weapon a tank has ready, the spot where that path lands and the ring on the ground there.
//
// The record keeps its numbers as their exact text and whatever it does not model in `extra`;
// data/record.hpp gives the legacy conversions and the RON form from the field table below,
// and ReticleTuning what the simulation reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/defs/tuning.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

struct ReticleDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> image;
  std::optional<Num> size;
  std::optional<Num> start_time;  // seconds
  std::optional<Num> time_step;   // seconds
  std::optional<Num> tick_count;  // read as a whole number
  std::optional<Num> spacing_exponent;
  std::optional<Num> smooth_near;
  std::optional<Num> smooth_far;
  std::optional<Num> smooth_exponent;
  std::optional<Num> animate;             // kept; nothing reads it
  std::optional<std::string> anim_image;  // kept; nothing reads it
  std::optional<Num> anim_time;           // kept; nothing reads it
  std::optional<Num> anim_size;           // kept; nothing reads it
  std::optional<Num> show_spot;           // a switch at run time
  std::optional<std::string> spot_image;
  std::optional<Num> spot_size_near;
  std::optional<Num> spot_size_far;
  std::optional<std::string> ring_image;
  Pairs extra;

  static constexpr std::string_view record_name = "ReticleDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ReticleDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("image", &R::image),
                      field("size", &R::size),
                      field("start_time", &R::start_time),
                      field("time_step", &R::time_step),
                      field("tick_count", &R::tick_count),
                      field("spacing_exponent", &R::spacing_exponent),
                      field("smooth_near", &R::smooth_near),
                      field("smooth_far", &R::smooth_far),
                      field("smooth_exponent", &R::smooth_exponent),
                      field("animate", &R::animate),
                      field("anim_image", &R::anim_image),
                      field("anim_time", &R::anim_time),
                      field("anim_size", &R::anim_size),
                      field("show_spot", &R::show_spot),
                      field("spot_image", &R::spot_image),
                      field("spot_size_near", &R::spot_size_near),
                      field("spot_size_far", &R::spot_size_far),
                      field("ring_image", &R::ring_image),
                      extra_field(&R::extra)};
  }
  bool operator==(const ReticleDef&) const;  // compiled once, in the library
};

// What the simulation's reticle reads from a reticle definition (data/defs/tuning.hpp).
// Keys that nothing reads (animate and the anim_ keys) have no member.
struct ReticleTuning {
  std::string image;
  std::string spot_image;
  std::string ring_image;  // no ring when empty
  float size = 1.0f;
  float start_time = 0.5f;  // seconds
  float time_step = 0.5f;   // seconds
  std::int32_t tick_count = 10;  // used limited to 0..20
  float spacing_exponent = 1.0f;
  float smooth_near = 0.5f;
  float smooth_far = 0.5f;
  float smooth_exponent = 0.5f;
  float spot_size_near = 1.0f;
  float spot_size_far = 1.0f;
  bool show_spot = false;

  static constexpr auto tuning_fields() {
    using namespace tuning;
    using D = ReticleDef;
    using T = ReticleTuning;
    return FieldList{text(&D::image, &T::image),
                      text(&D::spot_image, &T::spot_image),
                      text(&D::ring_image, &T::ring_image),
                      number(&D::size, &T::size),
                      number(&D::start_time, &T::start_time),
                      number(&D::time_step, &T::time_step),
                      whole(&D::tick_count, &T::tick_count),
                      number(&D::spacing_exponent, &T::spacing_exponent),
                      number(&D::smooth_near, &T::smooth_near),
                      number(&D::smooth_far, &T::smooth_far),
                      number(&D::smooth_exponent, &T::smooth_exponent),
                      number(&D::spot_size_near, &T::spot_size_near),
                      number(&D::spot_size_far, &T::spot_size_far),
                      flag(&D::show_spot, &T::show_spot)};
  }
  bool operator==(const ReticleTuning&) const = default;
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::ReticleDef);
