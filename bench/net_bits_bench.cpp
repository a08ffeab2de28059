// Bit-stream writing and reading, in bytes of stream per second: a mix of small fields,
// varints and byte runs shaped like snapshot and gameplay payloads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bv_net/bits.hpp"

namespace {

// Each record takes 190 bits besides its varint (17 + 1 + 12 + 64 + 96), so 200 records carry at
// least 4750 bytes.
constexpr int kRecords = 200;

void write_records(bv_net::bits::BitWriter& w) {
  const std::uint8_t name[12] = {'p', 'l', 'a', 'y', 'e', 'r', ' ', 'n', 'a', 'm', 'e', '!'};
  for (int i = 0; i < kRecords; ++i) {
    w.write_varint(static_cast<std::uint64_t>(i) * 37);
    // From i = 1 the product is wider than 17 bits (2654435761 needs 32), so the field relies on
    // write_bits taking just the width it is given.
    w.write_bits(static_cast<std::uint64_t>(i) * 2654435761u, 17);
    w.write_bool((i & 1) != 0);
    // Runs from 0 down to -199, which 12 signed bits can hold (-2048 to 2047); kRecords above 2049
    // would leave that range.
    w.write_signed(-i, 12);
    w.write_bits(0x0123456789ABCDEFull, 64);
    w.write_bytes(name);
  }
}

void BM_BitWrite(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto w = bv_net::bits::BitWriter::with_capacity(4096);
    write_records(w);
    auto out = w.finish();
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BitWrite);

void BM_BitRead(benchmark::State& state) {
  bv_net::bits::BitWriter w;
  write_records(w);
  const auto data = w.finish();
  for (auto _ : state) {
    // The reads below must repeat the order and widths of write_records; changing one side alone
    // misplaces the fields after it.
    bv_net::bits::BitReader r(data);
    std::uint64_t sum = 0;
    for (int i = 0; i < kRecords; ++i) {
      sum += *r.read_varint();
      sum += *r.read_bits(17);
      sum += *r.read_bool();
      sum += static_cast<std::uint64_t>(*r.read_signed(12));
      sum += *r.read_bits(64);
      sum += r.read_bytes(12)->size();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_BitRead);

}  // namespace

BENCHMARK_MAIN();
