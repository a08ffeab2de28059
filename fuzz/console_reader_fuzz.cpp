// The dedicated server's console input over a byte stream: the input is written to a file
// whose descriptor the console's line reader reads to its end, as it reads standard input
// (lines of any length, none at all, a last line without its line break, binary bytes).
//
// Checked: the lines taken are the input split at "\n", without one "\r" before each break,
// a last piece only when it is not empty, lines longer than the cap (before the "\r" is taken
// off) left out, each valid UTF-8 (a line that is not keeps its valid parts), and the reader
// reports itself closed once every line is taken.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bv_base/utf8.hpp"
#include "bv_engine/console/reader.hpp"

namespace {

// The lines the reader should give for `input`.
std::vector<std::string> expected_lines(std::string_view input) {
  std::vector<std::string> out;
  const auto add = [&](std::string_view line) {
    if (line.size() > bv_engine::console::LineSplitter::kMaxLine) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(bv_base::utf8::lossy(line));
  };
  std::size_t start = 0;
  for (std::size_t nl; (nl = input.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    add(input.substr(start, nl - start));
  }
  if (start < input.size()) add(input.substr(start));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("console-input", 0);
  if (fd < 0) return 0;
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);

  auto reader = bv_engine::console::LineReader::start(fd);
  std::vector<std::string> lines;
  while (!reader.closed()) {
    for (auto& line : reader.take_lines()) lines.push_back(std::move(line));
    std::this_thread::yield();
  }
  ::close(fd);

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (lines != expected_lines(input)) __builtin_trap();
  for (const auto& line : lines) {
    if (!bv_base::utf8::valid(line)) __builtin_trap();
  }
  return 0;
}
