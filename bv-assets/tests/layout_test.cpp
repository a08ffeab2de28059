#include "bv_assets/layout.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using bv_assets::layout::migrate_mission;
using bv_assets::layout::mission;
using bv_assets::layout::mission_id;

TEST(LayoutMission, LowerCasesTheIdIntoTheMissionsFolder) {
  EXPECT_EQ(mission("BV1_1"), "missions/bv1_1.ron");
  EXPECT_EQ(mission("a.b"), "missions/a.b.ron");
  EXPECT_EQ(mission("Über"), "missions/Über.ron");  // ASCII letters only
}

TEST(LayoutMission, RefusesIdsThatLeaveTheMissionsFolder) {
  const std::string ids[] = {"../x", "..", "a/b", "a\\b", "c:x", "x..y", std::string("a\0b", 3)};
  for (const std::string& id : ids) {
    EXPECT_EQ(mission(id), std::nullopt) << id;
  }
}

TEST(LayoutMission, IdIsTheLowerCasedFileStem) {
  const struct {
    const char* path;
    const char* id;
  } cases[] = {
      {"missions/BV1_1.ron", "bv1_1"}, {"a.b.ron", "a.b"}, {".ron", ""},
      {"x\\y\\Arena.RON", "arena"},    {"NoDot", "nodot"}, {"dir.d/file", "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(mission_id(c.path), c.id) << c.path;
}

TEST(LayoutMission, MigratesLegacyMissionReferences) {
  const struct {
    const char* text;
    std::optional<std::string> path;
  } cases[] = {
      {"  ./game\\data\\missions\\Foo.mis ", "missions/foo.ron"},
      {"~/data/missions/Foo.MIS", "missions/foo.ron"},
      {"~/data/missions/Foo.Mis", "missions/foo.mis.ron"},
      {"././//GAME/Data/Missions/bv1_1.mis", "missions/bv1_1.ron"},
      {"game/data/missions/sub/x.mis", std::nullopt},
      {"missions/x.ron", std::nullopt},
      {"game/data/missions/.mis", std::nullopt},
      {"game/data/missions/..", std::nullopt},
      {"game/data/missions/c:x.mis", std::nullopt},
      {"  ./ ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(migrate_mission(c.text), c.path) << c.text;
}

}  // namespace
