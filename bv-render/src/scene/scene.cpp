/*
 * Builds a drawable scene from a mission's objects. The terrain is parsed first, because its
 * heights, square size and origin feed the light, the mesh and the blend images. Direct light,
 * shapes and sky images then run as futures while the calling thread builds the terrain surface.
 * The results are gathered in a fixed order: shapes before lighting, and lighting before the
 * lightmap's byte form. The futures hand back values instead of writing to the scene, so no locks
 * are used. Terrain errors end the build with a text, while a missing sun, sky or texture gets a
 * default.
 */
#include "bv_render/scene.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <system_error>

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/latin1.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/text.hpp"
#include "bv_render/loadstats.hpp"
#include "bv_render/sky.hpp"
#include "bv_render/textures.hpp"
#include "scene_parts.hpp"

namespace bv_render::scene {

namespace fs = std::filesystem;
using bv_base::text::iequals;

namespace parts {

// Null means no such object. The scene build treats that as an error for the terrain, but falls
// back to defaults for the sun and sky.
const SceneObject* first_of_class(std::span<const SceneObject* const> objects, std::string_view class_name) {
  for (const SceneObject* o : objects) {
    if (iequals(o->class_name, class_name)) return o;
  }
  return nullptr;
}

// No range is checked here, so a caller that needs a positive or finite number tests it itself, as
// parse_terrain does with the square size.
float number(const SceneObject& object, std::string_view key, float fallback) {
  const auto value = object.get(key);
  if (!value) return fallback;
  return bv_assets::mission::parse_float(*value).value_or(fallback);
}

std::optional<fs::path> resolve(const fs::path& asset_root, const fs::path& mission_dir, std::string_view name) {
  return bv_assets::resolve_contained(asset_root, mission_dir, name);
}

void warn(const std::string& text) { std::fputs(("warning: " + text + "\n").c_str(), stderr); }

bool tile_flag(const SceneObject& terrain) {
  const auto value = terrain.get("tile");
  if (!value) return false;
  // The value is compared as text and not parsed, so "0.0" and an empty value both count as on.
  return !(bv_base::text::trim(*value) == "0" || iequals(*value, "false"));
}

}  // namespace parts

namespace {

// Unit length and pointing the way the light travels: along +y and down at 45 degrees, with z up.
constexpr Vec3 kDefaultSunDirection{0.0f, 0.70710677f, -0.70710677f};
constexpr std::uint8_t kGrey = 128;

// Every byte is 128, the alpha channel included.
Image grey() { return Image(textures::kLayerBytes, kGrey); }

// The first three numbers of a colour value with three or more, else `fallback`.
Vec3 colour(const SceneObject* o, std::string_view key, Vec3 fallback) {
  if (!o) return fallback;
  const auto v = o->floats(key);
  return v.size() >= 3 ? Vec3{v[0], v[1], v[2]} : fallback;
}

void build_sun(Scene& scene, const SceneObject* sun) {
  Vec3 direction = kDefaultSunDirection;
  if (sun) {
    // A direction needs exactly three numbers, whereas the colours below take the first three of a
    // longer list; any other count keeps the default direction.
    if (const auto d = sun->floats("direction"); d.size() == 3) direction = {d[0], d[1], d[2]};
  }
  scene.sun = lighting::Sun::make(direction, colour(sun, "color", {0.7f, 0.7f, 0.7f}),
                                  colour(sun, "ambient", {0.3f, 0.3f, 0.3f}));
  // The sun's own direction points along the light, so the negated copy points back towards the
  // sun.
  scene.sun_dir = -scene.sun.direction;
  scene.sun_color = {scene.sun.colour.x, scene.sun.colour.y, scene.sun.colour.z, 1.0f};
  scene.ambient = {scene.sun.ambient.x, scene.sun.ambient.y, scene.sun.ambient.z, 1.0f};
}

void build_fog(Scene& scene, const SceneObject* sky) {
  // The defaults go in first, so a mission with no sky, or a colour of fewer than three numbers,
  // still has complete fog values.
  scene.fog_color = {0.7f, 0.7f, 0.7f, 0.7f};
  scene.visible_distance = 500.0f;
  scene.fog_distance = 100.0f;
  if (!sky) return;
  const auto c = sky->floats("fog_color");
  if (c.size() >= 4) {
    scene.fog_color = {c[0], c[1], c[2], c[3]};
  } else if (c.size() == 3) {
    // A colour written without a fourth number gets 1, not the 0.7 of the default colour.
    scene.fog_color = {c[0], c[1], c[2], 1.0f};
  }
  scene.visible_distance = parts::number(*sky, "visible_distance", 500.0f);
  scene.fog_distance = parts::number(*sky, "fog_distance", 100.0f);
  for (int i = 1; i <= 3; ++i) {
    const auto band = sky->floats(fmt::format("fog_volume{}", i));
    // A band counts only when it has three numbers, its first is above 1 and its third is above
    // its second: "300 0 50" is kept, "0 0 0" is dropped. Dropped bands leave no gap, so an index
    // in the list need not match the number in the key.
    if (band.size() == 3 && band[0] > 1.0f && band[2] > band[1]) scene.fog_volumes.push_back({band[0], band[1], band[2]});
  }
}

struct SkyImages {
  std::vector<Image> faces;
  std::vector<SkySprite> sprites;
};

// Returns its images instead of storing them in the scene, because it runs beside the thread that
// is filling the scene. A null sky gives empty lists.
SkyImages build_sky(const fs::path& asset_root, const fs::path& mission_dir, const SceneObject* sky) {
  SkyImages out;
  if (!sky) return out;
  if (const auto list = sky->get("material_list")) out.faces = sky::load_faces(asset_root, mission_dir, *list);
  if (const auto sprites = sky->get("sky_sprites")) out.sprites = sky::sky_sprites(asset_root, mission_dir, *sprites);
  return out;
}

// Reads and parses the Terrain object's file into the scene.
[[nodiscard]] tl::expected<fs::path, std::string> parse_terrain(Scene& scene, const fs::path& asset_root, const fs::path& mission_dir,
                                                                const SceneObject& terrain) {
  const auto file = terrain.get("terrain_file");
  if (!file) return tl::unexpected(std::string("no terrainFile"));
  const auto path = parts::resolve(asset_root, mission_dir, *file);
  if (!path) return tl::unexpected(fmt::format("{}: names a file outside the asset tree", *file));
  const auto bytes = bv_assets::read_regular_file(*path);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", path->string(), bytes.error()));
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  auto parsed = bv_assets::terrain::Terrain::parse({data, bytes->size()});
  if (!parsed) return tl::unexpected(fmt::format("{}: {}", path->string(), parsed.error().text()));
  scene.terrain = std::move(*parsed);
  // A square size that is not a positive number would give no usable grid.
  const float square = parts::number(terrain, "square_size", kDefaultSquareSize);
  scene.square_size = std::isfinite(square) && square > 0.0f ? square : kDefaultSquareSize;
  // Must follow both assignments above, since the origin is worked out from the terrain's size and
  // the square size. The direct light copies that origin before build_terrain runs.
  parts::place_terrain(scene);
  return *path;
}

// `work` on a thread of its own; when no thread can be started, run when its result is asked for.
template <typename F>
std::future<std::invoke_result_t<F&>> started(F work) {
  try {
    // Passes a copy of the work, so that it is still whole for the fallback if starting the thread
    // throws.
    return std::async(std::launch::async, work);
  } catch (const std::system_error&) {
    // Deferred work runs inside get() on the calling thread, so the result is the same and only
    // the parallelism is lost.
    return std::async(std::launch::deferred, std::move(work));
  }
}

}  // namespace

tl::expected<Scene, std::string> Scene::from_objects_filtered(const fs::path& asset_root, const fs::path& mission_dir,
                                                              std::span<const SceneObject* const> objects,
                                                              std::span<const SceneObject> defs, const Filter& filter) {
  const auto total = loadstats::span([] { return std::string("scene: total"); });
  Scene scene;
  const SceneObject* terrain = parts::first_of_class(objects, "terrain");
  fs::path terrain_path;
  {
    const auto span = loadstats::span([] { return std::string("scene: terrain parse"); });
    if (!terrain) return tl::unexpected(std::string("mission has no Terrain"));
    auto parsed = parse_terrain(scene, asset_root, mission_dir, *terrain);
    if (!parsed) return tl::unexpected(parsed.error());
    terrain_path = std::move(*parsed);
  }
  const SceneObject* sky = parts::first_of_class(objects, "sky");
  build_sun(scene, parts::first_of_class(objects, "sun"));
  const bool tile = parts::tile_flag(*terrain);
  // Four parts that need nothing of one another run side by side, each spreading its own work
  // over the workers: the terrain's direct light, the static shapes with their images, the sky
  // (its faces' seams matched), and on this thread the terrain's images and mesh. Every future is
  // waited for before anything it reads goes away, on every path out.
  //
  // The direct light gets its own copies of what it reads besides the terrain, which nothing
  // changes from here on.
  const lighting::TerrainInfo terrain_info{&scene.terrain, scene.square_size, scene.origin, tile};
  // The terrain info points at the scene's terrain but holds its own square size and origin.
  // build_terrain may therefore store the origin again meanwhile, but the terrain itself must not
  // change until direct.get() returns.
  auto direct = started([terrain_info, sun = scene.sun] { return parts::direct_light(terrain_info, sun); });
  // Runs to its end on this thread before the next future starts, as it writes embers and the
  // spawn point to the scene and fills the list that the shape loader reads by reference.
  const auto pass = parts::shape_pass(scene, asset_root, mission_dir, objects, defs, filter);
  // A future from std::async with a running thread blocks in its destructor, and locals are
  // destroyed in reverse order. An early return thus waits for this one before `pass` goes and for
  // `direct` before `scene` goes, which is why the declaration order matters.
  auto shapes = started([&pass] { return ShapeSet::load(pass.instances); });
  auto sky_images = started([&asset_root, &mission_dir, sky] { return build_sky(asset_root, mission_dir, sky); });
  {
    const auto span = loadstats::span([] { return std::string("scene: detail + materials + sky decode"); });
    // Comes before build_terrain so that its images, otherwise loaded one after another, are
    // already decoded.
    parts::warm_up(asset_root, mission_dir, *terrain, sky, scene.terrain);
    if (auto built = parts::build_terrain(scene, asset_root, mission_dir, *terrain, terrain_path); !built) {
      return tl::unexpected(built.error());
    }
  }
  if (const SceneObject* info = parts::first_of_class(objects, "info")) {
    scene.display_name = std::string(info->get("display_name").value_or(""));
  }
  {
    const auto span = loadstats::span([] { return std::string("scene: sky"); });
    auto images = sky_images.get();
    scene.sky_faces = std::move(images.faces);
    scene.sky_sprites = std::move(images.sprites);
  }
  {
    const auto span = loadstats::span([&] { return fmt::format("scene: static shapes ({})", pass.instances.size()); });
    scene.shapes = shapes.get();
  }
  for (std::size_t i = 0; i < pass.instances.size(); ++i) {
    const auto& instance = pass.instances[i];
    // `hidden` holds indices into `instances`, so the loop needs the index as well as the
    // instance. Only shadow-casting shapes that the filter accepted are listed.
    if (instance.static_shadow && std::find(pass.hidden.begin(), pass.hidden.end(), i) == pass.hidden.end()) {
      scene.prop_shapes.emplace_back(instance.path, instance.transform);
    }
  }
  // Needs the loaded shapes and the terrain in place. The get() call waits for the direct light if
  // it is still running.
  parts::light_scene(scene, pass, tile, direct.get());
  if (!scene.sky_faces.empty()) scene.sky_vertices = sky::sky_mesh();
  // Converts the lightmap that light_scene has just stored, so it cannot move above that call.
  scene.lightmap_rgba = scene.lightmap.rgba8();
  build_fog(scene, sky);
  return scene;
}

// A valid scene with nothing to see. Sizes must agree: a block shift of 1 gives a 2 x 2 terrain,
// hence 4 heights and materials, and 16 bytes (2 x 2 x 4) in each blend image and in the lightmap.
Scene Scene::empty() {
  Scene scene;
  scene.terrain.block_shift = 1;
  scene.terrain.heights.assign(4, 0);
  scene.terrain.materials.assign(4, 0);
  scene.square_size = 1.0f;
  scene.origin = 0.0f;
  scene.terrain_size = 2;
  const std::array<float, 3> up{0.0f, 0.0f, 1.0f};
  // One small triangle far below the origin keeps the vertex and index lists from being empty.
  scene.terrain_vertices = {{{0.0f, 0.0f, -10000.0f}, up, {0.0f, 0.0f}},
                            {{1.0f, 0.0f, -10000.0f}, up, {0.0f, 0.0f}},
                            {{0.0f, 1.0f, -10000.0f}, up, {0.0f, 0.0f}}};
  scene.terrain_indices = {0, 1, 2};
  scene.alpha_lo.assign(16, 255);
  scene.alpha_hi.assign(16, 0);
  scene.materials = {grey(), grey()};
  scene.material_paths = {std::nullopt, std::nullopt};
  scene.shapes = ShapeSet::load({});
  // A black sun with white ambient, together with the white lightmap, lights everything evenly
  // from all sides.
  scene.sun = {{0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
  scene.sun_dir = {0.0f, 0.0f, 1.0f};
  scene.sun_color = {0.0f, 0.0f, 0.0f, 1.0f};
  scene.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  scene.lightmap = {std::vector<Vec3>(4, Vec3{1.0f, 1.0f, 1.0f}), 2, 2, 1.0f, 0.0f};
  scene.lightmap_rgba.assign(16, 255);
  scene.lightmap_size = 2;
  scene.fog_color = {0.0f, 0.0f, 0.0f, 0.0f};
  scene.visible_distance = 1000000.0f;
  scene.fog_distance = 1000000.0f;
  return scene;
}

// The share of light at a point that comes on top of the ambient. With ambient 0.3 in each
// channel, a lightmap sample averaging 0.8 gives 0.5, and one averaging 0.3 gives 0.
float Scene::shape_light(Vec3 position) const noexcept {
  const Vec3 s = lightmap.sample(position.x, position.y);
  // Clamped before the ambient is taken off, so an overbright sample of 1.6 counts as 1 and yields
  // 0.7 with that ambient, not 1.
  const float m = std::clamp((s.x + s.y + s.z) / 3.0f, 0.0f, 1.0f);
  const float a = (sun.ambient.x + sun.ambient.y + sun.ambient.z) / 3.0f;
  return std::clamp(m - a, 0.0f, 1.0f);
}

Image load_material(const fs::path& path) {
  // An empty path is a caller's way of asking for grey, so it prints nothing; the caller has
  // already warned where a warning was due.
  if (path.empty()) return grey();
  const auto file = bv_assets::find_texture(path);
  if (!file) {
    parts::warn(fmt::format("texture not found: {}", path.string()));
    return grey();
  }
  const auto layer = textures::layer(*file);
  if (!layer) {
    parts::warn(fmt::format("{}: {}", file->string(), layer.error()));
    return grey();
  }
  // Returns a copy, which the caller may change: normalise_detail rewrites its image in place.
  return **layer;
}

tl::expected<std::string, std::string> latin1(const fs::path& path) {
  const auto bytes = bv_assets::read_regular_file(path);
  if (!bytes) return tl::unexpected(fmt::format("{}: {}", path.string(), bytes.error()));
  return bv_assets::latin1(*bytes);
}

}  // namespace bv_render::scene
