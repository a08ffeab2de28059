// Device output: the mixer heard through the system's default sound output.
//
// An Output holds a running stream of an audio host; the host's own thread asks for every
// device buffer, which is rendered by the mixer in stereo float and converted to the device's
// channel count and sample type. Hosts sit behind the Host interface: the program's host is
// SDL's audio device, tests give a fake one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "bv_audio/error.hpp"
#include "bv_audio/mixer.hpp"

namespace bv_audio::output {

enum class SampleFormat { F32, I32, I16, U16, Other };

// A device's default stream configuration.
struct DeviceConfig {
  std::uint16_t channels = 2;
  std::uint32_t rate = 44100;
  SampleFormat format = SampleFormat::F32;
  std::string format_name = "f32";
};

// The default output device of a host: its name when the host can tell it, and its default
// configuration (or the host's reason why it cannot be read).
struct Device {
  std::optional<std::string> name;
  tl::expected<DeviceConfig, std::string> config;
};

// A device buffer of `samples` interleaved samples of the stream's sample type.
using DataCallback = std::function<void(void* buffer, std::size_t samples)>;
using ErrorCallback = std::function<void(const std::string& reason)>;

// An output stream built by a host; destroying it stops the stream and waits for its callback.
class Stream {
 public:
  virtual ~Stream() = default;
  [[nodiscard]] virtual tl::expected<void, std::string> start() = 0;
};

class Host {
 public:
  virtual ~Host() = default;
  virtual std::string id() const = 0;
  // None when the host has no output device.
  virtual std::optional<Device> default_output() = 0;
  // A stopped stream on the default output device with that configuration.
  [[nodiscard]] virtual tl::expected<std::unique_ptr<Stream>, std::string> build(const DeviceConfig& config,
                                                                   DataCallback data,
                                                                   ErrorCallback error) = 0;
};

// SDL's audio devices; the driver comes from SDL's usual choice (SDL_AUDIODRIVER).
std::unique_ptr<Host> default_host();

// Device values from a mixed value v in -1..1: v * 2^31 saturated, v * 32768 clamped and
// truncated, and the unsigned form with its top bit flipped; not a number gives 0.
std::int32_t to_i32(float v) noexcept;
std::int16_t to_i16(float v) noexcept;
std::uint16_t to_u16(float v) noexcept;

// What the device callback keeps: the mixer, the device's layout and a scratch block.
class Feeder {
 public:
  Feeder(std::shared_ptr<mixer::SharedMixer> mixer, std::uint16_t channels, SampleFormat format)
      : mixer_(std::move(mixer)), channels_(channels), format_(format) {}

  // Fills a device buffer of `samples` samples: the mixer's stereo render (silence when its
  // mutex is marked broken), folded to mono as (L + R) / 2 or spread over channels 0 and 1
  // with zeros on the others, converted to the sample type.
  void fill(void* buffer, std::size_t samples);

 private:
  std::shared_ptr<mixer::SharedMixer> mixer_;
  std::uint16_t channels_;
  SampleFormat format_;
  std::vector<float> scratch_;
};

struct Output {
  std::string name;  // "<unknown>" when the device cannot tell it
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::unique_ptr<Stream> stream;

  // Starts the default device of the default host; the mixer's rate becomes the device's.
  // Errors: "no audio output device (host {id})", "audio device {name}: {reason}",
  // "audio device {name}: unsupported sample format {type}".
  [[nodiscard]] static Result<Output> start(std::shared_ptr<mixer::SharedMixer> mixer);
  [[nodiscard]] static Result<Output> start_on(Host& host, std::shared_ptr<mixer::SharedMixer> mixer);
};

}  // namespace bv_audio::output
