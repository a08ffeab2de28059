// An audio object that writes the calls a test follows to a trace ("audio.update",
// "audio.shutdown_driver", "audio.stop_all", "audio.music_stop", "audio.listener_f P V",
// "audio.channel C V"), and hands out the messages queued in `pending` at the next update.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bv_engine/testing/null_audio.hpp"

namespace bv_engine::testing {

class TraceAudio final : public NullAudio {
 public:
  explicit TraceAudio(std::vector<std::string>& trace) : trace_(trace) {}

  void shutdown_driver() override { trace_.push_back("audio.shutdown_driver"); }
  std::vector<std::string> update() override {
    trace_.push_back("audio.update");
    return std::exchange(pending, {});
  }
  void stop_all() override { trace_.push_back("audio.stop_all"); }
  void music_stop() override { trace_.push_back("audio.music_stop"); }
  void listener_f(std::uint8_t param, float value) override {
    trace_.push_back(fmt::format("audio.listener_f {} {}", param, value));
  }
  void set_channel_volume(std::uint32_t channel, float value) override {
    trace_.push_back(fmt::format("audio.channel {} {}", channel, value));
  }

  std::vector<std::string> pending;

 private:
  std::vector<std::string>& trace_;
};

}  // namespace bv_engine::testing
