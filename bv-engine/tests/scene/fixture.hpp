// Fixtures of the scene builders' tests: shapes made in code (named nodes, sequences that move
// nodes, show objects and run image-list materials) written into a temporary asset tree, and a
// game without terrain over that tree whose tanks, projectiles, flags and pads the tests place.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <bv_assets/testing/scene_object.hpp>
#include <bv_base/testing/temp_dir.hpp>
#include <bv_render/render/view.hpp>
#include <bv_render/testing/files.hpp>

#include "bv_engine/game/sim.hpp"
#include "game/fixture.hpp"

namespace bv_engine::scene::testing {

using bv_assets::math::Vec3;
using Mat4 = bv_render::render::view::Mat4;

// A sequence of one key frame: nodes it moves to a translation, objects it gives a visibility
// level, image-list materials it runs.
struct SequenceSpec {
  std::string name;
  float duration = 1.0f;
  bool cyclic = false;
  std::vector<std::pair<std::string, Vec3>> moves;
  std::vector<std::pair<std::string, float>> levels;
  std::vector<std::string> ifl;
};

class ShapeBuilder {
 public:
  ShapeBuilder() : shape_(bv_render::testing::plate_shape(1.0f, 1.0f, {"plate"})) {}

  // A node under the root (or under `parent`) at `at`.
  ShapeBuilder& node(const std::string& name, Vec3 at = {}, const std::string& parent = "root") {
    shape_.nodes.push_back({name, index_of(parent), {}, at});
    shape_.sub_shapes[0].node_count = shape_.nodes.size();
    return *this;
  }
  // An object without meshes on the root node, visible by default when `level` is above 0.
  ShapeBuilder& object(const std::string& name, float level = 1.0f) {
    shape_.objects.push_back({name, 0u, 0, 0, level});
    shape_.sub_shapes[0].object_count = shape_.objects.size();
    return *this;
  }
  ShapeBuilder& sequence(SequenceSpec spec) {
    sequences_.push_back(std::move(spec));
    return *this;
  }

  bv_assets::dts::Shape build() const {
    auto s = shape_;
    s.object_state_visibility.clear();
    for (const auto& o : s.objects) s.object_state_visibility.push_back(o.visibility);
    for (const auto& spec : sequences_) {
      bv_assets::dts::Sequence q;
      q.name = spec.name;
      q.duration = spec.duration;
      q.flags = spec.cyclic ? 0x10u : 0u;
      q.keyframe_count = 1;
      auto moves = spec.moves;
      std::sort(moves.begin(), moves.end(), [&](const auto& a, const auto& b) {
        return *index_in(s, a.first) < *index_in(s, b.first);
      });
      q.base_translation = static_cast<std::int32_t>(s.node_translations.size());
      for (const auto& [name, at] : moves) {
        q.translated_nodes.push_back(*index_in(s, name));
        s.node_translations.push_back(at);
      }
      q.base_object_state = static_cast<std::int32_t>(s.object_state_visibility.size());
      for (const auto& [name, level] : spec.levels) {
        const auto found = std::find_if(s.objects.begin(), s.objects.end(), [&](const auto& o) { return o.name == name; });
        q.visibility_members.push_back(static_cast<std::uint32_t>(found - s.objects.begin()));
        s.object_state_visibility.push_back(level);
      }
      for (const auto& material : spec.ifl) {
        s.materials.push_back({material, 0, std::nullopt, std::nullopt, std::nullopt, 1.0f, 0.0f});
        s.ifl_materials.push_back({material + ".ifl", static_cast<std::uint32_t>(s.materials.size() - 1), 0, 0, 1});
        q.ifl_members.push_back(static_cast<std::uint32_t>(s.ifl_materials.size() - 1));
      }
      s.sequences.push_back(std::move(q));
    }
    s.object_state_frames.assign(s.object_state_visibility.size(), 0);
    s.object_state_material_frames.assign(s.object_state_visibility.size(), 0);
    return s;
  }

  void write(const std::filesystem::path& path) const { bv_render::testing::write_shape(path, build()); }

 private:
  std::optional<std::uint32_t> index_of(const std::string& name) const { return index_in(shape_, name); }
  static std::optional<std::uint32_t> index_in(const bv_assets::dts::Shape& s, const std::string& name) {
    for (std::size_t i = 0; i < s.nodes.size(); ++i) {
      if (s.nodes[i].name == name) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
  }

  bv_assets::dts::Shape shape_;
  std::vector<SequenceSpec> sequences_;
};

// A game without terrain over the program's own definitions (plus `extra`) whose shape names
// resolve in `root`.
inline game::GameSim game_in(const std::filesystem::path& root, std::vector<bv_assets::mission::SceneObject> extra = {}) {
  auto objects = game::testing::own_def_objects();
  objects.insert(objects.end(), extra.begin(), extra.end());
  bv_game::fields::Defs defs;
  defs.add(objects);
  game::MissionNode mission{bv_assets::testing::scene_object("SimGroup", "MissionGroup", {}), {}, 1};
  auto built = game::GameSim::build(root, root / "missions", game::MissionLoad::from_tree(mission, 1),
                                    std::move(defs), 1);
  EXPECT_TRUE(built) << (built ? "" : built.error());
  return std::move(*built);
}

// A tank of `def` at `at` whose parameters are changed by `edit`; its id.
template <typename Edit>
bv_game::TankId add_tank(game::GameSim& game, Vec3 at, Edit edit, std::string_view def = "MediumTank") {
  const auto entity = game.add_tank(def, "", at, {});
  EXPECT_TRUE(entity);
  const auto id = *game.entities.tank(*entity);
  auto params = std::make_shared<bv_game::data::TankParams>(*game.world.tank(id)->params);
  edit(*params);
  for (auto& tank : game.world.tanks) {
    if (tank.id == id) tank.params = std::move(params);
  }
  return id;
}

inline bv_game::vehicle::Tank& tank_of(game::GameSim& game, bv_game::TankId id) {
  for (auto& tank : game.world.tanks) {
    if (tank.id == id) return tank;
  }
  ADD_FAILURE() << "no tank";
  return game.world.tanks.front();
}

// m x (x, y, z, w).
inline Vec3 apply(const Mat4& m, Vec3 p, float w = 1.0f) {
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12] * w, m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13] * w,
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14] * w};
}

inline void expect_near(Vec3 got, Vec3 want, float tolerance = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

}  // namespace bv_engine::scene::testing
