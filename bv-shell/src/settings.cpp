/*
 * Converts settings between the typed Settings record, the key and value variables of the store,
 * and RON text. from_vars first takes the typed fields, then the numbered bot slots, and puts what
 * remains into `other`, so values it cannot type are not lost; to_vars writes the three groups
 * back in the same order. PrefKind supplies the conversion for each value type, where none means
 * that the text does not fit the type. write_file prints the record and replaces the file with the
 * result.
 */
#include "bv_shell/settings.hpp"

#include <type_traits>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_base/user_file.hpp>
#include <bv_base/legacy.hpp>

#include "bv_shell/prefs.hpp"
#include "bv_shell/save.hpp"
#include "plain_number.hpp"

namespace bv_shell::settings {

using vars::VarValue;
namespace data = bv_assets::data;

namespace {

// `negative` tells plain_int whether a minus sign is allowed. The string needs a name of its own
// because trim works on its characters.
template <class Int>
std::optional<Int> trimmed_int(const VarValue& v, bool negative) {
  const std::string text = v.as_string();
  return detail::plain_int<Int>(bv_base::text::trim(text), negative);
}

// Optional sign, digits with an optional fraction (or a point and fraction digits), then an
// optional exponent with digits.
bool decimal_syntax(std::string_view t) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > start;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    // digits() has to stand first: it also moves `i`, and with the operands swapped "1.5" would
    // stop before the 5 and be refused.
    mantissa = digits() || mantissa;
  }
  if (!mantissa) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  // Text left over after the number, as in "12abc", makes the whole text invalid.
  return i == t.size();
}

template <class M>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// Calls f(key, field) for every typed field of the settings, in the order of the sections and
// of their fields; `field` is the std::optional member itself.
template <class S, class F>
void each_typed_field(S& settings, F&& f) {
  data::each_field<Settings>([&](const auto& section) {
    using Sec = typename std::remove_cvref_t<decltype(section)>::member_type;
    // Members that are not sections are passed over; from_vars and to_vars handle `bots` and
    // `other` themselves.
    if constexpr (std::is_base_of_v<Section, Sec>) {
      auto& record = settings.*(section.member);
      data::each_field<Sec>([&](const auto& d) {
        using M = typename std::remove_cvref_t<decltype(d)>::member_type;
        static_assert(is_optional<M>::value, "every section field is optional");
        f(fmt::format("{}.{}", section.key, d.key), record.*(d.member));
      });
    }
  });
}

// Slot 0 of kind "bot_name" gives "server.bot_name.0".
std::string bot_key(std::string_view kind, std::size_t slot) {
  return fmt::format("server.{}.{}", kind, slot);
}

}  // namespace

// Only "0" and "1" count as bool; a text such as "true" or "2" gives none.
std::optional<bool> PrefKind<bool>::from_var(const VarValue& v) {
  const std::string text = v.as_string();
  const auto t = bv_base::text::trim(text);
  if (t == "0") return false;
  if (t == "1") return true;
  return std::nullopt;
}

std::optional<std::uint8_t> PrefKind<std::uint8_t>::from_var(const VarValue& v) {
  return trimmed_int<std::uint8_t>(v, false);
}
std::optional<std::uint16_t> PrefKind<std::uint16_t>::from_var(const VarValue& v) {
  return trimmed_int<std::uint16_t>(v, false);
}
std::optional<std::uint32_t> PrefKind<std::uint32_t>::from_var(const VarValue& v) {
  // The store's integers are signed 32-bit: a larger number is no integer of the store and
  // stays an `other` entry with its text.
  const auto n = trimmed_int<std::uint32_t>(v, false);
  if (!n || *n > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  return n;
}
std::optional<std::int32_t> PrefKind<std::int32_t>::from_var(const VarValue& v) {
  return trimmed_int<std::int32_t>(v, true);
}

VarValue PrefKind<std::uint32_t>::to_var(std::uint32_t v) {
  // 3000000000 does not fit a signed 32-bit integer and would turn into -1294967296, so it is
  // written as text.
  if (v > static_cast<std::uint32_t>(INT32_MAX)) return VarValue::Str(std::to_string(v));
  return VarValue::Int(static_cast<std::int32_t>(v));
}

std::optional<float> PrefKind<float>::from_var(const VarValue& v) {
  const std::string text = v.as_string();
  // The syntax check decides, so "12abc" gives none rather than whatever number atof would make of
  // it.
  if (!decimal_syntax(bv_base::text::trim(text))) return std::nullopt;
  return bv_base::convert::to_f32(bv_base::legacy::atof(text));
}

// Needs exactly three whole numbers with single spaces between them, such as "1024 768 32".
std::optional<Resolution> PrefKind<Resolution>::from_var(const VarValue& v) {
  const std::string text = v.as_string();
  std::uint32_t n[3] = {};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const auto space = text.find(' ', start);
    // The first two pieces must be followed by a space and the third must not: "1024 768" fails at
    // the second piece, and a fourth number fails at the third.
    if ((i < 2) != (space != std::string::npos)) return std::nullopt;
    const auto piece =
        std::string_view(text).substr(start, i < 2 ? space - start : std::string::npos);
    const auto value = detail::plain_int<std::uint32_t>(piece, false);
    if (!value) return std::nullopt;
    n[i] = *value;
    start = space + 1;
  }
  return Resolution{n[0], n[1], n[2]};
}

VarValue PrefKind<Resolution>::to_var(const Resolution& v) {
  return VarValue::Str(fmt::format("{} {} {}", v.width, v.height, v.depth));
}

std::optional<Strings> PrefKind<Strings>::from_var(const VarValue& v) {
  const std::string text = v.as_string();
  Strings out;
  // Without this test an empty text would give a list with one empty string instead of an empty
  // list.
  if (text.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const auto tab = text.find('\t', start);
    // Empty pieces are kept: "a", two tabs and "b" give three strings, the middle one empty.
    out.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

VarValue PrefKind<Strings>::to_var(const Strings& v) {
  return VarValue::Str(fmt::format("{}", fmt::join(v, "\t")));
}

std::vector<BotSlot> take_bots(vars::VarFile& vars) {
  std::vector<BotSlot> out;
  for (std::size_t n = 0;; ++n) {
    const std::string tank = bot_key("bot", n);
    const std::string name = bot_key("bot_name", n);
    const std::string team = bot_key("bot_team", n);
    // One variable of the three is enough to make a slot. The first number without any ends the
    // list, so with slots 0 and 2 set only slot 0 is taken, and the variables of slot 2 end up in
    // `other`.
    if (!vars.index(tank) && !vars.index(name) && !vars.index(team)) return out;
    BotSlot slot;
    slot.tank = take<std::string>(vars, tank);
    slot.name = take<std::string>(vars, name);
    slot.team = take<std::string>(vars, team);
    out.push_back(std::move(slot));
  }
}

Settings Settings::from_vars(const vars::VarFile& vars) {
  // take needs a variable file it may change, so the work is done on a copy and the caller's
  // variables stay as they are.
  vars::VarFile work = vars;
  Settings s;
  each_typed_field(s, [&](const std::string& key, auto& field) {
    using T = typename std::remove_cvref_t<decltype(field)>::value_type;
    field = take<T>(work, key);
  });
  s.bots = take_bots(work);
  // This has to come last: run earlier, it would also copy the variables that belong to typed
  // fields and bots.
  for (const auto& [key, value] : work.entries()) s.other.insert_or_assign(key, value);
  return s;
}

vars::VarFile Settings::to_vars() const {
  vars::VarFile out;
  each_typed_field(*this, [&](const std::string& key, const auto& field) {
    using T = typename std::remove_cvref_t<decltype(field)>::value_type;
    // An unset field writes no variable, which keeps "not set" distinct from a value such as 0 or
    // an empty text.
    if (field) out.set_value(key, PrefKind<T>::to_var(*field));
  });
  for (std::size_t n = 0; n < bots.size(); ++n) {
    const BotSlot& slot = bots[n];
    if (slot.tank) out.set_value(bot_key("bot", n), VarValue::Str(*slot.tank));
    if (slot.name) out.set_value(bot_key("bot_name", n), VarValue::Str(*slot.name));
    if (slot.team) out.set_value(bot_key("bot_team", n), VarValue::Str(*slot.team));
  }
  for (const auto& [key, value] : other) out.set_value(key, value);
  return out;
}

tl::expected<Settings, std::string> Settings::from_ron(std::string_view text) {
  return data::ron::read<Settings>(text, data::ron::ReadOptions::strict());
}

tl::expected<std::string, std::string> Settings::to_ron() const {
  return save::pretty(*this, kHeader);
}

tl::expected<void, std::string> write_file(const std::filesystem::path& path,
                                           const Settings& settings) {
  // The text is made before the file is touched, so settings that cannot be printed leave the
  // existing file unchanged.
  auto text = settings.to_ron();
  if (!text) return tl::unexpected(fmt::format("{}: not written: {}", path.string(), text.error()));
  return bv_base::user_file::write_atomic(path, *text, bv_base::user_file::kPrivateFile);
}

}  // namespace bv_shell::settings

namespace bv_shell::prefs {

// The result is a snapshot; later changes to it do not reach the variables of the Prefs.
settings::Settings Prefs::settings() const { return settings::Settings::from_vars(vars()); }

}  // namespace bv_shell::prefs
