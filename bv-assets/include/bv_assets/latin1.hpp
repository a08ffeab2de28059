// ISO 8859-1 conversion under the asset layer's name; the functions live in bv_base::text.
#pragma once

#include <bv_base/text.hpp>

namespace bv_assets {

using bv_base::text::latin1;
using bv_base::text::to_latin1;

}  // namespace bv_assets
