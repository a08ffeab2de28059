/*
 * Starts a program with posix_spawn and follows it through two pipe ends and a pid. start() hands
 * the child its ends and keeps the others; drain() moves output into text_, and the waiting
 * methods call it on each turn so that a full pipe does not hold the child up. exited() reaps the
 * child and moves its state from pid_ to status_, which wait_exit() and stop() build on.
 */
#include "bv_base/testing/child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

extern char** environ;

namespace bv_base::testing {
namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool Child::start(const std::vector<std::string>& args, const std::vector<std::string>& env, Input input) {
  if (args.empty() || pid_ > 0) return false;
  int out[2];
  int in[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  if (input == Input::pipe && ::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input == Input::pipe)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // The pointers are taken only once env_text is complete, as a growing vector would move its
  // strings and leave them dangling.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn does not search PATH, so args[0] has to be a path to the program.
  const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close_fd(in[0]);
  // With this copy of the write end left open, reading would never reach end of file after the
  // child ends.
  close_fd(out[1]);
  if (rc != 0) {
    pid_ = 0;
    close_fd(in[1]);
    close_fd(out[0]);
    return false;
  }
  in_ = in[1];
  out_ = out[0];
  status_.reset();
  ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
  // A child that stops reading its input must not end the caller.
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

bool Child::type(std::string_view line) const {
  if (in_ < 0) return false;
  const std::string text = std::string(line) + "\n";
  return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Child::signal(int sig) const {
  if (pid_ > 0) ::kill(pid_, sig);
}

void Child::drain() {
  if (out_ < 0) return;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return;
    text_.append(buf, static_cast<std::size_t>(n));
  }
}

bool Child::wait_for(std::string_view marker, Clock::time_point deadline, std::size_t from) {
  for (;;) {
    drain();
    if (text_.find(marker, from) != std::string::npos) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || out_ < 0) return false;
    pollfd p{out_, POLLIN, 0};
    (void)::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 100)));
  }
}

std::optional<int> Child::exited() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    // exit(3) gives 3, and death by SIGTERM (15) gives 143. Clearing pid_ then keeps signal() from
    // reaching another process that is later given the same number.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = 0;
  }
  return status_;
}

std::optional<int> Child::wait_exit(Clock::time_point deadline) {
  for (;;) {
    drain();
    if (exited() || pid_ <= 0 || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Catches what the child wrote between the last drain() and its end.
  drain();
  return status_;
}

int Child::stop(double grace_seconds) {
  close_fd(in_);
  if (pid_ > 0) {
    const auto grace = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(grace_seconds));
    // The optional is tested, not the number in it, so exit status 0 counts as ended. Without any
    // grace wait_exit() still looks once before the signals go out.
    if (!wait_exit(Clock::now() + grace) && pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::kill(pid_, SIGCONT);
      if (!wait_exit(Clock::now() + std::chrono::seconds(60)) && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = 128 + SIGKILL;
        pid_ = 0;
      }
    }
  }
  drain();
  close_fd(out_);
  // -1 stands for a child that was never started.
  return status_.value_or(-1);
}

}  // namespace bv_base::testing
