// Saving user files (settings, players, scores, progress, ban lists) so that a crash or a full
// disk never leaves a half-written file, and keeping a damaged file aside for the user.
//
// Errors come back as text that names the path and the system's reason.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace bv_base::user_file {

// Modes for the files and the folders the program creates, set exactly (the umask does not
// apply). The user data folder holds passwords, logs with addresses, ban lists: it and everything
// in it are its owner's alone.
inline constexpr mode_t kPrivateFile = 0600;  // every user file
inline constexpr mode_t kSharedFile = 0644;   // files written outside the user data folder
inline constexpr mode_t kUserFolder = 0700;   // the user data folder and the folders in it

// Replaces the file at `path` with `bytes`, all or nothing: the bytes go to a new temporary file
// in the same folder, which is given exactly `mode` (the umask does not apply), flushed to disk
// and renamed over `path`; then the folder itself is flushed. A failure up to the rename leaves
// the old file as it was and removes the temporary file. A failure to flush the folder is
// reported too: the new content is in place then, but might not survive a power cut.
[[nodiscard]] tl::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::string_view bytes,
                                             mode_t mode);

// Removes the temporary files that write_atomic leaves behind when the program is killed in
// the middle of a save (".<name>.tmp-" and six more characters) from `folder` and the folders
// below it, apart from the top-level folders named in `skip_top` (links are not followed);
// other files stay. Returns how many were removed.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     std::initializer_list<std::string_view> skip_top = {});

// Creates the folder `path`, and any missing parents, each new one with `mode` exactly. A folder
// that exists already is left as it is; any other file there is an error.
[[nodiscard]] tl::expected<void, std::string> create_folder(const std::filesystem::path& path, mode_t mode);

// Receives one line for the user's log.
using LogSink = std::function<void(std::string_view)>;

// Moves a damaged file aside to the first free name of "<path>.bad", "<path>.bad.1",
// "<path>.bad.2", ... (never over an existing file), says so through `log` when one is given,
// and returns the new path.
[[nodiscard]] tl::expected<std::filesystem::path, std::string> move_aside(const std::filesystem::path& path,
                                                            const LogSink& log = {});

}  // namespace bv_base::user_file
