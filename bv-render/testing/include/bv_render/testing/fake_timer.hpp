// Timestamp queries without a GPU for the GPU timer's tests: each written timestamp advances a
// clock by a fixed step; a slot's read-back becomes ready as soon as it is asked for, unless the
// test makes mappings fail.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "bv_render/gputime.hpp"

namespace bv_render::testing {

struct FakeGpu {
  std::uint64_t clock = 1000;
  std::uint64_t step = 2'000'000;  // 2 ms at 1 ns per tick
  std::vector<std::uint64_t> written = std::vector<std::uint64_t>(16);
  std::map<std::uint32_t, std::vector<std::uint64_t>> slots;
  std::map<std::uint32_t, bool> mapped;
  bool maps_succeed = true;
  int writes = 0;
};

class FakeQueries final : public gputime::TimestampQueries {
 public:
  explicit FakeQueries(FakeGpu& gpu) : gpu_(gpu) {}
  float period() const override { return 1.0f; }
  void write_timestamp(std::uint32_t i) override {
    gpu_.written[i] = gpu_.clock;
    gpu_.clock += gpu_.step;
    ++gpu_.writes;
  }
  void resolve_into(std::uint32_t slot, std::uint32_t count) override {
    gpu_.slots[slot].assign(gpu_.written.begin(), gpu_.written.begin() + count);
  }
  void request_map(std::uint32_t slot, std::uint32_t) override { gpu_.mapped[slot] = gpu_.maps_succeed; }
  bool ready(std::uint32_t slot) override { return gpu_.mapped[slot]; }
  std::vector<std::uint64_t> read(std::uint32_t slot, std::uint32_t count) override {
    gpu_.mapped[slot] = false;
    auto v = gpu_.slots[slot];
    v.resize(count);
    return v;
  }

 private:
  FakeGpu& gpu_;
};

}  // namespace bv_render::testing
