/*
 * Checks the decoders that turn WAV and Ogg Vorbis bytes into float samples, a rate and a channel
 * count. Input comes from the sound file helpers, either valid or damaged in one place, and goes
 * through decode, decode_file or the packet-wise OggStream. Failures are compared by message,
 * exactly for WAV and file errors and by prefix for Vorbis ones. The stream test uses decode as
 * its reference: both ways must give the same samples.
 */
#include "bv_audio/decode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <bv_audio/testing/sound_files.hpp>
#include <bv_base/testing/temp_dir.hpp>

namespace bv_audio::decode {
namespace {

using testing::WavSpec;
using testing::wav_bytes;

TEST(DecodeWav, IntegerAndFloatConversions) {
  // Integers are divided by half their range. 8-bit data is unsigned around 128, so 255 gives (255
  // - 128) / 128. The 12-bit sample sits in two bytes but is scaled by its own width: 0x0400 is
  // 1024 / 2048 = 0.5. For floats, NaN becomes 0 and minus infinity becomes -1.
  const struct {
    const char* name;
    std::uint16_t tag;
    std::uint16_t bits;
    std::vector<std::uint8_t> data;
    std::vector<float> want;
  } cases[] = {
      {"8-bit", 1, 8, {128, 0, 255}, {0.0f, -1.0f, 127.0f / 128.0f}},
      {"16-bit", 1, 16, {0x00, 0x40, 0x00, 0x80, 0xFF, 0x7F}, {0.5f, -1.0f, 32767.0f / 32768.0f}},
      {"24-bit", 1, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}, {0.5f, -1.0f}},
      {"32-bit", 1, 32, {0x00, 0x00, 0x00, 0xC0}, {-0.5f}},
      {"12-bit scale", 1, 12, {0x00, 0x04}, {0.5f}},
      {"float", 3, 32, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0xC0, 0x7F}, {0.5f, 0.0f}},  // NaN -> 0
      {"float inf", 3, 32, {0x00, 0x00, 0x80, 0xFF}, {-1.0f}},
      {"double", 3, 64, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F}, {0.25f}},
  };
  for (const auto& c : cases) {
    WavSpec spec;
    spec.format_tag = c.tag;
    spec.bits = c.bits;
    spec.data = c.data;
    const auto pcm = decode(wav_bytes(spec));
    ASSERT_TRUE(pcm) << c.name << ": " << pcm.error();
    EXPECT_EQ(pcm->samples, c.want) << c.name;
    // The rate and the channel count are WavSpec's defaults, which no case changes.
    EXPECT_EQ(pcm->rate, 22050u);
    EXPECT_EQ(pcm->channels, 1);
  }
}

TEST(DecodeWav, ExtensibleHeadersOddChunksAndStereo) {
  WavSpec spec;
  spec.format_tag = 0xFFFE;
  // The tag only says "extensible"; this field makes the data float.
  spec.sub_format = 3;
  spec.bits = 32;
  spec.channels = 2;
  spec.rate = 48000;
  spec.chunks_before = {{"LIST", {1, 2, 3}}, {"junk", {}}};  // an odd chunk and its pad byte
  const float samples[] = {0.25f, -0.75f};
  spec.data.resize(8);
  std::memcpy(spec.data.data(), samples, 8);
  const auto pcm = decode(wav_bytes(spec));
  ASSERT_TRUE(pcm) << pcm.error();
  EXPECT_EQ(pcm->samples, (std::vector<float>{0.25f, -0.75f}));
  EXPECT_EQ(pcm->channels, 2);
  EXPECT_EQ(pcm->rate, 48000u);

  // The same stereo spec, now with integer data: 0x4000 is 16384 / 32768 = 0.5 and 0xC000 is -0.5.
  spec.sub_format = 1;
  spec.bits = 16;
  spec.data = {0x00, 0x40, 0x00, 0xC0};
  const auto ints = decode(wav_bytes(spec));
  ASSERT_TRUE(ints) << ints.error();
  EXPECT_EQ(ints->samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST(DecodeWav, Errors) {
  // Starts from a valid 16-bit mono file of two samples and applies one change, so each expected
  // message has a single cause.
  const auto with = [](auto change) {
    WavSpec spec;
    spec.data = {0, 0, 0, 0};
    change(spec);
    return wav_bytes(spec);
  };
  auto truncated = with([](WavSpec&) {});
  truncated.resize(truncated.size() - 1);  // the data ends inside the second sample
  auto no_data = with([](WavSpec&) {});
  // 12 bytes of RIFF header, 8 of chunk header and 16 of "fmt " body make 36.
  no_data.resize(36);  // the header up to the end of "fmt "

  // The "16-bit float" case changes only the tag and keeps the default 16 bits. In "too long" the
  // size field claims about 2147 million 16-bit samples; the expected message is the length limit
  // and not the read error, so the limit has to be checked before the missing bytes are noticed.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* want;
  } cases[] = {
      {"truncated", truncated, "wav: Failed to read enough bytes."},
      {"size beyond the file", with([](WavSpec& s) { s.data_size_field = 1000; }),
       "wav: Failed to read enough bytes."},
      {"no data chunk", no_data, "wav: no data chunk"},
      {"0 channels", with([](WavSpec& s) { s.channels = 0; }), "wav: the channel count is 0"},
      {"0 rate", with([](WavSpec& s) { s.rate = 0; }), "wav: the sample rate is 0"},
      {"0 bits", with([](WavSpec& s) { s.bits = 0; }), "wav: 0 bits per sample"},
      {"40 bits", with([](WavSpec& s) { s.bits = 40; }), "wav: unsupported bits per sample 40"},
      {"16-bit float", with([](WavSpec& s) { s.format_tag = 3; }),
       "wav: unsupported bits per sample 16"},
      {"compressed", with([](WavSpec& s) { s.format_tag = 2; }), "wav: unsupported sample format 2"},
      {"too long", with([](WavSpec& s) { s.data_size_field = 0xFFFFFFF0u; }),
       "wav: the sound is too long (more than 33554432 samples)"},
  };
  for (const auto& c : cases) {
    const auto pcm = decode(c.bytes);
    ASSERT_FALSE(pcm) << c.name;
    EXPECT_EQ(pcm.error().message, c.want) << c.name;
  }
}

TEST(Decode, UnknownFormats) {
  // The third text is a RIFF file of another kind: the "WAVE" mark at offset 8 is needed too, not
  // just "RIFF".
  const std::string texts[] = {"abc", "ID3\x04 an mp3 file", "RIFF....AVI LIST", ""};
  for (const std::string& t : texts) {
    const auto pcm = decode({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
    ASSERT_FALSE(pcm);
    EXPECT_EQ(pcm.error().message, "unknown audio format (expected Ogg Vorbis or RIFF WAVE)");
  }
}

float peak(const std::vector<float>& samples) {
  float p = 0.0f;
  for (const float v : samples) p = std::max(p, std::abs(v));
  return p;
}

TEST(DecodeVorbis, ToneKeepsItsRateChannelsLengthAndLevel) {
  // Half a second of sound: 11025 frames on two channels, so 22050 samples in the interleaved
  // result.
  const auto bytes = testing::ogg_tone(22050, 2, 11025, 441.0f, 0.5f);
  const auto pcm = decode(bytes);
  ASSERT_TRUE(pcm) << pcm.error();
  EXPECT_EQ(pcm->rate, 22050u);
  EXPECT_EQ(pcm->channels, 2);
  EXPECT_EQ(pcm->samples.size(), 2u * 11025u);
  // Vorbis is lossy, so the level is checked within a tolerance while the length must be exact.
  EXPECT_NEAR(peak(pcm->samples), 0.5f, 0.03f);
  // Every sample is a 16-bit value scaled by 1/32768.
  for (const float v : pcm->samples) {
    // Multiplying by a power of two doesn't round here, so an exact comparison is right.
    ASSERT_EQ(v * 32768.0f, std::round(v * 32768.0f));
  }
}

TEST(DecodeVorbis, BrokenStreamsGiveVorbisErrors) {
  auto bytes = testing::ogg_tone(8000, 1, 4000, 500.0f, 0.5f);
  // The first Ogg page holds a 28-byte page header and the 30-byte Vorbis identification header,
  // so 40 bytes end inside it.
  const std::vector<std::uint8_t> headers_cut(bytes.begin(), bytes.begin() + 40);
  auto pcm = decode(headers_cut);
  ASSERT_FALSE(pcm);
  EXPECT_TRUE(pcm.error().message.starts_with("vorbis: ")) << pcm.error();

  // The four magic bytes alone choose the Vorbis decoder, so the error is its own and not "unknown
  // audio format".
  const std::vector<std::uint8_t> just_magic = {'O', 'g', 'g', 'S'};
  pcm = decode(just_magic);
  ASSERT_FALSE(pcm);
  EXPECT_TRUE(pcm.error().message.starts_with("vorbis: ")) << pcm.error();
}

TEST(DecodeFile, NamesFormatNotFileExtensionAndPrefixesErrorsWithThePath) {
  bv_base::testing::TempDir dir("audio-decode");
  // Vorbis data under a .wav name: the content must choose the decoder.
  const auto ogg_as_wav = dir / "tone.wav";
  testing::write_file(ogg_as_wav, testing::ogg_tone(8000, 1, 800, 500.0f, 0.5f));
  const auto pcm = decode_file(ogg_as_wav);
  ASSERT_TRUE(pcm) << pcm.error();
  EXPECT_EQ(pcm->samples.size(), 800u);

  const std::vector<std::uint8_t> three = {1, 2, 3};
  testing::write_file(dir / "three.wav", three);
  // Errors from the file system and from decoding both carry the path in front, so a caller must
  // not add it again.
  const struct {
    std::filesystem::path path;
    std::string want;
  } cases[] = {
      {dir / "missing.wav", (dir / "missing.wav").string() + ": No such file or directory"},
      {dir.path(), dir.path().string() + ": Is a directory"},
      {dir / "three.wav", (dir / "three.wav").string() +
                              ": unknown audio format (expected Ogg Vorbis or RIFF WAVE)"},
  };
  for (const auto& c : cases) {
    const auto r = decode_file(c.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.want);
  }
}

TEST(OggStream, DecodesPacketByPacketToTheEnd) {
  bv_base::testing::TempDir dir("audio-stream");
  const auto bytes = testing::ogg_tone(16000, 1, 5000, 400.0f, 0.5f);
  testing::write_file(dir / "s.ogg", bytes);
  auto stream = OggStream::open(dir / "s.ogg");
  ASSERT_TRUE(stream) << stream.error();
  EXPECT_EQ(stream->rate(), 16000u);
  EXPECT_EQ(stream->channels(), 1);
  std::vector<float> out;
  int packets = 0;
  // decode_packet has three outcomes: an error, false at the end of the stream, and true when it
  // may be called again. It appends to out and doesn't clear it, which is why out holds the whole
  // sound after the loop.
  for (;;) {
    const auto got = stream->decode_packet(out);
    ASSERT_TRUE(got) << got.error();
    if (!*got) break;
    ++packets;
  }
  EXPECT_GT(packets, 2);
  EXPECT_EQ(out, decode(bytes)->samples);

  const auto missing = OggStream::open(dir / "none.ogg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, (dir / "none.ogg").string() + ": No such file or directory");
  // The magic is right but the headers are cut off, so open itself must fail, before any packet is
  // asked for.
  testing::write_file(dir / "bad.ogg", std::vector<std::uint8_t>{'O', 'g', 'g', 'S', 0, 0});
  const auto bad = OggStream::open(dir / "bad.ogg");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with((dir / "bad.ogg").string() + ": vorbis: "))
      << bad.error();
}

}  // namespace
}  // namespace bv_audio::decode
