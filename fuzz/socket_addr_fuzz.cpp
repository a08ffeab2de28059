// Socket address texts as the command line gives them ("--connect" and each comma-separated
// entry of "--master-server"): reading never crashes, a text with a NUL byte never reads as an
// address, and an address that reads back writes as a text that reads as the same address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bv_net/addr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using bv_net::addr::SocketAddr;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    if (const auto a = SocketAddr::parse(entry)) {
      if (entry.find('\0') != std::string_view::npos) __builtin_trap();
      const auto again = SocketAddr::parse(a->to_string());
      if (!again || !(*again == *a)) __builtin_trap();
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return 0;
}
