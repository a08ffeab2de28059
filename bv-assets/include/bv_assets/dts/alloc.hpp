// Reader of a shape body's three interleaved value streams (32-bit, 16-bit, 8-bit), each read
// strictly in order, with numbered checkpoints that every stream carries at the same places.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bv_assets/bytes.hpp"
#include "bv_assets/math.hpp"

namespace bv_assets::dts {

// Box: minimum corner, then maximum corner.
struct Bounds {
  math::Vec3 min;
  math::Vec3 max;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

class Alloc {
 public:
  Alloc(std::span<const std::uint8_t> stream32, std::span<const std::uint8_t> stream16,
        std::span<const std::uint8_t> stream8) noexcept;

  [[nodiscard]] bytes::Result<std::uint32_t> u32();
  [[nodiscard]] bytes::Result<std::uint16_t> u16();
  [[nodiscard]] bytes::Result<std::uint8_t> u8();
  [[nodiscard]] bytes::Result<float> f32();
  [[nodiscard]] bytes::Result<math::Vec3> vec3();
  [[nodiscard]] bytes::Result<Bounds> bounds();
  // Four signed 16-bit values divided by 32767 (x, y, z, w); not normalised.
  [[nodiscard]] bytes::Result<math::Quat> quat16();

  // A 32-bit value taken as signed; fails with "implausible {name} count {value}" when it is
  // negative or greater than the three streams' total length in bytes.
  [[nodiscard]] bytes::Result<std::uint32_t> count(std::string_view name);
  // One value from each stream; they must equal k, k mod 65536 and k mod 256 for the
  // checkpoint counter k, which then grows by one.
  [[nodiscard]] bytes::Result<void> check_guard(std::string_view name);

  [[nodiscard]] bytes::Result<void> skip32(std::uint64_t n);
  [[nodiscard]] bytes::Result<void> skip16(std::uint64_t n);

  // n consecutive values read as a whole: one bounds check for the array, then a bulk copy.
  // When they do not all fit, the error and the stream position are those of reading them one
  // by one: the end of file at the first value that does not fit.
  [[nodiscard]] bytes::Result<std::vector<std::uint32_t>> u32s(std::uint64_t n);
  [[nodiscard]] bytes::Result<std::vector<std::uint16_t>> u16s(std::uint64_t n);
  [[nodiscard]] bytes::Result<std::vector<std::uint8_t>> u8s(std::uint64_t n);
  [[nodiscard]] bytes::Result<std::vector<float>> f32s(std::uint64_t n);
  [[nodiscard]] bytes::Result<std::vector<math::Vec2>> vec2s(std::uint64_t n);
  [[nodiscard]] bytes::Result<std::vector<math::Vec3>> vec3s(std::uint64_t n);
  [[nodiscard]] bytes::Result<std::vector<math::Quat>> quat16s(std::uint64_t n);

  // Meshes copy the arrays they share with a parent. The copies of one parse count against a
  // budget, so a damaged file whose meshes all share one large parent cannot make the copies
  // grow far beyond the file; past it, fails with "shared data exceeds {} bytes in total".
  static constexpr std::uint64_t kSharedBudget = std::uint64_t{256} << 20;
  [[nodiscard]] bytes::Result<void> charge_shared(std::uint64_t bytes);

  // Records that take far more memory than the file bytes they come from (a null mesh is one
  // word of the file and a whole Mesh in memory, an empty name one byte and a whole string, a
  // set bit one bit and a whole index) count against a budget that grows with the body, so a
  // crafted file cannot take memory far beyond its own size; past it, fails with "records
  // exceed {} bytes of memory in total".
  static constexpr std::uint64_t kRecordFloor = std::uint64_t{8} << 20;
  static constexpr std::uint64_t kRecordBytesPerBodyByte = 4;
  static constexpr std::uint64_t record_budget(std::uint64_t body_bytes) noexcept {
    return kRecordFloor + kRecordBytesPerBodyByte * body_bytes;
  }
  [[nodiscard]] bytes::Result<void> charge_records(std::uint64_t bytes);
  std::uint64_t records_left() const noexcept { return records_left_; }

  std::size_t remaining32() const noexcept { return s32_.remaining(); }
  std::size_t remaining16() const noexcept { return s16_.remaining(); }
  std::size_t remaining8() const noexcept { return s8_.remaining(); }
  std::uint32_t checkpoint_count() const noexcept { return checkpoint_; }

 private:
  // The next `words` values of `width` bytes of a stream as one slice, or the error of the
  // first value that does not fit (the stream then stands before it).
  [[nodiscard]] static bytes::Result<std::span<const std::uint8_t>> take_words(bytes::Reader& stream, const char* name,
                                                                                std::uint64_t words, std::size_t width);

  bytes::Reader s32_;
  bytes::Reader s16_;
  bytes::Reader s8_;
  std::uint64_t total_ = 0;
  std::uint32_t checkpoint_ = 0;
  std::uint64_t shared_left_ = kSharedBudget;
  std::uint64_t records_left_ = 0;
};

// Entries to reserve for a list of `count` entries of at least `min_size` bytes each, when only
// `remaining` bytes can still hold them: a damaged count never reserves more than the data.
constexpr std::size_t reserve_hint(std::uint64_t count, std::size_t remaining, std::size_t min_size) noexcept {
  const std::uint64_t fit = min_size == 0 ? count : remaining / min_size;
  return static_cast<std::size_t>(count < fit ? count : fit);
}

}  // namespace bv_assets::dts
