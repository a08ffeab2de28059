// The shell: what the menus and the solo campaign keep between games (preferences, local
// players, high scores, campaign progress, the solo run, loading texts, a pending message box,
// the campaign and mission lists, request flags for the menu bridge), the functions that load
// and save it through the game file system, the launches of local, hosted and joined games, the
// solo campaign, and the screen changes made on behalf of the client and the menus.
//
// The shell is the engine host's shell part. The rules server, the client glue and the network
// session are reached through `Link`, which the engine's glue implements; every function runs
// on the engine thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include <bv_shell/catalog.hpp>
#include <bv_shell/hiscores.hpp>
#include <bv_shell/players.hpp>
#include <bv_shell/prefs.hpp>
#include <bv_shell/progress.hpp>
#include <bv_shell/save.hpp>
#include <bv_shell/solo.hpp>
#include <bv_shell/vars.hpp>

#include "bv_engine/files/fs.hpp"
#include "bv_engine/host/host.hpp"
#include "bv_engine/logging/log.hpp"

namespace bv_engine::shell {

using bv_shell::vars::VarValue;

struct LoadingInfo {
  std::string title;
  std::string text;
  float progress = 0.0f;
};

// The pending message box. Kinds 0 and 1: a yes/no question; 2: a note; 4: a connection
// error. `leave_on_no`: the action taken on "no" or when a note is dismissed (1 leaves the game).
struct ShellMessage {
  std::string text;
  std::uint8_t kind = 0;
  std::uint8_t leave_on_no = 0;
};

// The solo values of the local player's record in the rules server; each may be unset.
struct SoloRecord {
  std::optional<double> solo_score;
  std::optional<std::int32_t> lives, bronze, silver, gold, brains, brains_total, bonus_paid,
      bosses;
  std::optional<double> level_score;
};

// The tank scales of one campaign level, as the rules server applies them.
struct LevelScales {
  float damage_scale = 0.0f;
  float armor_scale = 0.0f;
  float fire_scale = 0.0f;
  bool operator==(const LevelScales&) const = default;
};
LevelScales level_scales(const bv_shell::solo::SpLevel& level);

// The level the rules server is to load next: the mission file, the level itself (the server
// glue builds its level record from it), the run's index and count of levels advanced.
struct NextSoloMission {
  std::string path;
  bv_shell::solo::SpLevel level;
  std::uint32_t index = 0;
  std::uint32_t advanced = 0;
};

// The rules-server slot, the client glue and the network facade as the shell uses them. The
// null form has no rules server in its slot, no connection and does nothing.
class Link {
 public:
  virtual ~Link() = default;
  // --- the rules server (its slot and the state the shell touches directly) ---------------
  // A rules server is in the slot (not taken out for a call).
  virtual bool server_in_slot() { return false; }
  virtual bool campaign() { return false; }
  virtual void set_campaign(bool) {}
  virtual void set_target_practice(bool) {}
  virtual void clear_rotation() {}
  virtual void set_ai_control(bool) {}
  virtual std::pair<bool, bool> listen_flags() { return {false, false}; }
  // The server's multiplayer setting: unset, false or true.
  virtual std::optional<bool> multiplayer() { return std::nullopt; }
  // The campaign position: level index and count of levels advanced, each when set.
  virtual std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>
  campaign_position() {
    return {};
  }
  // Guarded calls into the rules server.
  virtual void create_server(std::string_view /*mission*/) {}
  virtual void launch_listen(std::string_view /*mission*/, bool, bool) {}
  virtual void launch_campaign() {}
  virtual void launch_target_practice() {}
  virtual void next_round() {}
  virtual void apply_solo_scales(const LevelScales&) {}
  // --- the local player --------------------------------------------------------------------
  // The local connection's client end is mapped to a client of the rules server.
  virtual bool local_mapped() { return false; }
  // The local connection has both ends and its client end is still a live connection.
  virtual bool local_live() { return false; }
  // A copy of the local player's record; none without one.
  virtual std::optional<SoloRecord> local_record() { return std::nullopt; }
  // Changes the local player's record in place (nothing without one).
  virtual void with_local_record(const std::function<void(SoloRecord&)>&) {}
  // --- the network facade ------------------------------------------------------------------
  virtual void connect_local(std::string_view /*name*/, std::string_view /*team*/,
                             std::string_view /*tank*/) {}
  virtual void connect_to(std::string_view /*address*/, std::string_view /*password*/,
                          std::string_view /*name*/, std::string_view /*team*/) {}
  // --- the client glue ---------------------------------------------------------------------
  virtual void set_password(std::string_view) {}
  virtual void set_time_scale(const VarValue&) {}
  virtual std::uint8_t return_content() { return 255; }
  virtual void set_return_content(std::uint8_t) {}
  // Ends the client session.
  virtual void disconnect() {}
  // The lives text on the solo HUD, shown only when the glue's lives HUD is on.
  virtual void show_lives(std::string_view) {}
  virtual bool music() { return false; }
  // The client state is told the connection is gone; the map-list request is cleared.
  virtual void client_disconnected() {}
  virtual void switch_to_shell_resolution() {}
  // Declares the client's detail preferences of one level (0, 1 or 2).
  virtual void declare_detail(bv_shell::prefs::Prefs&, std::uint8_t /*level*/) {}
};

// Reads a mission file's catalogue metadata; none when it is not a readable mission.
using MetaReader =
    std::function<std::optional<bv_shell::catalog::MissionMeta>(const fs::GameFs&, std::string_view)>;
// Builds the campaign level table from the asset tree.
using LevelReader = std::function<std::vector<bv_shell::solo::SpLevel>(const fs::GameFs&)>;

class Shell final : public host::ShellSide {
 public:
  // Seeds the quick-play pick from the wall clock. Never fails.
  Shell();
  // The seed of a clock reading (seconds and nanoseconds since 1970): the low 32 bits of the
  // nanosecond count with the lowest bit set; 1 for a clock before 1970.
  static std::uint32_t seed_of(std::int64_t seconds, std::uint32_t nanos);

  void save_prefs(fs::GameFs& files, log::Logger& log) override;
  void solo_end_game(fs::GameFs& files, log::Logger& log, canvas::Canvas& screens, std::uint64_t now) override;

  std::optional<std::size_t> last_run_rank;
  bv_shell::players::Players players;
  bv_shell::hiscores::HiScores hiscores;
  bv_shell::progress::Progress progress;
  bv_shell::prefs::Prefs prefs;
  LoadingInfo loading;
  std::optional<std::vector<bv_shell::solo::SpLevel>> levels;
  std::optional<bv_shell::solo::SoloRun> run;
  std::optional<bv_shell::solo::Tally> tally;
  std::optional<ShellMessage> message;
  std::optional<std::vector<bv_shell::catalog::MissionInfo>> missions;
  std::map<std::string, std::string> mission_names;
  std::uint32_t seed = 1;
  bool solo_over = false;
  bool open_pause = false;
  bool open_help = false;
  bool open_vote = false;
  bool active = false;
  // No settings file was found at boot: the game window's video-card profile may fill in the
  // display settings (once, when the window's renderer is known).
  bool first_start = false;
  // On a first start, the settings as the boot's defaults left them, before the command line's
  // settings: a key that still holds its default value is the profile's to choose.
  bv_shell::prefs::Prefs start_defaults;

  std::unique_ptr<Link> link = std::make_unique<Link>();
  MetaReader read_meta;      // empty: no mission file is readable
  LevelReader read_levels;   // empty: no campaign
  // What the last load noted; damaged files named here are moved aside by their next save.
  bv_shell::save::LoadReport report;
};

// The host's shell; stops the program when the host was built without one.
Shell& of(const host::ShellPart& part);

// The shell's save store: the user data directory of the game file system.
class DataStore final : public bv_shell::save::SaveStore {
 public:
  explicit DataStore(fs::GameFs& files) : fs_(files) {}
  std::optional<std::string> read(std::string_view name) override;
  [[nodiscard]] tl::expected<void, std::string> write(std::string_view name, std::string_view text) override;
  // Copies the damaged file to the first free "<name>.bad", "<name>.bad.1", ...
  [[nodiscard]] tl::expected<std::string, std::string> move_aside(std::string_view name) override;

 private:
  fs::GameFs& fs_;
};

// --- settings and saves --------------------------------------------------------------------
// The save files are read from and written to the user data directory of the game file system;
// what a load or a save notes goes to the log.
// Writes one save file whole; a failure is logged ("saves: write NAME: WHY") and nothing else.
void write_save(Shell& shell, fs::GameFs& files, log::Logger& log, std::string_view name,
                std::string_view text);
// A printed save text through write_save; a print error is logged the same way.
void write_printed(Shell& shell, fs::GameFs& files, log::Logger& log, std::string_view name,
                   const tl::expected<std::string, std::string>& text);
void save_prefs(Shell& shell, fs::GameFs& files, log::Logger& log);
void load_players(Shell& shell, fs::GameFs& files, log::Logger& log);
// Loads settings.ron into the preferences; the error when the file is damaged (its defaults
// are kept then, and the file is named among the damaged ones).
std::optional<std::string> load_settings(Shell& shell, fs::GameFs& files, log::Logger& log);
// Merges a settings file (RON or a legacy preference script) named on the command line: a
// path of the game file system, else of the disk.
void apply_settings_file(Shell& shell, const fs::GameFs& files, log::Logger& log, std::string_view path);
// The preferences applied to the engine: detail, volumes, vsync and the video mode (the
// shell, the audio, the video fields, and the file system and log to save them).
void apply_engine_settings(Shell& shell, audio::Audio& sound, host::Video& video, fs::GameFs& files,
                           log::Logger& log);
void set_pref(Shell& shell, std::string_view key, std::string text);
void set_pref_val(Shell& shell, std::string_view key, VarValue value);
// One statistic of a local player ("cratio", "cmissions", ...), unscrambled; "---" when the
// player, the statistic or its scrambling is unknown.
std::string player_record(const Shell& shell, std::string_view player, std::string_view stat);
void log_report(log::Logger& log, const bv_shell::save::LoadReport& report);

// --- launches and the solo campaign --------------------------------------------------------
// The launches change the screen through the canvas at the game clock's `now`.
// The loading screen with fresh texts (the shell's own window only).
void show_loading(Shell& shell, canvas::Canvas& screens, std::uint64_t now);
void launch_local(Shell& shell, canvas::Canvas& screens, std::uint64_t now, std::string_view mission);
void host_game(Shell& shell, canvas::Canvas& screens, std::uint64_t now, std::string_view mission);
void start_solo_level(Shell& shell, canvas::Canvas& screens, std::uint64_t now);
void start_target_practice(Shell& shell, canvas::Canvas& screens, std::uint64_t now);
void join(Shell& shell, canvas::Canvas& screens, std::uint64_t now, std::string_view address,
          std::string_view password, std::string_view team);
// Starts a fresh run at `level` of the campaign's levels; false when there are none or the run
// cannot start there.
bool new_run_at(Shell& shell, const fs::GameFs& files, log::Logger& log, std::uint32_t level);
void continue_solo_run(Shell& shell, canvas::Canvas& screens, std::uint64_t now);
void apply_level_scales(Shell& shell);
void show_lives_hud(Shell& shell);
// The run's next level whose mission is in the game data (levels that are not are logged and
// skipped); the campaign progress is saved when it records the level reached.
std::optional<NextSoloMission> next_sp_mission(Shell& shell, fs::GameFs& files, log::Logger& log,
                                               bool restart);
void offer_high_score(Shell& shell, fs::GameFs& files, log::Logger& log, double score);
void pull_run(Shell& shell, bv_shell::solo::SoloRun& run);
// The record adjustments made through Link::with_local_record.
void push_run(SoloRecord& record, const bv_shell::solo::SoloRun& run);
void prepare_next_level(SoloRecord& record);
// Scores and saves the run of an active shell and shows the game-over screen.
void solo_end_game(Shell& shell, fs::GameFs& files, log::Logger& log, canvas::Canvas& screens, std::uint64_t now);
void end_solo_game(Shell& shell);
// Answers the pending message: a dropped connection stops the sounds and goes back to the
// screen it came from; a question disconnects or stays as `yes` and its kind say.
void answer_message(Shell& shell, audio::Audio& sound, canvas::Canvas& screens, std::uint64_t now, bool yes);

// --- screens and lists ---------------------------------------------------------------------
// The shell's screen changes through the canvas at the game clock's `now`.
void show(Shell& shell, canvas::Canvas& screens, std::uint64_t now, std::uint8_t id, std::string_view text);
void init_menu(Shell& shell, canvas::Canvas& screens, std::uint64_t now);
// Resets the time scale and raises the host's quit request.
void quit(Shell& shell, bool& quit_request);
// The in-game menu opens (the game pauses when local) and closes; the canvas's effects take the
// move map off the input and put it back.
void quit_show(Shell& shell, canvas::Canvas& screens);
void quit_hide(Shell& shell, canvas::Canvas& screens);
// The campaign levels, the mission list and a mission's name, read once through the game file
// system and kept; what cannot be read is logged.
std::optional<std::vector<bv_shell::solo::SpLevel>> levels(Shell& shell, const fs::GameFs& files,
                                                           log::Logger& log);
const std::vector<bv_shell::catalog::MissionInfo>& missions(Shell& shell, const fs::GameFs& files,
                                                           log::Logger& log);
std::string mission_name(Shell& shell, const fs::GameFs& files, log::Logger& log, std::string_view id);
// An unsigned decimal integer ("7", "+7", "00042") that fits 32 bits as an integer, any other
// number as a 32-bit float, anything else as the text.
VarValue literal(std::string_view text);

}  // namespace bv_engine::shell
