/*
 * Reads values from three parallel streams of 32-bit, 16-bit and 8-bit words, each with its own
 * cursor. Callers must request values in exactly the stored order, because the data carries no
 * tags; check_guard compares a running number in all three streams and so reveals when one has
 * drifted from the others. Bulk readers go through take_words, which checks the length before
 * memory is allocated. Counts and the two charge budgets limit what a small input can demand, and
 * read errors name the stream that failed.
 */
#include "bv_assets/dts/alloc.hpp"

#include <bit>
#include <cstring>

#include "bv_base/result.hpp"

namespace bv_assets::dts {

namespace {

bytes::Error in_stream(const char* stream, const bytes::Error& e) {
  return bytes::error("{}: {}", stream, e.text());
}

}  // namespace

// Sizes are added in 64 bits so the sum does not wrap where size_t is narrower. The record budget
// is computed from total_, and members initialise in declaration order, so total_ must stay
// declared ahead of records_left_.
Alloc::Alloc(std::span<const std::uint8_t> stream32, std::span<const std::uint8_t> stream16,
             std::span<const std::uint8_t> stream8) noexcept
    : s32_(stream32), s16_(stream16), s8_(stream8),
      total_(std::uint64_t{stream32.size()} + stream16.size() + stream8.size()),
      records_left_(record_budget(total_)) {}

bytes::Result<std::uint32_t> Alloc::u32() {
  return s32_.u32().map_error([](const bytes::Error& e) { return in_stream("32-bit stream", e); });
}

bytes::Result<std::uint16_t> Alloc::u16() {
  return s16_.u16().map_error([](const bytes::Error& e) { return in_stream("16-bit stream", e); });
}

bytes::Result<std::uint8_t> Alloc::u8() {
  return s8_.u8().map_error([](const bytes::Error& e) { return in_stream("8-bit stream", e); });
}

// The bits of the 32-bit word are reinterpreted, not converted: 0x3F800000 becomes 1.0.
bytes::Result<float> Alloc::f32() {
  return u32().map([](std::uint32_t v) { return std::bit_cast<float>(v); });
}

bytes::Result<math::Vec3> Alloc::vec3() {
  math::Vec3 v;
  for (int i = 0; i < 3; ++i) {
    v[i] = BV_TRY(f32());
  }
  return v;
}

bytes::Result<Bounds> Alloc::bounds() {
  const auto min = BV_TRY(vec3());
  const auto max = BV_TRY(vec3());
  return Bounds{min, max};
}

// Four 16-bit words, each taken as signed and scaled by 1/32767: 0x7FFF gives 1.0, 0x8001 gives
// -1.0, and 0x8000 falls just below -1. The result is not normalised here.
bytes::Result<math::Quat> Alloc::quat16() {
  float v[4];
  for (float& c : v) {
    const auto raw = BV_TRY(u16());
    c = static_cast<float>(static_cast<std::int16_t>(raw)) / 32767.0f;
  }
  return math::Quat{v[0], v[1], v[2], v[3]};
}

// A count is read as signed, so 0xFFFFFFFF is -1 and fails. The upper limit is the size of all
// three streams together, not what is left of one: with 100 bytes in total, 100 passes and 101
// fails. Callers multiply the result in 64 bits, where a value below 2^31 leaves ample room.
bytes::Result<std::uint32_t> Alloc::count(std::string_view name) {
  const auto raw = BV_TRY(u32());
  const auto value = static_cast<std::int32_t>(raw);
  if (value < 0 || static_cast<std::uint64_t>(value) > total_) {
    return tl::unexpected(bytes::error("implausible {} count {}", name, value));
  }
  return static_cast<std::uint32_t>(value);
}

// Each stream holds the running number cut to its own width: for 300 the words must be 300, 300
// and 44. All three are read before the comparison, so the error can show them together. The
// position is already past the 32-bit word, hence the -1 in the message.
bytes::Result<void> Alloc::check_guard(std::string_view name) {
  const auto a = BV_TRY(u32());
  const auto b = BV_TRY(u16());
  const auto c = BV_TRY(u8());
  const std::uint32_t k = checkpoint_;
  if (a != k || b != (k & 0xFFFF) || c != (k & 0xFF)) {
    return tl::unexpected(bytes::error("checkpoint {} ({}) mismatch: got {}/{}/{} at 32-bit word {}", k,
                                       name, a, b, c, s32_.position() / 4 - 1));
  }
  // Advances only after a match, so guards must be checked once each and in stored order.
  ++checkpoint_;
  return {};
}

// Data copied from a parent uses up no stream bytes, so the stream length cannot limit it; this
// running budget does. A refused charge leaves the budget as it was, and comparing first keeps the
// unsigned subtraction from wrapping.
bytes::Result<void> Alloc::charge_shared(std::uint64_t bytes) {
  if (bytes > shared_left_) return tl::unexpected(bytes::error("shared data exceeds {} bytes in total", kSharedBudget));
  shared_left_ -= bytes;
  return {};
}

bytes::Result<void> Alloc::charge_records(std::uint64_t bytes) {
  if (bytes > records_left_) {
    // The message computes the full budget again because records_left_ has already been reduced by
    // earlier charges.
    return tl::unexpected(bytes::error("records exceed {} bytes of memory in total", record_budget(total_)));
  }
  records_left_ -= bytes;
  return {};
}

bytes::Result<void> Alloc::skip32(std::uint64_t n) {
  const std::size_t rem = s32_.remaining();
  // Dividing the remainder avoids a product that could wrap. With 10 bytes left, 2 words can be
  // skipped and 3 fail, without moving the cursor.
  if (n > rem / 4) return tl::unexpected(in_stream("32-bit stream", bytes::end_of_file(s32_.position())));
  return s32_.skip(static_cast<std::size_t>(n * 4));
}

bytes::Result<void> Alloc::skip16(std::uint64_t n) {
  const std::size_t rem = s16_.remaining();
  if (n > rem / 2) return tl::unexpected(in_stream("16-bit stream", bytes::end_of_file(s16_.position())));
  return s16_.skip(static_cast<std::size_t>(n * 2));
}

bytes::Result<std::span<const std::uint8_t>> Alloc::take_words(bytes::Reader& stream, const char* name,
                                                                std::uint64_t words, std::size_t width) {
  // Whole words only: with 10 bytes left and a width of 4, two fit. A request for three moves the
  // cursor by 8 bytes and reports the end of file there.
  const std::size_t fit = stream.remaining() / width;
  if (words > fit) {
    // As a value-by-value read would: the values that fit are consumed, the next one fails.
    const std::size_t consumed = fit * width;
    BV_TRY(stream.skip(consumed));
    return tl::unexpected(in_stream(name, bytes::end_of_file(stream.position())));
  }
  // The words are known to fit, so neither the cast nor the product can overflow.
  return stream.take(static_cast<std::size_t>(words) * width);
}

namespace {

// Little-endian words of a slice into `out`, which holds words.size() / sizeof(Word) words.
template <typename Word>
void load_words(std::span<const std::uint8_t> bytes, Word* out) {
  if constexpr (std::endian::native == std::endian::little) {
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < bytes.size() / sizeof(Word); ++i) {
      Word v = 0;
      // The first byte is the lowest: 34 12 becomes 0x1234.
      for (std::size_t k = 0; k < sizeof(Word); ++k) v |= static_cast<Word>(Word{bytes[i * sizeof(Word) + k]} << (8 * k));
      out[i] = v;
    }
  }
}

// The words of a slice as floats.
std::vector<float> load_floats(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  load_words(bytes, words.data());
  std::vector<float> out(words.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::bit_cast<float>(words[i]);
  return out;
}

}  // namespace

bytes::Result<std::vector<std::uint32_t>> Alloc::u32s(std::uint64_t n) {
  const auto bytes = BV_TRY(take_words(s32_, "32-bit stream", n, 4));
  std::vector<std::uint32_t> out(bytes.size() / 4);
  load_words(bytes, out.data());
  return out;
}

bytes::Result<std::vector<std::uint16_t>> Alloc::u16s(std::uint64_t n) {
  const auto bytes = BV_TRY(take_words(s16_, "16-bit stream", n, 2));
  std::vector<std::uint16_t> out(bytes.size() / 2);
  load_words(bytes, out.data());
  return out;
}

bytes::Result<std::vector<std::uint8_t>> Alloc::u8s(std::uint64_t n) {
  const auto bytes = BV_TRY(take_words(s8_, "8-bit stream", n, 1));
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

bytes::Result<std::vector<float>> Alloc::f32s(std::uint64_t n) {
  const auto bytes = BV_TRY(take_words(s32_, "32-bit stream", n, 4));
  return load_floats(bytes);
}

bytes::Result<std::vector<math::Vec2>> Alloc::vec2s(std::uint64_t n) {
  // A count beyond the stream fails before the product could wrap.
  const auto bytes = BV_TRY(take_words(s32_, "32-bit stream", n > s32_.remaining() ? n : 2 * n, 4));
  const std::vector<float> f = load_floats(bytes);
  std::vector<math::Vec2> out(f.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = math::Vec2{f[2 * i], f[2 * i + 1]};
  return out;
}

bytes::Result<std::vector<math::Vec3>> Alloc::vec3s(std::uint64_t n) {
  // If n alone exceeds the bytes left, n words cannot fit either, so passing n unmultiplied still
  // fails. With 24 bytes left, n = 2 asks for 6 words and takes them all.
  const auto bytes = BV_TRY(take_words(s32_, "32-bit stream", n > s32_.remaining() ? n : 3 * n, 4));
  const std::vector<float> f = load_floats(bytes);
  std::vector<math::Vec3> out(f.size() / 3);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = math::Vec3{f[3 * i], f[3 * i + 1], f[3 * i + 2]};
  return out;
}

bytes::Result<std::vector<math::Quat>> Alloc::quat16s(std::uint64_t n) {
  const auto bytes = BV_TRY(take_words(s16_, "16-bit stream", n > s16_.remaining() ? n : 4 * n, 2));
  std::vector<std::uint16_t> words(bytes.size() / 2);
  load_words(bytes, words.data());
  std::vector<math::Quat> out(words.size() / 4);
  // Must use the same scale as quat16, so that single and bulk reads of the same words agree.
  const auto component = [&](std::size_t i) { return static_cast<float>(static_cast<std::int16_t>(words[i])) / 32767.0f; };
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = math::Quat{component(4 * i), component(4 * i + 1), component(4 * i + 2), component(4 * i + 3)};
  }
  return out;
}

}  // namespace bv_assets::dts
