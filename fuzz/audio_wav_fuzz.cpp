// WAV files: decoding never crashes, and a decoded sound has a rate, channels, at most the
// sample cap and only finite samples. Inputs without the RIFF/WAVE header get one, so the
// fuzzer spends its time on the chunks.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bv_audio/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    static const std::uint8_t header[12] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    bytes.insert(bytes.begin(), header, header + 12);
  }
  const auto pcm = bv_audio::decode::decode(bytes);
  if (!pcm) return 0;
  if (pcm->rate == 0 || pcm->channels == 0 || pcm->samples.size() > bv_audio::decode::kMaxSamples) {
    __builtin_trap();
  }
  for (const float v : pcm->samples) {
    if (!std::isfinite(v)) __builtin_trap();
  }
  return 0;
}
