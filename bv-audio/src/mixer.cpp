/*
 * Looks up sounds in the audio database, loads their samples and keeps the playing sources in a
 * map of handles. Creation runs in stages: a find method builds a Request, load_data decodes it or
 * opens a stream, and insert turns the result into a Source. The stages are separate so that
 * SharedMixer can hold its lock for the lookup and the insertion but not for the slow decoding
 * between them. Decoded files go through one cache keyed by path, so sources of the same file
 * share samples. Handle 0 stands for no source throughout, and music is an ordinary source whose
 * handle is also kept in music_handle.
 */
#include "bv_audio/mixer.hpp"

#include <algorithm>
#include <cmath>

#include <bv_base/convert.hpp>

namespace bv_audio::mixer {

namespace fs = std::filesystem;
using bv_assets::math::cross;
using bv_assets::math::dot;
using bv_assets::math::length;

namespace {

// Odd on purpose of clock_seed, which relies on the low bit being set.
constexpr std::uint64_t kSeedMix = 0x9E3779B97F4A7C15ull;

// Makes a seed that cannot be zero, since the xorshift steps in MusicPlayer::next_random would
// stay at zero for good. The time has its low bit cleared and is then xored with an odd constant,
// so the result is odd. A clock set before 1970 gives the constant itself, which is odd too.
std::uint64_t clock_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return kSeedMix;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return (static_cast<std::uint64_t>(ns) & ~std::uint64_t{1}) ^ kSeedMix;
}

bool is_nan(Vec3 v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// NaN needs its own test because std::clamp compares with less-than and would hand NaN back
// unchanged.
float clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

}  // namespace

Mixer::Mixer(std::uint32_t rate_in, db::AudioDb db_in) : db(std::move(db_in)) {
  music.rng = clock_seed();
  channel_volumes.fill(1.0f);
  // At least 1, so that later divisions by the rate have a valid divisor.
  rate = std::max<std::uint32_t>(rate_in, 1);
}

std::shared_ptr<SharedMixer> Mixer::shared(Mixer mixer) {
  return std::make_shared<SharedMixer>(std::move(mixer));
}

// ---- finding files ----

Result<Request> Mixer::find_profile(std::string_view name, std::optional<Vec3> position) const {
  const auto profile = db.profile(name);
  if (!profile) return tl::unexpected(error("unknown sound {}", name));
  return find_file(db.profile_description(*profile), profile->file, position);
}

Result<Request> Mixer::find_description(std::string_view name, std::string_view file,
                                        std::optional<Vec3> position) const {
  const auto desc = db.description(name);
  if (!desc) return tl::unexpected(error("unknown sound description {}", name));
  return find_file(*desc, file, position);
}

// Both other find methods end here. The Request holds its own copy of the description and path, so
// it stays valid after the database lookup and can be carried out of a lock.
Result<Request> Mixer::find_file(const db::SoundDesc& desc, std::string_view file,
                                 std::optional<Vec3> position) const {
  auto path = db.resolve_file(file);
  if (!path) return tl::unexpected(error("audio file not found: {}", file));
  return Request{desc, std::move(*path), position};
}

Buffer Mixer::cached(const fs::path& path) const {
  const auto it = cache.find(path);
  return it == cache.end() ? nullptr : it->second;
}

// Uses no mixer state, only its arguments, which is what lets SharedMixer call it without the
// lock. The caller passes in a cache hit, or null to have the file decoded.
Result<Data> Mixer::load_data(const db::SoundDesc& desc, const fs::path& path, Buffer pcm) {
  if (desc.is_streaming) {
    const auto head = decode::read_head(path, 4);
    // Streaming needs an Ogg file, told by its first four bytes and not by its extension. A
    // streaming description with another kind of file, or one whose head cannot be read, carries
    // on below and is decoded whole.
    if (head && head->size() == 4 && std::equal(head->begin(), head->end(), "OggS")) {
      auto stream = decode::OggStream::open(path);
      // An Ogg file that fails to open is reported at once, with no attempt to decode it whole.
      if (!stream) return tl::unexpected(std::move(stream).error());
      return Data(StreamData{std::move(*stream), {}, false});
    }
  }
  if (pcm) return Data(std::move(pcm));
  auto decoded = decode::decode_file(path);
  if (!decoded) return tl::unexpected(std::move(decoded).error());
  return Data(Buffer(std::make_shared<const decode::Pcm>(std::move(*decoded))));
}

// Returns the buffer that the cache holds, which may not be the one passed in. If two threads
// decode the same file, emplace keeps the first entry and the second caller gets that one, so
// callers must go on with the returned buffer.
Buffer Mixer::adopt(const fs::path& path, Buffer pcm) {
  const auto [it, inserted] = cache.emplace(path, std::move(pcm));
  return it->second;
}

std::uint32_t Mixer::insert(const Request& request, Data data) {
  Source s;
  // Decoded data is exchanged for the cached buffer before its rate and channels are read, so the
  // source describes the samples it will really play. Streams bypass the cache.
  if (auto* buffer = std::get_if<Buffer>(&data)) {
    *buffer = adopt(request.path, std::move(*buffer));
    s.rate = (*buffer)->rate;
    s.channels = std::max<std::uint16_t>((*buffer)->channels, 1);
  } else {
    const auto& stream = std::get<StreamData>(data).stream;
    s.rate = stream.rate();
    s.channels = std::max<std::uint16_t>(stream.channels(), 1);
  }
  s.data = std::move(data);
  s.desc = request.desc;
  s.volume = request.desc.volume;
  // Without a position the source starts where the listener is at this moment.
  s.position = request.position.value_or(listener_position);
  s.looping = request.desc.is_looping;
  const std::uint32_t handle = next_handle;
  // Handles wrap from 0xFFFFFFFF to 1, leaving out 0 because callers read it as no source.
  next_handle = next_handle == 0xFFFFFFFFu ? 1 : next_handle + 1;
  sources.insert_or_assign(handle, std::move(s));
  return handle;
}

// ---- creating and controlling sources ----

Result<std::uint32_t> Mixer::create_source(std::string_view profile,
                                           std::optional<Vec3> position) {
  auto request = find_profile(profile, position);
  if (!request) return tl::unexpected(std::move(request).error());
  return create_source_path(request->desc, request->path, position);
}

Result<std::uint32_t> Mixer::create_source_desc(std::string_view description,
                                                std::string_view file,
                                                std::optional<Vec3> position) {
  auto request = find_description(description, file, position);
  if (!request) return tl::unexpected(std::move(request).error());
  return create_source_path(request->desc, request->path, position);
}

Result<std::uint32_t> Mixer::create_source_with(const db::SoundDesc& desc, std::string_view file,
                                                std::optional<Vec3> position) {
  auto request = find_file(desc, file, position);
  if (!request) return tl::unexpected(std::move(request).error());
  return create_source_path(request->desc, request->path, position);
}

// All the create variants meet here once they have a path. The cache is asked first, so a file
// loaded before is not decoded again unless it is streamed.
Result<std::uint32_t> Mixer::create_source_path(const db::SoundDesc& desc, const fs::path& path,
                                                std::optional<Vec3> position) {
  auto data = load_data(desc, path, cached(path));
  if (!data) return tl::unexpected(std::move(data).error());
  return insert(Request{desc, path, position}, std::move(*data));
}

// Null for an unknown handle. The pointer stays good while other sources come and go, as std::map
// does not move its nodes, but not past the removal of this one.
Source* Mixer::find(std::uint32_t handle) {
  const auto it = sources.find(handle);
  return it == sources.end() ? nullptr : &it->second;
}

const Source* Mixer::source(std::uint32_t handle) const {
  const auto it = sources.find(handle);
  return it == sources.end() ? nullptr : &it->second;
}

// Returns the handle on success and 0 when the source no longer exists, so a stale handle does no
// harm.
std::uint32_t Mixer::play(std::uint32_t handle) {
  Source* s = find(handle);
  if (s == nullptr) return 0;
  s->playing = true;
  return handle;
}

Result<std::uint32_t> Mixer::play_profile(std::string_view profile,
                                          std::optional<Vec3> position) {
  auto handle = create_source(profile, position);
  if (!handle) return handle;
  return play(*handle);
}

void Mixer::remove(std::map<std::uint32_t, Source>::iterator it) {
  // The key has to be read before the erase, which invalidates the iterator. Clearing music_handle
  // keeps it from naming a source that is gone.
  if (it->first == music_handle) music_handle = 0;
  sources.erase(it);
}

// Takes unknown handles and 0 without effect. Stopping the music source this way clears its handle
// but leaves the chosen track and the generation as they are, unlike music_stop.
void Mixer::stop(std::uint32_t handle) {
  const auto it = sources.find(handle);
  if (it != sources.end()) sources.erase(it);
  if (handle == music_handle) music_handle = 0;
}

void Mixer::stop_all() {
  sources.clear();
  music_handle = 0;
}

// Unknown handles and selectors are ignored. The two settings treat NaN differently: a volume
// becomes 0, while a pitch keeps its former value.
void Mixer::source_f(std::uint32_t handle, std::uint8_t selector, float value) {
  Source* s = find(handle);
  if (s == nullptr) return;
  if (selector == kVolume || selector == kGain) {
    // Negative volumes become 0, but there is no upper limit, so 2.0 is kept as given.
    s->volume = std::isnan(value) ? 0.0f : std::max(value, 0.0f);
  } else if (selector == kPitch && !std::isnan(value)) {
    // The lower limit keeps the pitch above zero: 0 or -1 becomes 0.01, and 20 becomes 16.
    s->pitch = std::clamp(value, 0.01f, 16.0f);
  }
}

void Mixer::source_3f(std::uint32_t handle, std::uint8_t selector, Vec3 value) {
  Source* s = find(handle);
  // One NaN component rejects the whole vector, so the source keeps its last complete position.
  if (s == nullptr || selector != kPosition || is_nan(value)) return;
  s->position = value;
}

void Mixer::listener_f(std::uint8_t selector, float value) {
  // Unlike the volume of a source, the listener gain is held to at most 1.
  if (selector == kVolume || selector == kGain) listener_gain = clamp01(value);
}

bool Mixer::set_channel_volume(std::uint32_t channel, float volume) {
  // False means the channel number is out of range. A volume out of range is not refused but
  // brought into 0 to 1.
  if (channel >= kChannels) return false;
  channel_volumes[channel] = clamp01(volume);
  return true;
}

// A copy in ascending order, so a caller can stop sources while walking through it.
std::vector<std::uint32_t> Mixer::handles() const {
  std::vector<std::uint32_t> out;
  out.reserve(sources.size());
  for (const auto& [handle, s] : sources) out.push_back(handle);
  return out;
}

// ---- decoded files ----

Result<Buffer> Mixer::load_buffer(std::string_view file) {
  const auto path = db.resolve_file(file);
  if (!path) return tl::unexpected(error("audio file not found: {}", file));
  return load_path(*path);
}

Result<Buffer> Mixer::load_path(const fs::path& path) {
  // A hit skips decoding. Failures are not stored, so the next call for the same path tries the
  // file again.
  if (Buffer hit = cached(path)) return hit;
  auto decoded = decode::decode_file(path);
  if (!decoded) return tl::unexpected(std::move(decoded).error());
  return adopt(path, std::make_shared<const decode::Pcm>(std::move(*decoded)));
}

namespace {

// Samples are interleaved, so they are divided by the channels to get frames: 88,200 samples in
// stereo at 44,100 Hz are 44,100 frames, or 1000 ms. Zero channels or a zero rate count as 1 to
// avoid dividing by zero.
std::uint32_t length_ms(const decode::Pcm& pcm) {
  const std::uint64_t frames = pcm.samples.size() / std::max<std::uint16_t>(pcm.channels, 1);
  const double ms = static_cast<double>(frames) /
                    static_cast<double>(std::max<std::uint32_t>(pcm.rate, 1)) * 1000.0;
  return bv_base::convert::sat_cast<std::uint32_t>(std::round(ms));
}

}  // namespace

Result<std::uint32_t> Mixer::wave_len_ms(std::string_view file) {
  auto pcm = load_buffer(file);
  if (!pcm) return tl::unexpected(std::move(pcm).error());
  return length_ms(**pcm);
}

// An empty result covers success as well as nothing to do: an unknown name, a profile not marked
// for preloading or a streaming one. Only a failed load gives an error.
std::optional<Error> Mixer::preload_profile(std::string_view name) {
  const auto profile = db.profile(name);
  if (!profile || !profile->preload) return std::nullopt;
  // A streaming Ogg file is opened from disk for each source, so a cached copy of it would go
  // unused.
  if (db.profile_description(*profile).is_streaming) return std::nullopt;
  auto pcm = load_buffer(profile->file);
  if (!pcm) return std::move(pcm).error();
  return std::nullopt;
}

// Goes on after a failure and pairs each error with its profile name. An empty list means that
// nothing failed.
std::vector<std::pair<std::string, Error>> Mixer::preload_profiles() {
  std::vector<std::pair<std::string, Error>> failures;
  for (const db::SoundProfile& p : db.profiles()) {
    if (!p.preload || db.profile_description(p).is_streaming) continue;
    auto pcm = load_buffer(p.file);
    if (!pcm) failures.emplace_back(p.name, std::move(pcm).error());
  }
  return failures;
}

// ---- music ----

void Mixer::music_stop() {
  // Erasing comes before the handle is cleared, as the handle is the key.
  if (music_handle != 0) sources.erase(music_handle);
  music_handle = 0;
  music.track.reset();
  music.file.clear();
  // Tells a SharedMixer::music_set_track that is still decoding that its request is out of date.
  ++music_generation;
}

// First half of a track change; music_attach is the second. The old music stops before anything is
// checked, so an unknown name or a missing file leaves silence. An empty name asks for just that
// and returns success with no request.
Result<std::optional<Request>> Mixer::music_begin(std::string_view name) {
  music_stop();
  if (name.empty()) return std::optional<Request>();
  auto track = db.music(name);
  if (!track) return tl::unexpected(error("music: '{}' is not a music track", name));
  music.track = std::move(*track);
  // Chooses music.file, which the lookup below needs, so the track must be set first. Passing true
  // draws a new sequence instead of carrying on from old state.
  music.next_segment(true);
  auto request = find_file(music::music_description(db), music.file, std::nullopt);
  if (!request) return tl::unexpected(std::move(request).error());
  return std::optional<Request>(std::move(*request));
}

// Expects music_begin to have run before it. The old music source must already be gone, because
// music_handle is overwritten here and could no longer reach it.
void Mixer::music_attach(const Request& request, Data data) {
  const std::uint32_t handle = insert(request, std::move(data));
  Source& s = sources.at(handle);
  s.music = true;
  s.playing = true;
  music_handle = handle;
}

Result<void> Mixer::music_set_track(std::string_view name) {
  auto begun = music_begin(name);
  if (!begun) return tl::unexpected(std::move(begun).error());
  // No request means that the empty name was given, and stopping is then the whole job.
  if (!*begun) return {};
  const Request& request = **begun;
  auto data = load_data(request.desc, request.path, cached(request.path));
  if (!data) return tl::unexpected(std::move(data).error());
  music_attach(request, std::move(*data));
  return {};
}

// ---- messages ----

void Mixer::log(std::string message) {
  // When the list is full, new messages are dropped and the earliest ones stay until take_log
  // empties it.
  if (log_lines.size() < kMaxLog) log_lines.push_back(std::move(message));
}

std::vector<std::string> Mixer::take_log() { return std::exchange(log_lines, {}); }

// ---- SharedMixer ----

Result<std::uint32_t> SharedMixer::create(Result<Request> found) {
  // Locks once to read the cache and once to insert, and decodes in between. Feeder::fill renders
  // under this same lock, so decoding while holding it would hold up the audio output.
  if (!found) return tl::unexpected(std::move(found).error());
  Buffer hit;
  {
    auto lock = this->lock();
    // A lock that cannot be used gives handle 0 and no error, as if there were no source to
    // report.
    if (!lock) return 0u;
    hit = lock->cached(found->path);
  }
  auto data = Mixer::load_data(found->desc, found->path, std::move(hit));
  if (!data) return tl::unexpected(std::move(data).error());
  auto lock = this->lock();
  if (!lock) return 0u;
  // Another thread may have cached the file since the first lock; insert settles that through
  // adopt.
  return lock->insert(*found, std::move(*data));
}

Result<std::uint32_t> SharedMixer::create_source(std::string_view profile,
                                                 std::optional<Vec3> position) {
  // The error is a placeholder until the lookup replaces it. It is declared outside the block
  // because create takes the lock itself, after this one is released.
  Result<Request> found = tl::unexpected(Error());
  {
    auto lock = this->lock();
    if (!lock) return 0u;
    found = lock->find_profile(profile, position);
  }
  return create(std::move(found));
}

Result<std::uint32_t> SharedMixer::create_source_desc(std::string_view description,
                                                      std::string_view file,
                                                      std::optional<Vec3> position) {
  Result<Request> found = tl::unexpected(Error());
  {
    auto lock = this->lock();
    if (!lock) return 0u;
    found = lock->find_description(description, file, position);
  }
  return create(std::move(found));
}

Result<std::uint32_t> SharedMixer::play_profile(std::string_view profile,
                                                std::optional<Vec3> position) {
  auto handle = create_source(profile, position);
  // Handle 0 is passed on as it is, since there is nothing to play.
  if (!handle || *handle == 0) return handle;
  auto lock = this->lock();
  if (!lock) return 0u;
  // The lock was free after create_source, so another thread may have stopped the source by now.
  // In that case play returns 0.
  return lock->play(*handle);
}

// Follows the same pattern as create: look in the cache, decode unlocked, then adopt. A null
// buffer without an error means that the lock could not be used, so callers must test for it.
Result<Buffer> SharedMixer::load(const fs::path& path) {
  {
    auto lock = this->lock();
    if (!lock) return Buffer();
    if (Buffer hit = lock->cached(path)) return hit;
  }
  auto decoded = decode::decode_file(path);
  if (!decoded) return tl::unexpected(std::move(decoded).error());
  Buffer pcm = std::make_shared<const decode::Pcm>(std::move(*decoded));
  auto lock = this->lock();
  if (!lock) return Buffer();
  return lock->adopt(path, std::move(pcm));
}

Result<std::uint32_t> SharedMixer::wave_len_ms(std::string_view file) {
  std::optional<fs::path> path;
  {
    auto lock = this->lock();
    if (!lock) return 0u;
    path = lock->db.resolve_file(file);
  }
  if (!path) return tl::unexpected(error("audio file not found: {}", file));
  auto pcm = load(*path);
  if (!pcm) return tl::unexpected(std::move(pcm).error());
  // A null buffer from load counts as a length of 0.
  return *pcm ? length_ms(**pcm) : 0u;
}

std::optional<Error> SharedMixer::preload_profile(std::string_view name) {
  std::optional<fs::path> path;
  {
    auto lock = this->lock();
    // With an unusable lock there is nothing to preload into, and this is not reported as an
    // error.
    if (!lock) return std::nullopt;
    const auto profile = lock->db.profile(name);
    if (!profile || !profile->preload) return std::nullopt;
    if (lock->db.profile_description(*profile).is_streaming) return std::nullopt;
    path = lock->db.resolve_file(profile->file);
    if (!path) return error("audio file not found: {}", profile->file);
  }
  auto pcm = load(*path);
  if (!pcm) return std::move(pcm).error();
  return std::nullopt;
}

std::vector<std::pair<std::string, Error>> SharedMixer::preload_profiles() {
  // Holds copies of what the loop after the lock needs, so that it does not touch the database
  // unlocked.
  struct Wanted {
    std::string name;
    std::string file;
    std::optional<fs::path> path;
  };
  std::vector<Wanted> wanted;
  {
    auto lock = this->lock();
    if (!lock) return {};
    for (const db::SoundProfile& p : lock->db.profiles()) {
      if (!p.preload || lock->db.profile_description(p).is_streaming) continue;
      // A path that did not resolve is kept empty and becomes a failure later, so the profile is
      // not lost from the report.
      wanted.push_back({p.name, p.file, lock->db.resolve_file(p.file)});
    }
  }
  std::vector<std::pair<std::string, Error>> failures;
  for (const Wanted& w : wanted) {
    if (!w.path) {
      failures.emplace_back(w.name, error("audio file not found: {}", w.file));
      continue;
    }
    // Locks separately for each file, which lets rendering and other calls in between two files.
    auto pcm = load(*w.path);
    if (!pcm) failures.emplace_back(w.name, std::move(pcm).error());
  }
  return failures;
}

Result<void> SharedMixer::music_set_track(std::string_view name) {
  std::optional<Request> request;
  std::uint64_t generation = 0;
  Buffer hit;
  {
    auto lock = this->lock();
    if (!lock) return {};
    auto begun = lock->music_begin(name);
    if (!begun) return tl::unexpected(std::move(begun).error());
    if (!*begun) return {};
    request = std::move(**begun);
    // Read after music_begin has raised it, so it marks this very request. If it is 5 here and a
    // second call makes it 6 during decoding, the comparison below fails and this data is dropped.
    generation = lock->music_generation;
    hit = lock->cached(request->path);
  }
  auto data = Mixer::load_data(request->desc, request->path, std::move(hit));
  if (!data) return tl::unexpected(std::move(data).error());
  auto lock = this->lock();
  if (!lock) return {};
  // Another start or stop came first: it decides what plays.
  if (lock->music_generation != generation) return {};
  lock->music_attach(*request, std::move(*data));
  return {};
}

}  // namespace bv_audio::mixer
