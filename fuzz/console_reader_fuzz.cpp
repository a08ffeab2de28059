// The dedicated server's console input over a byte stream: the input is written to a file
// whose descriptor the console's line reader reads to its end, as it reads standard input
// (lines of any length, none at all, a last line without its line break, binary bytes). The
// same bytes also go through the reader's line splitter with a small line cap (1 to 64 bytes,
// from the first byte) in pieces of 1 to 16 bytes (from the second).
//
// Checked: the reader's lines are the input split at "\n", without one "\r" before each break,
// a last piece only when it is not empty, lines over 64 KiB left out, each valid UTF-8 (a line
// that is not keeps its valid parts), and the reader reports itself closed once every line is
// taken; the splitter gives the lines within its cap whatever the pieces, and reports each
// longer line once.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bv_base/utf8.hpp"
#include "bv_engine/console/reader.hpp"

namespace {

using bv_engine::console::LineSplitter;

struct Split {
  std::vector<std::string> lines;
  std::size_t dropped = 0;
};

// The pieces between line breaks, a last one only when not empty; those over `cap` dropped.
Split expected_split(std::string_view input, std::size_t cap) {
  Split out;
  const auto add = [&](std::string_view line) {
    if (line.size() > cap) {
      ++out.dropped;
    } else {
      out.lines.emplace_back(line);
    }
  };
  std::size_t start = 0;
  for (std::size_t nl; (nl = input.find('\n', start)) != std::string_view::npos; start = nl + 1) {
    add(input.substr(start, nl - start));
  }
  if (start < input.size()) add(input.substr(start));
  return out;
}

std::vector<std::string> read_lines(std::span<const std::uint8_t> input) {
  const int fd = ::memfd_create("console-input", 0);
  if (fd < 0) __builtin_trap();
  for (std::size_t done = 0; done < input.size();) {
    const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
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
  return lines;
}

void check_reader(std::string_view input) {
  std::vector<std::string> want;
  for (std::string_view line : expected_split(input, LineSplitter::kMaxLine).lines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    want.push_back(bv_base::utf8::lossy(line));
  }
  const auto lines = read_lines(std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
  if (lines != want) __builtin_trap();
  for (const auto& line : lines) {
    if (!bv_base::utf8::valid(line)) __builtin_trap();
  }
}

void check_splitter(std::string_view input, std::size_t cap, std::size_t piece) {
  LineSplitter splitter(cap);
  Split got;
  const auto line = [&](std::string_view text) { got.lines.emplace_back(text); };
  const auto dropped = [&] { ++got.dropped; };
  for (std::size_t at = 0; at < input.size(); at += piece) splitter.feed(input.substr(at, piece), line, dropped);
  splitter.finish(line);
  const Split want = expected_split(input, cap);
  if (got.lines != want.lines || got.dropped != want.dropped) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_reader(input);
  if (size >= 2) check_splitter(input.substr(2), 1 + data[0] % 64, 1 + data[1] % 16);
  return 0;
}
