// The one error type of the audio library: a message text whose display is that text.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <tl/expected.hpp>

namespace bv_audio {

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

template <typename... Args>
Error error(fmt::format_string<Args...> format, Args&&... args) {
  return Error(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace bv_audio

template <>
struct fmt::formatter<bv_audio::Error> : fmt::formatter<std::string> {
  auto format(const bv_audio::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.message, ctx);
  }
};
