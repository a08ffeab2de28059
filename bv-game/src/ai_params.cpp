/*
 * Fills a bot's parameter record from definition fields, the name apart from the tuning values.
 */
#include "bv_game/ai.hpp"

namespace bv_game::ai {

TankAiParams TankAiParams::from_fields(const fields::Fields& f) {
  TankAiParams p;
  p.name = f.name();
  bv_assets::data::defs::tuning::read<bv_assets::data::defs::TankAiTuning>(p, f);
  return p;
}

}  // namespace bv_game::ai
