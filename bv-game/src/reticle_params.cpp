/*
 * Builds a reticle's parameters from a set of fields: its name first, then the tuned values.
 */
#include "bv_game/reticle.hpp"

namespace bv_game::reticle {

ReticleParams ReticleParams::from_fields(const fields::Fields& f) {
  ReticleParams p;
  p.name = f.name();
  bv_assets::data::defs::tuning::read<bv_assets::data::defs::ReticleTuning>(p, f);
  return p;
}

}  // namespace bv_game::reticle
