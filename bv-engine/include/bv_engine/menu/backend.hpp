// The engine's answers to the menus: `Backend` implements the menus' interface over a running
// engine for one menu frame. Reads borrow the engine shared, changes borrow it exclusively; a
// borrow that conflicts with one held is a programming error and stops the program. The player
// list and the solo status are built at most once per frame; what must outlive the frame lives
// in the bridge's data.
//
// Also the helpers the bridge uses to store a custom or hosted game's setup.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_menu/backend.hpp>
#include <bv_shell/players.hpp>
#include <bv_shell/prefs.hpp>
#include <bv_shell/solo.hpp>


namespace bv_engine::host {
class EngineHost;
struct RulesAccess;
}

namespace bv_engine::menu {

struct BridgeData;

namespace mb = bv_menu::backend;

class Backend final : public mb::MenuBackend {
 public:
  Backend(BridgeData& data, host::EngineHost& host) : data_(data), host_(host) {}

  // Profiles and the tutorial.
  std::vector<mb::PlayerInfo> players() override;
  std::optional<std::string> current_player() override;
  [[nodiscard]] tl::expected<void, std::string> select_player(std::string_view name) override;
  [[nodiscard]] tl::expected<void, std::string> create_player(std::string_view name) override;
  [[nodiscard]] tl::expected<void, std::string> delete_player(std::string_view name) override;
  bool wants_tutorial_prompt() override;
  bool tutorial_available() override;
  // Tanks and the garage preview.
  std::vector<mb::TankInfo> tanks() override;
  std::size_t selected_tank() override;
  void select_tank(std::size_t index) override;
  std::optional<bv_gui::TextureId> tank_preview(std::size_t index, std::array<std::uint32_t, 2> size) override;
  // Solo campaign, scores, results and votes.
  mb::SoloStatus solo_status() override;
  std::vector<mb::HighScore> high_scores() override;
  std::optional<std::size_t> last_run_rank() override;
  std::optional<mb::RoundResults> round_results() override;
  std::vector<std::pair<std::string, std::string>> vote_maps() override;
  bool can_vote() override;
  // Games to set up.
  std::vector<mb::MissionInfo> missions() override;
  std::vector<mb::GameModeInfo> game_modes() override;
  std::size_t max_bots() override { return 10; }
  std::vector<std::string> bot_names() override;
  std::optional<bv_menu::GuiTexture> mission_preview(std::string_view, std::array<std::uint32_t, 2>) override {
    return std::nullopt;
  }
  bool replace_bots() override;
  std::uint32_t min_health_packs() override;
  void set_min_health_packs(std::uint32_t count) override;
  // Loading and script messages.
  std::optional<mb::Loading> loading() override;
  std::optional<mb::ScriptMessage> script_message() override;
  void answer_script_message(bool yes) override;
  // Options, display, keys, game data and mods.
  mb::MenuSettings settings() override;
  void apply_settings(const mb::MenuSettings& settings) override;
  mb::OptionForms option_forms() override;
  std::vector<mb::DisplayMode> display_modes() override;
  mb::DisplayMode desktop_mode() override;
  std::vector<mb::KeyBinding> key_bindings() override;
  mb::GameDataInfo game_data() override;
  std::optional<mb::ModsInfo> mods() override;
  void set_mods(std::span<const std::string> enabled_ids) override;
  void open_mods_folder() override;
  // Releases, links, texts, pictures and sounds.
  std::optional<std::string> update_available() override;
  void open_releases() override;
  void open_link(std::string_view link) override;
  std::string credits() override;
  std::string version() override;
  std::optional<bv_menu::GuiTexture> art(bv_menu::GuiPort& gui, const mb::Art& key) override;
  void play_ui_sound(mb::UiSound sound) override;
  // Servers.
  std::vector<mb::ServerEntry> lan_servers() override;
  void refresh_servers() override;
  void set_server_source(bool internet) override;
  std::string master_server() override;
  void set_master_server(std::string_view servers) override;
  bool querying() override;
  bool query_address(std::string_view address) override;
  mb::HostGame host_settings() override;
  mb::HostDefaults host_defaults() override;
  std::vector<std::string> recent_addresses() override;
  std::optional<std::string> take_password_request() override;

 private:
  // A borrow of the engine for one operation; see the file comment.
  class Borrow {
   public:
    Borrow(Backend& backend, bool exclusive);
    ~Borrow();
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    host::EngineHost& host() const;

   private:
    Backend& backend_;
    bool exclusive_;
  };
  Borrow shared() { return Borrow(*this, false); }
  Borrow exclusive() { return Borrow(*this, true); }

  std::optional<std::size_t> player_index(std::string_view name);
  // Saves the players, sets "player.name" to the selected one and empties the frame's list.
  void players_changed();
  // After a player was selected or created: no team, and the tank choice shows in the shell.
  void player_chosen();
  std::optional<std::string> read_text(std::string_view path);

  BridgeData& data_;
  host::EngineHost& host_;
  std::int32_t borrows_ = 0;  // 0 free, > 0 shared borrows, -1 the exclusive one
  std::optional<std::vector<mb::PlayerInfo>> player_cache_;
  std::optional<mb::SoloStatus> solo_cache_;
};

// The menu's text for a refusal of the player store.
std::string player_error(bv_shell::players::PlayerError error);

// The tally as the Solo screen animates and lists it: the score and lives before it (shown until
// the first step), the rows sorted by kind into unit points and bonuses, and the steps. The
// screen draws its rows from these; the status carries no rows as texts.
mb::SoloTally solo_tally(const bv_shell::solo::Tally& tally);

// One row of the end-of-round table from its tab-separated text; `me` is "player.name".
mb::ResultRow result_row(std::string_view text, std::string_view me);

// A stored bot definition ("SilverHeavyTank") as skill and tank index (0 light, 1 medium,
// 2 heavy).
std::pair<mb::BotSkill, std::size_t> bot_of(std::string_view text);

// Stores a custom game's setup in the preferences and the rules server (bots, modes, round
// length, the player's team and tank).
void custom_prefs(bv_shell::prefs::Prefs& prefs, host::RulesAccess rules, const mb::CustomGame& game);
// Stores a hosted game's setup (custom part, server settings, rotation) in the preferences.
void host_prefs(bv_shell::prefs::Prefs& prefs, host::RulesAccess rules, const mb::HostGame& game);

// Whether the text is an http or https address the desktop's browser may be given: the scheme
// (any letter case) followed by "://", a host, and no white space or control character.
bool is_web_link(std::string_view link);

}  // namespace bv_engine::menu
