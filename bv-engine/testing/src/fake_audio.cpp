/*
 * Stores calls in arrival order and numbers sources from one counter shared by play_profile and
 * create_source: a play followed by a create gives handles 1 and 2. Only create_source checks its
 * name against the known profiles; play_profile accepts any name.
 */
#include "bv_engine/testing/fake_audio.hpp"

#include <bv_base/text.hpp>

namespace bv_engine::testing {

std::optional<std::string> FakeAudio::profile_name(std::string_view name) {
  for (const auto& p : profiles) {
    if (bv_base::text::iequals(p, name)) return p;
  }
  return std::nullopt;
}

std::uint32_t FakeAudio::play_profile(std::string_view profile, std::optional<audio::Vec3> position) {
  played.push_back({std::string(profile), position});
  return next_handle++;
}

bool FakeAudio::play(std::uint32_t handle) {
  started.push_back(handle);
  // Handle 0 is recorded like any other but answers false.
  return handle != 0;
}

std::uint32_t FakeAudio::create_source(std::string_view name, std::optional<std::string_view>,
                                       std::optional<audio::Vec3>) {
  // An unknown name returns before the counter moves, so it uses up no handle and leaves
  // source_count unchanged.
  if (!profile_name(name)) return 0;
  created.emplace_back(std::string(name), next_handle);
  return next_handle++;
}

void FakeAudio::source_f(std::uint32_t handle, std::uint8_t param, float value) {
  source_fs.push_back({handle, param, value});
}

void FakeAudio::source_3f(std::uint32_t handle, std::uint8_t param, audio::Vec3 value) {
  source_3fs.emplace_back(handle, param, value);
}

std::vector<std::string> FakeAudio::played_names() const {
  std::vector<std::string> out;
  for (const auto& p : played) out.push_back(p.profile);
  return out;
}

}  // namespace bv_engine::testing
