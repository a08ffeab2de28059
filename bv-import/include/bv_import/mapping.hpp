// The import recipe: for every file of the asset tree made from a Brimvale install, the asset
// path it gets and how it is made; the program's own files written beside them; and the game
// files whose place an own file takes.
//
// The recipe is RON text read with bv_assets::data::from_ron. A key that a record does not
// know is skipped with its value; a missing required key, a repeated key and an unknown case
// name are errors naming it.
//
//   (
//     files: [
//       (asset: "models/tanks/tank01.dts", how: Copy("game/data/shapes/tanks/tank01.dts")),
//       (asset: "models/tanks/tank01.png",
//        how: Image(from: "game/data/shapes/tanks/Tank01.jpg", alpha: None, upscaled: true)),
//     ],
//     ours: ["data/tanks.ron"],
//     replaced: [("game/data/sound/vocArea.ogg", "sound/voice/vocarea.ogg")],
//   )
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "bv_assets/data/record.hpp"
#include "bv_assets/data/ron.hpp"

namespace bv_import::mapping {

// A loudness target: integrated loudness in LUFS, or a sample peak in dB of full scale.
struct Level {
  enum class Kind : std::uint8_t { lufs, peak };
  Kind kind = Kind::lufs;
  float target = 0.0f;

  bool operator==(const Level&) const = default;
};

// The cases that hold one path, written "Copy(\"game/...\")".
struct Copy { std::string path; bool operator==(const Copy&) const = default; };            // game file, byte for byte
struct Ifl { std::string path; bool operator==(const Ifl&) const = default; };              // image-file list
struct Terrain { std::string path; bool operator==(const Terrain&) const = default; };      // terrain file
struct Mission { std::string path; bool operator==(const Mission&) const = default; };      // mission script
struct NormalMap { std::string path; bool operator==(const NormalMap&) const = default; };  // asset picture

// A picture converted to PNG, with an optional separate grey picture of its transparency.
struct Image {
  std::string from;
  std::optional<std::string> alpha;
  bool upscaled = false;

  static constexpr std::string_view record_name = "Image";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Image;
    return FieldList{field("from", &R::from, required), field("alpha", &R::alpha),
                      field("upscaled", &R::upscaled, required)};
  }
  bool operator==(const Image&) const = default;
};

// A sky list cut to its first `keep` lines.
struct Dml {
  std::string from;
  std::uint32_t keep = 0;

  static constexpr std::string_view record_name = "Dml";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Dml;
    return FieldList{field("from", &R::from, required), field("keep", &R::keep, required)};
  }
  bool operator==(const Dml&) const = default;
};

// A recoloured copy of an imported picture (an asset path).
struct Recolour {
  std::string from;
  float hue = 0.0f;  // degrees
  float min_saturation = 0.0f;
  float value = 0.0f;
  std::uint32_t thicken = 0;   // pixels
  std::uint32_t at_width = 0;  // pixels

  static constexpr std::string_view record_name = "Recolour";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Recolour;
    return FieldList{field("from", &R::from, required),
                      field("hue", &R::hue, required),
                      field("min_saturation", &R::min_saturation, required),
                      field("value", &R::value, required),
                      field("thicken", &R::thicken, required),
                      field("at_width", &R::at_width, required)};
  }
  bool operator==(const Recolour&) const = default;
};

// A new sound made from imported sounds (asset paths) through a filter graph.
struct Sound {
  std::vector<std::string> from;
  std::string filter;
  Level level;

  static constexpr std::string_view record_name = "Sound";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Sound;
    return FieldList{field("from", &R::from, required), field("filter", &R::filter, required),
                      field("level", &R::level, required)};
  }
  bool operator==(const Sound&) const = default;
};

// A mission's preview picture: eye x, y, z, heading and pitch in degrees, field of view.
struct Picture {
  std::string mission;
  std::array<float, 6> camera{};
  std::optional<std::string> game_file;

  static constexpr std::string_view record_name = "Picture";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Picture;
    return FieldList{field("mission", &R::mission, required),
                      field("camera", &R::camera, required), field("game_file", &R::game_file)};
  }
  bool operator==(const Picture&) const = default;
};

// How one asset is made.
struct How {
  using Value = std::variant<Copy, Image, Ifl, Dml, Terrain, Mission, Recolour, Sound, NormalMap,
                             Picture>;
  // Not `case_names`: the one-path cases are no records, so How has a codec of its own.
  static constexpr std::array<std::string_view, 10> names{
      "Copy", "Image", "Ifl", "Dml", "Terrain", "Mission", "Recolour", "Sound", "NormalMap",
      "Picture"};
  Value value;

  // The game paths the step reads from the install: Image its colour picture, then its
  // transparency picture when it has one; Picture the game's own picture when it names one;
  // Recolour, Sound and NormalMap none (they read assets); the others their one path.
  std::vector<std::string> game_files() const;
  // The game paths without which the step cannot be made: game_files(), except that an Image's
  // transparency picture is never required.
  std::vector<std::string> required_files() const;

  bool operator==(const How&) const = default;
};

struct Entry {
  std::string asset;  // path in the asset tree
  How how;

  static constexpr std::string_view record_name = "Entry";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Entry;
    return FieldList{field("asset", &R::asset, required), field("how", &R::how, required)};
  }
  // True when the install may lack the entry's files and still count as complete: a preview
  // picture (it can always be drawn), and the assets under "ui/", "sound/ui/", "sound/music/"
  // and "sound/voice/" (compared byte for byte, so the case matters).
  bool optional() const;

  bool operator==(const Entry&) const = default;
};

struct Mapping {
  std::vector<Entry> files;  // every asset made from the install, in processing order
  std::vector<std::string> ours;  // the program's own files
  std::vector<std::pair<std::string, std::string>> replaced;  // (game path, asset path)

  static constexpr std::string_view record_name = "Mapping";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Mapping;
    return FieldList{field("files", &R::files, required), field("ours", &R::ours, required),
                      field("replaced", &R::replaced, required)};
  }
  // The recipe built into the program, parsed anew on every call. The text is fixed, so a
  // failure means a broken build and stops the program.
  static Mapping builtin();

  bool operator==(const Mapping&) const = default;
};

// The recipe text built into the program.
std::string_view builtin_text();

// The tutorial slide (1 to 8) that the asset path "ui/backgrounds/marquee<N>.png" is; none for
// any other path, for a number outside 1..8, and for a number with a sign other than one "+".
std::optional<std::uint32_t> tutorial_slide(std::string_view asset);

}  // namespace bv_import::mapping

namespace bv_assets::data::ron {

// "Lufs(-14.0)" or "Peak(-1.0)".
template <>
struct Codec<bv_import::mapping::Level> {
  static bool read(const Node& n, bv_import::mapping::Level& out, Reader& r);
  static void write(Writer& w, const bv_import::mapping::Level& v);
};

// The case name, then the path in parentheses or the case's fields.
template <>
struct Codec<bv_import::mapping::How> {
  static bool read(const Node& n, bv_import::mapping::How& out, Reader& r);
  static void write(Writer& w, const bv_import::mapping::How& v);
};

}  // namespace bv_assets::data::ron
