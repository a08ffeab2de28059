// The broad phase of the world's proximity questions: which tanks and which static triangles
// may lie in a box. The collisions, the separation of tanks, the bots' targets and steering,
// ray casts and blasts ask it instead of walking every tank and every triangle.
//
// A world step opens the index: every tank's world box, position and hull centre are computed
// once and filed in a uniform grid over the ground plane, and each tank's entry follows it after
// its own step (`moved`). The grid files each tank over a margin around its pose; a tank whose
// box, position and centre stay within the cells it was filed in keeps them, and one that leaves
// them is listed apart until the next step. The grid is kept from step to step while the tanks
// are as many and each stays in its cells, and filed anew otherwise. Up to 64 tanks, the tank
// questions (but for the bots' any-order one) test every entry, four at a time, instead of
// asking the grid: cheaper then than the grid's walk and its unforeseeable branches. The static
// triangles are filed once and filed again only when the statics change. Between steps the
// engine may change the world freely, so the index is closed there and every question is
// answered by walking the tanks and triangles themselves.
//
// Answers are exact, not candidates: the same tanks and triangles a full walk would give, in
// list order, so callers see the very order and values they saw without the index.
#pragma once

#include "bv_game/geom.hpp"
#include "bv_game/vehicle.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace bv_game::world {
class World;
}

namespace bv_game::broad {

using geom::Aabb;
using geom::Vec3;
using vehicle::Tank;

// Items filed by their boxes in cells of a uniform grid over x and y. Boxes outside the grid's
// extent fall into its border cells, so any two overlapping boxes share a cell.
class Grid {
 public:
  // Files items 0 .. boxes.size() - 1; an item whose box is not finite is listed apart in
  // `unfiled` and must be tested by every question.
  void build(const std::vector<Aabb>& boxes, float min_cell);
  // The cells a box without NaN covers: columns x0..x1 and rows y0..y1.
  struct Cells {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    std::size_t count() const {
      return static_cast<std::size_t>(x1 - x0 + 1) * static_cast<std::size_t>(y1 - y0 + 1);
    }
  };
  Cells cells_of(const Aabb& box) const;
  // Whether `box` lies in the grid's extent, in the cells `filed`; never for a box with a NaN.
  bool within(const Cells& filed, const Aabb& box) const;
  // Calls `visit`(item) for the items of each of the cells; an item filed in several of them
  // comes once per cell.
  template <typename Visit>
  void visit(const Cells& cells, Visit visit) const;
  const std::vector<uint32_t>& unfiled() const { return unfiled_; }

 private:

  float origin_x_ = 0.0f;
  float origin_y_ = 0.0f;
  float inverse_cell_ = 1.0f;
  int columns_ = 1;
  int rows_ = 1;
  // For cells_of: the origin and the last column and row, for a box's x, x, y and y bounds.
  alignas(16) float origins_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  alignas(16) float lasts_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<uint32_t> starts_;  // per cell, the first position in items_; one more at the end
  std::vector<uint32_t> items_;
  std::vector<uint32_t> unfiled_;
  std::vector<uint32_t> fill_;  // scratch for filing
};

// A static triangle: the static's position in the world's list and the triangle's in it.
struct TriangleRef {
  uint32_t object = 0;
  uint32_t triangle = 0;
  friend bool operator==(const TriangleRef&, const TriangleRef&) = default;
};

class Index {
 public:
  // Files the world's tanks and, when the statics changed, their triangles; the index then
  // answers from its entries until `close`.
  void open(const world::World& world);
  // The tank at `index` steps now, until `moved`: its entry may answer `hull_box`.
  void stepping(std::size_t index);
  // The tank at `index` was stepped: its entry follows its new pose.
  void moved(std::size_t index, const Tank& tank);
  void close();
  bool is_open() const { return open_; }

  // Indices into the world's tanks, ascending, of the tanks that are not removed, have
  // parameters and whose world box overlaps `box` (closed on every axis).
  std::vector<uint32_t> tanks_overlapping(const world::World& world, const Aabb& box) const;
  // ... whose position lies in `box`.
  std::vector<uint32_t> tanks_positioned_in(const world::World& world, const Aabb& box) const;
  // ... that have parameters and whose hull box centre lies in `box`.
  std::vector<uint32_t> tanks_centred_in(const world::World& world, const Aabb& box) const;
  // The tanks of `tanks_positioned_in` in no order, some of them possibly twice, for a caller
  // that only keeps the best of them: no sorting, and no new list (the answer is the index's
  // own, good until the next such question).
  const std::vector<uint32_t>& tanks_positioned_in_any_order(const world::World& world, const Aabb& box) const;
  // The world box of the tank at `index`.
  Aabb tank_box(const world::World& world, std::size_t index) const;
  // The box of the hull of `geometry` carried by `rotation` and `position`, as
  // `Tank::world_box` gives it: the stepping tank's entry holds it when it was worked out from
  // that very pose, as for most of the questions a tank asks about itself in its step.
  Aabb hull_box(const data::TankGeometry& geometry, const geom::Mat3& rotation, Vec3 position) const;
  // The largest flat radius (`TankGeometry::flat_radius`) among the tanks with parameters; a
  // radius that is not a number is passed over, and 0 stands for none.
  float widest_flat_radius(const world::World& world) const;
  // The static triangles, in list order and triangle order, whose bounds overlap `box`.
  std::vector<TriangleRef> triangles_overlapping(const world::World& world, const Aabb& box) const;

 private:
  struct Entry {
    Aabb box;
    Vec3 position;
    Vec3 centre;
    float flat_radius = 0.0f;
    Grid::Cells filed;  // the cells the grid files the tank in
    bool has_params = false;
    bool gridded = false;  // filed in the grid's cells (else in none, or listed unfiled)
    bool stray = false;    // left its cells since they were filed
  };
  // What tells one static placement from another: its shape, placement and triangle list.
  struct Statics {
    const void* shape = nullptr;
    geom::Affine transform;
    Aabb bounds;
    const geom::Triangle* triangles = nullptr;
    std::size_t count = 0;
    friend bool operator==(const Statics&, const Statics&) = default;
  };

  // What an entry is worked out from. The tanks that stood still since the last step (the
  // bits of this the same) keep their entries when the index opens.
  struct Pose {
    Vec3 position;
    geom::Mat3 rotation;
    Vec3 box_min;
    Vec3 box_max;
    bool has_params = false;
  };

  static Entry entry_of(const Tank& tank);
  // The box, position and centre of an entry together.
  static Aabb reach_of(const Entry& e);
  // Lists the entry apart when it left its cells.
  void follow(std::size_t index, Entry& e);
  // Files every tank anew over the margin around its reach.
  void file_tanks();
  static Pose pose_of(const Tank& tank);
  // Whether a question about a box (covering `cells`, unless it has a NaN), with `tanks` tanks in
  // the world's list and `entries` entries (those of an open index), walks every tank instead of
  // asking the grid.
  bool walks(std::size_t tanks, std::size_t entries, bool box_has_nan, const Grid::Cells& cells) const;
  // Sets `mark` on items, then calls `take`(item) for each marked item in ascending order.
  template <typename Mark, typename Take>
  void in_order(std::size_t items, Mark mark, Take take) const;
  template <typename Test>
  std::vector<uint32_t> tanks_where(const world::World& world, const Aabb& box, Test test) const;
  // With few tanks, a question tests every entry four at a time in `lanes_` instead of asking
  // the grid: no branch on what each entry holds, so none to mispredict. The lanes from
  // `First` hold a box's lower then upper bounds (an entry's box overlaps the question's), or
  // with `Point` a point (it lies in the question's box). Answers as tanks_where with `test`.
  bool scans(const world::World& world) const;
  template <int First, bool Point, typename Test>
  std::vector<uint32_t> tanks_scanned(const world::World& world, const Aabb& box, Test test) const;
  // Writes entry `index` into its lanes.
  void lay(std::size_t index);
  void file_triangles(const world::World& world);

  // Four entries' boxes, hull centres and positions, one coordinate of the four per row. An
  // entry without parameters has NaN for box and centre and the lanes past the last entry NaN
  // throughout, so no question meets them.
  struct alignas(16) Lanes {
    float v[12][4];
  };
  static constexpr int kBoxLanes = 0;     // box min x, y, z, max x, y, z
  static constexpr int kCentreLanes = 6;  // centre x, y, z
  static constexpr int kPositionLanes = 9;  // position x, y, z

  bool open_ = false;
  std::vector<Entry> entries_;
  std::vector<Lanes> lanes_;  // entries_ four at a time, while the tanks are few
  std::size_t laid_ = 0;      // the entries in lanes_; 0 for none
  std::vector<Pose> poses_;  // per entry, what it was worked out from
  std::size_t kept_ = 0;     // entries worked out by the last opening and its steps
  std::size_t stepping_ = SIZE_MAX;  // the tank stepping now; SIZE_MAX for none
  std::vector<Aabb> filed_;  // scratch for filing
  Grid tank_grid_;
  std::size_t gridded_ = 0;  // the number of tanks the grid was filed with; 0 for no grid
  std::vector<uint32_t> strays_;
  float widest_ = 0.0f;
  // One bit per item, for gathering an answer in list order without repeats; always left
  // clear.
  mutable std::vector<uint64_t> marks_;
  mutable std::vector<uint32_t> unordered_;  // the answer of tanks_positioned_in_any_order
  std::vector<Statics> statics_;  // what the triangle grid was filed from
  std::vector<uint32_t> first_triangle_;  // per static, its first item in the triangle grid
  std::vector<Aabb> triangle_bounds_;
  // The bounds of all the filed triangles (none when there are none): a box outside it meets
  // none of them, as most boxes a step asks about do.
  std::optional<Aabb> all_triangles_;
  Grid triangle_grid_;
};

}  // namespace bv_game::broad
