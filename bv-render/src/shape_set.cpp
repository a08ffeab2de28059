// Shape sets: every placed shape file read and parsed once, its textures decoded in parallel,
// then the lists built in shape order on the calling thread so the result never depends on
// thread timing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <unordered_map>

#include <fmt/format.h>

#include "bv_assets/file_read.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/convert.hpp"
#include "bv_base/text.hpp"
#include "bv_render/pose.hpp"
#include "bv_render/shapes.hpp"
#include "scene/scene_parts.hpp"

namespace bv_render::shapes {

namespace {

namespace fs = std::filesystem;
namespace dts = bv_assets::dts;
using bv_assets::math::Vec3;
using bv_base::text::iequals;
using bv_base::text::istarts_with;
using scene::parts::warn;

constexpr std::uint32_t kBillboardMesh = 0x80000000u;
constexpr std::uint32_t kBillboardZMesh = 0x20000000u;
// Slot value for a material without an animated image list. It fills the whole byte at bits 8 to
// 15 of the flags, where real slots are 0 to 15.
constexpr std::uint32_t kNoSlot = 255;
constexpr std::uint32_t kMaxBones = 4;

bool is_ifl(const dts::Material& m) { return m.is_ifl() || (m.flags & kIflMaterialFlag) != 0; }

using Parsed = tl::expected<dts::Shape, std::string>;

// Turns read and parse failures alike into a string, so the parallel stage only returns results
// and the calling thread does the warning.
[[nodiscard]] Parsed read_shape(const fs::path& path) {
  const auto bytes = bv_assets::read_regular_file(path);
  if (!bytes) return tl::unexpected(bytes.error());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  auto shape = dts::Shape::parse(std::span<const std::uint8_t>(data, bytes->size()));
  if (!shape) return tl::unexpected(shape.error().text());
  return std::move(*shape);
}

// The image files a shape's materials show: an image list's frames, else the texture.
std::vector<fs::path> texture_jobs(const fs::path& dir, const dts::Shape& shape) {
  std::vector<fs::path> out;
  const auto add = [&](std::string_view name) {
    if (auto file = textures::image_file(dir, name)) out.push_back(std::move(*file));
  };
  for (const auto& m : shape.materials) {
    if (is_ifl(m)) {
      // When the list can't be read, control falls through to the plain texture name, the same
      // choice Loader::material makes later. The two must agree, or the wrong images are
      // prefetched.
      if (const auto frames = ifl_frames(dir, m.texture_name())) {
        for (const auto& f : *frames) add(f.image);
        continue;
      }
    }
    add(m.texture_name());
  }
  return out;
}

// Floats in the total order (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  // Flipping the lower bits of negatives reverses their order: -0 becomes -1, just below +0 at 0.
  // Sorting with plain > on floats would break the sort's ordering rules as soon as a weight was
  // NaN.
  return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7FFFFFFF) : bits;
}

// Up to four (node, weight) influences of a mesh vertex as vertex bones and weights.
void skin_vertex(std::vector<std::pair<std::uint32_t, float>> influences, ShapeVertex& v) {
  if (influences.empty()) return;
  // The strongest influences come first, so the resize drops the weakest. Equal weights keep their
  // order in the file.
  std::stable_sort(influences.begin(), influences.end(), [](const auto& a, const auto& b) {
    return total_order_key(a.second) > total_order_key(b.second);
  });
  if (influences.size() > kMaxBones) influences.resize(kMaxBones);
  float sum = 0.0f;
  for (const auto& i : influences) sum += i.second;
  // The floor avoids dividing by zero when the kept weights sum to nothing.
  const float total = std::max(sum, 0.000001f);
  for (std::size_t k = 0; k < influences.size(); ++k) {
    // Weights are scaled to bytes after the cut to four: 3 and 1 become 191 and 64. Each is
    // rounded alone, so the sum can miss 255, as when two equal weights give 128 and 128.
    const float w = std::round(influences[k].second / total * 255.0f);
    v.weights[k] = static_cast<std::uint8_t>(std::clamp(bv_base::convert::sat_cast<int>(w), 0, 255));
    v.bones[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(influences[k].first, 255));
  }
  v.flags |= kSkinned;
}

// The skin influences of each vertex of a mesh, from the skin's parallel lists.
std::vector<std::vector<std::pair<std::uint32_t, float>>> mesh_influences(const dts::Mesh& mesh) {
  // Indexed by mesh vertex, with an empty list for vertices no entry names. The caller must have
  // checked that mesh.skin is set.
  std::vector<std::vector<std::pair<std::uint32_t, float>>> out(mesh.vertices.size());
  const auto& skin = *mesh.skin;
  const std::size_t n = std::min({skin.vertex_indices.size(), skin.bone_indices.size(), skin.weights.size()});
  for (std::size_t e = 0; e < n; ++e) {
    const std::uint32_t vertex = skin.vertex_indices[e], bone = skin.bone_indices[e];
    // Entries that point outside the mesh or the skin's node list are dropped. The bone number is
    // only an index into skin.nodes, and what is stored is the shape's node number.
    if (vertex >= out.size() || bone >= skin.nodes.size()) continue;
    out[vertex].emplace_back(skin.nodes[bone], skin.weights[e]);
  }
  return out;
}

// The first detail level whose name passes `first`, else the first that passes `second`, else 0.
template <typename F, typename G>
std::size_t level_named(const dts::Shape& shape, F&& first, G&& second) {
  // All levels are tried against the first test before the second gets a turn, so a later "shadow"
  // level beats an earlier "collision" one.
  for (const auto& matches : {std::function<bool(std::string_view)>(first), std::function<bool(std::string_view)>(second)}) {
    for (std::size_t i = 0; i < shape.details.size(); ++i) {
      if (matches(shape.details[i].name)) return i;
    }
  }
  return 0;
}

// A half-open run [start, end) of set_.indices drawn with one blend.
struct Range {
  Blend blend;
  std::uint32_t start;
  std::uint32_t end;
};

// Builds one ShapeSet by appending. add_shape is called once per shape, in order, and take() last,
// since it moves the set out. Numbers handed out along the way are positions in the set's lists,
// so nothing may be removed or reordered in between.
class Loader {
 public:
  explicit Loader(std::size_t instance_count) {
    // Layer 0 is plain white and stands in for textures that aren't found. layers and layer_paths
    // are kept in step, one entry each per layer. placed covers all instances from the start, so
    // those whose shape fails to load keep a default entry.
    set_.layers.push_back(textures::white());
    set_.layer_paths.emplace_back();
    set_.timeline.push_back(0);
    set_.placed.resize(instance_count);
  }

  // Returns the layer's position, loading the image on first use. The key is the lowercased path,
  // so names that differ only in case share one layer. A failed load isn't remembered and is tried
  // again next time.
  std::optional<std::uint32_t> layer(const fs::path& dir, std::string_view name) {
    const std::string joined = (dir / fs::path(std::string(name))).generic_string();
    std::string key = bv_assets::unicode_lower(joined).value_or(bv_base::text::ascii_lower(joined));
    if (const auto it = keys_.find(key); it != keys_.end()) return it->second;
    auto image = load_image_shared(dir, name);
    if (!image) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(set_.layers.size());
    set_.layers.push_back(std::move(*image));
    set_.layer_paths.push_back(textures::image_file(dir, name));
    keys_.emplace(std::move(key), index);
    return index;
  }

  // Writes a run of layer numbers to the timeline, one per tick, and returns where it lies. An
  // image list showing layer 4 for 3 ticks and layer 7 for 2 appends 4, 4, 4, 7, 7 with tl_len 5.
  // A still texture appends a single entry.
  MaterialInfo material(const fs::path& dir, const fs::path& shape_path, std::uint32_t index,
                        const dts::Material& m) {
    MaterialInfo info;
    info.tl_start = static_cast<std::uint32_t>(set_.timeline.size());
    const bool ifl = is_ifl(m);
    const auto frames = ifl ? ifl_frames(dir, m.texture_name()) : std::nullopt;
    if (frames) {
      std::size_t room = kMaxTimelineTicks;
      for (const auto& f : *frames) {
        const std::uint32_t layer_index = layer(dir, f.image).value_or(0);
        // Caps the whole list at kMaxTimelineTicks: the frame that crosses the limit is cut short
        // and later ones add no ticks.
        const std::size_t ticks = std::min<std::size_t>(f.ticks, room);
        set_.timeline.insert(set_.timeline.end(), ticks, layer_index);
        room -= ticks;
      }
    } else {
      const auto layer_index = layer(dir, m.texture_name());
      if (!layer_index) warn(fmt::format("{}: texture {} not found", shape_path.string(), m.name));
      set_.timeline.push_back(layer_index.value_or(0));
    }
    info.tl_len = static_cast<std::uint32_t>(set_.timeline.size()) - info.tl_start;
    // Only the first 16 materials can have a slot. An image list at index 3 gives 0x300, other
    // materials 0xFF00. This assignment must come before the flags that are or-ed in below.
    info.flags = ((ifl && index < 16) ? index : kNoSlot) << 8;
    if (m.flags & 0x20) info.flags |= kSelfIlluminated;
    if (iequals(m.name, "brainglass")) info.flags |= kGlass;
    info.blend = blend_of(m.flags);
    return info;
  }

  void add_shape(const fs::path& path, const dts::Shape& shape, const std::vector<std::size_t>& group,
                 const std::vector<ShapeInstance>& instances, bool posable);

  ShapeSet take() { return std::move(set_); }

 private:
  std::vector<std::vector<Range>> build_levels(const dts::Shape& shape, const std::vector<MaterialInfo>& materials,
                                               std::size_t levels, bool posable, Vec3& min, Vec3& max);
  void append_mesh(const dts::Shape& shape, const dts::RenderMesh& mesh, const MaterialInfo& info,
                   const std::vector<dts::Mat34>& world, bool posable);
  void add_shadow_proxy(const dts::Shape& shape);

  ShapeSet set_;
  std::unordered_map<std::string, std::uint32_t> keys_;
};

void Loader::append_mesh(const dts::Shape& shape, const dts::RenderMesh& mesh, const MaterialInfo& info,
                         const std::vector<dts::Mat34>& world, bool posable) {
  std::uint32_t vertex_flags = 0;
  std::optional<Mat4> to_node;
  // Null when the mesh number is out of range; the vertices are then added without billboard or
  // skin data.
  const dts::Mesh* source = mesh.mesh < shape.meshes.size() ? &shape.meshes[mesh.mesh] : nullptr;
  if (posable && source && mesh.object < shape.objects.size()) {
    const auto node = shape.objects[mesh.object].node;
    if (node && (source->flags & kBillboardMesh) && *node < world.size()) {
      // Billboard vertices are stored relative to their node, by undoing the node's world
      // transform, and flagged so they can be told apart from the rest.
      to_node = pose::inverse(pose::widen(world[*node]));
      vertex_flags |= kBillboard;
      if (source->flags & kBillboardZMesh) vertex_flags |= kBillboardZ;
    }
  }
  std::vector<std::vector<std::pair<std::uint32_t, float>>> influences;
  if (posable && source && source->skin) influences = mesh_influences(*source);

  for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
    ShapeVertex out;
    Vec3 p = mesh.positions[v];
    if (to_node) {
      const auto q = render::view::transform(*to_node, p);
      p = {q[0], q[1], q[2]};
    }
    out.pos = {p.x, p.y, p.z};
    const Vec3 n = v < mesh.normals.size() ? mesh.normals[v] : Vec3{0, 0, 1};
    out.normal = {n.x, n.y, n.z};
    if (v < mesh.tex_coords.size()) out.uv = {mesh.tex_coords[v].x, mesh.tex_coords[v].y};
    out.tl_start = info.tl_start;
    out.tl_len = info.tl_len;
    out.flags = vertex_flags;
    out.object = mesh.object;
    // Influences are listed per mesh vertex, while v counts render vertices, so source_vertices
    // maps one to the other.
    if (!influences.empty() && v < mesh.source_vertices.size() && mesh.source_vertices[v] < influences.size()) {
      skin_vertex(influences[mesh.source_vertices[v]], out);
    }
    out.flags |= info.flags;
    set_.vertices.push_back(out);
  }
}

// Appends the vertices and indices of each level and returns its ranges, one per blend in use.
// Meshes with the same blend are merged into one range, so a level has at most four. min and max
// are widened from level 0 only and must come in inverted.
std::vector<std::vector<Range>> Loader::build_levels(const dts::Shape& shape,
                                                     const std::vector<MaterialInfo>& materials, std::size_t levels,
                                                     bool posable, Vec3& min, Vec3& max) {
  const auto world = shape.node_world_transforms();
  std::vector<std::vector<Range>> out;
  for (std::size_t k = 0; k < levels; ++k) {
    if (k > 0 && k < shape.details.size() && shape.details[k].sub_shape < 0) {
      // A level without a sub-shape repeats the ranges of the level before it and adds no
      // geometry, which keeps the result lined up with the level numbers. The k > 0 test makes
      // sure there is one to repeat.
      out.push_back(out.back());
      continue;
    }
    std::array<std::vector<std::uint32_t>, 4> groups;
    std::array<bool, 4> used{};
    const auto meshes = posable ? shape.detail_geometry_all(k) : shape.detail_geometry(k);
    for (const auto& mesh : meshes) {
      const MaterialInfo info =
          mesh.material && *mesh.material < materials.size() ? materials[*mesh.material] : MaterialInfo{};
      if (k == 0) {
        for (const Vec3& p : mesh.positions) {
          for (int a = 0; a < 3; ++a) {
            min[a] = std::min(min[a], p[a]);
            max[a] = std::max(max[a], p[a]);
          }
        }
      }
      // Taken before the mesh is appended. Mesh indices start at 0, so with 100 vertices already
      // in the set, triangle (0, 1, 2) is stored as (100, 101, 102).
      const auto base = static_cast<std::uint32_t>(set_.vertices.size());
      append_mesh(shape, mesh, info, world, posable);
      const auto b = static_cast<std::size_t>(info.blend);
      used[b] = true;
      for (const auto& t : mesh.triangles) {
        for (const std::uint32_t i : t) groups[b].push_back(i + base);
      }
    }
    std::vector<Range> ranges;
    for (std::size_t b = 0; b < 4; ++b) {
      if (!used[b]) continue;
      const auto start = static_cast<std::uint32_t>(set_.indices.size());
      set_.indices.insert(set_.indices.end(), groups[b].begin(), groups[b].end());
      ranges.push_back({static_cast<Blend>(b), start, static_cast<std::uint32_t>(set_.indices.size())});
    }
    out.push_back(std::move(ranges));
  }
  return out;
}

// Appends a simple mesh for shadows, outside all batches and reachable only through shadow_range.
// The range, radius and centre are overwritten, not accumulated, so they describe one shape, which
// is all load_posable ever loads.
void Loader::add_shadow_proxy(const dts::Shape& shape) {
  const auto level = level_named(shape, [](std::string_view n) { return iequals(n, "shadow-99"); },
                                 [](std::string_view n) { return iequals(n, "collision-1"); });
  const auto start = static_cast<std::uint32_t>(set_.indices.size());
  for (const auto& mesh : shape.detail_geometry(level)) {
    const auto base = static_cast<std::uint32_t>(set_.vertices.size());
    for (const Vec3& p : mesh.positions) {
      ShapeVertex v;
      v.pos = {p.x, p.y, p.z};
      v.normal = {0, 0, 1};
      v.flags = kIflSlotMask;
      v.object = mesh.object;
      set_.vertices.push_back(v);
    }
    for (const auto& t : mesh.triangles) {
      for (const std::uint32_t i : t) set_.indices.push_back(i + base);
    }
  }
  set_.shadow_range = {start, static_cast<std::uint32_t>(set_.indices.size())};
  set_.radius = shape.radius;
  set_.center = {shape.center.x, shape.center.y, shape.center.z};
  // Half the diagonal of the bounding box: sides of 2, 4 and 4 give a diagonal of 6 and a radius
  // of 3.
  set_.box_radius = 0.5f * bv_assets::math::length(shape.bounds.max - shape.bounds.min);
}

// Adds one shape and its placements. group holds the positions in instances that use this shape.
// All list positions are noted before the matching push, so the order of the steps below matters.
void Loader::add_shape(const fs::path& path, const dts::Shape& shape, const std::vector<std::size_t>& group,
                       const std::vector<ShapeInstance>& instances, bool posable) {
  const fs::path dir = path.parent_path();
  std::vector<MaterialInfo> materials;
  std::uint8_t glass = 0;
  for (std::size_t i = 0; i < shape.materials.size(); ++i) {
    materials.push_back(material(dir, path, static_cast<std::uint32_t>(i), shape.materials[i]));
    // One glass material marks all batches of the shape.
    if (materials.back().flags & kGlass) glass = 1;
  }

  std::vector<float> sizes;
  for (const auto& d : shape.details) sizes.push_back(d.size);
  const auto smallest_level = static_cast<std::int32_t>(shape.smallest_visible_detail);
  std::size_t levels = sizes.size();
  // Usable levels end at the first negative size, and at the smallest visible one. Sizes {200, 80,
  // 20, -1} with smallest_level 1 give 3, then min(3, 2) = 2. At least one level remains, even
  // with no details or a negative smallest_level.
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] < 0.0f) {
      levels = i;
      break;
    }
  }
  levels = std::max<std::size_t>(levels, 1);
  levels = std::min<std::size_t>(levels, static_cast<std::size_t>(std::max(smallest_level, 0)) + 1);

  // This shape's instances will fill [first, end). That holds because nothing else is added to
  // set_.instances before the loop over group.
  const auto first = static_cast<std::uint32_t>(set_.instances.size());
  const auto end = first + static_cast<std::uint32_t>(group.size());
  constexpr float kBig = std::numeric_limits<float>::max();
  Vec3 min{kBig, kBig, kBig}, max{-kBig, -kBig, -kBig};
  const auto ranges = build_levels(shape, materials, levels, posable, min, max);
  // Still inverted means level 0 had no vertices; an empty box at the origin replaces the extreme
  // values.
  if (max.x < min.x) min = max = Vec3{};

  const auto caster_level = level_named(shape, [](std::string_view n) { return istarts_with(n, "shadow"); },
                                        [](std::string_view n) { return istarts_with(n, "collision"); });
  ShapeGeometry geometry{{}, min, max};
  // A copy of the caster level's triangles as plain positions, kept apart from the drawn vertices.
  for (const auto& mesh : shape.detail_geometry(caster_level)) {
    for (const auto& t : mesh.triangles) {
      geometry.triangles.push_back(std::array<Vec3, 3>{mesh.positions[t[0]], mesh.positions[t[1]], mesh.positions[t[2]]});
    }
  }
  const auto g = static_cast<std::uint32_t>(set_.geometries.size());
  set_.geometries.push_back(std::move(geometry));

  for (const std::size_t i : group) {
    // Placed is stored under the caller's instance number, so callers can look up an instance
    // although the set orders them by shape.
    set_.placed[i] = Placed{g, static_cast<std::uint32_t>(set_.instances.size())};
    InstanceData data;
    data.model = instances[i].transform;
    set_.instances.push_back(data);
  }
  const auto lod = static_cast<std::uint32_t>(set_.lods.size());
  for (std::size_t level = 0; level < ranges.size(); ++level) {
    for (const auto& r : ranges[level]) {
      // The lod number refers to the entry pushed just after this loop. Each batch draws one index
      // range for all instances of the shape.
      set_.batches.push_back({r.start, r.end, first, end, lod, static_cast<std::uint32_t>(level), r.blend, glass});
    }
  }
  set_.lods.push_back({std::move(sizes), shape.radius, static_cast<float>(shape.smallest_visible_size),
                       smallest_level, first, end});
  if (posable) add_shadow_proxy(shape);
}

// Works in stages: group instances by file, parse the files in parallel, prefetch their images,
// then add the shapes one at a time. A missing or broken shape is warned about and skipped, and
// the others still load.
ShapeSet load_impl(const std::vector<ShapeInstance>& instances, bool posable, std::vector<dts::Shape>* parsed_out) {
  Loader loader(instances.size());
  std::vector<fs::path> paths;
  std::vector<std::vector<std::size_t>> groups;
  std::map<fs::path, std::size_t> by_path;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const auto found = bv_assets::find_ci(instances[i].path);
    if (!found) {
      warn(fmt::format("shape not found: {}", instances[i].path.string()));
      continue;
    }
    // emplace leaves an existing entry alone, so it->second is the group number whether or not the
    // path is new. Instances using A, B, A give paths {A, B} and groups {0, 2} and {1}.
    const auto [it, added] = by_path.emplace(*found, paths.size());
    if (added) {
      paths.push_back(*found);
      groups.emplace_back();
    }
    groups[it->second].push_back(i);
  }

  const auto parsed = textures::parallel_map(paths, read_shape);
  std::vector<fs::path> images;
  for (std::size_t s = 0; s < paths.size(); ++s) {
    if (parsed[s]) {
      auto jobs = texture_jobs(paths[s].parent_path(), *parsed[s]);
      images.insert(images.end(), jobs.begin(), jobs.end());
    }
  }
  // Must come before the loop below, where Loader::layer asks for these images one by one.
  textures::prefetch(images);

  for (std::size_t s = 0; s < paths.size(); ++s) {
    if (!parsed[s]) {
      warn(fmt::format("{}: {}", paths[s].string(), parsed[s].error()));
      continue;
    }
    loader.add_shape(paths[s], *parsed[s], groups[s], instances, posable);
    if (parsed_out) parsed_out->push_back(std::move(*parsed[s]));
  }
  return loader.take();
}

}  // namespace

// Additive wins over the translucent bits, and 0x200 counts only together with one of them: 0x204
// is TranslucentSubtractive, 0x20C is Additive and 0x200 alone is Opaque.
Blend blend_of(std::uint32_t flags) noexcept {
  if (flags & 0x8) return Blend::Additive;
  if (flags & (0x4 | 0x10)) return (flags & 0x200) ? Blend::TranslucentSubtractive : Blend::Translucent;
  return Blend::Opaque;
}

// Gives nullopt both when no image file matches the name and when the file found yields no layer.
std::optional<textures::LayerBuffer> load_image_shared(const fs::path& dir, std::string_view name) {
  const auto file = textures::image_file(dir, name);
  if (!file) return std::nullopt;
  auto layer = textures::layer(*file);
  if (!layer) return std::nullopt;
  return std::move(*layer);
}

ShapeSet ShapeSet::load(const std::vector<ShapeInstance>& instances) { return load_impl(instances, false, nullptr); }

// Loads one shape at the identity transform with the node, skin and billboard data needed to pose
// it, and returns the parsed shape beside the set. A shape that fails to load or has nothing to
// draw gives nullopt.
std::optional<std::pair<ShapeSet, dts::Shape>> ShapeSet::load_posable(const fs::path& path) {
  ShapeInstance one;
  one.transform = Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  one.path = path;
  std::vector<dts::Shape> parsed;
  ShapeSet set = load_impl({one}, true, &parsed);
  if (parsed.empty() || set.batches.empty()) return std::nullopt;
  return std::pair{std::move(set), std::move(parsed.back())};
}

}  // namespace bv_render::shapes
