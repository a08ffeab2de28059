// The shell's state, its save files and the preferences applied to the engine.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <bv_assets/latin1.hpp>
#include <bv_base/convert.hpp>
#include <bv_base/fatal.hpp>
#include <bv_base/legacy.hpp>
#include <bv_shell/legacy.hpp>
#include <bv_shell/settings.hpp>

#include "bv_engine/shell/shell.hpp"
#include "bv_engine/host/video.hpp"

namespace bv_engine::shell {

namespace legacy = bv_base::legacy;

Shell::Shell() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Rounding down rather than toward zero keeps the remainder non-negative even before the epoch:
  // -0.5 s splits into -1 s and 500000000 ns, so the unsigned cast holds.
  const auto secs = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  seed = seed_of(secs.count(), static_cast<std::uint32_t>(nanos.count()));
}

// Keeps the low 32 bits of the time in nanoseconds and sets the lowest one, so the seed is odd and
// never 0. One second and 0 ns gives 1000000001; times before the epoch all give 1.
std::uint32_t Shell::seed_of(std::int64_t seconds, std::uint32_t nanos) {
  if (seconds < 0) return 1;
  const std::uint64_t total =
      static_cast<std::uint64_t>(seconds) * 1'000'000'000u + static_cast<std::uint64_t>(nanos);
  return static_cast<std::uint32_t>(total) | 1u;
}

// The shell:: qualifier is needed: inside the class the bare name would find this member instead
// of the free function. The same holds for solo_end_game below.
void Shell::save_prefs(fs::GameFs& files, log::Logger& log) { shell::save_prefs(*this, files, log); }

void Shell::solo_end_game(fs::GameFs& files, log::Logger& log, canvas::Canvas& screens, std::uint64_t now) {
  shell::solo_end_game(*this, files, log, screens, now);
}

// A missing shell is fatal here, so callers get a reference and need no null check of their own.
Shell& of(const host::ShellPart& part) {
  auto* shell = part.part();
  if (shell == nullptr) bv_base::fatal("the engine was built without its shell");
  return *shell;
}

std::optional<std::string> DataStore::read(std::string_view name) { return fs_.read_data(name); }

// Reduces the file system's result to success or its error text, the form the save code expects
// from a store.
tl::expected<void, std::string> DataStore::write(std::string_view name, std::string_view text) {
  auto written = fs_.write(name, text, false);
  if (!written) return tl::unexpected(std::move(written.error()));
  return {};
}

// Copies the file to a free backup name and returns that name. The original is not removed here,
// and on failure the error says whether reading, naming or writing went wrong.
tl::expected<std::string, std::string> DataStore::move_aside(std::string_view name) {
  auto bytes = fs_.read_data(name);
  if (!bytes) return tl::unexpected(fmt::format("{} cannot be read", name));
  std::string target = fmt::format("{}.bad", name);
  // Tries name.bad, then name.bad.1 up to name.bad.1000, and gives up when all are taken. A name
  // counts as free when nothing can be read under it.
  for (std::uint32_t i = 1; fs_.read_data(target).has_value(); ++i) {
    if (i > 1000) return tl::unexpected(fmt::format("no free backup name for {}", name));
    target = fmt::format("{}.bad.{}", name, i);
  }
  auto written = fs_.write(target, *bytes, false);
  if (!written) return tl::unexpected(std::move(written.error()));
  return target;
}

// Hands over shell.report, which carries the damaged files noted at load time. A failed write is
// only logged, so callers do not learn of it.
void write_save(Shell& shell, fs::GameFs& files, log::Logger& log, std::string_view name,
                std::string_view text) {
  DataStore store(files);
  auto done = bv_shell::save::store_file(store, shell.report, name, text,
                                         [&log](std::string_view line) { log.info(line); });
  if (!done) log.error(fmt::format("saves: write {}: {}", name, done.error()));
}

// When the text could not be produced, the error is logged and the existing file stays untouched.
void write_printed(Shell& shell, fs::GameFs& files, log::Logger& log, std::string_view name,
                   const tl::expected<std::string, std::string>& text) {
  if (!text) {
    log.error(fmt::format("saves: write {}: {}", name, text.error()));
    return;
  }
  write_save(shell, files, log, name, *text);
}

void save_prefs(Shell& shell, fs::GameFs& files, log::Logger& log) {
  write_printed(shell, files, log, "settings.ron", shell.prefs.settings().to_ron());
}

void log_report(log::Logger& log, const bv_shell::save::LoadReport& report) {
  for (const auto& imported : report.imported)
    log.info(fmt::format("saves: imported {} into {} (the old file stays as a backup)",
                              fmt::join(imported.sources, " + "), imported.target));
  for (const auto& warning : report.warnings) log.warn(fmt::format("saves: {}", warning));
}

namespace {

// Keeps the damaged files of a load so their next save moves them aside first.
void note_damaged(Shell& shell, const bv_shell::save::LoadReport& report) {
  // Appended rather than assigned, because load_players and load_settings each bring a report of
  // their own and the names from both must be kept.
  for (const auto& name : report.damaged) shell.report.damaged.push_back(name);
}

}  // namespace

void load_players(Shell& shell, fs::GameFs& files, log::Logger& log) {
  DataStore store(files);
  // Both loads fill this one report, so a single log and a single note cover players, progress and
  // high scores.
  bv_shell::save::LoadReport report;
  auto [players, progress] = bv_shell::save::load_players(store, report);
  auto hiscores = bv_shell::save::load_hiscores(store, report);
  log_report(log, report);
  note_damaged(shell, report);
  shell.players = std::move(players);
  shell.progress = std::move(progress);
  shell.hiscores = std::move(hiscores);
}

// Returns a text only when the settings file is damaged. Success and a missing file both return
// nothing; first_start tells them apart.
std::optional<std::string> load_settings(Shell& shell, fs::GameFs& files, log::Logger& log) {
  DataStore store(files);
  bv_shell::save::LoadReport report;
  auto settings = bv_shell::save::load_settings(store, report);
  log_report(log, report);
  note_damaged(shell, report);
  if (settings) {
    shell.prefs.merge(settings->to_vars());
    return std::nullopt;
  }
  if (report.damaged.empty()) {  // no file: the defaults
    shell.first_start = true;
    // Keeps a copy of the preferences as they stand at the first start, before later changes reach
    // them.
    shell.start_defaults = shell.prefs;
    return std::nullopt;
  }
  // The latest warning serves as the message, with a fixed text in case the load left none.
  return report.warnings.empty() ? std::string("settings.ron is damaged") : report.warnings.back();
}

// Looks in the game's files first and then takes the path as a plain one on disk. If neither can
// be read, the error is logged and the preferences stay as they are.
void apply_settings_file(Shell& shell, const fs::GameFs& files, log::Logger& log, std::string_view path) {
  auto bytes = files.read(path);
  if (!bytes) bytes = fs::read_file(std::filesystem::path(std::string(path)));
  if (!bytes) {
    log.error(fmt::format("Missing file: {}", path));
    return;
  }
  const std::string text = bv_assets::latin1(*bytes);
  auto settings = bv_shell::settings::Settings::from_ron(text);
  // Text that does not parse as current settings goes to the legacy parser, so a malformed file is
  // not reported here.
  shell.prefs.merge(settings ? settings->to_vars() : bv_shell::legacy::parse(text));
}

void apply_engine_settings(Shell& shell, audio::Audio& sound, host::Video& video, fs::GameFs& files,
                           log::Logger& log) {
  // declare_detail and set_mode are given shell.prefs itself, so the values below are read from a
  // copy that those calls cannot alter.
  const bv_shell::prefs::Prefs copy = shell.prefs;
  const double detail = copy.values().detail_applied;
  // Only exact levels pass. A value such as 1.5 is skipped instead of being cut to 1 by the cast.
  if (detail == 2.0 || detail == 1.0 || detail == 0.0)
    shell.link->declare_detail(shell.prefs, static_cast<std::uint8_t>(detail));
  sound.set_channel_volume(4, bv_base::convert::to_f32(copy.values().channel_gains[4]));
  sound.set_channel_volume(2, bv_base::convert::to_f32(copy.values().channel_gains[2]));
  sound.listener_f(1, bv_base::convert::to_f32(copy.values().master_gain));
  video.vsync = copy.vsync();
  video.video_changed = true;
  const auto size = copy.resolution();
  // Every mode other than windowed is passed to set_mode as full screen.
  const bool full = copy.window_mode() != bv_shell::prefs::WindowMode::windowed;
  constexpr std::uint32_t kMaxSide = video::kMaxSide;
  // The sides are capped while still unsigned, before they are narrowed to signed values.
  video::set_mode(video, shell.prefs,
                  static_cast<std::int32_t>(std::min<std::uint32_t>(size.width, kMaxSide)),
                  static_cast<std::int32_t>(std::min<std::uint32_t>(size.height, kMaxSide)), 32,
                  full ? 1 : 0);
  // Comes last and writes shell.prefs rather than the copy, so changes made to it by the calls
  // above are saved too.
  save_prefs(shell, files, log);
}

void set_pref(Shell& shell, std::string_view key, std::string text) {
  shell.prefs.set(key, std::move(text));
}

void set_pref_val(Shell& shell, std::string_view key, VarValue value) {
  shell.prefs.declare(key, std::move(value));
}

// The first slot whose name matches exactly wins. An unknown player gets no error, just what
// player_data returns for an empty key and text.
std::string player_record(const Shell& shell, std::string_view player, std::string_view stat) {
  // The profiles are kept by slot: the statistic of the slot that holds this name, scrambled
  // under that slot's key.
  const auto& players = shell.players;
  for (std::size_t slot = 0; slot < players.count(); ++slot) {
    if (players.name(slot) != player) continue;
    // The slot number follows the statistic directly: "score" in slot 2 is read from
    // "players.score2".
    const std::string stored = players.vars().get(fmt::format("players.{}{}", stat, slot));
    return bv_shell::players::player_data(bv_shell::players::slot_key(slot), stored);
  }
  return bv_shell::players::player_data("", "");
}

// Picks the type from the text's form: "42" becomes an Int, "1.5" a Float and "abc" stays a Str.
VarValue literal(std::string_view text) {
  // The standard number form over the whole text, "inf" and "nan" included; one leading "+"
  // is allowed.
  std::string_view body = text;
  // from_chars accepts no leading plus, so "+5" is read as "5". A lone "+", "++5" and "+-5" keep
  // theirs, fail to parse and stay text.
  if (body.size() > 1 && body[0] == '+' && body[1] != '+' && body[1] != '-') body.remove_prefix(1);
  double number = 0.0;
  const auto parsed = std::from_chars(body.data(), body.data() + body.size(), number);
  // The number must use up the whole text, so "12abc" is a string. Out of range still counts as a
  // number, which sends "1e999" on to the Float below.
  const bool is_number = !body.empty() && parsed.ptr == body.data() + body.size() &&
                         (parsed.ec == std::errc() || parsed.ec == std::errc::result_out_of_range);
  if (!is_number) return VarValue::Str(std::string(text));
  // Plain digits only: "-5" and "5.0" skip this branch and become Floats.
  if (body.find_first_not_of("0123456789") == std::string_view::npos) {
    std::uint64_t value = 0;
    const auto whole = std::from_chars(body.data(), body.data() + body.size(), value);
    // 2147483647 is the largest Int and 4294967295 the largest value kept as digits; 5000000000
    // falls through and becomes a Float.
    if (whole.ec == std::errc() && value <= std::numeric_limits<std::uint32_t>::max()) {
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return VarValue::Int(static_cast<std::int32_t>(value));
      // A preference integer is signed: a larger whole number keeps its exact decimal text.
      return VarValue::Str(std::to_string(value));
    }
  }
  return VarValue::Float(legacy::atof_f32(text));
}

}  // namespace bv_engine::shell
