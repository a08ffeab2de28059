/*
 * Builds a reticle's run-time values from a declared definition, starting at the struct's defaults
 * and replacing those whose keys are present.
 */
#include "bv_assets/data/defs/reticle.hpp"

#include "data/defs/entry_read.hpp"

namespace bv_assets::data::defs {

ReticleValues ReticleValues::from_entry(const bv_assets::mission::SceneObject& e) {
  ReticleValues v;
  // Image texts are kept as written, including white space at the ends, unlike names read with
  // entry::name.
  entry::text(e, "image", v.image);
  entry::text(e, "spot_image", v.spot_image);
  entry::text(e, "ring_image", v.ring_image);
  entry::number(e, "size", v.size);
  entry::number(e, "start_time", v.start_time);
  entry::number(e, "time_step", v.time_step);
  // The helper must match the member's type: whole fills a 32-bit integer, number a float.
  entry::whole(e, "tick_count", v.tick_count);
  entry::number(e, "spacing_exponent", v.spacing_exponent);
  entry::number(e, "smooth_near", v.smooth_near);
  entry::number(e, "smooth_far", v.smooth_far);
  entry::number(e, "smooth_exponent", v.smooth_exponent);
  entry::number(e, "spot_size_near", v.spot_size_near);
  entry::number(e, "spot_size_far", v.spot_size_far);
  entry::flag(e, "show_spot", v.show_spot);
  return v;
}

}  // namespace bv_assets::data::defs
