#include "bv_assets/bytes.hpp"

#include <bit>
#include <cstring>

namespace bv_assets::bytes {

Error end_of_file(std::size_t position) {
  return error("unexpected end of file at {:#x}", position);
}

Result<std::span<const std::uint8_t>> Reader::take(std::size_t n) {
  if (n > remaining()) return tl::unexpected(end_of_file(pos_));
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

Result<void> Reader::skip(std::size_t n) {
  if (n > remaining()) return tl::unexpected(end_of_file(pos_));
  pos_ += n;
  return {};
}

Result<std::uint8_t> Reader::u8() {
  if (remaining() < 1) return tl::unexpected(end_of_file(pos_));
  return data_[pos_++];
}

Result<std::uint16_t> Reader::u16() {
  if (remaining() < 2) return tl::unexpected(end_of_file(pos_));
  const auto v = static_cast<std::uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

Result<std::int16_t> Reader::i16() {
  return u16().map([](std::uint16_t v) { return static_cast<std::int16_t>(v); });
}

Result<std::uint32_t> Reader::u32() {
  if (remaining() < 4) return tl::unexpected(end_of_file(pos_));
  const auto v = static_cast<std::uint32_t>(data_[pos_]) |
                 (static_cast<std::uint32_t>(data_[pos_ + 1]) << 8) |
                 (static_cast<std::uint32_t>(data_[pos_ + 2]) << 16) |
                 (static_cast<std::uint32_t>(data_[pos_ + 3]) << 24);
  pos_ += 4;
  return v;
}

Result<std::int32_t> Reader::i32() {
  return u32().map([](std::uint32_t v) { return static_cast<std::int32_t>(v); });
}

Result<float> Reader::f32() {
  return u32().map([](std::uint32_t v) { return std::bit_cast<float>(v); });
}

void Writer::u16(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Writer::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

void Writer::append(std::string_view bytes) {
  out_.insert(out_.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
              reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
}

}  // namespace bv_assets::bytes
