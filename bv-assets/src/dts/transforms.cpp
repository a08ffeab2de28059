// Node transforms of a shape: local transforms from quaternions, world transforms at the
// default pose and at a sequence's key frame, and skin bone matrices.
#include "bv_assets/dts.hpp"
#include "bv_base/text.hpp"

namespace bv_assets::dts {

// Dividing by the squared length of q lets a quaternion that is not unit length still give a pure
// rotation. For q = (0, 0, 1, 1), a is 1 and s is 2 / (1 + 1) = 1, so the rows start 0 1 0, then
// -1 0 0, then 0 0 1: a quarter turn about z, laid out as the transpose of the usual column-vector
// matrix. The translation goes in the fourth column.
Mat34 local_transform(Quat q, Vec3 t) noexcept {
  Mat34 m;
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float a = x * x + y * y + z * z;
  // With almost no x, y, z part there is no turn, so the rotation part stays as Mat34 sets it up;
  // this also keeps an all-zero quaternion from dividing by zero.
  if (!(a < 1e-20f)) {
    const float s = 2.0f / (a + w * w);
    m.m[0] = {1.0f - s * (y * y + z * z), s * (x * y + z * w), s * (x * z - y * w), 0.0f};
    m.m[1] = {s * (x * y - z * w), 1.0f - s * (x * x + z * z), s * (y * z + x * w), 0.0f};
    m.m[2] = {s * (x * z + y * w), s * (y * z - x * w), 1.0f - s * (x * x + y * y), 0.0f};
  }
  m.m[0][3] = t.x;
  m.m[1][3] = t.y;
  m.m[2][3] = t.z;
  return m;
}

Mat34 Node::local_transform() const noexcept { return dts::local_transform(rotation, translation); }

std::vector<Mat34> Shape::node_world_transforms() const {
  // Each node is computed once from its memoised parent. Chains are walked without recursion
  // so a long chain in a damaged file cannot exhaust the stack, and a walk never takes more
  // steps than there are nodes, so parent cycles end.
  const auto parent_of = [&](std::size_t i) -> std::optional<std::size_t> {
    const Node& n = nodes[i];
    // A parent that is out of range or the node itself counts as no parent, so the node becomes a
    // root.
    if (n.parent && *n.parent < nodes.size() && *n.parent != i) return *n.parent;
    return std::nullopt;
  };
  std::vector<std::optional<Mat34>> cache(nodes.size());
  std::vector<std::size_t> chain;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (cache[i]) continue;
    chain.clear();
    std::size_t at = i;
    for (;;) {
      chain.push_back(at);
      const auto p = parent_of(at);
      // The walk stops at a root, below a node already computed, or at the length limit. With two
      // nodes that are each other's parent, the chain from 0 is 0, 1 and then ends.
      if (!p || cache[*p] || chain.size() >= nodes.size()) break;
      at = *p;
    }
    // Going backwards handles the topmost node first, so each parent is cached before its child
    // needs it. Where a cycle was cut, the last node pushed finds no cached parent and uses its
    // local transform alone.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Mat34 local = nodes[*it].local_transform();
      const auto p = parent_of(*it);
      cache[*it] = p && cache[*p] ? *cache[*p] * local : local;
    }
  }
  std::vector<Mat34> out;
  out.reserve(nodes.size());
  for (const auto& m : cache) out.push_back(m.value_or(Mat34::identity()));
  return out;
}

std::optional<std::vector<Mat34>> Shape::node_world_transforms_at(std::string_view sequence,
                                                                  std::uint32_t frame) const {
  const Sequence* seq = nullptr;
  for (const auto& s : sequences) {
    if (bv_base::text::iequals(s.name, sequence)) {
      seq = &s;
      break;
    }
  }
  if (seq == nullptr) return std::nullopt;

  const auto keyframes = static_cast<std::int32_t>(seq->keyframe_count);
  // The signed view of the count makes huge values negative, and those fall back to a stride of 1.
  // The stride is therefore at least 1, stride - 1 cannot wrap, and a frame past the end holds the
  // last key.
  const std::uint64_t stride = keyframes >= 2 ? static_cast<std::uint64_t>(keyframes) : 1;
  const std::uint64_t g = std::min<std::uint64_t>(frame, stride - 1);

  std::vector<Quat> rotations;
  std::vector<Vec3> translations;
  rotations.reserve(nodes.size());
  translations.reserve(nodes.size());
  for (const auto& n : nodes) {
    rotations.push_back(n.rotation);
    translations.push_back(n.translation);
  }
  const std::uint64_t base_rot = seq->base_rotation > 0 ? static_cast<std::uint64_t>(seq->base_rotation) : 0;
  for (std::size_t k = 0; k < seq->rotated_nodes.size(); ++k) {
    const std::uint32_t n = seq->rotated_nodes[k];
    // Keys are stored node by node, stride entries each. With base 10, 5 keys, frame 3 and the
    // third listed node (k = 2), the index is 10 + 2 * 5 + 3 = 23.
    const std::uint64_t index = base_rot + k * stride + g;
    // A node or key index out of range is skipped, which leaves that node at its default pose.
    if (n < nodes.size() && index < node_rotations.size()) rotations[n] = node_rotations[index];
  }
  const std::uint64_t base_tr = seq->base_translation > 0 ? static_cast<std::uint64_t>(seq->base_translation) : 0;
  for (std::size_t k = 0; k < seq->translated_nodes.size(); ++k) {
    const std::uint32_t n = seq->translated_nodes[k];
    const std::uint64_t index = base_tr + k * stride + g;
    if (n < nodes.size() && index < node_translations.size()) translations[n] = node_translations[index];
  }

  std::vector<Mat34> local;
  local.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) local.push_back(local_transform(rotations[i], translations[i]));

  std::vector<Mat34> world;
  world.reserve(nodes.size());
  for (std::size_t j = 0; j < nodes.size(); ++j) {
    Mat34 m = local[j];
    std::optional<std::uint32_t> p = nodes[j].parent;
    std::size_t steps = 0;
    // Each ancestor is multiplied on the left, from the nearest upwards; the step count ends the
    // walk when parents form a cycle.
    while (p) {
      if (*p >= nodes.size() || steps >= nodes.size()) break;
      m = local[*p] * m;
      ++steps;
      p = nodes[*p].parent;
    }
    world.push_back(m);
  }
  return world;
}

// The result has one entry per skin transform, so bone numbers stay aligned; a bone with no usable
// node gets an empty entry instead of being dropped.
std::vector<std::optional<Mat34>> skin_default_pose(const Skin& skin, std::span<const Mat34> world) {
  std::vector<std::optional<Mat34>> bones;
  bones.reserve(skin.transforms.size());
  for (std::size_t i = 0; i < skin.transforms.size(); ++i) {
    if (i >= skin.nodes.size() || skin.nodes[i] >= world.size()) {
      bones.emplace_back();
      continue;
    }
    const auto& t = skin.transforms[i];
    Mat34 initial;
    for (int r = 0; r < 3; ++r) {
      // The values are read row by row, so row 1, column 3 comes from t[7].
      for (int c = 0; c < 4; ++c) initial.m[r][c] = t[static_cast<std::size_t>(r * 4 + c)];
    }
    bones.emplace_back(world[skin.nodes[i]] * initial);
  }
  return bones;
}

}  // namespace bv_assets::dts
