/*
 * Turns the steps of an asset import recipe into RON text and back, and answers which game files a
 * step reads and whether an entry may be missing. Reading finds the step's name in How::names and
 * calls the reader at the same index in how_readers. Writing goes the other way, from the index of
 * the active variant alternative to a name. The names, the readers and the alternatives therefore
 * have to share one order. Codec failures go through the Reader, while a built-in recipe that does
 * not parse ends in fatal.
 */
#include "bv_import/mapping.hpp"

#include <charconv>

#include <fmt/format.h>

#include "bv_base/fatal.hpp"
#include "embedded.hpp"

namespace bv_import::mapping {

// An Image with an alpha file lists the colour file first and the alpha file second. The last
// branch takes every alternative not named above it, so a new step type without a `path` member
// fails to compile until it gets its own branch.
std::vector<std::string> How::game_files() const {
  return std::visit(
      [](const auto& c) -> std::vector<std::string> {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Image>) {
          if (c.alpha) return {c.from, *c.alpha};
          return {c.from};
        } else if constexpr (std::is_same_v<C, Dml>) {
          return {c.from};
        } else if constexpr (std::is_same_v<C, Picture>) {
          if (c.game_file) return {*c.game_file};
          return {};
        } else if constexpr (std::is_same_v<C, Recolour> || std::is_same_v<C, Sound> ||
                             std::is_same_v<C, NormalMap>) {
          return {};  // made from assets
        } else {
          return {c.path};
        }
      },
      value);
}

// Differs from game_files() only for an Image: its alpha file is listed there but is not required
// here.
std::vector<std::string> How::required_files() const {
  if (const auto* image = std::get_if<Image>(&value)) return {image->from};
  return game_files();
}

// A Picture is optional wherever it goes; other steps are optional only when the asset lies in one
// of these folders.
bool Entry::optional() const {
  if (std::holds_alternative<Picture>(how.value)) return true;
  for (const std::string_view folder : {"ui/", "sound/ui/", "sound/music/", "sound/voice/"}) {
    if (asset.starts_with(folder)) return true;
  }
  return false;
}

std::string_view builtin_text() { return embedded::text_of(bv_embed::import_recipe().front()); }

Mapping Mapping::builtin() {
  // The dereference below the check relies on fatal() not returning.
  auto mapping = bv_assets::data::from_ron<Mapping>(builtin_text());
  if (!mapping) bv_base::fatal(fmt::format("mapping.ron: {}", mapping.error()));
  return std::move(*mapping);
}

// Gives 3 for "ui/backgrounds/marquee3.png", and nothing for "marquee9.png" in the same folder
// because slides run from 1 to 8.
std::optional<std::uint32_t> tutorial_slide(std::string_view asset) {
  constexpr std::string_view prefix = "ui/backgrounds/marquee";
  constexpr std::string_view suffix = ".png";
  // The size test comes first so that at least one character is left between prefix and suffix,
  // and the subtraction below cannot wrap around.
  if (asset.size() <= prefix.size() + suffix.size() || !asset.starts_with(prefix) ||
      !asset.ends_with(suffix)) {
    return std::nullopt;
  }
  std::string_view number = asset.substr(prefix.size(), asset.size() - prefix.size() - suffix.size());
  // from_chars takes no plus sign, so one is dropped by hand: "+3" reads as 3, while "++3" still
  // fails.
  if (number.starts_with('+')) number.remove_prefix(1);
  std::uint32_t slide = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), slide);
  // Comparing `end` rejects trailing text such as "3a", which from_chars alone would accept as 3.
  if (number.empty() || ec != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  if (slide < 1 || slide > 8) return std::nullopt;
  return slide;
}

}  // namespace bv_import::mapping

namespace bv_assets::data::ron {

namespace {

using namespace bv_import::mapping;

// "Name(value)": a tuple of one element.
const Node* single_value(const Node& n, Reader& r) {
  if (n.kind != Kind::tuple || n.items().size() != 1) {
    r.fail(n, fmt::format("`{}` takes exactly one value in parentheses", n.name()));
    return nullptr;
  }
  return &n.items()[0];
}

template <class PathCase>
bool read_path(const Node& n, How& out, Reader& r) {
  const Node* inner = single_value(n, r);
  if (!inner) return false;
  PathCase c;
  // `out` is assigned only after the value has been read, so a failed read leaves it unchanged.
  if (!Codec<std::string>::read(*inner, c.path, r)) return false;
  out.value = std::move(c);
  return true;
}

template <class RecordCase>
bool read_fields(const Node& n, How& out, Reader& r) {
  RecordCase c;
  if (!Codec<RecordCase>::read(n, c, r)) return false;
  out.value = std::move(c);
  return true;
}

using ReadFn = bool (*)(const Node&, How&, Reader&);
// Indexed by position in How::names. Inserting or moving a step here without the same change there
// would send a name to the wrong reader.
constexpr std::array<ReadFn, 10> how_readers{
    &read_path<Copy>,      &read_fields<Image>,   &read_path<Ifl>,      &read_fields<Dml>,
    &read_path<Terrain>,   &read_path<Mission>,   &read_fields<Recolour>, &read_fields<Sound>,
    &read_path<NormalMap>, &read_fields<Picture>};

}  // namespace

bool Codec<Level>::read(const Node& n, Level& out, Reader& r) {
  // A bare `Lufs` passes this check on purpose of the message: single_value() then reports that
  // one value is needed.
  if ((n.kind != Kind::tuple && n.kind != Kind::ident) || n.name().empty()) {
    return r.expected(n, "`Lufs(...)` or `Peak(...)`");
  }
  if (n.name() == "Lufs") {
    out.kind = Level::Kind::lufs;
  } else if (n.name() == "Peak") {
    out.kind = Level::Kind::peak;
  } else {
    return r.fail(n, fmt::format("unknown variant `{}`, expected `Lufs` or `Peak`", n.name()));
  }
  const Node* inner = single_value(n, r);
  return inner && Codec<float>::read(*inner, out.target, r);
}

void Codec<Level>::write(Writer& w, const Level& v) {
  w.raw(v.kind == Level::Kind::lufs ? "Lufs(" : "Peak(");
  Codec<float>::write(w, v.target);
  w.raw(')');
}

bool Codec<How>::read(const Node& n, How& out, Reader& r) {
  if ((n.kind != Kind::tuple && n.kind != Kind::record && n.kind != Kind::ident) ||
      n.name().empty()) {
    return r.expected(n, "an import step such as `Copy(...)`");
  }
  for (std::size_t i = 0; i < How::names.size(); ++i) {
    if (How::names[i] == n.name()) return how_readers[i](n, out, r);
  }
  std::string list;
  for (const auto name : How::names) list += fmt::format("{}`{}`", list.empty() ? "" : ", ", name);
  return r.fail(n, fmt::format("unknown variant `{}`, expected one of {}", n.name(), list));
}

void Codec<How>::write(Writer& w, const How& v) {
  std::visit(
      [&](const auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        // Steps with a `path` member are written as `Name("path")`, the form read_path() accepts;
        // the others are written as records with named fields.
        if constexpr (requires { c.path; }) {
          w.raw(How::names[v.value.index()]);
          w.raw('(');
          w.string(c.path);
          w.raw(')');
        } else {
          bv_assets::data::detail::write_record(w, c, C::record_name);
        }
      },
      v.value);
}

}  // namespace bv_assets::data::ron
