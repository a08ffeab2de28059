// Requests to the master's statistics page: any head gets one of the four answers, and the
// answer's Content-Length is the length of its body.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bv_base/utf8.hpp"
#include "bv_master/stats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = bv_base::utf8::lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  bv_master::StatsDocument document;
  document.replace("{}");
  const std::optional<std::string> expected = bv_master::basic_credential("u", "p");
  for (const auto& credential : {std::optional<std::string>{}, expected}) {
    const auto answer = bv_master::answer_request(text, credential, document);
    if (answer.status != "200 OK" && answer.status != "401 Unauthorized" &&
        answer.status != "404 Not Found" && answer.status != "405 Method Not Allowed")
      __builtin_trap();
    const std::string wire = bv_master::render(answer);
    const auto at = wire.find("Content-Length: ");
    if (at == std::string::npos || std::stoul(wire.substr(at + 16)) != answer.body.size()) __builtin_trap();
  }
  (void)bv_master::json_str(text);
  return 0;
}
