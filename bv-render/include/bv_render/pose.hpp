// Shape poses: a parsed shape's skeleton as a `Rig` with the per-instance matrices the renderer
// uploads, the transform of one named node, and the state of a named sequence at a time (node
// transforms, object visibility, image-file-list times); plus the process-wide cache of parsed
// shapes that the engine's pose queries go through.
//
// Matrices are 4 x 4 floats, column-major, acting on column vectors (render::view::Mat4); in
// a * b, b applies first. A quaternion (x, y, z, w) turns into the transpose of the textbook
// rotation, divided by x^2 + y^2 + z^2 + w^2 (no unit length needed); one with x, y and z all
// near zero is no rotation (bv_assets::dts::local_transform). Node, object, sequence and
// material names match ASCII case-insensitively. Queries report absence, never errors; nothing
// reads outside a shape's tables whatever the file held. Everything but the cache is a pure
// function of its arguments and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_assets/dts.hpp"
#include "bv_render/render/view.hpp"

namespace bv_render::pose {

using Mat4 = render::view::Mat4;
using Shape = bv_assets::dts::Shape;
using SharedShape = std::shared_ptr<const Shape>;

// A node's local transform by name: what sequence poses give and what overrides take.
struct NodeLocal {
  std::string node;
  Mat4 local{};
  friend bool operator==(const NodeLocal&, const NodeLocal&) = default;
};

struct ObjectLevel {
  std::string object;
  float level = 0.0f;
  friend bool operator==(const ObjectLevel&, const ObjectLevel&) = default;
};

struct ObjectVisible {
  std::string object;
  bool visible = false;
  friend bool operator==(const ObjectVisible&, const ObjectVisible&) = default;
};

// An image-file-list material's time in seconds.
struct IflTime {
  std::string material;
  float seconds = 0.0f;
  friend bool operator==(const IflTime&, const IflTime&) = default;
};

// A 3 x 4 affine transform with (0, 0, 0, 1) as its bottom row.
Mat4 widen(const bv_assets::math::Mat34& t);

// The inverse by cofactors; the identity for a matrix without one (a damaged file's NaN or a
// zero scale), so that one bad node cannot spread NaN into everything it touches.
Mat4 inverse(const Mat4& m);

// The image-file-list frame shown `seconds` into an animation: floor(seconds x 30), negative
// times and NaN as 0.
float ifl_frame(float seconds) noexcept;

// ---- The parsed-shape cache ------------------------------------------------------------------

// The shape file at `path` (found case-insensitively, an enabled mod's file first), parsed once
// and shared; none when it cannot be found, read or parsed, which is remembered too. Keyed by
// the path as given (component by component, letter case counts). The cache empties itself
// when the mods generation has moved since its entries were made, so a lookup never mixes
// shapes of two mod sets. Its lock is held only to find or insert an entry: the file is read
// and parsed outside it, once per path, with concurrent callers of one path waiting.
SharedShape shape(const std::filesystem::path& path);

// ---- Rigs ------------------------------------------------------------------------------------

// The skeleton of one shape, ready to compute instance matrices. Immutable once built; keeps no
// reference to the shape.
class Rig {
 public:
  struct Object {
    std::optional<std::uint32_t> node;  // none when the shape gives none or one out of range
    bool visible_by_default = false;    // default visibility above 0
    bool node_space = false;  // its detail-0 mesh has flag bit 31: drawn in node space as is
    std::string name;         // ASCII lower-cased
  };

  explicit Rig(const Shape& shape);

  // Objects + nodes + 1 matrices:
  // - per object, in object order: all zeros when hidden (named in `hidden`, or invisible by
  //   default and not named in `shown`; `hidden` wins), the identity without a node, else its
  //   node's world transform (node-space objects) or that times the node's inverse default world;
  // - per node, in node order: its world transform times its inverse default world;
  // - a last matrix whose float i (column-major order) is the frame floor(max(time, 0) x 30) of
  //   material i (i below 16), or -1 where `ifl` names no time for it. An entry names a material
  //   when both, ASCII lower-cased and without a trailing ".ifl", are equal; later entries win.
  // `overrides` replace the default local transform of the first node of each name; a later
  // override of one node wins, one that names no node is ignored.
  std::vector<Mat4> instance_matrices(std::span<const NodeLocal> overrides, std::span<const std::string> hidden,
                                      std::span<const std::string> shown, std::span<const IflTime> ifl) const;

  // instance_matrices with four empty lists, computed once.
  const std::vector<Mat4>& default_instance() const noexcept { return default_instance_; }

  const std::vector<std::string>& node_names() const noexcept { return node_names_; }  // lower-cased
  const std::vector<Object>& objects() const noexcept { return objects_; }
  const std::vector<std::string>& material_names() const noexcept { return material_names_; }  // lower-cased
  // Node indices in evaluation order: depth first from the roots, children in index order, then
  // nodes on parent cycles in index order.
  const std::vector<std::uint32_t>& order() const noexcept { return order_; }

 private:
  std::vector<std::string> node_names_;
  std::vector<std::optional<std::uint32_t>> parents_;
  std::vector<Mat4> default_locals_;
  std::vector<std::uint32_t> order_;
  std::vector<Mat4> inverse_default_worlds_;
  std::vector<Object> objects_;
  std::vector<std::string> material_names_;
  std::vector<Mat4> default_instance_;
};

// ---- Node queries ----------------------------------------------------------------------------

// The first node of that name: its default local transform.
std::optional<Mat4> node_default(const Shape& shape, std::string_view node);

// The first node of that name: its world transform when each node's local is the last override
// of its name, else its default. The parent chain is followed for at most as many steps as the
// shape has nodes, so a parent cycle ends.
std::optional<Mat4> node_transform(const Shape& shape, std::span<const NodeLocal> overrides, std::string_view node);

// ---- Sequence queries ------------------------------------------------------------------------
// Each uses the first sequence of that name and gives an empty list when there is none. Times
// are seconds; a cyclic sequence (flag 0x10) wraps, negative times included, any other clamps.

// The local transform of every node the sequence animates (rotation, translation or scale)
// blended between the two key frames around `time`; the names as stored, sorted by bytes.
std::vector<NodeLocal> sequence_pose_of(const Shape& shape, std::string_view sequence, float time);

// The blended visibility of every object the sequence animates, in the sequence's order.
std::vector<ObjectLevel> sequence_visibility_level_of(const Shape& shape, std::string_view sequence, float time);

// The same as visible (level above 0) or not.
std::vector<ObjectVisible> sequence_visibility_of(const Shape& shape, std::string_view sequence, float time);

// The time within the sequence (wrapped or clamped, plus its begin time) for every image-file-
// list material it animates, named as the material is stored.
std::vector<IflTime> sequence_ifl_of(const Shape& shape, std::string_view sequence, float time);

// The same queries for the shape at a path, through `shape`; empty when it cannot be had.
std::vector<NodeLocal> sequence_pose(const std::filesystem::path& path, std::string_view sequence, float time);
std::vector<ObjectLevel> sequence_visibility_level(const std::filesystem::path& path, std::string_view sequence,
                                                   float time);
std::vector<IflTime> sequence_ifl(const std::filesystem::path& path, std::string_view sequence, float time);

}  // namespace bv_render::pose
