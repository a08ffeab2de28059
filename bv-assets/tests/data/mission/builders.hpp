// Small builders of mission objects shared by the mission tests.
#pragma once

#include "bv_assets/data/mission.hpp"

#include <string>
#include <utility>
#include <vector>

namespace mission_test {

namespace bm = bv_assets::data::mission;

inline bm::MissionObject group(std::string name, std::vector<bm::MissionObject> children = {}) {
  bm::Group g;
  g.name = std::move(name);
  g.children = std::move(children);
  return bm::MissionObject{std::move(g)};
}

inline bm::MissionObject prop(std::string name) {
  bm::Prop p;
  p.name = std::move(name);
  return bm::MissionObject{std::move(p)};
}

}  // namespace mission_test
