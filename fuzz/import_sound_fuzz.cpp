// The importer's sound decoding and filter graphs: decoding never crashes and gives a rate and
// only as many samples as the cap; a graph text (the bytes after the first newline) run over
// the decoded sound never crashes, and its result keeps within the cap.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bv_import/sound.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = all.find('\n');
  const std::string_view graph = newline == std::string_view::npos ? "" : all.substr(0, newline);
  const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::vector<std::uint8_t> bytes(data + start, data + size);
  const auto signal = bv_import::sound::decode(bytes);
  if (!signal) return 0;
  if (signal->rate == 0 || signal->samples.size() > bv_import::sound::kMaxSamples) __builtin_trap();
  // Short sounds only: the fuzzer looks for crashes, not for slow but bounded graphs.
  if (signal->samples.size() > 4096 || graph.empty()) return 0;
  const bv_import::sound::Signal inputs[] = {*signal};
  const auto out = bv_import::sound::run_graph(inputs, graph);
  if (out && out->samples.size() > bv_import::sound::kMaxSamples) __builtin_trap();
  return 0;
}
