// The one decode error of every network decoder (datagrams, bit streams, texts, moves, and the
// gameplay and session messages built on them). Errors are values; nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace bv_net::error {

struct DecodeError {
  enum class Kind : std::uint8_t {
    End,          // ran past the end of the data; `needed` says how many bytes the read wanted
    UnknownKind,  // a datagram kind byte above 9; `value` holds it
    BadMagic,     // a wrong 4-byte magic
    TooLong,      // a length above its limit
    Unpadded,     // a request shorter than its padded size
    Invalid,      // every other malformation; `text` says which
  };

  Kind kind = Kind::End;
  std::uint64_t needed = 0;  // End: bytes the failed read needed (bit reads report 0)
  std::uint8_t value = 0;    // UnknownKind: the offending kind byte
  const char* text = "";     // Invalid: a short static text such as "varint too long"

  static constexpr DecodeError end(std::uint64_t needed_bytes = 0) {
    return DecodeError{Kind::End, needed_bytes, 0, ""};
  }
  static constexpr DecodeError unknown_kind(std::uint8_t kind_byte) {
    return DecodeError{Kind::UnknownKind, 0, kind_byte, ""};
  }
  static constexpr DecodeError bad_magic() { return DecodeError{Kind::BadMagic, 0, 0, ""}; }
  static constexpr DecodeError too_long() { return DecodeError{Kind::TooLong, 0, 0, ""}; }
  static constexpr DecodeError unpadded() { return DecodeError{Kind::Unpadded, 0, 0, ""}; }
  static constexpr DecodeError invalid(const char* what) {
    return DecodeError{Kind::Invalid, 0, 0, what};
  }

  bool is_invalid(std::string_view what) const { return kind == Kind::Invalid && what == text; }

  // Display text, e.g. "end of data (needed 8 bytes)", "varint too long".
  std::string message() const;

  friend bool operator==(const DecodeError& a, const DecodeError& b);
};

template <typename T>
using Decoded = tl::expected<T, DecodeError>;

}  // namespace bv_net::error
