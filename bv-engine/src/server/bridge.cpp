/*
 * Carries out what the game rules ask of the engine: settings, messages, connections, missions,
 * definitions and entities. Calls that take a client turn it into a connection through glue_, and
 * calls on an entity look it up by id; where nothing is found they mostly do nothing or return an
 * empty result. A tank can exist in two places: as an entry in glue_.pending while no world of the
 * current mission is running, or in the running sim. Calls that serve both look at the pending
 * entry first and then turn to the sim. host_.play.mission and host_.play.sim live separately, so
 * a sim can outlast its mission, and world_live tells whether the two belong together.
 */
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include <bv_assets/layout.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_base/words.hpp>

#include "bv_engine/game/transform.hpp"
#include "bv_engine/mission/mission.hpp"
#include "bv_engine/server/mission_exec.hpp"
#include "bv_engine/server/defs.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::server {

namespace transform = game::transform;
namespace hostapi = bv_gameplay::server::host;
namespace state = bv_gameplay::server::state;
namespace msg = bv_gameplay::msg;
using bv_assets::math::Vec3;

namespace {

// The leading whole number of a text: blanks skipped, an optional sign, then digits; no digits
// give 0. Saturates instead of overflowing.
std::int64_t leading_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && bv_base::text::is_space(text[i])) ++i;
  bool negative = false;
  // The sign is stepped over whether it is plus or minus, so "-12ab" gives -12 and "+7" gives 7.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  // At most 2^40 * 10 + 9 is formed before the cap applies, which is far inside 64 bits, so a
  // digit run of any length can't overflow.
  constexpr std::int64_t cap = std::int64_t{1} << 40;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(cap, value * 10 + (text[i] - '0'));
  return negative ? -value : value;
}


}  // namespace

// --- helpers ---------------------------------------------------------------------------------

bool Bridge::world_live() const {
  // Having a sim is not enough: its serial must match the loaded mission's. A sim left from an
  // earlier mission, or one whose mission was dropped, is not live.
  return host_.play.sim && host_.play.mission && host_.play.mission->serial == host_.play.sim->mission_serial;
}

std::optional<std::uint32_t> Bridge::conn_of(std::optional<ClientId> client) const {
  if (!client) return std::nullopt;
  return glue_.conn_of_client(*client);
}

// The pointer leads into glue_.pending, so it must not be kept across new_tank or delete_entity,
// which add and erase entries.
Pending* Bridge::pending_of(EntityId entity) {
  for (auto& p : glue_.pending)
    if (p.entity == entity) return &p;
  return nullptr;
}

// A result also proves that host_.play.sim is set, which is why callers use the sim after this
// without testing it again. It doesn't ask for a live world.
std::optional<bv_game::TankId> Bridge::world_tank(EntityId entity) const {
  if (!host_.play.sim) return std::nullopt;
  return host_.play.sim->entities.tank(entity);
}

// Pending entries are searched before the sim; an id known to neither gives an empty name.
std::string Bridge::def_name(EntityId entity) const {
  for (const auto& p : glue_.pending)
    if (p.entity == entity) return p.def;
  if (host_.play.sim)
    if (const auto* e = host_.play.sim->entities.get(entity)) return e->def;
  return {};
}

// --- settings and shell ----------------------------------------------------------------------

std::string Bridge::setting(SettingId id) { return glue_.outside().prefs().get(hostapi::setting_key(id)); }

// The player's tank is the one setting that passes through shell::literal and is stored as a
// value; the others are stored as the plain text given.
void Bridge::set_setting(SettingId id, std::string_view value) {
  auto& prefs = glue_.outside().prefs();
  const auto key = hostapi::setting_key(id);
  if (id == SettingId::PlayerTank)
    prefs.set_value(key, shell::literal(value));
  else
    prefs.set(key, std::string(value));
}

std::vector<state::BotSlot> Bridge::bot_settings() { return server::bot_settings(glue_.outside().prefs()); }

double Bridge::combat_experience() {
  return bv_base::legacy::atof(glue_.outside().selected_player_stat("cmissions"));
}

void Bridge::offer_high_score(double score) { glue_.outside().offer_high_score(score); }

std::string Bridge::platform() { return host_.platform; }

std::uint32_t Bridge::sim_time() { return static_cast<std::uint32_t>(host_.sched.now); }

Bridge::TimerId Bridge::schedule(std::uint32_t delay_ms) { return host_.sched.schedule_timer(delay_ms); }

bool Bridge::cancel(TimerId id) { return host_.sched.cancel(id); }

void Bridge::echo(std::string_view text) { host_.log.info(text); }

void Bridge::error(std::string_view text) { host_.log.error(text); }

// --- clients and network ---------------------------------------------------------------------

void Bridge::send(Target target, const msg::ServerMsg& message) {
  if (const auto conn = conn_of(target)) glue_.outside().send(*conn, message);
}

// Only a remote connection that is neither end of the local one is sent the message. Everything
// else lands on the local HUD, including a target that is empty or has no connection.
void Bridge::hud(Target target, const msg::HudMsg& message) {
  auto& out = glue_.outside();
  const auto conn = conn_of(target);
  if (conn && out.is_remote(*conn) && conn != out.local_server_end() && conn != out.local_client_end())
    out.send(*conn, msg::ServerMsg(message));
  else
    out.local_hud(message);
}

// The profile name is found through this host's audio before the paths split, so remote playback
// needs host_.audio as well. A client that has no remote connection is played here.
void Bridge::play(ClientId client, SoundRef sound, std::optional<Vec3> position) {
  const auto* def = host_.data.sounds.get(sound);
  if (!def || !host_.audio) return;
  const auto profile = host_.audio->profile_name(def->name);
  if (!profile) return;
  auto& out = glue_.outside();
  const auto conn = conn_of(client);
  if (conn && out.is_remote(*conn))
    out.play_sound(*conn, *profile, position);
  else
    host_.audio->play_profile(*profile, position);
}

void Bridge::play2d(ClientId client, SoundRef sound) { play(client, sound, std::nullopt); }

void Bridge::play3d(ClientId client, SoundRef sound, std::string_view position) {
  const auto pieces = bv_base::text::words(position);
  std::optional<Vec3> at;
  // Fewer than three words leave the position empty, so the sound plays as in play2d. Words after
  // the third are ignored: "1 2 3 0 0" is heard at 1, 2, 3.
  if (pieces.size() >= 3) {
    at = Vec3{bv_base::legacy::atof_f32(pieces[0]), bv_base::legacy::atof_f32(pieces[1]),
              bv_base::legacy::atof_f32(pieces[2])};
  }
  play(client, sound, at);
}

std::string Bridge::address(ClientId client) {
  const auto conn = conn_of(client);
  if (!conn) return {};
  // A connection without an address of its own answers "local", which sets it apart from the empty
  // text of a client with no connection.
  return glue_.outside().address(*conn).value_or("local");
}

void Bridge::transmit_defs(ClientId client, std::string_view sequence) {
  if (const auto conn = conn_of(client)) glue_.outside().transmit_defs(*conn, sequence);
}

void Bridge::start_replication(ClientId client, std::string_view mission) {
  if (const auto conn = conn_of(client)) glue_.outside().start_replication(*conn, mission);
}

void Bridge::reset_replication(ClientId client) {
  if (const auto conn = conn_of(client)) glue_.outside().reset_replication(*conn);
}

// The controlled entity is noted in the glue per connection as well as passed on; a later call for
// the same connection overwrites the note.
void Bridge::set_control(ClientId client, EntityId entity) {
  if (const auto conn = conn_of(client)) {
    glue_.control[*conn] = entity;
    glue_.outside().set_control(*conn, entity);
  }
}

// Remote connections go through remove_remote, and the glue's own removal runs only if that
// reports success; others go through delete_conn. The entry in glue_.conns is erased last on both
// paths, so it is still there while those calls run.
void Bridge::delete_connection(ClientId client, std::string_view reason) {
  const auto conn = conn_of(client);
  if (!conn) return;
  auto& out = glue_.outside();
  if (out.is_remote(*conn)) {
    // The rules server is out of its slot here, so the glue's removal skips the rules' part.
    if (out.remove_remote(*conn, reason)) glue_.connection_removed(host_, *conn);
  } else {
    out.delete_conn(*conn);
  }
  glue_.conns.erase(*conn);
}

// Turns a duration into an end time in seconds since the epoch. At time 1000, "300" gives 1300,
// while "-5" or a text without digits gives 1000. The duration is capped at 2^40 by
// leading_integer, so the sum can't wrap.
void Bridge::ban(std::string_view guid, std::string_view address, std::string_view seconds) {
  const std::int64_t secs = std::max<std::int64_t>(0, leading_integer(seconds));
  const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const auto now = static_cast<std::uint64_t>(std::max<std::int64_t>(0, since_epoch));
  glue_.outside().ban(guid, address, now + static_cast<std::uint64_t>(secs));
}

void Bridge::allow_connections(bool allow) { glue_.outside().allow_connections(allow); }

void Bridge::start_heartbeat() { glue_.outside().set_heartbeat(true); }

void Bridge::stop_heartbeat() { glue_.outside().set_heartbeat(false); }

std::uint16_t Bridge::set_net_port(std::string_view port) {
  // Clamped before narrowing, so a large number doesn't wrap to some other port: "70000" gives
  // 65535, "-1" and "abc" give 0. The caller gets back the value that was set.
  const auto value = static_cast<std::uint16_t>(std::clamp<std::int64_t>(leading_integer(port), 0, 65535));
  glue_.outside().set_port_override(value);
  return value;
}

// --- files, missions, groups -----------------------------------------------------------------

bool Bridge::is_file(std::string_view path) { return host_.fs.exists(path); }

std::vector<std::string> Bridge::maps(std::optional<std::uint8_t> world) {
  std::vector<std::string> out;
  for (const auto& m : glue_.outside().missions()) {
    // Without a world, missions of world 0 are left out and all others pass. With one, only that
    // world passes, so asking for 0 is the way to list those of world 0.
    if (world ? m.world != *world : m.world == 0) continue;
    if (auto path = bv_assets::layout::mission(m.id)) out.push_back(std::move(*path));
  }
  return out;
}

// Returns the mission's name, or an empty text when its metadata can't be had.
std::string Bridge::load_info(std::string_view mission_path) {
  const auto meta = mission::mission_meta(host_.fs, mission_path);
  return meta ? meta->name : std::string();
}

void Bridge::new_server_group() { glue_.server_group = true; }

// Deleting the server group takes the mission with it. The scene is marked dirty only if there was
// a mission to drop; the result tells whether the group existed.
bool Bridge::delete_server_group() {
  if (!glue_.server_group) return false;
  glue_.server_group = false;
  if (host_.play.mission) {
    host_.play.mission.reset();
    host_.scene_dirty = true;
  }
  return true;
}

bool Bridge::server_group_exists() { return glue_.server_group; }

void Bridge::exec_mission(std::string_view mission_path) { mission::exec_mission(host_, mission_path); }

bool Bridge::mission_group_exists() { return host_.play.mission.has_value(); }

void Bridge::delete_mission_group() {
  if (!host_.play.mission) return;
  // With the mission gone world_live turns false even if the sim stays, so new tanks are queued
  // from here on and flags and power-ups are refused.
  host_.play.mission.reset();
  host_.scene_dirty = true;
}

std::string Bridge::music_track() {
  if (!host_.play.mission) return {};
  return std::string(host_.play.mission->root.object.get("music_track").value_or(""));
}

// Finds a named group in the mission tree; a node of that name with another class counts as not
// found. Children that are groups become a Group with the transforms of their direct members, and
// other children become a Point. Nesting is read one level deep: a group inside a child group adds
// just its own transform.
std::optional<std::vector<Bridge::GroupMember>> Bridge::group(std::string_view name) {
  if (!host_.play.mission) return std::nullopt;
  const auto* node = game::MissionLoad::group_named::find(host_.play.mission->root, name);
  if (!node || !bv_base::text::iequals(node->object.class_name, "group")) return std::nullopt;
  const auto transform_of = [](const game::MissionNode& n) {
    return transform::fields_transform(n.object.get("position").value_or(""), n.object.get("rotation").value_or(""));
  };
  std::vector<GroupMember> out;
  for (const auto& child : node->children) {
    if (bv_base::text::iequals(child.object.class_name, "group")) {
      GroupMember::Group g{child.object.name, {}};
      for (const auto& member : child.children) g.transforms.push_back(transform_of(member));
      out.push_back({g});
    } else {
      out.push_back({GroupMember::Point{transform_of(child)}});
    }
  }
  return out;
}

// --- definitions -----------------------------------------------------------------------------

void Bridge::exec_server_data() { defs::load_server_data(host_); }

void Bridge::delete_defs() {
  // The definitions and the weapon roll must both be emptied before refresh, which rebuilds
  // host_.data from them; otherwise the rules would go on seeing the old ones.
  host_.defs.delete_defs();
  // The weapon roll names projectiles of the sets just dropped; the next server's data brings
  // its own roll.
  host_.weapons.clear();
  defs::refresh(host_.defs, host_.weapons, host_.data, host_.log);
  glue_.tank_scales.reset();
}

const bv_gameplay::data::GameData& Bridge::data() { return host_.data; }

void Bridge::set_tank_scales(const state::SoloScales& scales) { glue_.tank_scales = scales; }

// --- entities --------------------------------------------------------------------------------

std::optional<EntityId> Bridge::new_tank(TankRef def_ref, std::optional<ClientId> owner) {
  const auto* def = host_.data.tanks.get(def_ref);
  if (!def) return std::nullopt;
  // Queues a tank and hands out its id, the larger of next_entity and first. With next_entity 5
  // and first 9 the tank gets 9 and next_entity becomes 10, so ids from the queue keep rising.
  const auto queue = [&](std::uint32_t first) {
    const std::uint32_t id = std::max(host_.play.next_entity, first);
    host_.play.next_entity = id + 1;
    glue_.pending.push_back(Pending{def->name, {}, {}, {}, {}, {}, owner, EntityId{id}});
    return EntityId{id};
  };
  if (!host_.play.sim) return queue(1);
  // A sim of another mission still holds entities, so queued ids start no lower than its next free
  // id and can't match one already given out there.
  if (!world_live()) return queue(static_cast<std::uint32_t>(host_.play.sim->entities.next_id()));
  auto& sim = *host_.play.sim;
  // The tank enters at a fixed spot with no rotation and no name; set_transform moves it
  // afterwards. The owner is written to the entity record separately, once the tank exists.
  const auto id = sim.add_tank(def->name, "", {0, 0, 1}, bv_game::geom::Mat3::identity());
  if (!id) return std::nullopt;
  const auto tank = sim.entities.tank(*id);
  if (!tank) return std::nullopt;
  sim.world.set_player_name(*tank, "");
  if (auto* e = sim.entities.get_mut(*id)) e->owner = owner;
  return id;
}

// Flags have no pending form: without a live world nothing is made, where new_tank would queue.
std::optional<EntityId> Bridge::new_flag(BallRef def_ref) {
  const auto* def = host_.data.balls.get(def_ref);
  if (!def || !world_live()) return std::nullopt;
  return host_.play.sim->add_flag(def->name, "", {0, 0, 0});
}

std::optional<EntityId> Bridge::new_power_up(std::string_view name, PickupRef def_ref) {
  const auto* def = host_.data.pickups.get(def_ref);
  if (!def || !world_live()) return std::nullopt;
  // Builds the object a mission would hold for a power-up, so that add_trigger can take it. The
  // definition travels by name in the "def" field. Like flags, power-ups need a live world.
  bv_assets::mission::SceneObject object;
  object.class_name = "PowerUp";
  object.name = std::string(name);
  object.fields.emplace_back("def", def->name);
  return host_.play.sim->add_trigger(object);
}

// Clears the id from both places, since a caller can't tell whether the entity is still queued or
// already in the sim.
void Bridge::delete_entity(EntityId entity) {
  std::erase_if(glue_.pending, [&](const Pending& p) { return p.entity == entity; });
  if (host_.play.sim) host_.play.sim->remove_entity(entity);
}

std::optional<EntityId> Bridge::find_entity(std::string_view name) {
  if (!world_live()) return std::nullopt;
  return host_.play.sim->entities.named(name);
}

// A queued tank counts as existing. The sim is asked even when its mission is gone, so this can be
// true while find_entity returns nothing.
bool Bridge::entity_exists(EntityId entity) {
  if (pending_of(entity)) return true;
  return host_.play.sim && host_.play.sim->entities.get(entity) != nullptr;
}

void Bridge::set_transform(EntityId entity, std::string_view text) {
  if (auto* p = pending_of(entity)) {
    // The old position and rotation go in with the new text, so set_transform_fields works on the
    // present values, and both come back as texts. The entry keeps texts, not a matrix; transform
    // joins them again on reading.
    std::pair<std::string, std::string> texts{p->position, p->rotation};
    transform::set_transform_fields(texts, text);
    p->position = std::move(texts.first);
    p->rotation = std::move(texts.second);
  } else if (host_.play.sim) {
    host_.play.sim->set_transform(entity, text);
  }
}

std::string Bridge::transform(EntityId entity) {
  if (const auto* p = pending_of(entity)) return transform::fields_transform(p->position, p->rotation);
  if (host_.play.sim) return host_.play.sim->script_transform(entity);
  return {};
}

void Bridge::set_ai(EntityId entity, std::optional<AiRef> ai) {
  // No AI and a reference that isn't in the data both end as an empty name, which is stored or
  // passed on like any other, so the call replaces the AI set before.
  const auto* def = ai ? host_.data.ais.get(*ai) : nullptr;
  const std::string name = def ? def->name : std::string();
  if (auto* p = pending_of(entity)) {
    p->ai = name;
  } else if (const auto tank = world_tank(entity)) {
    host_.play.sim->set_ai(*tank, name);
  }
}

// A pending tank keeps the text unchecked. In the world the text must give a team index, or the
// team stays as it was.
void Bridge::set_team(EntityId entity, std::string_view team) {
  if (auto* p = pending_of(entity)) {
    p->team = std::string(team);
    return;
  }
  const auto tank = world_tank(entity);
  const auto index = transform::team_index(team);
  if (!tank || !index) return;
  host_.play.sim->world.set_team(*tank, *index);
  // The world and the entity record each hold the team, so both are written to keep them in step.
  if (auto* e = host_.play.sim->entities.get_mut(entity)) e->team = static_cast<std::uint32_t>(*index);
}

void Bridge::set_player_name(EntityId entity, std::string_view name) {
  if (auto* p = pending_of(entity)) {
    p->player_name = std::string(name);
  } else if (const auto tank = world_tank(entity)) {
    host_.play.sim->world.set_player_name(*tank, name);
  }
}

// Works on tanks in the world only; a queued tank is left as it is.
void Bridge::set_projectile(EntityId entity, ProjectileRef projectile) {
  const auto* def = host_.data.projectiles.get(projectile);
  const auto tank = world_tank(entity);
  if (!def || !tank) return;
  // The shared parameters, cached per lower-cased name like the game host's own.
  auto& cache = host_.play.sim->projectile_params;
  const auto key = bv_base::text::ascii_lower(def->name);
  // Tanks with the same projectile share one read-only parameter object. A name that yields no
  // parameters is not cached, so the next call asks again, and the tank keeps what it had.
  auto it = cache.find(key);
  if (it == cache.end()) {
    auto params = host_.play.sim->defs.projectile(def->name);
    if (!params) return;
    it = cache.emplace(key, std::make_shared<const bv_game::data::ProjectileParams>(std::move(*params))).first;
  }
  host_.play.sim->world.set_projectile(*tank, it->second);
}

// A queued tank just has its definition name replaced, without a check that the name exists;
// set_tank_def and set_pickup_def come here after resolving a reference, and drop one they can't
// resolve.
void Bridge::set_def(EntityId entity, std::string_view name) {
  if (auto* p = pending_of(entity)) {
    p->def = std::string(name);
  } else if (host_.play.sim) {
    host_.play.sim->set_def(entity, name);
  }
}

void Bridge::set_tank_def(EntityId entity, TankRef def) {
  if (const auto* d = host_.data.tanks.get(def)) set_def(entity, d->name);
}

void Bridge::set_pickup_def(EntityId entity, PickupRef def) {
  if (const auto* d = host_.data.pickups.get(def)) set_def(entity, d->name);
}

// Goes by the entity's definition name, so it answers for a queued tank as well as for one in the
// world.
std::optional<Bridge::TankRef> Bridge::tank_def(EntityId entity) { return host_.data.tanks.find(def_name(entity)); }

std::optional<Bridge::PickupRef> Bridge::pickup_def(EntityId entity) {
  return host_.data.pickups.find(def_name(entity));
}

std::optional<Bridge::BallRef> Bridge::ball_def(EntityId entity) { return host_.data.balls.find(def_name(entity)); }

bool Bridge::is_corpse(EntityId entity) {
  const auto tank = world_tank(entity);
  return tank && host_.play.sim->world.is_corpse(*tank);
}

void Bridge::play_user_thread(EntityId trigger, std::uint32_t thread, std::uint32_t flag, float speed) {
  if (!host_.play.sim) return;
  // The entity must be a trigger, or nothing plays. Any flag other than 0 counts as true.
  if (const auto pad = host_.play.sim->entities.trigger(trigger))
    host_.play.sim->world.play_user_thread(*pad, thread, flag != 0, speed);
}

void Bridge::hurt(EntityId entity, float amount) {
  if (const auto tank = world_tank(entity))
    host_.play.sim->world.hurt_me(*tank, bv_base::legacy::format_g(static_cast<double>(amount)));
}

// Goes from the tank to the flag the world reports for it, then to that flag's entity record for
// the id; a gap at any point gives no result.
std::optional<EntityId> Bridge::flag_of(EntityId tank_entity) {
  const auto tank = world_tank(tank_entity);
  if (!tank) return std::nullopt;
  const auto flag = host_.play.sim->world.get_flag(*tank);
  if (!flag) return std::nullopt;
  const auto* e = host_.play.sim->entities.of_flag(*flag);
  if (!e) return std::nullopt;
  return e->id;
}

void Bridge::set_goal(EntityId flag_entity, EntityId goal) {
  if (!host_.play.sim) return;
  const auto flag = host_.play.sim->entities.flag(flag_entity);
  if (!flag) return;
  // Only the flag is checked; the result of the goal lookup is handed on as it comes.
  host_.play.sim->world.set_goal(*flag, host_.play.sim->entities.trigger(goal));
}

void Bridge::clear_mount(EntityId flag_entity) {
  if (!host_.play.sim) return;
  if (const auto flag = host_.play.sim->entities.flag(flag_entity)) host_.play.sim->world.clear_mount(*flag);
}

// --- campaign and bookkeeping ----------------------------------------------------------------

std::optional<state::CampaignStep> Bridge::next_sp_mission(bool first) {
  return glue_.outside().next_sp_mission(first);
}

std::optional<state::Campaign> Bridge::solo_level(std::uint32_t level) {
  const auto* table = glue_.outside().campaign_table();
  // Levels count from 1 and the table from 0, so level 1 reads row 0 and a table of 10 accepts 1
  // to 10. Level 0 must be refused before the subtraction, where it would wrap.
  if (level == 0 || !table || level > table->size()) return std::nullopt;
  return server::solo_level((*table)[level - 1]);
}

bool Bridge::is_release() { return host_.release; }

// Each list replaces the one before, so callers must pass the full groups, not just the changes.
void Bridge::groups_changed(const std::vector<ClientId>& broadcast, const std::vector<ClientId>& bot_list,
                            const std::vector<std::pair<TeamId, std::string>>& team_list) {
  glue_.clients = broadcast;
  glue_.bots = bot_list;
  glue_.teams = team_list;
}

// One key is kept per client; a second call replaces the first.
void Bridge::game_end_key(ClientId client, std::string_view key) { glue_.end_keys[client] = std::string(key); }

}  // namespace bv_engine::server
