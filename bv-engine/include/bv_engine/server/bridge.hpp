// The engine's side of the rules server's host interface: each operation is a short
// translation into an engine service (preferences, scheduler, log, network, live game, game
// data, mission execution, definition upload, shell) or into the glue's own records.
//
// A bridge is made for one call into the rules server and holds only references: to the host
// parts the rules reach (host::RulesAccess) and to the glue. Entities, clients and connections
// that cannot be resolved are ignored; definition and sound references outside their tables
// read as no definition.
//
// Include bv_engine/server/glue.hpp, which brings this header with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bv_assets/math.hpp>
#include <bv_game/ids.hpp>
#include <bv_gameplay/server/host.hpp>

#include "bv_engine/host/access.hpp"

namespace bv_engine::server {

class ServerGlue;
struct Pending;

class Bridge final : public bv_gameplay::server::host::ServerHost {
 public:
  using SettingId = bv_gameplay::server::host::SettingId;
  using Target = bv_gameplay::server::host::Target;
  using SoundRef = bv_gameplay::server::host::SoundRef;
  using TankRef = bv_gameplay::server::host::TankRef;
  using PickupRef = bv_gameplay::server::host::PickupRef;
  using BallRef = bv_gameplay::server::host::BallRef;
  using AiRef = bv_gameplay::server::host::AiRef;
  using ProjectileRef = bv_gameplay::server::host::ProjectileRef;
  using GroupMember = bv_gameplay::server::host::GroupMember;
  using ClientId = bv_gameplay::server::ClientId;
  using TimerId = bv_gameplay::server::TimerId;
  using TeamId = bv_gameplay::server::TeamId;
  using EntityId = bv_gameplay::entity::EntityId;

  Bridge(host::RulesAccess host, ServerGlue& glue) : host_(host), glue_(glue) {}

  // World: the live world and its entities
  void set_tank_scales(const bv_gameplay::server::state::SoloScales& scales) override;
  std::optional<EntityId> new_tank(TankRef def, std::optional<ClientId> owner) override;
  std::optional<EntityId> new_flag(BallRef def) override;
  std::optional<EntityId> new_power_up(std::string_view name, PickupRef def) override;
  void delete_entity(EntityId entity) override;
  std::optional<EntityId> find_entity(std::string_view name) override;
  bool entity_exists(EntityId entity) override;
  void set_transform(EntityId entity, std::string_view transform) override;
  std::string transform(EntityId entity) override;
  void set_ai(EntityId entity, std::optional<AiRef> ai) override;
  void set_team(EntityId entity, std::string_view team) override;
  void set_player_name(EntityId entity, std::string_view name) override;
  void set_projectile(EntityId entity, ProjectileRef projectile) override;
  void set_tank_def(EntityId entity, TankRef def) override;
  void set_pickup_def(EntityId entity, PickupRef def) override;
  std::optional<TankRef> tank_def(EntityId entity) override;
  std::optional<PickupRef> pickup_def(EntityId entity) override;
  std::optional<BallRef> ball_def(EntityId entity) override;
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
  void send(Target target, const bv_gameplay::msg::ServerMsg& message) override;
  void hud(Target target, const bv_gameplay::msg::HudMsg& message) override;
  void play2d(ClientId client, SoundRef sound) override;
  void play3d(ClientId client, SoundRef sound, std::string_view position) override;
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
  std::vector<bv_gameplay::server::state::BotSlot> bot_settings() override;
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
  std::optional<std::vector<GroupMember>> group(std::string_view name) override;
  void exec_server_data() override;
  void delete_defs() override;
  const bv_gameplay::data::GameData& data() override;
  std::optional<bv_gameplay::server::state::CampaignStep> next_sp_mission(bool first) override;
  std::optional<bv_gameplay::server::state::Campaign> solo_level(std::uint32_t level) override;

  // Plays a sound row for a client: sent to a remote client, played here otherwise.
  void play(ClientId client, SoundRef sound, std::optional<bv_assets::math::Vec3> position);
  // Changes the definition of a pending tank or of a live entity.
  void set_def(EntityId entity, std::string_view name);

 private:
  // World live: a game built from the loaded mission.
  bool world_live() const;
  std::optional<std::uint32_t> conn_of(std::optional<ClientId> client) const;
  Pending* pending_of(EntityId entity);
  std::optional<bv_game::TankId> world_tank(EntityId entity) const;
  // The entity's definition name: a pending tank's, the entity record's, or empty.
  std::string def_name(EntityId entity) const;

  host::RulesAccess host_;
  ServerGlue& glue_;
};

}  // namespace bv_engine::server
