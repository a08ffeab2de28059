// SSDP discovery over datagrams in memory: answers from LAN hosts, each naming a device whose
// description the reader fetches (the fetch answers with the HTTP bytes at the end of the input,
// read by the same HTTP reader as on a socket). Nothing crashes; the reader fetches only clean
// URLs that an answer from that host may name, at most eight in all; a target it settles on has
// a clean control URL on the device it fetched or inside the site.
// Layout: byte 0 counts the answers; each answer is a source byte (the host 192.168.1.x, or
// 8.8.4.x from 0x80 up), a length byte and its bytes; what follows is the device's HTTP answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bv_net/portmap_http.hpp"
#include "bv_net/portmap_upnp.hpp"

using namespace bv_net::portmap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::size_t pos = 1;
  struct Answer {
    Ipv4 from;
    std::span<const std::uint8_t> bytes;
  };
  std::vector<Answer> answers;
  for (int i = 0; i < data[0] && pos + 2 <= size; ++i) {
    const std::uint8_t source = data[pos];
    const std::size_t n = std::min<std::size_t>(data[pos + 1], size - pos - 2);
    const Ipv4 from = source < 0x80 ? Ipv4{{192, 168, 1, source}} : Ipv4{{8, 8, 4, source}};
    answers.push_back({from, std::span<const std::uint8_t>(data + pos + 2, n)});
    pos += 2 + n;
  }
  const std::span<const std::uint8_t> http(data + pos, size - pos);

  std::vector<std::string> fetched;  // the hosts of the fetched locations
  Ipv4 asking{};
  SsdpReader reader([&](const Url& url) -> tl::expected<HttpResponse, PortMapError> {
    if (!location_host_allowed(asking, url.host) || !is_clean_url_text(url.host) || !is_clean_url_text(url.path)) {
      __builtin_trap();
    }
    fetched.push_back(url.host);
    if (fetched.size() > kMaxDevicesPerDiscovery) __builtin_trap();
    HttpResponseReader http_reader;
    auto got = http_reader.add(http);
    if (!got) return tl::unexpected(got.error());
    if (*got) return std::move(**got);
    return http_reader.finish();
  });
  for (const auto& a : answers) {
    asking = a.from;
    if (const auto target = reader.on_answer(a.from, a.bytes)) {
      const Url& c = target->control;
      if (c.host.empty() || c.path.empty() || c.path.front() != '/' || !is_clean_url_text(c.host) ||
          !is_clean_url_text(c.path)) {
        __builtin_trap();
      }
      const auto device = Ipv4::parse(fetched.back());
      if (!device || !location_host_allowed(*device, c.host)) __builtin_trap();
      break;
    }
  }
  return 0;
}
