// Mixing: the gain model, resampled playback of buffered and streamed sources, the render of
// one output block and the wall-clock advance.
#include <algorithm>
#include <cmath>
#include <limits>

#include <bv_base/convert.hpp>

#include "bv_audio/mixer.hpp"

namespace bv_audio::mixer {

using bv_assets::math::cross;
using bv_assets::math::dot;
using bv_assets::math::length;

namespace {

// End-of-file events allowed in one mix of a stream before it is ended.
constexpr int kMaxReopens = 4;
// Frames per step when a stream is moved on unheard. It bounds the scratch block, and each step
// gets its own allowance of reopens.
constexpr std::size_t kAdvanceChunk = 1024;
constexpr float kDegrees = 57.29578f;

}  // namespace

// Multiplies the volumes together, then for 3-D sounds applies distance, cone and panning in turn.
// The result is a left and a right factor.
std::pair<float, float> Mixer::source_gains(const Source& s) const {
  const db::SoundDesc& desc = s.desc;
  // A channel number outside the table plays at full channel volume instead of reading past the
  // array.
  float g = s.volume * (desc.channel < kChannels ? channel_volumes[desc.channel] : 1.0f) *
            listener_gain;
  if (!desc.is_3d) return {g, g};

  const Vec3 d = s.position - listener_position;
  const float dist = length(d);
  if (dist >= desc.max_distance) {
    g = 0.0f;
  } else {
    const float r = std::max(desc.reference_distance, 0.0f);
    // std::clamp needs its lower bound not above its upper one, so the maximum is raised to the
    // reference distance where needed.
    const float m = std::max(desc.max_distance, r);
    const float c = std::clamp(dist, r, m);
    // Full volume up to the reference distance, then falling as r / c: reference 2 and distance 8
    // give 0.25. The test for c <= 0 avoids 0 / 0 when both are 0.
    g *= c <= 0.0f ? 1.0f : std::min(1.0f, r / c);
  }

  const float cone_len = length(desc.cone_vector);
  // The cone is skipped when the listener is at the source, when both angles are full circles, or
  // when no direction is set, as there is no usable angle then.
  if (dist > 1e-6f && (desc.cone_inside_angle < 360.0f || desc.cone_outside_angle < 360.0f) &&
      cone_len > 1e-6f) {
    // The angle is taken between the cone's axis and the direction from source to listener.
    // Rounding can push the cosine just past 1, where acos gives NaN.
    const float cosine =
        std::clamp(dot(-d / dist, desc.cone_vector / cone_len), -1.0f, 1.0f);
    const float angle = std::acos(cosine) * kDegrees;
    const float inside = desc.cone_inside_angle;
    const float outside = desc.cone_outside_angle;
    float factor;
    if (angle <= inside / 2.0f) {
      factor = 1.0f;
    } else if (angle >= outside / 2.0f) {
      factor = desc.cone_outside_volume;
    } else {
      // The angles are full widths, hence the halves. With inside 90, outside 180 and outside
      // volume 0.2, a listener at 67.5 degrees is halfway and gets 1 - 0.8 * 22.5 / 45 = 0.6.
      factor = 1.0f + (desc.cone_outside_volume - 1.0f) * (angle - inside / 2.0f) /
                          std::max((outside - inside) / 2.0f, 1e-6f);
    }
    g *= factor;
  }

  // Only mono sources are panned; others keep their own left and right balance.
  if (dist > 1e-4f && s.channels == 1) {
    const Vec3 right = cross(listener_forward, listener_up);
    const float right_len = length(right);
    // p runs from -1 (left) to 1 (right). If forward and up are parallel they give no right
    // vector, and the world's x axis stands in.
    float p = right_len > 1e-6f ? dot(d, right / right_len) / dist : d.x / dist;
    p = std::clamp(p, -1.0f, 1.0f);
    // The nearer side stays at full gain and only the farther one fades: p = 0 gives 1 and 1, p =
    // 1 gives 0 and 1.
    return {g * std::min(std::sqrt(1.0f - p), 1.0f), g * std::min(std::sqrt(1.0f + p), 1.0f)};
  }
  return {g, g};
}

// Adds the source to `out` without clearing it and moves its cursor on. False means it has ended
// and the caller should remove it. A stream takes its length from `out`, not from `frames`.
bool Mixer::mix_source(Source& s, std::span<float> out, std::size_t frames, float left_gain,
                       float right_gain) {
  if (auto* stream = std::get_if<StreamData>(&s.data)) {
    return mix_stream(s, *stream, out, left_gain, right_gain);
  }
  const decode::Pcm& pcm = *std::get<Buffer>(s.data);
  // Source frames per output frame: 22050 Hz played into 44100 Hz at pitch 1 gives 0.5.
  const double step = static_cast<double>(s.pitch) * s.rate / rate;
  const std::size_t pcm_channels = std::max<std::uint16_t>(pcm.channels, 1);
  const std::size_t total = pcm.samples.size() / pcm_channels;
  if (total == 0) return false;
  const double whole = static_cast<double>(total);

  // Nothing to hear, or no room to write: only the cursor moves. advance passes an empty span to
  // get here.
  if ((left_gain == 0.0f && right_gain == 0.0f) || out.size() / 2 < frames) {
    s.cursor += step * static_cast<double>(frames);
    if (s.cursor >= whole) {
      if (!s.looping) return false;
      // One call may cover several rounds of a loop, so a single subtraction would not do: 250
      // frames into a sound of 100 leaves 50.
      s.cursor = std::fmod(s.cursor, whole);
    }
    return true;
  }

  const std::size_t ch = s.channels;
  const float* samples = pcm.samples.data();
  for (std::size_t k = 0; k < frames; ++k) {
    const std::size_t i =
        s.cursor < 0.0 ? 0 : static_cast<std::size_t>(std::floor(s.cursor));
    const float t = static_cast<float>(s.cursor - static_cast<double>(i));
    const float* a = nullptr;
    const float* b = nullptr;
    if (i < total) {
      a = samples + i * ch;
    } else if (s.looping) {
      a = samples + (i % total) * ch;
    }
    if (i + 1 < total) {
      b = samples + (i + 1) * ch;
    } else if (s.looping) {
      // A loop blends its last frame into its first, which avoids a click; a sound played once
      // blends into silence.
      b = samples + ((i + 1) % total) * ch;
    }
    const float a0 = a ? a[0] : 0.0f;
    const float b0 = b ? b[0] : 0.0f;
    // Linear interpolation: cursor 2.25 takes 0.75 of frame 2 and 0.25 of frame 3.
    const float left = a0 * (1.0f - t) + b0 * t;
    float right = left;
    if (ch > 1) {
      const float a1 = a ? a[1] : 0.0f;
      const float b1 = b ? b[1] : 0.0f;
      right = a1 * (1.0f - t) + b1 * t;
    }
    out[2 * k] += left * left_gain;
    out[2 * k + 1] += right * right_gain;
    s.cursor += step;
    if (s.cursor >= whole) {
      if (!s.looping) return false;
      s.cursor -= whole;
    }
  }
  return true;
}

// Keeps `pending` at the source's channel count even when a later music segment has another one,
// since mix_stream indexes it by that count.
void Mixer::append_converted(StreamData& data, std::uint16_t channels,
                             std::uint16_t stream_channels, const std::vector<float>& samples) {
  const std::size_t c = channels;
  const std::size_t sc = stream_channels;
  if (sc == c) {
    data.pending.insert(data.pending.end(), samples.begin(), samples.end());
    return;
  }
  if (sc <= 1) {
    for (const float v : samples) data.pending.insert(data.pending.end(), c, v);
    return;
  }
  for (std::size_t f = 0; f < samples.size(); f += sc) {
    // The last frame may be incomplete; the mean then covers only the samples present.
    const std::size_t n = std::min(sc, samples.size() - f);
    float sum = 0.0f;
    for (std::size_t j = 0; j < n; ++j) sum += samples[f + j];
    const float mean = sum / static_cast<float>(n);
    if (c == 1) {
      data.pending.push_back(mean);
      continue;
    }
    // Channels the stream lacks get the frame's mean: stereo 0.2, 0.6 into four channels gives
    // 0.2, 0.6, 0.4, 0.4.
    for (std::size_t j = 0; j < c; ++j) data.pending.push_back(j < n ? samples[f + j] : mean);
  }
}

bool Mixer::mix_stream(Source& s, StreamData& data, std::span<float> out, float left_gain,
                       float right_gain) {
  const std::size_t ch = s.channels;
  const double step = static_cast<double>(s.pitch) * s.rate / rate;
  int reopens = 0;
  const std::size_t frames = out.size() / 2;
  for (std::size_t k = 0; k < frames; ++k) {
    // Interpolation needs the cursor's frame and the one after it, so cursor 0.5 asks for 2
    // frames.
    const double wanted = std::floor(s.cursor) + 2.0;
    while (static_cast<double>(data.pending.size() / ch) < wanted && !data.ended) {
      scratch_.clear();
      auto got = data.stream.decode_packet(scratch_);
      if (!got) {
        // An ended stream is not cut off: the frames still pending are played first.
        data.ended = true;
        log(got.error().message);
        break;
      }
      if (*got) {
        append_converted(data, s.channels, data.stream.channels(), scratch_);
        continue;
      }
      // End of the file: loop, or go on with the music's next segment.
      if (reopens == kMaxReopens) {
        // Stops a file that yields no samples from being reopened forever within one call.
        data.ended = true;
        break;
      }
      const std::filesystem::path current = data.stream.path();
      std::optional<std::filesystem::path> target;
      bool decided = false;
      if (s.music) {
        // No name can mean two things: with a track set, the same file plays again; without one,
        // the source's own looping flag decides.
        if (auto next = music.on_segment_end()) {
          if (auto found = db.resolve_file(*next)) {
            target = std::move(*found);
          } else {
            log(fmt::format("music segment not found: {}", *next));
            // A missing segment repeats the current one, so the music goes on.
            target = current;
          }
          decided = true;
        } else if (music.track) {
          target = current;
          decided = true;
        }
      }
      if (!decided && s.looping) target = current;
      if (!target) {
        data.ended = true;
        break;
      }
      // Repeating the same file also means opening it again, as the stream cannot seek back.
      auto opened = decode::OggStream::open(*target);
      if (!opened) {
        data.ended = true;
        log(opened.error().message);
        break;
      }
      if (opened->rate() != s.rate) {
        log(fmt::format("{}: sample rate {} differs from stream rate {}", target->string(),
                        opened->rate(), s.rate));
      }
      // Frames already pending are kept, so interpolation runs across the join without a gap.
      data.stream = std::move(*opened);
      ++reopens;
    }

    const std::size_t available = data.pending.size() / ch;
    const double cursor = std::max(s.cursor, 0.0);
    // Reached only once the stream has ended and its pending frames are used up.
    if (std::floor(cursor) >= static_cast<double>(available)) return false;
    const auto i = static_cast<std::size_t>(cursor);
    const float t = static_cast<float>(cursor - static_cast<double>(i));
    const bool has_b = i + 1 < available;
    const float a0 = data.pending[i * ch];
    const float b0 = has_b ? data.pending[(i + 1) * ch] : 0.0f;
    const float left = a0 * (1.0f - t) + b0 * t;
    float right = left;
    if (ch > 1) {
      const float a1 = data.pending[i * ch + 1];
      const float b1 = has_b ? data.pending[(i + 1) * ch + 1] : 0.0f;
      right = a1 * (1.0f - t) + b1 * t;
    }
    out[2 * k] += left * left_gain;
    out[2 * k + 1] += right * right_gain;

    s.cursor += step;
    // Whole played frames are dropped and the fraction stays: a cursor of 2.25 drops 2 frames and
    // becomes 0.25. The limit keeps the erase within `pending`; any excess stays in the cursor.
    const double played = std::min(std::floor(s.cursor), static_cast<double>(available));
    if (played > 0.0) {
      const auto n = static_cast<std::size_t>(played);
      data.pending.erase(data.pending.begin(),
                         data.pending.begin() + static_cast<std::ptrdiff_t>(n * ch));
      s.cursor -= played;
    }
  }
  return true;
}

// The time is recorded so that update_at knows the sources are being moved by rendering. An odd
// last sample belongs to no frame and stays 0.
void Mixer::render_at(std::span<float> out, Clock::time_point now) {
  last_render = now;
  std::fill(out.begin(), out.end(), 0.0f);
  const std::size_t frames = out.size() / 2;
  const std::span<float> block = out.first(frames * 2);
  for (auto it = sources.begin(); it != sources.end();) {
    Source& s = it->second;
    if (!s.playing) {
      ++it;
      continue;
    }
    const auto [left, right] = source_gains(s);
    const bool alive = mix_source(s, block, frames, left, right);
    // Taken before remove, which can invalidate `it`.
    auto next = std::next(it);
    if (!alive) remove(it);
    it = next;
  }
  // Sources are summed without limit, so the clamp comes last. NaN needs its own test because
  // clamp lets it through.
  for (float& v : out) v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
}

// Moves sources on by the clock while nothing renders them. The first call only records the time,
// as there is no interval to measure yet.
void Mixer::update_at(Clock::time_point now) {
  const auto prev = last_update;
  last_update = now;
  Clock::time_point base;
  if (last_render) {
    if (!prev) return;
    const auto since = now > *last_render ? now - *last_render : Clock::duration::zero();
    // A render less than half a second ago means the device is driving playback, and advancing as
    // well would count that time twice.
    if (since < std::chrono::milliseconds(500)) return;
    // Counts from the later of the two times: render at 10.0, updates at 10.4 and 10.6 advance 0.2
    // seconds.
    base = std::max(*prev, *last_render);
  } else {
    if (!prev) return;
    base = *prev;
  }
  const double seconds = now > base ? std::chrono::duration<double>(now - base).count() : 0.0;
  advance(static_cast<float>(seconds));
}

void Mixer::advance(float seconds) {
  // A negative or NaN duration fails the comparison and counts as 0.
  const double wanted = static_cast<double>(rate) * (seconds > 0.0f ? seconds : 0.0f);
  const auto frames = bv_base::convert::sat_cast<std::uint64_t>(std::round(wanted));
  if (frames == 0) return;
  std::vector<float> chunk_block;
  for (auto it = sources.begin(); it != sources.end();) {
    Source& s = it->second;
    if (!s.playing) {
      ++it;
      continue;
    }
    bool alive = true;
    if (std::holds_alternative<StreamData>(s.data)) {
      // Moving a stream on means really decoding it, so one call covers at most two seconds; a
      // buffer only needs its cursor moved.
      std::uint64_t left = std::min<std::uint64_t>(frames, 2ull * rate);
      while (left > 0 && alive) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kAdvanceChunk));
        // The block has to have its real size although both gains are 0, because mix_stream takes
        // the frame count from it.
        chunk_block.assign(2 * n, 0.0f);
        alive = mix_source(s, chunk_block, n, 0.0f, 0.0f);
        left -= n;
      }
    } else {
      alive = mix_source(s, {}, static_cast<std::size_t>(std::min<std::uint64_t>(
                                    frames, std::numeric_limits<std::size_t>::max())),
                         0.0f, 0.0f);
    }
    auto next = std::next(it);
    if (!alive) remove(it);
    it = next;
  }
}

}  // namespace bv_audio::mixer
