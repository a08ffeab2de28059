/*
 * Loads shapes through a shared cache and works out where their nodes, objects and animated
 * materials stand at a given time. The sequence functions sample an animation into named node
 * transforms, visibility levels and material times. A caller passes such node transforms and
 * material times to Rig::instance_matrices, which turns them into one flat matrix list for
 * drawing. A Rig copies what it needs from the shape at construction. Names match without regard
 * to case throughout, and an unknown sequence yields an empty result rather than an error.
 */
#include "bv_render/pose.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "bv_assets/file_read.hpp"
#include "bv_assets/mods.hpp"
#include "bv_assets/resolve.hpp"
#include "bv_base/convert.hpp"
#include "bv_base/text.hpp"
#include "bv_render/sync.hpp"

namespace bv_render::pose {

namespace {

namespace fs = std::filesystem;
namespace dts = bv_assets::dts;
using bv_assets::math::Quat;
using bv_assets::math::Vec3;
using bv_base::text::ascii_lower;
using bv_base::text::iequals;
using render::view::multiply;

// A mesh with this flag is placed by its node's world transform alone; instance_matrices leaves
// out the inverse default transform for it.
constexpr std::uint32_t kNodeSpaceMeshFlag = 0x80000000u;
constexpr std::uint32_t kUniformScale = 0x1;
constexpr std::uint32_t kAlignedScale = 0x2;
constexpr std::uint32_t kArbitraryScale = 0x4;
constexpr std::uint32_t kCyclic = 0x10;
// One matrix carries the frames, one float per material, so materials past the first sixteen get
// no frame.
constexpr std::size_t kFrameMaterials = 16;
constexpr float kFramesPerSecond = 30.0f;
// Shorter, zero, negative or NaN durations are raised to this, as times are divided by the
// duration.
constexpr float kMinDuration = 1e-6f;

// ---- Matrices ----

constexpr Mat4 identity() { return Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Storage is column by column: row 0 of column 3, the x translation, is element 12.
float& at(Mat4& m, int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }
float at(const Mat4& m, int row, int col) { return m[static_cast<std::size_t>(col * 4 + row)]; }

}  // namespace

// Only three rows are copied; the bottom row stays 0, 0, 0, 1 from the identity.
Mat4 widen(const bv_assets::math::Mat34& t) {
  Mat4 m = identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) at(m, r, c) = t.m[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  }
  return m;
}

namespace {

// Translation, then the quaternion's rotation, as one matrix (T x R).
Mat4 rotate_translate(Quat q, Vec3 t) { return widen(dts::local_transform(q, t)); }

Mat4 diagonal(float x, float y, float z) {
  Mat4 m = identity();
  at(m, 0, 0) = x;
  at(m, 1, 1) = y;
  at(m, 2, 2) = z;
  return m;
}

Mat4 transpose(const Mat4& m) {
  Mat4 out{};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) at(out, r, c) = at(m, c, r);
  }
  return out;
}

}  // namespace

// Inverts by cofactors: the sixteen sums form the adjugate, which is then divided by the
// determinant. A matrix that has no finite inverse gives the identity, so callers can multiply by
// the result without a check.
Mat4 inverse(const Mat4& m) {
  const auto& a = m;
  Mat4 inv{};
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Reuses the cofactors already computed, so this must come before the division below overwrites
  // them.
  const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (!(std::isfinite(det) && det != 0.0f)) return identity();
  for (float& v : inv) v = v / det;
  // A tiny determinant passes the test above and can still overflow the quotients.
  for (const float v : inv) {
    if (!std::isfinite(v)) return identity();
  }
  return inv;
}

namespace {

// ---- Names ----

template <typename Named>
std::optional<std::size_t> first_named(const std::vector<Named>& items, std::string_view name) {
  // With duplicate names the lowest index wins.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (iequals(items[i].name, name)) return i;
  }
  return std::nullopt;
}

bool named_in(std::span<const std::string> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return iequals(n, name); });
}

// A material name as frame keys compare it: lower-cased, a trailing ".ifl" dropped.
std::string ifl_key(std::string_view name) {
  // Lower-casing comes first so that the suffix is found in any case: "Flame.IFL" and "flame"
  // share the key "flame".
  std::string key = ascii_lower(name);
  if (key.size() > 3 && key.ends_with(".ifl")) key.resize(key.size() - 4);
  return key;
}

// Whether node i has a usable parent, and which.
std::optional<std::uint32_t> parent_of(const Shape& shape, std::size_t i) {
  const auto& parent = shape.nodes[i].parent;
  // A node naming itself or an index past the end counts as a root. Longer parent cycles get
  // through, so code that walks parents has to bound itself.
  if (parent && *parent != i && *parent < shape.nodes.size()) return *parent;
  return std::nullopt;
}

// ---- Key frames ----

struct Keys {
  std::uint64_t count = 0;  // the sequence's key frame count, negative read as 0
  // The two key frames around the time, counted from 0 within one member's rows, and how far the
  // time lies from the first to the second.
  std::uint32_t k0 = 0;
  std::uint32_t k1 = 0;
  float frac = 0.0f;
};

// Finds the two key frames around a time. With 4 keys, duration 2 and time 1.75, a cyclic sequence
// has p = 4 * 0.875 = 3.5 and blends key 3 halfway into key 0. A non-cyclic one spreads its keys
// over 3 intervals: p = 2.625, from key 2 to key 3 with frac 0.625.
Keys keys_at(const dts::Sequence& seq, float time) {
  const auto k = static_cast<std::int32_t>(seq.keyframe_count);
  // At least one key is assumed, which keeps last from wrapping below zero and the modulo from
  // dividing by zero.
  const std::uint32_t n = k >= 2 ? static_cast<std::uint32_t>(k) : 1u;
  const std::uint32_t last = n - 1;
  const float duration = seq.duration > kMinDuration ? seq.duration : kMinDuration;
  float u = time / duration;
  if (std::isnan(u)) u = 0.0f;
  Keys keys;
  keys.count = k > 0 ? static_cast<std::uint64_t>(k) : 0;
  float p = 0.0f;
  if (seq.flags & kCyclic) {
    float f = std::fmod(u, 1.0f);
    if (std::isnan(f)) f = 0.0f;  // an infinite time
    // Negative times wrap backwards: -0.25 becomes 0.75.
    if (f < 0.0f) f = f + 1.0f;
    p = static_cast<float>(n) * f;
    // For a tiny negative f the addition above can round to exactly 1, making p equal to n. The
    // limit then gives the last key with frac 1, which blends fully into key 0.
    keys.k0 = std::min(last, bv_base::convert::sat_cast<std::uint32_t>(std::floor(p)));
    keys.k1 = (keys.k0 + 1) % n;
  } else {
    p = static_cast<float>(last) * std::clamp(u, 0.0f, 1.0f);
    keys.k0 = std::min(last, bv_base::convert::sat_cast<std::uint32_t>(std::floor(p)));
    keys.k1 = std::min(last, keys.k0 + 1);
  }
  keys.frac = p - static_cast<float>(keys.k0);
  return keys;
}

// The table rows of member j at both key frames, or none when either is outside the table.
struct Rows {
  std::size_t a = 0;
  std::size_t b = 0;
};
std::optional<Rows> rows(const Keys& keys, std::size_t j, std::int32_t base, std::size_t table_size) {
  // Tables hold a member's key frames side by side, member after member. With 4 keys, base 10 and
  // member 2, the rows start at 18, and keys 3 and 0 are rows 21 and 18. A negative base is read
  // as 0, and the 64-bit sum is checked against the table before it is narrowed.
  const std::uint64_t first = keys.count * j + static_cast<std::uint64_t>(std::max(base, 0));
  const std::uint64_t a = first + keys.k0;
  const std::uint64_t b = first + keys.k1;
  if (a >= table_size || b >= table_size) return std::nullopt;
  return Rows{static_cast<std::size_t>(a), static_cast<std::size_t>(b)};
}

const dts::Sequence* find_sequence(const Shape& shape, std::string_view name) {
  const auto i = first_named(shape.sequences, name);
  return i ? &shape.sequences[*i] : nullptr;
}

// Normalised linear blend along the shorter arc.
Quat blend(Quat a, Quat b, float frac) {
  // q and -q are the same rotation; flipping one when the dot product is negative keeps the blend
  // from going the long way round.
  if (bv_assets::math::dot(a, b) < 0.0f) b = -b;
  const float keep = 1.0f - frac;
  const Quat q{a.x * keep + b.x * frac, a.y * keep + b.y * frac, a.z * keep + b.z * frac, a.w * keep + b.w * frac};
  // Opposed or zero quaternions can blend to length zero, and the lower bound avoids dividing by
  // it.
  const float len = std::max(std::sqrt(bv_assets::math::dot(q, q)), 1e-9f);
  return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Vec3 blend(Vec3 a, Vec3 b, float frac) { return a * (1.0f - frac) + b * frac; }

// The scale a sequence gives member j, by the first scale kind its flags name.
std::optional<Mat4> scale_of(const Shape& shape, const dts::Sequence& seq, const Keys& keys, std::size_t j) {
  // The first flag found decides alone: if its rows lie outside the table, the other kinds are not
  // tried and the member gets no scale.
  if (seq.flags & kUniformScale) {
    const auto r = rows(keys, j, seq.base_scale, shape.uniform_scales.size());
    if (!r) return std::nullopt;
    const float a = shape.uniform_scales[r->a];
    const float s = a + (shape.uniform_scales[r->b] - a) * keys.frac;
    return diagonal(s, s, s);
  }
  if (seq.flags & kAlignedScale) {
    const auto r = rows(keys, j, seq.base_scale, shape.aligned_scales.size());
    if (!r) return std::nullopt;
    const Vec3 s = bv_assets::math::lerp(shape.aligned_scales[r->a], shape.aligned_scales[r->b], keys.frac);
    return diagonal(s.x, s.y, s.z);
  }
  if (seq.flags & kArbitraryScale) {
    // One row index serves both tables, so the shorter one sets the limit.
    const auto r = rows(keys, j, seq.base_scale,
                        std::min(shape.arbitrary_scale_factors.size(), shape.arbitrary_scale_rotations.size()));
    if (!r) return std::nullopt;
    const Vec3 f =
        bv_assets::math::lerp(shape.arbitrary_scale_factors[r->a], shape.arbitrary_scale_factors[r->b], keys.frac);
    const Quat q = blend(shape.arbitrary_scale_rotations[r->a], shape.arbitrary_scale_rotations[r->b], keys.frac);
    const Mat4 rotation = rotate_translate(q, {});
    // Scales along rotated axes: turn into those axes, scale, turn back. The transpose serves as
    // the inverse because the matrix is a pure rotation.
    return multiply(multiply(rotation, diagonal(f.x, f.y, f.z)), transpose(rotation));
  }
  return std::nullopt;
}

// ---- The cache ----

struct ShapeEntry {
  sync::OnceCell<SharedShape> cell;
};

struct ShapeCache {
  std::mutex mutex;
  // The mod generation the entries belong to; shape() empties the map when the current one
  // differs.
  std::uint64_t generation = bv_assets::mods::generation();
  std::map<fs::path, std::shared_ptr<ShapeEntry>> entries;
};

ShapeCache& shape_cache() {
  static ShapeCache cache;
  return cache;
}

// A missing file, a failed read and a failed parse all give null, without telling which it was.
SharedShape load_shape(const fs::path& path) {
  const auto file = bv_assets::find_ci(path);
  if (!file) return nullptr;
  const auto bytes = bv_assets::read_regular_file(*file);
  if (!bytes) return nullptr;
  auto parsed = Shape::parse({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  if (!parsed) return nullptr;
  return std::make_shared<const Shape>(std::move(*parsed));
}

}  // namespace

// Thirty frames a second, rounded down: 0.99 s is 29.7, so frame 29. Negative times give frame 0.
float ifl_frame(float seconds) noexcept {
  return std::floor((seconds > 0.0f ? seconds : 0.0f) * kFramesPerSecond);  // NaN fails the test: 0
}

SharedShape shape(const fs::path& path) {
  std::shared_ptr<ShapeEntry> entry;
  {
    ShapeCache& cache = shape_cache();
    std::lock_guard lock(cache.mutex);
    const std::uint64_t generation = bv_assets::mods::generation();
    if (generation != cache.generation) {
      // A different set of mods can resolve the same path to another file. Callers that still hold
      // a shape keep it alive through their own pointer.
      cache.entries.clear();
      cache.generation = generation;
    }
    auto& slot = cache.entries[path];
    if (!slot) slot = std::make_shared<ShapeEntry>();
    entry = slot;
  }
  // Loading happens after the cache lock is released, so a slow file does not hold up other paths.
  // The local pointer keeps the entry alive if another thread clears the map meanwhile.
  return entry->cell.get_or_init([&] { return load_shape(path); });
}

// Builds the tables that instance_matrices reads, indexed by node, object or material as in the
// shape. Names are lower-cased here once.
Rig::Rig(const Shape& shape) {
  const std::size_t nodes = shape.nodes.size();
  for (std::size_t i = 0; i < nodes; ++i) {
    const auto& node = shape.nodes[i];
    node_names_.push_back(ascii_lower(node.name));
    parents_.push_back(parent_of(shape, i));
    default_locals_.push_back(rotate_translate(node.rotation, node.translation));
  }

  // Depth first from the roots, lowest index first, children in index order.
  std::vector<std::vector<std::uint32_t>> children(nodes);
  std::vector<std::uint32_t> stack;
  for (std::size_t i = 0; i < nodes; ++i) {
    if (parents_[i]) children[*parents_[i]].push_back(static_cast<std::uint32_t>(i));
  }
  // The stack hands out the last push first, so roots, and children below, are pushed in reverse
  // to come out in index order.
  for (std::size_t i = nodes; i-- > 0;) {
    if (!parents_[i]) stack.push_back(static_cast<std::uint32_t>(i));
  }
  std::vector<bool> visited(nodes, false);
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    if (visited[i]) continue;
    visited[i] = true;
    order_.push_back(i);
    for (auto c = children[i].rbegin(); c != children[i].rend(); ++c) stack.push_back(*c);
  }
  for (std::size_t i = 0; i < nodes; ++i) {
    // No root leads to such nodes, but they still need a place in the order to get a world matrix.
    if (!visited[i]) order_.push_back(static_cast<std::uint32_t>(i));  // on a parent cycle
  }

  for (const auto& world : shape.node_world_transforms()) inverse_default_worlds_.push_back(inverse(widen(world)));

  // Which of each object's meshes detail level 0 draws; negative for none.
  const std::int32_t detail0 = shape.details.empty() ? -1 : shape.details.front().object_detail;
  for (const auto& o : shape.objects) {
    Object object;
    if (o.node && *o.node < nodes) object.node = *o.node;
    object.visible_by_default = o.visibility > 0.0f;
    object.name = ascii_lower(o.name);
    if (detail0 >= 0 && static_cast<std::uint32_t>(detail0) < o.mesh_count) {
      // Added in 64 bits so that a large first_mesh cannot wrap round to a valid index.
      const std::uint64_t mesh = std::uint64_t{o.first_mesh} + static_cast<std::uint32_t>(detail0);
      object.node_space = mesh < shape.meshes.size() &&
                          (shape.meshes[static_cast<std::size_t>(mesh)].flags & kNodeSpaceMeshFlag) != 0;
    }
    objects_.push_back(std::move(object));
  }
  for (const auto& m : shape.materials) material_names_.push_back(ascii_lower(m.name));
  // Has to come last, as instance_matrices reads the members filled above.
  default_instance_ = instance_matrices({}, {}, {}, {});
}

// Returns the objects' matrices, then the nodes', then one matrix of material frames. With 3
// objects and 5 nodes that is 9 matrices: 0 to 2, 3 to 7, and 8. Consumers index by these
// positions, so the order and the count must not depend on what is hidden.
std::vector<Mat4> Rig::instance_matrices(std::span<const NodeLocal> overrides, std::span<const std::string> hidden,
                                         std::span<const std::string> shown, std::span<const IflTime> ifl) const {
  std::vector<Mat4> locals = default_locals_;
  for (const auto& o : overrides) {
    const auto node = std::find_if(node_names_.begin(), node_names_.end(),
                                   [&](const std::string& name) { return iequals(name, o.node); });
    // Overrides apply in order, so the last one for a node wins; names the shape does not have are
    // ignored.
    if (node != node_names_.end()) locals[static_cast<std::size_t>(node - node_names_.begin())] = o.local;
  }
  std::vector<Mat4> worlds(locals.size(), identity());
  // order_ lists a parent before its children, so the parent's world is ready when it is read.
  // Within a parent cycle a node may come before its parent and then sees the identity set above.
  for (const std::uint32_t i : order_) {
    worlds[i] = parents_[i] ? multiply(worlds[*parents_[i]], locals[i]) : locals[i];
  }

  std::vector<Mat4> out;
  out.reserve(objects_.size() + worlds.size() + 1);
  for (const auto& object : objects_) {
    // Hiding beats showing: an object named in both lists stays hidden.
    const bool hide = named_in(hidden, object.name) || (!object.visible_by_default && !named_in(shown, object.name));
    if (hide) {
      // The zero matrix collapses the object's points into one, so nothing is drawn while its slot
      // stays in place.
      out.push_back(Mat4{});
    } else if (!object.node) {
      out.push_back(identity());
    } else if (object.node_space) {
      out.push_back(worlds[*object.node]);
    } else {
      // Such a mesh is modelled in the shape's space, so the default world is undone before the
      // current one applies. At rest the two cancel out; a node moved from height 5 to 7 lifts its
      // mesh by 2.
      out.push_back(multiply(worlds[*object.node], inverse_default_worlds_[*object.node]));
    }
  }
  for (std::size_t i = 0; i < worlds.size(); ++i) out.push_back(multiply(worlds[i], inverse_default_worlds_[i]));

  Mat4 frames;
  // -1 marks a material without a frame.
  frames.fill(-1.0f);
  const std::size_t framed = std::min(material_names_.size(), kFrameMaterials);
  for (const auto& entry : ifl) {
    const std::string key = ifl_key(entry.material);
    for (std::size_t i = 0; i < framed; ++i) {
      // Each slot with a matching key gets the frame, and a later entry overwrites an earlier one.
      if (ifl_key(material_names_[i]) == key) frames[i] = ifl_frame(entry.seconds);
    }
  }
  out.push_back(frames);
  return out;
}

// The result is relative to the node's parent, not to the shape; node_transform gives the latter.
std::optional<Mat4> node_default(const Shape& shape, std::string_view node) {
  const auto i = first_named(shape.nodes, node);
  if (!i) return std::nullopt;
  return rotate_translate(shape.nodes[*i].rotation, shape.nodes[*i].translation);
}

// Walks from the node up to its root, multiplying each parent's local transform on the left, so
// only one chain is computed instead of the whole rig.
std::optional<Mat4> node_transform(const Shape& shape, std::span<const NodeLocal> overrides, std::string_view node) {
  auto at_node = first_named(shape.nodes, node);
  if (!at_node) return std::nullopt;
  Mat4 m = identity();
  std::size_t i = *at_node;
  // A chain cannot be longer than the node count, so this bound ends the walk on a parent cycle.
  for (std::size_t step = 0; step < shape.nodes.size(); ++step) {
    const auto& n = shape.nodes[i];
    // Searched from the back so that the last override for a name wins, as in instance_matrices.
    const auto o = std::find_if(overrides.rbegin(), overrides.rend(),
                                [&](const NodeLocal& local) { return iequals(local.node, n.name); });
    m = multiply(o != overrides.rend() ? o->local : rotate_translate(n.rotation, n.translation), m);
    const auto parent = parent_of(shape, i);
    if (!parent) break;
    i = *parent;
  }
  return m;
}

// Samples a sequence into one local transform for each node it animates. Nodes it leaves alone are
// absent, so a rig keeps their defaults.
std::vector<NodeLocal> sequence_pose_of(const Shape& shape, std::string_view sequence, float time) {
  const dts::Sequence* seq = find_sequence(shape, sequence);
  if (!seq) return {};
  const Keys keys = keys_at(*seq, time);

  struct Work {
    Quat rotation;
    Vec3 translation;
    Mat4 scale = identity();
  };
  std::map<std::uint32_t, Work> work;
  // Starts a node from its default rotation and translation, so a sequence that only rotates it
  // keeps its offset. Call this only once a member has passed its checks, since the call alone
  // puts the node in the result.
  const auto entry = [&](std::uint32_t node) -> Work& {
    auto [it, added] = work.try_emplace(node);
    if (added) {
      it->second.rotation = shape.nodes[node].rotation;
      it->second.translation = shape.nodes[node].translation;
    }
    return it->second;
  };

  for (std::size_t j = 0; j < seq->rotated_nodes.size(); ++j) {
    const std::uint32_t node = seq->rotated_nodes[j];
    const auto r = rows(keys, j, seq->base_rotation, shape.node_rotations.size());
    if (!r || node >= shape.nodes.size()) continue;
    entry(node).rotation = blend(shape.node_rotations[r->a], shape.node_rotations[r->b], keys.frac);
  }
  for (std::size_t j = 0; j < seq->translated_nodes.size(); ++j) {
    const std::uint32_t node = seq->translated_nodes[j];
    const auto r = rows(keys, j, seq->base_translation, shape.node_translations.size());
    if (!r || node >= shape.nodes.size()) continue;
    entry(node).translation = blend(shape.node_translations[r->a], shape.node_translations[r->b], keys.frac);
  }
  for (std::size_t j = 0; j < seq->scaled_nodes.size(); ++j) {
    const std::uint32_t node = seq->scaled_nodes[j];
    if (node >= shape.nodes.size()) continue;
    if (const auto scale = scale_of(shape, *seq, keys, j)) entry(node).scale = *scale;
  }

  std::vector<NodeLocal> out;
  out.reserve(work.size());
  for (const auto& [node, w] : work) {
    // Scale acts first, then rotation, then translation, so the scale does not stretch the node's
    // offset.
    out.push_back({shape.nodes[node].name, multiply(rotate_translate(w.rotation, w.translation), w.scale)});
  }
  // The map yields nodes by index; the stable sort orders them by name and keeps nodes of equal
  // name in index order.
  std::stable_sort(out.begin(), out.end(), [](const NodeLocal& a, const NodeLocal& b) { return a.node < b.node; });
  return out;
}

std::vector<ObjectLevel> sequence_visibility_level_of(const Shape& shape, std::string_view sequence, float time) {
  const dts::Sequence* seq = find_sequence(shape, sequence);
  if (!seq) return {};
  const Keys keys = keys_at(*seq, time);
  const auto& table = shape.object_state_visibility;
  std::vector<ObjectLevel> out;
  for (std::size_t j = 0; j < seq->visibility_members.size(); ++j) {
    const std::uint32_t object = seq->visibility_members[j];
    const auto r = rows(keys, j, seq->base_object_state, table.size());
    if (!r || object >= shape.objects.size()) continue;
    // Levels blend linearly: from 1 to 0 at frac 0.25 gives 0.75.
    out.push_back({shape.objects[object].name, table[r->a] * (1.0f - keys.frac) + table[r->b] * keys.frac});
  }
  return out;
}

std::vector<ObjectVisible> sequence_visibility_of(const Shape& shape, std::string_view sequence, float time) {
  std::vector<ObjectVisible> out;
  for (auto& level : sequence_visibility_level_of(shape, sequence, time)) {
    // Anything above zero is visible, so an object fading from 1 to 0 stays visible until the fade
    // is complete.
    out.push_back({std::move(level.object), level.level > 0.0f});
  }
  return out;
}

// Gives each material the sequence drives a time in seconds, which ifl_frame later turns into a
// frame. With duration 2, time 5 and tool_begin 0.5, a cyclic sequence gives 1 + 0.5 = 1.5 s,
// frame 45; a non-cyclic one stops at 2 + 0.5 = 2.5 s.
std::vector<IflTime> sequence_ifl_of(const Shape& shape, std::string_view sequence, float time) {
  const dts::Sequence* seq = find_sequence(shape, sequence);
  if (!seq) return {};
  const float d = seq->duration > kMinDuration ? seq->duration : kMinDuration;
  float t = 0.0f;
  if (seq->flags & kCyclic) {
    t = std::fmod(time, d);
    if (std::isnan(t)) t = 0.0f;
    if (t < 0.0f) t = t + d;
  } else {
    t = std::min(d, time > 0.0f ? time : 0.0f);
  }
  t = t + (seq->tool_begin > 0.0f ? seq->tool_begin : 0.0f);
  std::vector<IflTime> out;
  for (const std::uint32_t member : seq->ifl_members) {
    if (member >= shape.ifl_materials.size()) continue;
    // Members point into the shape's ifl table, whose entries point into the material list, so
    // both indices are checked.
    const std::uint32_t slot = shape.ifl_materials[member].material;
    if (slot < shape.materials.size()) out.push_back({shape.materials[slot].name, t});
  }
  return out;
}

// An empty result can mean that the shape did not load, that it lacks the sequence, or that the
// sequence moves no node.
std::vector<NodeLocal> sequence_pose(const fs::path& path, std::string_view sequence, float time) {
  const auto s = shape(path);
  return s ? sequence_pose_of(*s, sequence, time) : std::vector<NodeLocal>{};
}

std::vector<ObjectLevel> sequence_visibility_level(const fs::path& path, std::string_view sequence, float time) {
  const auto s = shape(path);
  return s ? sequence_visibility_level_of(*s, sequence, time) : std::vector<ObjectLevel>{};
}

std::vector<IflTime> sequence_ifl(const fs::path& path, std::string_view sequence, float time) {
  const auto s = shape(path);
  return s ? sequence_ifl_of(*s, sequence, time) : std::vector<IflTime>{};
}

}  // namespace bv_render::pose
