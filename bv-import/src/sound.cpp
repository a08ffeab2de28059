// Decoding, resampling, loudness and WAV writing.
#include "bv_import/sound.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include <bv_assets/vorbis.hpp>
#include <bv_base/convert.hpp>

namespace bv_import::sound {

namespace {

using bv_base::convert::sat_cast;

// The value block_loudness gives for a power of 0: 10 * log10(1e-20) - 0.691. Silence and an empty
// signal thus get a finite loudness, not minus infinity.
constexpr double kSilentLoudness = -200.691;

bool has(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() &&
         std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// Little-endian: the bytes 44 AC (hex) give 0xAC44 = 44100. There is no bounds check, so the
// caller must know that at + 1 lies inside b.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Averages groups of `channels` samples into one; a short last group is still divided by the
// full channel count.
std::vector<float> to_mono(std::span<const float> interleaved, std::size_t channels) {
  // This also takes 0 channels, which would give the loop below a step of 0.
  if (channels <= 1) return {interleaved.begin(), interleaved.end()};
  std::vector<float> out;
  out.reserve((interleaved.size() + channels - 1) / channels);
  const auto divisor = static_cast<float>(channels);
  for (std::size_t i = 0; i < interleaved.size(); i += channels) {
    float sum = 0.0f;
    const std::size_t end = std::min(interleaved.size(), i + channels);
    for (std::size_t k = i; k < end; ++k) sum += interleaved[k];
    out.push_back(sum / divisor);
  }
  return out;
}

// Walks the chunks and returns at the first "data" chunk, so a "fmt " chunk counts only when it
// comes earlier; without one, mono, 44100 Hz and 16 bits hold. The caller must have checked for
// the 12 header bytes, or the subtraction in the loop condition would wrap.
[[nodiscard]] tl::expected<Signal, std::string> decode_wav(std::span<const std::uint8_t> bytes) {
  std::uint32_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint32_t bits = 16;
  std::size_t pos = 12;
  while (bytes.size() - pos >= 8) {
    const std::string_view id(reinterpret_cast<const char*>(bytes.data() + pos), 4);
    const std::uint32_t size = u32_at(bytes, pos + 4);
    const std::size_t body = pos + 8;
    // A chunk that claims more bytes than the file holds is cut to what is left, so a truncated
    // sound still decodes.
    const std::size_t length = std::min<std::uint64_t>(size, bytes.size() - body);
    if (id == "fmt " && length >= 16) {
      const std::uint16_t c = u16_at(bytes, body + 2);
      channels = c == 0 ? 1 : c;
      rate = u32_at(bytes, body + 4);
      bits = u16_at(bytes, body + 14);
    } else if (id == "data") {
      if (bits != 16) return tl::unexpected(fmt::format("WAV: {}-bit samples are not supported", bits));
      if (rate == 0) return tl::unexpected(std::string("WAV: the sample rate is 0"));
      // An incomplete frame at the end is dropped: 10 bytes of stereo give 10 / 4 = 2 frames.
      const std::size_t frame = 2u * channels;
      const std::size_t frames = length / frame;
      Signal out;
      out.rate = rate;
      out.samples.resize(frames);
      const auto divisor = static_cast<float>(channels);
      for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) {
          const auto v = static_cast<std::int16_t>(u16_at(bytes, body + f * frame + 2 * c));
          sum += static_cast<float>(v) / 32768.0f;
        }
        out.samples[f] = sum / divisor;
      }
      return out;
    }
    // Chunks are padded to an even length: after one at 12 with size 5 comes 12 + 8 + 5 + 1 = 26.
    // The 64-bit sum keeps a size near 2^32 from wrapping, and the test below keeps pos inside the
    // file.
    const std::uint64_t next = std::uint64_t{pos} + 8 + size + (size & 1u);
    if (next >= bytes.size()) break;
    pos = static_cast<std::size_t>(next);
  }
  return tl::unexpected(std::string("WAV: no data"));
}

// One biquad over the samples, zero initial state, coefficients and state in double.
void biquad(std::vector<float>& x, double b0, double b1, double b2, double a1, double a2) {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (float& s : x) {
    const double in = s;
    const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = in;
    y2 = y1;
    // The feedback keeps the unrounded double, while the sample stored next is a float.
    y1 = y;
    s = bv_base::convert::to_f32(y);
  }
}

double block_loudness(double power) { return 10.0 * std::log10(std::max(power, 1e-20)) - 0.691; }

}  // namespace

tl::expected<Signal, std::string> decode(std::span<const std::uint8_t> bytes) {
  if (has(bytes, 0, "OggS")) {
    auto pcm = bv_assets::vorbis::decode(bytes);
    if (!pcm) return tl::unexpected(pcm.error().message);
    return Signal{to_mono(pcm->samples, std::max<std::size_t>(pcm->channels, 1)), pcm->rate};
  }
  if (bytes.size() >= 12 && has(bytes, 0, "RIFF") && has(bytes, 8, "WAVE")) return decode_wav(bytes);
  return tl::unexpected(std::string("unknown audio format (expected Ogg Vorbis or WAV)"));
}

std::uint64_t resampled_length(std::size_t count, std::uint32_t from, std::uint32_t to) {
  if (from == 0 || to == 0) return 0;
  const double ratio = static_cast<double>(from) / static_cast<double>(to);
  // 100 samples from 48000 to 44100 Hz: the ratio is 1.088, and 91.9 rounds to 92.
  return sat_cast<std::uint64_t>(std::round(static_cast<double>(count) / ratio));
}

// Linear interpolation between the two samples around each output position. From 22050 to 44100
// Hz, output 3 sits at 1.5 and is the mean of samples 1 and 2.
Signal resample(const Signal& signal, std::uint32_t rate) {
  Signal out{{}, rate};
  // An empty signal must leave here, since size() - 1 below would wrap.
  if (signal.samples.empty() || signal.rate == 0 || rate == 0) return out;
  const double ratio = static_cast<double>(signal.rate) / static_cast<double>(rate);
  const auto length = resampled_length(signal.samples.size(), signal.rate, rate);
  const std::size_t last = signal.samples.size() - 1;
  out.samples.resize(static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < out.samples.size(); ++i) {
    const double pos = static_cast<double>(i) * ratio;
    const std::size_t b = std::min<std::size_t>(sat_cast<std::size_t>(std::floor(pos)), last);
    // Past the last sample both neighbours are that sample, so the end is held: with 4 samples
    // doubled in rate, output 7 sits at 3.5 and repeats sample 3.
    const std::size_t n = std::min(b + 1, last);
    const auto f = static_cast<float>(pos - static_cast<double>(b));
    out.samples[i] = (1.0f - f) * signal.samples[b] + f * signal.samples[n];
  }
  return out;
}

// Filters a copy with the K-weighting, takes the mean power of overlapping 400 ms blocks, and
// averages the blocks that pass two gates, first an absolute and then a relative one.
double loudness(const Signal& signal) {
  if (signal.samples.empty() || signal.rate == 0) return kSilentLoudness;
  const double fs = signal.rate;
  std::vector<float> x = signal.samples;
  {
    // High shelf of the K-weighting.
    const double k = std::tan(5284.078578647628 / fs);
    const double q = 0.7071752369554196;
    const double vh = 1.5848647011308556;
    const double vb = 1.2587209302325617;
    const double a0 = 1.0 + k / q + k * k;
    // The gain is 1 at 0 Hz and vh, about 4 dB, at half the rate.
    biquad(x, (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0,
           (vh - vb * k / q + k * k) / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0);
  }
  {
    // High pass of the K-weighting.
    const double k = std::tan(119.80611514566837 / fs);
    const double q = 0.5003270373253953;
    const double d = 1.0 + k / q + k * k;
    biquad(x, 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d);
  }
  // A block of at least one sample: below 1.25 Hz the 400 ms block would round to nothing.
  const std::size_t g = std::max<std::size_t>(sat_cast<std::size_t>(std::round(fs * 0.4)), 1);
  // Blocks overlap by three quarters. At 48000 Hz a block is 19200 samples and the hop 4800, so
  // one second gives 28800 / 4800 + 1 = 7 blocks.
  const std::size_t hop = std::max<std::size_t>(g / 4, 1);
  const std::size_t n = x.size();
  std::vector<double> powers;
  if (g < n) {
    for (std::size_t i = 0; i <= (n - g) / hop; ++i) {
      double sum = 0.0;
      for (std::size_t k = i * hop; k < i * hop + g; ++k) sum += double{x[k]} * x[k];
      powers.push_back(sum / static_cast<double>(g));
    }
  } else {
    double sum = 0.0;
    for (const float s : x) sum += double{s} * s;
    // Divided by the full block length, so a sound shorter than 400 ms counts as if silence
    // followed it.
    powers.push_back(sum / static_cast<double>(g));
  }
  // Averages powers rather than decibels, over the blocks louder than the threshold; nothing is
  // returned when no block passes.
  const auto gated_mean = [&](double threshold) -> std::optional<double> {
    double sum = 0.0;
    std::size_t count = 0;
    for (const double z : powers) {
      if (block_loudness(z) > threshold) {
        sum += z;
        ++count;
      }
    }
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
  };
  const auto absolute = gated_mean(-70.0);
  if (!absolute) return kSilentLoudness;
  // The second gate lies 10 below the mean of the blocks that passed the first, so quiet gaps do
  // not pull the result down.
  const auto relative = gated_mean(block_loudness(*absolute) - 10.0);
  if (!relative) return kSilentLoudness;
  return block_loudness(*relative);
}

std::vector<std::uint8_t> wav(const Signal& signal) {
  const auto n = static_cast<std::uint32_t>(signal.samples.size());
  std::vector<std::uint8_t> out(44 + std::size_t{2} * signal.samples.size());
  std::size_t at = 0;
  const auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  const auto tag = [&](std::string_view t) {
    for (const char c : t) out[at++] = static_cast<std::uint8_t>(c);
  };
  tag("RIFF");
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus 2 bytes per sample, so 100
  // samples give 236.
  put(36u + 2u * n, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(signal.rate, 4);
  put(signal.rate * 2u, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(2u * n, 4);
  for (const float s : signal.samples) {
    // clamp lets a NaN through, and converting a NaN to an integer is undefined, so it becomes
    // silence first.
    const float c = std::isnan(s) ? 0.0f : std::clamp(s, -1.0f, 1.0f);
    const auto v = static_cast<std::int32_t>(std::round(c * 32767.0f));
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(v, -32768, 32767))), 2);
  }
  return out;
}

}  // namespace bv_import::sound
