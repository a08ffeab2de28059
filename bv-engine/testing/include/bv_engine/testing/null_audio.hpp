// An audio object that does nothing: tests derive from it and record the calls they check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_engine/audio/audio.hpp"

namespace bv_engine::testing {

// Answers the whole audio interface with no device and no state of its own: calls with a result
// give a neutral one, and the others do nothing. A derived class overrides just the calls its test
// follows and inherits silence for the rest. Handle 0 means that no source was made, so code run
// against this class sees every play or create come back empty-handed.
class NullAudio : public audio::Audio {
 public:
  // The one call that reports success, so a caller that checks the driver start carries on.
  bool init_driver() override { return true; }
  void shutdown_driver() override {}
  std::string al_string(std::string_view) override { return {}; }
  std::uint32_t play_profile(std::string_view, std::optional<audio::Vec3>) override { return 0; }
  bool play(std::uint32_t) override { return false; }
  std::uint32_t create_source(std::string_view, std::optional<std::string_view>,
                              std::optional<audio::Vec3>) override {
    return 0;
  }
  void stop(std::uint32_t) override {}
  void stop_all() override {}
  void source_f(std::uint32_t, std::uint8_t, float) override {}
  void source_3f(std::uint32_t, std::uint8_t, audio::Vec3) override {}
  void listener_f(std::uint8_t, float) override {}
  void set_channel_volume(std::uint32_t, float) override {}
  // Zero, not full volume: code that scales by or tests a channel volume needs an override, as
  // FakeAudio has with 1.0.
  float channel_volume(std::uint32_t) override { return 0.0f; }
  std::uint32_t wave_len_ms(std::string_view) override { return 0; }
  void set_listener(audio::Vec3, audio::Vec3, audio::Vec3) override {}
  bool music_set_track(std::string_view) override { return false; }
  void music_stop() override {}
  std::vector<std::string> update() override { return {}; }
  std::string status() override { return {}; }
  std::size_t source_count() override { return 0; }
  void set_object(std::string_view, std::string_view, const audio::Fields&) override {}
  std::optional<std::string> profile_name(std::string_view) override { return std::nullopt; }
  std::optional<std::string> music_name(std::string_view) override { return std::nullopt; }
};

}  // namespace bv_engine::testing
