// Table-driven records: one generic implementation of the legacy conversions (`from_fields`,
// `to_fields`) and of the RON form, driven by a static table of field descriptors per record.
//
// Declaring a record
// ------------------
//   #include "bv_assets/data/record.hpp"
//
//   struct ExplosionDef {
//     std::string name;                      // written when not empty
//     std::optional<std::string> parent;     // written when set
//     std::optional<std::string> texture;    // typed fields: optional std::string, Num, Vec3
//     std::optional<Num> lifetime_ms;        //   or Vec4; matched by legacy field name
//     std::optional<Vec3> offset;
//     std::vector<Num> sizes;                // a list taking indexed legacy fields (see below)
//     Pairs extra;                           // what no typed field took
//
//     static constexpr std::string_view record_name = "ExplosionDef";
//     static constexpr auto record_fields() {
//       using namespace bv_assets::data::rec;
//       using R = ExplosionDef;
//       return FieldList{name_field(&R::name), parent_field(&R::parent),
//                         field("texture", &R::texture), field("lifetime_ms", &R::lifetime_ms),
//                         field("offset", &R::offset), list_field("sizes", &R::sizes),
//                         extra_field(&R::extra)};
//     }
//     bool operator==(const ExplosionDef&) const = default;
//   };
//
// That is all: then
//   data::from_fields<ExplosionDef>(name, parent, fields)   legacy fields -> record
//   data::to_fields(record)                                 record -> legacy fields
//   data::from_ron<std::vector<ExplosionDef>>(text), data::to_ron(header, value), ron::Codec<...>
// work for it, and it can be a case of an enum of records and an element of any list.
//
// The table's order is the declaration order: the order of the RON keys written, of the
// fields `to_fields` yields and of the key list in the unknown-key error.
//
// Descriptors (namespace rec)
// ---------------------------
//   name_field(&R::name)          std::string; the definition's name, never a legacy field.
//   parent_field(&R::parent)      std::optional<std::string>; never a legacy field.
//   field("key", &R::m [, flags]) any member type that has a ron::Codec. When the type is
//                                 std::optional of std::string, Num, Vec3 or Vec4 it is a typed
//                                 field: `from_fields` matches a legacy field of that name (ASCII
//                                 case-insensitive, empty index) through FieldType; anything
//                                 else (bool, integers, nested records, lists of records, enums
//                                 of records, Pairs, a group's children ...) is RON-only.
//   list_field("key", &R::m)      std::vector<Num> or std::vector<Vec4> (any std::vector<T> with
//                                 a FieldType<T>): a list that takes indexed legacy fields "key"
//                                 + index. An entry is placed when extra holds no key that begins
//                                 with the list's name and is longer, the index is a canonical
//                                 decimal not above the list's length (equal appends, lower
//                                 replaces) and the value is accepted; otherwise the list so far
//                                 moves to extra as key0, key1 ..., the list empties, and the
//                                 field goes to extra under its own key. `to_fields` gives the
//                                 entries with indexes "0", "1", ... at the list's place.
//   extra_field(&R::extra [, "key"])  Pairs; legacy fields no typed field took. Required for
//                                 from_fields (a Generic names it "fields").
//   Flags: rec::required (a missing key is an error; always written), rec::always (always
//   written, even when empty or unset; an unset optional then writes None), rec::non_empty
//   (an empty text or list read for the key is an error at its value).
//   By default a field is left out when "empty": empty text, unset optional, empty list or map,
//   false; numbers and other values are always written.
//
// A file record with required keys and RON-only kinds (no extra_field, so no legacy
// conversions; `data::Object<R>` is false for it):
//   struct PowerUpWeapon {
//     std::string projectile;
//     std::string sound;
//     std::optional<std::uint32_t> weight;
//     static constexpr std::string_view record_name = "PowerUpWeapon";
//     static constexpr auto record_fields() {
//       using namespace bv_assets::data::rec;
//       using R = PowerUpWeapon;
//       return FieldList{field("projectile", &R::projectile, required),
//                         field("sound", &R::sound, required), field("weight", &R::weight)};
//     }
//   };
//
// Record-level options (static members of the record, all optional):
//   static constexpr bool skip_unknown_keys = true;   // ignore unknown RON keys (import recipe)
//   static constexpr bool omit_when_empty = true;     // as a member of another record, left out
//                                                     // when none of its own fields is written
//
// Tuple records
// -------------
//   struct Resolution {
//     std::uint32_t width = 0, height = 0, depth = 0;
//     static constexpr std::string_view record_name = "Resolution";
//     static constexpr auto tuple_fields() {
//       using namespace bv_assets::data::rec;
//       return FieldList{&Resolution::width, &Resolution::height, &Resolution::depth};
//     }
//   };
// reads "(1280, 720, 32)" or "Resolution(1280, 720, 32)" (a given name must match, the count
// must be exact) and writes one line, with the name where the options write record names.
//
// A record without `parent_field` ignores the parent given to from_fields (a mission Group).
// A record holding a list of an enum that holds the record again (a Group's children) works:
// the types only need to be complete where the conversions are used.
//
// Enums of records
// ----------------
//   struct Def {
//     std::variant<SoundDescDef, SoundDef, /* ... */ Generic> value;
//     static constexpr std::array<std::string_view, 19> case_names{"SoundDescDef", "SoundDef",
//                                                                  /* ... */ "Other"};
//     bool operator==(const Def&) const = default;
//   };
// reads and writes `CaseName(key: value, ...)` (the record's fields directly in the case's
// parentheses); the case name matches exactly, and an unknown one fails with an error listing
// every case name in order. Every alternative must be a record.
//
// The same record type may stand in several cases (index-based throughout).
//
// Writing: data::to_ron(header, value) gives the definition/mission form;
// ron::write(value, ron::WriteOptions::user_file()) the user-file form (record names, four
// spaces, only the implicit_some line; records then carry `record_name`, enum cases their case
// name). A member of a type none of this covers gets a ron::Codec<T> specialisation (ron.hpp).
#pragma once

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <tl/expected.hpp>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/ron.hpp"
#include "bv_base/text.hpp"

namespace bv_assets::data {

namespace rec {

enum class Role : std::uint8_t { name, parent, typed, list, extra, plain };

enum Flags : unsigned { none = 0, required = 1, always = 2, non_empty = 4 };

// A table of descriptors: a fixed list of values of different types. Tables are written
// `return FieldList{...};`. It does what std::tuple would at a fraction of the compile cost: a
// std::tuple of fifty descriptors costs every file that includes its record seconds of
// constructor overload resolution, a FieldList one constructor call. The functions below also
// take a std::tuple.
template <std::size_t I, class T>
struct Slot {
  T value;
};

template <class Seq, class... T>
struct FieldSlots;

template <std::size_t... I, class... T>
struct FieldSlots<std::index_sequence<I...>, T...> : Slot<I, T>... {
  constexpr FieldSlots(const T&... v) : Slot<I, T>{v}... {}
};

template <class... T>
struct FieldList : FieldSlots<std::index_sequence_for<T...>, T...> {
  constexpr FieldList(const T&... v) : FieldSlots<std::index_sequence_for<T...>, T...>(v...) {}
};

template <std::size_t I, class T>
constexpr const T& get(const Slot<I, T>& slot) {
  return slot.value;
}
template <std::size_t I, class... T>
constexpr const auto& get(const std::tuple<T...>& t) {
  return std::get<I>(t);
}

template <class L>
struct list_size;
template <class... T>
struct list_size<FieldList<T...>> : std::integral_constant<std::size_t, sizeof...(T)> {};
template <class... T>
struct list_size<std::tuple<T...>> : std::integral_constant<std::size_t, sizeof...(T)> {};
// The number of entries of a FieldList or std::tuple.
template <class L>
inline constexpr std::size_t size_v = list_size<std::remove_cvref_t<L>>::value;

// f(entry...) over a FieldList or std::tuple, as std::apply.
template <class F, class L>
constexpr decltype(auto) apply(F&& f, const L& list) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> decltype(auto) {
    return f(rec::get<I>(list)...);
  }(std::make_index_sequence<size_v<L>>{});
}

template <class R, class M, Role RoleV>
struct Desc {
  using record_type = R;
  using member_type = M;
  static constexpr Role role = RoleV;
  std::string_view key;
  M R::*member;
  unsigned flags;
};

template <class M>
struct is_typed : std::false_type {};
template <>
struct is_typed<std::optional<std::string>> : std::true_type {};
template <>
struct is_typed<std::optional<Num>> : std::true_type {};
template <>
struct is_typed<std::optional<Vec3>> : std::true_type {};
template <>
struct is_typed<std::optional<Vec4>> : std::true_type {};

template <class R, class M>
constexpr auto field(std::string_view key, M R::*member, unsigned flags = none) {
  return Desc<R, M, is_typed<M>::value ? Role::typed : Role::plain>{key, member, flags};
}

template <class R>
constexpr auto name_field(std::string R::*member) {
  return Desc<R, std::string, Role::name>{"name", member, none};
}

template <class R>
constexpr auto parent_field(std::optional<std::string> R::*member) {
  return Desc<R, std::optional<std::string>, Role::parent>{"parent", member, none};
}

template <class R, class E>
constexpr auto list_field(std::string_view key, std::vector<E> R::*member, unsigned flags = none) {
  static_assert(requires(std::string_view t) { FieldType<E>::from_text(t); },
                "list_field needs a list of a legacy value kind (Num, Vec3, Vec4, std::string)");
  return Desc<R, std::vector<E>, Role::list>{key, member, flags};
}

template <class R>
constexpr auto extra_field(Pairs R::*member, std::string_view key = "extra") {
  return Desc<R, Pairs, Role::extra>{key, member, none};
}

}  // namespace rec

template <class R>
concept HasRecordFields = requires {
  R::record_fields();
  { R::record_name } -> std::convertible_to<std::string_view>;
};

// What the machinery knows of a record. By default it comes from the record's own
// `record_name`, `record_fields()` and optional `skip_unknown_keys`; a specialisation can give
// it for a type that cannot carry them (Generic below).
template <class R, class = void>
struct RecordInfo {
  static constexpr bool is_record = false;
  static constexpr bool omit_when_empty = false;
};

template <class R>
struct RecordInfo<R, std::enable_if_t<HasRecordFields<R>>> {
  static constexpr bool is_record = true;
  static constexpr std::string_view name = R::record_name;
  static constexpr auto fields() { return R::record_fields(); }
  static constexpr bool skip_unknown = [] {
    if constexpr (requires { R::skip_unknown_keys; }) {
      return static_cast<bool>(R::skip_unknown_keys);
    } else {
      return false;
    }
  }();
  static constexpr bool omit_when_empty = [] {
    if constexpr (requires { R::omit_when_empty; }) {
      return static_cast<bool>(R::omit_when_empty);
    } else {
      return false;
    }
  }();
};

template <>
struct RecordInfo<Generic> {
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "Generic";
  static constexpr bool skip_unknown = false;
  static constexpr bool omit_when_empty = false;
  static constexpr auto fields() {
    using R = Generic;
    return rec::FieldList{rec::field("class", &R::class_name, rec::required),
                      rec::name_field(&R::name), rec::parent_field(&R::parent),
                      rec::field("def", &R::def), rec::extra_field(&R::fields, "fields")};
  }
};

template <class R>
inline constexpr bool is_record_v = RecordInfo<R>::is_record;

template <class R>
concept TupleRecord = requires {
  R::tuple_fields();
  { R::record_name } -> std::convertible_to<std::string_view>;
};

template <class E>
concept RecordEnum = requires(E e) {
  E::case_names;
  e.value;
  requires std::variant_size_v<decltype(E::value)> == E::case_names.size();
};

namespace detail {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

template <class M>
bool is_empty_text_or_list(const M& m) {
  if constexpr (requires { m.empty(); }) {
    return m.empty();
  } else {
    return false;
  }
}

template <class R>
struct Table {
  static constexpr auto descs = RecordInfo<R>::fields();
  static constexpr std::size_t size = rec::size_v<decltype(descs)>;

  template <class F>
  static constexpr void each(F&& f) {
    rec::apply([&](const auto&... d) { (f(d), ...); }, descs);
  }

  static constexpr std::array<std::string_view, size> keys = [] {
    std::array<std::string_view, size> out{};
    std::size_t i = 0;
    each([&](const auto& d) { out[i++] = d.key; });
    return out;
  }();

  static constexpr std::array<unsigned, size> flags = [] {
    std::array<unsigned, size> out{};
    std::size_t i = 0;
    each([&](const auto& d) { out[i++] = d.flags; });
    return out;
  }();

  static constexpr std::size_t extra_index = [] {
    std::size_t found = npos;
    std::size_t i = 0;
    each([&](const auto& d) {
      if (std::remove_cvref_t<decltype(d)>::role == rec::Role::extra && found == npos) found = i;
      ++i;
    });
    return found;
  }();

  template <std::size_t I>
  static bool read_at(R& r, const ron::Node& n, ron::Reader& reader) {
    constexpr const auto& d = rec::get<I>(descs);
    using M = typename std::remove_cvref_t<decltype(d)>::member_type;
    if (!ron::Codec<M>::read(n, r.*(d.member), reader)) return false;
    if ((d.flags & rec::non_empty) && is_empty_text_or_list(r.*(d.member))) {
      return reader.fail(n, fmt::format("field `{}` is empty", d.key));
    }
    return true;
  }

  using ReadFn = bool (*)(R&, const ron::Node&, ron::Reader&);
  static constexpr std::array<ReadFn, size> readers =
      []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<ReadFn, size>{&read_at<I>...};
      }(std::make_index_sequence<size>{});

  // Index of `key` (exact match); the search starts at `hint`, since files usually give the
  // keys in declaration order.
  static std::size_t find(std::string_view key, std::size_t hint) {
    std::size_t i = hint < size ? hint : 0;
    for (std::size_t k = 0; k < size; ++k) {
      if (same_key(keys[i], key)) return i;
      if (++i == size) i = 0;
    }
    return npos;
  }

  // Keys are short: words compared inline beat a call of memcmp, which this search would make
  // per field. A key of 8 bytes or more is compared in words, the last one overlapping; one of
  // 4 to 7 bytes as two overlapping half words, so that its length costs no loop.
  static bool same_key(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8) {
      if (n >= 4) {
        const auto half = [](const char* p) {
          std::uint32_t w;
          std::memcpy(&w, p, 4);
          return w;
        };
        return half(a.data()) == half(b.data()) && half(a.data() + n - 4) == half(b.data() + n - 4);
      }
      for (std::size_t j = 0; j < n; ++j) {
        if (a[j] != b[j]) return false;
      }
      return true;
    }
    const auto word = [](const char* p) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    };
    for (std::size_t j = 0; j + 8 < n; j += 8) {
      if (word(a.data() + j) != word(b.data() + j)) return false;
    }
    return word(a.data() + n - 8) == word(b.data() + n - 8);
  }
};

// Error texts, shared by every record.
std::string unknown_field_message(std::string_view key, std::string_view record,
                                  std::span<const std::string_view> keys);
std::string unknown_case_message(std::string_view name, std::span<const std::string_view> names);

// The list rule of list_field, for one legacy field whose name matched the list.
bool canonical_index(std::string_view index, std::size_t& out);
bool has_longer_key(const Pairs& extra, std::string_view prefix);

template <class E>
void take_list_entry(std::string_view list_name, std::vector<E>& list, Pairs& extra,
                     const Field& f) {
  std::size_t index = 0;
  if (!has_longer_key(extra, list_name) && canonical_index(f.index, index) &&
      index <= list.size()) {
    if (auto value = FieldType<E>::from_text(f.value)) {
      if (index == list.size()) {
        list.push_back(std::move(*value));
      } else {
        list[index] = std::move(*value);
      }
      return;
    }
  }
  const std::string base = bv_base::text::ascii_lower(list_name);
  for (std::size_t i = 0; i < list.size(); ++i) {
    set_extra(extra, base + std::to_string(i), FieldType<E>::to_text(list[i]));
  }
  list.clear();
  set_extra(extra, f.key(), f.value);
}

template <class M>
bool is_unset(const M& m);

// Whether write_record would write no field of `v`.
template <class R>
bool writes_nothing(const R& v) {
  bool none = true;
  Table<R>::each([&](const auto& d) {
    if ((d.flags & (rec::required | rec::always)) || !is_unset(v.*(d.member))) none = false;
  });
  return none;
}

template <class M>
bool is_unset(const M& m) {
  if constexpr (std::is_same_v<M, bool>) {
    return !m;
  } else if constexpr (is_record_v<M> && RecordInfo<M>::omit_when_empty) {
    return writes_nothing(m);
  } else if constexpr (requires { m.has_value(); }) {
    return !m.has_value();
  } else if constexpr (requires { m.empty(); }) {
    return m.empty();
  } else {
    return false;
  }
}

template <class R>
bool read_record(const ron::Node& n, R& out, ron::Reader& r, bool check_name) {
  using T = Table<R>;
  constexpr std::string_view record = RecordInfo<R>::name;
  const bool empty_tuple = n.kind == ron::Kind::tuple && n.items().empty();
  if (n.kind != ron::Kind::record && !empty_tuple) {
    return r.expected(n, fmt::format("a record `{}`", record));
  }
  if (check_name && !n.name().empty() && n.name() != record) {
    return r.fail(n, fmt::format("expected a record `{}`, found `{}`", record, n.name()));
  }
  std::array<bool, T::size> seen{};
  std::size_t hint = 0;
  for (const auto& item : n.items()) {
    const std::size_t i = T::find(item.key(), hint);
    if (i == npos) {
      if constexpr (RecordInfo<R>::skip_unknown) {
        continue;
      } else {
        return r.fail_at_key(item, unknown_field_message(item.key(), record, T::keys));
      }
    }
    if (seen[i]) return r.fail_at_key(item, fmt::format("duplicate field `{}`", item.key()));
    seen[i] = true;
    hint = i + 1;
    if (!T::readers[i](out, item, r)) return false;
  }
  for (std::size_t i = 0; i < T::size; ++i) {
    if ((T::flags[i] & rec::required) && !seen[i]) {
      return r.fail(n, fmt::format("missing field `{}`", T::keys[i]));
    }
  }
  return true;
}

template <class R>
void write_record(ron::Writer& w, const R& v, std::string_view name) {
  w.raw(name);
  w.raw('(');
  bool any = false;
  if (!w.push()) return w.pop();
  Table<R>::each([&](const auto& d) {
    using M = typename std::remove_cvref_t<decltype(d)>::member_type;
    const M& m = v.*(d.member);
    if (!(d.flags & (rec::required | rec::always)) && is_unset(m)) return;
    any = true;
    w.newline();
    w.raw(d.key);
    w.raw(": ");
    ron::Codec<M>::write(w, m);
    w.raw(',');
  });
  w.pop();
  if (any) w.newline();
  w.raw(')');
}

template <class E>
struct EnumTable {
  using Variant = decltype(E::value);
  static constexpr std::size_t size = std::variant_size_v<Variant>;

  template <std::size_t I>
  static bool read_at(E& e, const ron::Node& n, ron::Reader& r) {
    // A value is read into a newly made one (a list's element, an optional's value), which
    // holds the first case: that empty record is read in place, where emplacing would tear it
    // down and build the same empty record again.
    auto& record = e.value.index() == I ? std::get<I>(e.value) : e.value.template emplace<I>();
    return read_record(n, record, r, false);
  }
  using ReadFn = bool (*)(E&, const ron::Node&, ron::Reader&);
  static constexpr std::array<ReadFn, size> readers =
      []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<ReadFn, size>{&read_at<I>...};
      }(std::make_index_sequence<size>{});
};

template <class E>
bool read_enum(const ron::Node& n, E& out, ron::Reader& r) {
  using ron::Kind;
  using T = EnumTable<E>;
  if ((n.kind != Kind::record && n.kind != Kind::tuple && n.kind != Kind::ident) ||
      n.name().empty()) {
    return r.expected(n, "an enum case");
  }
  std::size_t index = npos;
  for (std::size_t i = 0; i < E::case_names.size(); ++i) {
    if (E::case_names[i] == n.name()) {
      index = i;
      break;
    }
  }
  if (index == npos) return r.fail(n, unknown_case_message(n.name(), E::case_names));
  if (n.kind == Kind::ident) return r.fail(n, fmt::format("expected `(` after `{}`", n.name()));
  const ron::Node* body = &n;
  if (n.kind == Kind::tuple && n.items().size() == 1 && n.items()[0].name().empty() &&
      (n.items()[0].kind == Kind::record ||
       (n.items()[0].kind == Kind::tuple && n.items()[0].items().empty()))) {
    body = &n.items()[0];
  }
  return T::readers[index](out, *body, r);
}

template <class E>
void write_enum(ron::Writer& w, const E& v) {
  std::visit([&](const auto& record) { write_record(w, record, E::case_names[v.value.index()]); },
             v.value);
}

}  // namespace detail

// Calls f(descriptor) for each field of the record R in declaration order. A descriptor has
// `key`, `member` (a pointer to member) and `member_type`; code that walks a record's fields for
// another purpose (a conversion of its own) uses this instead of a second key list.
template <class R, class F>
constexpr void each_field(F&& f) {
  detail::Table<R>::each(std::forward<F>(f));
}

// --- legacy conversions -------------------------------------------------------------------

// A record that converts from and to legacy fields.
template <class R>
concept Object = is_record_v<R> && detail::Table<R>::extra_index != detail::npos;

// Builds a record from a definition's name, parent and legacy fields. Never fails: a field no
// typed field takes, or whose value its kind refuses, is kept in `extra`.
template <Object R>
R from_fields(std::string_view name, const std::optional<std::string>& parent,
              std::span<const Field> fields) {
  using T = detail::Table<R>;
  R r{};
  T::each([&](const auto& d) {
    using D = std::remove_cvref_t<decltype(d)>;
    if constexpr (D::role == rec::Role::name) r.*(d.member) = std::string(name);
    if constexpr (D::role == rec::Role::parent) r.*(d.member) = parent;
  });
  Pairs& extra = r.*(rec::get<T::extra_index>(T::descs).member);
  for (const Field& f : fields) {
    bool taken = false;
    T::each([&](const auto& d) {
      using D = std::remove_cvref_t<decltype(d)>;
      using M = typename D::member_type;
      if (taken) return;
      if constexpr (D::role == rec::Role::typed) {
        if (!f.index.empty() || !bv_base::text::iequals(f.name, d.key)) return;
        taken = true;
        auto& member = r.*(d.member);
        if (auto value = FieldType<typename M::value_type>::from_text(f.value)) {
          member = std::move(*value);
          clear_extra(extra, f.key());
        } else {
          member.reset();
          set_extra(extra, f.key(), f.value);
        }
      } else if constexpr (D::role == rec::Role::list) {
        if (!bv_base::text::iequals(f.name, d.key)) return;
        taken = true;
        detail::take_list_entry(d.key, r.*(d.member), extra, f);
      }
    });
    if (!taken) set_extra(extra, f.key(), f.value);
  }
  return r;
}

// The record's legacy fields: the set typed fields in declaration order (lists as indexed
// entries at their place), then the extra pairs. Name and parent are not included.
template <Object R>
std::vector<Field> to_fields(const R& r) {
  std::vector<Field> out;
  detail::Table<R>::each([&](const auto& d) {
    using D = std::remove_cvref_t<decltype(d)>;
    using M = typename D::member_type;
    const M& m = r.*(d.member);
    if constexpr (D::role == rec::Role::typed) {
      if (m) out.push_back(Field{std::string(d.key), {}, FieldType<typename M::value_type>::to_text(*m)});
    } else if constexpr (D::role == rec::Role::extra) {
      for (const auto& [key, value] : m) out.push_back(Field{key, {}, value});
    } else if constexpr (D::role == rec::Role::list) {
      for (std::size_t i = 0; i < m.size(); ++i) {
        out.push_back(Field{std::string(d.key), std::to_string(i),
                            FieldType<typename M::value_type>::to_text(m[i])});
      }
    }
  });
  return out;
}

// The legacy fields of whichever record a variant of records holds (Generic among them).
template <class... Rs>
std::vector<Field> variant_to_fields(const std::variant<Rs...>& value) {
  return std::visit(
      [](const auto& r) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(r)>, Generic>) {
          return r.to_fields();
        } else {
          return to_fields(r);
        }
      },
      value);
}

}  // namespace bv_assets::data

namespace bv_assets::data::ron {

// Records: "(key: value, ...)", optionally with the record's name before "(" (which must then
// be the record's own).
template <class R>
struct Codec<R, std::enable_if_t<data::is_record_v<R>>> {
  static bool read(const Node& n, R& out, Reader& r) {
    return data::detail::read_record(n, out, r, true);
  }
  static void write(Writer& w, const R& v) {
    data::detail::write_record(w, v, w.options().record_names ? data::RecordInfo<R>::name
                                                              : std::string_view{});
  }
};

// Enums of records: "CaseName(key: value, ...)"; the non-unwrapped "CaseName((key: ...))" is
// read too.
template <class E>
struct Codec<E, std::enable_if_t<data::RecordEnum<E>>> {
  static bool read(const Node& n, E& out, Reader& r) { return data::detail::read_enum(n, out, r); }
  static void write(Writer& w, const E& v) { data::detail::write_enum(w, v); }
};

// Tuple records: "(a, b, c)" or "Name(a, b, c)" on one line.
template <class R>
struct Codec<R, std::enable_if_t<data::TupleRecord<R>>> {
  static constexpr auto members = R::tuple_fields();
  static constexpr std::size_t size = data::rec::size_v<decltype(members)>;

  static bool read(const Node& n, R& out, Reader& r) {
    if (n.kind != Kind::tuple) return r.expected(n, fmt::format("a tuple `{}`", R::record_name));
    if (!n.name().empty() && n.name() != R::record_name) {
      return r.fail(n, fmt::format("expected a tuple `{}`, found `{}`", R::record_name, n.name()));
    }
    if (n.items().size() != size) {
      return r.fail(n, fmt::format("expected a tuple `{}` of {} elements, found {}", R::record_name,
                                   size, n.items().size()));
    }
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (read_member(n.items()[I], out.*(data::rec::get<I>(members)), r) && ...);
    }(std::make_index_sequence<size>{});
  }
  static void write(Writer& w, const R& v) {
    if (w.options().record_names) w.raw(R::record_name);
    w.raw('(');
    if (w.enter()) {
      std::size_t i = 0;
      data::rec::apply(
          [&](auto... member) {
            ((w.raw(i++ ? ", " : ""), write_member(w, v.*member)), ...);
          },
          members);
    }
    w.leave();
    w.raw(')');
  }

 private:
  template <class M>
  static bool read_member(const Node& n, M& m, Reader& r) {
    return Codec<M>::read(n, m, r);
  }
  template <class M>
  static void write_member(Writer& w, const M& m) {
    Codec<M>::write(w, m);
  }
};

}  // namespace bv_assets::data::ron

// One compiled copy of a record's conversions. A record's header declares them with
// BV_DATA_EXTERN_RECORD(ns::R) (or BV_DATA_EXTERN_OBJECT for a record with legacy fields, a
// `data::Object`) after the record, at global scope; one library source instantiates them with
// BV_DATA_INSTANTIATE_RECORD / BV_DATA_INSTANTIATE_OBJECT, an enum of records the same with
// BV_DATA_EXTERN_ENUM / BV_DATA_INSTANTIATE_ENUM. Every other file that reads, writes
// or converts the record then calls that copy instead of compiling its own. A file type read or
// written whole gets the same for its entry points with BV_DATA_EXTERN_FILE /
// BV_DATA_INSTANTIATE_FILE.
#define BV_DATA_RECORD_TEMPLATES_(SPEC, R)                                                     \
  SPEC template bool bv_assets::data::detail::read_record<R>(                                  \
      const bv_assets::data::ron::Node&, R&, bv_assets::data::ron::Reader&, bool);             \
  SPEC template void bv_assets::data::detail::write_record<R>(bv_assets::data::ron::Writer&,   \
                                                              const R&, std::string_view)
#define BV_DATA_OBJECT_TEMPLATES_(SPEC, R)                                                     \
  BV_DATA_RECORD_TEMPLATES_(SPEC, R);                                                          \
  SPEC template R bv_assets::data::from_fields<R>(std::string_view,                            \
                                                  const std::optional<std::string>&,           \
                                                  std::span<const bv_assets::data::Field>);    \
  SPEC template std::vector<bv_assets::data::Field> bv_assets::data::to_fields<R>(const R&)
#define BV_DATA_ENUM_TEMPLATES_(SPEC, E)                                                       \
  SPEC template bool bv_assets::data::detail::read_enum<E>(                                    \
      const bv_assets::data::ron::Node&, E&, bv_assets::data::ron::Reader&);                   \
  SPEC template void bv_assets::data::detail::write_enum<E>(bv_assets::data::ron::Writer&,     \
                                                            const E&)
#define BV_DATA_FILE_TEMPLATES_(SPEC, T)                                                       \
  SPEC template tl::expected<T, std::string> bv_assets::data::ron::read<T>(                    \
      std::string_view, bv_assets::data::ron::ReadOptions);                                    \
  SPEC template tl::expected<std::string, std::string> bv_assets::data::ron::write<T>(         \
      const T&, bv_assets::data::ron::WriteOptions)

#define BV_DATA_EXTERN_RECORD(R) BV_DATA_RECORD_TEMPLATES_(extern, R)
#define BV_DATA_INSTANTIATE_RECORD(R) BV_DATA_RECORD_TEMPLATES_(, R)
#define BV_DATA_EXTERN_OBJECT(R) BV_DATA_OBJECT_TEMPLATES_(extern, R)
#define BV_DATA_INSTANTIATE_OBJECT(R) BV_DATA_OBJECT_TEMPLATES_(, R)
#define BV_DATA_EXTERN_ENUM(E) BV_DATA_ENUM_TEMPLATES_(extern, E)
#define BV_DATA_INSTANTIATE_ENUM(E) BV_DATA_ENUM_TEMPLATES_(, E)
#define BV_DATA_EXTERN_FILE(T) BV_DATA_FILE_TEMPLATES_(extern, T)
#define BV_DATA_INSTANTIATE_FILE(T) BV_DATA_FILE_TEMPLATES_(, T)

BV_DATA_EXTERN_RECORD(bv_assets::data::Generic);
