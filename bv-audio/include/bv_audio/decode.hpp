// Sound files turned into 32-bit float samples: Ogg Vorbis and RIFF WAVE, told apart by their
// first bytes and not by the file name.
//
// Whole files are decoded at once into a Pcm; streamed sounds (music) are decoded packet by
// packet through an OggStream. Files are read only when they are regular files, whole files up
// to kMaxFileBytes, and a decoded sound holds at most kMaxSamples samples. Not-a-number samples
// read as 0 and infinite ones as -1 or 1. Every failure is an Error with a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include <bv_assets/vorbis.hpp>

#include "bv_audio/error.hpp"

namespace bv_audio::decode {

inline constexpr std::uint64_t kMaxFileBytes = 64ull << 20;
inline constexpr std::size_t kMaxSamples = bv_assets::vorbis::kMaxSamples;

// A fully decoded sound: interleaved samples, sample s of frame f at f * channels + s.
using Pcm = bv_assets::vorbis::Pcm;

// Decodes file contents. Errors: "vorbis: {reason}", "wav: {reason}", or "unknown audio format
// (expected Ogg Vorbis or RIFF WAVE)".
[[nodiscard]] Result<Pcm> decode(std::span<const std::uint8_t> bytes);

// Reads and decodes a whole file. Errors are "{path}: {reason}".
[[nodiscard]] Result<Pcm> decode_file(const std::filesystem::path& path);

// The first bytes of a regular file (fewer when the file is shorter); an error when the file is
// not a regular file or cannot be read.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_head(const std::filesystem::path& path, std::size_t n);

// An open Ogg Vorbis file decoded one packet at a time.
class OggStream {
 public:
  // Opens a regular file and reads the Vorbis headers. Errors: "{path}: {system reason}" when
  // the file cannot be opened, "{path}: vorbis: {reason}" when the headers do not read.
  [[nodiscard]] static Result<OggStream> open(const std::filesystem::path& path);

  OggStream(OggStream&&) noexcept;
  OggStream& operator=(OggStream&&) noexcept;
  ~OggStream();

  // Appends the samples of the next audio packet to `out` (interleaved, `channels()` per frame)
  // and answers true; false at the end of the stream; "{path}: vorbis: {reason}" on a decoder
  // failure.
  [[nodiscard]] Result<bool> decode_packet(std::vector<float>& out);

  const std::filesystem::path& path() const noexcept { return path_; }
  std::uint32_t rate() const noexcept { return rate_; }
  std::uint16_t channels() const noexcept { return channels_; }

 private:
  struct State;
  OggStream(std::unique_ptr<State> state, std::filesystem::path path, std::uint32_t rate,
            std::uint16_t channels);

  std::unique_ptr<State> state_;
  std::filesystem::path path_;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
};

}  // namespace bv_audio::decode
