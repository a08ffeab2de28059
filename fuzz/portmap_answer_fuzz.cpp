// What routers and LAN devices send the port mapper: HTTP answers (whole and cut), SSDP answers,
// device descriptions, SOAP faults, NAT-PMP answers and the route table text. The first byte
// picks the reader; nothing may crash, and every URL that comes out is clean.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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
      (void)natpmp_check(rest, 16);
      (void)natpmp_read_map(rest, 28000);
      break;
    }
    case 4: {
      (void)gateway_from_routes(text);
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
