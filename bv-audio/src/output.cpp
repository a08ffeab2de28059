/*
 * Plays the mixer through the default sound device, using SDL. Output::start_on asks a Host for
 * the device, gives its rate to the mixer and opens a Stream whose callback is Feeder::fill. From
 * then on SDL calls back on its own thread, and each call locks the mixer, renders stereo floats
 * and converts them to the device's format and channel count. The stream keeps the feeder and the
 * audio subsystem alive, and destroying it closes the device.
 */
#include "bv_audio/output.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include <SDL2/SDL.h>

#include <bv_base/convert.hpp>

namespace bv_audio::output {

std::int32_t to_i32(float v) noexcept {
  // Full scale 1.0 gives 2147483648, one more than an int32 can hold, so a plain cast would be
  // undefined here.
  return bv_base::convert::sat_cast<std::int32_t>(static_cast<double>(v) * 2147483648.0);
}

std::int16_t to_i16(float v) noexcept {
  // std::clamp lets NaN through, and casting NaN to an integer is undefined.
  if (std::isnan(v)) return 0;
  // 1.0 would be 32768 and is held to 32767, while -1.0 fits exactly as -32768.
  const float x = std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
  return static_cast<std::int16_t>(x);
}

std::uint16_t to_u16(float v) noexcept {
  // Flipping the top bit moves the signed range up by 32768: -32768 becomes 0, 0 becomes 32768 and
  // 32767 becomes 65535.
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(to_i16(v)) ^ 0x8000u);
}

// The count covers samples of all channels, not frames: 10 samples on a device with 4 channels are
// 2 frames with 2 samples left over.
void Feeder::fill(void* buffer, std::size_t samples) {
  const std::size_t dev_channels = std::max<std::uint16_t>(channels_, 1);
  const std::size_t frames = samples / dev_channels;
  // The mixer renders in stereo whatever the device has, hence two floats for each frame.
  scratch_.resize(2 * frames);
  {
    auto lock = mixer_->lock();
    if (lock) {
      try {
        lock->render(scratch_);
      } catch (...) {
        // A render that fails leaves the mixer in an unknown state: silence from now on.
        lock.mark_broken();
      }
    }
    // Tested again and not written as an else, so that a lock marked broken just above also wipes
    // what the failed render left in the buffer.
    if (!lock) std::fill(scratch_.begin(), scratch_.end(), 0.0f);
  }
  // Writes one sample at an index counted in samples, as the element size depends on the format.
  // Other writes nothing; start_on refuses it before a Feeder is made.
  const auto put = [&](std::size_t index, float v) {
    switch (format_) {
      case SampleFormat::F32: static_cast<float*>(buffer)[index] = v; break;
      case SampleFormat::I32: static_cast<std::int32_t*>(buffer)[index] = to_i32(v); break;
      case SampleFormat::I16: static_cast<std::int16_t*>(buffer)[index] = to_i16(v); break;
      case SampleFormat::U16: static_cast<std::uint16_t*>(buffer)[index] = to_u16(v); break;
      case SampleFormat::Other: break;
    }
  };
  for (std::size_t j = 0; j < frames; ++j) {
    const float left = scratch_[2 * j];
    const float right = scratch_[2 * j + 1];
    if (dev_channels == 1) {
      // Halving the sum keeps two full-scale channels in range: 1.0 and 1.0 give 1.0.
      put(j, (left + right) * 0.5f);
      continue;
    }
    put(j * dev_channels, left);
    put(j * dev_channels + 1, right);
    // Channels after the first two are silent: with 6 channels, frame 1 has left at 6, right at 7
    // and zeros at 8 to 11. The zeros go through put because silence in U16 is 32768, not 0.
    for (std::size_t c = 2; c < dev_channels; ++c) put(j * dev_channels + c, 0.0f);
  }
  // Samples past the last whole frame stay silent.
  for (std::size_t i = frames * dev_channels; i < samples; ++i) put(i, 0.0f);
}

// The host is destroyed on return while the stream plays on. That works because the stream has its
// own SdlAudio, and SDL counts the users of a subsystem.
Result<Output> Output::start(std::shared_ptr<mixer::SharedMixer> mixer) {
  const auto host = default_host();
  return start_on(*host, std::move(mixer));
}

Result<Output> Output::start_on(Host& host, std::shared_ptr<mixer::SharedMixer> mixer) {
  auto device = host.default_output();
  if (!device) return tl::unexpected(error("no audio output device (host {})", host.id()));
  const std::string name = device->name.value_or("<unknown>");
  if (!device->config) {
    return tl::unexpected(error("audio device {}: {}", name, device->config.error()));
  }
  const DeviceConfig config = *device->config;
  {
    // The rate is set before the stream starts, so the first render already uses it. The lock is
    // released at the end of this block, before the callback can need it.
    auto lock = mixer->lock();
    if (lock) lock->rate = std::max<std::uint32_t>(config.rate, 1);
  }
  if (config.format == SampleFormat::Other) {
    return tl::unexpected(
        error("audio device {}: unsupported sample format {}", name, config.format_name));
  }
  // Shared with the callback below, which keeps the feeder alive as long as the stream holds that
  // callback.
  auto feeder = std::make_shared<Feeder>(mixer, config.channels, config.format);
  auto stream = host.build(
      config, [feeder](void* buffer, std::size_t samples) { feeder->fill(buffer, samples); },
      [](const std::string& reason) {
        std::fprintf(stderr, "bv-audio: output stream error: %s\n", reason.c_str());
      });
  if (!stream) return tl::unexpected(error("audio device {}: {}", name, stream.error()));
  // Started last, once everything the callback uses exists. On failure the stream is destroyed on
  // return, which closes the device.
  if (auto started = (*stream)->start(); !started) {
    return tl::unexpected(error("audio device {}: {}", name, started.error()));
  }
  return Output{name, config.rate, config.channels, std::move(*stream)};
}

// ---- SDL ----

namespace {

// A device's configuration from SDL's description of it. Drivers that leave a value open (0)
// take stereo float at 44,100 Hz there.
DeviceConfig config_of(const SDL_AudioSpec& spec) {
  DeviceConfig c;
  if (spec.channels != 0) c.channels = spec.channels;
  if (spec.freq > 0) c.rate = static_cast<std::uint32_t>(spec.freq);
  switch (spec.format) {
    case 0: break;
    // The SYS constants stand for the machine's own byte order. Samples in the opposite order
    // reach the default case and are named by their hex code, such as 0x9010 for big-endian 16-bit
    // on a little-endian machine.
    case AUDIO_F32SYS: c.format = SampleFormat::F32; c.format_name = "f32"; break;
    case AUDIO_S32SYS: c.format = SampleFormat::I32; c.format_name = "i32"; break;
    case AUDIO_S16SYS: c.format = SampleFormat::I16; c.format_name = "i16"; break;
    case AUDIO_U16SYS: c.format = SampleFormat::U16; c.format_name = "u16"; break;
    case AUDIO_U8: c.format = SampleFormat::Other; c.format_name = "u8"; break;
    case AUDIO_S8: c.format = SampleFormat::Other; c.format_name = "i8"; break;
    default:
      c.format = SampleFormat::Other;
      c.format_name = fmt::format("0x{:04x}", static_cast<unsigned>(spec.format));
      break;
  }
  return c;
}

SDL_AudioFormat sdl_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::I32: return AUDIO_S32SYS;
    case SampleFormat::I16: return AUDIO_S16SYS;
    case SampleFormat::U16: return AUDIO_U16SYS;
    default: return AUDIO_F32SYS;
  }
}

// Must agree with sdl_format: 2 bytes for the 16-bit formats and 4 for the rest, including the
// float fallback.
std::size_t sample_bytes(SampleFormat f) {
  return f == SampleFormat::I16 || f == SampleFormat::U16 ? 2 : 4;
}

// Keeps SDL's audio subsystem up while it lives.
struct SdlAudio {
  bool up = false;
  SdlAudio() {
    // SDL reads this hint while it initializes, so it has to be set first. It leaves SIGINT and
    // SIGTERM to the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    up = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  ~SdlAudio() {
    // Only a successful start is undone, which keeps SDL's count of users right.
    if (up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  // A copy would quit the subsystem a second time for a single start.
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;
};

// SDL keeps a pointer to this object as user data, so it must not move once opened; build holds it
// through a unique_ptr.
class SdlStream final : public Stream {
 public:
  SdlStream(DataCallback data, std::size_t bytes) : data_(std::move(data)), bytes_(bytes) {}
  ~SdlStream() override {
    // Closing stops the callback before data_, which it uses, is destroyed.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }

  tl::expected<void, std::string> open(const DeviceConfig& config) {
    SDL_AudioSpec want{};
    // The limit keeps the rate within a signed int, and the one for channels fits Uint8, where 256
    // would turn into 0.
    want.freq = static_cast<int>(std::min<std::uint32_t>(config.rate, 1u << 30));
    want.format = sdl_format(config.format);
    want.channels = static_cast<Uint8>(std::min<std::uint16_t>(config.channels, 255));
    // Counted in frames: 1024 at 44,100 Hz is about 23 ms for each callback.
    want.samples = 1024;
    want.callback = &SdlStream::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The last 0 allows no changes, so SDL converts when the device differs and the callback gets
    // exactly the format asked for. The null name selects the default device.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return tl::unexpected(std::string(SDL_GetError()));
    return {};
  }

  tl::expected<void, std::string> start() override {
    // SDL opens devices paused; this is what sets the callback going.
    SDL_PauseAudioDevice(device_, 0);
    return {};
  }

 private:
  static void SDLCALL callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlStream*>(user);
    const std::size_t bytes = len > 0 ? static_cast<std::size_t>(len) : 0;
    // Turns bytes into samples: 10 bytes of 4-byte samples give 2 samples, and the last 2 bytes
    // are cleared below.
    self->data_(stream, bytes / self->bytes_);
    // A byte count that is not a whole number of samples leaves silence at the end.
    const std::size_t used = bytes / self->bytes_ * self->bytes_;
    if (used < bytes) std::memset(stream + used, 0, bytes - used);
  }

  // Declared first and so destroyed last, after the other members.
  SdlAudio audio_;
  DataCallback data_;
  std::size_t bytes_;
  SDL_AudioDeviceID device_ = 0;
};

class SdlHost final : public Host {
 public:
  std::string id() const override {
    const char* driver = audio_.up ? SDL_GetCurrentAudioDriver() : nullptr;
    return driver != nullptr ? driver : "sdl";
  }

  // Tries SDL's default device, then the first listed one. A count of 0 gives no device.
  std::optional<Device> default_output() override {
    if (!audio_.up) return std::nullopt;
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
      Device d{std::nullopt, config_of(spec)};
      if (name != nullptr) d.name = name;
      // SDL allocates the name for the caller, so it is freed once copied.
      SDL_free(name);
      return d;
    }
    const int count = SDL_GetNumAudioDevices(0);
    if (count > 0) {
      Device d{std::nullopt, DeviceConfig{}};
      if (const char* n = SDL_GetAudioDeviceName(0, 0)) d.name = n;
      if (SDL_GetAudioDeviceSpec(0, 0, &spec) == 0) {
        d.config = config_of(spec);
      } else {
        // The device is still returned, with the error in place of its configuration, so that
        // start_on can name it in the message.
        d.config = tl::unexpected(std::string(SDL_GetError()));
      }
      return d;
    }
    // Drivers that cannot list their devices (such as the dummy and disk drivers) still have
    // a default one; it takes stereo float at 44,100 Hz.
    if (count < 0) return Device{std::nullopt, DeviceConfig{}};
    return std::nullopt;
  }

  tl::expected<std::unique_ptr<Stream>, std::string> build(const DeviceConfig& config,
                                                           DataCallback data,
                                                           ErrorCallback) override {
    // The sample size comes from the same format that open requests, so the callback divides byte
    // counts correctly.
    auto stream = std::make_unique<SdlStream>(std::move(data), sample_bytes(config.format));
    if (auto opened = stream->open(config); !opened) return tl::unexpected(opened.error());
    return std::unique_ptr<Stream>(std::move(stream));
  }

 private:
  SdlAudio audio_;
};

}  // namespace

std::unique_ptr<Host> default_host() { return std::make_unique<SdlHost>(); }

}  // namespace bv_audio::output
