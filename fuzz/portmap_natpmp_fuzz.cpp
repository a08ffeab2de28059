// NAT-PMP answers over datagrams in memory, as the request loop reads them: the datagrams that
// arrive after a request are filtered by its opcode and the first answer is read. Nothing
// crashes; a datagram taken as the answer is 4 to 64 bytes of version 0 and the request's opcode
// + 128; a mapping read from it is for the port asked for.
// Layout: byte 0 picks the request (even: the external address, odd: a mapping of the port in
// bytes 1-2); then datagrams, each a length byte and its bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bv_net/portmap_natpmp.hpp"

using namespace bv_net::portmap;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool map = (data[0] & 1) != 0;
  const auto port = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
  const std::vector<std::uint8_t> request =
      map ? std::vector<std::uint8_t>{0, 1, 0, 0, data[1], data[2], data[1], data[2], 0, 0, 0x0e, 0x10}
          : std::vector<std::uint8_t>{0, 0};
  std::size_t pos = 3;
  while (pos < size) {
    const std::size_t n = std::min<std::size_t>(data[pos], size - pos - 1);
    const std::span<const std::uint8_t> datagram(data + pos + 1, n);
    pos += 1 + n;
    const auto answer = natpmp_answer(request, datagram);
    if (!answer) continue;
    if (answer->size() < 4 || answer->size() > 64 || (*answer)[0] != 0 || (*answer)[1] != request[1] + 128) {
      __builtin_trap();
    }
    if (map) {
      const auto m = natpmp_read_map(*answer, port);
      if (m && m->internal_port != port) __builtin_trap();
    } else {
      (void)natpmp_read_external_ip(*answer);
    }
    break;
  }
  return 0;
}
