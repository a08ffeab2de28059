// An output host for tests: one device (or none when `device` is reset) whose streams start
// with a chosen result; it counts the streams it built and keeps the last callbacks, so a test
// can pull samples through the data callback or report a device error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "bv_audio/output.hpp"

namespace bv_audio::testing {

class FakeStream final : public output::Stream {
 public:
  explicit FakeStream(tl::expected<void, std::string> start = {}) : start_(std::move(start)) {}
  [[nodiscard]] tl::expected<void, std::string> start() override { return start_; }

 private:
  tl::expected<void, std::string> start_;
};

class FakeOutputHost final : public output::Host {
 public:
  std::string id() const override { return "fake"; }
  std::optional<output::Device> default_output() override { return device; }
  [[nodiscard]] tl::expected<std::unique_ptr<output::Stream>, std::string> build(const output::DeviceConfig&,
                                                                                 output::DataCallback cb,
                                                                                 output::ErrorCallback err) override {
    ++builds;
    data = std::move(cb);
    error = std::move(err);
    if (!build_error.empty()) return tl::unexpected(build_error);
    return std::make_unique<FakeStream>(start_result);
  }

  std::optional<output::Device> device = output::Device{"Speakers", output::DeviceConfig{}};
  std::string build_error;  // when not empty, build fails with it
  tl::expected<void, std::string> start_result;
  int builds = 0;
  output::DataCallback data;
  output::ErrorCallback error;
};

}  // namespace bv_audio::testing
