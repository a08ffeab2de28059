// The program-wide number and name text functions under the simulation's names. They live in
// bv_base::legacy (see there for their rules); this header only names them here.
#pragma once

#include <bv_base/legacy.hpp>

namespace bv_game::fmt {

using bv_base::legacy::atof;
using bv_base::legacy::atoi;
using bv_base::legacy::f32_str;
using bv_base::legacy::format_g;
using bv_base::legacy::format_g_prec;
using bv_base::legacy::str_to_player_name;
using bv_base::legacy::stricmp;

}  // namespace bv_game::fmt
