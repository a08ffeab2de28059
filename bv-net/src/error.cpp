/*
 * Turns a decode failure into readable text and compares two failures. Both functions switch on
 * the kind and use just the field that goes with it: needed for End, value for UnknownKind, text
 * for Invalid.
 */
#include "bv_net/error.hpp"

#include <cstring>

#include <fmt/format.h>

namespace bv_net::error {

std::string DecodeError::message() const {
  switch (kind) {
    case Kind::End:
      if (needed == 0) return "end of data";
      return fmt::format("end of data (needed {} bytes)", needed);
    case Kind::UnknownKind:
      return fmt::format("unknown kind {}", value);
    case Kind::BadMagic:
      return "bad magic";
    case Kind::TooLong:
      return "too long";
    case Kind::Unpadded:
      return "unpadded";
    case Kind::Invalid:
      return text;
  }
  return "decode error";
}

bool operator==(const DecodeError& a, const DecodeError& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case DecodeError::Kind::End:
      return a.needed == b.needed;
    case DecodeError::Kind::UnknownKind:
      return a.value == b.value;
    case DecodeError::Kind::Invalid:
      // Compares the characters, so equal texts stored at different addresses still match.
      return std::strcmp(a.text, b.text) == 0;
    default:
      return true;
  }
}

}  // namespace bv_net::error
