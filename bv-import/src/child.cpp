/*
 * Runs a program to its end and collects its exit status and both output streams, in the order
 * pipes, spawn, drain, reap. The parent polls the two pipes together until both are closed, then
 * waits for the process itself, testing the cancel flag in both loops. Output goes through a
 * capped buffer, so a talkative program cannot exhaust memory. A program that ran but failed still
 * comes back as a result; errors are for one that could not start or was cancelled.
 */
#include "bv_import/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace bv_import::child {

namespace {

// Keeps the first and the last half of kMaxOutputBytes of a stream.
struct Capped {
  std::string head;
  std::string tail;
  bool cut = false;

  // Fills the head first; once that is full, further bytes go to the tail, which keeps just its
  // newest half. The tail may exceed its limit by one chunk until the trim.
  void add(const char* data, std::size_t n) {
    constexpr std::size_t half = kMaxOutputBytes / 2;
    const std::size_t to_head = std::min(n, half - head.size());
    head.append(data, to_head);
    data += to_head;
    n -= to_head;
    if (n == 0) return;
    tail.append(data, n);
    if (tail.size() > half) {
      tail.erase(0, tail.size() - half);
      cut = true;
    }
  }
  // Until something is dropped, head and tail join into the exact stream, so the marker stands for
  // a real gap.
  std::string text() const { return cut ? head + "\n...\n" + tail : head + tail; }
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string status_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("status {}", status);
}

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

tl::expected<Finished, Failure> run(const std::string& program, const std::vector<std::string>& args,
                                    const std::atomic<bool>* cancel) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    // Saved before the closes, which may overwrite errno.
    const int e = errno;
    close_fd(out[0]), close_fd(out[1]), close_fd(err[0]);
    return tl::unexpected(Failure{Failure::Kind::not_started, fmt::format("{}: {}", program, std::strerror(e)), e});
  }
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must stay alive and unchanged until the spawn
  // returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // A process group of its own, so a cancel also stops whatever the program started.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the reads below would never see end of file.
  close_fd(out[1]);
  close_fd(err[1]);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) {
    close_fd(out[0]);
    close_fd(err[0]);
    return tl::unexpected(Failure{Failure::Kind::not_started, fmt::format("{}: {}", program, std::strerror(rc)), rc});
  }

  Capped streams[2];
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  char buf[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (cancel && cancel->load()) {
      ::kill(-pid, SIGKILL);
      reap(pid);
      close_fd(out[0]);
      close_fd(err[0]);
      return tl::unexpected(Failure{Failure::Kind::cancelled, "import cancelled"});
    }
    // The 100 ms timeout bounds how long a silent program delays the next look at the cancel flag.
    // Waiting on both pipes at once avoids a deadlock when one fills while the other is being
    // read.
    const int ready = ::poll(fds, 2, 100);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        streams[i].add(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;  // poll skips negative descriptors
      }
    }
  }
  close_fd(out[0]);
  close_fd(err[0]);
  // Both streams closed: the program is ending, or goes on without them; still cancellable.
  int status = 0;
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) break;
    if (cancel && cancel->load()) {
      ::kill(-pid, SIGKILL);
      reap(pid);
      return tl::unexpected(Failure{Failure::Kind::cancelled, "import cancelled"});
    }
    // Without descriptors this is a plain 20 ms sleep between checks.
    if (got == 0) ::poll(nullptr, 0, 20);
  }
  Finished done;
  done.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  done.status = status_text(status);
  done.out = streams[0].text();
  done.err = streams[1].text();
  return done;
}

}  // namespace bv_import::child
