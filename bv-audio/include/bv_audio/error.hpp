// The one error type of the audio library: a message text whose display is that text. It is
// the asset formats' error, so audio and asset errors pass through each other unchanged.
#pragma once

#include <bv_assets/bytes.hpp>

namespace bv_audio {

using Error = bv_assets::bytes::Error;

template <typename T>
using Result = bv_assets::bytes::Result<T>;

using bv_assets::bytes::error;

}  // namespace bv_audio
