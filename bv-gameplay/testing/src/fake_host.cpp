/*
 * Stands in for the engine behind a server under test: queries are answered from containers the
 * test fills, and operations are written down as text lines in `calls`. Control goes both ways,
 * since the server calls these methods while `advance` calls back into it through `server.fire`,
 * and a fired timer may schedule or cancel others in the same drain. Pending timers are held
 * twice, in `queue_` ordered for firing and in `due_` for lookup by id, and the two must change
 * together. Flags and power-ups can be made only after `exec_mission` has set the mission group.
 */
#include "bv_gameplay/testing/fake_host.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"

namespace bv_gameplay::testing {

namespace {

// Entity ids print as bare decimal numbers, so the first entity of a fresh host reads "1" in a
// line.
std::string id_text(EntityId e) { return std::to_string(static_cast<std::uint32_t>(e)); }
// An empty target or owner prints as "-", which cannot be mistaken for a client number, not even
// 0.
std::string target_text(std::optional<ClientId> t) { return t ? std::to_string(*t) : "-"; }

}  // namespace

// `send` puts this text in its log line, so a change of format here changes those lines as well.
std::string describe(const msg::ServerMsg& message) {
  // Held in a named local so that the arguments outlive the loop below, even if `trimmed` answers
  // a view of them.
  const msg::Command cmd = message.lower();
  std::string out(cmd.name);
  for (const msg::Value& v : msg::trimmed(cmd.args)) {
    out += v.is_tagged() ? " #" : " ";
    out += bv_base::text::quoted(v.text);
  }
  return out;
}

// The window includes its end: with the clock at 100, advancing by 50 fires timers due at 120 and
// at 150 but leaves one due at 151. Timers scheduled while firing join the same drain if they fall
// due inside the window.
std::size_t FakeHost::advance(server::Server& server, std::uint64_t ms) {
  // Fixed before the loop because `now_` moves with each timer fired; reckoned later, the window
  // would stretch.
  const std::uint64_t target = now_ + ms;
  std::size_t fired = 0;
  // The front of the set is read afresh each round, since the call to `fire` can add or remove
  // timers.
  while (!queue_.empty() && queue_.begin()->first <= target && fired < kMaxFiringsPerDrain) {
    // Copied, not bound by reference: the next line destroys the element.
    const auto [due, id] = *queue_.begin();
    // The timer leaves both containers before it fires, so during its own firing `is_pending`
    // answers false for it and `cancel` has nothing to remove.
    queue_.erase(queue_.begin());
    due_.erase(id);
    // Set before `fire` so that a delay given inside it counts from this timer's due time. A timer
    // due at 120 that schedules another with delay 50 gets 170, wherever the window ends.
    now_ = due;
    ++fired;
    server.fire(*this, id);
  }
  // Stopped by the bound, the clock stays at the last timer fired, so the rest fire in order
  // on the next drain.
  const bool stopped = !queue_.empty() && queue_.begin()->first <= target;
  // Reaching the bound with nothing more due counts as finished, and the clock still moves to the
  // target. The max keeps a later time that was set during the drain.
  if (!stopped) now_ = std::max(now_, target);
  return fired;
}

bool FakeHost::is_pending(TimerId id) const { return due_.contains(id); }

// Unknown, fired and cancelled timers all answer nullopt.
std::optional<std::uint64_t> FakeHost::due(TimerId id) const {
  const auto it = due_.find(id);
  return it == due_.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
}

// Ids come from a counter that deletion does not turn back, so an old id does not come to mean a
// newer entity. No line is logged, which lets a test set up entities without touching `calls`; the
// `new_` methods log their own.
EntityId FakeHost::add_entity(std::string name) {
  const EntityId id{next_entity_++};
  entities[id].name = std::move(name);
  return id;
}

// The prefix is matched as plain text: "send 1" also finds lines for client 12, while "send 1 "
// with the trailing space does not.
std::vector<std::string> FakeHost::calls_starting(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : calls) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

// Messages sent with an empty target are left out, because an empty optional never equals a client
// id.
std::vector<msg::ServerMsg> FakeHost::sent_to(ClientId client) const {
  std::vector<msg::ServerMsg> out;
  for (const Sent& s : sent) {
    if (s.target == client) out.push_back(s.message);
  }
  return out;
}

// A setting that was never given reads as empty text, the same as one set to empty.
std::string FakeHost::setting(SettingId id) {
  log(fmt::format("setting {}", server::host::setting_key(id)));
  const auto it = settings.find(id);
  return it == settings.end() ? std::string{} : it->second;
}

void FakeHost::set_setting(SettingId id, std::string_view value) {
  log(fmt::format("set_setting {} {}", server::host::setting_key(id), value));
  settings[id] = std::string(value);
}

std::vector<server::state::BotSlot> FakeHost::bot_settings() {
  log("bot_settings");
  return bots_configured;
}
// A fixed 0: a score passed to `offer_high_score` shows up in `calls` and does not change this
// answer.
double FakeHost::combat_experience() {
  log("combat_experience");
  return 0;
}
void FakeHost::offer_high_score(double score) { log(fmt::format("offer_high_score {}", score)); }
std::string FakeHost::platform() {
  log("platform");
  return platform_name;
}
// The cast drops the high half of the clock, so at 4294967301 ms the answer is 5.
std::uint32_t FakeHost::sim_time() {
  log("sim_time");
  return static_cast<std::uint32_t>(now_);
}

// The due time is added up in 64 bits and does not wrap when `sim_time` does. Ids rise with each
// call, so timers due at the same time fire in the order they were scheduled. At clock 100, a
// first timer with delay 50 is stored as (150, 1) in `queue_` and as 150 under id 1 in `due_`.
TimerId FakeHost::schedule(std::uint32_t delay_ms) {
  const TimerId id = next_timer_++;
  const std::uint64_t at = now_ + delay_ms;
  queue_.emplace(at, id);
  due_[id] = at;
  log(fmt::format("schedule {} {}", id, delay_ms));
  return id;
}

// Answers false for a timer that has fired, was cancelled before or never existed; the attempt is
// logged all the same.
bool FakeHost::cancel(TimerId id) {
  log(fmt::format("cancel {}", id));
  const auto it = due_.find(id);
  if (it == due_.end()) return false;
  // The set's key needs the due time, so this must come before the entry in `due_` is erased and
  // the iterator becomes invalid.
  queue_.erase({it->second, id});
  due_.erase(it);
  return true;
}

void FakeHost::echo(std::string_view text) { log(fmt::format("echo {}", text)); }
void FakeHost::error(std::string_view text) { log(fmt::format("error {}", text)); }

// Kept in two forms: a line in `calls`, which shows its order among other operations, and the
// whole message in `sent`, which `sent_to` reads.
void FakeHost::send(server::host::Target target, const msg::ServerMsg& message) {
  log(fmt::format("send {} {}", target_text(target), describe(message)));
  sent.push_back(Sent{target, message});
}

// HUD messages go to `calls` only, so `sent_to` does not return them.
void FakeHost::hud(server::host::Target target, const msg::HudMsg& message) {
  log(fmt::format("hud {} {} {}", target_text(target), message.name(),
                  bv_base::text::quoted(message.text())));
}

void FakeHost::play2d(ClientId client, server::host::SoundRef sound) {
  log(fmt::format("play2d {} {}", client, sound.pos));
}
void FakeHost::play3d(ClientId client, server::host::SoundRef sound, std::string_view position) {
  log(fmt::format("play3d {} {} {}", client, sound.pos, position));
}

std::string FakeHost::address(ClientId client) {
  log(fmt::format("address {}", client));
  const auto it = addresses.find(client);
  return it == addresses.end() ? std::string{} : it->second;
}

// From here to `set_control`, the line in `calls` is the only trace a call leaves.
void FakeHost::transmit_defs(ClientId client, std::string_view sequence) {
  log(fmt::format("transmit_defs {} {}", client, sequence));
}
void FakeHost::start_replication(ClientId client, std::string_view mission) {
  log(fmt::format("start_replication {} {}", client, mission));
}
void FakeHost::reset_replication(ClientId client) {
  log(fmt::format("reset_replication {}", client));
}
void FakeHost::set_control(ClientId client, EntityId entity) {
  log(fmt::format("set_control {} {}", client, id_text(entity)));
}
// Dropping the address makes the client read as one without a connection: `address` answers empty
// text from now on.
void FakeHost::delete_connection(ClientId client, std::string_view reason) {
  log(fmt::format("delete_connection {} {}", client, reason));
  addresses.erase(client);
}

// The line quotes the three fields so that empty ones and ones with spaces stay apart; `bans`
// keeps them as given.
void FakeHost::ban(std::string_view guid, std::string_view address, std::string_view seconds) {
  log(fmt::format("ban {} {} {}", bv_base::text::quoted(guid), bv_base::text::quoted(address),
                  bv_base::text::quoted(seconds)));
  bans.push_back(Ban{std::string(guid), std::string(address), std::string(seconds)});
}

void FakeHost::allow_connections(bool allow) { log(fmt::format("allow_connections {}", allow)); }
void FakeHost::start_heartbeat() { log("start_heartbeat"); }
void FakeHost::stop_heartbeat() { log("stop_heartbeat"); }

std::uint16_t FakeHost::set_net_port(std::string_view port) {
  const std::int32_t n = bv_base::legacy::atoi(port);
  // Clamped before narrowing: 70000 becomes 65535, where a bare cast would wrap it to 4464, and a
  // negative number becomes 0. The log and the answer both carry the clamped port.
  const auto clamped = static_cast<std::uint16_t>(std::clamp<std::int32_t>(n, 0, 65535));
  log(fmt::format("set_net_port {}", clamped));
  return clamped;
}

// Looks in the catalog and not on disk, ignoring case.
bool FakeHost::is_file(std::string_view path) {
  log(fmt::format("is_file {}", path));
  return std::any_of(catalog.begin(), catalog.end(),
                     [&](const Mission& m) { return bv_base::text::iequals(m.path, path); });
}

std::vector<std::string> FakeHost::maps(std::optional<std::uint8_t> world) {
  log(fmt::format("maps {}", world ? std::to_string(*world) : "-"));
  std::vector<std::string> out;
  for (const Mission& m : catalog) {
    // Without a world, missions of world 0 are left out; they are listed only when world 0 is
    // asked for by number.
    if (world ? m.world == *world : m.world != 0) out.push_back(m.path);
  }
  return out;
}

// The first catalog entry with this path wins, and an unknown mission gives empty text.
std::string FakeHost::load_info(std::string_view mission) {
  log(fmt::format("load_info {}", mission));
  for (const Mission& m : catalog) {
    if (bv_base::text::iequals(m.path, mission)) return m.info;
  }
  return {};
}

void FakeHost::new_server_group() {
  log("new_server_group");
  server_group_ = true;
}
// The mission group goes along with the server group, so flags and power-ups are refused
// afterwards too. The answer tells whether there was a server group to delete.
bool FakeHost::delete_server_group() {
  log("delete_server_group");
  const bool was = server_group_;
  server_group_ = false;
  mission_group_ = false;
  return was;
}
bool FakeHost::server_group_exists() {
  log("server_group_exists");
  return server_group_;
}
// The path is not looked up in the catalog: any text sets the mission group.
void FakeHost::exec_mission(std::string_view mission) {
  log(fmt::format("exec_mission {}", mission));
  mission_group_ = true;
}
bool FakeHost::mission_group_exists() {
  log("mission_group_exists");
  return mission_group_;
}
// Only the mark is cleared; the records in `entities` stay.
void FakeHost::delete_mission_group() {
  log("delete_mission_group");
  mission_group_ = false;
}
std::string FakeHost::music_track() {
  log("music_track");
  return {};
}
// The name must match exactly, case included, unlike in `find_entity`. A group that is present but
// has no members answers an empty list, not nullopt.
std::optional<std::vector<server::host::GroupMember>> FakeHost::group(std::string_view name) {
  log(fmt::format("group {}", name));
  const auto it = groups.find(std::string(name));
  return it == groups.end() ? std::nullopt : std::optional(it->second);
}
void FakeHost::exec_server_data() { log("exec_server_data"); }
void FakeHost::delete_defs() { log("delete_defs"); }
// A reference to the host's own member: changes a test makes to `game_data` show through it, and
// it must not outlive the host.
const data::GameData& FakeHost::data() {
  log("data");
  return game_data;
}
// The line holds just the number of entries; the values themselves are in `tank_scales`, replaced
// by each call.
void FakeHost::set_tank_scales(const server::state::SoloScales& scales) {
  log(fmt::format("set_tank_scales {}", scales.entries.size()));
  tank_scales = scales;
}

// Needs no mission group, unlike flags and power-ups. The line is logged after the entity is made
// because it contains the new id.
std::optional<EntityId> FakeHost::new_tank(server::host::TankRef def,
                                           std::optional<ClientId> owner) {
  const EntityId id = add_entity();
  entities[id].tank_def = def;
  entities[id].owner = owner;
  log(fmt::format("new_tank {} {} {}", id_text(id), def.pos, target_text(owner)));
  return id;
}

// Refused before an id is taken or a line logged when there is no mission group.
std::optional<EntityId> FakeHost::new_flag(server::host::BallRef def) {
  if (!mission_group_) return std::nullopt;
  const EntityId id = add_entity();
  entities[id].ball_def = def;
  log(fmt::format("new_flag {} {}", id_text(id), def.pos));
  return id;
}

// Has the same condition as `new_flag`; the entity also takes the name, so `find_entity` can find
// it.
std::optional<EntityId> FakeHost::new_power_up(std::string_view name,
                                               server::host::PickupRef def) {
  if (!mission_group_) return std::nullopt;
  const EntityId id = add_entity(std::string(name));
  entities[id].pickup_def = def;
  log(fmt::format("new_power_up {} {} {}", id_text(id), name, def.pos));
  return id;
}

// Unknown ids are logged and otherwise ignored. Entries for the entity in `carried` and `corpses`
// are left alone.
void FakeHost::delete_entity(EntityId entity) {
  log(fmt::format("delete_entity {}", id_text(entity)));
  entities.erase(entity);
}

// Among entities that share a name, the first in the map's id order is answered. An empty name
// finds nothing, otherwise it would match the unnamed entities.
std::optional<EntityId> FakeHost::find_entity(std::string_view name) {
  log(fmt::format("find_entity {}", name));
  for (const auto& [id, e] : entities) {
    if (!name.empty() && bv_base::text::iequals(e.name, name)) return id;
  }
  return std::nullopt;
}

bool FakeHost::entity_exists(EntityId entity) {
  log(fmt::format("entity_exists {}", id_text(entity)));
  return entities.contains(entity);
}

// Looked up with `find`, since `operator[]` would bring an unknown entity into being;
// `set_tank_def` and `set_pickup_def` do likewise.
void FakeHost::set_transform(EntityId entity, std::string_view transform) {
  log(fmt::format("set_transform {} {}", id_text(entity), transform));
  if (auto it = entities.find(entity); it != entities.end()) it->second.transform = transform;
}
std::string FakeHost::transform(EntityId entity) {
  log(fmt::format("transform {}", id_text(entity)));
  const auto it = entities.find(entity);
  return it == entities.end() ? std::string{} : it->second.transform;
}
// Like the team, player name and projectile setters below, this is logged without being stored:
// `Entity` has no field for it.
void FakeHost::set_ai(EntityId entity, std::optional<server::host::AiRef> ai) {
  log(fmt::format("set_ai {} {}", id_text(entity), ai ? std::to_string(ai->pos) : "-"));
}
void FakeHost::set_team(EntityId entity, std::string_view team) {
  log(fmt::format("set_team {} {}", id_text(entity), team));
}
void FakeHost::set_player_name(EntityId entity, std::string_view name) {
  log(fmt::format("set_player_name {} {}", id_text(entity), bv_base::text::quoted(name)));
}
void FakeHost::set_projectile(EntityId entity, server::host::ProjectileRef projectile) {
  log(fmt::format("set_projectile {} {}", id_text(entity), projectile.pos));
}
void FakeHost::set_tank_def(EntityId entity, server::host::TankRef def) {
  log(fmt::format("set_tank_def {} {}", id_text(entity), def.pos));
  if (auto it = entities.find(entity); it != entities.end()) it->second.tank_def = def;
}
void FakeHost::set_pickup_def(EntityId entity, server::host::PickupRef def) {
  log(fmt::format("set_pickup_def {} {}", id_text(entity), def.pos));
  if (auto it = entities.find(entity); it != entities.end()) it->second.pickup_def = def;
}
// An unknown entity and one without a tank definition both answer nullopt; `entity_exists` tells
// them apart.
std::optional<server::host::TankRef> FakeHost::tank_def(EntityId entity) {
  log(fmt::format("tank_def {}", id_text(entity)));
  const auto it = entities.find(entity);
  return it == entities.end() ? std::nullopt : it->second.tank_def;
}
std::optional<server::host::PickupRef> FakeHost::pickup_def(EntityId entity) {
  log(fmt::format("pickup_def {}", id_text(entity)));
  const auto it = entities.find(entity);
  return it == entities.end() ? std::nullopt : it->second.pickup_def;
}
std::optional<server::host::BallRef> FakeHost::ball_def(EntityId entity) {
  log(fmt::format("ball_def {}", id_text(entity)));
  const auto it = entities.find(entity);
  return it == entities.end() ? std::nullopt : it->second.ball_def;
}
bool FakeHost::is_corpse(EntityId entity) {
  log(fmt::format("is_corpse {}", id_text(entity)));
  return corpses.contains(entity);
}
void FakeHost::play_user_thread(EntityId trigger, std::uint32_t thread, std::uint32_t flag,
                                float speed) {
  log(fmt::format("play_user_thread {} {} {} {}", id_text(trigger), thread, flag, speed));
}
// No damage is kept, and `is_corpse` goes on answering from the set the test filled.
void FakeHost::hurt(EntityId entity, float amount) {
  log(fmt::format("hurt {} {}", id_text(entity), bv_base::legacy::format_g(amount)));
}
std::optional<EntityId> FakeHost::flag_of(EntityId tank) {
  log(fmt::format("flag_of {}", id_text(tank)));
  const auto it = carried.find(tank);
  return it == carried.end() ? std::nullopt : std::optional<EntityId>(it->second);
}
void FakeHost::set_goal(EntityId flag, EntityId goal) {
  log(fmt::format("set_goal {} {}", id_text(flag), id_text(goal)));
}
// The map runs from tank to ball, so the ball is searched for by value and every tank carrying it
// lets go. With 5 and 6 mapped to 9 and 7 to 8, clearing 9 leaves only 7.
void FakeHost::clear_mount(EntityId flag) {
  log(fmt::format("clear_mount {}", id_text(flag)));
  std::erase_if(carried, [flag](const auto& entry) { return entry.second == flag; });
}
// Each call uses up one step, in the order the test listed them. `first` is logged and does not
// affect which step is answered.
std::optional<server::state::CampaignStep> FakeHost::next_sp_mission(bool first) {
  log(fmt::format("next_sp_mission {}", first));
  if (sp_steps.empty()) return std::nullopt;
  server::state::CampaignStep step = std::move(sp_steps.front());
  sp_steps.erase(sp_steps.begin());
  return step;
}
std::optional<server::state::Campaign> FakeHost::solo_level(std::uint32_t level) {
  log(fmt::format("solo_level {}", level));
  // Levels count from 1: with two levels, 1 and 2 are answered, 0 and 3 are not. The test for 0
  // also keeps `level - 1` from wrapping round.
  if (level == 0 || level > solo_levels.size()) return std::nullopt;
  return solo_levels[level - 1];
}
bool FakeHost::is_release() {
  log("is_release");
  return release;
}

// Each call replaces the lists of the one before. The line shows the client ids but only the
// number of teams, as in "groups_changed [1 2] [] 2"; the names are in `group_teams`.
void FakeHost::groups_changed(const std::vector<ClientId>& broadcast,
                              const std::vector<ClientId>& bots,
                              const std::vector<std::pair<TeamId, std::string>>& teams) {
  log(fmt::format("groups_changed [{}] [{}] {}", fmt::join(broadcast, " "), fmt::join(bots, " "),
                  teams.size()));
  group_broadcast = broadcast;
  group_bots = bots;
  group_teams = teams;
}

void FakeHost::game_end_key(ClientId client, std::string_view key) {
  log(fmt::format("game_end_key {} {}", client, key));
}

}  // namespace bv_gameplay::testing
