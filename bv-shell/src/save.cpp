/*
 * Loads and stores the user's players, progress, high scores and settings as RON files, importing
 * the old scripts where no new file can be read. load calls one loader per group of files, and
 * these go through load_one, which reads through a SaveStore and collects warnings, imports and
 * damaged names in one LoadReport. That report has to be kept for later saves: store_file looks in
 * it to move a damaged file aside before writing the new one. FolderStore is the store on disk and
 * checks each name before it touches a path.
 */
#include "bv_shell/save.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_base/legacy.hpp>

#include "bv_shell/legacy.hpp"
#include "plain_number.hpp"

namespace bv_shell::save {

namespace ron = bv_assets::data::ron;

namespace {

// A row of "hiscores.ron" read on its own: a bad row is kept as its error, not the whole file.
struct LenientRow {
  // Set when the row could be read; otherwise `error` holds the reason.
  std::optional<hiscores::HiScore> row;
  std::string error;
};

// "hiscores.ron" as read: the rows one by one.
struct HiScoresFileIn {
  std::vector<LenientRow> entries;

  static constexpr std::string_view record_name = "HiScoresFile";
  // Unknown keys are skipped here even though read_hiscores passes strict options, so an
  // additional key beside `entries` does not cost the rows.
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return FieldList{field("entries", &HiScoresFileIn::entries)};
  }
};

}  // namespace
}  // namespace bv_shell::save

namespace bv_assets::data::ron {
template <>
struct Codec<bv_shell::save::LenientRow> {
  // Reads the row with a separate probe reader, whose message becomes the row's error. It returns
  // true even for a bad row, because false would make the read of the whole list fail and lose the
  // good rows too.
  static bool read(const Node& n, bv_shell::save::LenientRow& out, Reader& r) {
    Reader probe = r.probe();
    bv_shell::hiscores::HiScore row;
    if (Codec<bv_shell::hiscores::HiScore>::read(n, row, probe)) {
      out.row = std::move(row);
    } else {
      out.error = probe.message();
    }
    return true;
  }
  static void write(Writer& w, const bv_shell::save::LenientRow& v) {
    if (v.row) Codec<bv_shell::hiscores::HiScore>::write(w, *v.row);
  }
};
}  // namespace bv_assets::data::ron

namespace bv_shell::save {

// Puts the header in as a comment line. A leading "#![...]" attribute line stays first and the
// header follows it; in other text the header comes first.
std::string with_header(std::string_view printed, std::string_view header) {
  std::string out;
  // The 5 extra characters are the "// " and the two line breaks.
  out.reserve(printed.size() + header.size() + 5);
  const auto nl = printed.find('\n');
  if (nl != std::string_view::npos && nl >= 3 && printed.starts_with("#![")) {
    out.append(printed.substr(0, nl + 1));
    printed.remove_prefix(nl + 1);
  }
  out += "// ";
  out += header;
  out += '\n';
  out += printed;
  out += '\n';
  return out;
}

// --- formats ---------------------------------------------------------------------------------

std::optional<std::uint32_t> count(std::string_view text) {
  const auto v = detail::plain_float(bv_base::utf8::trim(text));
  // The range check has to precede the cast below, since casting a double outside the target's
  // range is undefined behaviour in C++.
  if (!v || std::isnan(*v) || *v < 0 || *v > 4294967295.0 || std::trunc(*v) != *v) {
    return std::nullopt;
  }
  const auto n = static_cast<std::uint32_t>(*v);
  if (bv_base::legacy::f32_str(n) != text) return std::nullopt;
  return n;
}

PlayersFile PlayersFile::of(const players::Players& profiles) {
  PlayersFile file;
  file.last_selection = profiles.last_selection();
  for (std::size_t i = 0; i < profiles.count(); ++i) {
    players::PlayerRecord record;
    record.name = profiles.name(i);
    const std::string kd = profiles.combat_data(i);
    const auto space = kd.find(' ');
    // Exactly one space is required: "12 5" gives 12 kills and 5 deaths, while "12" or "12 5 1"
    // leaves both unset.
    if (space != std::string::npos && kd.find(' ', space + 1) == std::string::npos) {
      const auto kills = count(std::string_view(kd).substr(0, space));
      const auto deaths = count(std::string_view(kd).substr(space + 1));
      // Both numbers are set or neither, so a record never holds half a pair.
      if (kills && deaths) {
        record.kills = kills;
        record.deaths = deaths;
      }
    }
    record.games = count(profiles.combat_exp(i));
    record.solo_best = profiles.solo_best(i);
    file.players.push_back(std::move(record));
  }
  return file;
}

tl::expected<std::string, std::string> save_players_text(const players::Players& profiles) {
  return pretty(PlayersFile::of(profiles), kPlayersHeader);
}

tl::expected<std::string, std::string> save_hiscores_text(const hiscores::HiScores& table) {
  return pretty(HiScoresFile{table.rows()}, kHiScoresHeader);
}

tl::expected<std::string, std::string> save_progress_text(const progress::Progress& progress) {
  return pretty(progress, progress::kHeader);
}

tl::expected<players::Players, std::string> read_players(std::string_view text) {
  auto file = ron::read<PlayersFile>(text, ron::ReadOptions::strict());
  if (!file) return tl::unexpected(std::move(file.error()));
  auto profiles = players::Players::from_records(file->last_selection, file->players);
  profiles.prepare_save();
  return profiles;
}

// Fails only when the file as a whole cannot be read. Lesser damage is repaired and described in
// `notes`; load_one takes a non-empty `notes` as the sign of a damaged file, so each repair has to
// leave a note.
tl::expected<hiscores::HiScores, std::string> read_hiscores(std::string_view text,
                                                            std::vector<std::string>& notes) {
  auto file = ron::read<HiScoresFileIn>(text, ron::ReadOptions::strict());
  if (!file) return tl::unexpected(std::move(file.error()));
  std::vector<hiscores::HiScore> rows;
  bool repaired = false;
  for (std::size_t i = 0; i < file->entries.size(); ++i) {
    auto& entry = file->entries[i];
    if (entry.row) {
      rows.push_back(std::move(*entry.row));
    } else {
      // Rows are numbered from 1 in the message.
      notes.push_back(fmt::format("row {} skipped: {}", i + 1, entry.error));
      repaired = true;
    }
  }
  // An empty list is a table not filled yet; any other count than ten is a damaged file whose
  // rows are kept rather than replaced by the default rows.
  if (rows.size() != hiscores::kRows && !(rows.empty() && !repaired)) {
    notes.push_back(fmt::format("{} rows instead of {}; the best {} kept", rows.size(),
                                hiscores::kRows, std::min(rows.size(), hiscores::kRows)));
    repaired = true;
  }
  // The sort must come before the cut, or the cut could drop a better score. It is stable, so
  // equal scores keep their file order. An undamaged file is not sorted here.
  if (repaired) {
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.score > b.score; });
    if (rows.size() > hiscores::kRows) rows.resize(hiscores::kRows);
  }
  return hiscores::HiScores(std::move(rows));
}

// --- storage -------------------------------------------------------------------------------

namespace {

// Accepts only relative names with '/' between the parts, such as "game/client/players.cs". An
// empty, "." or ".." part is refused, so the name cannot climb out of the root folder; "a//b" and
// "a/" fail by their empty part.
bool safe_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  // The length 3 is given explicitly because the set contains a NUL character, at which a plain C
  // string would end.
  if (name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return false;
  for (std::string_view rest = name;;) {
    const auto slash = rest.find('/');
    const auto part = rest.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

std::string refused(std::string_view name) {
  return fmt::format("{}: not a user file name", bv_base::text::quoted(name));
}

}  // namespace

// A refused name, a missing file and one that cannot be opened all give none, so the caller cannot
// tell them apart.
std::optional<std::string> FolderStore::read(std::string_view name) {
  if (!safe_name(name)) return std::nullopt;
  // Binary mode keeps the bytes as they are, without line-end translation.
  std::ifstream in(root_ / std::filesystem::path(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

tl::expected<void, std::string> FolderStore::write(std::string_view name, std::string_view text) {
  if (!safe_name(name)) return tl::unexpected(refused(name));
  const auto path = root_ / std::filesystem::path(name);
  // The name may contain folders, so the parent folder has to exist before the file is written.
  if (auto made = bv_base::user_file::create_folder(path.parent_path(), bv_base::user_file::kUserFolder);
      !made) {
    return tl::unexpected(std::move(made.error()));
  }
  return bv_base::user_file::write_atomic(path, text, bv_base::user_file::kPrivateFile);
}

tl::expected<std::string, std::string> FolderStore::move_aside(std::string_view name) {
  if (!safe_name(name)) return tl::unexpected(refused(name));
  auto moved = bv_base::user_file::move_aside(root_ / std::filesystem::path(name));
  if (!moved) return tl::unexpected(std::move(moved.error()));
  // The new name is given relative to the root with '/' separators, the same form as the names
  // passed in.
  return moved->lexically_relative(root_).generic_string();
}

// Saves a file without losing a damaged predecessor. If that one cannot be moved aside, nothing is
// written and the name stays in `damaged`, so the next save tries the move again.
tl::expected<void, std::string> store_file(SaveStore& store, LoadReport& report,
                                           std::string_view name, std::string_view text,
                                           const bv_base::user_file::LogSink& log) {
  const auto damaged = std::find(report.damaged.begin(), report.damaged.end(), name);
  if (damaged != report.damaged.end()) {
    auto moved = store.move_aside(name);
    if (!moved) {
      return tl::unexpected(
          fmt::format("{}: not replaced, the damaged file could not be kept: {}", name, moved.error()));
    }
    if (log) log(fmt::format("moved the damaged file {} to {}", name, *moved));
    // Erased once the move has succeeded, even if the write then fails: the old file is already
    // aside, and a later save must not move its replacement.
    report.damaged.erase(damaged);
  }
  return store.write(name, text);
}

// --- loading -------------------------------------------------------------------------------

namespace {

// One user file: its name, the old scripts it replaces, and how it is read, converted from those
// scripts and written. The result is none where the file's default is to be used.
template <class T, class Read, class Convert, class Write>
std::optional<T> load_one(SaveStore& store, LoadReport& report, std::string_view name,
                          std::initializer_list<std::string_view> sources, Read read,
                          Convert convert, Write write) {
  // Once the new file can be read from the store, the old scripts are not consulted, even if its
  // content is unusable.
  if (const auto bytes = store.read(name)) {
    std::vector<std::string> notes;
    auto value = read(bv_base::utf8::lossy(*bytes), notes);
    for (const auto& note : notes) report.warnings.push_back(fmt::format("{}: {}", name, note));
    if (!value) report.warnings.push_back(fmt::format("{}: {}", name, value.error()));
    // A repaired value is returned and used, but its file still counts as damaged, so the original
    // is kept when the next save replaces it.
    if (!value || !notes.empty()) report.damaged.emplace_back(name);
    if (!value) return std::nullopt;
    return std::move(*value);
  }

  std::vector<std::string> texts;
  std::vector<std::string> present;
  for (const auto source : sources) {
    const auto bytes = store.read(source);
    // A missing script adds an empty text, so that texts[i] still belongs to the i-th source;
    // `convert` relies on these positions.
    texts.push_back(bytes ? bv_base::text::latin1(*bytes) : std::string());
    if (bytes) present.emplace_back(source);
  }
  if (present.empty()) return std::nullopt;

  T converted = convert(texts);
  const auto text = write(converted);
  // The import is written at once, so the next start finds the new file. A failed write only gives
  // a warning, and the converted value is still used for this session.
  auto written = text ? store.write(name, *text) : tl::unexpected(text.error());
  if (written) {
    report.imported.push_back({std::move(present), std::string(name)});
  } else {
    report.warnings.push_back(fmt::format("{}: {}", name, written.error()));
  }
  // The converted file loads as it will at the next start.
  if (text) {
    std::vector<std::string> notes;
    if (auto again = read(*text, notes)) return std::move(*again);
  }
  // Reached when the value could not be printed or its text could not be read back.
  return converted;
}

// Readers that have no notes.
template <class F>
auto plain(F f) {
  return [f](std::string_view text, std::vector<std::string>&) { return f(text); };
}

}  // namespace

// The two files are loaded independently: if one is damaged or missing, it falls back to its
// default and the other is still used.
std::pair<players::Players, progress::Progress> load_players(SaveStore& store, LoadReport& report) {
  auto profiles = load_one<players::Players>(
      store, report, "players.ron", {"game/client/players.cs"}, plain(read_players),
      [](const auto& texts) { return players::Players::from_legacy(texts[0]); },
      save_players_text);
  auto progress = load_one<progress::Progress>(
      store, report, "progress.ron", {"game/client/progress.cs"},
      plain(progress::Progress::from_ron),
      [](const auto& texts) { return progress::Progress::from_legacy(texts[0]); },
      save_progress_text);
  return {profiles ? std::move(*profiles) : players::Players(),
          progress ? std::move(*progress) : progress::Progress()};
}

hiscores::HiScores load_hiscores(SaveStore& store, LoadReport& report) {
  auto table = load_one<hiscores::HiScores>(
      store, report, "hiscores.ron", {"game/client/hiscores.cs"}, read_hiscores,
      [](const auto& texts) { return hiscores::HiScores::from_legacy(texts[0]); },
      save_hiscores_text);
  return table ? std::move(*table) : hiscores::HiScores();
}

// None is passed on to the caller rather than replaced by default settings, unlike the other
// loaders.
std::optional<settings::Settings> load_settings(SaveStore& store, LoadReport& report) {
  return load_one<settings::Settings>(
      store, report, "settings.ron", {"game/client/prefs.cs", "game/server/prefs.cs"},
      plain(settings::Settings::from_ron),
      [](const auto& texts) {
        return settings::Settings::from_vars(legacy::import_prefs(texts[0], texts[1]));
      },
      [](const settings::Settings& s) { return s.to_ron(); });
}

LoadedSaves load(SaveStore& store) {
  LoadedSaves out;
  auto [profiles, progress] = load_players(store, out.report);
  out.players = std::move(profiles);
  out.progress = std::move(progress);
  out.hiscores = load_hiscores(store, out.report);
  out.settings = load_settings(store, out.report);
  return out;
}

}  // namespace bv_shell::save
