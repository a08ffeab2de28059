#include "bv_assets/dts/alloc.hpp"

#include <bit>

#include "bv_base/result.hpp"

namespace bv_assets::dts {

namespace {

bytes::Error in_stream(const char* stream, const bytes::Error& e) {
  return bytes::error("{}: {}", stream, e.text());
}

}  // namespace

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

bytes::Result<math::Quat> Alloc::quat16() {
  float v[4];
  for (float& c : v) {
    const auto raw = BV_TRY(u16());
    c = static_cast<float>(static_cast<std::int16_t>(raw)) / 32767.0f;
  }
  return math::Quat{v[0], v[1], v[2], v[3]};
}

bytes::Result<std::uint32_t> Alloc::count(std::string_view name) {
  const auto raw = BV_TRY(u32());
  const auto value = static_cast<std::int32_t>(raw);
  if (value < 0 || static_cast<std::uint64_t>(value) > total_) {
    return tl::unexpected(bytes::error("implausible {} count {}", name, value));
  }
  return static_cast<std::uint32_t>(value);
}

bytes::Result<void> Alloc::check_guard(std::string_view name) {
  const auto a = BV_TRY(u32());
  const auto b = BV_TRY(u16());
  const auto c = BV_TRY(u8());
  const std::uint32_t k = checkpoint_;
  if (a != k || b != (k & 0xFFFF) || c != (k & 0xFF)) {
    return tl::unexpected(bytes::error("checkpoint {} ({}) mismatch: got {}/{}/{} at 32-bit word {}", k,
                                       name, a, b, c, s32_.position() / 4 - 1));
  }
  ++checkpoint_;
  return {};
}

bytes::Result<void> Alloc::charge_shared(std::uint64_t bytes) {
  if (bytes > shared_left_) return tl::unexpected(bytes::error("shared data exceeds {} bytes in total", kSharedBudget));
  shared_left_ -= bytes;
  return {};
}

bytes::Result<void> Alloc::charge_records(std::uint64_t bytes) {
  if (bytes > records_left_) {
    return tl::unexpected(bytes::error("records exceed {} bytes of memory in total", record_budget(total_)));
  }
  records_left_ -= bytes;
  return {};
}

bytes::Result<void> Alloc::skip32(std::uint64_t n) {
  const std::size_t rem = s32_.remaining();
  if (n > rem / 4) return tl::unexpected(in_stream("32-bit stream", bytes::end_of_file(s32_.position())));
  return s32_.skip(static_cast<std::size_t>(n * 4));
}

bytes::Result<void> Alloc::skip16(std::uint64_t n) {
  const std::size_t rem = s16_.remaining();
  if (n > rem / 2) return tl::unexpected(in_stream("16-bit stream", bytes::end_of_file(s16_.position())));
  return s16_.skip(static_cast<std::size_t>(n * 2));
}

bytes::Result<std::vector<std::uint32_t>> Alloc::u32s(std::uint64_t n) {
  std::vector<std::uint32_t> out;
  out.reserve(reserve_hint(n, s32_.remaining(), 4));
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto v = BV_TRY(u32());
    out.push_back(v);
  }
  return out;
}

bytes::Result<std::vector<math::Vec2>> Alloc::vec2s(std::uint64_t n) {
  std::vector<math::Vec2> out;
  out.reserve(reserve_hint(n, s32_.remaining(), 8));
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto x = BV_TRY(f32());
    const auto y = BV_TRY(f32());
    out.push_back({x, y});
  }
  return out;
}

bytes::Result<std::vector<math::Vec3>> Alloc::vec3s(std::uint64_t n) {
  std::vector<math::Vec3> out;
  out.reserve(reserve_hint(n, s32_.remaining(), 12));
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto v = BV_TRY(vec3());
    out.push_back(v);
  }
  return out;
}

}  // namespace bv_assets::dts
