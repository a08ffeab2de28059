// The menus' one road to the rest of the game: the MenuBackend interface and the plain records
// that cross it. The engine implements the interface afresh for every menu frame; the menus ask
// it for every list and value they show and call it for every change they make. Nothing a menu
// receives stays valid after the frame except what it copies into its MenuState.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <bv_base/window_mode.hpp>

#include "bv_gui/texture.hpp"
#include "bv_menu/gui_port.hpp"

namespace bv_menu::backend {

enum class Team : std::uint8_t { Auto = 0, Green = 1, Blue = 2 };
const char* name(Team team) noexcept;
enum class BotSkill : std::uint8_t { Bronze = 0, Silver = 1, Gold = 2 };

// Menu sounds; each name is the sound definition the engine plays for it.
enum class UiSound : std::uint8_t {
  AudioButtonOver = 0,
  AudioButtonDown = 1,
  SPCount1 = 2,
  SPCount2 = 3,
  SPBonus = 4,
  SPSurvival = 5,
  SPExtra = 6,
};
// The sound definition's name, "AudioButtonOver" for AudioButtonOver.
const char* name(UiSound sound) noexcept;

// The icons of the solo tally.
enum class TallyKind : std::uint8_t { Bronze, Silver, Gold, Brain };

// A menu picture key; bv_menu::art gives each its file.
struct Art {
  struct Mission {
    std::string id;
    friend auto operator<=>(const Mission&, const Mission&) = default;
  };
  // The mission's picture blurred once for the main menu's backdrop (`art::backdrop_blur`).
  struct MissionBackdrop {
    std::string id;
    friend auto operator<=>(const MissionBackdrop&, const MissionBackdrop&) = default;
  };
  struct Slide {
    std::uint32_t number = 0;  // the tutorial's slides are 1 to 8
    friend auto operator<=>(const Slide&, const Slide&) = default;
  };
  struct SlideBackdrop {
    friend auto operator<=>(const SlideBackdrop&, const SlideBackdrop&) = default;
  };
  struct TallyIcon {
    TallyKind kind = TallyKind::Bronze;
    friend auto operator<=>(const TallyIcon&, const TallyIcon&) = default;
  };
  struct Life {
    friend auto operator<=>(const Life&, const Life&) = default;
  };

  std::variant<Mission, Slide, SlideBackdrop, TallyIcon, Life, MissionBackdrop> key;

  friend bool operator==(const Art&, const Art&) = default;
  friend bool operator<(const Art& a, const Art& b) { return a.key < b.key; }
};

// The key as debug text: the variant's name with its value in parentheses, "Slide(3)",
// "Mission(\"m01\")", "TallyIcon(Gold)", "Life".
std::string debug_text(const Art& art);

// One bot of a custom or hosted game. `tank` indexes MenuBackend::tanks.
struct BotSetup {
  std::string name;
  BotSkill skill = BotSkill::Bronze;
  std::size_t tank = 0;
  Team team = Team::Auto;
  friend bool operator==(const BotSetup&, const BotSetup&) = default;
};

struct CustomGame {
  std::string mission;       // mission id
  std::uint32_t mode = 0;    // an id of MenuBackend::game_modes
  std::vector<BotSetup> bots;
  std::size_t player_tank = 0;
  Team player_team = Team::Auto;
  std::uint32_t minutes = 0;  // round length
  bool replace_bots = false;  // bots leave as players join
  friend bool operator==(const CustomGame&, const CustomGame&) = default;
};

struct HostGame {
  CustomGame game;
  std::string name;  // server name
  std::uint32_t max_players = 0;
  std::string password;  // empty for none; debug_text never shows it
  std::uint16_t port = 0;
  bool port_mapping = false;
  bool is_public = false;  // "public": announce to the master servers
  std::vector<std::string> rotation;  // mission ids
  bool rotation_random = false;
  friend bool operator==(const HostGame&, const HostGame&) = default;
};

std::string debug_text(const CustomGame& game);
// The record as debug text with the password left out: "password: <set>" or "password: <none>".
std::string debug_text(const HostGame& host);

struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// The options the Options screen edits; each field is one setting, read and written through its
// row of the engine's settings table.
struct MenuSettings {
  DisplayMode resolution;
  float master_volume = 0.0f;
  float music_volume = 0.0f;
  float sound_volume = 0.0f;
  float mouse_sensitivity = 0.0f;
  float bloom = 0.0f;
  float normal_strength = 0.0f;
  float dynamic_light_strength = 0.0f;
  float hud_scale = 0.0f;
  float ao_strength = 0.0f;
  std::int32_t max_fps = 0;  // 0 the monitor's rate, below 0 unlimited
  std::uint8_t detail_level = 0;  // 0 low .. 2 high
  std::uint8_t aim_mode = 0;      // 0 classic, 1 camera
  std::uint8_t shadows = 0;       // 0 classic, 1 soft, 2 high
  bv_base::WindowMode window_mode = bv_base::WindowMode::windowed;
  std::uint8_t ssao = 0;          // 0 off, 1 low, 2 high
  bool vsync = false;
  bool invert_mouse = false;
  bool reverse_steering = false;
  bool glass_jar = false;
  bool hdr = false;
  bool normal_maps = false;
  bool show_fps = false;
  bool dynamic_lights = false;
  friend bool operator==(const MenuSettings&, const MenuSettings&) = default;
};

// A number the Options screen edits: its range, which its slider spans, and the value fresh
// settings give it. The engine takes both from its settings table.
struct NumberForm {
  float lo = 0.0f;
  float hi = 1.0f;
  float first = 0.0f;
  friend bool operator==(const NumberForm&, const NumberForm&) = default;
};

// The forms of the numbers on the Options screen's sliders.
struct OptionForms {
  NumberForm master_volume;
  NumberForm music_volume;
  NumberForm sound_volume;
  NumberForm mouse_sensitivity;
  NumberForm bloom;
  NumberForm dynamic_light_strength;
  NumberForm hud_scale;
  NumberForm ao_strength;
  friend bool operator==(const OptionForms&, const OptionForms&) = default;
};

// A hosted game's server values and round as fresh settings give them, which is also what a
// dedicated server starts with: the Host screen's first values when nothing is stored.
struct HostDefaults {
  std::uint32_t max_players = 0;
  std::uint16_t port = 0;
  bool port_mapping = false;
  bool is_public = false;
  std::uint32_t minutes = 0;  // round length
  std::uint32_t mode = 0;     // an id of MenuBackend::game_modes
  friend bool operator==(const HostDefaults&, const HostDefaults&) = default;
};

// A profile's four display texts.
struct PlayerInfo {
  std::string name;
  std::string combat_ratio;
  std::string combat_experience;
  std::string best_score;
  friend bool operator==(const PlayerInfo&, const PlayerInfo&) = default;
};

struct TankInfo {
  std::string name;  // display name; the chrome shows it followed by " tank"
  std::optional<std::string> lock_reason;
  std::array<float, 4> bars{};  // 0..1: speed, acceleration, turning, armour
  bool locked = false;
  friend bool operator==(const TankInfo&, const TankInfo&) = default;
};

struct MissionInfo {
  std::string path;  // "missions/<id>.ron"
  std::string id;
  std::string name;
  std::string world;  // "Green", "Blue", "Red", "Moon" or "Special"
  friend bool operator==(const MissionInfo&, const MissionInfo&) = default;
};

struct GameModeInfo {
  std::string name;
  std::uint32_t id = 0;  // stored in CustomGame::mode
  bool team_game = false;
  friend bool operator==(const GameModeInfo&, const GameModeInfo&) = default;
};

struct HighScore {
  std::string name;
  std::optional<std::uint32_t> start_level;  // when the run's start is known
  std::int64_t score = 0;
  std::uint32_t level = 0;  // the level reached
  friend bool operator==(const HighScore&, const HighScore&) = default;
};

// One step of the end-of-level tally animation.
struct TallyStepInfo {
  std::int64_t score = 0;   // running score
  std::int32_t pause = 0;   // milliseconds before the next step; -1 on the last
  std::int32_t count = 0;   // never negative
  std::uint8_t kind = 0;    // the Solo screen's step code
  TallyKind icon = TallyKind::Bronze;  // for kinds 1 and 2
  friend bool operator==(const TallyStepInfo&, const TallyStepInfo&) = default;
};

// A campaign tally step as the engine keeps it, converted for the menus: the score truncated
// toward zero (NaN 0, saturating), a negative count 0, and the source kind mapped to the
// screen's step code (0 -> 6 with a pause of exactly 150 ms, else 7; 2 -> 0; 3 -> 1 and
// 4 -> 2 with `second` as the icon; 5 -> 3; 6 -> 4; 7 -> 5; 8 -> 9; others -> 8). A second
// byte that names no TallyKind gives Bronze.
TallyStepInfo tally_step(double score, std::int32_t pause, std::int32_t count, std::uint8_t kind,
                         std::uint8_t second) noexcept;

// The end-of-level tally.
struct SoloTally {
  std::vector<TallyStepInfo> steps;
  std::int64_t start_score = 0;
  std::array<std::int64_t, 4> unit_points{};  // per TallyKind
  std::int64_t survival_bonus = 0;
  std::int64_t boss_bonus = 0;
  std::int64_t completion_bonus = 0;
  std::int32_t start_lives = 0;
  std::uint32_t brains_total = 0;
  friend bool operator==(const SoloTally&, const SoloTally&) = default;
};

struct SoloLevel {
  std::string mission;
  std::string title;
  std::string level_type;
  std::string briefing;
  std::uint32_t number = 0;  // from 1
  std::uint32_t repeat = 0;  // how often the level's mission has come before
  bool unlocked = false;     // not above the highest level the profile reached
  friend bool operator==(const SoloLevel&, const SoloLevel&) = default;
};

struct SoloStatus {
  std::string mission;  // id of the profile's current level
  std::string title;
  std::string briefing;
  std::vector<SoloLevel> levels;
  std::int64_t score = 0;
  std::uint32_t level = 1;  // at least 1
  std::int32_t lives = 0;   // at least 0
  bool running = false;     // a campaign run is active
  std::optional<SoloTally> tally;
  friend bool operator==(const SoloStatus&, const SoloStatus&) = default;
};

struct ServerPlayer {
  std::string name;
  std::int32_t score = 0;
  Team team = Team::Auto;
  // Green when the team text starts with "G" or "g", Blue with "B" or "b", else Auto.
  static ServerPlayer make(std::string name, std::int32_t score,
                           std::optional<std::string_view> team_text);
  friend bool operator==(const ServerPlayer&, const ServerPlayer&) = default;
};

// One row of the server browser.
struct ServerEntry {
  std::string address;
  std::string name;
  std::string map;
  std::string mode;
  std::string version;
  std::vector<std::string> player_names;
  std::vector<ServerPlayer> players;
  std::vector<std::string> mods;
  std::uint32_t player_count = 0;
  std::uint32_t max_players = 0;
  std::uint32_t bots = 0;
  std::uint32_t ping = 0;  // milliseconds from query to answer
  bool password = false;
  bool compatible = false;
  bool dedicated = false;
  bool modded = false;
  // Whether the mode text starts with "team" in any letter case.
  bool team_game() const noexcept;
  friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};

struct ModEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  bool enabled = false;
  bool affects_gameplay = false;
  bool example = false;
  friend bool operator==(const ModEntry&, const ModEntry&) = default;
};

struct ModsInfo {
  std::vector<ModEntry> entries;
  std::vector<std::string> active;  // ids enabled when the program started
  std::string folder;               // display text
  // The ids of the enabled entries, in list order.
  std::vector<std::string> enabled() const;
  // Whether enabled() differs from `active` (length, or any id in any letter case).
  bool restart_needed() const;
  friend bool operator==(const ModsInfo&, const ModsInfo&) = default;
};

struct KeyBinding {
  std::string label;              // the action's display label
  std::vector<std::string> keys;  // key display texts
  friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

struct GameDataInfo {
  std::string source;    // the folder the data was imported from
  std::string imported;  // when
  std::string location;  // where the converted data lives
  friend bool operator==(const GameDataInfo&, const GameDataInfo&) = default;
};

struct Loading {
  std::string title;
  std::string status;  // "Connecting..." when the engine has none
  float progress = 0.0f;
  friend bool operator==(const Loading&, const Loading&) = default;
};

struct ScriptMessage {
  std::string text;  // may hold markup
  bool question = false;
  friend bool operator==(const ScriptMessage&, const ScriptMessage&) = default;
};

struct ResultRow {
  std::string name;
  std::int64_t score = 0;
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  std::uint32_t assists = 0;
  bool is_self = false;
  std::int8_t team = 0;  // 1 green, 2 blue, other values neutral
  friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

struct RoundResults {
  std::string subtitle;
  std::vector<ResultRow> teams;
  std::vector<ResultRow> rows;  // ranking order
  std::optional<float> next_map_in;  // seconds
  std::optional<float> loading;      // 0..1
  bool goals = false;
  bool kda = false;
  friend bool operator==(const RoundResults&, const RoundResults&) = default;
};

// The menus' interface to the engine, in the order of its operation table. Operations that
// change state are called at the moment the user acts; the others may be called any number of
// times in a frame.
class MenuBackend {
 public:
  virtual ~MenuBackend() = default;

  // 1-7: profiles and the tutorial.
  virtual std::vector<PlayerInfo> players() = 0;
  // Absent when no profile is selected or the stored name is not a profile.
  virtual std::optional<std::string> current_player() = 0;
  // Error: "No player named \"{name}\"".
  [[nodiscard]] virtual tl::expected<void, std::string> select_player(std::string_view name) = 0;
  // The name trimmed; errors "Please enter a player name." and
  // "A player named \"{name}\" already exists.".
  [[nodiscard]] virtual tl::expected<void, std::string> create_player(std::string_view name) = 0;
  // Errors "The last player cannot be deleted." and select_player's.
  [[nodiscard]] virtual tl::expected<void, std::string> delete_player(std::string_view name) = 0;
  // True once after a profile that should be offered the tutorial was created.
  virtual bool wants_tutorial_prompt() = 0;
  virtual bool tutorial_available() = 0;

  // 8-11: tanks.
  virtual std::vector<TankInfo> tanks() = 0;
  virtual std::size_t selected_tank() = 0;
  // Ignores indexes above 3, and 3 while the fourth tank is locked.
  virtual void select_tank(std::size_t index) = 0;
  // The preview texture once the engine has rendered that tank at that size in pixels.
  virtual std::optional<bv_gui::TextureId> tank_preview(std::size_t index,
                                                        std::array<std::uint32_t, 2> size) = 0;

  // 12-17: solo campaign, scores, results and votes.
  virtual SoloStatus solo_status() = 0;
  virtual std::vector<HighScore> high_scores() = 0;
  virtual std::optional<std::size_t> last_run_rank() = 0;
  virtual std::optional<RoundResults> round_results() = 0;
  virtual std::vector<std::pair<std::string, std::string>> vote_maps() = 0;
  virtual bool can_vote() = 0;

  // 18-25: games to set up.
  virtual std::vector<MissionInfo> missions() = 0;
  virtual std::vector<GameModeInfo> game_modes() = 0;
  virtual std::size_t max_bots() = 0;
  virtual std::vector<std::string> bot_names() = 0;
  // A rendered preview of the map at `path` ("missions/<id>.ron") at `size` pixels, when the
  // engine has one; the Custom game screen falls back to the map's picture.
  virtual std::optional<GuiTexture> mission_preview(std::string_view path,
                                                    std::array<std::uint32_t, 2> size) = 0;
  virtual bool replace_bots() = 0;
  virtual std::uint32_t min_health_packs() = 0;
  // Stores min(count, 3).
  virtual void set_min_health_packs(std::uint32_t count) = 0;

  // 26-28: loading and script messages.
  virtual std::optional<Loading> loading() = 0;
  virtual std::optional<ScriptMessage> script_message() = 0;
  virtual void answer_script_message(bool yes) = 0;

  // 29-37: options, display, keys, game data and mods.
  virtual MenuSettings settings() = 0;
  // With dynamic_lights off the light strength is stored as 0.
  virtual void apply_settings(const MenuSettings& settings) = 0;
  virtual OptionForms option_forms() = 0;
  virtual std::vector<DisplayMode> display_modes() = 0;
  virtual DisplayMode desktop_mode() = 0;
  virtual std::vector<KeyBinding> key_bindings() = 0;
  virtual GameDataInfo game_data() = 0;
  virtual std::optional<ModsInfo> mods() = 0;
  virtual void set_mods(std::span<const std::string> enabled_ids) = 0;
  virtual void open_mods_folder() = 0;

  // 38-44: releases, links, texts, pictures and sounds.
  virtual std::optional<std::string> update_available() = 0;
  virtual void open_releases() = 0;
  virtual void open_link(std::string_view link) = 0;
  virtual std::string credits() = 0;
  virtual std::string version() = 0;
  // The key's picture, loaded on first use and kept by key.
  virtual std::optional<GuiTexture> art(GuiPort& gui, const Art& key) = 0;
  virtual void play_ui_sound(UiSound sound) = 0;

  // 45-54: servers.
  virtual std::vector<ServerEntry> lan_servers() = 0;
  virtual void refresh_servers() = 0;
  // true: master servers, false: the local network; a change clears the list.
  virtual void set_server_source(bool internet) = 0;
  virtual std::string master_server() = 0;
  virtual void set_master_server(std::string_view servers) = 0;
  virtual bool querying() = 0;
  // "host" or "host:port" (default port 28000); false when the text is no valid address.
  virtual bool query_address(std::string_view address) = 0;
  virtual HostGame host_settings() = 0;
  virtual HostDefaults host_defaults() = 0;
  virtual std::vector<std::string> recent_addresses() = 0;
  // The address of a server that asked for a password; reading it clears it.
  virtual std::optional<std::string> take_password_request() = 0;
};

}  // namespace bv_menu::backend
