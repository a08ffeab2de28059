#include "bv_base/flat_map.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

// Every key hashes to one of four values, so probe runs are long and removals have to move
// places that wrapped past the end of the index.
struct CollidingHash {
  std::size_t operator()(int k) const { return static_cast<std::size_t>(k & 3) * 0x40000007u + 13; }
};

TEST(FlatMap, AgreesWithStdMapThroughRandomInsertsAndErases) {
  bv_base::FlatMap<int, std::string, CollidingHash> flat;
  std::map<int, std::string> expected;
  std::mt19937 rng(7);
  for (int step = 0; step < 4000; ++step) {
    const int key = static_cast<int>(rng() % 300);
    if (rng() % 3 == 0) {
      EXPECT_EQ(flat.erase(key), expected.erase(key) == 1) << "step " << step;
    } else {
      const auto [v, added] = flat.try_emplace(key, std::to_string(step));
      const auto [e, inserted] = expected.try_emplace(key, std::to_string(step));
      EXPECT_EQ(added, inserted);
      EXPECT_EQ(v->second, e->second);
    }
    ASSERT_EQ(flat.size(), expected.size());
  }
  for (int key = 0; key < 300; ++key) {
    const auto* v = flat.find(key);
    ASSERT_EQ(v != nullptr, expected.contains(key)) << key;
    EXPECT_EQ(flat.find(key, flat.hash_of(key)), v) << "a lookup by a hash worked out before";
    if (v != nullptr) {
      EXPECT_EQ(v->second, expected.at(key));
    }
  }
  std::map<int, std::string> walked;
  for (const auto& [k, v] : flat) walked.emplace(k, v);
  EXPECT_EQ(walked, expected);
  EXPECT_THROW((void)flat.at(-1), std::out_of_range);
}

TEST(FlatMap, ElementsKeepTheirAddressWhileTheIndexGrows) {
  bv_base::FlatMap<int, int> flat;
  const int* first = &flat.try_emplace(1, 10).first->second;
  for (int k = 2; k < 5000; ++k) flat[k] = k;
  EXPECT_EQ(&flat.at(1), first);
  EXPECT_EQ(*first, 10);
  // A removed element's node is reused, and the moved-from map is empty.
  flat.erase(1);
  bv_base::FlatMap<int, int> moved = std::move(flat);
  EXPECT_EQ(moved.size(), 4998u);
  EXPECT_EQ(flat.size(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(flat.find(2), nullptr);
  EXPECT_EQ(moved.at(4999), 4999);
}

}  // namespace
