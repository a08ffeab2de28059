// UPnP Internet Gateway Device: SSDP discovery of a WAN connection service, the two small XML
// helpers, and the SOAP actions AddPortMapping, GetExternalIPAddress and DeletePortMapping.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_net/portmap.hpp"
#include "bv_net/portmap_http.hpp"

namespace bv_net::portmap {

// At most this many distinct device locations are examined per discovery: any host on the LAN
// can answer a search, and each examination costs an HTTP fetch.
inline constexpr std::size_t kMaxDevicesPerDiscovery = 8;

// Search targets, in the order they are sent, and service types, best first.
inline constexpr std::string_view kSearchTargets[] = {
    "urn:schemas-upnp-org:device:InternetGatewayDevice:1",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};
inline constexpr std::string_view kServicePreference[] = {
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};

// The M-SEARCH datagram for one search target.
std::string ssdp_search_request(std::string_view search_target);

// The reading side of one discovery, without the socket: each answer's LOCATION header names a
// device; a location not seen before (at most kMaxDevicesPerDiscovery of them) is checked
// against the answering address, fetched with `fetch` and its description read.
class SsdpReader {
 public:
  // A GET of the URL with its own time limit.
  using Fetch = std::function<tl::expected<HttpResponse, PortMapError>(const Url&)>;
  explicit SsdpReader(Fetch fetch) : fetch_(std::move(fetch)) {}

  // The target once an answer's device has a WAN connection service; nothing otherwise.
  std::optional<UpnpTarget> on_answer(Ipv4 from, std::span<const std::uint8_t> datagram);
  // Why the last examined device did not qualify.
  const std::optional<PortMapError>& last_error() const { return last_error_; }

 private:
  Fetch fetch_;
  std::vector<std::string> handled_;
  std::optional<PortMapError> last_error_;
};

// Multicast search, then the description of each answering device; the first device with a WAN
// connection service wins. `local_ip` of the result is unset.
[[nodiscard]] tl::expected<UpnpTarget, PortMapError> ssdp_discover(Endpoint ssdp_addr, Duration budget);

// Whether an SSDP answer from `from` may send us to `location_host`: only the answering address
// itself or an address that never leaves the site.
bool location_host_allowed(Ipv4 from, std::string_view location_host);

// Reads a fetched device description (at URL `location`, shown as `location_text`) into a target.
[[nodiscard]] tl::expected<UpnpTarget, PortMapError> target_from_description(const Url& location,
                                                               std::string_view location_text,
                                                               std::string_view body);

// Resolves a control URL against the base URL.
[[nodiscard]] tl::expected<Url, PortMapError> resolve_control_url(const Url& base, std::string_view control);

struct ElementSpan {
  std::size_t content_start = 0;
  std::size_t content_end = 0;
  std::size_t element_end = 0;
  bool operator==(const ElementSpan&) const = default;
};
// The first element named `name` (namespace prefixes and case ignored) at or after `start`.
std::optional<ElementSpan> find_element(std::string_view xml, std::string_view name,
                                        std::size_t start);
std::string xml_unescape(std::string_view text);

struct SoapError {
  enum class Kind { Fault, Transport };
  Kind kind = Kind::Transport;
  std::uint16_t code = 0;   // Fault
  std::string description;  // Fault
  PortMapError transport;   // Transport

  static SoapError fault(std::uint16_t c, std::string d) {
    return {Kind::Fault, c, std::move(d), {}};
  }
  static SoapError from(PortMapError e) { return {Kind::Transport, 0, {}, std::move(e)}; }
  PortMapError to_portmap() const;
};

using SoapArgs = std::vector<std::pair<std::string, std::string>>;

// The SOAP 1.1 envelope of one action.
std::string soap_body(std::string_view service_type, std::string_view action, const SoapArgs& args);
// Reads a non-200 answer into a fault, or the transport error when it names no error code.
SoapError soap_error_from(std::string_view action, std::uint16_t status, std::string_view body);

// Posts one action. SOAP goes only to a control host inside the site (never to a public address).
[[nodiscard]] tl::expected<std::string, SoapError> soap_call(const UpnpTarget& target, std::string_view action,
                                               const SoapArgs& args, Duration budget);

// AddPortMapping; gives the granted lease (0 s: permanent, after a 725 fault).
[[nodiscard]] tl::expected<Duration, PortMapError> upnp_add(const UpnpTarget& target, std::uint16_t internal_port,
                                              std::uint16_t external_port,
                                              std::uint64_t lease_seconds, Duration budget);
// GetExternalIPAddress; nothing when the router reports no usable address.
[[nodiscard]] tl::expected<std::optional<Ipv4>, PortMapError> upnp_external_ip(const UpnpTarget& target,
                                                                 Duration budget);
// DeletePortMapping; fault 714 (no such entry) counts as success.
[[nodiscard]] tl::expected<void, PortMapError> upnp_delete(const UpnpTarget& target, std::uint16_t external_port,
                                             Duration budget);

}  // namespace bv_net::portmap
