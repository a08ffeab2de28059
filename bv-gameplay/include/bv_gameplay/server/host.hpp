// The rules server's only way to act on the rest of the program.
//
// The server receives the host as an argument of every operation that needs it and never
// stores it. No operation reports an error to the rules: unknown clients, entities and timers
// are ignored, and operations that create an entity answer nothing when they cannot. A host
// must not call back into the server from inside an operation.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bv_gameplay/data.hpp"
#include "bv_gameplay/entity.hpp"
#include "bv_gameplay/msg.hpp"
#include "bv_gameplay/server/ids.hpp"
#include "bv_gameplay/server/state.hpp"

namespace bv_gameplay::server::host {

using entity::EntityId;

// A preference key, by number.
enum class SettingId : std::uint8_t {
  MaxPlayers = 0,
  ReplaceBots = 1,
  Port = 2,
  DisplayOnMaster = 3,
  MaxChatLen = 4,
  FloodProtectionEnabled = 5,
  KickBanTime = 6,
  BanTime = 7,
  ConnectionError = 8,
  MapRotation = 9,
  MapRotationRandom = 10,
  PlayerName = 11,
  PlayerTeam = 12,
  PlayerTank = 13,
};
inline constexpr std::uint8_t kSettingCount = 14;

// The preference key of a setting id ("server.max_players", ...).
std::string_view setting_key(SettingId id);

// One member of a named mission group.
struct GroupMember {
  // A nested group with the transform texts of its own members.
  struct Group {
    std::string name;
    std::vector<std::string> transforms;
    friend bool operator==(const Group&, const Group&) = default;
  };
  // Any other member, with its transform text.
  struct Point {
    std::string transform;
    friend bool operator==(const Point&, const Point&) = default;
  };
  std::variant<Group, Point> body;
  friend bool operator==(const GroupMember&, const GroupMember&) = default;
};

using Target = std::optional<ClientId>;
using SoundRef = data::Ref<data::SoundDef>;
using TankRef = data::Ref<data::TankDef>;
using PickupRef = data::Ref<data::PickupDef>;
using BallRef = data::Ref<data::BallDef>;
using AiRef = data::Ref<data::AiDef>;
using ProjectileRef = data::Ref<data::ProjectileDef>;

// The host's operations, in four roles. Each part of the rules takes the roles it acts through
// (one role by reference, two or three as Roles below); the parts that reach every role take the
// whole ServerHost.

// The live world and its entities: tanks, flags, pads, their definitions and places.
class World {
 public:
  virtual ~World() = default;

  virtual void set_tank_scales(const state::SoloScales& scales) = 0;
  virtual std::optional<EntityId> new_tank(TankRef def, std::optional<ClientId> owner) = 0;
  virtual std::optional<EntityId> new_flag(BallRef def) = 0;
  virtual std::optional<EntityId> new_power_up(std::string_view name, PickupRef def) = 0;
  virtual void delete_entity(EntityId entity) = 0;
  virtual std::optional<EntityId> find_entity(std::string_view name) = 0;
  virtual bool entity_exists(EntityId entity) = 0;
  virtual void set_transform(EntityId entity, std::string_view transform) = 0;
  virtual std::string transform(EntityId entity) = 0;
  virtual void set_ai(EntityId entity, std::optional<AiRef> ai) = 0;
  virtual void set_team(EntityId entity, std::string_view team) = 0;
  virtual void set_player_name(EntityId entity, std::string_view name) = 0;
  virtual void set_projectile(EntityId entity, ProjectileRef projectile) = 0;
  virtual void set_tank_def(EntityId entity, TankRef def) = 0;
  virtual void set_pickup_def(EntityId entity, PickupRef def) = 0;
  virtual std::optional<TankRef> tank_def(EntityId entity) = 0;
  virtual std::optional<PickupRef> pickup_def(EntityId entity) = 0;
  virtual std::optional<BallRef> ball_def(EntityId entity) = 0;
  virtual bool is_corpse(EntityId entity) = 0;
  virtual void play_user_thread(EntityId trigger, std::uint32_t thread, std::uint32_t flag,
                                float speed) = 0;
  // A negative amount heals.
  virtual void hurt(EntityId entity, float amount) = 0;
  virtual std::optional<EntityId> flag_of(EntityId tank) = 0;
  virtual void set_goal(EntityId flag, EntityId goal) = 0;
  virtual void clear_mount(EntityId flag) = 0;
};

// The simulation clock, the rules' timers and the console log.
class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds; does not move during one call into the server.
  virtual std::uint32_t sim_time() = 0;
  // A new id; when the clock reaches now + delay the engine calls Server::fire with it, once.
  // Timers fire in order of due time, then id; during the call sim_time reads the due time.
  virtual TimerId schedule(std::uint32_t delay_ms) = 0;
  // Whether the timer was pending; the rules do not use the answer.
  virtual bool cancel(TimerId id) = 0;
  virtual void echo(std::string_view text) = 0;
  virtual void error(std::string_view text) = 0;
};

// The network and the clients on it: messages, sounds and HUD lines to clients, replication,
// connections, bans, the master-server heartbeat and the groups the engine keeps.
class Network {
 public:
  virtual ~Network() = default;

  // No target, or a client without a connection: nothing.
  virtual void send(Target target, const msg::ServerMsg& message) = 0;
  // No target or the local player: the local HUD at once; a remote client: sent.
  virtual void hud(Target target, const msg::HudMsg& message) = 0;
  virtual void play2d(ClientId client, SoundRef sound) = 0;
  // The position is the first three numbers of the text; fewer plays without position.
  virtual void play3d(ClientId client, SoundRef sound, std::string_view position) = 0;
  // "local", a network address, or empty for a client without a connection.
  virtual std::string address(ClientId client) = 0;
  virtual void transmit_defs(ClientId client, std::string_view sequence) = 0;
  virtual void start_replication(ClientId client, std::string_view mission) = 0;
  virtual void reset_replication(ClientId client) = 0;
  virtual void set_control(ClientId client, EntityId entity) = 0;
  // Closes the connection; the rules remove the client themselves.
  virtual void delete_connection(ClientId client, std::string_view reason) = 0;
  // Bans the identity and address for the leading whole number of `seconds` (negative or
  // missing: 0) and saves the ban list.
  virtual void ban(std::string_view guid, std::string_view address, std::string_view seconds) = 0;
  virtual void allow_connections(bool allow) = 0;
  virtual void start_heartbeat() = 0;
  virtual void stop_heartbeat() = 0;
  // The leading whole number clamped to 0..65535 becomes the port and is returned.
  virtual std::uint16_t set_net_port(std::string_view port) = 0;
  virtual void groups_changed(const std::vector<ClientId>& broadcast,
                              const std::vector<ClientId>& bots,
                              const std::vector<std::pair<TeamId, std::string>>& teams) = 0;
  virtual void game_end_key(ClientId client, std::string_view key) = 0;
};

// The shell and its files: settings, the player's records, the mission catalog, the mission
// and server groups, the game data and the campaign.
class Shell {
 public:
  virtual ~Shell() = default;

  virtual std::string setting(SettingId id) = 0;
  // For PlayerTank the text is stored as a typed value (whole number, number or text).
  virtual void set_setting(SettingId id, std::string_view value) = 0;
  virtual std::vector<state::BotSlot> bot_settings() = 0;
  virtual double combat_experience() = 0;
  virtual void offer_high_score(double score) = 0;
  virtual std::string platform() = 0;
  virtual bool is_release() = 0;
  virtual bool is_file(std::string_view path) = 0;
  // Mission paths of the catalog with that world number, or every world but 0 when none.
  virtual std::vector<std::string> maps(std::optional<std::uint8_t> world) = 0;
  virtual std::string load_info(std::string_view mission) = 0;
  virtual void new_server_group() = 0;
  virtual bool delete_server_group() = 0;
  virtual bool server_group_exists() = 0;
  virtual void exec_mission(std::string_view mission) = 0;
  virtual bool mission_group_exists() = 0;
  virtual void delete_mission_group() = 0;
  virtual std::string music_track() = 0;
  virtual std::optional<std::vector<GroupMember>> group(std::string_view name) = 0;
  virtual void exec_server_data() = 0;
  virtual void delete_defs() = 0;
  virtual const data::GameData& data() = 0;
  virtual std::optional<state::CampaignStep> next_sp_mission(bool first) = 0;
  // Nothing for 0 or a level past the campaign's list.
  virtual std::optional<state::Campaign> solo_level(std::uint32_t level) = 0;
};

// Every role at once: what the server's entry points receive.
class ServerHost : public World, public Clock, public Network, public Shell {};

// One role, held under its name.
template <class Role>
struct RoleRef;
template <>
struct RoleRef<World> {
  World& world;
};
template <>
struct RoleRef<Clock> {
  Clock& clock;
};
template <>
struct RoleRef<Network> {
  Network& net;
};
template <>
struct RoleRef<Shell> {
  Shell& shell;
};

// Two or three of the roles, each under its name (`host.world`, `host.clock`, `host.net`,
// `host.shell`): a part of the rules that acts through more than one role, but not all four,
// takes these, so its signature says which it uses. Made from anything that plays every role
// asked (a ServerHost) or from a set that holds them, so callers pass what they hold.
template <class... Role>
struct Roles : RoleRef<Role>... {
  template <class Host>
    requires(std::derived_from<Host, Role> && ...)
  Roles(Host& host) : RoleRef<Role>{host}... {}  // NOLINT(google-explicit-constructor)

  template <class... Held>
    requires(std::derived_from<Roles<Held...>, RoleRef<Role>> && ...)
  Roles(const Roles<Held...>& held)  // NOLINT(google-explicit-constructor)
      : RoleRef<Role>{static_cast<const RoleRef<Role>&>(held)}... {}
};

}  // namespace bv_gameplay::server::host
