/*
 * Asks the desktop portal over D-Bus whether it has a folder chooser, and lets the user pick a
 * folder with it. Each request opens a private connection that closes again when the function
 * returns. choose_folder subscribes to the answer first, then sends the call, then reads signals
 * until the matching Response arrives; answer_of turns that signal into a Choice through first_uri
 * and file_uri_path. These calls block their thread, and the wait for the user has no time limit.
 */
#include "bv_engine/setup/portal.hpp"

#include <dbus/dbus.h>

#include <charconv>
#include <cstdint>
#include <memory>

#include <fmt/format.h>

namespace bv_engine::portal {
namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kObject = "/org/freedesktop/portal/desktop";
constexpr const char* kChooser = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
// The first file chooser that takes the "directory" option.
constexpr std::uint32_t kFolderVersion = 3;

// A private libdbus connection has to be closed before its last reference is dropped; unref alone
// is not enough.
struct ConnectionClose {
  void operator()(DBusConnection* c) const {
    dbus_connection_close(c);
    dbus_connection_unref(c);
  }
};
struct MessageUnref {
  void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// libdbus keeps its error in a struct that must be freed whether or not it was set.
struct Error {
  DBusError e;
  Error() { dbus_error_init(&e); }
  ~Error() { dbus_error_free(&e); }
  // A copy would share the message pointers inside DBusError, and both destructors would free
  // them.
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
};

// A private connection to the bus at `address`, registered; none when it cannot be had.
Connection connect(const std::string& address) {
  if (address.empty()) return nullptr;
  dbus_threads_init_default();
  Error error;
  // Private rather than shared, so closing it affects no other user of the bus and no other code
  // takes messages from its queue.
  Connection c(dbus_connection_open_private(address.c_str(), &error.e));
  if (!c) return nullptr;
  // A bus that goes away must never end the program.
  dbus_connection_set_exit_on_disconnect(c.get(), FALSE);
  // Registering gives the connection its unique name, which request_path needs. If it fails, the
  // return destroys c, which closes the half-made connection.
  if (!dbus_bus_register(c.get(), &error.e)) return nullptr;
  return c;
}

// Blocks for at most timeout_ms. An error reply, a timeout and a lost connection all come back as
// null, and the error text is dropped. The caller keeps its own reference to the request.
Message call(DBusConnection* c, DBusMessage* request, int timeout_ms) {
  Error error;
  return Message(dbus_connection_send_with_reply_and_block(c, request, timeout_ms, &error.e));
}

// Appends one {sv} entry. `value` is the address of the value, as libdbus wants for basic types: a
// `const char**` for a string, a `dbus_bool_t*` for a boolean. `signature` must describe the same
// type as `type`.
void add_entry(DBusMessageIter* dict, const char* key, int type, const char* signature, const void* value) {
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
  dbus_message_iter_append_basic(&variant, type, value);
  // Containers close innermost first; the parent iterator may not be used while a child is open.
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// The "current_folder" option: the path's bytes with their terminating NUL.
void add_folder(DBusMessageIter* dict, const std::string& folder) {
  const char* key = "current_folder";
  DBusMessageIter entry, variant, bytes;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "ay", &variant);
  dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(folder.c_str());
  // The call takes the address of the data pointer, not the pointer itself. The size + 1 takes in
  // the NUL that c_str() guarantees: "/a" goes out as the three bytes 2f 61 00.
  dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, static_cast<int>(folder.size() + 1));
  dbus_message_iter_close_container(&variant, &bytes);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(dict, &entry);
}

// The request object the portal makes for this connection's call with `token`.
std::string request_path(DBusConnection* c, const std::string& token) {
  std::string sender = dbus_bus_get_unique_name(c) ? dbus_bus_get_unique_name(c) : "";
  // Turns the unique name into a path element: ":1.42" becomes "1_42", so the token "openbv" gives
  // "/org/freedesktop/portal/desktop/request/1_42/openbv".
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& ch : sender)
    if (ch == '.') ch = '_';
  return fmt::format("{}/request/{}/{}", kObject, sender, token);
}

// Passing an error makes dbus_bus_add_match wait for the bus to reply, so a true result means the
// rule is in force before the caller goes on.
bool watch(DBusConnection* c, const std::string& path) {
  Error error;
  dbus_bus_add_match(c, fmt::format("type='signal',interface='{}',member='Response',path='{}'", kRequest, path).c_str(),
                     &error.e);
  return !dbus_error_is_set(&error.e);
}

// The first entry of the "uris" result of a Response signal, type-checked at every step.
std::optional<std::string> first_uri(DBusMessageIter* results) {
  if (dbus_message_iter_get_arg_type(results) != DBUS_TYPE_ARRAY) return std::nullopt;
  DBusMessageIter dict;
  for (dbus_message_iter_recurse(results, &dict); dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&dict)) {
    DBusMessageIter entry, value, list;
    dbus_message_iter_recurse(&dict, &entry);
    if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING) continue;
    const char* key = nullptr;
    dbus_message_iter_get_basic(&entry, &key);
    // The iterator moves on to the value only when the key matches; entries with other keys are
    // skipped without being read.
    if (std::string_view(key) != "uris" || !dbus_message_iter_next(&entry) ||
        dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
      continue;
    dbus_message_iter_recurse(&entry, &value);
    // Once "uris" is found, a value of the wrong shape ends the search instead of trying later
    // entries.
    if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_ARRAY) return std::nullopt;
    dbus_message_iter_recurse(&value, &list);
    // An empty list has no current element, so its type is not a string and it ends here too.
    if (dbus_message_iter_get_arg_type(&list) != DBUS_TYPE_STRING) return std::nullopt;
    const char* uri = nullptr;
    dbus_message_iter_get_basic(&list, &uri);
    // Copied, because the characters belong to the message.
    return std::string(uri);
  }
  return std::nullopt;
}

// Reads the two arguments of a Response: a status code, then a dictionary of results. A first
// argument of another type counts as failed.
Choice answer_of(DBusMessage* response) {
  DBusMessageIter args;
  if (!dbus_message_iter_init(response, &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_UINT32)
    return {Choice::Kind::failed, {}};
  dbus_uint32_t code = 2;
  dbus_message_iter_get_basic(&args, &code);
  // 0: chosen; 1: cancelled by the user; anything else: the portal ended it another way.
  if (code == 1) return {Choice::Kind::cancelled, {}};
  if (code != 0) return {Choice::Kind::failed, {}};
  std::optional<std::filesystem::path> folder;
  if (dbus_message_iter_next(&args)) {
    if (const auto uri = first_uri(&args)) folder = file_uri_path(*uri);
  }
  // A code of 0 without a usable local folder is reported as cancelled, not as failed.
  if (!folder) return {Choice::Kind::cancelled, {}};
  return {Choice::Kind::chosen, std::move(*folder)};
}

}  // namespace

std::optional<std::filesystem::path> file_uri_path(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = uri[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  const auto slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path;
  for (std::size_t i = slash; i < uri.size(); ++i) {
    char c = uri[i];
    // Tested before decoding, so a raw '?' or '#' ends the path while "%3F" puts a literal '?'
    // into it.
    if (c == '?' || c == '#') break;
    if (c == '%') {
      // Exactly two hex digits (from_chars takes no sign or prefix for an unsigned number).
      if (i + 2 >= uri.size()) return std::nullopt;
      unsigned byte = 0;
      const char* digits = uri.data() + i + 1;
      const auto [end, ec] = std::from_chars(digits, digits + 2, byte, 16);
      // For "%4G" from_chars succeeds after one digit, so the end pointer has to be checked as
      // well as the error code.
      if (ec != std::errc{} || end != digits + 2) return std::nullopt;
      c = static_cast<char>(byte);
      // Skips the two digits; the loop's own step skips the '%'.
      i += 2;
    }
    // Catches a raw NUL as well as a decoded "%00", which would cut the path short in C file
    // calls.
    if (c == '\0') return std::nullopt;
    path += c;
  }
  return std::filesystem::path(path);
}

// Reads the chooser's "version" property, which shows no dialog. The timeout covers the property
// call, not the connecting before it. Version 3 gives true, 2 gives false, and failures along the
// way give false.
bool folder_chooser_answers(const std::string& address, int timeout_ms) {
  const Connection c = connect(address);
  if (!c) return false;
  const Message get(dbus_message_new_method_call(kService, kObject, "org.freedesktop.DBus.Properties", "Get"));
  if (!get) return false;
  const char* interface = kChooser;
  const char* property = "version";
  dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
  const Message reply = call(c.get(), get.get(), timeout_ms);
  if (!reply) return false;
  DBusMessageIter args, value;
  if (!dbus_message_iter_init(reply.get(), &args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT)
    return false;
  dbus_message_iter_recurse(&args, &value);
  if (dbus_message_iter_get_arg_type(&value) != DBUS_TYPE_UINT32) return false;
  dbus_uint32_t version = 0;
  dbus_message_iter_get_basic(&value, &version);
  return version >= kFolderVersion;
}

Choice choose_folder(const std::string& address, const std::string& title, const std::filesystem::path& start) {
  const Connection c = connect(address);
  if (!c) return {};
  // The token and the connection's own name make the request object's path, so the answer can
  // be watched for before it is asked; every call has a connection of its own.
  const std::string token = "openbv";
  std::string path = request_path(c.get(), token);
  if (!watch(c.get(), path)) return {};

  const Message open(dbus_message_new_method_call(kService, kObject, kChooser, "OpenFile"));
  if (!open) return {};
  DBusMessageIter args, dict;
  const char* parent = "";
  const char* caption = title.c_str();
  dbus_message_iter_init_append(open.get(), &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &parent);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &caption);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
  const char* token_text = token.c_str();
  add_entry(&dict, "handle_token", DBUS_TYPE_STRING, "s", &token_text);
  // D-Bus booleans are 32 bits wide; the address of a C++ bool would make libdbus read past it.
  const dbus_bool_t yes = TRUE;
  add_entry(&dict, "directory", DBUS_TYPE_BOOLEAN, "b", &yes);
  add_entry(&dict, "modal", DBUS_TYPE_BOOLEAN, "b", &yes);
  if (!start.empty()) add_folder(&dict, start.string());
  dbus_message_iter_close_container(&args, &dict);

  // This limit covers the reply that carries the request handle, not the time the user spends in
  // the dialog.
  const Message reply = call(c.get(), open.get(), kAnswerMs * 5);
  if (!reply) return {};
  const char* handle = nullptr;
  {
    Error error;
    if (!dbus_message_get_args(reply.get(), &error.e, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID)) return {};
  }
  // Older portals name the request object themselves.
  if (path != handle) {
    path = handle;
    if (!watch(c.get(), path)) return {};
  }
  // The user may take as long as they like; a bus that closes ends the wait.
  for (;;) {
    while (DBusMessage* raw = dbus_connection_pop_message(c.get())) {
      // A popped message belongs to the caller, so it is wrapped at once and released on each
      // pass. Signals that are not the awaited Response are dropped.
      const Message message(raw);
      if (dbus_message_is_signal(raw, kRequest, "Response") && dbus_message_get_path(raw) &&
          path == dbus_message_get_path(raw))
        return answer_of(raw);
    }
    // Sleeps until there is traffic, and returns false once the connection is closed. The queue is
    // drained first, since a Response that came in during the blocking call is already waiting
    // there.
    if (!dbus_connection_read_write(c.get(), -1)) return {};
  }
}

}  // namespace bv_engine::portal
