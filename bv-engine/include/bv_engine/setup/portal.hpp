// The desktop portal's file chooser, asked over the session bus (libdbus) for a folder: the
// first choice of the setup screen's folder dialog, before zenity. Every call opens a private
// connection to the bus at the address given and closes it again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bv_engine::portal {

// How long a question to the portal may take before the portal counts as absent; the first
// question may start the portal service.
inline constexpr int kAnswerMs = 2000;

// Whether a portal on the bus at `address` answers, within `timeout_ms`, that its file chooser
// picks folders (version 3 or later). False for a bus that cannot be reached or has no portal.
bool folder_chooser_answers(const std::string& address, int timeout_ms = kAnswerMs);

// What the portal's folder chooser gave.
struct Choice {
  enum class Kind { chosen, cancelled, failed };
  Kind kind = Kind::failed;
  std::filesystem::path folder;  // when chosen
};

// Shows the portal's folder chooser titled `title`, opening in `start` when that is not empty,
// and waits for the user's answer. `failed` when the bus or the portal cannot show it (another
// dialog may then be tried); a chosen folder that is no local path counts as cancelled.
Choice choose_folder(const std::string& address, const std::string& title, const std::filesystem::path& start);

// The local path of a "file:" URI ("file:///a/b%20c", "file://localhost/a"), its %-escapes
// decoded; none for another scheme, another host, a relative path, a bad escape or a NUL.
std::optional<std::filesystem::path> file_uri_path(std::string_view uri);

}  // namespace bv_engine::portal
