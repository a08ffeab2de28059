// The player's own files in the user data directory, and the text form of every file the
// program writes there.
//
// The text form is the RON user-file form (record names, four spaces, bare optional values)
// with a one-line header comment after the extension line:
//
//   #![enable(implicit_some)]
//   // OpenBV players.
//   PlayersFile(
//       last_selection: 0,
//       players: [
//           PlayerRecord(
//               name: "Rook",
//           ),
//       ],
//   )
//
// `load` reads "players.ron", "progress.ron", "hiscores.ron" and "settings.ron" through a
// `SaveStore`. A file that is present is read; a file that is absent is converted once from the
// old game's scripts it replaces (when any is present) and the converted text is written under
// the new name; a file that cannot be read becomes a warning and its default is used. A damaged
// file is never replaced by a conversion; `store_file` moves it aside before the first save over
// it. Nothing here stops the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/data/record.hpp>
#include <bv_assets/data/ron.hpp>
#include <bv_base/user_file.hpp>

#include "bv_shell/hiscores.hpp"
#include "bv_shell/players.hpp"
#include "bv_shell/progress.hpp"
#include "bv_shell/settings.hpp"

namespace bv_shell::save {

// The printed text with the header inserted: after the first line when that line starts with
// "#![" (the extension line), else first; "// " + header, and a final line feed.
std::string with_header(std::string_view printed, std::string_view header);

// A user-file record as text. A print that fails (only a value nested deeper than the writer
// takes) is an error: the caller keeps the file it has instead of writing an empty one.
template <class T>
[[nodiscard]] tl::expected<std::string, std::string> pretty(const T& value,
                                                            std::string_view header) {
  auto printed =
      bv_assets::data::ron::write(value, bv_assets::data::ron::WriteOptions::user_file());
  if (!printed) return tl::unexpected(std::move(printed.error()));
  return with_header(*printed, header);
}

// --- the file formats ----------------------------------------------------------------------

// "players.ron". Every field may be missing when read.
struct PlayersFile {
  std::uint64_t last_selection = 0;
  std::vector<players::PlayerRecord> players;

  static constexpr std::string_view record_name = "PlayersFile";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = PlayersFile;
    return FieldList{field("last_selection", &R::last_selection),
                      field("players", &R::players, always)};
  }
  // The records of the profiles: kill/death and game texts that are not whole counts (see
  // `count`) are left out.
  static PlayersFile of(const players::Players& profiles);
  bool operator==(const PlayersFile&) const = default;
};

// "hiscores.ron": the rows, best first.
struct HiScoresFile {
  std::vector<hiscores::HiScore> entries;

  static constexpr std::string_view record_name = "HiScoresFile";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return FieldList{field("entries", &HiScoresFile::entries, always)};
  }
  bool operator==(const HiScoresFile&) const = default;
};

inline constexpr std::string_view kPlayersHeader = "OpenBV players.";
inline constexpr std::string_view kHiScoresHeader = "OpenBV solo high scores.";

[[nodiscard]] tl::expected<std::string, std::string> save_players_text(
    const players::Players& profiles);
[[nodiscard]] tl::expected<std::string, std::string> save_hiscores_text(
    const hiscores::HiScores& table);
[[nodiscard]] tl::expected<std::string, std::string> save_progress_text(
    const progress::Progress& progress);

// The profiles of a "players.ron" text (selection limited, unused slots emptied), or the
// reader's error.
[[nodiscard]] tl::expected<players::Players, std::string> read_players(std::string_view text);

// The table of a "hiscores.ron" text, or the reader's error when the text is no such file. A
// file of exactly ten good rows keeps them in file order. Bad rows are skipped and the good ones
// kept, best first and at most ten; each such repair adds a text to `notes`.
[[nodiscard]] tl::expected<hiscores::HiScores, std::string> read_hiscores(
    std::string_view text, std::vector<std::string>& notes);

// A whole count 0 to 4294967295 of an old statistics text, only when the text is exactly the
// number's legacy form: "12" and "1e+006" read, " 12", "012", "12.0", "+12", "-0" do not.
std::optional<std::uint32_t> count(std::string_view text);

// --- storage -------------------------------------------------------------------------------

// Where the user files are kept. Names are relative paths with "/" ("players.ron",
// "game/client/prefs.cs").
class SaveStore {
 public:
  virtual ~SaveStore() = default;
  // The whole file; nothing when it does not exist or cannot be read.
  virtual std::optional<std::string> read(std::string_view name) = 0;
  // Writes the file (or creates it, as the store allows); the error's display text.
  [[nodiscard]] virtual tl::expected<void, std::string> write(std::string_view name,
                                                              std::string_view text) = 0;
  // Moves a damaged file aside to the first free name of "<name>.bad", "<name>.bad.1", ...
  // (never over another file): the new name.
  [[nodiscard]] virtual tl::expected<std::string, std::string> move_aside(std::string_view name) = 0;
};

// A folder on disk: files are replaced atomically (settings.ron, which holds the server
// password, with mode 0600) and damaged files moved aside by the base layer's helpers. Names
// with "..", ":", "\", NUL, an empty component or a leading "/" are refused.
class FolderStore : public SaveStore {
 public:
  explicit FolderStore(std::filesystem::path root) : root_(std::move(root)) {}

  std::optional<std::string> read(std::string_view name) override;
  [[nodiscard]] tl::expected<void, std::string> write(std::string_view name,
                                                      std::string_view text) override;
  [[nodiscard]] tl::expected<std::string, std::string> move_aside(std::string_view name) override;

 private:
  std::filesystem::path root_;
};

// --- loading -------------------------------------------------------------------------------

struct Imported {
  std::vector<std::string> sources;  // the old scripts that were present and converted
  std::string target;                // the file written
  bool operator==(const Imported&) const = default;
};

struct LoadReport {
  std::vector<Imported> imported;
  std::vector<std::string> warnings;  // "<file>: <what went wrong>", in the order handled
  // Files that were present but did not load whole; each is moved aside by the first
  // `store_file` over it.
  std::vector<std::string> damaged;
  bool operator==(const LoadReport&) const = default;
};

struct LoadedSaves {
  players::Players players;
  progress::Progress progress;
  hiscores::HiScores hiscores;
  std::optional<settings::Settings> settings;  // none when absent with nothing to convert, or unreadable
  LoadReport report;
};

// Loads all four files with one fresh report.
LoadedSaves load(SaveStore& store);
// "players.ron", then "progress.ron".
std::pair<players::Players, progress::Progress> load_players(SaveStore& store, LoadReport& report);
hiscores::HiScores load_hiscores(SaveStore& store, LoadReport& report);
std::optional<settings::Settings> load_settings(SaveStore& store, LoadReport& report);

// Writes a user file through the store. When the load found that file damaged, it is first
// moved aside (the move logged through `log`, the name taken off report.damaged); when it cannot
// be moved, nothing is written and the error says so.
[[nodiscard]] tl::expected<void, std::string> store_file(SaveStore& store, LoadReport& report,
                                                         std::string_view name,
                                                         std::string_view text,
                                                         const bv_base::user_file::LogSink& log);

}  // namespace bv_shell::save
