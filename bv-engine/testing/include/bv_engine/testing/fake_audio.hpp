// An audio object for tests: knows the profiles it is given, hands out handles from 1 and
// records every call the game makes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <bv_engine/audio.hpp>

namespace bv_engine::testing {

class FakeAudio final : public audio::Audio {
 public:
  struct Played {
    std::string profile;
    std::optional<audio::Vec3> position;
  };
  struct SourceF {
    std::uint32_t handle;
    std::uint8_t param;
    float value;
  };

  // Profile names known to profile_name (matched ignoring ASCII case).
  std::vector<std::string> profiles;
  std::vector<Played> played;  // play_profile calls
  std::vector<std::pair<std::string, std::uint32_t>> created;  // create_source: profile, handle
  std::vector<std::uint32_t> started;  // play calls
  std::vector<std::uint32_t> stopped;
  std::vector<SourceF> source_fs;
  std::vector<std::tuple<std::uint32_t, std::uint8_t, audio::Vec3>> source_3fs;
  std::uint32_t next_handle = 1;

  bool init_driver() override { return true; }
  void shutdown_driver() override { ++shutdowns; }
  std::string al_string(std::string_view) override { return {}; }
  std::uint32_t play_profile(std::string_view profile, std::optional<audio::Vec3> position) override;
  bool play(std::uint32_t handle) override;
  std::uint32_t create_source(std::string_view name, std::optional<std::string_view> file,
                              std::optional<audio::Vec3> position) override;
  void stop(std::uint32_t handle) override { stopped.push_back(handle); }
  void stop_all() override {}
  void source_f(std::uint32_t handle, std::uint8_t param, float value) override;
  void source_3f(std::uint32_t handle, std::uint8_t param, audio::Vec3 value) override;
  void listener_f(std::uint8_t, float) override {}
  void set_channel_volume(std::uint32_t, float) override {}
  float channel_volume(std::uint32_t) override { return 1.0f; }
  std::uint32_t wave_len_ms(std::string_view) override { return 0; }
  void set_listener(audio::Vec3, audio::Vec3, audio::Vec3) override {}
  bool music_set_track(std::string_view) override { return false; }
  void music_stop() override {}
  std::vector<std::string> update() override { return {}; }
  std::string status() override { return {}; }
  std::size_t source_count() override { return created.size(); }
  void set_object(std::string_view, std::string_view, const audio::Fields&) override {}
  std::optional<std::string> profile_name(std::string_view name) override;
  std::optional<std::string> music_name(std::string_view) override { return std::nullopt; }

  // The profiles of play_profile, in order.
  std::vector<std::string> played_names() const;

  int shutdowns = 0;
};

}  // namespace bv_engine::testing
