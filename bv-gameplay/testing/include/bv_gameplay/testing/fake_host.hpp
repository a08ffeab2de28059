// A ServerHost for tests: settings by id, a scheduler with the engine's timer semantics, a
// record of every host call as a line of text, an entity store, the groups, a mission catalog
// and a GameData.
//
// Scheduler: a 64-bit millisecond clock. A timer scheduled with delay d is due at now + d;
// `advance` fires due timers in (due, id) order with the clock set to each timer's due time,
// so a zero-delay timer scheduled while firing runs in the same drain. `sim_time` answers the
// clock's low 32 bits, as the engine's does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_gameplay/data.hpp"
#include "bv_gameplay/msg.hpp"
#include "bv_gameplay/server/host.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::testing {

using server::ClientId;
using server::TeamId;
using server::TimerId;
using server::host::SettingId;
using entity::EntityId;

// A message as a line: the script name, then each argument, tagged ones with a leading '#',
// trailing empty plain arguments left out, texts quoted with control bytes spelt out.
std::string describe(const msg::ServerMsg& message);

class FakeHost final : public server::host::ServerHost {
 public:
  // Most timers one drain fires: a timer that keeps rescheduling itself at delay 0 stops here
  // instead of hanging the test.
  static constexpr std::size_t kMaxFiringsPerDrain = 100000;

  struct Entity {
    std::string name;
    std::optional<server::host::TankRef> tank_def;
    std::optional<server::host::PickupRef> pickup_def;
    std::optional<server::host::BallRef> ball_def;
    std::optional<ClientId> owner;
    std::string transform;
  };
  struct Mission {
    std::string path;  // "missions/<id>.ron"
    std::uint8_t world = 1;
    std::string info;
  };
  struct Ban {
    std::string guid;
    std::string address;
    std::string seconds;
    friend bool operator==(const Ban&, const Ban&) = default;
  };
  struct Sent {
    std::optional<ClientId> target;
    msg::ServerMsg message;
  };

  // --- what tests set up ----------------------------------------------------------------
  std::map<SettingId, std::string> settings;
  std::vector<server::state::BotSlot> bots_configured;
  std::map<ClientId, std::string> addresses;  // missing: a client without a connection
  std::vector<Mission> catalog;
  std::map<std::string, std::vector<server::host::GroupMember>> groups;  // by exact name
  data::GameData game_data;
  std::string platform_name = "Linux";
  std::map<EntityId, EntityId> carried;                 // tank -> the ball it carries
  std::vector<server::state::Campaign> solo_levels;     // level k is solo_levels[k - 1]
  std::vector<server::state::CampaignStep> sp_steps;    // answered by next_sp_mission, first first
  std::set<EntityId> corpses;  // entities is_corpse answers true for
  bool release = false;        // what is_release answers

  // --- what tests inspect ----------------------------------------------------------------
  std::vector<std::string> calls;  // every operation, queries included, one line each, in order
  std::vector<Sent> sent;
  std::vector<Ban> bans;
  std::map<EntityId, Entity> entities;
  std::vector<ClientId> group_broadcast;
  std::vector<ClientId> group_bots;
  std::vector<std::pair<TeamId, std::string>> group_teams;
  std::optional<server::state::SoloScales> tank_scales;  // the last set_tank_scales

  // --- the clock and the scheduler -------------------------------------------------------
  std::uint64_t now() const noexcept { return now_; }
  void set_now(std::uint64_t ms) noexcept { now_ = ms; }
  // Fires every timer due up to now + ms in (due, id) order through `server.fire`, then sets the
  // clock to now + ms. Answers the number of timers fired. A drain that reaches
  // kMaxFiringsPerDrain stops with the clock at the last timer fired.
  std::size_t advance(server::Server& server, std::uint64_t ms);
  bool is_pending(TimerId id) const;
  // The due time of a pending timer.
  std::optional<std::uint64_t> due(TimerId id) const;
  std::size_t pending_count() const noexcept { return queue_.size(); }

  // --- entities --------------------------------------------------------------------------
  EntityId add_entity(std::string name = {});

  // The lines of `calls` that start with `prefix`.
  std::vector<std::string> calls_starting(std::string_view prefix) const;
  // The messages sent to one client, in order.
  std::vector<msg::ServerMsg> sent_to(ClientId client) const;

  // --- ServerHost ------------------------------------------------------------------------
  // World: the live world and its entities
  void set_tank_scales(const server::state::SoloScales& scales) override;
  std::optional<EntityId> new_tank(server::host::TankRef def, std::optional<ClientId> owner) override;
  std::optional<EntityId> new_flag(server::host::BallRef def) override;
  std::optional<EntityId> new_power_up(std::string_view name, server::host::PickupRef def) override;
  void delete_entity(EntityId entity) override;
  std::optional<EntityId> find_entity(std::string_view name) override;
  bool entity_exists(EntityId entity) override;
  void set_transform(EntityId entity, std::string_view transform) override;
  std::string transform(EntityId entity) override;
  void set_ai(EntityId entity, std::optional<server::host::AiRef> ai) override;
  void set_team(EntityId entity, std::string_view team) override;
  void set_player_name(EntityId entity, std::string_view name) override;
  void set_projectile(EntityId entity, server::host::ProjectileRef projectile) override;
  void set_tank_def(EntityId entity, server::host::TankRef def) override;
  void set_pickup_def(EntityId entity, server::host::PickupRef def) override;
  std::optional<server::host::TankRef> tank_def(EntityId entity) override;
  std::optional<server::host::PickupRef> pickup_def(EntityId entity) override;
  std::optional<server::host::BallRef> ball_def(EntityId entity) override;
  bool is_corpse(EntityId entity) override;
  void play_user_thread(EntityId trigger, std::uint32_t thread, std::uint32_t flag,
                        float speed) override;
  void hurt(EntityId entity, float amount) override;
  std::optional<EntityId> flag_of(EntityId tank) override;
  void set_goal(EntityId flag, EntityId goal) override;
  void clear_mount(EntityId flag) override;

  // Clock: the clock, timers and log
  std::uint32_t sim_time() override;
  TimerId schedule(std::uint32_t delay_ms) override;
  bool cancel(TimerId id) override;
  void echo(std::string_view text) override;
  void error(std::string_view text) override;

  // Network: clients and connections
  void send(server::host::Target target, const msg::ServerMsg& message) override;
  void hud(server::host::Target target, const msg::HudMsg& message) override;
  void play2d(ClientId client, server::host::SoundRef sound) override;
  void play3d(ClientId client, server::host::SoundRef sound, std::string_view position) override;
  std::string address(ClientId client) override;
  void transmit_defs(ClientId client, std::string_view sequence) override;
  void start_replication(ClientId client, std::string_view mission) override;
  void reset_replication(ClientId client) override;
  void set_control(ClientId client, EntityId entity) override;
  void delete_connection(ClientId client, std::string_view reason) override;
  void ban(std::string_view guid, std::string_view address, std::string_view seconds) override;
  void allow_connections(bool allow) override;
  void start_heartbeat() override;
  void stop_heartbeat() override;
  std::uint16_t set_net_port(std::string_view port) override;
  void groups_changed(const std::vector<ClientId>& broadcast, const std::vector<ClientId>& bots,
                      const std::vector<std::pair<TeamId, std::string>>& teams) override;
  void game_end_key(ClientId client, std::string_view key) override;

  // Shell: settings, files, missions and data
  std::string setting(SettingId id) override;
  void set_setting(SettingId id, std::string_view value) override;
  std::vector<server::state::BotSlot> bot_settings() override;
  double combat_experience() override;
  void offer_high_score(double score) override;
  std::string platform() override;
  bool is_release() override;
  bool is_file(std::string_view path) override;
  std::vector<std::string> maps(std::optional<std::uint8_t> world) override;
  std::string load_info(std::string_view mission) override;
  void new_server_group() override;
  bool delete_server_group() override;
  bool server_group_exists() override;
  void exec_mission(std::string_view mission) override;
  bool mission_group_exists() override;
  void delete_mission_group() override;
  std::string music_track() override;
  std::optional<std::vector<server::host::GroupMember>> group(std::string_view name) override;
  void exec_server_data() override;
  void delete_defs() override;
  const data::GameData& data() override;
  std::optional<server::state::CampaignStep> next_sp_mission(bool first) override;
  std::optional<server::state::Campaign> solo_level(std::uint32_t level) override;

 private:
  void log(std::string line) { calls.push_back(std::move(line)); }

  std::uint64_t now_ = 0;
  TimerId next_timer_ = 1;
  std::set<std::pair<std::uint64_t, TimerId>> queue_;  // (due, id)
  std::map<TimerId, std::uint64_t> due_;
  std::uint32_t next_entity_ = 1;
  bool server_group_ = false;
  bool mission_group_ = false;
};

}  // namespace bv_gameplay::testing
