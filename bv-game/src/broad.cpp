// The broad phase: a uniform grid over the ground plane for the tanks, kept up as tanks move
// and filed anew when too many left their cells, and one for the static triangles, filed when
// the statics change.
#include "bv_game/broad.hpp"

#include "bv_game/world.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bv_game::broad {

namespace {

// A tank moves a few units per step; filed over this margin it keeps its cells for the step.
constexpr float kTankMargin = 4.0f;
// Cells are at least this wide, so a question about a tank-sized box covers few of them.
constexpr float kMinTankCell = 16.0f;
constexpr float kMinTriangleCell = 8.0f;
// The grid has about this many cells per item, and never more than this many a side.
constexpr float kCellsPerItem = 2.0f;
constexpr int kMaxSide = 256;
// Below this many tanks a walk over the kept entries is quicker than the grid.
constexpr std::size_t kGridFrom = 16;
// A tank question's answer has room for this many tanks from its first.
constexpr std::size_t kFewTanks = 8;
// Up to this many tanks (the bits of one word), a tank question tests every entry in lanes.
constexpr std::size_t kScanUpTo = 64;

// Room for a few at the first find: a tank question mostly finds the tank asking and a
// neighbour or two, and a list grown one by one would be allocated again for each.
[[gnu::always_inline]] inline void add_found(std::vector<uint32_t>& found, uint32_t i) {
  if (found.capacity() == 0) found.reserve(kFewTanks);
  found.push_back(i);
}

bool finite(const Aabb& b) {
  return std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.min.z) && std::isfinite(b.max.x) &&
         std::isfinite(b.max.y) && std::isfinite(b.max.z);
}

bool has_nan(const Aabb& b) {
#if defined(__SSE2__)
  // The six coordinates as two loads of four that share two.
  static_assert(sizeof(Aabb) == 6 * sizeof(float) && std::is_standard_layout_v<Aabb>);
  __m128 lo;
  __m128 hi;
  std::memcpy(&lo, &b, sizeof lo);
  std::memcpy(&hi, reinterpret_cast<const char*>(&b) + 2 * sizeof(float), sizeof hi);
  return _mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(lo, lo), _mm_cmpunord_ps(hi, hi))) != 0;
#else
  return std::isnan(b.min.x) || std::isnan(b.min.y) || std::isnan(b.min.z) || std::isnan(b.max.x) ||
         std::isnan(b.max.y) || std::isnan(b.max.z);
#endif
}

// The tank tests make every comparison and join them without a branch: which tanks pass
// varies from one to the next, so branches on them are mispredicted.
bool contains(const Aabb& b, Vec3 p) {
  return (p.x >= b.min.x) & (p.x <= b.max.x) & (p.y >= b.min.y) & (p.y <= b.max.y) & (p.z >= b.min.z) &
         (p.z <= b.max.z);
}

bool overlap(const Aabb& a, const Aabb& b) {
  return (a.min.x <= b.max.x) & (a.max.x >= b.min.x) & (a.min.y <= b.max.y) & (a.max.y >= b.min.y) &
         (a.min.z <= b.max.z) & (a.max.z >= b.min.z);
}


Aabb joined(const Aabb& b, Vec3 p) {
  return {{std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)},
          {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)}};
}

Aabb triangle_bounds(const geom::Triangle& tri) {
  Aabb b{tri[0], tri[0]};
  for (int i = 1; i < 3; ++i) {
    for (int a = 0; a < 3; ++a) {
      b.min[a] = std::min(b.min[a], tri[i][a]);
      b.max[a] = std::max(b.max[a], tri[i][a]);
    }
  }
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Grid

void Grid::build(const std::vector<Aabb>& boxes, float min_cell) {
  unfiled_.clear();
  bool any = false;
  Aabb extent;
  for (uint32_t i = 0; i < boxes.size(); ++i) {
    const Aabb& b = boxes[i];
    if (!finite(b)) {
      unfiled_.push_back(i);
      continue;
    }
    extent = any ? joined(joined(extent, b.min), b.max) : b;
    any = true;
  }
  const float width = any ? extent.max.x - extent.min.x : 0.0f;
  const float height = any ? extent.max.y - extent.min.y : 0.0f;
  const float cells = std::max(1.0f, kCellsPerItem * static_cast<float>(boxes.size()));
  const float cell = std::max(min_cell, std::sqrt(std::max(width, 1.0f) * std::max(height, 1.0f) / cells));
  origin_x_ = any ? extent.min.x : 0.0f;
  origin_y_ = any ? extent.min.y : 0.0f;
  // A span too wide for a float cell count (near the float range) still gets a valid grid.
  inverse_cell_ = std::isfinite(1.0f / cell) ? 1.0f / cell : 0.0f;
  columns_ = std::clamp(static_cast<int>(std::min(width / cell, static_cast<float>(kMaxSide))) + 1, 1, kMaxSide);
  rows_ = std::clamp(static_cast<int>(std::min(height / cell, static_cast<float>(kMaxSide))) + 1, 1, kMaxSide);
  origins_[0] = origins_[1] = origin_x_;
  origins_[2] = origins_[3] = origin_y_;
  lasts_[0] = lasts_[1] = static_cast<float>(columns_ - 1);
  lasts_[2] = lasts_[3] = static_cast<float>(rows_ - 1);

  // Counting sort of the filed items into their cells.
  const std::size_t cell_count = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
  starts_.assign(cell_count + 1, 0);
  for (uint32_t i = 0; i < boxes.size(); ++i) {
    if (!finite(boxes[i])) continue;
    const Cells s = cells_of(boxes[i]);
    for (int y = s.y0; y <= s.y1; ++y) {
      for (int x = s.x0; x <= s.x1; ++x) ++starts_[static_cast<std::size_t>(y * columns_ + x) + 1];
    }
  }
  for (std::size_t c = 0; c < cell_count; ++c) starts_[c + 1] += starts_[c];
  items_.resize(starts_[cell_count]);
  fill_.assign(starts_.begin(), starts_.end() - 1);
  for (uint32_t i = 0; i < boxes.size(); ++i) {
    if (!finite(boxes[i])) continue;
    const Cells s = cells_of(boxes[i]);
    for (int y = s.y0; y <= s.y1; ++y) {
      for (int x = s.x0; x <= s.x1; ++x) items_[fill_[static_cast<std::size_t>(y * columns_ + x)]++] = i;
    }
  }
}

Grid::Cells Grid::cells_of(const Aabb& box) const {
  // Monotone in the coordinate, so boxes that overlap meet in at least one cell; infinite
  // coordinates land in the border cells.
#if defined(__SSE2__)
  // As below, four at a time: below the first cell (or NaN) is the first, at or past the last
  // cell's start the last (max gives its second operand, 0, for a NaN first).
  const __m128 v = _mm_setr_ps(box.min.x, box.max.x, box.min.y, box.max.y);
  const __m128 f = _mm_mul_ps(_mm_sub_ps(v, _mm_load_ps(origins_)), _mm_set1_ps(inverse_cell_));
  alignas(16) int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c),
                  _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(f, _mm_setzero_ps()), _mm_load_ps(lasts_))));
  return {c[0], c[1], c[2], c[3]};
#else
  const auto cell = [this](float v, float origin, int count) {
    const float f = (v - origin) * inverse_cell_;
    if (!(f >= 0.0f)) return 0;
    if (!(f < static_cast<float>(count))) return count - 1;
    return static_cast<int>(f);
  };
  return {cell(box.min.x, origin_x_, columns_), cell(box.max.x, origin_x_, columns_), cell(box.min.y, origin_y_, rows_),
          cell(box.max.y, origin_y_, rows_)};
#endif
}

bool Grid::within(const Cells& filed, const Aabb& box) const {
  // Cells past the grid's extent are not the border cells a box there falls into: a tank
  // that went out of the extent has left its cells, and the grid no longer fits the field.
  const auto inside = [this](float v, float origin, int count, int lo, int hi) {
    const float f = (v - origin) * inverse_cell_;
    return f >= 0.0f && f < static_cast<float>(count) && static_cast<int>(f) >= lo && static_cast<int>(f) <= hi;
  };
  return inside(box.min.x, origin_x_, columns_, filed.x0, filed.x1) &&
         inside(box.max.x, origin_x_, columns_, filed.x0, filed.x1) &&
         inside(box.min.y, origin_y_, rows_, filed.y0, filed.y1) && inside(box.max.y, origin_y_, rows_, filed.y0, filed.y1);
}

template <typename Visit>
void Grid::visit(const Cells& cells, Visit visit) const {
  if (starts_.empty()) return;  // never built: nothing filed
  for (int y = cells.y0; y <= cells.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y * columns_);
    const uint32_t end = starts_[row + static_cast<std::size_t>(cells.x1) + 1];
    for (uint32_t k = starts_[row + static_cast<std::size_t>(cells.x0)]; k < end; ++k) visit(items_[k]);
  }
}

// ---------------------------------------------------------------------------------------------
// Tanks

Index::Entry Index::entry_of(const Tank& tank) {
  Entry e;
  e.position = tank.position;
  e.has_params = tank.params != nullptr;
  if (e.has_params) {
    e.box = tank.world_box();
    e.centre = tank.params->geometry.box_centre(tank.rotation, tank.position);
    e.flat_radius = tank.params->geometry.flat_radius();
  }
  return e;
}

Index::Pose Index::pose_of(const Tank& tank) {
  Pose p;
  p.position = tank.position;
  p.rotation = tank.rotation;
  p.has_params = tank.params != nullptr;
  if (p.has_params) {
    p.box_min = tank.params->geometry.box_min;
    p.box_max = tank.params->geometry.box_max;
  }
  return p;
}

namespace {

// The same bits: then entry_of gives the same entry.
bool same_pose(const auto& a, const auto& b) {
  static_assert(std::is_standard_layout_v<std::remove_cvref_t<decltype(a)>>);
  constexpr std::size_t floats = offsetof(std::remove_cvref_t<decltype(a)>, has_params);
  return a.has_params == b.has_params && std::memcmp(&a, &b, floats) == 0;
}

}  // namespace

Aabb Index::reach_of(const Entry& e) {
  return e.has_params ? joined(joined(e.box, e.position), e.centre) : Aabb{e.position, e.position};
}

void Index::follow(std::size_t index, Entry& e) {
  // Boxes are monotone in their cells: a reach within the filed cells meets every question box
  // it overlaps in one of them.
  if (gridded_ == 0 || !e.gridded || e.stray || tank_grid_.within(e.filed, reach_of(e))) return;
  e.stray = true;
  strays_.push_back(static_cast<uint32_t>(index));
}

void Index::file_tanks() {
  filed_.clear();
  strays_.clear();
  for (const Entry& e : entries_) {
    Aabb reach = reach_of(e);
    reach.min -= Vec3{kTankMargin, kTankMargin, kTankMargin};
    reach.max += Vec3{kTankMargin, kTankMargin, kTankMargin};
    filed_.push_back(reach);
  }
  tank_grid_.build(filed_, kMinTankCell);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    e.stray = false;
    e.gridded = finite(filed_[i]);
    if (e.gridded) e.filed = tank_grid_.cells_of(filed_[i]);
  }
  gridded_ = entries_.size();
}

void Index::open(const world::World& world) {
  strays_.clear();
  widest_ = 0.0f;
  const std::size_t count = world.tanks.size();
  const std::size_t kept = std::min(kept_, count);
  // The grid's items are places in the list: it serves while the list is as long.
  const bool keep_grid = count >= kGridFrom && count == gridded_;
  entries_.resize(count);
  poses_.resize(count);
  // Lanes for few tanks; all laid anew when the list's length changed.
  const bool laned = count <= kScanUpTo;
  const bool lay_all = laned && laid_ != count;
  if (!laned) {
    lanes_.clear();
    laid_ = 0;
  } else if (lay_all) {
    Lanes none;
    for (auto& row : none.v) std::fill(std::begin(row), std::end(row), std::numeric_limits<float>::quiet_NaN());
    lanes_.assign((count + 3) / 4, none);
    laid_ = count;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Tank& tank = world.tanks[i];
    Entry& e = entries_[i];
    const Pose pose = pose_of(tank);
    // An entry kept as it was, and found within its cells when last followed, still is: the
    // grid is the one it was followed in or filed it since.
    bool follows = e.stray;
    if (i >= kept || !same_pose(poses_[i], pose)) {
      const Grid::Cells filed = e.filed;
      const bool gridded = e.gridded;
      e = entry_of(tank);
      e.filed = filed;
      e.gridded = gridded;
      poses_[i] = pose;
      follows = true;
      if (laned && !lay_all) lay(i);
    }
    if (lay_all) lay(i);
    e.stray = false;
    if (e.flat_radius > widest_) widest_ = e.flat_radius;
    if (keep_grid && follows) follow(i, e);
  }
  kept_ = count;
  if (count < kGridFrom) {
    gridded_ = 0;
  } else if (!keep_grid || !strays_.empty()) {
    // Cells are far wider than a step's travel: the grid is filed anew only every few steps.
    file_tanks();
  }

  std::vector<Statics> now;
  now.reserve(world.statics.size());
  for (const statics::StaticObject& object : world.statics) {
    now.push_back({object.shape.get(), object.transform, object.bounds, object.triangles.data(), object.triangles.size()});
  }
  if (now != statics_) {
    statics_ = std::move(now);
    file_triangles(world);
  }
  open_ = true;
}

void Index::stepping(std::size_t index) { stepping_ = index; }

void Index::moved(std::size_t index, const Tank& tank) {
  stepping_ = SIZE_MAX;
  if (!open_ || index >= entries_.size()) return;
  Entry& e = entries_[index];
  const Grid::Cells filed = e.filed;
  const bool gridded = e.gridded;
  const bool stray = e.stray;
  e = entry_of(tank);
  poses_[index] = pose_of(tank);
  e.filed = filed;
  e.gridded = gridded;
  e.stray = stray;
  if (e.flat_radius > widest_) widest_ = e.flat_radius;
  if (laid_ != 0) lay(index);
  follow(index, e);
}

void Index::lay(std::size_t index) {
  const Entry& e = entries_[index];
  float(&v)[12][4] = lanes_[index / 4].v;
  const std::size_t k = index % 4;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vec3 lo = e.has_params ? e.box.min : Vec3{nan, nan, nan};
  const Vec3 hi = e.has_params ? e.box.max : Vec3{nan, nan, nan};
  const Vec3 centre = e.has_params ? e.centre : Vec3{nan, nan, nan};
  for (int a = 0; a < 3; ++a) {
    v[kBoxLanes + a][k] = lo[a];
    v[kBoxLanes + 3 + a][k] = hi[a];
    v[kCentreLanes + a][k] = centre[a];
    v[kPositionLanes + a][k] = e.position[a];
  }
}

void Index::close() {
  open_ = false;
  stepping_ = SIZE_MAX;
}

bool Index::walks(std::size_t tanks, std::size_t entries, bool box_has_nan, const Grid::Cells& cells) const {
  return !open_ || tanks < entries || entries < kGridFrom || box_has_nan || cells.count() >= entries;
}

template <typename Mark, typename Take>
void Index::in_order(std::size_t items, Mark mark, Take take) const {
  const std::size_t words = (items + 63) / 64;
  if (marks_.size() < words) marks_.resize(words, 0);
  std::size_t first = words;
  std::size_t last = 0;
  mark([&](uint32_t item) {
    const std::size_t w = item / 64;
    marks_[w] |= uint64_t{1} << (item % 64);
    first = std::min(first, w);
    last = std::max(last, w);
  });
  for (std::size_t w = first; w <= last && w < words; ++w) {
    for (uint64_t bits = marks_[w]; bits != 0; bits &= bits - 1) {
      take(static_cast<uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
    marks_[w] = 0;
  }
}

bool Index::scans(const world::World& world) const {
#if defined(__SSE2__)
  // No lanes first: the many tanks that have none ask this of every question.
  return laid_ != 0 && open_ && laid_ == entries_.size() && world.tanks.size() >= entries_.size();
#else
  (void)world;
  return false;
#endif
}

template <int First, bool Point, typename Test>
[[gnu::noinline]] std::vector<uint32_t> Index::tanks_scanned(const world::World& world, const Aabb& box,
                                                             Test test) const {
  std::vector<uint32_t> found;
#if defined(__SSE2__)
  // The entry's lower bound at most the box's upper and its upper at least the box's lower, on
  // each axis; compared in order, so a NaN on either side meets nothing, as in the walk.
  constexpr int first = First;
  constexpr int upper = Point ? First : First + 3;
  const __m128 box_lo[3] = {_mm_set1_ps(box.min.x), _mm_set1_ps(box.min.y), _mm_set1_ps(box.min.z)};
  const __m128 box_hi[3] = {_mm_set1_ps(box.max.x), _mm_set1_ps(box.max.y), _mm_set1_ps(box.max.z)};
  uint64_t hits = 0;
  for (std::size_t g = 0; g < lanes_.size(); ++g) {
    const float(&v)[12][4] = lanes_[g].v;
    __m128 in =
        _mm_and_ps(_mm_cmple_ps(_mm_load_ps(v[first]), box_hi[0]), _mm_cmpge_ps(_mm_load_ps(v[upper]), box_lo[0]));
    for (int a = 1; a < 3; ++a) {
      in = _mm_and_ps(in, _mm_and_ps(_mm_cmple_ps(_mm_load_ps(v[first + a]), box_hi[a]),
                                     _mm_cmpge_ps(_mm_load_ps(v[upper + a]), box_lo[a])));
    }
    hits |= static_cast<uint64_t>(_mm_movemask_ps(in)) << (4 * g);
  }
  for (; hits != 0; hits &= hits - 1) {
    const auto i = static_cast<uint32_t>(std::countr_zero(hits));
    if (!world.tanks[i].removed) add_found(found, i);
  }
  // Tanks added during the step have no entry yet.
  for (std::size_t i = entries_.size(); i < world.tanks.size(); ++i) {
    const Tank& tank = world.tanks[i];
    if (test(entry_of(tank)) && !tank.removed) add_found(found, static_cast<uint32_t>(i));
  }
#else
  (void)world;
  (void)box;
  (void)test;
#endif
  return found;
}

template <typename Test>
[[gnu::noinline]] std::vector<uint32_t> Index::tanks_where(const world::World& world, const Aabb& box,
                                                           Test test) const {
  const std::size_t count = world.tanks.size();
  // Counted once: the compiler cannot tell that the answer's growth leaves them as they are.
  const std::size_t entries = open_ ? entries_.size() : 0;
  const Entry* const entry = entries_.data();
  const Tank* const tanks = world.tanks.data();
  // The entry first: most tanks fail its test, and the tank record is far larger.
  const auto meets = [&](uint32_t i) { return i < entries ? test(entry[i]) : test(entry_of(tanks[i])); };
  const auto keep = [&](uint32_t i) { return meets(i) && !tanks[i].removed; };
  std::vector<uint32_t> found;
  const auto add = [&found](uint32_t i) { add_found(found, i); };
  const bool box_has_nan = has_nan(box);
  const Grid::Cells cells = box_has_nan ? Grid::Cells{} : tank_grid_.cells_of(box);
  if (walks(count, entries, box_has_nan, cells)) {
    for (uint32_t i = 0; i < count; ++i) {
      if (keep(i)) add(i);
    }
    return found;
  }
  // Each tank the cells hold has its bit set to whether it meets the test, without a branch:
  // which of them do cannot be foretold. The stepping tank, marked removed in its step, is in no
  // answer, though it meets most of the questions it asks itself: it is passed over here. Filed,
  // unfiled and stray tanks all have entries. The words are then read in order, all of them, so
  // that the loop's length does not vary from question to question either.
  const std::size_t passed = stepping_ < count && tanks[stepping_].removed ? stepping_ : SIZE_MAX;
  const std::size_t words = (count + 63) / 64;
  if (marks_.size() < words) marks_.resize(words, 0);
  uint64_t* const marks = marks_.data();
  const auto tested = [&](uint32_t i) {
    const bool hit = (i != passed) & test(entry[i]);
    marks[i / 64] |= uint64_t{hit} << (i % 64);
  };
  tank_grid_.visit(cells, tested);
  for (const uint32_t i : tank_grid_.unfiled()) tested(i);
  for (const uint32_t i : strays_) tested(i);
  // Tanks added during the step have no entry yet.
  for (std::size_t i = entries; i < count; ++i) {
    if (i != passed && meets(static_cast<uint32_t>(i))) marks[i / 64] |= uint64_t{1} << (i % 64);
  }
  for (std::size_t w = 0; w < words; ++w) {
    for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
      const auto i = static_cast<uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
      if (!tanks[i].removed) add(i);
    }
    marks[w] = 0;
  }
  return found;
}

std::vector<uint32_t> Index::tanks_overlapping(const world::World& world, const Aabb& box) const {
  const auto test = [&](const Entry& e) { return e.has_params & overlap(e.box, box); };
  if (scans(world)) return tanks_scanned<kBoxLanes, false>(world, box, test);
  return tanks_where(world, box, test);
}

std::vector<uint32_t> Index::tanks_positioned_in(const world::World& world, const Aabb& box) const {
  const auto test = [&](const Entry& e) { return contains(box, e.position); };
  if (scans(world)) return tanks_scanned<kPositionLanes, true>(world, box, test);
  return tanks_where(world, box, test);
}

const std::vector<uint32_t>& Index::tanks_positioned_in_any_order(const world::World& world, const Aabb& box) const {
  const std::size_t count = world.tanks.size();
  // Counted once, as the answer grows.
  const std::size_t entries = open_ ? entries_.size() : 0;
  const Entry* const entry = entries_.data();
  const Tank* const tanks = world.tanks.data();
  const auto keep = [&](uint32_t i) {
    const Tank& tank = tanks[i];
    return (i < entries ? contains(box, entry[i].position) : contains(box, tank.position)) && !tank.removed;
  };
  unordered_.clear();
  const bool box_has_nan = has_nan(box);
  const Grid::Cells cells = box_has_nan ? Grid::Cells{} : tank_grid_.cells_of(box);
  const auto take = [&](uint32_t i) {
    if (keep(i)) unordered_.push_back(i);
  };
  if (walks(count, entries, box_has_nan, cells)) {
    for (uint32_t i = 0; i < count; ++i) take(i);
    return unordered_;
  }
  // A tank filed in several cells, or a stray or unfiled one that is also in the cells, is
  // taken once for each.
  tank_grid_.visit(cells, take);
  for (const uint32_t i : tank_grid_.unfiled()) take(i);
  for (const uint32_t i : strays_) take(i);
  for (std::size_t i = entries_.size(); i < count; ++i) take(static_cast<uint32_t>(i));
  return unordered_;
}

std::vector<uint32_t> Index::tanks_centred_in(const world::World& world, const Aabb& box) const {
  const auto test = [&](const Entry& e) { return e.has_params & contains(box, e.centre); };
  if (scans(world)) return tanks_scanned<kCentreLanes, true>(world, box, test);
  return tanks_where(world, box, test);
}

Aabb Index::tank_box(const world::World& world, std::size_t index) const {
  if (open_ && index < entries_.size() && !world.tanks[index].removed) return entries_[index].box;
  return world.tanks[index].world_box();
}

Aabb Index::hull_box(const data::TankGeometry& geometry, const geom::Mat3& rotation, Vec3 position) const {
  if (open_ && stepping_ < entries_.size()) {
    Pose pose;
    pose.position = position;
    pose.rotation = rotation;
    pose.box_min = geometry.box_min;
    pose.box_max = geometry.box_max;
    pose.has_params = true;
    // The entry's box was worked out by Tank::world_box from the pose filed beside it.
    if (same_pose(poses_[stepping_], pose)) return entries_[stepping_].box;
  }
  return Aabb{geometry.box_min, geometry.box_max}.transformed(geom::Affine{rotation, position});
}

float Index::widest_flat_radius(const world::World& world) const {
  float widest = open_ ? widest_ : 0.0f;
  const std::size_t from = open_ ? std::min(entries_.size(), world.tanks.size()) : 0;
  for (std::size_t i = from; i < world.tanks.size(); ++i) {
    const Tank& tank = world.tanks[i];
    const float r = tank.params ? tank.params->geometry.flat_radius() : 0.0f;
    if (r > widest) widest = r;
  }
  return widest;
}

// ---------------------------------------------------------------------------------------------
// Static triangles

void Index::file_triangles(const world::World& world) {
  first_triangle_.clear();
  triangle_bounds_.clear();
  all_triangles_.reset();
  for (const statics::StaticObject& object : world.statics) {
    first_triangle_.push_back(static_cast<uint32_t>(triangle_bounds_.size()));
    for (const geom::Triangle& tri : object.triangles) {
      const Aabb b = triangle_bounds(tri);
      triangle_bounds_.push_back(b);
      // A bound with a NaN overlaps no box; one with an infinite bound makes the union as wide.
      if (has_nan(b)) continue;
      all_triangles_ = all_triangles_ ? joined(joined(*all_triangles_, b.min), b.max) : b;
    }
  }
  triangle_grid_.build(triangle_bounds_, kMinTriangleCell);
}

std::vector<TriangleRef> Index::triangles_overlapping(const world::World& world, const Aabb& box) const {
  std::vector<TriangleRef> out;
  if (!open_ || has_nan(box)) {
    for (uint32_t s = 0; s < world.statics.size(); ++s) {
      const statics::StaticObject& object = world.statics[s];
      if (!object.bounds.overlaps(box)) continue;
      for (uint32_t t = 0; t < object.triangles.size(); ++t) {
        if (triangle_bounds(object.triangles[t]).overlaps(box)) out.push_back({s, t});
      }
    }
    return out;
  }
  if (!all_triangles_ || !all_triangles_->overlaps(box)) return out;
  uint32_t object_index = 0;
  in_order(
      triangle_bounds_.size(),
      [&](auto mark) {
        triangle_grid_.visit(triangle_grid_.cells_of(box), mark);
        for (const uint32_t i : triangle_grid_.unfiled()) mark(i);
      },
      [&](uint32_t item) {
        if (!triangle_bounds_[item].overlaps(box)) return;
        while (object_index + 1 < first_triangle_.size() && first_triangle_[object_index + 1] <= item) ++object_index;
        if (!world.statics[object_index].bounds.overlaps(box)) return;
        out.push_back({object_index, item - first_triangle_[object_index]});
      });
  return out;
}

}  // namespace bv_game::broad
