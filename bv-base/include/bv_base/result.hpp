// Propagation of tl::expected results: one macro in place of the hand-written
// "if (!x) return tl::unexpected(x.error());" after every step of a reader.
#pragma once

#include <utility>

#include <tl/expected.hpp>

namespace bv_base::result::detail {

template <typename T, typename E>
T value_of(tl::expected<T, E>&& r) {
  return std::move(*r);
}

template <typename E>
void value_of(tl::expected<void, E>&&) {}

}  // namespace bv_base::result::detail

// BV_TRY(expr): evaluates `expr`, a tl::expected, once. When it holds an error, the enclosing
// function returns tl::unexpected(that error) at once, so the function's own expected type must
// accept the error type. Otherwise the macro's value is the held value, moved out (nothing for
// an expected<void>):
//
//   const std::uint16_t version = BV_TRY(r.u16());
//   BV_TRY(a.check_guard("mesh end"));
//
// It is a GNU statement expression, which g++ and clang both build; __extension__ keeps
// -Wpedantic quiet. Inside a lambda it returns from the lambda.
//
// Use it as a whole initialiser or statement, never beside other arguments of one call or
// braced list: returning out of a statement expression skips the destructors of what that list
// has already built (a moved-in string or box leaks). Take the value into a local first.
#define BV_TRY(...)                                                                        \
  __extension__({                                                                          \
    auto bv_try_result_ = (__VA_ARGS__);                                                   \
    if (!bv_try_result_) return ::tl::unexpected(std::move(bv_try_result_).error());       \
    ::bv_base::result::detail::value_of(std::move(bv_try_result_));                        \
  })
