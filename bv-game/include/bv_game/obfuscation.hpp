// The scrambled text form under the simulation's names. The functions and the keystream
// schedule live in bv_base::obfuscation (see there for their rules); this header only names
// them here.
#pragma once

#include <bv_base/obfuscation.hpp>

namespace bv_game::obfuscation {

namespace schedule = bv_base::obfuscation::schedule;
namespace keys = bv_base::obfuscation::keys;
using bv_base::obfuscation::strfrap_decode;
using bv_base::obfuscation::strfrip;
using bv_base::obfuscation::strswiz;

}  // namespace bv_game::obfuscation
