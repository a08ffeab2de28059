// The ordered list of maps the menus show: the catalog files ("missions/catalog.ron" of the
// asset tree and of each enabled mod, merged in that order) give the order, worlds, names and
// music of the known maps and the mission files that are no maps; every other mission file
// follows, sorted by world and id. Also the Quick Play pick, the world of a "bvW_L" id and
// whether the extra boss tank may be chosen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/data/record.hpp>

#include "bv_shell/players.hpp"
#include "bv_shell/prefs.hpp"

namespace bv_shell::catalog {

// One catalogued map. World: 1 green, 2 blue, 3 red, 4 the Moon, 0 a special map.
struct CatalogEntry {
  std::string id;
  std::optional<std::uint8_t> world;
  std::optional<std::string> name;
  std::optional<std::string> music;

  static constexpr std::string_view record_name = "CatalogEntry";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = CatalogEntry;
    return FieldList{field("id", &R::id, required | non_empty), field("world", &R::world),
                      field("name", &R::name), field("music", &R::music)};
  }
  bool operator==(const CatalogEntry&) const = default;
};

// One "missions/catalog.ron".
struct CatalogFile {
  std::vector<CatalogEntry> missions;
  std::vector<std::string> hidden;  // mission ids that are no maps of the list

  static constexpr std::string_view record_name = "CatalogFile";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = CatalogFile;
    return FieldList{field("missions", &R::missions), field("hidden", &R::hidden)};
  }
  bool operator==(const CatalogFile&) const = default;

  // The file's content, or the reader's error (with line and column) for bad RON, an unknown
  // field or an entry without id or with an empty one.
  [[nodiscard]] static tl::expected<CatalogFile, std::string> parse(std::string_view text);
};

// What the caller read from one mission file.
struct MissionMeta {
  std::string id;  // file name without extension, lower-cased
  std::string name;
  std::string music;
  std::optional<std::uint8_t> world;
};

// One row of the finished list.
struct MissionInfo {
  std::string id;
  std::string name;  // never empty
  std::string music;
  std::uint8_t world = 0;
  bool operator==(const MissionInfo&) const = default;
};

// The music of a map that names none anywhere.
inline constexpr std::string_view kDefaultMusic = "Lush";

// The catalogued maps in merged order (without a mission file or hidden: left out), then the
// other missions sorted by world (0 last) and id.
std::vector<MissionInfo> build(const std::vector<CatalogFile>& catalogs,
                               const std::vector<MissionMeta>& metas);

// The world of an id "bvW_L" (W 1 to 4, L one or more digits), ASCII case ignored.
std::optional<std::uint8_t> world_of_id(std::string_view id);

// A map of world 1, 2 or 3 drawn with the caller's generator state, which advances; none
// (state unchanged) when there is no such map. A state of 0 would stay 0 forever, so it is
// taken as 1.
const MissionInfo* pick_quick_play_mission(const std::vector<MissionInfo>& missions,
                                           std::uint32_t& state);

struct TankChoice {
  std::string_view label;
  std::string_view shape;
  std::string_view brain_jar;
  std::string_view definition;
  std::uint32_t number;
};

// The tanks of the garage and the choosers, in order; the fourth is the extra boss tank.
inline constexpr std::array<TankChoice, 4> kTankChoices = {{
    {"Light", "tank01.dts", "brainjar01.dts", "LightTank", 0},
    {"Medium", "tank02.dts", "brainjar02.dts", "MediumTank", 1},
    {"Heavy", "tank03.dts", "brainjar03.dts", "HeavyTank", 2},
    {"Baby Boss", "tank05.dts", "brainjar04.dts", "BabyBoss", 3},
}};

// Whether the extra boss tank may be chosen: the "player.unlock_baby_boss" flag (default on),
// or a last-selected player whose best solo score is above 500000.
bool baby_boss_available(const players::Players& players, const prefs::Prefs& prefs);

}  // namespace bv_shell::catalog
