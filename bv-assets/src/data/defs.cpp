/*
 * Turns a class name and a list of fields into a definition held in a variant: a typed alternative
 * where the class is known, a Generic otherwise. The accessors then visit that variant to give
 * back the name, parent, class and fields. The second half maps a set name to a RON file under
 * data/ and loads it, and a failure comes back as a message in the result. The sets "pickups" and
 * "sounds" share their files with other lists, so just the matching list is handed out.
 */
#include "bv_assets/data/defs.hpp"

#include <utility>

#include <fmt/format.h>

#include "bv_assets/data/defs/client.hpp"
#include "bv_assets/data/load.hpp"
#include "bv_base/text.hpp"

namespace bv_assets::data::defs {

namespace {

// Each instance has the same signature whatever its record type, so that all of them fit one table
// of function pointers.
template <std::size_t I>
Def typed_case(std::string_view name, const std::optional<std::string>& parent,
               std::span<const Field> fields) {
  using R = std::variant_alternative_t<I, Def::Value>;
  return Def{Def::Value(std::in_place_index<I>, data::from_fields<R>(name, parent, fields))};
}

using TypedBuilder = Def (*)(std::string_view, const std::optional<std::string>&,
                             std::span<const Field>);

// Entry i builds alternative i, so the variant's order, case_names and case_datablock must stay in
// step; Generic, at other_index, has no entry.
constexpr auto typed_builders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<TypedBuilder, sizeof...(I)>{&typed_case<I>...};
}(std::make_index_sequence<Def::other_index>{});

// A set name becomes a file name under data/: nothing in it may lead elsewhere.
bool safe_set_name(std::string_view name) noexcept {
  // The length 4 is given because the literal contains a NUL, at which a view made from the bare
  // literal would end.
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

// The name as it can be shown in a message: control bytes escaped.
std::string printable(std::string_view name) {
  std::string out;
  for (const char c : name) {
    // Plain char may be signed; without the cast the bytes of a UTF-8 letter could be negative and
    // pass for control bytes.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\x{:02x}", u);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

Def Def::from_fields(std::string_view class_name, std::string_view name,
                     const std::optional<std::string>& parent, bool def,
                     std::span<const Field> fields) {
  for (std::size_t i = 0; i < other_index; ++i) {
    if (bv_base::text::iequals(class_name, case_names[i])) {
      // A known class declared with the other datablock flag leaves the loop and becomes a
      // Generic, which keeps the class name and flag it was given.
      if (def == case_datablock(i)) return typed_builders[i](name, parent, fields);
      break;
    }
  }
  return Def{Value(std::in_place_index<other_index>,
                   Generic::from_fields(class_name, name, parent, def, fields))};
}

// The reference points into the variant, so it lasts only as long as this Def keeps its current
// value.
const std::string& Def::name() const {
  return std::visit([](const auto& r) -> const std::string& { return r.name; }, value);
}

std::optional<std::string> Def::parent() const {
  return std::visit([](const auto& r) { return r.parent; }, value);
}

std::vector<Field> Def::to_fields() const {
  return data::variant_to_fields(value);
}

std::string_view Def::class_name() const {
  if (const auto* other = std::get_if<Generic>(&value)) return other->class_name;
  // Typed records take the table's spelling: a class matched without regard to case comes back as
  // case_names writes it.
  return case_names[value.index()];
}

bool Def::datablock() const {
  if (const auto* other = std::get_if<Generic>(&value)) return other->def;
  return case_datablock(value.index());
}

[[nodiscard]] tl::expected<std::filesystem::path, std::string> file_path(const std::filesystem::path& root,
                                                           std::string_view name) {
  if (!safe_set_name(name)) {
    return tl::unexpected(fmt::format("refused definition set name \"{}\": a set name is a file name in data/", printable(name)));
  }
  // "tanks" becomes root/data/tanks.ron.
  return root / "data" / (std::string(name) + ".ron");
}

std::filesystem::path campaign_path(const std::filesystem::path& root) {
  return root / "data" / "campaign.ron";
}

[[nodiscard]] tl::expected<std::vector<Def>, std::string> load_file(const std::filesystem::path& root,
                                                      std::string_view name) {
  const auto path = file_path(root, name);
  if (!path) return tl::unexpected(path.error());
  // This comparison is exact, so "Pickups" would be read as a plain list of definitions instead.
  if (name == "pickups") {
    auto file = load<PickupsFile>(*path);
    if (!file) return tl::unexpected(std::move(file.error()));
    return std::move(file->pickups);
  }
  if (name == "sounds") {
    auto file = load<SoundsFile>(*path);
    if (!file) return tl::unexpected(std::move(file.error()));
    return std::move(file->game);
  }
  return load<std::vector<Def>>(*path);
}

// Reads the same file as the "pickups" set but keeps the other list, so getting both parses the
// file twice.
[[nodiscard]] tl::expected<std::vector<PowerUpWeapon>, std::string> load_weapons(const std::filesystem::path& root) {
  auto file = load<PickupsFile>(root / "data" / "pickups.ron");
  if (!file) return tl::unexpected(std::move(file.error()));
  return std::move(file->weapons);
}

}  // namespace bv_assets::data::defs
