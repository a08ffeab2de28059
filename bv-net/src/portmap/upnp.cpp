/*
 * Finds a router's UPnP control endpoint on the local network and uses it to add and delete UDP
 * port mappings and to ask for the public address. Discovery multicasts searches, takes the
 * description URL from each answer, fetches that XML and picks a WAN service from it. The
 * resulting target is then passed to the mapping calls, which all go through one SOAP function.
 * URLs named by devices are checked against the local address ranges before they are used. The XML
 * is searched with a small tag scanner and not with a full parser.
 */
#include "bv_net/portmap_upnp.hpp"

#include <netinet/ip.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_net/msg.hpp"
#include "socket_util.hpp"

namespace bv_net::portmap {

namespace {

PortMapError upnp_other(std::string text) { return PortMapError::other(std::move(text)); }

// Remote text shown in the status line is cut to this many bytes (on a character boundary).
constexpr std::size_t kMaxFaultText = 200;

// text[n] is the first byte to be cut off. While it is a UTF-8 continuation byte the cut would
// split a character, so it moves back. A three-byte character at 199 to 201 moves the cut from 200
// to 199, and the whole character is dropped.
std::string cap_text(std::string text) {
  if (text.size() <= kMaxFaultText) return text;
  std::size_t n = kMaxFaultText;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Drops a namespace prefix, so "s:Body" and "Body" compare equal.
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The mask keeps the high half of the second octet, so 172.16 to 172.31 match and 172.32 does not.
// 169.254 is the link-local range. Loopback is not included.
bool site_private(Ipv4 ip) {
  const auto a = ip.octets[0];
  const auto b = ip.octets[1];
  return a == 10 || (a == 172 && (b & 0xF0) == 16) || (a == 192 && b == 168) ||
         (a == 169 && b == 254);
}

// Sends one datagram per search target. Failures are ignored, because ssdp_discover sends a second
// burst and has its own time-out.
void send_burst(int fd, const sockaddr_in& to) {
  for (const auto target : kSearchTargets) {
    const std::string request = ssdp_search_request(target);
    (void)::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
  }
}

// The text of an element's content, trimmed and entity-decoded; nothing when absent.
std::optional<std::string> element_text(std::string_view xml, std::string_view name,
                                        std::size_t start = 0) {
  const auto e = find_element(xml, name, start);
  if (!e) return std::nullopt;
  return xml_unescape(bv_base::text::trim(xml.substr(e->content_start, e->content_end - e->content_start)));
}

// Fetches and reads one device description.
[[nodiscard]] tl::expected<UpnpTarget, PortMapError> examine_device(Ipv4 from, std::string_view location,
                                                                    const SsdpReader::Fetch& fetch) {
  const auto url = Url::parse(location);
  if (!url) return tl::unexpected(url.error());
  // Must come before the fetch: the location is text from a datagram, and the request goes
  // wherever it points.
  if (!location_host_allowed(from, url->host))
    return tl::unexpected(upnp_other(
        fmt::format("UPnP: refused device location {} from {}", location, from.to_string())));
  const auto response = fetch(*url);
  if (!response) return tl::unexpected(response.error());
  if (response->status != 200)
    return tl::unexpected(upnp_other(fmt::format("UPnP: device description {} returned HTTP {}",
                                                 location, response->status)));
  return target_from_description(*url, location, response->body);
}

}  // namespace

// The empty line at the end closes the header block. MX: 2 lets devices delay their answer by up
// to 2 seconds, so a shorter budget can miss some of them.
std::string ssdp_search_request(std::string_view search_target) {
  return fmt::format(
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
      "ST: {}\r\n\r\n",
      search_target);
}

bool location_host_allowed(Ipv4 from, std::string_view host) {
  const auto ip = Ipv4::parse(host);
  return ip && (*ip == from || site_private(*ip));
}

// Returns the first device whose description yields a usable target. UDP can lose searches, so
// they are sent again at half the budget: with 4 s, at 0 and 2 s. Fetches run inside this loop,
// and each gets the whole budget, not the remainder.
[[nodiscard]] tl::expected<UpnpTarget, PortMapError> ssdp_discover(Endpoint ssdp_addr, Duration budget) {
  auto fd = detail::udp_any();
  if (!fd) return tl::unexpected(PortMapError::from_io(fd.error()));
  // 224 to 239 is the multicast range, and this option affects multicast only. A unicast address
  // keeps the system's default.
  if (ssdp_addr.ip.octets[0] >= 224 && ssdp_addr.ip.octets[0] <= 239) {
    const int ttl = 2;
    (void)::setsockopt(fd->get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  }
  const sockaddr_in to = detail::to_sockaddr(ssdp_addr);
  const auto start = detail::Clock::now();
  const auto deadline = start + budget;
  const auto resend = start + budget / 2;
  bool second_sent = false;
  send_burst(fd->get(), to);

  SsdpReader reader([budget](const Url& url) { return http_request(url, "GET", {}, {}, budget); });
  for (;;) {
    const auto now = detail::Clock::now();
    // If some device answered but could not be used, its error says more than a bare time-out.
    if (now >= deadline) return tl::unexpected(reader.last_error().value_or(PortMapError::timeout()));
    if (!second_sent && now >= resend) {
      send_burst(fd->get(), to);
      second_sent = true;
    }
    // Sleeps only until the next thing to do. At this point now is before next in both cases, so
    // the time-out is positive.
    const auto next = second_sent ? deadline : resend;
    if (detail::set_timeout(fd->get(), SO_RCVTIMEO, next - now) != 0)
      return tl::unexpected(PortMapError::from_errno(errno));
    std::uint8_t buf[2048];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    const ssize_t n =
        ::recvfrom(fd->get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
      // None of these ends the search: another device may still answer, and the top of the loop
      // decides between resending and giving up.
      if (errno == ECONNREFUSED || errno == ECONNRESET || errno == EAGAIN ||
          errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINTR)
        continue;
      return tl::unexpected(PortMapError::from_errno(errno));
    }
    auto target = reader.on_answer(detail::from_sockaddr(from).ip,
                                   std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
    if (target) return std::move(*target);
  }
}

// Turns one search answer into a target, or into nothing if it has no location, repeats one,
// exceeds the limit or describes an unusable device. One device may answer several search targets
// and both bursts, so locations are compared to avoid fetching the same description again.
std::optional<UpnpTarget> SsdpReader::on_answer(Ipv4 from, std::span<const std::uint8_t> datagram) {
  const std::string text = bv_base::utf8::lossy(datagram);
  const auto location = header_value(text, "location");
  if (!location) return std::nullopt;
  if (std::find(handled_.begin(), handled_.end(), *location) != handled_.end()) return std::nullopt;
  if (handled_.size() >= kMaxDevicesPerDiscovery) return std::nullopt;
  // Stored before the fetch, so a location that fails is not tried again and still counts towards
  // the limit.
  handled_.push_back(*location);
  auto target = examine_device(from, *location, fetch_);
  if (target) return std::move(*target);
  last_error_ = target.error();
  return std::nullopt;
}

// Accepts a full URL, a path from the root, or a path relative to the directory of the base. Only
// the path is replaced in the last two cases; the host and port stay those of the base.
[[nodiscard]] tl::expected<Url, PortMapError> resolve_control_url(const Url& base, std::string_view control) {
  control = bv_base::text::trim(control);
  if (strip_prefix_ci(control)) return Url::parse(control);
  if (!is_clean_url_text(control))
    return tl::unexpected(upnp_other(fmt::format("UPnP: unsupported URL {}", bv_base::text::quoted(control))));
  Url url = base;
  if (!control.empty() && control.front() == '/') {
    url.path = std::string(control);
    return url;
  }
  // The query is cut off first, so a slash inside it does not count as a directory. Base path
  // /a/desc.xml?x=/y with control "ctl" gives /a/ctl.
  std::string_view dir = std::string_view(base.path).substr(0, base.path.find('?'));
  const std::size_t slash = dir.rfind('/');
  dir = slash == std::string_view::npos ? std::string_view("/") : dir.substr(0, slash + 1);
  url.path = std::string(dir) + std::string(control);
  return url;
}

// Collects the services of a description, chooses one and resolves its control URL. The location
// is used both as the default base and as the device identity for the final host check.
[[nodiscard]] tl::expected<UpnpTarget, PortMapError> target_from_description(const Url& location,
                                                               std::string_view location_text,
                                                               std::string_view body) {
  std::vector<std::pair<std::string, std::string>> services;
  std::size_t pos = 0;
  // find_element ignores nesting, so services of embedded devices are found too. Continuing at
  // element_end moves past the whole service.
  while (const auto service = find_element(body, "service", pos)) {
    const std::string_view content =
        body.substr(service->content_start, service->content_end - service->content_start);
    auto type = element_text(content, "serviceType");
    auto control = element_text(content, "controlURL");
    if (type && control) services.emplace_back(std::move(*type), std::move(*control));
    pos = service->element_end;
  }
  const std::pair<std::string, std::string>* chosen = nullptr;
  // The preference list is the outer loop, so a preferred type wins even when it comes later in
  // the document. The chosen pointer stays valid because services no longer grows.
  for (const auto preferred : kServicePreference) {
    for (const auto& s : services) {
      if (bv_base::text::iequals(s.first, preferred) && !s.second.empty()) {
        chosen = &s;
        break;
      }
    }
    if (chosen) break;
  }
  if (!chosen)
    return tl::unexpected(
        upnp_other(fmt::format("UPnP: no WAN connection service in {}", location_text)));

  // A non-empty URLBase replaces the location as the base. If it cannot be parsed, the whole
  // device is rejected and the location is not used instead.
  Url base = location;
  if (const auto url_base = element_text(body, "URLBase"); url_base && !url_base->empty()) {
    auto parsed = Url::parse(*url_base);
    if (!parsed) return tl::unexpected(parsed.error());
    base = std::move(*parsed);
  }
  auto control = resolve_control_url(base, chosen->second);
  if (!control) return tl::unexpected(control.error());
  // The control endpoint must stay on the device or inside the site.
  const auto device = Ipv4::parse(location.host);
  // Compares with the host of the location and not with the base, so neither URLBase nor an
  // absolute control URL can choose its own reference.
  if (!device || !location_host_allowed(*device, control->host))
    return tl::unexpected(upnp_other(
        fmt::format("UPnP: refused control URL {} in {}", bv_base::text::quoted(chosen->second), location_text)));
  // The last field is left at its default. The caller must fill in local_ip before upnp_add, which
  // sends it as the address to forward to.
  return UpnpTarget{std::move(*control), chosen->first, Ipv4{}};
}

// Finds the first element with this name at or after start, ignoring case and prefix. Offsets
// count from the start of xml: "<x>ab</x>" gives content 3 to 5 and end 9. The first closing tag
// of the same name ends the element, so it must not contain another of that name.
std::optional<ElementSpan> find_element(std::string_view xml, std::string_view name,
                                        std::size_t start) {
  std::size_t pos = start;
  while (pos < xml.size()) {
    const std::size_t lt = xml.find('<', pos);
    if (lt == std::string_view::npos) return std::nullopt;
    const std::size_t gt = xml.find('>', lt + 1);
    if (gt == std::string_view::npos) return std::nullopt;
    const std::string_view tag = xml.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    if (!tag.empty() && (tag.front() == '!' || tag.front() == '/' || tag.front() == '?')) continue;
    std::size_t name_end = 0;
    while (name_end < tag.size() && !is_ws(tag[name_end]) && tag[name_end] != '/') ++name_end;
    if (!bv_base::text::iequals(local_name(tag.substr(0, name_end)), name)) continue;
    // A self-closing tag is present but empty: all three offsets point just behind it, which
    // callers can tell from a missing element.
    if (!tag.empty() && tag.back() == '/') return ElementSpan{gt + 1, gt + 1, gt + 1};
    std::size_t search = gt + 1;
    for (;;) {
      const std::size_t close = xml.find("</", search);
      if (close == std::string_view::npos) return std::nullopt;
      const std::size_t close_gt = xml.find('>', close + 2);
      if (close_gt == std::string_view::npos) return std::nullopt;
      const std::string_view closing = bv_base::text::trim(xml.substr(close + 2, close_gt - close - 2));
      if (bv_base::text::iequals(local_name(closing), name)) return ElementSpan{gt + 1, close, close_gt + 1};
      search = close_gt + 1;
    }
  }
  return std::nullopt;
}

std::string xml_unescape(std::string_view text) {
  std::string s(text);
  // Each pass goes left to right and does not look again at text it has just inserted.
  const auto replace_all = [&s](std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
      const std::size_t hit = s.find(from, pos);
      if (hit == std::string::npos) break;
      out.append(s, pos, hit - pos);
      out.append(to);
      pos = hit + from.size();
    }
    out.append(s, pos);
    s = std::move(out);
  };
  replace_all("&lt;", "<");
  replace_all("&gt;", ">");
  replace_all("&quot;", "\"");
  replace_all("&apos;", "'");
  // Must stay last: "&amp;lt;" stands for the text "&lt;", and decoding the ampersand earlier
  // would turn it into "<".
  replace_all("&amp;", "&");
  return s;
}

PortMapError SoapError::to_portmap() const {
  if (kind == Kind::Transport) return transport;
  if (description.empty()) return PortMapError::refused(fmt::format("UPnP error {}", code));
  return PortMapError::refused(fmt::format("UPnP error {} {}", code, description));
}

// Only the argument values are escaped. The service type, action and argument names go in as they
// are, so they must not contain markup.
std::string soap_body(std::string_view service_type, std::string_view action, const SoapArgs& args) {
  std::string xml_args;
  for (const auto& [name, value] : args) {
    std::string escaped;
    for (const char c : value) {
      if (c == '&') escaped += "&amp;";
      else if (c == '<') escaped += "&lt;";
      else if (c == '>') escaped += "&gt;";
      else escaped.push_back(c);
    }
    xml_args += fmt::format("<{}>{}</{}>", name, escaped, name);
  }
  return fmt::format(
      "<?xml version=\"1.0\"?>\r\n"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<s:Body><u:{} xmlns:u=\"{}\">{}</u:{}></s:Body></s:Envelope>\r\n",
      action, service_type, xml_args, action);
}

// Prefers the UPnP error code in the body to the HTTP status. If the code is missing, unreadable
// or above 65535, the status is reported instead.
SoapError soap_error_from(std::string_view action, std::uint16_t status, std::string_view body) {
  if (const auto e = find_element(body, "errorCode", 0)) {
    const auto code =
        parse_unsigned(bv_base::text::trim(body.substr(e->content_start, e->content_end - e->content_start)), 10,
                       65535);
    if (code)
      return SoapError::fault(static_cast<std::uint16_t>(*code),
                              cap_text(element_text(body, "errorDescription").value_or("")));
  }
  return SoapError::from(upnp_other(fmt::format("UPnP: {} failed with HTTP {}", action, status)));
}

[[nodiscard]] tl::expected<std::string, SoapError> soap_call(const UpnpTarget& target, std::string_view action,
                                               const SoapArgs& args, Duration budget) {
  const auto address = resolve_ipv4(target.control);
  if (!address) return tl::unexpected(SoapError::from(address.error()));
  // A LAN device chose this URL: never let it aim our requests at the internet.
  if (!address->is_local_scope())
    return tl::unexpected(SoapError::from(upnp_other(
        fmt::format("UPnP: refused to send SOAP to public address {}", address->to_string()))));
  // The service type comes from the device and is placed unescaped in both a header and an XML
  // attribute.
  if (!is_clean_url_text(target.service_type))
    return tl::unexpected(SoapError::from(upnp_other("UPnP: unusable service type")));
  const std::string body = soap_body(target.service_type, action, args);
  const std::pair<std::string, std::string> headers[] = {
      {"Content-Type", "text/xml; charset=\"utf-8\""},
      {"SOAPAction", fmt::format("\"{}#{}\"", target.service_type, action)},
  };
  // Uses the address that was checked above and does not resolve the host again, since a second
  // lookup could give another result.
  const auto response = http_request_to(*address, target.control, "POST", headers, body, budget);
  if (!response) return tl::unexpected(SoapError::from(response.error()));
  if (response->status == 200) return response->body;
  return tl::unexpected(soap_error_from(action, response->status, response->body));
}

// Returns the lease that was asked for and accepted, with zero for a mapping that does not expire.
// A caller has to renew only in the first case.
[[nodiscard]] tl::expected<Duration, PortMapError> upnp_add(const UpnpTarget& target, std::uint16_t internal_port,
                                              std::uint16_t external_port,
                                              std::uint64_t lease_seconds, Duration budget) {
  const std::uint64_t lease = std::min<std::uint64_t>(lease_seconds, UINT32_MAX);
  const auto call = [&](std::uint64_t l) {
    const SoapArgs args = {
        {"NewRemoteHost", ""},
        {"NewExternalPort", std::to_string(external_port)},
        {"NewProtocol", "UDP"},
        {"NewInternalPort", std::to_string(internal_port)},
        {"NewInternalClient", target.local_ip.to_string()},
        {"NewEnabled", "1"},
        {"NewPortMappingDescription", "OpenBV"},
        {"NewLeaseDuration", std::to_string(l)},
    };
    return soap_call(target, "AddPortMapping", args, budget);
  };
  const auto first = call(lease);
  if (first) return std::chrono::seconds(lease);
  // UPnP code 725 comes from routers that support only permanent leases, so the call is repeated
  // once with lease 0. If the lease was 0 already, the repeat would be identical and is left out.
  if (first.error().kind == SoapError::Kind::Fault && first.error().code == 725 && lease != 0) {
    const auto second = call(0);
    if (second) return Duration::zero();
    return tl::unexpected(second.error().to_portmap());
  }
  return tl::unexpected(first.error().to_portmap());
}

// An error means that the call failed. An empty optional means that the router answered without a
// usable address, which includes 0.0.0.0.
[[nodiscard]] tl::expected<std::optional<Ipv4>, PortMapError> upnp_external_ip(const UpnpTarget& target,
                                                                 Duration budget) {
  const auto body = soap_call(target, "GetExternalIPAddress", {}, budget);
  if (!body) return tl::unexpected(body.error().to_portmap());
  const auto text = element_text(*body, "NewExternalIPAddress");
  if (!text) return std::optional<Ipv4>{};
  const auto ip = Ipv4::parse(*text);
  if (!ip || ip->is_unspecified()) return std::optional<Ipv4>{};
  return ip;
}

[[nodiscard]] tl::expected<void, PortMapError> upnp_delete(const UpnpTarget& target, std::uint16_t external_port,
                                             Duration budget) {
  const SoapArgs args = {
      {"NewRemoteHost", ""},
      {"NewExternalPort", std::to_string(external_port)},
      {"NewProtocol", "UDP"},
  };
  const auto r = soap_call(target, "DeletePortMapping", args, budget);
  if (r) return {};
  // UPnP code 714 says that no such mapping exists. That is the wanted state, so deleting twice
  // succeeds.
  if (r.error().kind == SoapError::Kind::Fault && r.error().code == 714) return {};
  return tl::unexpected(r.error().to_portmap());
}

}  // namespace bv_net::portmap
