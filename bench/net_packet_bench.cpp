// Game datagram encode and decode, in datagram bytes per second: full data packets with all
// three lanes, and the small handshake and keep-alive kinds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bv_net/packet.hpp"

namespace {

using namespace bv_net::packet;

// The payloads come to 1128 bytes: 2 x 384 ordered, 6 x 40 unordered and 4 x 30 unreliable. The
// two lanes with ids draw them from one counter.
DataBody full_body() {
  DataBody body;
  // Starts near the top so that the 16-bit counter wraps inside the body: ordered gets 65530 and
  // 65531, unordered 65532 to 65535 and then 0 and 1.
  std::uint16_t id = 65530;
  for (int i = 0; i < 2; ++i) body.ordered.push_back({std::vector<std::uint8_t>(384, 7), id++, i == 1});
  for (int i = 0; i < 6; ++i) body.unordered.push_back({std::vector<std::uint8_t>(40, 3), id++});
  for (int i = 0; i < 4; ++i) body.unreliable.push_back(std::vector<std::uint8_t>(30, 9));
  return body;
}

const ConnHeader kHeader{0xDEADBEEF, 100, 99, 0xFFFFFFFF};

void BM_DataPacketEncode(benchmark::State& state) {
  const DataBody body = full_body();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Two encodings are timed, the lanes into body bytes and then the packet around them; the
    // lanes are filled once, outside the loop.
    auto datagram = Packet(Data{kHeader, body.encode()}).encode();
    bytes += datagram.size();
    benchmark::DoNotOptimize(datagram.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_DataPacketEncode);

void BM_DataPacketDecode(benchmark::State& state) {
  const auto datagram = Packet(Data{kHeader, full_body().encode()}).encode();
  for (auto _ : state) {
    auto p = Packet::decode(datagram);
    // Packet::decode leaves the lanes encoded in Data::body, so a second decode is needed to reach
    // the messages.
    auto body = DataBody::decode(p->get<Data>()->body);
    benchmark::DoNotOptimize(body->ordered.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * datagram.size()));
}
BENCHMARK(BM_DataPacketDecode);

void BM_SmallPacketsRoundTrip(benchmark::State& state) {
  const Packet packets[] = {Hello{11, 1, 2}, Challenge{3, 4}, KeepAlive{kHeader}, Accept{5, 6}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    // One pass covers all four kinds, and a datagram's bytes count once although it is both
    // encoded and decoded.
    for (const auto& p : packets) {
      auto datagram = p.encode();
      bytes += datagram.size();
      auto back = Packet::decode(datagram);
      benchmark::DoNotOptimize(back.has_value());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SmallPacketsRoundTrip);

}  // namespace

BENCHMARK_MAIN();
