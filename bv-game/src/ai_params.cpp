#include "bv_game/ai.hpp"

namespace bv_game::ai {

TankAiParams TankAiParams::from_fields(const fields::Fields& f) {
  TankAiParams p;
  p.name = f.name();
  p.home_range = f.number("home_range", p.home_range);
  p.target_range = f.number("target_range", p.target_range);
  p.disengage_range = f.number("disengage_range", p.disengage_range);
  p.aim = f.number("aim", p.aim);
  p.aim_speed = f.number("aim_speed", p.aim_speed);
  p.trigger_happy = f.number("trigger_happy", p.trigger_happy);
  p.long_shot_scale = f.number("long_shot_scale", p.long_shot_scale);
  p.flee_damage = f.number("flee_damage", p.flee_damage);
  p.flee_on_time = f.integer("flee_on_time", p.flee_on_time);
  p.flee_off_time = f.integer("flee_off_time", p.flee_off_time);
  p.scan_delay = f.integer("scan_delay", p.scan_delay);
  p.snipe_weight = f.number("snipe_weight", p.snipe_weight);
  p.ram_weight = f.number("ram_weight", p.ram_weight);
  p.flank_weight = f.number("flank_weight", p.flank_weight);
  p.back_weight = f.number("back_weight", p.back_weight);
  p.oc_weight = f.number("oc_weight", p.oc_weight);
  p.revenge_weight = f.number("revenge_weight", p.revenge_weight);
  p.follow = f.flag("follow", p.follow);
  return p;
}

}  // namespace bv_game::ai
