// Separable picture resizing with a Lanczos (window 3) or triangle filter. Each output sample
// is the normalised, filter-weighted sum of the input samples under the filter, which is
// widened by the scale factor when shrinking; channels are filtered independently and the
// results rounded and clamped to 0..255.
#pragma once

#include <cstdint>

#include "bv_assets/image/image.hpp"

namespace bv_assets::image {

enum class Filter { Triangle, Lanczos3 };

// Resizes to exactly width x height (the aspect ratio is not kept). A zero target size or an
// empty input gives an empty picture of the input's channel count.
Image resize(const Image& image, std::uint32_t width, std::uint32_t height, Filter filter);

}  // namespace bv_assets::image
