/*
 * Turns typed server addresses into socket addresses and sends LAN browser queries to them. Text
 * is trimmed, tried as a literal, given a default port if it has none, and only then handed to a
 * resolver. AddressQuery keeps slow lookups off the calling thread: query starts a detached
 * thread, and poll, which has to be called repeatedly, picks up the finished answers. The two
 * threads share just a Lookup guarded by its mutex.
 */
#include "bv_engine/session/address.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "bv_base/text.hpp"

namespace bv_engine::session {

namespace {

using bv_base::text::trim;

// Whether the text after its last ':' is a port already: digits after at most one '+', value
// within 16 bits.
bool ends_in_port(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view port = text.substr(colon + 1);
  if (!port.empty() && port.front() == '+') port.remove_prefix(1);
  if (port.empty()) return false;
  std::uint32_t value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps value from overflowing however long the text is: it is at
    // most 65535 before a step, so at most 655359 after it.
    if (value > 65535) return false;
  }
  return true;
}

// Copies the bytes into a properly typed local instead of casting the pointer, which avoids
// alignment and aliasing trouble. Address bytes stay in network order, while ports and the flow
// label are converted to host order. Other address families give nothing.
std::optional<SocketAddr> from_sockaddr(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, sa, sizeof in);
    std::array<std::uint8_t, 4> ip{};
    std::memcpy(ip.data(), &in.sin_addr, 4);
    return SocketAddr::v4(ip, ntohs(in.sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, sa, sizeof in6);
    std::array<std::uint8_t, 16> ip{};
    std::memcpy(ip.data(), &in6.sin6_addr, 16);
    return SocketAddr::v6(ip, ntohs(in6.sin6_port), ntohl(in6.sin6_flowinfo), in6.sin6_scope_id);
  }
  return std::nullopt;
}

// "host:port" through the resolver: the first IPv4 result, else the first result.
std::optional<SocketAddr> resolve_one(std::string_view host_port, const Resolver& resolve) {
  // A numeric address with the default port appended needs no resolver.
  if (auto literal = SocketAddr::parse(host_port)) return literal;
  const auto colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(host_port.substr(0, colon));
  std::string_view port_text = host_port.substr(colon + 1);
  if (!port_text.empty() && port_text.front() == '+') port_text.remove_prefix(1);
  std::uint32_t port = 0;
  // The text is all digits within 16 bits here, because parse_address_port either checked it with
  // ends_in_port or appended the default port itself.
  for (const char c : port_text) port = port * 10 + static_cast<std::uint32_t>(c - '0');
  // Brackets only separate an IPv6 address from its port, so "[::1]" is looked up as "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The system resolver reads C strings: a NUL would silently cut the name.
  if (host.empty() || host.find('\0') != std::string::npos) return std::nullopt;
  const auto found = resolve(host, static_cast<std::uint16_t>(port));
  for (const auto& a : found) {
    if (a.is_v4()) return a;
  }
  if (found.empty()) return std::nullopt;
  return found.front();
}

}  // namespace

// Asks the system resolver and blocks until it answers. A failed lookup gives an empty list.
std::vector<SocketAddr> system_resolve(const std::string& host, std::uint16_t port) {
  std::vector<SocketAddr> out;
  if (host.find('\0') != std::string::npos) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing every address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  const std::string port_text = std::to_string(port);
  if (::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &res) != 0) return out;
  for (const addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_addr == nullptr) continue;
    if (auto a = from_sockaddr(ai->ai_addr)) out.push_back(*a);
  }
  ::freeaddrinfo(res);
  return out;
}

// Returns nothing when the text names no usable address. With a default port of 5000, "IP:myhost"
// loses its prefix, becomes "myhost:5000" and goes to the resolver, while "myhost:7000" keeps its
// own port.
std::optional<SocketAddr> parse_address_port(std::string_view text, std::uint16_t default_port,
                                             const Resolver& resolve) {
  text = trim(text);
  if (text.size() > 2 && (text.starts_with("IP:") || text.starts_with("ip:"))) text.remove_prefix(3);
  if (auto literal = SocketAddr::parse(text)) return literal;
  std::string host_port(text);
  if (!ends_in_port(text)) host_port += ":" + std::to_string(default_port);
  return resolve_one(host_port, resolve);
}

// Splits at commas and keeps the order of first appearance. In "a, b,,a" the empty piece is
// skipped and the second a is dropped, as duplicates are compared after resolving. Names are
// resolved one after another, so this can block.
std::vector<SocketAddr> parse_master_list(std::string_view text, const Resolver& resolve) {
  std::vector<SocketAddr> out;
  while (true) {
    const auto comma = text.find(',');
    // Without a comma the position is npos, and substr then takes the whole remaining text.
    const std::string_view piece = trim(text.substr(0, comma));
    if (!piece.empty()) {
      if (auto a = parse_address_port(piece, kDefaultMasterPort, resolve)) {
        if (std::find(out.begin(), out.end(), *a) == out.end()) out.push_back(*a);
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

// Returns true when a query was sent or a lookup was started, which does not yet mean that the
// name exists.
bool AddressQuery::query(std::string_view text, bv_net::lan::LanBrowser* browser, bv_net::time::Duration now) {
  if (browser == nullptr || trim(text).empty()) return false;
  // A resolver that finds nothing makes host names fail at once, so only literal addresses are
  // answered on this thread.
  const auto no_dns = [](const std::string&, std::uint16_t) { return std::vector<SocketAddr>{}; };
  if (const auto addr = parse_address_port(text, kDefaultGamePort, no_dns)) {
    const SocketAddr one[] = {*addr};
    browser->query(one, now);
    return true;
  }
  auto lookup = std::make_shared<Lookup>();
  try {
    // The thread holds its own copies of the name and resolver and a share of the Lookup, so it
    // can outlive both the caller's text and this object. The resolver is therefore called off the
    // main thread.
    std::thread([lookup, name = std::string(text), resolve = resolve_] {
      auto addr = parse_address_port(name, kDefaultGamePort, resolve);
      const std::lock_guard lock(lookup->mutex);
      lookup->addr = addr;
      lookup->done = true;
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  lookups_.push_back(std::move(lookup));
  return true;
}

void AddressQuery::poll(bv_net::lan::LanBrowser* browser, bv_net::time::Duration now) {
  // Finished lookups are removed whether or not they found an address, so each one causes at most
  // one query.
  std::erase_if(lookups_, [&](const std::shared_ptr<Lookup>& l) {
    std::optional<SocketAddr> addr;
    {
      // The lock covers only the copy, so the browser is called without holding up the lookup
      // thread.
      const std::lock_guard lock(l->mutex);
      if (!l->done) return false;
      addr = l->addr;
    }
    if (addr && browser != nullptr) {
      const SocketAddr one[] = {*addr};
      browser->query(one, now);
    }
    return true;
  });
}

}  // namespace bv_engine::session
