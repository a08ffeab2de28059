// Widget ids: a stable 64-bit hash of an ordered list of parts (texts, unsigned integers, single
// bytes, other ids). The same parts give the same id on every frame and in every run; 0 is never
// an id, so 0 can mean "none".
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>

#include "bv_base/hash.hpp"

namespace bv_gui {

class Id;

namespace detail {

// FNV-1a over a tagged byte encoding of the parts, finished with a 64-bit mixer. Each part
// starts with a tag byte and texts carry their length, so ("ab", "c") and ("a", "bc") differ,
// and a text never collides with a number of the same bytes.
class IdHasher {
 public:
  void add(std::string_view text) noexcept;
  void add(std::uint64_t value) noexcept;
  void add_byte(std::uint8_t value) noexcept;
  void add_id(const Id& id) noexcept;
  std::uint64_t finish() const noexcept;

 private:
  void feed(std::uint8_t byte) noexcept;
  std::uint64_t state_ = bv_base::hash::kFnv64Offset;
};

template <typename T>
void add_part(IdHasher& h, const T& part) noexcept {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Id>) {
    h.add_id(part);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    h.add(std::string_view(part));
  } else if constexpr (std::is_same_v<U, std::uint8_t> || std::is_same_v<U, char>) {
    h.add_byte(static_cast<std::uint8_t>(part));
  } else if constexpr (std::is_enum_v<U>) {
    static_assert(sizeof(U) == 1, "enum parts are hashed as one byte");
    h.add_byte(static_cast<std::uint8_t>(part));
  } else {
    static_assert(std::is_integral_v<U> && !std::is_same_v<U, bool>, "unsupported id part");
    h.add(static_cast<std::uint64_t>(part));
  }
}

}  // namespace detail

class Id {
 public:
  constexpr Id() noexcept = default;
  static constexpr Id none() noexcept { return Id(); }
  // An id taken as it is (a fixed id of the program's own, or one stored earlier); 0 is none.
  static constexpr Id from_value(std::uint64_t value) noexcept { return Id(value); }

  // The id of the parts, in order: texts, unsigned or signed integers (as 64-bit), one-byte
  // values (std::uint8_t, char or one-byte enums) and ids.
  template <typename... Parts>
  static Id of(const Parts&... parts) noexcept {
    detail::IdHasher h;
    (detail::add_part(h, parts), ...);
    return Id(h.finish());
  }
  // A child id: this id followed by the parts.
  template <typename... Parts>
  Id with(const Parts&... parts) const noexcept {
    return of(*this, parts...);
  }

  constexpr std::uint64_t value() const noexcept { return value_; }
  constexpr bool is_none() const noexcept { return value_ == 0; }
  friend constexpr bool operator==(const Id&, const Id&) = default;

 private:
  constexpr explicit Id(std::uint64_t value) noexcept : value_(value) {}
  std::uint64_t value_ = 0;
};

}  // namespace bv_gui

template <>
struct std::hash<bv_gui::Id> {
  std::size_t operator()(const bv_gui::Id& id) const noexcept { return id.value(); }
};
