// What routers and LAN devices send the port mapper: HTTP answers (whole and cut), SSDP answers,
// device descriptions, SOAP faults, NAT-PMP answers and the route table text. The first byte
// picks the reader; nothing may crash, every URL that comes out is clean, a NAT-PMP answer
// is taken only with result code 0 and its fields as the bytes give them, and the default
// route of the table is a real gateway that a worse route added after it does not change.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <fmt/format.h>

#include "bv_net/portmap_http.hpp"
#include "bv_net/portmap_natpmp.hpp"
#include "bv_net/portmap_upnp.hpp"

using namespace bv_net::portmap;

namespace {

void check_url(const Url& u) {
  if (!is_clean_url_text(u.host) || !is_clean_url_text(u.path) || u.host.empty() ||
      u.path.empty() || u.path.front() != '/')
    __builtin_trap();
}

std::uint32_t be(std::span<const std::uint8_t> r, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | r[at + i];
  return v;
}

void check_natpmp(std::span<const std::uint8_t> r) {
  const bool refused = r.size() >= 4 && be(r, 2, 2) != 0;
  const auto checked = natpmp_check(r, 16);
  if (checked.has_value() != (!refused && r.size() >= 16)) __builtin_trap();
  constexpr std::uint16_t kPort = 28000;
  if (const auto m = natpmp_read_map(r, kPort)) {
    if (!checked || m->internal_port != kPort || be(r, 8, 2) != kPort ||
        m->external_port != be(r, 10, 2) || m->lifetime != be(r, 12, 4))
      __builtin_trap();
  } else if (checked && be(r, 8, 2) == kPort) {
    __builtin_trap();
  }
  if (const auto ip = natpmp_read_external_ip(r)) {
    if (refused || r.size() < 12) __builtin_trap();
    for (std::size_t i = 0; i < 4; ++i) {
      if (ip->octets[i] != r[8 + i]) __builtin_trap();
    }
  }
  // Only an answer to the request's operation, with version 0, is taken, and cut to size.
  static constexpr std::uint8_t kMapRequest[12] = {0, 1};
  if (const auto a = natpmp_answer(kMapRequest, r)) {
    if (a->size() < 4 || a->size() > r.size() || (*a)[0] != 0 || (*a)[1] != 129 ||
        !std::equal(a->begin(), a->end(), r.begin()))
      __builtin_trap();
  }
}

void check_routes(std::string_view table) {
  const auto gw = gateway_from_routes(table);
  if (gw && gw->is_unspecified()) __builtin_trap();
  // A default route through 10.9.8.7 with the largest metric: it wins only when there is no
  // other default route.
  const std::string worse = fmt::format("{}\neth9\t00000000\t0708090A\t0003\t0\t0\t4294967295\t00000000\t0\t0\t0",
                                        table);
  const auto after = gateway_from_routes(worse);
  const Ipv4 added{{10, 9, 8, 7}};
  if (!after || after->octets != (gw ? gw->octets : added.octets)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (data[0] % 6) {
    case 0: {
      for (const bool final : {false, true}) {
        const auto r = parse_http_response(rest, final);
        if (r && final && !*r) __builtin_trap();  // a final answer is complete or an error
      }
      (void)header_value(text, "location");
      break;
    }
    case 1: {
      const Url location{"192.168.1.1", "/desc/root.xml?x=1", 5000};
      if (const auto t = target_from_description(location, "L", text)) {
        check_url(t->control);
        if (!location_host_allowed(Ipv4{{192, 168, 1, 1}}, t->control.host)) __builtin_trap();
      }
      break;
    }
    case 2: {
      (void)soap_error_from("AddPortMapping", 500, text);
      std::size_t pos = 0;
      for (int i = 0; i < 64; ++i) {
        const auto e = find_element(text, "service", pos);
        if (!e) break;
        if (e->content_start > e->content_end || e->content_end > e->element_end ||
            e->element_end > text.size() || e->element_end <= pos)
          __builtin_trap();
        pos = e->element_end;
      }
      (void)xml_unescape(text);
      break;
    }
    case 3: {
      check_natpmp(rest);
      break;
    }
    case 4: {
      check_routes(text);
      break;
    }
    case 5: {
      if (const auto u = Url::parse(text)) check_url(*u);
      if (const auto c = resolve_control_url(Url{"10.0.0.1", "/a/b?c", 80}, text)) check_url(*c);
      break;
    }
  }
  return 0;
}
