// The folder the desktop portal's file chooser answers, as a "file:" URI: reading never
// crashes, and a path it gives is absolute and holds no NUL byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv_engine/setup/portal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view uri(reinterpret_cast<const char*>(data), size);
  if (const auto path = bv_engine::portal::file_uri_path(uri)) {
    const std::string text = path->string();
    if (!path->is_absolute() || text.find('\0') != std::string::npos) __builtin_trap();
  }
  return 0;
}
