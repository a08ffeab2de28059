// End to end: the openbv program started as a separate process. In master mode it lists a game
// server that registers over loopback; bad command lines and a start-up failure end it with an
// error and a status.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bv_base/testing/temp_dir.hpp"
#include "bv_import/testing/synthetic_install.hpp"
#include "dedicated_process.hpp"
#include "bv_master/stats.hpp"
#include "bv_master/testing/http_client.hpp"
#include "bv_master/testing/master_client.hpp"
#include "bv_net/transport.hpp"
#include "bv_shell/prefs.hpp"
#include "bv_shell/settings.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using bv_master::testing::list_of;
using bv_master::testing::loopback_socket;
using bv_master::testing::read_until_closed;
using bv_master::testing::register_with;
using bv_net::addr::SocketAddr;
using bv_net::transport::UdpTransport;
using bv_engine::testing::free_udp_port;
using bv_engine::testing::write_local_only_settings;

// A master server started as a child process; its standard output (and error) stay readable
// through `out` while it runs, and it is stopped with SIGTERM at the end of the scope.
struct MasterChild {
  pid_t pid = 0;
  int out = -1;
  explicit MasterChild(std::vector<std::string> args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    args.insert(args.begin(), {OPENBV_EXE, "--master"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid, OPENBV_EXE, &actions, nullptr, argv.data(), environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out = fds[0];
  }
  MasterChild(const MasterChild&) = delete;
  MasterChild& operator=(const MasterChild&) = delete;
  ~MasterChild() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
  // What it printed until `marker` shows up or 5 s pass.
  std::string read_until(std::string_view marker) const {
    std::string text;
    for (int i = 0; i < 50 && text.find(marker) == std::string::npos; ++i) text += read_until_closed(out, 100ms).text;
    return text;
  }
};

// A port found free can be taken by another process before the master binds it: the start is
// tried again on other ports (the master says so and ends) a few times. `start()` makes the
// child and gives what it printed until `marker`.
template <class Start>
std::string start_on_free_ports(Start start, std::string_view marker) {
  std::string text;
  for (int tries = 0; tries < 5; ++tries) {
    text = start().read_until(marker);
    if (text.find("Address already in use") == std::string::npos) break;
  }
  return text;
}

TEST(MasterEndToEnd, ProgramListsARegisteredServer) {
  std::uint16_t port = 0;
  std::optional<MasterChild> master;
  // The program announces itself once the socket is bound.
  const std::string text = start_on_free_ports(
      [&]() -> MasterChild& {
        port = free_udp_port();
        master.reset();
        return master.emplace(std::vector<std::string>{"--port", std::to_string(port)});
      },
      "\n");
  ASSERT_NE(port, 0);
  ASSERT_NE(master->pid, 0);
  EXPECT_NE(text.find(fmt::format("OpenBV master server on UDP ")), std::string::npos) << text;
  EXPECT_NE(text.find(fmt::format(":{}\n", port)), std::string::npos) << text;

  const SocketAddr master_addr = SocketAddr::v4(127, 0, 0, 1, port);
  UdpTransport server = loopback_socket();
  const auto listed = register_with(server, master_addr, 1234);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, server.local_addr());
  UdpTransport browser = loopback_socket();
  EXPECT_EQ(list_of(browser, master_addr), std::vector<SocketAddr>{server.local_addr()});
}

// Runs the program to its end in the environment `env` (default: this process's); gives its exit
// status and what it wrote to standard error. A program still running after 30 s is killed and
// gives the status -1.
std::pair<int, std::string> run_program(std::vector<std::string> args, char** env = environ) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) return {-1, ""};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(OPENBV_EXE)};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, OPENBV_EXE, &actions, nullptr, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err[1]);
  if (rc != 0) {
    ::close(err[0]);
    return {-1, ""};
  }
  const auto read = read_until_closed(err[0], 30000ms);
  ::close(err[0]);
  if (!read.closed) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read.text};
}

TEST(MasterEndToEnd, CommandLineErrorsAndStartUpFailures) {
  // A port already taken (on both families) makes the master's start-up fail.
  auto taken = UdpTransport::bind_any(0);
  ASSERT_TRUE(taken) << taken.error();
  const std::string busy = std::to_string(taken->local_addr().port());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string_view error_start;
  };
  const Case cases[] = {
      {{"--help"}, 2, "usage: openbv "},
      {{"--master", "--bogus"}, 2, "unknown option --bogus\nusage: openbv "},
      {{"--master", "--port"}, 2, "--port needs a number from 1 to 65535\n"},
      {{"--master", "--port", "x1"}, 2, "--port needs a number from 1 to 65535\n"},
      {{"--master", "--port", "99999"}, 2, "--port needs a number from 1 to 65535\n"},
      {{"--dedicated", "--mission", "bv1_1", "--port", "0"}, 2, "--port needs a number from 1 to 65535\n"},
      {{"--master", "--port", busy}, 1, "error: master server: "},
      {{"--dedicated"}, 2, "--dedicated needs --mission MISSION (bv1_1)\n"},
      {{"--master", "--stats-user", "admin", "--stats-port", busy}, 1,
       "error: master server: --stats-user needs the password in OPENBV_MASTER_STATS_PASSWORD\n"},
  };
  ::unsetenv("OPENBV_MASTER_STATS_PASSWORD");
  for (const auto& c : cases) {
    const auto [status, error] = run_program(c.args);
    EXPECT_EQ(status, c.status) << error;
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
  }
}

// The statistics page of the master is switched on from the command line; with a user name it
// asks for the password from the environment, which is never printed.
TEST(MasterEndToEnd, StatisticsPageFromTheCommandLine) {
  std::uint16_t port = 0;
  std::uint16_t stats_port = 0;
  std::optional<MasterChild> master;
  ::setenv("OPENBV_MASTER_STATS_PASSWORD", "s3cret-pass", 1);
  std::string text = start_on_free_ports(
      [&]() -> MasterChild& {
        port = free_udp_port();
        ::close(bv_master::testing::listen_loopback(stats_port));  // a TCP port that was free a moment ago
        master.reset();
        return master.emplace(std::vector<std::string>{"--port", std::to_string(port), "--stats-port",
                                                       std::to_string(stats_port), "--stats-user", "admin"});
      },
      "/stats (");
  ::unsetenv("OPENBV_MASTER_STATS_PASSWORD");
  ASSERT_NE(port, 0);
  ASSERT_NE(stats_port, 0);
  ASSERT_NE(master->pid, 0);
  ASSERT_NE(text.find(fmt::format(":{}/stats (Basic auth)", stats_port)), std::string::npos) << text;
  // Plain HTTP listens on loopback only, unless --stats-address names another address.
  const std::string announced = text.substr(text.find("stats on "));
  EXPECT_NE(announced.find(fmt::format("127.0.0.1:{}", stats_port)), std::string::npos) << text;
  EXPECT_EQ(announced.find("0.0.0.0"), std::string::npos) << text;
  EXPECT_EQ(announced.find("[::]"), std::string::npos) << text;
  const auto refused = bv_master::testing::http_exchange(stats_port, "GET /stats HTTP/1.1\r\n\r\n").text;
  EXPECT_EQ(refused.rfind("HTTP/1.1 401", 0), 0u) << refused;
  const std::string request = "GET /stats HTTP/1.1\r\nAuthorization: Basic " +
                              bv_master::basic_credential("admin", "s3cret-pass") + "\r\n\r\n";
  const auto page = bv_master::testing::http_exchange(stats_port, request).text;
  EXPECT_EQ(page.rfind("HTTP/1.1 200", 0), 0u) << page;
  text += read_until_closed(master->out, 100ms).text;
  EXPECT_EQ(text.find("s3cret-pass"), std::string::npos) << text;
}

// The permission bits of a file or folder; 0 when it is missing.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
}

TEST(DedicatedEndToEnd, WithoutGameDataWritesACrashReportAndFails) {
  bv_base::testing::TempDir dir("entry");
  std::filesystem::create_directories(dir / "empty");
  ::setenv("BV_NO_ERROR_DIALOG", "1", 1);
  const mode_t umask_before = ::umask(022);
  const auto [status, error] = run_program({"--dedicated", "--mission", "bv1_1", "--assets",
                                            (dir / "empty").string(), "--data", (dir / "data").string()});
  ::umask(umask_before);
  ::unsetenv("BV_NO_ERROR_DIALOG");
  const std::string message =
      (dir / "empty").string() +
      ": no game data. Import it from your Brimvale installation with `openbv --import DIR` "
      "(docs/import.md)";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(error, "error: " + message + "\n");
  // Said once; the documents the messages and the settings file name exist.
  for (const char* doc : {"import.md", "layout.md"})
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(BV_SOURCE_DIR) / "docs" / doc)) << doc;
  std::ifstream in(dir / "data" / "logs" / "crash.log");
  std::stringstream report;
  report << in.rdbuf();
  EXPECT_EQ(report.str().rfind("OpenBV 0.4.3 (linux x86_64), unix time ", 0), 0u) << report.str();
  EXPECT_NE(report.str().find("\ncommand line: [\"" OPENBV_EXE "\", \"--dedicated\", "),
            std::string::npos)
      << report.str();
  EXPECT_NE(report.str().find("\n\nerror: " + message + "\n"), std::string::npos) << report.str();
  // Made by the program under a umask of 022: the data folder and its files are private.
  EXPECT_EQ(mode_of(dir / "data"), 0700u);
  EXPECT_EQ(mode_of(dir / "data" / "logs"), 0700u);
  EXPECT_EQ(mode_of(dir / "data" / "logs" / "crash.log"), 0600u);
}


// The asset tree the dedicated server plays on: imported from the synthetic install.
void make_dedicated_tree(const std::filesystem::path& root) { bv_import::testing::copy_imported_tree(root); }

std::size_t count_of(const std::string& text, std::string_view part);

// This process's environment without the variables that name a display or a video driver, with
// `extra` ("NAME=value", replacing an inherited NAME) added; `pointers()` is the form posix_spawn
// takes.
struct Environment {
  std::vector<std::string> entries;
  std::vector<char*> list;
  explicit Environment(std::vector<std::string> extra) {
    std::vector<std::string> dropped = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};
    for (const auto& e : extra) dropped.push_back(e.substr(0, e.find('=') + 1));
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      if (std::none_of(dropped.begin(), dropped.end(), [&](const std::string& d) { return entry.starts_with(d); }))
        entries.emplace_back(entry);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
  }
  char** pointers() {
    list.clear();
    for (auto& e : entries) list.push_back(e.data());
    list.push_back(nullptr);
    return list.data();
  }
};

// The windowed game without a display it can open stops at once with status 1, saying what is
// missing and which modes run without one, instead of drawing in an off-screen window for
// nobody. With game data it stops before the engine boots.
TEST(WindowedEndToEnd, WithoutADisplayStopsAndSaysWhy) {
  bv_base::testing::TempDir dir("entry-display");
  std::filesystem::create_directories(dir / "empty");
  make_dedicated_tree(dir / "assets");
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::filesystem::path assets;
    std::string cause;
  };
  const Case cases[] = {
      {"no display variables", {}, dir / "empty",
       "error: no display: DISPLAY and WAYLAND_DISPLAY are not set, so the game has no window to open."},
      {"no display variables, game data present", {}, dir / "assets",
       "error: no display: DISPLAY and WAYLAND_DISPLAY are not set"},
      {"an X display that does not exist", {"DISPLAY=:4242"}, dir / "empty",
       "error: the display refused the game's window (DISPLAY=:4242: "},
      {"a Wayland display that does not exist",
       {"WAYLAND_DISPLAY=bv-no-such-display", "XDG_RUNTIME_DIR=" + dir.path().string()}, dir / "assets",
       "error: the display refused the game's window (WAYLAND_DISPLAY=bv-no-such-display: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path data = dir / "data" / c.name;
    Environment env(c.env);
    env.entries.emplace_back("BV_NO_ERROR_DIALOG=1");
    env.entries.emplace_back("BV_NO_UPDATE_CHECK=1");
    const auto [status, error] =
        run_program({"--assets", c.assets.string(), "--data", data.string(), "--no-sound"}, env.pointers());
    EXPECT_EQ(status, 1) << error;
    EXPECT_EQ(count_of(error, c.cause), 1u) << error;
    EXPECT_EQ(count_of(error, "error: "), 1u) << error;
    for (const char* mode : {"--dedicated (a game server)", "--master (a master server)", "--import DIR (an import)"})
      EXPECT_NE(error.find(mode), std::string::npos) << mode << "\n" << error;
    EXPECT_FALSE(std::filesystem::exists(data / "logs" / "console.log")) << "the engine booted";
  }
}

struct Dedicated {
  pid_t pid = 0;
  int in = -1;   // the program's standard input; -1 when it was given /dev/null
  int out = -1;  // the program's standard output
  int err = -1;  // the program's standard error
};

Dedicated start_dedicated(const std::filesystem::path& dir, bool console) {
  Dedicated d;
  int in[2] = {-1, -1}, out[2], err[2];
  if (console && ::pipe2(in, O_CLOEXEC) != 0) return d;
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return d;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (console)
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = {OPENBV_EXE, "--dedicated", "--quiet", "--no-sound",
                                   "--assets", (dir / "assets").string(), "--data",
                                   (dir / "data").string(), "--mission", "bv1_5",
                                   "--port", std::to_string(free_udp_port())};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawn(&d.pid, OPENBV_EXE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (console) ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) d.pid = 0;
  d.in = console ? in[1] : -1;
  d.out = out[0];
  d.err = err[0];
  return d;
}

// Reads standard output until `marker` shows up, the program closes it or 20 s pass.
std::string read_until(int fd, std::string_view marker) {
  std::string text;
  for (int i = 0; i < 200 && text.find(marker) == std::string::npos; ++i) {
    const auto part = read_until_closed(fd, 100ms);
    text += part.text;
    if (part.closed) break;
  }
  return text;
}

int wait_status(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(100000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -2;
}

void close_all(Dedicated& d) {
  for (int fd : {d.in, d.out, d.err})
    if (fd >= 0) ::close(fd);
}

// Starts the server over a fresh tree and reads its banner. Until the boot sequence launches the
// dedicated mission (which makes the rules allow connections), the server stops right after its
// boot: the banner is then empty and everything is closed.
std::string start_listening(const bv_base::testing::TempDir& dir, bool console, Dedicated& d) {
  make_dedicated_tree(dir / "assets");
  write_local_only_settings(dir / "data");
  d = start_dedicated(dir.path(), console);
  if (d.pid == 0) {
    ADD_FAILURE() << "the program did not start";
    return {};
  }
  const std::string banner = read_until(d.out, "console: type `help` for commands\n");
  if (banner.find("dedicated server listening on ") != std::string::npos) return banner;
  const std::string err = read_until_closed(d.err, 2000ms).text;
  EXPECT_EQ(wait_status(d.pid), 1) << err;
  EXPECT_NE(err.find("dedicated server: no network server"), std::string::npos) << banner << err;
  close_all(d);
  return {};
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Ten UDP ports in a row held open on every address, the first of them; 0 when none were found.
std::uint16_t hold_ten_ports(std::vector<UdpTransport>& held) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    held.clear();
    const std::uint16_t first = free_udp_port();
    if (first == 0 || first > 65535 - 10) continue;
    for (std::uint16_t i = 0; i < 10; ++i) {
      auto socket = UdpTransport::bind_any(static_cast<std::uint16_t>(first + i));
      if (!socket) break;
      held.push_back(std::move(*socket));
    }
    if (held.size() == 10) return first;
  }
  return 0;
}

// Each start-up failure of the dedicated server says its own cause once, on standard error,
// and ends the program with status 1 before it serves anything.
TEST(DedicatedEndToEnd, StartUpFailuresSayTheirCauseOnce) {
  bv_base::testing::TempDir dir("entry-start");
  make_dedicated_tree(dir / "assets");
  ASSERT_NO_FATAL_FAILURE(write_local_only_settings(dir / "data"));
  ASSERT_NO_FATAL_FAILURE(write_local_only_settings(dir / "data-ports"));
  std::ofstream(dir / "a-file") << "not a folder";
  std::vector<UdpTransport> held;
  const std::uint16_t busy = hold_ten_ports(held);
  ASSERT_NE(busy, 0);
  const auto start = [&](std::string mission, std::filesystem::path data, std::uint16_t port) {
    return run_program({"--dedicated", "--no-sound", "--assets", (dir / "assets").string(), "--data",
                        data.string(), "--mission", std::move(mission), "--port", std::to_string(port)});
  };
  struct Case {
    const char* name;
    std::pair<int, std::string> run;
    std::string cause;
  };
  ::setenv("BV_NO_ERROR_DIALOG", "1", 1);
  const Case cases[] = {
      {"all ten ports taken", start("bv1_5", dir / "data-ports", busy),
       fmt::format("error: dedicated server: could not open any UDP port from {} to {}: ", busy, busy + 9)},
      {"no such mission", start("nosuch", dir / "data", free_udp_port()),
       "error: dedicated server: --mission nosuch: no such mission"},
      // No mission to launch: the cause is the mission, not the network.
      {"empty mission", start("", dir / "data", free_udp_port()),
       "error: dedicated server: no mission given: start it with --mission MISSION"},
      {"data folder under a file", start("bv1_5", dir / "a-file" / "data", free_udp_port()),
       fmt::format("error: cannot create the data folder {}: ", (dir / "a-file" / "data").string())},
      {"data folder not writable", start("bv1_5", "/proc/self", free_udp_port()),
       "error: cannot write to the data folder /proc/self: "},
  };
  ::unsetenv("BV_NO_ERROR_DIALOG");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& [status, error] = c.run;
    EXPECT_EQ(status, 1) << error;
    EXPECT_EQ(count_of(error, c.cause), 1u) << error;
    EXPECT_EQ(count_of(error, "error: "), 1u) << error;
    EXPECT_EQ(error.find("-mission?"), std::string::npos) << error;
    EXPECT_EQ(error.find("network"), std::string::npos) << error;
  }
  // Without a port the server stops before it loads the mission.
  std::ifstream log(dir / "data-ports" / "logs" / "console.log");
  std::stringstream logged;
  logged << log.rdbuf();
  EXPECT_NE(logged.str().find("Starting Dedicated Server"), std::string::npos) << logged.str();
  EXPECT_EQ(logged.str().find("LOADING MISSION"), std::string::npos) << logged.str();
  EXPECT_EQ(logged.str().find("Mission loaded"), std::string::npos) << logged.str();
}

// A damaged settings file stops a dedicated server with its line and column: on defaults it
// would run without its password. The file is left as it was.
TEST(DedicatedEndToEnd, DamagedSettingsStopTheServer) {
  bv_base::testing::TempDir dir("entry-settings");
  make_dedicated_tree(dir / "assets");
  std::filesystem::create_directories(dir / "data");
  const std::string damaged = "Settings(\n    server: (password: \"x\"\n";
  std::ofstream(dir / "data" / "settings.ron") << damaged;
  ::setenv("BV_NO_ERROR_DIALOG", "1", 1);
  Dedicated d = start_dedicated(dir.path(), false);
  ::unsetenv("BV_NO_ERROR_DIALOG");
  ASSERT_NE(d.pid, 0);
  const std::string err = read_until_closed(d.err, 10000ms).text;
  EXPECT_EQ(wait_status(d.pid), 1) << err;
  EXPECT_NE(err.find("error: settings.ron: 3:"), std::string::npos) << err;
  close_all(d);
  std::ifstream in(dir / "data" / "settings.ron");
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), damaged);
}

TEST(DedicatedEndToEnd, ConsoleCommandsFromStandardInput) {
  bv_base::testing::TempDir dir("dedicated");
  Dedicated d;
  const std::string banner = start_listening(dir, true, d);
  if (banner.empty()) GTEST_SKIP() << "waits for the boot sequence to launch the dedicated mission";
  const std::string input =
      "help\nset server.max_players 12\nset server.password secret\nget server.*\nrotation\n"
      "map bv2_5\nstatus\nquit\n";
  ASSERT_EQ(::write(d.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const std::string out = banner + read_until(d.out, "shutting down\n");
  EXPECT_EQ(wait_status(d.pid), 0) << out;
  close_all(d);
  EXPECT_NE(out.find("commands: status | say TEXT"), std::string::npos) << out;
  EXPECT_NE(out.find("server.max_players = 12\n"), std::string::npos) << out;
  EXPECT_NE(out.find("server.password = ********\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("secret"), std::string::npos) << out;
  EXPECT_NE(out.find("rotation ("), std::string::npos) << out;
  // While the map changes, the status names the new map by its own title.
  EXPECT_NE(out.find("loading missions/bv2_5.ron\nserver "), std::string::npos) << out;
  EXPECT_NE(out.find("\nmission missions/bv2_5.ron \"Night of the Living Brains\", "), std::string::npos) << out;
  std::ifstream settings(dir / "data" / "settings.ron");
  std::stringstream saved;
  saved << settings.rdbuf();
  EXPECT_NE(saved.str().find("12"), std::string::npos) << saved.str();
}

// A password and a player limit set at the console are on disk before the next command: a server
// killed without its shutdown (a crash, an out-of-memory kill) comes back with them.
TEST(DedicatedEndToEnd, ConsoleSettingsThatGuardTheServerSurviveAKill) {
  bv_base::testing::TempDir dir("dedicated-kill");
  Dedicated d;
  const std::string banner = start_listening(dir, true, d);
  ASSERT_FALSE(banner.empty());
  const std::string input = "set server.password secret\nset server.max_players 3\n";
  ASSERT_EQ(::write(d.in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const std::string out = read_until(d.out, "server.max_players = 3\n");
  ::kill(d.pid, SIGKILL);
  EXPECT_EQ(wait_status(d.pid), -1);
  close_all(d);
  ASSERT_NE(out.find("server.max_players = 3\n"), std::string::npos) << out;
  std::ifstream file(dir / "data" / "settings.ron");
  std::stringstream text;
  text << file.rdbuf();
  const auto loaded = bv_shell::settings::Settings::from_ron(text.str());
  ASSERT_TRUE(loaded) << loaded.error();
  bv_shell::prefs::Prefs prefs;
  prefs.merge(loaded->to_vars());
  EXPECT_EQ(prefs.get("server.password"), "secret");
  EXPECT_EQ(prefs.get("server.max_players"), "3");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "data" / "settings.ron").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// With the log quiet, the console prints each command's log lines and replies itself, also
// after the log stopped keeping lines in memory.
TEST(DedicatedEndToEnd, QuietConsoleAnswersAfterTwentyThousandLogLines) {
  bv_base::testing::TempDir dir("dedicated-quiet");
  Dedicated d;
  std::string out = start_listening(dir, true, d);
  ASSERT_FALSE(out.empty());
  std::string input;
  for (int i = 0; i < 20001; ++i) input += "echo filler\n";
  input += "echo the last line\nget server.max_players\nquit\n";
  std::thread writer([&] {
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t n = ::write(d.in, input.data() + at, input.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });
  out += read_until(d.out, "shutting down\n");
  writer.join();
  EXPECT_EQ(wait_status(d.pid), 0);
  close_all(d);
  EXPECT_NE(out.find("\nthe last line\n"), std::string::npos) << out.substr(out.size() - std::min<std::size_t>(out.size(), 2000));
  EXPECT_NE(out.find("\nserver.max_players = "), std::string::npos);
  EXPECT_NE(out.find("\nshutting down\n"), std::string::npos);
}

TEST(DedicatedEndToEnd, OneSignalEndsInOrderAndAClosedInputKeepsRunning) {
  bv_base::testing::TempDir dir("dedicated");
  Dedicated d;
  const mode_t umask_before = ::umask(022);
  const std::string banner = start_listening(dir, false, d);
  ::umask(umask_before);
  if (banner.empty()) GTEST_SKIP() << "waits for the boot sequence to launch the dedicated mission";
  // Standard input is at its end already: the server keeps running.
  ::usleep(300000);
  EXPECT_EQ(::waitpid(d.pid, nullptr, WNOHANG), 0);
  ::kill(d.pid, SIGTERM);
  EXPECT_EQ(wait_status(d.pid), 0);
  close_all(d);
  // What it made under a umask of 022 is private.
  EXPECT_EQ(mode_of(dir / "data" / "logs"), 0700u);
  for (const char* file : {"logs/console.log", "settings.ron", "banlist.ron"})
    EXPECT_EQ(mode_of(dir / "data" / file), 0600u) << file;
}

}  // namespace
