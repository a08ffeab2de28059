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
