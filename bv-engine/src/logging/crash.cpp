/*
 * Records fatal errors in a crash log and, if asked, shows them in a dialog. install() sets the
 * folder and hooks std::terminate; the hook passes an escaped exception's message to panic(),
 * which keeps the first one and writes a report with a backtrace. fatal() takes its own route to
 * write_report(). The first report of a process replaces the old log and adds a header, later ones
 * append. exit_started() puts a short signal handler in place for the closing phase.
 */
#include "bv_engine/logging/crash.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "bv_base/user_file.hpp"

#include "bv_assets/layout.hpp"

extern char** environ;

namespace bv_engine::crash {
namespace {

namespace stdfs = std::filesystem;

// Each lock guards the variable below it. No function here holds two at once, so they need no
// order.
std::mutex g_dir_lock;
std::optional<stdfs::path> g_dir;
std::mutex g_panic_lock;
std::optional<std::string> g_first_panic;
std::mutex g_argv_lock;
std::vector<std::string> g_argv;
std::atomic<bool> g_written{false};
std::once_flag g_hook_once;
std::terminate_handler g_previous_terminate = nullptr;

std::string thread_name() {
  char name[32] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0 || name[0] == '\0')
    return "unnamed";
  return name;
}

std::string backtrace_text() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  // The result is one allocated block, so a single free releases all the strings; it may be null,
  // and the frames then print as "?".
  char** symbols = ::backtrace_symbols(frames, count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += fmt::format("  {}: {}\n", i, symbols ? symbols[i] : "?");
  }
  std::free(symbols);
  return text;
}

std::string header() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  std::string line = "[";
  {
    std::lock_guard lock(g_argv_lock);
    for (std::size_t i = 0; i < g_argv.size(); ++i) {
      if (i) line += ", ";
      line += '"';
      for (const char c : g_argv[i]) {
        // Quotes and backslashes are escaped so the argument borders stay readable: a"b is written
        // as "a\"b".
        if (c == '"' || c == '\\') line += '\\';
        line += c;
      }
      line += '"';
    }
  }
  line += "]";
  return fmt::format("OpenBV 0.4.3 (linux x86_64), unix time {}\ncommand line: {}\n\n",
                     secs < 0 ? 0 : secs, line);
}

// Runs for an exception that escaped a thread, or any other std::terminate.
[[noreturn]] void on_terminate() {
  std::string message = "(no message)";
  // Null when std::terminate was called with no exception in flight. Rethrowing is the way to
  // learn the type; one not derived from std::exception keeps the default message.
  if (const auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
  }
  panic(message);
  if (g_previous_terminate) g_previous_terminate();
  // A terminate handler must not return, so this covers a missing or returning previous handler.
  std::abort();
}

}  // namespace

void install(const stdfs::path& dir) {
  {
    std::lock_guard lock(g_dir_lock);
    g_dir = dir;
  }
  // The folder may be set again, but the hook goes in once: a second set_terminate would return
  // on_terminate as the previous handler, and it would then call itself without end.
  std::call_once(g_hook_once, [] { g_previous_terminate = std::set_terminate(on_terminate); });
}

void set_command_line(std::vector<std::string> argv) {
  std::lock_guard lock(g_argv_lock);
  g_argv = std::move(argv);
}

void panic(std::string_view message, std::string_view where) {
  const std::string location = where.empty() ? std::string() : fmt::format(" at {}", where);
  {
    std::lock_guard lock(g_panic_lock);
    // Later panics are often consequences of the first, so only the first is kept; every one still
    // goes to the log.
    if (!g_first_panic) g_first_panic = fmt::format("{}{}", message, location);
  }
  const std::string text = fmt::format("thread '{}' panicked{}:\n{}\n\nbacktrace:\n{}", thread_name(),
                                       location, message, backtrace_text());
  (void)write_report(text);
}

std::optional<std::string> first_panic() {
  std::lock_guard lock(g_panic_lock);
  return g_first_panic;
}

std::optional<stdfs::path> data_dir() {
  std::lock_guard lock(g_dir_lock);
  return g_dir;
}

stdfs::path log_path() {
  const auto dir = data_dir();
  // Without an install() call the path falls back to the user data folder.
  return (dir ? *dir : bv_assets::layout::user_data_dir()) / "logs" / "crash.log";
}

tl::expected<stdfs::path, std::string> write_report(std::string_view text) {
  const stdfs::path path = log_path();
  // The user's folder (two levels up) is private when this makes it.
  if (auto made = bv_base::user_file::create_folder(path.parent_path().parent_path(), bv_base::user_file::kUserFolder);
      !made)
    return tl::unexpected(made.error());
  if (auto made = bv_base::user_file::create_folder(path.parent_path(), bv_base::user_file::kUserFolder); !made)
    return tl::unexpected(made.error());
  // The exchange makes exactly one caller first, even when several threads fail together.
  const bool first = !g_written.exchange(true);
  // Created private (the report holds the command line), whatever the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (first ? O_TRUNC : O_APPEND),
                        bv_base::user_file::kPrivateFile);
  // open() applies its mode only to a file it creates, so fchmod also covers a log left by an
  // earlier run.
  if (fd < 0 || ::fchmod(fd, bv_base::user_file::kPrivateFile) != 0) {
    // Read before close(), which may change errno.
    const std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return tl::unexpected(reason);
  }
  ::close(fd);
  // Append mode keeps what earlier reports wrote; any truncation was done by the open above.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return tl::unexpected(std::string(std::strerror(errno)));
  if (first) out << header();
  out << text << '\n';
  // Flushed before the check, so an error in the buffered write shows up there.
  out.flush();
  if (!out) return tl::unexpected(std::string("write failed"));
  return path;
}

std::string dialog_text(std::string_view message,
                        const tl::expected<stdfs::path, std::string>& written) {
  std::string text = fmt::format("OpenBV stopped because of an error:\n\n{}\n\n", message);
  if (written)
    text += fmt::format("The details are in {} (the game's log is console.log in the same folder).",
                        written->string());
  else
    text += fmt::format("(The report could not be written to {}: {}.)", log_path().string(),
                        written.error());
  return text;
}

void fatal(std::string_view message, bool dialog) {
  // A string_view need not end in a null byte, so the length is passed along.
  std::fprintf(stderr, "error: %.*s\n", static_cast<int>(message.size()), message.data());
  const auto written = write_report(fmt::format("error: {}", message));
  // Any non-empty value suppresses the dialog; the report has been written by then.
  const char* quiet = std::getenv("BV_NO_ERROR_DIALOG");
  if (!dialog || (quiet && *quiet)) return;
  // Must outlive the spawn, since argv points into it.
  const std::string text = "--text=" + dialog_text(message, written);
  const char* argv[] = {"zenity", "--error", "--no-markup", "--title=OpenBV", text.c_str(), nullptr};
  pid_t pid = 0;
  // If zenity cannot be started the dialog is skipped; otherwise the call blocks until it is
  // closed, retrying when a signal interrupts the wait.
  if (::posix_spawnp(&pid, "zenity", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

namespace {

constexpr char kClosingNote[] =
    "note: a fault while the game was closing (the settings were saved); exiting\n";

// Only write and _exit are used, as both are allowed in a signal handler; _exit also skips
// destructors and exit handlers, which could fault again.
void on_closing_fault(int) {
  const ssize_t n = ::write(2, kClosingNote, sizeof kClosingNote - 1);
  (void)n;
  ::_exit(1);
}

}  // namespace

void exit_started() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The handler runs on an alternate stack so a stack overflow reaches it too. A stack the
    // thread already has (the address sanitizer gives each thread one) is kept: the sanitizer
    // unmaps the thread's alternate stack when the thread ends, which a static buffer would not
    // survive. Otherwise a mapped one is installed; it lives until the process ends.
    stack_t current{};
    // A null first argument only queries the current stack.
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) != 0) {
      constexpr std::size_t kSize = 65536;
      void* stack = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (stack != MAP_FAILED) {
        stack_t ss{};
        ss.ss_sp = stack;
        ss.ss_size = kSize;
        ::sigaltstack(&ss, nullptr);
      }
    }
    struct sigaction sa {};
    sa.sa_handler = on_closing_fault;
    // Without an alternate stack this flag has no effect and the handler runs on the normal one.
    sa.sa_flags = SA_ONSTACK;
    ::sigemptyset(&sa.sa_mask);
    // SIGABRT is included, so an std::abort at the end of on_terminate lands here too, after its
    // report is written.
    for (const int sig : {SIGSEGV, SIGBUS, SIGABRT}) ::sigaction(sig, &sa, nullptr);
  });
}

}  // namespace bv_engine::crash
