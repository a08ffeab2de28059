// Run-time tuning read from declared definitions, driven by the record tables.
//
// A declared definition reaches the run time as text pairs under the keys of its record's
// table (data/record.hpp). A tuning struct says what one reader makes of them: one member per
// key it reads, whose initialiser is the value used when the key is missing from the definition
// and its parents. Its table binds each member to the record field whose key it reads, so each
// key is written only in the record's table and each default only at its member:
//
//   struct TankMiscTuning {
//     std::int32_t boost_ticks = 5;
//     float bounce_static = 0.5f;
//
//     static constexpr auto tuning_fields() {
//       using namespace tuning;
//       using D = TankMiscDef;
//       using T = TankMiscTuning;
//       return FieldList{whole(&D::boost_ticks, &T::boost_ticks),
//                         number(&D::bounce_static, &T::bounce_static)};
//     }
//   };
//
// Binding a member to a field that is not in the record's table does not compile. When two
// readers of one key need different defaults, each has its own tuning struct.
//
// A present key is read by the legacy rule of its way (bv_base/legacy.hpp), so a present text
// that holds no number reads as 0, not as the default:
//   number(&D::f, &T::m)       float: legacy::atof_f32
//   whole(&D::f, &T::m)        std::int32_t: legacy::atoi
//   flag(&D::f, &T::m)         bool: legacy::flag
//   text(&D::f, &T::m)         std::string: the text as it is
//   filled_text(&D::f, &T::m)  std::string: the text, but an empty one keeps the default
//   extra_number("key", &T::m) float, for a key the record has no field for (it travels in
//                              the record's extra pairs); the only place that key is written
//   extra_whole, extra_flag, extra_text: the same for the other ways
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"
#include "bv_base/legacy.hpp"

namespace bv_assets::data::defs::tuning {

using rec::FieldList;

enum class Way : std::uint8_t { number, whole, flag, text, filled_text };

template <class T, class M>
struct Use {
  std::string_view key;
  M T::*member;
  Way way;
};

namespace detail {

// Never defined: reaching it while a table is evaluated at compile time is the error that
// reports a field missing from its record's table.
void field_not_in_record_table();

template <class R, class M>
constexpr std::string_view key_of(M R::*member) {
  std::string_view key;
  rec::apply(
      [&](const auto&... d) {
        (
            [&] {
              using D = std::remove_cvref_t<decltype(d)>;
              if constexpr (std::is_same_v<typename D::record_type, R> &&
                            std::is_same_v<typename D::member_type, M>) {
                if (d.member == member) key = d.key;
              }
            }(),
            ...);
      },
      R::record_fields());
  if (key.empty()) field_not_in_record_table();
  return key;
}

}  // namespace detail

// The key that the table of record R gives its member: `key<&TankDef::misc>` is "misc".
template <auto Member>
inline constexpr std::string_view key = detail::key_of(Member);

template <class R, class T>
constexpr Use<T, float> number(std::optional<Num> R::*field, float T::*member) {
  return {detail::key_of(field), member, Way::number};
}

template <class R, class T>
constexpr Use<T, std::int32_t> whole(std::optional<Num> R::*field, std::int32_t T::*member) {
  return {detail::key_of(field), member, Way::whole};
}

template <class R, class T>
constexpr Use<T, bool> flag(std::optional<Num> R::*field, bool T::*member) {
  return {detail::key_of(field), member, Way::flag};
}

template <class R, class T>
constexpr Use<T, std::string> text(std::optional<std::string> R::*field, std::string T::*member) {
  return {detail::key_of(field), member, Way::text};
}

template <class R, class T>
constexpr Use<T, std::string> filled_text(std::optional<std::string> R::*field,
                                          std::string T::*member) {
  return {detail::key_of(field), member, Way::filled_text};
}

template <class T>
constexpr Use<T, float> extra_number(std::string_view key, float T::*member) {
  return {key, member, Way::number};
}

template <class T>
constexpr Use<T, std::int32_t> extra_whole(std::string_view key, std::int32_t T::*member) {
  return {key, member, Way::whole};
}

template <class T>
constexpr Use<T, bool> extra_flag(std::string_view key, bool T::*member) {
  return {key, member, Way::flag};
}

template <class T>
constexpr Use<T, std::string> extra_text(std::string_view key, std::string T::*member) {
  return {key, member, Way::text};
}

// The table of T, evaluated once at compile time.
template <class T>
inline constexpr auto uses = T::tuning_fields();

// The keys T reads, in table order.
template <class T>
inline constexpr auto keys = [] {
  constexpr std::size_t n = rec::size_v<decltype(uses<T>)>;
  std::array<std::string_view, n> out{};
  std::size_t i = 0;
  rec::apply([&](const auto&... u) { ((out[i++] = u.key), ...); }, uses<T>);
  return out;
}();

namespace detail {

template <class T, class M>
void take(T& out, const Use<T, M>& use, std::optional<std::string_view> value) {
  if (!value) return;
  M& m = out.*(use.member);
  if constexpr (std::is_same_v<M, float>) {
    m = bv_base::legacy::atof_f32(*value);
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    m = bv_base::legacy::atoi(*value);
  } else if constexpr (std::is_same_v<M, bool>) {
    m = bv_base::legacy::flag(*value);
  } else {
    static_assert(std::is_same_v<M, std::string>);
    if (use.way == Way::filled_text && value->empty()) return;
    m = std::string(*value);
  }
}

}  // namespace detail

// Reads every key of T's table from `source` into `out`; a missing key leaves its member as it
// is. `source.get(key)` gives the definition's value for a key (keys compared ignoring ASCII
// case), or none when it has none.
template <class T, class Source>
void read(T& out, const Source& source) {
  rec::apply([&](const auto&... u) { (detail::take(out, u, source.get(u.key)), ...); }, uses<T>);
}

// T with its defaults, then every key of its table read from `source`.
template <class T, class Source>
T read(const Source& source) {
  T out{};
  read(out, source);
  return out;
}

}  // namespace bv_assets::data::defs::tuning
