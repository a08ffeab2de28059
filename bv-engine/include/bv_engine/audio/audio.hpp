// The engine's one way to make sound: HUD and menu sounds, positional game sounds, engine
// loops, music, volumes and the listener. The operations keep the shape of the game scripts'
// audio calls: profiles and descriptions by name, sources by handle, float parameters chosen by
// a small selector, and driver queries named like "AL_VENDOR".
//
// MixerAudio wraps the software mixer, its sound database and the device output. Every caller
// runs on the engine thread; the mixer is shared with the device thread under its mutex. A
// mixer whose mutex is broken makes every operation answer its neutral result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_assets/math.hpp>
#include <bv_audio/error.hpp>
#include <bv_audio/mixer.hpp>
#include <bv_audio/output.hpp>

namespace bv_engine::audio {

using Vec3 = bv_assets::math::Vec3;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The parameter selectors of source_f, source_3f and listener_f are the mixer's (kVolume,
// kGain, kPitch, kPosition).

// The mixer channels the settings drive.
inline constexpr std::uint32_t kSoundChannel = 2;
inline constexpr std::uint32_t kMusicChannel = 4;

class Audio {
 public:
  virtual ~Audio() = default;

  // Starts the device output and preloads the profiles that ask for it; always true.
  virtual bool init_driver() = 0;
  // Stops every source and drops the device output.
  virtual void shutdown_driver() = 0;
  // "AL_VENDOR", "AL_VERSION" and "AL_RENDERER" (blanks and letter case ignored); else "".
  virtual std::string al_string(std::string_view query) = 0;
  // A started source of a profile; 0 on failure.
  virtual std::uint32_t play_profile(std::string_view profile, std::optional<Vec3> position) = 0;
  virtual bool play(std::uint32_t handle) = 0;
  // With a file: a source of that file played with the description `name`; without: a source
  // of the profile `name`. Not started; 0 on failure.
  virtual std::uint32_t create_source(std::string_view name, std::optional<std::string_view> file,
                                      std::optional<Vec3> position) = 0;
  virtual void stop(std::uint32_t handle) = 0;
  // Stops every source and the music.
  virtual void stop_all() = 0;
  // Selector 0 or 1: gain (negative taken as 0); 2: pitch (0.01..16). Others are ignored.
  virtual void source_f(std::uint32_t handle, std::uint8_t param, float value) = 0;
  // Selector 3: position. Others are ignored.
  virtual void source_3f(std::uint32_t handle, std::uint8_t param, Vec3 value) = 0;
  // Selector 0 or 1: master gain (0..1). Others are ignored.
  virtual void listener_f(std::uint8_t param, float value) = 0;
  // Channels 0..31, volume clamped to 0..1; other channels are ignored (and read 0).
  virtual void set_channel_volume(std::uint32_t channel, float volume) = 0;
  virtual float channel_volume(std::uint32_t channel) = 0;
  // A sound file's length in milliseconds, rounded; 0 on failure.
  virtual std::uint32_t wave_len_ms(std::string_view file) = 0;
  // Moves the listener; the orientation changes only when both vectors are longer than 1e-6.
  virtual void set_listener(Vec3 position, Vec3 forward, Vec3 up) = 0;
  virtual bool music_set_track(std::string_view name) = 0;
  virtual void music_stop() = 0;
  // The mixer's per-frame work; answers the warnings gathered since the last call.
  virtual std::vector<std::string> update() = 0;
  virtual std::string status() = 0;
  virtual std::size_t source_count() = 0;
  // Stores a "SoundDescDef", "SoundDef" or "MusicDef" definition in the sound database.
  virtual void set_object(std::string_view kind, std::string_view name, const Fields& fields) = 0;
  // The stored spelling of a profile's (else a description's) name, compared in any case.
  virtual std::optional<std::string> profile_name(std::string_view name) = 0;
  virtual std::optional<std::string> music_name(std::string_view name) = 0;
};

class MixerAudio final : public Audio {
 public:
  using Starter = std::function<bv_audio::Result<bv_audio::output::Output>(
      std::shared_ptr<bv_audio::mixer::SharedMixer>)>;

  // An empty sound database over the asset tree `root` and a 44,100 Hz mixer. `start` opens
  // the device output (the system's default device unless a test gives its own).
  MixerAudio(std::filesystem::path root, bool enabled, Starter start = {});

  bool init_driver() override;
  void shutdown_driver() override;
  std::string al_string(std::string_view query) override;
  std::uint32_t play_profile(std::string_view profile, std::optional<Vec3> position) override;
  bool play(std::uint32_t handle) override;
  std::uint32_t create_source(std::string_view name, std::optional<std::string_view> file,
                              std::optional<Vec3> position) override;
  void stop(std::uint32_t handle) override;
  void stop_all() override;
  void source_f(std::uint32_t handle, std::uint8_t param, float value) override;
  void source_3f(std::uint32_t handle, std::uint8_t param, Vec3 value) override;
  void listener_f(std::uint8_t param, float value) override;
  void set_channel_volume(std::uint32_t channel, float volume) override;
  float channel_volume(std::uint32_t channel) override;
  std::uint32_t wave_len_ms(std::string_view file) override;
  void set_listener(Vec3 position, Vec3 forward, Vec3 up) override;
  bool music_set_track(std::string_view name) override;
  void music_stop() override;
  std::vector<std::string> update() override;
  std::string status() override;
  std::size_t source_count() override;
  void set_object(std::string_view kind, std::string_view name, const Fields& fields) override;
  std::optional<std::string> profile_name(std::string_view name) override;
  std::optional<std::string> music_name(std::string_view name) override;

  const std::string& driver() const noexcept { return driver_; }
  bool has_output() const noexcept { return output_.has_value(); }
  bool initialised() const noexcept { return initialised_; }
  const std::shared_ptr<bv_audio::mixer::SharedMixer>& mixer() const noexcept { return mixer_; }

 private:
  // A mixer result: the value, or the neutral result with the error kept as a message.
  template <typename T>
  T ok(bv_audio::Result<T> result, T neutral);
  void preload_failed(std::string_view name, const bv_audio::Error& error);

  std::string driver_ = "none";
  std::vector<std::string> messages_;
  std::optional<bv_audio::output::Output> output_;
  std::shared_ptr<bv_audio::mixer::SharedMixer> mixer_;
  Starter start_;
  bool enabled_;
  bool initialised_ = false;
};

}  // namespace bv_engine::audio
