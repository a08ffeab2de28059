/*
 * Reads lines from a file descriptor on a background thread, so the caller never blocks waiting
 * for input. The thread passes raw chunks to a LineSplitter, and push_line cleans each finished
 * line and queues it in Shared. The owner empties the queue with take_lines and learns from closed
 * when input has ended and nothing is left.
 */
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

// Owned jointly by the reader and its detached thread, so it stays valid whichever ends first. The
// lock guards both other fields.
struct LineReader::Shared {
  std::mutex lock;
  std::vector<std::string> lines;
  bool ended = false;
};

namespace {

void push_line(LineReader::Shared& shared, std::string_view line);

}  // namespace

// Chunks may break anywhere: "sta" then "tus\nhe" delivers "status" and keeps "he" pending. The
// view passed to the callback is valid only during the call.
void LineSplitter::feed(std::string_view bytes, const LineFn& line, const DropFn& dropped) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    if (skipping_) {
      if (end == std::string_view::npos) return;
      // The rest of a dropped line ends at this newline; normal splitting resumes after it.
      skipping_ = false;
    } else if (pending_.size() + part.size() > max_line_) {
      pending_.clear();
      dropped();
      if (end == std::string_view::npos) {
        // The line goes on in later chunks, so they are skipped up to its newline and the drop is
        // reported only once.
        skipping_ = true;
        return;
      }
    } else if (end == std::string_view::npos) {
      pending_.append(part);
      return;
    } else if (pending_.empty()) {
      line(part);
    } else {
      pending_.append(part);
      line(pending_);
      pending_.clear();
    }
    // Every branch without a newline has returned, so end is a real position here.
    bytes.remove_prefix(end + 1);
  }
}

void LineSplitter::finish(const LineFn& line) {
  if (!skipping_ && !pending_.empty()) line(pending_);
  pending_.clear();
  skipping_ = false;
}

LineReader LineReader::start(int fd) {
  auto shared = std::make_shared<Shared>();
  try {
    std::thread([fd, shared] {
      ::pthread_setname_np(::pthread_self(), "console");
      LineSplitter splitter;
      const auto line = [&shared](std::string_view text) { push_line(*shared, text); };
      const auto dropped = [] {
        std::fprintf(stderr, "warning: a console line longer than %zu bytes was dropped\n", LineSplitter::kMaxLine);
      };
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of input and a read error both end the loop.
        if (n <= 0) break;
        splitter.feed(std::string_view(buf, static_cast<std::size_t>(n)), line, dropped);
      }
      // The last line must be queued before ended is set, or closed could report true too early.
      splitter.finish(line);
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
  // Input with CRLF line ends leaves a carriage return before the newline.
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
