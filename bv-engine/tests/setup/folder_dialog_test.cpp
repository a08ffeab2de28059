// The setup screen's folder dialog: the desktop portal's file chooser on a private session bus
// (a dbus-daemon of the test's own, no services, a Unix socket in a temporary folder) with a
// fake portal answering on it, then a fake zenity on PATH, then nothing.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bv_base/testing/env_guard.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_engine/setup/gamedata.hpp"
#include "bv_engine/setup/portal.hpp"

// Drives the folder dialog code from outside, through fakes that stand where a desktop would.
// PrivateBus starts a daemon and reports its address; FakePortal connects to that address, takes
// the portal's well-known name and answers calls on its own thread, recording what it was asked.
// The tests hand the address and a PATH to the code under test, either as arguments or through the
// environment, then compare the answer with the fake's record. The bus must run before a
// FakePortal is built, and a test checks ready() before it relies on one.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using bv_base::testing::EnvGuard;
using bv_base::testing::TempDir;
namespace portal = bv_engine::portal;

// With unix:dir the daemon picks the socket's name inside the folder itself, so the address is
// known only from what it prints. The own="*" rule is what lets FakePortal claim the portal's
// name.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// A dbus-daemon with no services of its own, ended with the object.
class PrivateBus {
 public:
  // Returns once the daemon has printed its address. On a failed pipe, a failed spawn or a daemon
  // that exits without printing, address() stays empty, which the tests assert on.
  explicit PrivateBus(const fs::path& dir) {
    std::string config = kBusConfig;
    config.replace(config.find("@DIR@"), 5, dir.string());
    std::ofstream(dir / "bus.conf") << config;
    int out[2];
    // Close-on-exec keeps both pipe ends out of the daemon, save for the copy that adddup2 puts on
    // its descriptor 1, where --print-address=1 writes.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const std::string config_arg = "--config-file=" + (dir / "bus.conf").string();
    const char* argv[] = {"dbus-daemon", config_arg.c_str(), "--nofork", "--print-address=1", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The daemon is looked up on the PATH of this process, so a test must build the bus before it
    // replaces PATH.
    const int rc = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      // A failed spawn may leave any value here, and the destructor signals only a pid above 0.
      pid_ = 0;
      ::close(out[0]);
      return;
    }
    // Reads byte by byte up to the newline, because the daemon keeps its end open while it runs
    // and end of file would not come. With this process's write end closed above, a daemon that
    // dies early does give end of file, and the loop ends.
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }
  ~PrivateBus() {
    // The check matters: kill() with pid 0 would signal the test's own process group. Waiting
    // afterwards reaps the child, so the daemon is gone before the temporary folder declared ahead
    // of it is destroyed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = 0;
  std::string address_;
};

// What the fake portal was asked in OpenFile.
struct PortalAsked {
  std::string title;
  bool directory = false;
  std::string current_folder;
};

// A portal on the bus: answers the file chooser's version and, to OpenFile, the request object
// and then the Response signal with `code` and `uri`, as the real one does.
class FakePortal {
 public:
  // `version` is the file chooser version to report, `code` the Response code (the tests use 0 for
  // chosen, 1 for cancelled), and an empty `uri` leaves the results empty. The serving thread
  // starts last, and only if the name was won.
  FakePortal(const std::string& address, std::uint32_t version, std::uint32_t code, std::string uri)
      : version_(version), code_(code), uri_(std::move(uri)) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other libdbus users in this process, and only such a
    // connection may be closed by its owner, as the destructor does.
    conn_ = dbus_connection_open_private(address.c_str(), &error);
    if (conn_) {
      // Otherwise libdbus could end the whole test process when the bus goes away.
      dbus_connection_set_exit_on_disconnect(conn_, FALSE);
      // The portal of an earlier test may still hold the name until the bus sees it gone.
      const bool registered = dbus_bus_register(conn_, &error);
      // At most 250 tries 20 ms apart, about 5 seconds.
      for (int tries = 0; registered && tries < 250 && !ready_; ++tries) {
        // Without DO_NOT_QUEUE a busy name would put this connection in the queue, and a later try
        // could then be told it already owns the name, which is not the reply compared here.
        ready_ = dbus_bus_request_name(conn_, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                       &error) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        // Also resets the error, which must be unset before it is passed to the next call.
        dbus_error_free(&error);
        if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    dbus_error_free(&error);
    if (ready_) thread_ = std::thread([this] { serve(); });
  }
  ~FakePortal() {
    // serve() sees the flag after at most one 50 ms wait. The join comes before the close because
    // the thread uses the connection until it ends.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (conn_) {
      dbus_connection_close(conn_);
      dbus_connection_unref(conn_);
    }
  }
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  bool ready() const { return ready_; }
  // Returns a copy under the lock, as open_file() writes the record on the serving thread.
  PortalAsked asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  int opened() const { return opened_; }

 private:
  void serve() {
    // Ends on stop_ or when the connection is lost. Each round also writes out replies that were
    // only queued, such as the one from answer_version().
    while (!stop_ && dbus_connection_read_write(conn_, 50)) {
      while (DBusMessage* m = dbus_connection_pop_message(conn_)) {
        if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) answer_version(m);
        if (dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile")) open_file(m);
        dbus_message_unref(m);
      }
    }
  }

  // Answers any property Get with the version, whichever property was named. The reply is a
  // variant holding a uint32, as the Properties interface requires.
  void answer_version(DBusMessage* m) {
    DBusMessage* reply = dbus_message_new_method_return(m);
    DBusMessageIter args, variant;
    dbus_message_iter_init_append(reply, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, "u", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &version_);
    dbus_message_iter_close_container(&args, &variant);
    dbus_connection_send(conn_, reply, nullptr);
    dbus_message_unref(reply);
  }

  // Reads the arguments in order (parent window, title, options dictionary), stores them, then
  // sends the reply and the signal. Strings and arrays read from the message point into it, so
  // they are copied while it is alive.
  void open_file(DBusMessage* m) {
    ++opened_;
    PortalAsked asked;
    // Used in the request path when the caller sends no handle_token.
    std::string token = "t";
    DBusMessageIter args, dict;
    dbus_message_iter_init(m, &args);
    dbus_message_iter_next(&args);  // the parent window
    const char* title = "";
    dbus_message_iter_get_basic(&args, &title);
    asked.title = title;
    dbus_message_iter_next(&args);
    for (dbus_message_iter_recurse(&args, &dict); dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&dict)) {
      DBusMessageIter entry, value;
      dbus_message_iter_recurse(&dict, &entry);
      const char* key = "";
      dbus_message_iter_get_basic(&entry, &key);
      dbus_message_iter_next(&entry);
      dbus_message_iter_recurse(&entry, &value);
      const std::string name = key;
      if (name == "handle_token") {
        const char* text = "";
        dbus_message_iter_get_basic(&value, &text);
        token = text;
      } else if (name == "directory") {
        // A D-Bus boolean is read as a 32-bit dbus_bool_t; a C++ bool would be too small for the
        // write.
        dbus_bool_t yes = FALSE;
        dbus_message_iter_get_basic(&value, &yes);
        asked.directory = yes;
      } else if (name == "current_folder") {
        DBusMessageIter bytes;
        dbus_message_iter_recurse(&value, &bytes);
        const char* data = nullptr;
        int n = 0;
        dbus_message_iter_get_fixed_array(&bytes, &data, &n);
        // Copied by length, so a trailing NUL byte sent by the caller is kept and can be checked.
        asked.current_folder.assign(data, static_cast<std::size_t>(n));
      }
    }
    {
      // Stored before anything is sent, so a test that has its answer also finds the record.
      std::lock_guard lock(mutex_);
      asked_ = asked;
    }
    // The request path carries the caller's unique name without its colon and with dots as
    // underscores: ":1.42" with token "t" gives ".../request/1_42/t".
    std::string sender = dbus_message_get_sender(m);
    sender.erase(0, 1);
    for (char& c : sender)
      if (c == '.') c = '_';
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    DBusMessage* reply = dbus_message_new_method_return(m);
    const char* handle = path.c_str();
    dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID);
    dbus_connection_send(conn_, reply, nullptr);
    dbus_message_unref(reply);

    DBusMessage* response = dbus_message_new_signal(path.c_str(), "org.freedesktop.portal.Request", "Response");
    // Addressed to the caller rather than broadcast on the bus.
    dbus_message_set_destination(response, dbus_message_get_sender(m));
    DBusMessageIter out, results, entry, variant, uris;
    dbus_message_iter_init_append(response, &out);
    dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &code_);
    // Opened even without a URI, since the signal's second argument must be there, if only as an
    // empty dictionary.
    dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
    if (!uri_.empty()) {
      const char* key = "uris";
      const char* uri = uri_.c_str();
      // Builds one entry, "uris" to a variant holding an array with one string. The containers
      // have to be closed from the innermost outwards.
      dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
      dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
      dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
      dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &uri);
      dbus_message_iter_close_container(&variant, &uris);
      dbus_message_iter_close_container(&entry, &variant);
      dbus_message_iter_close_container(&results, &entry);
    }
    dbus_message_iter_close_container(&out, &results);
    dbus_connection_send(conn_, response, nullptr);
    // Pushes the queued reply and signal out now, in the order they were sent.
    dbus_connection_flush(conn_);
    dbus_message_unref(response);
  }

  DBusConnection* conn_ = nullptr;
  bool ready_ = false;
  // Exactly 32 bits wide, because their addresses go straight to the D-Bus append calls.
  std::uint32_t version_, code_;
  std::string uri_;
  std::atomic<bool> stop_{false};
  std::atomic<int> opened_{0};
  // Guards asked_; the flag and the counter shared between the threads are atomics instead.
  std::mutex mutex_;
  PortalAsked asked_;
  std::thread thread_;
};

// A zenity on PATH that prints `answer` and leaves a mark that it ran.
fs::path fake_zenity(const TempDir& dir, const std::string& answer) {
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  // Only shell built-ins: PATH holds nothing else.
  std::ofstream(bin / "zenity") << "#!/bin/sh\n: > '" << (dir / "zenity-ran").string() << "'\nprintf '%s\\n' '"
                                << answer << "'\n";
  ::chmod((bin / "zenity").c_str(), 0755);
  return bin;
}

// Waits up to 30 seconds for the answer. get() throws when no dialog could be shown, so the case
// that expects this calls browse() itself.
std::optional<fs::path> browse_answer(const fs::path& start) {
  auto answer = bv_engine::gamedata::browse(start);
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return answer.get();
}

// Percent escapes are decoded to raw bytes: "%20" becomes a space and "%c3%9c" the two UTF-8 bytes
// of one letter. The expected literal is split after \x9c because the hex escape would otherwise
// swallow the "be" that follows.
TEST(FolderDialog, FileUrisBecomeLocalPaths) {
  const struct {
    const char* uri;
    std::optional<fs::path> path;
  } cases[] = {
      {"file:///home/p/Brimvale", fs::path("/home/p/Brimvale")},
      {"file:///home/p/My%20Games/%c3%9cber", fs::path("/home/p/My Games/\xc3\x9c" "ber")},
      {"FILE://localhost/srv/bv", fs::path("/srv/bv")},
      {"file:///a?query#part", fs::path("/a")},
      {"file://server/share", std::nullopt},  // another host
      {"https://x/y", std::nullopt},
      {"file:relative", std::nullopt},
      {"file://", std::nullopt},
      {"file:///a%2", std::nullopt},  // a cut escape
      {"file:///a%zz", std::nullopt},
      {"file:///a%+1", std::nullopt},  // no sign
      {"file:///a%-1", std::nullopt},
      {"file:///a%00b", std::nullopt},  // a NUL
  };
  for (const auto& c : cases) EXPECT_EQ(portal::file_uri_path(c.uri), c.path) << c.uri;
}

TEST(FolderDialog, AvailableOnlyWhenAPortalAnswersOrZenityIsThere) {
  TempDir dir("folder_dialog_available");
  PrivateBus bus(dir.path());
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start (tools/setup.sh installs it)";
  // This folder is not created, so no zenity can be found through it.
  const std::string no_path = (dir / "empty").string();
  // A bus without a portal, an address where no bus is, an empty address: no dialog.
  EXPECT_FALSE(bv_engine::gamedata::dialog_available(bus.address().c_str(), no_path.c_str()));
  EXPECT_FALSE(bv_engine::gamedata::dialog_available(("unix:path=" + (dir / "none").string()).c_str(), no_path.c_str()));
  EXPECT_FALSE(bv_engine::gamedata::dialog_available("not an address", no_path.c_str()));
  EXPECT_FALSE(bv_engine::gamedata::dialog_available("", no_path.c_str()));
  {
    // A portal whose file chooser cannot pick folders yet.
    FakePortal old(bus.address(), 2, 0, "");
    ASSERT_TRUE(old.ready());
    EXPECT_FALSE(bv_engine::gamedata::dialog_available(bus.address().c_str(), no_path.c_str()));
  }
  FakePortal fake(bus.address(), 3, 0, "");
  ASSERT_TRUE(fake.ready());
  EXPECT_TRUE(bv_engine::gamedata::dialog_available(bus.address().c_str(), no_path.c_str()));
  // With an empty address only the zenity on the given path can make this true.
  EXPECT_TRUE(bv_engine::gamedata::dialog_available("", fake_zenity(dir, "").string().c_str()));
}

TEST(FolderDialog, PortalFirstThenZenityThenNothing) {
  TempDir dir("folder_dialog_browse");
  PrivateBus bus(dir.path());
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start (tools/setup.sh installs it)";
  fs::create_directories(dir / "start");
  // Set after the bus has started, since dbus-daemon itself is found through PATH. The fake's
  // answer differs from the portal's, so the result shows which dialog was used.
  EnvGuard path("PATH", fake_zenity(dir, "/from/zenity").string());
  {
    EnvGuard address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    FakePortal fake(bus.address(), 4, 0, "file:///games/My%20Brimvale");
    ASSERT_TRUE(fake.ready());
    EXPECT_EQ(browse_answer(dir / "start"), fs::path("/games/My Brimvale"));
    const PortalAsked asked = fake.asked();
    EXPECT_EQ(asked.title, "Locate your Brimvale installation");
    EXPECT_TRUE(asked.directory);
    // The folder travels as bytes with a closing NUL. It is built as a one-character string
    // because appending the literal "\0" would add nothing.
    EXPECT_EQ(asked.current_folder, (dir / "start").string() + std::string(1, '\0'));
    EXPECT_FALSE(fs::exists(dir / "zenity-ran"));
  }
  {
    // Cancelled in the portal's dialog: nothing chosen, and no second dialog.
    EnvGuard address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    FakePortal fake(bus.address(), 4, 1, "");
    ASSERT_TRUE(fake.ready());
    EXPECT_EQ(browse_answer(dir / "start"), std::nullopt);
    EXPECT_EQ(fake.opened(), 1);
    EXPECT_FALSE(fs::exists(dir / "zenity-ran"));
  }
  {
    // A bus without a portal: zenity.
    EnvGuard address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    // The fake portals of the blocks above are destroyed by now, so nobody on the bus owns the
    // portal's name.
    EXPECT_EQ(browse_answer(dir / "start"), fs::path("/from/zenity"));
    EXPECT_TRUE(fs::exists(dir / "zenity-ran"));
  }
  // Neither: the answer is a closed queue, and the setup screen goes back to typing.
  EnvGuard address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  // Replaces the fake zenity's PATH until the test ends; the guards are then undone in reverse
  // order.
  EnvGuard no_zenity("PATH", (dir / "empty").string());
  auto answer = bv_engine::gamedata::browse(dir / "start");
  // An assertion, so that get() below is not left blocking on an answer that never came.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_THROW(answer.get(), std::exception);
}

}  // namespace
