// A bounded little-endian byte cursor over a borrowed slice.
//
// Every read compares against the bytes that remain; a short read gives nothing and leaves the
// position where it was, so the caller can report the position before the read. The readers of
// file formats and of datagrams wrap it with their own error types.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace bv_base::bytes {

// The little-endian number in the sizeof(U) bytes at `p`, which the caller has checked are
// there: one load on a little-endian host.
template <typename U>
U load_little(const std::uint8_t* p) noexcept {
  U v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof(U));
  } else {
    for (std::size_t i = sizeof(U); i-- > 0;) v = static_cast<U>((v << 8) | p[i]);
  }
  return v;
}

class Cursor {
 public:
  Cursor() = default;
  explicit Cursor(std::span<const std::uint8_t> data) noexcept : data_(data) {}

  std::size_t position() const noexcept { return pos_; }
  std::size_t size() const noexcept { return data_.size(); }
  std::size_t remaining() const noexcept { return data_.size() - pos_; }
  // The bytes not read yet.
  std::span<const std::uint8_t> rest() const noexcept { return data_.subspan(pos_); }

  // The next n bytes as a sub-slice of the input.
  std::optional<std::span<const std::uint8_t>> take(std::size_t n) noexcept {
    if (n > remaining()) return std::nullopt;
    const auto out = data_.subspan(pos_, n);
    pos_ += n;
    return out;
  }

  // Advances by n bytes; false (and no move) when fewer remain.
  bool skip(std::size_t n) noexcept {
    if (n > remaining()) return false;
    pos_ += n;
    return true;
  }

  std::optional<std::uint8_t> u8() noexcept {
    if (remaining() < 1) return std::nullopt;
    return data_[pos_++];
  }
  std::optional<std::uint16_t> u16() noexcept { return little<std::uint16_t>(); }
  std::optional<std::uint32_t> u32() noexcept { return little<std::uint32_t>(); }
  std::optional<std::uint64_t> u64() noexcept { return little<std::uint64_t>(); }
  std::optional<std::int16_t> i16() noexcept { return signed_of<std::int16_t>(u16()); }
  std::optional<std::int32_t> i32() noexcept { return signed_of<std::int32_t>(u32()); }
  std::optional<float> f32() noexcept {
    const auto v = u32();
    if (!v) return std::nullopt;
    return std::bit_cast<float>(*v);
  }

 private:
  template <typename U>
  std::optional<U> little() noexcept {
    if (remaining() < sizeof(U)) return std::nullopt;
    const U v = load_little<U>(data_.data() + pos_);
    pos_ += sizeof(U);
    return v;
  }

  template <typename S, typename U>
  static std::optional<S> signed_of(std::optional<U> v) noexcept {
    if (!v) return std::nullopt;
    return static_cast<S>(*v);
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace bv_base::bytes
