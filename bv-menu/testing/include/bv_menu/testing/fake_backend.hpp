// A recording MenuBackend for menu and screen tests.
//
// Every answer is a public field a test sets beforehand. Every operation that changes something
// (and tank_preview, mission_preview, art and play_ui_sound) appends one line to `calls`,
// "select_tank(2)", "create_player(\"Bob\")", so a test checks what a screen asked for and in which order. The
// profile operations keep a small profile list of their own with the answers and errors of the
// real backend; the other setters store what they were given in the matching field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_menu/backend.hpp"

namespace bv_menu::testing {

class FakeBackend : public backend::MenuBackend {
 public:
  // Four tanks, the fourth locked, one profile "Ace" that is current, and the settings, slider
  // forms and host values of fresh preferences at 1280 x 720.
  FakeBackend();

  std::vector<std::string> calls;
  // The calls whose line starts with `prefix`.
  std::vector<std::string> calls_of(std::string_view prefix) const;
  std::vector<backend::UiSound> sounds_played;

  std::vector<backend::PlayerInfo> player_list;
  std::optional<std::string> current;
  bool tutorial_prompt_wanted = false;
  bool slides_available = true;
  std::vector<backend::TankInfo> tank_list;
  std::size_t tank = 0;
  std::map<std::size_t, bv_gui::TextureId> previews;  // per tank index
  backend::SoloStatus solo;
  std::vector<backend::HighScore> scores;
  std::optional<std::size_t> last_rank;
  std::optional<backend::RoundResults> results;
  std::vector<std::pair<std::string, std::string>> maps_to_vote;
  bool vote_allowed = false;
  std::vector<backend::MissionInfo> mission_list;
  std::map<std::string, GuiTexture> mission_previews;  // per map path
  bool replace = false;
  std::uint32_t health_packs = 2;
  std::optional<backend::Loading> load;
  std::optional<backend::ScriptMessage> message;
  backend::MenuSettings menu_settings;
  backend::OptionForms forms;
  std::vector<backend::DisplayMode> modes;
  backend::DisplayMode desktop{1920, 1080};
  std::vector<backend::KeyBinding> bindings;
  backend::GameDataInfo data_info;
  std::optional<backend::ModsInfo> mods_info;
  std::optional<std::string> update;
  std::string credits_text;
  std::string version_text = "OpenBV test";
  std::map<backend::Art, GuiTexture> pictures;
  std::vector<backend::ServerEntry> servers;
  bool internet = true;
  std::string masters;
  bool query_running = false;
  backend::HostGame hosting;
  backend::HostDefaults host_first;
  std::vector<std::string> recent;
  std::optional<std::string> password_request;

  std::vector<backend::PlayerInfo> players() override;
  std::optional<std::string> current_player() override;
  [[nodiscard]] tl::expected<void, std::string> select_player(std::string_view name) override;
  [[nodiscard]] tl::expected<void, std::string> create_player(std::string_view name) override;
  [[nodiscard]] tl::expected<void, std::string> delete_player(std::string_view name) override;
  bool wants_tutorial_prompt() override;
  bool tutorial_available() override;
  std::vector<backend::TankInfo> tanks() override;
  std::size_t selected_tank() override;
  void select_tank(std::size_t index) override;
  std::optional<bv_gui::TextureId> tank_preview(std::size_t index,
                                                std::array<std::uint32_t, 2> size) override;
  backend::SoloStatus solo_status() override;
  std::vector<backend::HighScore> high_scores() override;
  std::optional<std::size_t> last_run_rank() override;
  std::optional<backend::RoundResults> round_results() override;
  std::vector<std::pair<std::string, std::string>> vote_maps() override;
  bool can_vote() override;
  std::vector<backend::MissionInfo> missions() override;
  std::vector<backend::GameModeInfo> game_modes() override;
  std::size_t max_bots() override;
  std::vector<std::string> bot_names() override;
  std::optional<GuiTexture> mission_preview(std::string_view path,
                                           std::array<std::uint32_t, 2> size) override;
  bool replace_bots() override;
  std::uint32_t min_health_packs() override;
  void set_min_health_packs(std::uint32_t count) override;
  std::optional<backend::Loading> loading() override;
  std::optional<backend::ScriptMessage> script_message() override;
  void answer_script_message(bool yes) override;
  backend::MenuSettings settings() override;
  void apply_settings(const backend::MenuSettings& settings) override;
  backend::OptionForms option_forms() override;
  std::vector<backend::DisplayMode> display_modes() override;
  backend::DisplayMode desktop_mode() override;
  std::vector<backend::KeyBinding> key_bindings() override;
  backend::GameDataInfo game_data() override;
  std::optional<backend::ModsInfo> mods() override;
  void set_mods(std::span<const std::string> enabled_ids) override;
  void open_mods_folder() override;
  std::optional<std::string> update_available() override;
  void open_releases() override;
  void open_link(std::string_view link) override;
  std::string credits() override;
  std::string version() override;
  std::optional<GuiTexture> art(GuiPort& gui, const backend::Art& key) override;
  void play_ui_sound(backend::UiSound sound) override;
  std::vector<backend::ServerEntry> lan_servers() override;
  void refresh_servers() override;
  void set_server_source(bool internet) override;
  std::string master_server() override;
  void set_master_server(std::string_view servers) override;
  bool querying() override;
  bool query_address(std::string_view address) override;
  backend::HostGame host_settings() override;
  backend::HostDefaults host_defaults() override;
  std::vector<std::string> recent_addresses() override;
  std::optional<std::string> take_password_request() override;

 private:
  void record(std::string line) { calls.push_back(std::move(line)); }
  std::optional<std::size_t> find_player(std::string_view name) const;
};

}  // namespace bv_menu::testing
