#include "bv_game/reticle.hpp"

namespace bv_game::reticle {

ReticleParams ReticleParams::from_fields(const fields::Fields& f) {
  ReticleParams p;
  p.name = f.name();
  p.image = f.text("image");
  p.spot_image = f.text("spot_image");
  p.ring_image = f.text("ring_image");
  p.size = f.number("size", p.size);
  p.start_time = f.number("start_time", p.start_time);
  p.time_step = f.number("time_step", p.time_step);
  p.tick_count = f.integer("tick_count", p.tick_count);
  p.spacing_exponent = f.number("spacing_exponent", p.spacing_exponent);
  p.smooth_near = f.number("smooth_near", p.smooth_near);
  p.smooth_far = f.number("smooth_far", p.smooth_far);
  p.smooth_exponent = f.number("smooth_exponent", p.smooth_exponent);
  p.spot_size_near = f.number("spot_size_near", p.spot_size_near);
  p.spot_size_far = f.number("spot_size_far", p.spot_size_far);
  p.show_spot = f.flag("show_spot", p.show_spot);
  return p;
}

}  // namespace bv_game::reticle
