// The read loop of the port mapper's HTTP client, over bytes in memory: a router's answer read
// in pieces (sizes from the input) and then the end of the stream. Nothing crashes; the answer
// does not depend on how the bytes were cut; a body holds at most three bytes for each byte that
// arrived (invalid UTF-8 is replaced); the reader never holds more than the size limit plus one
// piece.
// Layout: byte 0 seeds the piece sizes; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bv_net/portmap_http.hpp"

using namespace bv_net::portmap;

namespace {

// The answer read in pieces of 1 to 64 bytes drawn from the seed, or in one piece without one,
// then the end of the stream.
tl::expected<HttpResponse, PortMapError> read_all(std::span<const std::uint8_t> bytes,
                                                  std::optional<std::uint8_t> seed) {
  HttpResponseReader reader;
  while (!bytes.empty()) {
    std::size_t n = bytes.size();
    if (seed) {
      seed = static_cast<std::uint8_t>(*seed * 109 + 89);
      n = std::min<std::size_t>(n, *seed % 64 + 1);
    }
    auto got = reader.add(bytes.first(n));
    bytes = bytes.subspan(n);
    if (reader.received() > kMaxHttpResponse + 4096) __builtin_trap();
    if (!got) return tl::unexpected(got.error());
    if (*got) return std::move(**got);
  }
  return reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> answer(data + 1, size - 1);
  const auto pieces = read_all(answer, data[0]);
  const auto whole = read_all(answer, std::nullopt);
  if (pieces.has_value() != whole.has_value()) __builtin_trap();
  if (pieces) {
    if (pieces->status != whole->status || pieces->body != whole->body) __builtin_trap();
    // Invalid UTF-8 becomes three bytes per byte at most.
    if (pieces->body.size() > 3 * answer.size()) __builtin_trap();
  }
  return 0;
}
