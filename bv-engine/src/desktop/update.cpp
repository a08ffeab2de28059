/*
 * Looks up the latest release on GitHub in the background and remembers its tag if it is newer
 * than the running version. start launches check on a detached thread, which runs curl, lets newer
 * pick the tag out of the answer and stores it for newer_tag to read. A failed request or an
 * unreadable answer leaves no result and reports nothing.
 */
#include "bv_engine/desktop/update.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "bv_assets/layout.hpp"
#include "bv_base/fatal.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"

extern char** environ;

namespace bv_engine::update {
namespace {

// The first newer tag found is kept for the life of the process; the mutex covers the readers on
// other threads.
std::once_flag g_newer_once;
std::optional<std::string> g_newer;
std::mutex g_newer_lock;

std::optional<std::uint64_t> number(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc{} || ptr != piece.data() + piece.size()) return std::nullopt;
  return value;
}

bool is_separator(char c) { return c == '.' || c == '+' || c == '-'; }

// Runs curl with `argv`; its standard output when it exited with status 0.
std::optional<std::string> run_curl(const char* const* argv) {
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of curl; the copy made as its standard
  // output does not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  // The output is drained before waiting for the child, because curl would block on a full pipe
  // and never exit. End of file can arrive only because the parent has closed its own write end.
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Output that was already read is discarded if curl failed or was killed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace

// Needs at least a major and a minor number: "v1.4" gives 1.4.0 and "1.4.2-rc1" gives 1.4.2, while
// "7" gives none. Text after the third piece is ignored, and a third piece that is not a number
// counts as 0.
std::optional<Version> version(std::string_view text) {
  text = bv_base::text::trim(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // The pieces between separators, at most three.
  std::string_view pieces[3];
  std::size_t count = 0;
  std::size_t start = 0;
  bool ended = false;
  while (count < 3) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    pieces[count++] = text.substr(start, end - start);
    if (end >= text.size()) {
      ended = true;
      break;
    }
    start = end + 1;
  }
  const auto major = number(pieces[0]);
  if (!major || (count == 1 && ended)) return std::nullopt;
  const auto minor = number(pieces[1]);
  if (!minor) return std::nullopt;
  const std::uint64_t patch = count == 3 ? number(pieces[2]).value_or(0) : 0;
  return Version{*major, *minor, patch};
}

// Searches the answer as text instead of parsing the JSON. The tag is returned as written, so a
// leading "v" stays; an equal or older version gives none.
std::optional<std::string> newer(std::string_view answer, std::string_view current) {
  const auto key = answer.find("\"tag_name\"");
  if (key == std::string_view::npos) return std::nullopt;
  // The quoted key is 10 characters long, so the search starts after its closing quote and finds
  // the one that opens the value.
  const auto open = answer.find('"', key + 10);
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = answer.find('"', open + 1);
  const std::string_view tag =
      answer.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
  const auto tag_version = version(tag);
  const auto current_version = version(current);
  if (!tag_version || !current_version || !(*tag_version > *current_version)) return std::nullopt;
  return std::string(tag);
}

// Returns a copy taken under the lock; it is empty until a check has found a newer release.
std::optional<std::string> newer_tag() {
  std::lock_guard lock(g_newer_lock);
  return g_newer;
}

void check() {
  std::string_view repo = kProjectAddress;
  // Cuts the site prefix and what precedes it, leaving the part that the API path needs.
  if (const auto at = repo.find(kSitePrefix); at != std::string_view::npos)
    repo = repo.substr(at + kSitePrefix.size());
  const std::string request = fmt::format("https://api.github.com/repos/{}/releases/latest", repo);
  // With -f curl exits with an error on an HTTP failure, which run_curl turns into no answer;
  // --max-time ends the request after 5 seconds.
  const char* argv[] = {"curl", "-fsSL", "--max-time", "5", "-H", "Accept: application/vnd.github+json",
                        request.c_str(), nullptr};
  const auto answer = run_curl(argv);
  if (!answer) return;
  const auto tag = newer(bv_base::utf8::lossy(*answer), kRunningVersion);
  if (!tag) return;
  std::call_once(g_newer_once, [&] {
    std::lock_guard lock(g_newer_lock);
    g_newer = *tag;
  });
}

bool wanted(bool development_run) {
  // A program run from its build folder or source checkout is a developer's: it does not ask
  // for releases.
  return !std::getenv("BV_NO_UPDATE_CHECK") && !development_run;
}

// Returns whether a check was started, not whether it found anything.
bool start() {
  if (!wanted(bv_assets::layout::development_run())) return false;
  try {
    std::thread(check).detach();
  } catch (const std::system_error&) {
    bv_base::fatal("failed to spawn thread");
  }
  return true;
}

}  // namespace bv_engine::update
