// Bounds-checked little-endian reading of Brimvale's binary art formats.
//
// Every read compares against the bytes that remain (the byte cursor of bv_base); a short read
// fails with "unexpected end of file at 0x{position before the read}" and leaves the position
// unchanged.
#pragma once

#include <bv_base/bytes.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace bv_assets::bytes {

// One message text; its display form is that text. The file formats report all their
// failures in this type.
struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}

  const std::string& text() const noexcept { return message; }
  friend bool operator==(const Error&, const Error&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.message; }
};

template <typename T>
using Result = tl::expected<T, Error>;

// "unexpected end of file at 0x1f"
Error end_of_file(std::size_t position);

// Builds an Error from a format string.
template <typename... Args>
Error error(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

// Reads a borrowed byte slice from position 0 onwards: the byte cursor with this format's
// error, which names the position before the failed read.
class Reader {
 public:
  Reader() = default;
  explicit Reader(std::span<const std::uint8_t> data) noexcept : cursor_(data) {}

  std::size_t position() const noexcept { return cursor_.position(); }
  std::size_t size() const noexcept { return cursor_.size(); }
  std::size_t remaining() const noexcept { return cursor_.remaining(); }

  [[nodiscard]] Result<std::uint8_t> u8() { return checked(cursor_.u8()); }
  [[nodiscard]] Result<std::uint16_t> u16() { return checked(cursor_.u16()); }
  [[nodiscard]] Result<std::int16_t> i16() { return checked(cursor_.i16()); }
  [[nodiscard]] Result<std::uint32_t> u32() { return checked(cursor_.u32()); }
  [[nodiscard]] Result<std::int32_t> i32() { return checked(cursor_.i32()); }
  [[nodiscard]] Result<float> f32() { return checked(cursor_.f32()); }
  // The next n bytes as a sub-slice of the input.
  [[nodiscard]] Result<std::span<const std::uint8_t>> take(std::size_t n) { return checked(cursor_.take(n)); }
  // Advances by n bytes.
  [[nodiscard]] Result<void> skip(std::size_t n) {
    if (!cursor_.skip(n)) return tl::unexpected(end_of_file(cursor_.position()));
    return {};
  }

 private:
  template <typename T>
  [[nodiscard]] Result<T> checked(std::optional<T> value) const {
    if (!value) return tl::unexpected(end_of_file(cursor_.position()));
    return *value;
  }

  bv_base::bytes::Cursor cursor_;
};

// Appends little-endian values; the writing half of the formats (terrain files, test shapes).
class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void f32(float v);
  void append(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
  void append(std::string_view bytes);

  std::size_t size() const noexcept { return out_.size(); }
  const std::vector<std::uint8_t>& bytes() const& noexcept { return out_; }
  std::vector<std::uint8_t> take() && { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

}  // namespace bv_assets::bytes

template <>
struct fmt::formatter<bv_assets::bytes::Error> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const bv_assets::bytes::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
