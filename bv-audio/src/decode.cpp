/*
 * Turns Ogg Vorbis and RIFF WAVE data into float samples, either a whole sound at once or, for Ogg
 * Vorbis, packet by packet. decode chooses the reader by the leading bytes, not by the file name;
 * WAV chunks are parsed here and Vorbis goes to bv_assets. decode_file puts a file read in front
 * of that and the path in front of any error. OggStream::open checks the file and its header,
 * after which decode_packet is called until it answers false at the end of the file. To start
 * again, the file has to be opened anew.
 */
#include "bv_audio/decode.hpp"

#include "bv_assets/file_read.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <vorbis/vorbisfile.h>

#include <bv_base/bytes.hpp>
#include <bv_base/convert.hpp>

namespace bv_audio::decode {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnknownFormat =
    "unknown audio format (expected Ogg Vorbis or RIFF WAVE)";
constexpr std::size_t kStreamBufferBytes = 8192;

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view magic) {
  return bytes.size() >= at + magic.size() &&
         std::memcmp(bytes.data() + at, magic.data(), magic.size()) == 0;
}

// A NaN or infinity would spoil every sum it is mixed into. Finite values beyond 1 pass unchanged;
// the mixer clamps after summing.
float finite_or_bounded(float v) noexcept {
  if (std::isnan(v)) return 0.0f;
  if (std::isinf(v)) return v > 0.0f ? 1.0f : -1.0f;
  return v;
}

using bv_assets::vorbis::read_packet;

// The source is the FILE* given to ov_open_callbacks; it is only borrowed here.
std::size_t file_read(void* ptr, std::size_t size, std::size_t nmemb, void* source) {
  return std::fread(ptr, size, nmemb, static_cast<std::FILE*>(source));
}

std::string vorbis_reason(long code) { return bv_assets::vorbis::reason(code); }

// ---- WAV ----

struct WavFormat {
  bool is_float = false;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
};

// Reads the fields in file order and tests them together afterwards, since a short chunk leaves at
// least one of them empty. The plain layout takes 16 bytes.
[[nodiscard]] Result<WavFormat> read_fmt(std::span<const std::uint8_t> chunk) {
  bv_base::bytes::Cursor c(chunk);
  const auto tag = c.u16();
  const auto channels = c.u16();
  const auto rate = c.u32();
  const bool skipped = c.skip(6);  // byte rate and block alignment
  const auto bits = c.u16();
  if (!tag || !channels || !rate || !skipped || !bits) {
    return tl::unexpected(Error("wav: the fmt chunk is too short"));
  }
  WavFormat f{false, *channels, *rate, *bits};
  std::uint16_t kind = *tag;
  if (kind == 0xFFFE) {
    // The extensible header names the real format in the first two bytes of its GUID.
    if (!c.skip(8)) return tl::unexpected(Error("wav: the extensible fmt chunk is too short"));
    const auto sub = c.u16();
    if (!sub) return tl::unexpected(Error("wav: the extensible fmt chunk is too short"));
    kind = *sub;
  }
  // Tag 3 is IEEE float and tag 1 is integer PCM; other encodings are refused.
  if (kind == 3) {
    f.is_float = true;
  } else if (kind != 1) {
    return tl::unexpected(error("wav: unsupported sample format {}", kind));
  }
  if (f.channels == 0) return tl::unexpected(Error("wav: the channel count is 0"));
  if (f.rate == 0) return tl::unexpected(Error("wav: the sample rate is 0"));
  // Zero bits would give a sample width of 0 bytes, by which decode_wav divides.
  if (f.bits == 0) return tl::unexpected(Error("wav: 0 bits per sample"));
  if (f.is_float ? (f.bits != 32 && f.bits != 64) : f.bits > 32) {
    return tl::unexpected(error("wav: unsupported bits per sample {}", f.bits));
  }
  return f;
}

// Reads one sample of the width decode_wav computed, which must be available at p. Integers are
// scaled by 2^-(bits - 1), so 16-bit -32768 gives -1 and 16384 gives 0.5.
float wav_sample(const WavFormat& f, const std::uint8_t* p) {
  if (f.is_float) {
    if (f.bits == 32) {
      float v;
      std::memcpy(&v, p, 4);  // little-endian host
      return finite_or_bounded(v);
    }
    double v;
    std::memcpy(&v, p, 8);
    return finite_or_bounded(bv_base::convert::to_f32(v));
  }
  // 8-bit WAV samples are unsigned with silence at 128: byte 192 gives 64 / 128 = 0.5.
  if (f.bits <= 8) return static_cast<float>(int{p[0]} - 128) * std::ldexp(1.0f, -(f.bits - 1));
  if (f.bits <= 16) {
    const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    return static_cast<float>(v) * std::ldexp(1.0f, -(f.bits - 1));
  }
  std::uint32_t u = 0;
  if (f.bits <= 24) {
    // Three bytes, sign-extended from bit 23.
    u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16);
    // 0x800000 becomes 0xFF800000, that is -8388608, which scales to -1.
    if (u & 0x800000u) u |= 0xFF000000u;
  } else {
    u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  }
  const auto v = static_cast<std::int32_t>(u);
  return static_cast<float>(v) * std::ldexp(1.0f, -(f.bits - 1));
}

// Expects the 12-byte RIFF header to have been checked by decode. Walks the chunks up to the first
// "data" chunk and ignores whatever follows it.
[[nodiscard]] Result<Pcm> decode_wav(std::span<const std::uint8_t> bytes) {
  bv_base::bytes::Cursor c(bytes);
  (void)c.skip(12);
  std::optional<WavFormat> format;
  for (;;) {
    const auto id = c.take(4);
    const auto size = c.u32();
    // Running out of chunk headers is what ends the loop when there is no data chunk.
    if (!id || !size) return tl::unexpected(Error("wav: no data chunk"));
    const std::string_view name(reinterpret_cast<const char*>(id->data()), 4);
    if (name == "data") {
      if (!format) return tl::unexpected(Error("wav: the data chunk comes before the fmt chunk"));
      // Rounded up to whole bytes: 12 bits take 2 bytes, 24 bits take 3.
      const std::size_t width = (format->bits + 7u) / 8u;
      // Counts samples over all channels, not frames. A trailing partial sample is dropped: 5
      // bytes of 16-bit data give 2.
      const std::uint64_t count = *size / width;
      if (count > kMaxSamples) {
        return tl::unexpected(error("wav: the sound is too long (more than {} samples)",
                                    kMaxSamples));
      }
      // Tested before the samples are allocated, so a header that claims more data than the file
      // holds costs no memory.
      if (count * width > c.remaining()) {
        return tl::unexpected(Error("wav: Failed to read enough bytes."));
      }
      Pcm pcm;
      pcm.rate = format->rate;
      pcm.channels = format->channels;
      pcm.samples.resize(static_cast<std::size_t>(count));
      const std::uint8_t* p = c.rest().data();
      for (std::size_t i = 0; i < pcm.samples.size(); ++i) {
        pcm.samples[i] = wav_sample(*format, p + i * width);
      }
      return pcm;
    }
    // Chunks are padded to an even size.
    const std::uint64_t padded = std::uint64_t{*size} + (*size & 1u);
    // The last chunk may lack its padding byte or be cut short, so no more is taken than remains.
    const std::size_t avail = std::min<std::uint64_t>(padded, c.remaining());
    const auto body = c.take(avail);
    if (name == "fmt ") {
      auto f = read_fmt(body->first(std::min<std::size_t>(*size, body->size())));
      if (!f) return tl::unexpected(std::move(f).error());
      format = *f;
    }
  }
}

// unique_ptr calls its deleter only for a non-null pointer, so fclose never sees null.
struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Opens a regular file for reading.
[[nodiscard]] Result<File> open_regular(const fs::path& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec) return tl::unexpected(error("{}: {}", path.string(), ec.message()));
  // Tested before opening because fopen can succeed on a folder and can block on a pipe.
  if (!fs::is_regular_file(status)) {
    return tl::unexpected(error("{}: not a regular file", path.string()));
  }
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) return tl::unexpected(error("{}: {}", path.string(), system_text(errno)));
  return f;
}

}  // namespace

Result<Pcm> decode(std::span<const std::uint8_t> bytes) {
  // "OggS" marks only the container; whether it holds Vorbis is left to the decoder.
  if (starts_with(bytes, 0, "OggS")) return bv_assets::vorbis::decode(bytes);
  if (bytes.size() >= 12 && starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WAVE")) {
    return decode_wav(bytes);
  }
  return tl::unexpected(Error(std::string(kUnknownFormat)));
}

// A file shorter than n is no error: the result is cut to the bytes it had, and may be empty.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_head(const fs::path& path, std::size_t n) {
  auto f = open_regular(path);
  if (!f) return tl::unexpected(std::move(f).error());
  std::vector<std::uint8_t> bytes(n);
  const std::size_t got = std::fread(bytes.data(), 1, n, f->get());
  // fread also returns less at the end of the file; ferror tells a real failure apart.
  if (got < n && std::ferror(f->get())) {
    return tl::unexpected(error("{}: {}", path.string(), system_text(errno)));
  }
  bytes.resize(got);
  return bytes;
}

[[nodiscard]] Result<Pcm> decode_file(const fs::path& path) {
  const auto bytes = bv_assets::read_regular_file(path, kMaxFileBytes);
  if (!bytes) return tl::unexpected(error("{}: {}", path.string(), bytes.error()));
  auto pcm = decode({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  if (!pcm) return tl::unexpected(error("{}: {}", path.string(), pcm.error().message));
  return pcm;
}

// ---- OggStream ----

struct OggStream::State {
  // Declared in this order so the decoder goes first, then the file, then its buffer.
  std::vector<char> buffer;
  File file;
  OggVorbis_File vf{};
  bool open = false;

  ~State() {
    // vf may be cleared only after a successful open. No close callback was given, so this leaves
    // the file open for its own deleter.
    if (open) ov_clear(&vf);
  }
};

OggStream::OggStream(std::unique_ptr<State> state, fs::path path, std::uint32_t rate,
                     std::uint16_t channels)
    : state_(std::move(state)), path_(std::move(path)), rate_(rate), channels_(channels) {}
// Defaulted here, where State is complete. State lives on the heap, so a move leaves the addresses
// of the decoder, file and buffer unchanged.
OggStream::OggStream(OggStream&&) noexcept = default;
OggStream& OggStream::operator=(OggStream&&) noexcept = default;
OggStream::~OggStream() = default;

Result<OggStream> OggStream::open(const fs::path& path) {
  auto file = open_regular(path);
  if (!file) return tl::unexpected(std::move(file).error());
  auto state = std::make_unique<State>();
  state->buffer.resize(kStreamBufferBytes);
  // setvbuf has to come before the first read. The C library keeps using this memory until the
  // file is closed, so the vector must not be resized.
  std::setvbuf(file->get(), state->buffer.data(), _IOFBF, state->buffer.size());
  state->file = std::move(*file);
  // Without seek and tell callbacks vorbisfile treats the source as unseekable and reads it
  // forward only.
  const ov_callbacks callbacks{file_read, nullptr, nullptr, nullptr};
  const int opened = ov_open_callbacks(state->file.get(), &state->vf, nullptr, 0, callbacks);
  if (opened < 0) {
    return tl::unexpected(error("{}: vorbis: {}", path.string(), vorbis_reason(opened)));
  }
  state->open = true;
  const vorbis_info* info = ov_info(&state->vf, -1);
  if (info == nullptr || info->channels <= 0 || info->rate <= 0) {
    return tl::unexpected(error("{}: vorbis: invalid Vorbis header", path.string()));
  }
  const auto rate = bv_base::convert::sat_cast<std::uint32_t>(static_cast<double>(info->rate));
  // Capped so that the int fits the 16-bit channel count instead of wrapping.
  const auto channels = static_cast<std::uint16_t>(std::min(info->channels, 65535));
  return OggStream(std::move(state), path, rate, channels);
}

// True means the packet was read and more may follow, false means the end of the file. The caller
// empties `out` when it wants only the new samples.
Result<bool> OggStream::decode_packet(std::vector<float>& out) {
  const long got = read_packet(state_->vf, channels_, out);
  if (got < 0) {
    return tl::unexpected(error("{}: vorbis: {}", path_.string(), vorbis_reason(got)));
  }
  return got > 0;
}

}  // namespace bv_audio::decode
