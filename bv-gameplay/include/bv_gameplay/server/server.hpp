// The rules server of one hosted game: a listen server, a dedicated server, a solo campaign or
// target practice.
//
// Pure game logic on the engine thread: it owns no sockets, files, world or clock. Every
// effect on the engine goes through the host, which each operation that needs it receives as
// an argument and never keeps. Unknown clients, entities and timers are ignored; no operation
// reports a failure to its caller. The engine keeps one Server for the whole process; missions,
// rounds and connections come and go inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bv_game/rng.hpp"
#include "bv_gameplay/entity.hpp"
#include "bv_gameplay/msg.hpp"
#include "bv_gameplay/server/combat.hpp"
#include "bv_gameplay/server/host.hpp"
#include "bv_gameplay/server/ids.hpp"
#include "bv_gameplay/server/launch.hpp"
#include "bv_gameplay/server/records.hpp"
#include "bv_gameplay/server/roster.hpp"
#include "bv_gameplay/server/solo_run.hpp"
#include "bv_gameplay/server/state.hpp"
#include "bv_gameplay/server/timers.hpp"
#include "bv_gameplay/server/vote.hpp"

namespace bv_gameplay::server {

using entity::EntityId;
using host::ServerHost;
using launch::LocalConnect;
using records::ClientRecord;

// The seed of the rules' random generator.
inline constexpr std::int32_t kRngSeed = 1376312589;
// The first id a server hands out.
inline constexpr std::uint32_t kFirstId = 2000;

// What is deleted when the mission ends: every tank of the roster's `tank_list`, or one entity.
struct CleanupItem {
  struct Tanks {
    friend bool operator==(const Tanks&, const Tanks&) = default;
  };
  std::variant<Tanks, EntityId> body;
  friend bool operator==(const CleanupItem&, const CleanupItem&) = default;
};

class Server {
 public:
  Server();

  // --- clients, teams, tanks -----------------------------------------------------------
  //
  // Who is in the game, and the lookups on it, is `roster`; these tell the host as it changes.

  // Adds a client of that connection kind and answers its new id.
  ClientId add_client(host::Roles<host::Clock, host::Network> host, std::uint8_t kind);
  // Forgets a client everywhere; its tank is left to the caller.
  void remove_client(host::Roles<host::Clock, host::Network> host, ClientId id);
  // Hands the host the broadcast list, the bots and the teams.
  void sync_groups(host::Network& net) const;
  void cleanup_add(EntityId entity);
  // Deletes what the clean-up list holds, last first, and closes the list.
  void delete_cleanup(host::Roles<host::World, host::Clock> host);
  // Forgets a tank the world removed (and deletes it when it still exists).
  void delete_tank(host::World& world, EntityId tank);

  // --- timers ----------------------------------------------------------------------------

  // The engine's tick reports a timer of the server due.
  void fire(ServerHost& host, TimerId id);
  // Cancels every RestorePickup timer of those entities.
  void cancel_entity_timers(host::Clock& clock, const std::vector<EntityId>& entities);

  // --- kills and scoring -----------------------------------------------------------------

  void tank_destroyed(ServerHost& host, EntityId victim, std::optional<EntityId> killer);
  void count_kda(host::Roles<host::World, host::Network> host,
                 const std::vector<combat::KdaEvent>& events, std::int64_t now_ms);
  // Adds points to a client and team points to its team and broadcasts the new scores. A
  // score never goes below 0: what would take it lower is taken from the total only as far as
  // the score had.
  void score_client(host::Network& net, std::optional<ClientId> target, double points,
                    double team_points);
  void center_print_to(host::Network& net, std::optional<ClientId> target, std::string_view text,
                       char lines);

  // --- chat and server messages ----------------------------------------------------------

  // The text and kind of the ServerMessage a script command with these arguments makes; for
  // the console's "say".
  static std::pair<msg::Value, msg::MsgKind> message_of(std::string_view type_name,
                                                        std::string_view text,
                                                        const std::vector<std::string>& args);
  void message_all(host::Network& net, const msg::MsgKind& kind, const msg::Value& text) const;
  void message_all_except(host::Network& net, ClientId except, const msg::MsgKind& kind,
                          const msg::Value& text) const;
  void center_print(host::Network& net, std::optional<ClientId> target, const msg::Value& text,
                    std::string_view time, std::string_view lines) const;
  void bottom_print_all(host::Network& net, std::string_view text, std::string_view time,
                        std::string_view lines) const;
  void server_play_3d(host::Network& net, host::SoundRef sound, std::string_view position) const;
  // A client's chat line to everybody or to its team.
  void message_sent(host::Roles<host::Clock, host::Network, host::Shell> host, ClientId client,
                    std::string_view text, bool team);
  // True when the sender's line is refused by the flood protection.
  bool flood_check(host::Roles<host::Clock, host::Network, host::Shell> host, ClientId client);
  void chat_message_all(host::Roles<host::Clock, host::Network, host::Shell> host, ClientId sender,
                        const msg::Value& text, const std::vector<msg::Value>& args);
  void chat_message_team(host::Roles<host::Clock, host::Network, host::Shell> host, ClientId sender,
                         const msg::Value& text, const std::vector<msg::Value>& args);
  void chat_to(host::Network& net, ClientId target, ClientId sender, const msg::Value& text,
               const std::vector<msg::Value>& args) const;

  // --- kick and ban -----------------------------------------------------------------------

  // Announces, bans for the time of the given setting, disconnects a player and removes it.
  void remove_admin(ServerHost& host, ClientId client, std::string_view announcement,
                    host::SettingId ban_setting, std::string_view farewell);
  void kick(ServerHost& host, ClientId client);
  void ban(ServerHost& host, ClientId client);

  // --- launching a hosted game ------------------------------------------------------------
  //
  // Entry points of the engine's launch glue and start-up. Each prepares the setup, builds the
  // rotation where there is one and creates the server on its mission; the three with a local
  // player answer the arguments the engine connects that player with.

  // A listen server on a mission path, with a local player.
  LocalConnect launch_listen(ServerHost& host, std::string_view mission, bool scrum, bool teams);
  // A dedicated server on a mission path or a world name ("green", "blue", "red", "moon",
  // "all"); the mode is the setup's `dedicated_mode`.
  void launch_dedicated(ServerHost& host, std::string_view mission);
  // The solo campaign from the run's first level.
  LocalConnect launch_campaign(ServerHost& host);
  // Target practice on "missions/target.ron" with nine targets.
  LocalConnect launch_target_practice(ServerHost& host);
  // The rotation of the setting "server.map_rotation"; the mission alone when it names none.
  std::vector<std::string> rotation_setting(host::Roles<host::Clock, host::Shell> host,
                                            std::string_view mission);

  // --- match flow --------------------------------------------------------------------------

  // Tears down any earlier game, creates the server and loads the mission at once.
  void create_server(ServerHost& host, bool networked, std::string_view mission);
  // Ends the game: drops every client (players are disconnected) and deletes the mission.
  void destroy_server(ServerHost& host);
  void server_created(ServerHost& host);
  void server_destroyed(host::Roles<host::World, host::Clock, host::Network> host);
  // Stage 1 of a mission load; stage 2 follows at once, or after `object_delay` in a
  // networked game when not immediate. Also the console's map command.
  void load_mission(ServerHost& host, std::string_view mission, bool immediate);
  void load_mission_objects(host::Roles<host::Clock, host::Network, host::Shell> host);
  void end_mission(ServerHost& host);
  void delete_mission_group(host::Roles<host::Clock, host::Shell> host);
  // The mission after the current one: a voted one, else the next of the rotation.
  std::string next_mission() const;
  std::string next_in_rotation();
  // Loads the next mission (the campaign's next level, or the rotation's).
  void next_round(ServerHost& host);
  void start_round(host::Roles<host::Clock, host::Network, host::Shell> host);
  // A client finished loading and enters the running round.
  void enter_game(ServerHost& host, ClientId client);
  void round_warning(host::Roles<host::Clock, host::Network> host);
  // Ends the round now (the console's command); the next mission follows the intermission.
  void cycle_round(host::Clock& clock);
  void end_round(host::Roles<host::World, host::Clock, host::Network> host);

  // --- connection and join phases ----------------------------------------------------------
  //
  // Entry points of the engine's connection glue, in the order a connection meets them:
  // connect_request before accepting, add_client and connected once established, defs_done
  // and objects_received as the mission load proceeds, dropped and remove_client at the end.

  // Empty when accepted, else the refusal reason ("CR_SERVERFULL"). "local" is the listen
  // server's own connection and always accepted.
  std::string connect_request(host::Roles<host::Clock, host::Shell> host, std::string_view address);
  // The client's first three connect arguments (name, team, tank), each empty when missing.
  void connected(ServerHost& host, ClientId client, std::string_view name, std::string_view team,
                 std::string_view tank);
  void send_mission(host::Roles<host::Clock, host::Network, host::Shell> host, ClientId client);
  void send_mission_name(host::Network& net, ClientId client);
  void send_mission_start(host::Network& net, ClientId client);
  void send_mission_end(host::Network& net, ClientId client);
  // The client loaded the definitions sent for mission `seq`.
  void defs_done(host::Network& net, ClientId client, std::string_view seq);
  // The client received the replicated mission objects.
  void objects_received(host::Network& net, ClientId client);
  void phase_ack(ServerHost& host, ClientId client, std::uint8_t phase, std::string_view seq);
  // A human client left; the caller removes it with remove_client afterwards.
  void dropped(ServerHost& host, ClientId client);
  void refresh_player_list();

  // --- client commands ---------------------------------------------------------------------

  // Every command a client sends, in arrival order.
  void client_cmd(ServerHost& host, ClientId client, const msg::ClientCmd& command);
  void respawn_request(ServerHost& host, ClientId client);
  void toggle_player_ai(host::Roles<host::World, host::Shell> host, ClientId client);

  // --- rotation and map votes --------------------------------------------------------------
  //
  // The running vote's ballot is `map_vote`; these check who may call, cast and list, tell the
  // players, and end the round when a vote passes.

  // The console's rotation commands; they write the preferences too.
  void set_rotation(host::Shell& shell, std::vector<std::string> missions);
  void set_rotation_random(host::Shell& shell, bool random);
  void send_map_list(host::Roles<host::Clock, host::Network, host::Shell> host, ClientId client);
  void call_vote(host::Roles<host::Clock, host::Network, host::Shell> host, ClientId client,
                 std::string_view mission);
  void cast_vote(host::Roles<host::Clock, host::Network> host, ClientId client, bool yes);
  // The rotation entry a player's text means: an exact id or title, else the only one that
  // contains it.
  std::optional<std::string> rotation_map(host::Shell& shell, std::string_view text) const;
  void vote_count(host::Roles<host::Clock, host::Network> host);
  void vote_failed(host::Roles<host::Clock, host::Network> host, std::string_view reason);
  void send_vote_status(host::Roles<host::Clock, host::Network> host);
  void vote_announce(host::Network& net, std::string_view text);
  static void vote_tell(host::Network& net, ClientId client, std::string_view text);

  // --- rules built elsewhere, called from here -------------------------------------------

  // Bots, spawning, campaign and practice.
  void balance_bots(ServerHost& host);
  void spawn_bot(host::Roles<host::World, host::Clock, host::Shell> host, ClientId bot);
  void spawn_player(ServerHost& host, ClientId client);
  void solo_tick(host::Roles<host::World, host::Clock, host::Shell> host);
  void solo_tank_destroyed(ServerHost& host, EntityId victim, std::optional<EntityId> killer);
  void target_destroyed(ServerHost& host, EntityId victim, std::optional<EntityId> killer);
  void target_practice_done(host::Network& net);

  // --- spawning ------------------------------------------------------------------------------

  // A random point of the group prefix + "PlayerDropPoints" (else of "PlayerDropPoints"); a
  // missing or empty group is logged and gives the fallback transform, an empty nested group
  // an empty text.
  std::string spawn_point(host::Roles<host::Clock, host::Shell> host, std::string_view prefix);
  // Creates the client's tank at the transform: definition, AI, place, weapon, name, team and
  // control. A client that has a tank already is logged and gets a second one.
  void create_player(ServerHost& host, ClientId client, std::string_view transform);
  // Makes the mission's goal "Goal" once (from "DefaultGoal"), moves it to a random drop point
  // and answers it.
  std::optional<EntityId> place_goal(host::Roles<host::World, host::Clock, host::Shell> host);
  // Deletes the client's tank when the rules and the world both still have it.
  void leave_game(host::World& world, ClientId client);

  // --- pick-ups and the ball ---------------------------------------------------------------

  // A tank entered a power-up pad whose pick-up definition is `pickup`.
  void pickup_entered(ServerHost& host, host::PickupRef pickup, EntityId pad, EntityId tank);
  // The carrier drops the ball; it goes 10 units above a random drop point and aims at the goal.
  void reset_ball(host::Roles<host::World, host::Clock, host::Shell> host, EntityId ball);
  void ball_out_of_bounds(host::Roles<host::World, host::Clock, host::Shell> host, EntityId ball);
  // The transform of the first member of the group "PracticeBall" when the ball table has
  // "PracticeBallData"; none otherwise, and none when that member is a group.
  std::optional<std::string> practice_ball_start(host::Shell& shell);
  void reset_practice_ball(host::Roles<host::World, host::Shell> host, EntityId ball);

  // --- bots --------------------------------------------------------------------------------

  // Replace the slot list with the built-in six slots, or with the host's bot settings; both
  // answer the number of slots.
  std::size_t default_bots();
  std::size_t bots_from_settings(host::Shell& shell);
  // Adds or drops at most one bot, for the team with that id or (per_team false) the game.
  void balance_team_bots(ServerHost& host, bool per_team, TeamId team);
  // A new bot client for the slot (a slot past the list gives a nameless bot without tank),
  // announced to everybody; answers its id.
  ClientId add_bot(host::Roles<host::Network, host::Shell> host, std::uint32_t slot);
  void drop_bot(host::Roles<host::World, host::Clock, host::Network> host, ClientId bot);

  // --- solo campaign -----------------------------------------------------------------------
  //
  // The run itself (its level, scales and bot counters) is `solo`; these act on the clients,
  // tanks and timers around it.

  // Resets the level's bot counters and schedules the first solo tick; answers its id.
  TimerId start_solo_spawner(host::Clock& clock);
  void spawn_solo_start_bots(host::Roles<host::World, host::Clock, host::Shell> host);
  // One campaign bot: the named tank when the table has it, else a tank drawn from the level's
  // class and size percentages.
  void spawn_campaign_bot(host::Roles<host::World, host::Clock, host::Shell> host,
                          std::optional<std::string_view> name);
  double solo_score(std::optional<ClientId> owner) const;
  // Stores the campaign score and shows it on the owner's HUD.
  void set_solo_score(host::Network& net, std::optional<ClientId> owner, double score);
  // One extra life per multiple of 10000 crossed from old_score to new_score.
  void free_lives(host::Network& net, std::optional<ClientId> owner, double old_score,
                  double new_score);

  // --- target practice ---------------------------------------------------------------------

  void spawn_target(host::Roles<host::World, host::Clock, host::Shell> host,
                    std::optional<host::TankRef> def);

  // --- data ------------------------------------------------------------------------------

  state::GameSetup setup;
  state::Session session;
  std::vector<state::BotSlot> bot_slots;
  std::string mission_info;
  SoloRun solo;
  std::optional<std::vector<CleanupItem>> cleanup;
  vote::MapVote map_vote;
  std::optional<TimerId> round_timer;
  std::uint32_t round_started_at = 0;
  bool clock_started = false;
  std::optional<bool> round_running;
  std::optional<bool> cycle_pending;
  combat::Scoreboard scoreboard;
  Roster roster;
  timers::Timers timers;
  bv_game::rng::EngineRng rng{kRngSeed};
  std::uint32_t next_id = kFirstId;

 private:
  // The next client or team id.
  std::uint32_t take_id() { return next_id++; }
  // The owner of a tank for the kill count: a known client whose tank still exists.
  std::optional<ClientId> kda_client_of(host::World& world, EntityId tank) const;
  void chat_to_each(host::Network& net, ClientId sender, const std::vector<ClientId>& recipients,
                    const msg::Value& text, const std::vector<msg::Value>& args);
  // Removes the round (or solo) timer from the table and cancels it with the host.
  void cancel_timer(host::Clock& clock, std::optional<TimerId>& slot);
};

}  // namespace bv_gameplay::server
