// Game paths from missions, consoles and servers: a path that normalizes has no "..", ":" or
// NUL, no empty or "." component and no leading "/", and normalizing it again changes nothing.
// The wildcard matcher takes the first half of the input as a pattern and the rest as text and
// must agree with itself where the answer is known.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_engine/files/fs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto norm = bv_engine::fs::normalize(text)) {
    if (norm->empty() || norm->front() == '/' || norm->back() == '/') __builtin_trap();
    if (norm->find_first_of(std::string_view(":\\\0", 3)) != std::string::npos) __builtin_trap();
    std::size_t start = 0;
    while (start <= norm->size()) {
      std::size_t end = norm->find('/', start);
      if (end == std::string::npos) end = norm->size();
      const std::string_view part = std::string_view(*norm).substr(start, end - start);
      if (part.empty() || part == "." || part == "..") __builtin_trap();
      start = end + 1;
    }
    if (bv_engine::fs::normalize(*norm) != norm) __builtin_trap();
  }

  const std::string_view pattern = text.substr(0, size / 2);
  const std::string_view subject = text.substr(size / 2);
  const bool match = bv_engine::fs::wildcard_match(pattern, subject);
  if (pattern.find_first_of("*?") == std::string_view::npos && bv_base::utf8::valid(pattern) &&
      bv_base::utf8::valid(subject)) {
    // Without wildcards only an equal text (ASCII case aside) matches.
    bool equal = pattern.size() == subject.size();
    for (std::size_t i = 0; equal && i < pattern.size(); ++i) {
      equal = bv_base::text::ascii_lower(pattern[i]) == bv_base::text::ascii_lower(subject[i]);
    }
    if (match != equal) __builtin_trap();
  }
  if (!bv_engine::fs::wildcard_match("*", subject)) __builtin_trap();
  return 0;
}
