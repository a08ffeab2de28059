/*
 * Turns lists of moving shape instances into the buffers and draw ranges of a layer, and works out
 * where their shadows fall on the terrain. set_layer drives it: it fetches each mesh through
 * mesh(), which loads and caches by way of store(), sorts the instances into one run per shape,
 * poses them, and asks caster_of for a shadow record and the terrain squares under it. The layer's
 * positions, models and uploaded instance data keep the same order, so an index from a draw range
 * fits all three.
 */
#include "bv_render/render/dynamic.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "bv_base/convert.hpp"
#include "bv_base/result.hpp"
#include "bv_render/render/setup.hpp"

namespace bv_render::render::dynamic {

namespace {

using bv_assets::math::Vec3;
using bv_base::convert::sat_cast;

// The direction the light travels: away from the sun, never flatter than a z of -0.42; a fixed
// diagonal at the low shadow quality.
Vec3 light_direction(const ShadowInputs& in) noexcept {
  if (in.quality == 0) return {0.57735f, 0.57735f, -0.57735f};
  Vec3 n{in.sun_dir[0], in.sun_dir[1], in.sun_dir[2]};
  // A zero or unreadable sun direction makes inv infinite or NaN, and the sun is then taken to
  // stand straight overhead.
  const float inv = 1.0f / bv_assets::math::length(n);
  n = std::isfinite(inv) ? n * inv : Vec3{0, 0, 1};
  if (n.z >= 0.42f) return n * -1.0f;
  float hx = -n.x, hy = -n.y;
  const float hl = std::sqrt(hx * hx + hy * hy);
  if (hl > 0.0f && std::isfinite(1.0f / hl)) {
    hx /= hl;
    hy /= hl;
  } else {
    hx = 1.0f;
    hy = 0.0f;
  }
  // A low sun keeps its compass direction but is lifted: a sun along +x gives (-0.9, 0, -0.42),
  // about (-0.906, 0, -0.423) once normalised. The z of the result stays well below zero, which
  // caster_of needs to divide by -d.z.
  return bv_assets::math::normalize_or_zero(Vec3{0.9f * hx, 0.9f * hy, -0.42f});
}

// The grid square of a world coordinate, relative to the terrain block's first square.
std::int64_t block_square(const ShadowInputs& in, float value) noexcept {
  return sat_cast<std::int64_t>(std::floor((value - in.origin) / in.spacing)) - in.block.first;
}

}  // namespace

// Blends the heights of the four grid corners round the point, first along x and then along y;
// without a terrain the ground lies at 0.
float ground_height(const ShadowInputs& in, float x, float y) noexcept {
  if (!in.terrain) return 0.0f;
  const float gx = (x - in.origin) / in.spacing, gy = (y - in.origin) / in.spacing;
  const float fx = std::floor(gx), fy = std::floor(gy);
  const auto ix = sat_cast<std::int64_t>(fx), iy = sat_cast<std::int64_t>(fy);
  const float tx = gx - fx, ty = gy - fy;
  const auto& t = *in.terrain;
  const float h00 = t.height(ix, iy), h10 = t.height(ix + 1, iy);
  const float h01 = t.height(ix, iy + 1), h11 = t.height(ix + 1, iy + 1);
  const float lower = h00 + (h10 - h00) * tx, upper = h01 + (h11 - h01) * tx;
  return lower + (upper - lower) * ty;
}

std::optional<Caster> caster_of(const ShadowInputs& in, const meshes::ShadowRecord& shape, const Mat4& m, float light,
                                std::uint32_t index) {
  const float scale = std::max(bv_assets::math::length(Vec3{m[0], m[1], m[2]}), 0.001f);
  float reach = 10.0f * shape.radius * scale;
  // A shape of a negative or unreadable radius reaches nowhere.
  if (!(reach >= 0.0f) || !std::isfinite(reach)) reach = 0.0f;
  const float r = shape.bounds_radius * scale;
  const auto& k = shape.centre;
  const Vec3 c{m[0] * k[0] + m[4] * k[1] + m[8] * k[2] + m[12], m[1] * k[0] + m[5] * k[1] + m[9] * k[2] + m[13],
               m[2] * k[0] + m[6] * k[1] + m[10] * k[2] + m[14]};
  const Vec3 d = light_direction(in);
  // u must be at right angles to the light. (d.y, -d.x, 0) is, but shrinks to nothing as the light
  // nears vertical, so beyond 0.9 a vector made from y and z is used instead; for d = (0, 0, -1)
  // that gives (0, -1, 0).
  Vec3 u = std::abs(d.z) <= 0.9f ? Vec3{d.y, -d.x, 0.0f} : Vec3{0.0f, d.z, -d.y};
  u = bv_assets::math::normalize_or_zero(u);
  const Vec3 v = bv_assets::math::cross(u, d);

  const float above = std::max(c.z - ground_height(in, c.x, c.y), 0.0f);
  // The shadow fades with height and with the light on the caster: 4 units above the ground at
  // full light and a nonzero quality gives 0.6 * 0.6 * 1 = 0.36, and from 10 units up there is no
  // caster.
  const float opacity = std::clamp(1.0f - above / 10.0f, 0.0f, 1.0f) * (in.quality != 0 ? 0.6f : 0.5f) *
                        std::clamp(2.0f * light, 0.0f, 1.0f);
  if (!(opacity > 0.0f)) return std::nullopt;

  float low = ground_height(in, c.x, c.y);
  for (const auto& [x, y] : {std::pair{c.x - r, c.y}, {c.x + r, c.y}, {c.x, c.y - r}, {c.x, c.y + r}}) {
    low = std::min(low, ground_height(in, x, y));
  }
  // How far along the light the volume must run to end 4 + r below the lowest of the five ground
  // samples: 3 above it with r = 1 and a vertical light needs (3 + 4 + 1) / 1 = 8. It limits the
  // footprint here, while the record keeps the full reach.
  const float need = (c.z - low + 4.0f + r) / -d.z;
  const float len = need > 0.0f ? std::min(need, reach) : 0.0f;

  Caster out;
  out.record = {{c.x, c.y, c.z, r}, {d.x, d.y, d.z, reach}, {u.x, u.y, u.z, opacity},
                {v.x, v.y, v.z, static_cast<float>(index)}};
  if (!shadows::castable(out.record)) return std::nullopt;

  float min_x = INFINITY, max_x = -INFINITY, min_y = INFINITY, max_y = -INFINITY;
  for (const Vec3 end : {c - d * r, c + d * len}) {
    for (const float su : {-r, r}) {
      for (const float sv : {-r, r}) {
        const Vec3 p = end + u * su + v * sv;
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
      }
    }
  }
  const std::int64_t n = in.block.squares;
  const std::int64_t c0 = block_square(in, min_x), c1 = block_square(in, max_x);
  const std::int64_t r0 = block_square(in, min_y), r1 = block_square(in, max_y);
  // A footprint wholly outside the block draws no terrain; one partly inside is cut to it.
  if (n <= 0 || c1 < 0 || r1 < 0 || c0 > n - 1 || r0 > n - 1) return out;
  const std::int64_t first_col = std::clamp<std::int64_t>(c0, 0, n - 1), last_col = std::clamp<std::int64_t>(c1, 0, n - 1);
  for (std::int64_t row = std::clamp<std::int64_t>(r0, 0, n - 1); row <= std::min(r1, n - 1); ++row) {
    // A cell is a run of squares in one row, held as a range of indices at 6 per square: with n =
    // 8, row 2 and columns 3 to 5 it is (16 + 3) * 6 = 114 up to (16 + 5) * 6 + 6 = 132.
    const std::uint64_t start = static_cast<std::uint64_t>(row * n) & 0x7fffffffu;
    out.cells.push_back({index, static_cast<std::uint32_t>((start + static_cast<std::uint64_t>(first_col)) * 6),
                         static_cast<std::uint32_t>((start + static_cast<std::uint64_t>(last_col)) * 6 + 6)});
  }
  return out;
}

// Doubles from the minimum until count fits, so a growing list seldom needs a new buffer: 100 with
// a minimum of 64 gives 128. The minimum must be above zero, or the doubling never ends.
std::uint32_t capacity_for(std::size_t count, std::uint32_t minimum) noexcept {
  std::uint64_t c = minimum;
  while (c < count) c *= 2;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(c, UINT32_MAX));
}

const Mesh* Dynamic::find(const std::filesystem::path& shape) const noexcept {
  const auto it = meshes.find(shape);
  return it == meshes.end() || !it->second ? nullptr : &*it->second;
}

const Mesh* Dynamic::mesh(gpu::Device& device, const meshes::ShapePipelines& pipelines,
                          const std::filesystem::path& shape) {
  const auto it = meshes.find(shape);
  if (it != meshes.end()) return it->second ? &*it->second : nullptr;
  return store(device, pipelines, shape, shapes::ShapeSet::load_posable(shape));
}

const Mesh* Dynamic::store(gpu::Device& device, const meshes::ShapePipelines& pipelines,
                           const std::filesystem::path& shape,
                           std::optional<std::pair<shapes::ShapeSet, bv_assets::dts::Shape>> loaded) {
  // A shape that fails to load is stored as an empty entry, so mesh() answers null for it from
  // then on without trying the file again or repeating the warning.
  std::optional<Mesh> entry;
  if (loaded) {
    auto mesh = meshes::ShapeMesh::create(device, pipelines, loaded->first);
    if (mesh) {
      entry.emplace(Mesh{std::move(*mesh), pose::Rig(loaded->second), loaded->first.center, loaded->first.radius});
    } else {
      std::fprintf(stderr, "warning: %s: %s\n", shape.string().c_str(), mesh.error().c_str());
    }
  }
  auto& stored = meshes[shape];
  stored = std::move(entry);
  return stored ? &*stored : nullptr;
}

tl::expected<void, std::string> Dynamic::set_layer(gpu::Device& device, const meshes::ShapePipelines& pipelines,
                                                   std::size_t index, std::span<const DynamicInstance> instances,
                                                   std::span<const InstanceOptions> options,
                                                   const ShadowInputs* inputs) {
  Layer& layer = layers.at(index);
  // Group the instances by shape, shapes in first-appearance order.
  std::vector<std::pair<const Mesh*, std::vector<std::size_t>>> groups;
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < instances.size(); ++i) {
    // The groups hold these pointers while later calls may add to the map, so its entries must not
    // move.
    const Mesh* m = mesh(device, pipelines, instances[i].shape);
    if (!m) continue;
    auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == m; });
    if (found == groups.end()) {
      groups.push_back({m, {}});
      paths.push_back(instances[i].shape);
      found = groups.end() - 1;
    }
    found->second.push_back(i);
  }
  layer.draws.clear();
  layer.positions.clear();
  layer.models.clear();
  layer.casters.clear();
  layer.shadow_cells.clear();
  layer.casters_changed = false;
  const bool casting = index == 0 && inputs && inputs->shadow_detail >= 0.2f;
  std::vector<shapes::InstanceData> data;
  data.reserve(instances.size());
  std::vector<Mat4> poses;
  static const InstanceOptions kNoOptions;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto& [m, members] = groups[g];
    // Shapes A, B, A end up as instances 0, 2, 1 in the data, with A drawing [0, 2) and B [2, 3).
    // Options still go by the caller's index i.
    const auto first = static_cast<std::uint32_t>(data.size());
    for (const std::size_t i : members) {
      const DynamicInstance& inst = instances[i];
      const InstanceOptions& opt = i < options.size() ? options[i] : kNoOptions;
      const auto base = static_cast<std::uint32_t>(poses.size());
      if (inst.nodes.empty() && inst.hidden.empty() && inst.shown.empty() && opt.ifl.empty()) {
        const auto& block = m->rig.default_instance();
        poses.insert(poses.end(), block.begin(), block.end());
      } else {
        const auto block = m->rig.instance_matrices(inst.nodes, inst.hidden, inst.shown, opt.ifl);
        poses.insert(poses.end(), block.begin(), block.end());
      }
      // An instance's pose block holds one matrix per object, then one per node, then the ifl
      // part: with base 10, 3 objects and 5 nodes, bones start at 13 and ifl at 18.
      const auto bones = base + static_cast<std::uint32_t>(m->rig.objects().size());
      const auto ifl = bones + static_cast<std::uint32_t>(m->rig.node_names().size());
      const auto& shadow = m->mesh.shadow;
      if (casting && opt.shadow && shadow.end > shadow.first && layer.casters.size() < shadows::kMaxCasters) {
        const auto k = static_cast<std::uint32_t>(layer.casters.size());
        if (auto caster = caster_of(*inputs, shadow, inst.model, inst.light, k)) {
          layer.casters.emplace_back(static_cast<std::uint32_t>(data.size()), caster->record);
          layer.shadow_cells.insert(layer.shadow_cells.end(), caster->cells.begin(), caster->cells.end());
          layer.casters_changed = true;
        }
      }
      layer.positions.push_back({inst.model[12], inst.model[13], inst.model[14]});
      layer.models.push_back(inst.model);
      shapes::InstanceData d;
      d.model = inst.model;
      d.light = {inst.light, 0, 0, 0};
      // An instance that has just become a caster finds its own number here, as its entry is the
      // last one.
      const auto caster = layer.casters.empty() ? 0u : static_cast<std::uint32_t>(layer.casters.size() - 1);
      d.pose = {base, caster, bones, ifl};
      data.push_back(d);
    }
    layer.draws.push_back({paths[g], first, static_cast<std::uint32_t>(data.size())});
  }
  if (!layer.casters.empty() && inputs && inputs->casters) {
    std::vector<shadows::ShadowCaster> records;
    records.reserve(layer.casters.size());
    for (const auto& c : layer.casters) records.push_back(c.second);
    BV_TRY(device.write_buffer(*inputs->casters, 0,
                               setup::bytes_of_items(std::span<const shadows::ShadowCaster>(records))));
  }
  if (data.empty()) return {};
  if (!layer.instances || layer.instance_capacity < data.size()) {
    layer.instance_capacity = capacity_for(data.size(), 64);
    layer.instances = BV_TRY(device.create_buffer(
        {"dynamic instances", std::uint64_t{layer.instance_capacity} * sizeof(shapes::InstanceData),
         gpu::buffer_usage::vertex | gpu::buffer_usage::copy_dst}));
  }
  BV_TRY(device.write_buffer(*layer.instances, 0,
                             setup::bytes_of_items(std::span<const shapes::InstanceData>(data))));
  if (poses.empty()) poses.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  if (!layer.poses || layer.pose_capacity < poses.size()) {
    layer.pose_capacity = capacity_for(poses.size(), 1024);
    // The group is bound to the old buffer, so it goes before the buffer is replaced; poses_of in
    // the frame code falls back to the shared poses while there is none.
    layer.poses_group.reset();
    layer.poses = BV_TRY(device.create_buffer({"dynamic poses", std::uint64_t{layer.pose_capacity} * sizeof(Mat4),
                                               gpu::buffer_usage::storage | gpu::buffer_usage::copy_dst}));
    const gpu::BindGroupEntry entries[] = {gpu::BindGroupEntry::storage(0, *layer.poses)};
    layer.poses_group = BV_TRY(device.create_bind_group("poses", entries));
  }
  BV_TRY(device.write_buffer(*layer.poses, 0,
                             setup::bytes_of_items(std::span<const Mat4>(poses))));
  return {};
}

}  // namespace bv_render::render::dynamic
