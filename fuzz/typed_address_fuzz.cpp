// Addresses a player or an administrator types: a game server, and the same text as a list of
// master servers. Reading never crashes; a host name reaches the resolver only when it is not
// empty and holds no NUL (the system resolver would cut it there); a resolved address keeps the
// port the text asked for; a master list holds each address once. The resolver here is a fake
// that answers every name with one loopback address, so nothing leaves the process.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bv_engine/session/address.hpp"

namespace session = bv_engine::session;
using session::SocketAddr;

namespace {

constexpr std::uint16_t kDefaultPort = 28000;

struct FakeResolver {
  std::vector<std::uint16_t>* ports;
  std::vector<SocketAddr> operator()(const std::string& host, std::uint16_t port) const {
    if (host.empty() || host.find('\0') != std::string::npos) __builtin_trap();
    ports->push_back(port);
    return {SocketAddr::v4({127, 0, 0, 1}, port)};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint16_t> ports;
  const session::Resolver resolve = FakeResolver{&ports};

  const auto one = session::parse_address_port(text, kDefaultPort, resolve);
  if (ports.size() > 1) __builtin_trap();
  if (ports.size() == 1 && (!one || one->port() != ports.front())) __builtin_trap();

  ports.clear();
  const auto masters = session::parse_master_list(text, resolve);
  for (std::size_t i = 0; i < masters.size(); ++i) {
    if (std::find(masters.begin() + static_cast<std::ptrdiff_t>(i) + 1, masters.end(), masters[i]) != masters.end())
      __builtin_trap();
  }
  return 0;
}
