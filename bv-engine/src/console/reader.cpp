#include "bv_engine/console/reader.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "bv_base/fatal.hpp"
#include "bv_base/utf8.hpp"

namespace bv_engine::console {

struct LineReader::Shared {
  std::mutex lock;
  std::vector<std::string> lines;
  bool ended = false;
};

namespace {

void push_line(LineReader::Shared& shared, std::string_view line);

}  // namespace

LineReader LineReader::start(int fd) {
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([fd, shared] {
      ::pthread_setname_np(::pthread_self(), "console");
      std::string pending;
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
          push_line(*shared, std::string_view(pending).substr(start, nl - start));
        pending.erase(0, start);
      }
      if (!pending.empty()) push_line(*shared, pending);
      std::lock_guard guard(shared->lock);
      shared->ended = true;
    }).detach();
  } catch (const std::system_error& e) {
    bv_base::fatal(std::string("console thread: ") + e.what());
  }
  return LineReader(std::move(shared));
}

namespace {

void push_line(LineReader::Shared& shared, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string text;
  if (bv_base::utf8::valid(line)) {
    text = std::string(line);
  } else {
    std::fputs("warning: a console line was not valid UTF-8; its bad bytes were replaced\n", stderr);
    text = bv_base::utf8::lossy(line);
  }
  std::lock_guard guard(shared.lock);
  shared.lines.push_back(std::move(text));
}

}  // namespace

std::vector<std::string> LineReader::take_lines() {
  std::lock_guard guard(shared_->lock);
  return std::exchange(shared_->lines, {});
}

bool LineReader::closed() {
  std::lock_guard guard(shared_->lock);
  return shared_->ended && shared_->lines.empty();
}

}  // namespace bv_engine::console
