// The program's own five maps in the simulation: a world built from each mission file (its
// terrain, the props whose shapes are the program's own, its pads, spawn points, playing area,
// floor and gravity) in which two teams of bots play a round headless.
//
// Nothing below the engine builds a world from a mission, so the test does it with the
// world's own calls; the tanks, weapons and pads take the shared test tuning records, since
// the definition files are read above this layer.
#include <gtest/gtest.h>

#include "bv_game/geom.hpp"
#include "bv_game/mission.hpp"
#include "bv_game/statics.hpp"
#include "bv_game/terrain.hpp"
#include "bv_game/testing/scenario.hpp"
#include "bv_game/world.hpp"

#include <bv_assets/data/mission.hpp>
#include <bv_assets/terrain.hpp>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bm = bv_assets::data::mission;
namespace t = bv_game::testing;
using bv_game::TankId;
using bv_game::geom::Affine;
using bv_game::geom::Vec3;
using bv_game::world::World;
namespace ev = bv_game::world::event;

const fs::path kAssets = BV_SOURCE_DIR "/assets";

float number(const bv_assets::data::Num& n) {
  float v = 0;
  const std::string& s = n.text();
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}
template <std::size_t N>
std::vector<float> numbers(const std::optional<std::array<bv_assets::data::Num, N>>& v) {
  std::vector<float> out;
  if (v) {
    for (const auto& n : *v) out.push_back(number(n));
  }
  return out;
}

template <typename R>
Affine placement(const R& r) {
  const auto p = numbers(r.position);
  const auto q = numbers(r.rotation);
  const auto s = numbers(r.scale);
  return bv_game::geom::mission_transform(p, q, s);
}

struct MapWorld {
  World world;
  std::vector<Affine> teams[2];  // spawn placements of the green and the blue team
  std::size_t own_props = 0;     // props standing as static objects
  std::size_t pads = 0;          // power-up and boost pads (each stands on a collision plate)
};

void walk(const std::vector<bm::MissionObject>& objects, const std::string& group, std::vector<const bm::MissionObject*>& out,
          std::vector<std::string>& groups) {
  for (const bm::MissionObject& o : objects) {
    out.push_back(&o);
    groups.push_back(group);
    if (const auto* g = std::get_if<bm::Group>(&o.value)) walk(g->children, g->name, out, groups);
  }
}

std::unique_ptr<MapWorld> build(const std::string& id) {
  const auto mission = bm::load(kAssets / "missions" / (id + ".ron"));
  EXPECT_TRUE(mission.has_value());
  if (!mission) return nullptr;
  std::vector<const bm::MissionObject*> objects;
  std::vector<std::string> groups;
  walk(mission->objects, "", objects, groups);

  std::optional<bv_game::terrain::HeightField> field;
  for (const auto* o : objects) {
    if (const auto* t = std::get_if<bm::Terrain>(&o->value)) {
      std::ifstream in(kAssets / *t->terrain_file, std::ios::binary);
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const auto terrain = bv_assets::terrain::Terrain::parse(bytes);
      EXPECT_TRUE(terrain.has_value());
      if (terrain) field = bv_game::terrain::HeightField::from_terrain(*terrain, number(*t->square_size));
    }
  }
  EXPECT_TRUE(field.has_value());
  auto map = std::make_unique<MapWorld>(MapWorld{World(field), {}, 0});
  World& w = map->world;
  std::map<std::string, std::shared_ptr<const bv_game::statics::StaticShape>> shapes;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    const bm::MissionObject& o = *objects[k];
    if (const auto* a = std::get_if<bm::MissionArea>(&o.value)) {
      const auto r = numbers(a->area);
      w.area = bv_game::world::Area{r[0], r[1], r[2], r[3]};
      w.floor = number(*a->floor);
    } else if (const auto* i = std::get_if<bm::Info>(&o.value)) {
      if (i->gravity) w.gravity = number(*i->gravity);
    } else if (const auto* s = std::get_if<bm::SpawnPoint>(&o.value)) {
      const Affine at = placement(*s);
      w.spawn_points.push_back(at.translation);
      map->teams[groups[k] == "GreenPlayerDropPoints" ? 0 : 1].push_back(at);
    } else if (const auto* p = std::get_if<bm::Prop>(&o.value)) {
      // Shapes of the imported game are not here; the program's own are.
      if (!fs::exists(kAssets / *p->shape)) continue;
      auto& shape = shapes[*p->shape];
      if (!shape) {
        const auto loaded = bv_game::mission::load_shape(kAssets, *p->shape);
        EXPECT_TRUE(loaded.has_value()) << *p->shape;
        if (!loaded) continue;
        shape = std::make_shared<const bv_game::statics::StaticShape>(bv_game::statics::StaticShape::from_shape(*loaded));
      }
      w.add_static(shape, placement(*p));
      ++map->own_props;
    } else if (const auto* u = std::get_if<bm::PowerUp>(&o.value)) {
      w.add_power_up(*u->def, placement(*u), t::pad_shape(), t::power_up());
      ++map->pads;
    } else if (const auto* b = std::get_if<bm::Boost>(&o.value)) {
      w.add_boost(*b->def, placement(*b), t::pad_shape(), t::boost());
      ++map->pads;
    }
  }
  return map;
}

class OwnMapRound : public ::testing::TestWithParam<std::string> {};

TEST_P(OwnMapRound, SpawnPointsStandJustAboveTheGround) {
  const auto map = build(GetParam());
  ASSERT_TRUE(map);
  for (const auto& team : map->teams) {
    ASSERT_EQ(team.size(), 8u);
    for (const Affine& at : team) {
      const Vec3 p = at.translation;
      const float ground = map->world.height_field->height_and_normal(p.x, p.y).first;
      EXPECT_GE(p.z, ground) << p.x << " " << p.y;
      EXPECT_LT(p.z - ground, 3.0f) << p.x << " " << p.y;
    }
  }
}

TEST_P(OwnMapRound, TwoTeamsOfBotsPlayARound) {
  const auto map = build(GetParam());
  ASSERT_TRUE(map);
  World& w = map->world;
  EXPECT_GT(map->own_props, 0u);
  EXPECT_EQ(w.statics.size(), map->own_props + map->pads);
  w.config.brain_eject = true;

  // The shipped bot drivers roam the whole map (home range 1000); the shared test driver
  // keeps to 100 m of home, which on the wide Moon maps never meets the other team.
  auto driver = std::make_shared<bv_game::ai::TankAiParams>(*t::bot_ai());
  driver->home_range = 1000;
  int added = 0;
  auto add_bot = [&] {
    const int team = added % 2;
    const Affine& at = map->teams[team][static_cast<std::size_t>(added / 2) % map->teams[team].size()];
    const TankId id = w.add_tank_at(t::tank_params(), w.spawn_clearance(at.translation, std::nullopt), at.matrix);
    w.set_team(id, team + 1);
    w.set_ai(id, driver);
    w.set_projectile(id, added % 3 == 0 ? t::bouncer() : t::shell());
    ++added;
  };
  constexpr int kBots = 8;
  for (int i = 0; i < kBots; ++i) add_bot();

  std::size_t shots = 0, kills = 0;
  float furthest = 0;
  std::map<std::uint32_t, Vec3> start;
  // Two minutes of play.
  for (int step = 0; step < 3750; ++step) {
    std::size_t live = 0;
    for (const auto& tank : w.tanks) live += tank.removed ? 0 : 1;
    while (live < kBots) {
      add_bot();
      ++live;
    }
    for (const auto& e : w.tick()) {
      shots += std::holds_alternative<ev::Fired>(e) ? 1 : 0;
      kills += std::holds_alternative<ev::Killed>(e) ? 1 : 0;
    }
    for (const auto& tank : w.tanks) {
      if (tank.removed || tank.corpse) continue;
      const auto [ground, normal] = w.height_field->height_and_normal(tank.position.x, tank.position.y);
      // A hard landing may dip a tank into the ground for a step; falling through goes on.
      ASSERT_GT(tank.position.z, ground - 6.0f) << "a tank fell through the ground at step " << step << " at " << tank.position.x << " " << tank.position.y;
      auto [it, fresh] = start.emplace(static_cast<std::uint32_t>(tank.id), tank.position);
      if (!fresh) {
        furthest = std::max(furthest, std::hypot(tank.position.x - it->second.x, tank.position.y - it->second.y));
      }
    }
  }
  EXPECT_GT(shots, 20u);
  EXPECT_GT(kills, 0u);
  EXPECT_GT(furthest, 30.0f);
}

INSTANTIATE_TEST_SUITE_P(Maps, OwnMapRound, ::testing::Values("bv1_5", "bv2_5", "bv3_5", "bv4_1", "bv4_2"));

}  // namespace
