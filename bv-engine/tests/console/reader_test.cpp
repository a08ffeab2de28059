// The console's line reader: lines in order, a last line without a line feed, bad UTF-8
// replaced while reading goes on, and the end of input.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bv_engine/console/reader.hpp"

namespace {

using namespace std::chrono_literals;

TEST(ConsoleReader, LinesUntilTheEndOfInput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto reader = bv_engine::console::LineReader::start(fds[0]);
  const std::string input = "help\r\nset server.max_players 12\nsay \xff\xfe ok\n\nquit";
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  std::vector<std::string> lines;
  for (int i = 0; i < 500 && !reader.closed(); ++i) {
    for (auto& line : reader.take_lines()) lines.push_back(std::move(line));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(reader.closed());
  EXPECT_EQ(lines, (std::vector<std::string>{"help", "set server.max_players 12",
                                             "say \xef\xbf\xbd\xef\xbf\xbd ok", "", "quit"}));
  ::close(fds[0]);
}

}  // namespace

namespace {

using bv_engine::console::LineSplitter;

struct Split {
  std::vector<std::string> lines;
  int dropped = 0;
};

Split split(const std::vector<std::string>& chunks, std::size_t max_line) {
  Split out;
  LineSplitter s(max_line);
  const auto line = [&out](std::string_view l) { out.lines.emplace_back(l); };
  for (const auto& c : chunks) s.feed(c, line, [&out] { ++out.dropped; });
  s.finish(line);
  return out;
}

// Lines split across reads, at the limit, over it (dropped whole, once, however it is read),
// and the lines after a dropped one.
TEST(ConsoleReader, SplitsLinesAndDropsOverlongOnes) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    int dropped;
  };
  const std::vector<Case> cases = {
      {"split reads", {"he", "lp\nsa", "y hi\n", "quit"}, {"help", "say hi", "quit"}, 0},
      {"exactly the limit", {"12345678\nok\n"}, {"12345678", "ok"}, 0},
      {"one byte over", {"123456789\nok\n"}, {"ok"}, 1},
      {"over the limit in many reads", {"1234", "5678", "9abc", "def", "\nok\n"}, {"ok"}, 1},
      {"two overlong lines", {"123456789\n", "abcdefghij\nend"}, {"end"}, 2},
      {"an overlong last line", {"ok\n", "123456789"}, {"ok"}, 1},
  };
  for (const auto& c : cases) {
    const Split got = split(c.chunks, 8);
    EXPECT_EQ(got.lines, c.lines) << c.what;
    EXPECT_EQ(got.dropped, c.dropped) << c.what;
  }
}

// A 10 MB line read in 4 KiB pieces is dropped with one warning, and the console reads on.
TEST(ConsoleReader, ATenMegabyteLineIsDroppedAndReadingGoesOn) {
  std::vector<std::string> chunks(10 * 1024 / 4, std::string(4096, 'x'));
  chunks.push_back("\nstatus\n");
  const Split got = split(chunks, LineSplitter::kMaxLine);
  EXPECT_EQ(got.lines, std::vector<std::string>{"status"});
  EXPECT_EQ(got.dropped, 1);
}

}  // namespace
