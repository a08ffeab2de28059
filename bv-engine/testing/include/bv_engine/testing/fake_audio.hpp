// An audio object for tests: knows the profiles it is given, hands out handles from 1 and
// records every call the game makes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <bv_engine/audio/audio.hpp>

#include "bv_engine/testing/null_audio.hpp"

namespace bv_engine::testing {

class FakeAudio final : public NullAudio {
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

  void shutdown_driver() override { ++shutdowns; }
  std::uint32_t play_profile(std::string_view profile, std::optional<audio::Vec3> position) override;
  bool play(std::uint32_t handle) override;
  std::uint32_t create_source(std::string_view name, std::optional<std::string_view> file,
                              std::optional<audio::Vec3> position) override;
  void stop(std::uint32_t handle) override { stopped.push_back(handle); }
  void source_f(std::uint32_t handle, std::uint8_t param, float value) override;
  void source_3f(std::uint32_t handle, std::uint8_t param, audio::Vec3 value) override;
  float channel_volume(std::uint32_t) override { return 1.0f; }
  std::size_t source_count() override { return created.size(); }
  std::optional<std::string> profile_name(std::string_view name) override;

  // The profiles of play_profile, in order.
  std::vector<std::string> played_names() const;

  int shutdowns = 0;
};

}  // namespace bv_engine::testing
