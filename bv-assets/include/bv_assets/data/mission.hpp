// A mission file: the definitions the mission declares, its tree of objects and conditional
// blocks of objects added to the tree unless a script global has a given value.
//
// The file is RON: "// " comment lines, the two extension lines, then the record without a
// record name. `defs` and `conditional` are written only when not empty; `objects` is
// required and always written.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/mission/object.hpp"
#include "bv_assets/data/record.hpp"
#include "bv_assets/mission/scene_object.hpp"

namespace bv_assets::data::mission {

// A block of objects that belongs to the mission unless the global `unless.first` has the
// value `unless.second`; its objects go under the node named `add_to`.
struct Conditional {
  std::pair<std::string, std::string> unless;  // (global, value)
  std::string add_to;
  std::vector<MissionObject> objects;

  static constexpr std::string_view record_name = "Conditional";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Conditional;
    return FieldList{field("unless", &R::unless, required), field("add_to", &R::add_to, required),
                      field("objects", &R::objects, required)};
  }
  bool operator==(const Conditional&) const;  // compiled once, in the library
};

// Decides whether a conditional block is added, from its `unless` pair.
using Applies = std::function<bool(const std::pair<std::string, std::string>&)>;

// The run time keeps no script globals: every global reads as empty, so a block applies
// exactly when its value is not empty.
bool applies_at_run_time(const std::pair<std::string, std::string>& unless);

struct Mission {
  std::vector<data::defs::Def> defs;  // declared before the objects are built
  std::vector<MissionObject> objects;
  std::vector<Conditional> conditional;

  static constexpr std::string_view record_name = "Mission";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Mission;
    return FieldList{field("defs", &R::defs), field("objects", &R::objects, required),
                      field("conditional", &R::conditional)};
  }

  // The scene tree: every object converted in order, then each conditional block that
  // `applies` accepts and that has objects appended under the first node named `add_to`
  // (searched through the top-level nodes in order, each depth first, seeing the nodes added
  // by earlier blocks), or at the end of the top level when no node has that name.
  std::vector<bv_assets::mission::SceneObject> scene_objects(const Applies& applies) const;

  bool operator==(const Mission&) const;  // compiled once, in the library
};

// Parses a mission file's text. The error names line and column.
[[nodiscard]] tl::expected<Mission, std::string> parse(std::string_view text);

// Reads and parses the mission file at `path` (an installed mod's copy in its place). Errors
// are "<path read>: <message>".
[[nodiscard]] tl::expected<Mission, std::string> load(const std::filesystem::path& path);

}  // namespace bv_assets::data::mission

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_RECORD(bv_assets::data::mission::Conditional);
BV_DATA_EXTERN_RECORD(bv_assets::data::mission::Mission);
BV_DATA_EXTERN_FILE(bv_assets::data::mission::Mission);
