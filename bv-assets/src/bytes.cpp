/*
 * Appends fixed-width integers, floats and raw text to the writer's buffer, lowest byte first on
 * any host.
 */
#include "bv_assets/bytes.hpp"

#include <bit>
#include <cstring>

namespace bv_assets::bytes {

Error end_of_file(std::size_t position) {
  // The position is shown in hexadecimal with its prefix, so 26 reads as 0x1a.
  return error("unexpected end of file at {:#x}", position);
}

void Writer::u16(std::uint16_t v) {
  out_.push_back(static_cast<std::uint8_t>(v));
  out_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Writer::u32(std::uint32_t v) {
  // 0x11223344 goes out as 44 33 22 11.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

void Writer::append(std::string_view bytes) {
  out_.insert(out_.end(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
              reinterpret_cast<const std::uint8_t*>(bytes.data()) + bytes.size());
}

}  // namespace bv_assets::bytes
