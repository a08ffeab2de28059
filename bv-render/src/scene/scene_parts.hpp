// The steps of a scene build, shared by the files that implement them: reading object values,
// the terrain surface, and the static shapes with the scene's lighting.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_render/scene.hpp"

namespace bv_render::scene::parts {

// The first object whose class equals `class_name` ignoring ASCII case.
const SceneObject* first_of_class(std::span<const SceneObject* const> objects, std::string_view class_name);

// The value of `key` as a float; `fallback` when missing or not a number.
float number(const SceneObject& object, std::string_view key, float fallback);

// A name written in an object resolved in the asset tree or the mission's folder; none when it
// would leave them.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& asset_root,
                                             const std::filesystem::path& mission_dir, std::string_view name);

// The Terrain object's "tile": missing, "0" (white space around it ignored) or "false" (any
// case, nothing around it) is off; anything else is on.
bool tile_flag(const SceneObject& terrain);

// Prints "warning: {text}" on standard error.
void warn(const std::string& text);

// The terrain's size and its origin, from the parsed terrain and the square size in `scene`.
void place_terrain(Scene& scene);

// The texture files the build will load, decoded in parallel into the shared cache first.
void warm_up(const std::filesystem::path& asset_root, const std::filesystem::path& mission_dir,
             const SceneObject& terrain_object, const SceneObject* sky, const bv_assets::terrain::Terrain& terrain);

// The terrain surface: detail and macro images, mesh, blend images, material images and paths.
// The square size and terrain are already in `scene`. Error: a square size whose mesh is refused.
[[nodiscard]] tl::expected<void, std::string> build_terrain(Scene& scene, const std::filesystem::path& asset_root,
                                              const std::filesystem::path& mission_dir, const SceneObject& terrain_object,
                                              const std::filesystem::path& terrain_path);

// The shape pass's result besides the scene's embers and spawn point.
struct ShapePass {
  std::vector<ShapeInstance> instances;
  std::vector<std::size_t> hidden;  // instances whose object the filter rejected
};

// Every object once, in order: shape instances, embers and the spawn point.
ShapePass shape_pass(Scene& scene, const std::filesystem::path& asset_root, const std::filesystem::path& mission_dir,
                     std::span<const SceneObject* const> objects, std::span<const SceneObject> defs,
                     const Filter& filter);

// The bake's first stage, the terrain's own direct light, with the time it took.
struct DirectLight {
  std::vector<Vec3> accumulation;
  std::chrono::nanoseconds took{0};
};

// lighting::shared_direct_light, timed.
DirectLight direct_light(const lighting::TerrainInfo& terrain, const lighting::Sun& sun);

// Casters, the rest of the bake, every placed instance's light factor, then the hidden instances
// collapsed. The scene's bake time is the direct light's and this step's.
void light_scene(Scene& scene, const ShapePass& pass, bool tile, DirectLight direct);

}  // namespace bv_render::scene::parts
