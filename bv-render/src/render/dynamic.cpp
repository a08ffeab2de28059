#include "bv_render/render/dynamic.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "bv_base/result.hpp"
#include "bv_render/render/setup.hpp"

namespace bv_render::render::dynamic {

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
                                                   std::span<const InstanceOptions> options) {
  Layer& layer = layers.at(index);
  // Group the instances by shape, shapes in first-appearance order.
  std::vector<std::pair<const Mesh*, std::vector<std::size_t>>> groups;
  std::vector<std::filesystem::path> paths;
  for (std::size_t i = 0; i < instances.size(); ++i) {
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
  std::vector<shapes::InstanceData> data;
  data.reserve(instances.size());
  std::vector<Mat4> poses;
  static const InstanceOptions kNoOptions;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto& [m, members] = groups[g];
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
      const auto bones = base + static_cast<std::uint32_t>(m->rig.objects().size());
      const auto ifl = bones + static_cast<std::uint32_t>(m->rig.node_names().size());
      layer.positions.push_back({inst.model[12], inst.model[13], inst.model[14]});
      layer.models.push_back(inst.model);
      shapes::InstanceData d;
      d.model = inst.model;
      d.light = {inst.light, 0, 0, 0};
      d.pose = {base, 0, bones, ifl};
      data.push_back(d);
    }
    layer.draws.push_back({paths[g], first, static_cast<std::uint32_t>(data.size())});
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
