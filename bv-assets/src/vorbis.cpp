/*
 * Converts between Ogg Vorbis bytes in memory and interleaved float samples. Decoding opens the
 * bytes through a read callback, then calls read_packet() until it reports the end, an error or
 * too many samples. Encoding checks its arguments, writes the three header packets, then feeds the
 * samples in blocks and drains finished packets into Ogg pages after each one. Library error codes
 * met while decoding become text through reason().
 */
#include "bv_assets/vorbis.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <vorbis/vorbisenc.h>

#include <bv_base/convert.hpp>

namespace bv_assets::vorbis {

namespace {

// Bytes asked of the decoder per read: at most one packet's samples come back.
constexpr int kReadBytes = 16384;
// Frames handed to the encoder at a time.
constexpr std::size_t kEncodeFrames = 1024;

// Borrows the bytes, which must outlive the decoder reading them. `pos` never passes bytes.size(),
// so the subtraction in memory_read() cannot wrap.
struct MemorySource {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

// Follows fread: the result counts whole items, not bytes. With 10 bytes left, size 4 and nmemb 5,
// it copies 8 bytes and returns 2; a result of 0 means the end.
std::size_t memory_read(void* ptr, std::size_t size, std::size_t nmemb, void* source) {
  auto* m = static_cast<MemorySource*>(source);
  if (size == 0) return 0;
  const std::size_t n = std::min(nmemb, (m->bytes.size() - m->pos) / size);
  if (n > 0) std::memcpy(ptr, m->bytes.data() + m->pos, n * size);
  m->pos += n * size;
  return n;
}

}  // namespace

std::string reason(long code) {
  switch (code) {
    case OV_EREAD: return "read error";
    case OV_EFAULT: return "internal decoder fault";
    case OV_EIMPL: return "feature not implemented";
    case OV_EINVAL: return "invalid argument";
    case OV_ENOTVORBIS: return "not Vorbis data";
    case OV_EBADHEADER: return "invalid Vorbis header";
    case OV_EVERSION: return "Vorbis version mismatch";
    case OV_ENOTAUDIO: return "not an audio packet";
    case OV_EBADPACKET: return "invalid packet";
    case OV_EBADLINK: return "invalid stream section";
    case OV_ENOSEEK: return "stream not seekable";
    case OV_HOLE: return "interruption in the data";
    default: return "error " + std::to_string(code);
  }
}

// Appends one read's samples to `out` and returns how many, counted over all channels together. 0
// means the end and a negative value is a library error code; `out` is unchanged in both cases.
long read_packet(OggVorbis_File& vf, int channels, std::vector<float>& out) {
  static thread_local char buffer[kReadBytes];
  for (;;) {
    int section = 0;
    // The last arguments ask for little-endian, two-byte, signed samples.
    const long got = ov_read(&vf, buffer, kReadBytes, 0, 2, 1, &section);
    if (got <= 0) return got;
    // A chained stream after the first ends the sound here, and its samples are dropped.
    if (section != 0) return 0;
    const vorbis_info* info = ov_info(&vf, -1);
    if (info == nullptr || info->channels != channels) return OV_EBADLINK;
    const std::size_t n = static_cast<std::size_t>(got) / 2;
    if (n == 0) continue;
    const std::size_t base = out.size();
    out.resize(base + n);
    for (std::size_t i = 0; i < n; ++i) {
      std::int16_t s;
      std::memcpy(&s, buffer + 2 * i, 2);
      // Scales to -1 up to just below 1: -32768 gives -1.0 and 16384 gives 0.5.
      out[base + i] = static_cast<float>(s) * (1.0f / 32768.0f);
    }
    return static_cast<long>(n);
  }
}

Result<Pcm> decode(std::span<const std::uint8_t> bytes) {
  MemorySource source{bytes};
  // Without a seek callback the library reads the data once from front to back, and without a
  // close callback it leaves the caller's bytes alone.
  const ov_callbacks callbacks{memory_read, nullptr, nullptr, nullptr};
  OggVorbis_File vf;
  const int opened = ov_open_callbacks(&source, &vf, nullptr, 0, callbacks);
  if (opened < 0) return tl::unexpected(bytes::error("vorbis: {}", reason(opened)));
  // Declared only after a successful open, because a failed open has already released its state.
  // From here on each return clears the decoder.
  struct Clear {
    OggVorbis_File* vf;
    ~Clear() { ov_clear(vf); }
  } clear{&vf};
  const vorbis_info* info = ov_info(&vf, -1);
  if (info == nullptr || info->channels <= 0 || info->rate <= 0) {
    return tl::unexpected(Error("vorbis: invalid Vorbis header"));
  }
  Pcm pcm;
  pcm.rate = bv_base::convert::sat_cast<std::uint32_t>(static_cast<double>(info->rate));
  pcm.channels = static_cast<std::uint16_t>(std::min(info->channels, 65535));
  for (;;) {
    const long got = read_packet(vf, info->channels, pcm.samples);
    if (got < 0) return tl::unexpected(bytes::error("vorbis: {}", reason(got)));
    if (got == 0) break;
    // Checked after the append, so the vector can exceed the limit by one read, at most 8192
    // samples, before decoding stops.
    if (pcm.samples.size() > kMaxSamples) {
      return tl::unexpected(
          bytes::error("vorbis: the sound is too long (more than {} samples)", kMaxSamples));
    }
  }
  return pcm;
}

[[nodiscard]] Result<std::vector<std::uint8_t>> encode(std::span<const float> samples, std::uint32_t rate,
                                                       std::uint16_t channels, const EncodeOptions& options) {
  if (rate == 0 || rate > 0x7fffffffu) return tl::unexpected(bytes::error("vorbis: bad sample rate {}", rate));
  // Must come before the remainder below, which would divide by zero.
  if (channels == 0) return tl::unexpected(Error("vorbis: no channels"));
  if (samples.size() % channels != 0) {
    return tl::unexpected(bytes::error("vorbis: {} samples are not whole frames of {} channels",
                                       samples.size(), channels));
  }
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, channels, static_cast<long>(rate), options.quality) != 0) {
    // Only `vi` has been set up at this point, so it is all there is to release.
    vorbis_info_clear(&vi);
    return tl::unexpected(bytes::error("vorbis: the encoder refuses {} channels at {} Hz",
                                       channels, rate));
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // The mask keeps the serial number within a non-negative int.
  ogg_stream_init(&os, static_cast<int>(options.serial & 0x7fffffffu));

  std::vector<std::uint8_t> out;
  ogg_page og;
  // The page points into memory owned by `os` that the next call on the stream may reuse, so it is
  // copied at once.
  const auto put_page = [&] {
    out.insert(out.end(), og.header, og.header + og.header_len);
    out.insert(out.end(), og.body, og.body + og.body_len);
  };
  const auto flush_pages = [&] {
    while (ogg_stream_flush(&os, &og) != 0) put_page();
  };

  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  // A Vorbis decoder expects these three packets first and in this order.
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  flush_pages();  // the audio starts on a page of its own

  ogg_packet op;
  // Moves each block the encoder has ready through analysis and bitrate control into pages.
  // Flushing forces a page out after each packet; pageout waits until enough data has gathered.
  const auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        ogg_stream_packetin(&os, &op);
        if (options.page_per_packet) {
          flush_pages();
        } else {
          while (ogg_stream_pageout(&os, &og) != 0) put_page();
        }
      }
    }
  };
  const std::size_t frames = samples.size() / channels;
  // 2500 frames go in as 1024, 1024 and 452. With no frames the loop is skipped and the stream
  // still gets its headers and end mark.
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(kEncodeFrames, frames - done);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::uint16_t c = 0; c < channels; ++c) {
        // The input is interleaved but the encoder wants one array per channel: in stereo, frame
        // 1024 of channel 1 is sample 2049.
        const float v = samples[(done + i) * channels + c];
        // NaN is tested first because clamp would pass it through; infinities become -1 or 1.
        buffer[c][i] = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
      }
    }
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    done += n;
    drain();
  }
  // Writing zero frames marks the end of the stream, which lets the drain below fetch the
  // remaining blocks and the last packet.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  flush_pages();

  // Released in reverse order of set-up, since the block refers to the encoder state and that
  // state to `vi`.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace bv_assets::vorbis
