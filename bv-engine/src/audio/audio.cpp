/*
 * Puts the engine's audio calls onto a software mixer that is shared with an output stream. Calls
 * made on the shared mixer itself return results, and their errors are turned into text and
 * queued; the others take the mixer's lock for a moment and do nothing, or answer with a neutral
 * value, when it cannot be had. Sound definitions arrive through `set_object`, `init_driver`
 * starts the output and preloads them, and `update` advances the mixer and hands out the queued
 * text. Without an output the mixer still takes every call, so callers need no separate silent
 * path.
 */
#include "bv_engine/audio/audio.hpp"

#include <fmt/format.h>

#include "bv_base/text.hpp"

namespace bv_engine::audio {

namespace text = bv_base::text;
using bv_audio::mixer::kGain;
using bv_audio::mixer::kPitch;
using bv_audio::mixer::kPosition;
using bv_audio::mixer::kVolume;
using bv_audio::mixer::Mixer;
using bv_audio::mixer::SharedMixer;
using bv_audio::output::Output;

namespace {

constexpr std::uint32_t kMixRate = 44100;
constexpr float kMinOrientation = 1e-6f;

}  // namespace

// No output is opened here: `start_` is just kept for `init_driver`. A caller may pass its own
// starter; an empty one means `Output::start`.
MixerAudio::MixerAudio(std::filesystem::path root, bool enabled, Starter start)
    : mixer_(Mixer::shared(Mixer(kMixRate, bv_audio::db::AudioDb(std::move(root))))),
      start_(start ? std::move(start) : Starter(&Output::start)),
      enabled_(enabled) {}

// Unwraps a result for callers that cannot take an error: the message waits in `messages_` for the
// next `update`, and the caller gets `neutral`, such as handle 0 or a length of 0 ms.
template <typename T>
T MixerAudio::ok(bv_audio::Result<T> result, T neutral) {
  if (result) return *result;
  messages_.push_back(result.error().message);
  return neutral;
}

void MixerAudio::preload_failed(std::string_view name, const bv_audio::Error& error) {
  messages_.push_back(fmt::format("preload {}: {}", name, error.message));
}

// True even when the output fails to start, since the program then runs silent with a message. A
// second call keeps a running output but preloads the profiles again.
bool MixerAudio::init_driver() {
  if (enabled_ && !output_) {
    auto started = start_(mixer_);
    if (started) {
      driver_ = fmt::format("{} ({} Hz, {} ch)", started->name, started->rate, started->channels);
      output_.reset();
      output_.emplace(std::move(*started));
    } else {
      messages_.push_back(
          fmt::format("audio output unavailable, running silent: {}", started.error().message));
    }
  }
  for (const auto& [name, error] : mixer_->preload_profiles()) preload_failed(name, error);
  initialised_ = true;
  return true;
}

// The lock lasts just for the `if` statement, so it is free again before the output is destroyed.
// `initialised_` stays set, so later sound definitions are still preloaded.
void MixerAudio::shutdown_driver() {
  if (auto lock = mixer_->lock()) lock->stop_all();
  output_.reset();
}

// The query is trimmed and lowercased first, so " AL_Vendor " matches; a name not listed, such as
// AL_EXTENSIONS, gives an empty text.
std::string MixerAudio::al_string(std::string_view query) {
  const std::string key = text::ascii_lower(text::trim(query));
  if (key == "al_vendor") return "bv-audio";
  if (key == "al_version") return "1.0 (software mixer)";
  if (key == "al_renderer") return fmt::format("bv-audio mixer, output: {}", driver_);
  return {};
}

std::uint32_t MixerAudio::play_profile(std::string_view profile, std::optional<Vec3> position) {
  return ok(mixer_->play_profile(profile, position), 0u);
}

bool MixerAudio::play(std::uint32_t handle) {
  auto lock = mixer_->lock();
  return lock && lock->play(handle) != 0;
}

std::uint32_t MixerAudio::create_source(std::string_view name, std::optional<std::string_view> file,
                                        std::optional<Vec3> position) {
  if (file) return ok(mixer_->create_source_desc(name, *file, position), 0u);
  return ok(mixer_->create_source(name, position), 0u);
}

void MixerAudio::stop(std::uint32_t handle) {
  if (auto lock = mixer_->lock()) lock->stop(handle);
}

void MixerAudio::stop_all() {
  if (auto lock = mixer_->lock()) {
    lock->stop_all();
    lock->music_stop();
  }
}

void MixerAudio::source_f(std::uint32_t handle, std::uint8_t param, float value) {
  if (param != kVolume && param != kGain && param != kPitch) return;
  if (auto lock = mixer_->lock()) lock->source_f(handle, param, value);
}

void MixerAudio::source_3f(std::uint32_t handle, std::uint8_t param, Vec3 value) {
  if (param != kPosition) return;
  if (auto lock = mixer_->lock()) lock->source_3f(handle, param, value);
}

void MixerAudio::listener_f(std::uint8_t param, float value) {
  if (param != kVolume && param != kGain) return;
  if (auto lock = mixer_->lock()) lock->listener_f(param, value);
}

void MixerAudio::set_channel_volume(std::uint32_t channel, float volume) {
  if (auto lock = mixer_->lock()) lock->set_channel_volume(channel, volume);
}

float MixerAudio::channel_volume(std::uint32_t channel) {
  auto lock = mixer_->lock();
  // The range check must come before the array is indexed; a channel past the end reads as 0.
  if (!lock || channel >= bv_audio::mixer::kChannels) return 0.0f;
  return lock->channel_volumes[channel];
}

std::uint32_t MixerAudio::wave_len_ms(std::string_view file) {
  return ok(mixer_->wave_len_ms(file), 0u);
}

void MixerAudio::set_listener(Vec3 position, Vec3 forward, Vec3 up) {
  auto lock = mixer_->lock();
  if (!lock) return;
  lock->listener_position = position;
  // Forward and up change together or not at all: if either is shorter than 1e-6 it has no usable
  // direction, and the previous pair stays while the position still moves. A forward of (0, 2, 0)
  // is stored as (0, 1, 0).
  if (bv_assets::math::length(forward) > kMinOrientation &&
      bv_assets::math::length(up) > kMinOrientation) {
    lock->listener_forward = bv_assets::math::normalize_or_zero(forward);
    lock->listener_up = bv_assets::math::normalize_or_zero(up);
  }
}

bool MixerAudio::music_set_track(std::string_view name) {
  // A broken mixer sets no track; the shared form would answer that as success.
  if (!mixer_->lock()) return false;
  auto set = mixer_->music_set_track(name);
  if (set) return true;
  messages_.push_back(set.error().message);
  return false;
}

void MixerAudio::music_stop() {
  if (auto lock = mixer_->lock()) lock->music_stop();
}

std::vector<std::string> MixerAudio::update() {
  std::vector<std::string> out = std::move(messages_);
  // A moved-from vector has no guaranteed content, so it is cleared before new messages are
  // queued.
  messages_.clear();
  if (auto lock = mixer_->lock()) {
    // The mixer advances before its log is taken, so lines from this step come out now, after the
    // queued messages.
    lock->update();
    for (std::string& line : lock->take_log()) out.push_back(std::move(line));
  }
  return out;
}

std::string MixerAudio::status() {
  return fmt::format("bv-audio mixer, output {}, {} sources", driver_, source_count());
}

std::size_t MixerAudio::source_count() {
  auto lock = mixer_->lock();
  return lock ? lock->sources.size() : 0;
}

void MixerAudio::set_object(std::string_view kind, std::string_view name, const Fields& fields) {
  {
    // The inner block releases the lock before the preload below calls the shared mixer without
    // one. The definition has to be stored first, because the preload looks it up by name.
    auto lock = mixer_->lock();
    if (!lock) return;
    lock->db.set_object(kind, name, bv_audio::db::Fields{fields});
  }
  if (initialised_ && text::iequals(kind, "SoundDef")) {
    // Here a value means failure: the call returns the error, if there was one.
    if (auto failed = mixer_->preload_profile(name)) preload_failed(name, *failed);
  }
}

std::optional<std::string> MixerAudio::profile_name(std::string_view name) {
  auto lock = mixer_->lock();
  if (!lock) return std::nullopt;
  // A profile wins over a description of the same name; the answer is the name as the database
  // stores it.
  if (auto profile = lock->db.profile(name)) return profile->name;
  if (auto desc = lock->db.description(name)) return desc->name;
  return std::nullopt;
}

std::optional<std::string> MixerAudio::music_name(std::string_view name) {
  auto lock = mixer_->lock();
  if (!lock) return std::nullopt;
  if (auto track = lock->db.music(name)) return track->name;
  return std::nullopt;
}

}  // namespace bv_engine::audio
