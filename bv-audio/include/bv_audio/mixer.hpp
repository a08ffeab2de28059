// The software mixer: the sound database, every live source, 32 channel volumes, the listener,
// the cache of decoded files, the music player and a short list of messages for the engine.
//
// Sources are created stopped and numbered by handles from 1 (0 is never a handle); `play`
// starts them, and mixing removes them once they finish. `render` mixes the playing sources into
// an interleaved stereo float block (on the audio device's thread); `update` moves them on by
// wall-clock time when no device consumes samples.
//
// One mixer per process, behind the one mutex of SharedMixer: the engine and the device thread
// both take it. The plain Mixer operations decode files while the caller holds the lock; the
// SharedMixer forms of the operations that may read a file find the file under the lock, read
// and decode it without the lock, and insert the result under it, so the device never waits for
// a decoder.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bv_audio/db.hpp"
#include "bv_audio/decode.hpp"
#include "bv_audio/error.hpp"
#include "bv_audio/music.hpp"

namespace bv_audio::mixer {

using Vec3 = db::Vec3;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kChannels = 32;
inline constexpr std::size_t kMaxLog = 64;

// Parameter selectors of source_f, source_3f and listener_f.
inline constexpr std::uint8_t kVolume = 0;
inline constexpr std::uint8_t kGain = 1;
inline constexpr std::uint8_t kPitch = 2;
inline constexpr std::uint8_t kPosition = 3;

// A streamed source's open file and the samples decoded but not yet played, already in the
// source's channel count.
struct StreamData {
  decode::OggStream stream;
  std::deque<float> pending;
  bool ended = false;
};

using Buffer = std::shared_ptr<const decode::Pcm>;
using Data = std::variant<Buffer, StreamData>;

struct Source {
  Data data;
  db::SoundDesc desc;
  double cursor = 0.0;  // read position in frames of the data
  float volume = 1.0f;  // >= 0
  float pitch = 1.0f;   // 0.01..16
  Vec3 position;
  std::uint32_t rate = 1;      // frames per second of the data
  std::uint16_t channels = 1;  // >= 1
  bool looping = false;
  bool playing = false;
  bool music = false;
};

// A sound file that a source will play, found under the lock; its data is loaded without it.
struct Request {
  db::SoundDesc desc;
  std::filesystem::path path;
  std::optional<Vec3> position;
};

class SharedMixer;

class Mixer {
 public:
  Mixer(std::uint32_t rate, db::AudioDb db);

  // The mixer behind its mutex: the one object that the engine and the device thread share.
  static std::shared_ptr<SharedMixer> shared(Mixer mixer);

  // ---- sources ----

  // A stopped source for a sound profile. Errors: "unknown sound {name}", "audio file not
  // found: {file}", or the decoder's error.
  [[nodiscard]] Result<std::uint32_t> create_source(std::string_view profile, std::optional<Vec3> position);
  // A stopped source for a description and a file. Error "unknown sound description {name}".
  [[nodiscard]] Result<std::uint32_t> create_source_desc(std::string_view description, std::string_view file,
                                                         std::optional<Vec3> position);
  [[nodiscard]] Result<std::uint32_t> create_source_with(const db::SoundDesc& desc, std::string_view file,
                                                         std::optional<Vec3> position);
  // A source over a resolved path: an Ogg file with a streaming description is streamed, any
  // other file decoded whole (through the cache). A failure changes nothing.
  [[nodiscard]] Result<std::uint32_t> create_source_path(const db::SoundDesc& desc,
                                                         const std::filesystem::path& path,
                                                         std::optional<Vec3> position);

  // Starts a source; answers its handle, or 0 when no source has it.
  std::uint32_t play(std::uint32_t handle);
  [[nodiscard]] Result<std::uint32_t> play_profile(std::string_view profile, std::optional<Vec3> position);
  void stop(std::uint32_t handle);
  // Removes every source; the music player keeps its track.
  void stop_all();

  // Selector 0 or 1: volume (>= 0, not a number gives 0); 2: pitch (0.01..16); 3: position.
  // A pitch or position that is not a number is ignored, as are unknown handles and selectors.
  void source_f(std::uint32_t handle, std::uint8_t selector, float value);
  void source_3f(std::uint32_t handle, std::uint8_t selector, Vec3 value);
  // Selector 0 or 1: the listener's gain, 0..1 (not a number gives 0).
  void listener_f(std::uint8_t selector, float value);
  // Stores a channel's volume clamped to 0..1 (not a number gives 0); false above channel 31.
  bool set_channel_volume(std::uint32_t channel, float volume);

  std::vector<std::uint32_t> handles() const;
  const Source* source(std::uint32_t handle) const;

  // ---- decoded files ----

  [[nodiscard]] Result<Buffer> load_buffer(std::string_view file);
  // The cached decode of a path, decoding and caching it on first use.
  [[nodiscard]] Result<Buffer> load_path(const std::filesystem::path& path);
  // A file's length in milliseconds, rounded.
  [[nodiscard]] Result<std::uint32_t> wave_len_ms(std::string_view file);
  // Decodes a profile's file ahead of its first play when the profile asks for it.
  std::optional<Error> preload_profile(std::string_view profile);
  // preload_profile for every profile, in definition order: the failures as (profile, error).
  std::vector<std::pair<std::string, Error>> preload_profiles();

  // ---- the steps of a creation, for loading without the lock ----

  [[nodiscard]] Result<Request> find_profile(std::string_view profile, std::optional<Vec3> position) const;
  [[nodiscard]] Result<Request> find_description(std::string_view description, std::string_view file,
                                                 std::optional<Vec3> position) const;
  [[nodiscard]] Result<Request> find_file(const db::SoundDesc& desc, std::string_view file,
                                          std::optional<Vec3> position) const;
  // The cache entry for a path, or null.
  Buffer cached(const std::filesystem::path& path) const;
  // Opens the stream or decodes the file a source plays (reusing `cached` when given); touches
  // no mixer.
  [[nodiscard]] static Result<Data> load_data(const db::SoundDesc& desc, const std::filesystem::path& path,
                                              Buffer cached);
  // Keeps a decoded file in the cache (an entry already there wins) and answers the entry.
  Buffer adopt(const std::filesystem::path& path, Buffer pcm);
  // Inserts a stopped source for loaded data; answers its handle.
  std::uint32_t insert(const Request& request, Data data);

  // ---- music ----

  // Stops the music and starts the named track (an empty name only stops). Errors: "music:
  // '{name}' is not a music track", or the first segment's creation error (the track stays set).
  [[nodiscard]] Result<void> music_set_track(std::string_view name);
  void music_stop();
  // music_set_track up to the first segment's file: none when no music is to play.
  [[nodiscard]] Result<std::optional<Request>> music_begin(std::string_view name);
  // Starts the music source on the first segment's loaded data.
  void music_attach(const Request& request, Data data);

  // ---- mixing ----

  // Mixes the playing sources into `out` (interleaved stereo; an odd last sample stays 0),
  // removes the finished ones and clamps every sample to -1..1.
  void render(std::span<float> out) { render_at(out, Clock::now()); }
  void render_at(std::span<float> out, Clock::time_point now);
  // Once per engine frame: when no render happened in the last half second, moves the sources
  // on by the time since the previous update.
  void update() { update_at(Clock::now()); }
  void update_at(Clock::time_point now);
  // Moves every playing source forward by `seconds` without output.
  void advance(float seconds);
  // The (left, right) gain of a source from its volume, channel, the listener's gain and, for
  // 3-D sources, distance, cone and panning.
  std::pair<float, float> source_gains(const Source& source) const;
  // Adds the source's next frames into `out` and advances it; false when it finished.
  bool mix_source(Source& source, std::span<float> out, std::size_t frames, float left_gain,
                  float right_gain);

  // ---- messages ----

  void log(std::string message);
  // The pending messages, emptied.
  std::vector<std::string> take_log();

  // The engine reads and writes these directly.
  db::AudioDb db;
  music::MusicPlayer music;
  std::vector<std::string> log_lines;
  std::optional<Clock::time_point> last_update;
  std::optional<Clock::time_point> last_render;
  std::map<std::filesystem::path, Buffer> cache;
  std::map<std::uint32_t, Source> sources;
  std::array<float, kChannels> channel_volumes;
  Vec3 listener_position{0.0f, 0.0f, 0.0f};
  Vec3 listener_forward{0.0f, 1.0f, 0.0f};
  Vec3 listener_up{0.0f, 0.0f, 1.0f};
  float listener_gain = 1.0f;
  std::uint32_t rate = 1;
  std::uint32_t next_handle = 1;
  std::uint32_t music_handle = 0;
  // Counts music starts and stops, so a start finished without the lock can see it was
  // overtaken.
  std::uint64_t music_generation = 0;

 private:
  Source* find(std::uint32_t handle);
  void remove(std::map<std::uint32_t, Source>::iterator it);
  bool mix_stream(Source& source, StreamData& data, std::span<float> out, float left_gain,
                  float right_gain);
  void append_converted(StreamData& data, std::uint16_t channels,
                        std::uint16_t stream_channels, const std::vector<float>& samples);
  std::vector<float> scratch_;
};

// The mixer behind its mutex. A holder that fails while holding the lock marks the mutex broken;
// from then on the device renders silence and the operations here do nothing and answer their
// neutral value.
class SharedMixer {
 public:
  explicit SharedMixer(Mixer mixer) : mixer_(std::move(mixer)) {}

  class Lock {
   public:
    // False when the mutex is marked broken.
    explicit operator bool() const noexcept { return !owner_->broken_; }
    Mixer& operator*() const noexcept { return owner_->mixer_; }
    Mixer* operator->() const noexcept { return &owner_->mixer_; }
    void mark_broken() noexcept { owner_->broken_ = true; }

   private:
    friend class SharedMixer;
    explicit Lock(SharedMixer& owner) : owner_(&owner), guard_(owner.mutex_) {}
    SharedMixer* owner_;
    std::unique_lock<std::mutex> guard_;
  };

  Lock lock() { return Lock(*this); }

  // The file-reading operations of the Mixer, decoding without the lock.
  [[nodiscard]] Result<std::uint32_t> create_source(std::string_view profile, std::optional<Vec3> position);
  [[nodiscard]] Result<std::uint32_t> create_source_desc(std::string_view description, std::string_view file,
                                                         std::optional<Vec3> position);
  [[nodiscard]] Result<std::uint32_t> play_profile(std::string_view profile, std::optional<Vec3> position);
  [[nodiscard]] Result<std::uint32_t> wave_len_ms(std::string_view file);
  std::optional<Error> preload_profile(std::string_view profile);
  std::vector<std::pair<std::string, Error>> preload_profiles();
  [[nodiscard]] Result<void> music_set_track(std::string_view name);

 private:
  [[nodiscard]] Result<std::uint32_t> create(Result<Request> found);
  [[nodiscard]] Result<Buffer> load(const std::filesystem::path& path);

  std::mutex mutex_;
  bool broken_ = false;
  Mixer mixer_;
};

}  // namespace bv_audio::mixer
