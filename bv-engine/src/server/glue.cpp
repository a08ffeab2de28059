/*
 * Carries host events to the rules server and translates between the host's connection ids and the
 * rules' client ids. Most connection events arrive with a ConnId, are looked up in conns and then
 * run against the server inside with_server; those for a connection without a client are ignored.
 * For each connection, connected has to come first, because it makes the conns entry the later
 * calls depend on. Tanks queued in pending wait there until materialize_pending is given a
 * simulation. Two free functions at the end turn preferences and level fields into rules state.
 */
#include "bv_engine/server/glue.hpp"

#include <cmath>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/legacy.hpp>

#include "bv_engine/game/transform.hpp"

namespace bv_engine::server {

namespace transform = game::transform;

// A null argument is replaced by a default Outside, so the methods below can use outside_ without
// a check.
ServerGlue::ServerGlue(std::unique_ptr<Outside> outside)
    : outside_(outside ? std::move(outside) : std::make_unique<Outside>()) {}

ServerGlue* glue_of(const host::ServerPart& server) { return server.part(); }

// Needs server_ to be present and ends in fatal otherwise. The step hooks therefore ask
// server_present() before they call this.
const rules::Server& ServerGlue::server_for_read() const {
  if (!server_) bv_base::fatal(kReadWhileRunning);
  return *server_;
}

rules::Server& ServerGlue::server_for_change() {
  if (!server_) bv_base::fatal(kChangedWhileRunning);
  return *server_;
}

void ServerGlue::fire_timer(host::EngineHost& host, std::uint32_t id) {
  with_server(host, [id](rules::Server& s, Bridge& b) { s.fire(b, id); });
}

void ServerGlue::connected(host::RulesAccess host, ConnId conn, const std::vector<std::string>& args) {
  // An absent local end compares unequal to every ConnId, so without a local client each
  // connection gets kind 1.
  const std::uint8_t kind = conn == outside_->local_client_end() ? 0 : 1;
  // Arguments the peer left out read as empty text instead of indexing past the end of args.
  const auto arg = [&](std::size_t i) { return i < args.size() ? std::string_view(args[i]) : std::string_view(); };
  with_server(host, [&](rules::Server& s, Bridge& b) {
    const ClientId client = s.add_client(b, kind);
    // Stored before s.connected runs, so a lookup by connection made during that call already
    // finds the client.
    conns[conn] = client;
    s.connected(b, client, arg(0), arg(1), arg(2));
  });
}

// The conns entry stays in place here; connection_removed is what erases it.
void ServerGlue::dropped(host::RulesAccess host, ConnId conn) {
  const auto client = client_of_conn(conn);
  if (!client) return;
  with_server(host, [&](rules::Server& s, Bridge& b) { s.dropped(b, *client); });
}

void ServerGlue::connection_removed(host::RulesAccess host, ConnId conn) {
  const auto it = conns.find(conn);
  if (it == conns.end()) return;
  // Copied out because the erase below invalidates the iterator, while the rules server still
  // needs the id.
  const ClientId client = it->second;
  conns.erase(it);
  control.erase(conn);
  with_server(host, [&](rules::Server& s, Bridge& b) { s.remove_client(b, client); });
}

std::optional<std::string> ServerGlue::connect_request(host::RulesAccess host, std::string_view address) {
  auto refusal = with_server(host, [&](rules::Server& s, Bridge& b) { return s.connect_request(b, address); });
  // An empty refusal text counts as acceptance, the same as no refusal at all.
  if (!refusal || refusal->empty()) return std::nullopt;
  return std::move(*refusal);
}

void ServerGlue::client_cmd_from(host::RulesAccess host, ConnId conn, const bv_gameplay::msg::ClientCmd& cmd) {
  const auto client = client_of_conn(conn);
  if (!client) return;
  with_server(host, [&](rules::Server& s, Bridge& b) { s.client_cmd(b, *client, cmd); });
}

void ServerGlue::defs_done(host::RulesAccess host, ConnId conn, std::string_view seq) {
  const auto client = client_of_conn(conn);
  if (!client) return;
  with_server(host, [&](rules::Server& s, Bridge& b) { s.defs_done(b, *client, seq); });
}

void ServerGlue::replicas_done(host::RulesAccess host, ConnId conn) {
  const auto client = client_of_conn(conn);
  if (!client) return;
  with_server(host, [&](rules::Server& s, Bridge& b) { s.objects_received(b, *client); });
}

std::optional<ClientId> ServerGlue::client_of_conn(ConnId conn) const {
  const auto it = conns.find(conn);
  if (it == conns.end()) return std::nullopt;
  return it->second;
}

// The map is keyed by connection, so the reverse lookup walks all entries and costs time linear in
// their number.
std::optional<ConnId> ServerGlue::conn_of_client(ClientId client) const {
  for (const auto& [conn, c] : conns)
    if (c == client) return conn;
  return std::nullopt;
}

std::optional<rules::ClientRecord> ServerGlue::local_record() const {
  const auto end = outside_->local_client_end();
  // Tests server_ directly instead of calling server_for_read, so a missing server gives an empty
  // result and not a fatal stop.
  if (!end || !server_) return std::nullopt;
  const auto client = client_of_conn(*end);
  if (!client) return std::nullopt;
  const auto* record = server_->roster.record(*client);
  if (!record) return std::nullopt;
  // Returns a copy, which stays valid when the roster changes later.
  return *record;
}

// Applies simulated loss and delay to both local ends, where they exist, and to the server as a
// whole. The delay is halved because each direction gets its own share: "100" becomes 50 one way.
void ServerGlue::sim_lag(std::string_view loss_text, std::string_view lag_text) {
  const double loss = bv_base::legacy::atof(loss_text);
  const float lag = bv_base::legacy::atof_f32(lag_text);
  // The half is printed with format_g and read back, so only the digits that this text form keeps
  // are passed on.
  const double one_way = bv_base::legacy::atof(bv_base::legacy::format_g(static_cast<double>(lag / 2.0f)));
  for (const auto end : {outside_->local_client_end(), outside_->local_server_end()})
    if (end) outside_->set_loss_lag(*end, loss, one_way);
  outside_->set_server_loss_lag(loss, one_way);
}

void ServerGlue::materialize_pending(game::GameSim& sim) {
  // The queue is swapped out for an empty one first, so each entry is handled once, and anything
  // queued while the loop runs waits for the next call.
  for (auto& p : std::exchange(pending, {})) {
    // Position and rotation pass through the textual transform form, so the tank is placed with
    // exactly what parse_transform reads back from that text.
    const auto text = fmt::format("{} {}", p.position, transform::rotation_rad(p.rotation));
    const auto placed = transform::parse_transform(text);
    const auto id = sim.add_tank(p.def, "", placed.position, placed.rotation, p.entity);
    // An entry whose tank cannot be added is dropped, not queued again.
    if (!id) continue;
    const auto tank = sim.entities.tank(*id);
    if (!tank) continue;
    if (auto* record = sim.entities.get_mut(*id)) record->owner = p.owner;
    if (!p.ai.empty()) sim.set_ai(*tank, sim.canonical_def(p.ai));
    // A team name without an index leaves both the world's team and the record's team as add_tank
    // set them; otherwise the two are set together so that they agree.
    if (const auto team = transform::team_index(p.team)) {
      sim.world.set_team(*tank, *team);
      if (auto* record = sim.entities.get_mut(*id)) record->team = static_cast<std::uint32_t>(*team);
    }
    sim.world.set_player_name(*tank, p.player_name);
  }
}

// Reads one slot per bot from numbered preferences. A count of 2.1 is rounded up to 3 and reads
// server.bot.0 to server.bot.2.
std::vector<rules::state::BotSlot> bot_settings(const bv_shell::prefs::Prefs& prefs) {
  const float count = bv_base::convert::to_f32(prefs.values().bot_count);
  std::vector<rules::state::BotSlot> slots;
  // A count that is not a positive number gives nothing; a huge one stops at the cap.
  if (!(count > 0.0f)) return slots;
  // The cap is compared while the count is still a float, because converting a float too large for
  // the integer type is undefined.
  const auto n = count >= static_cast<float>(kMaxBotSlots) ? kMaxBotSlots
                                                           : static_cast<std::uint32_t>(std::ceil(count));
  for (std::uint32_t i = 0; i < n; ++i)
    slots.push_back({prefs.get(fmt::format("server.bot.{}", i)), prefs.get(fmt::format("server.bot_name.{}", i)),
                     prefs.get(fmt::format("server.bot_team.{}", i))});
  return slots;
}

// Reads the numeric level fields as text through the legacy atof. Scales, bot limits, ticks and
// points are narrowed to float, while the medal and weight class values stay double.
rules::state::Campaign solo_level(const bv_shell::solo::SpLevel& level) {
  rules::state::Campaign c;
  c.name = level.mission;
  const auto f = [&](std::string_view key) { return bv_base::legacy::atof(level.field(key)); };
  const auto f32 = [&](std::string_view key) { return static_cast<float>(f(key)); };
  c.damage_scale = f32("damage_scale");
  c.armor_scale = f32("armor_scale");
  c.fire_scale = f32("fire_scale");
  c.start_bots = f32("start_bots");
  c.max_live_bots = f32("max_live_bots");
  c.max_spawn_bots = f32("max_spawn_bots");
  c.end_bots = f32("end_bots");
  c.min_bot_ticks = f32("min_bot_ticks");
  c.max_bot_ticks = f32("max_bot_ticks");
  c.max_mission_ticks = f32("max_mission_ticks");
  c.quick_shot_time = f32("quick_shot_time");
  c.bronze = f("bronze");
  c.silver = f("silver");
  c.gold = f("gold");
  c.light = f("light");
  c.medium = f("medium");
  c.heavy = f("heavy");
  c.bronze_pts = f32("bronze_pts");
  c.silver_pts = f32("silver_pts");
  c.gold_pts = f32("gold_pts");
  c.boss_pts = f32("boss_pts");
  c.brain_pts = f32("brain_pts");
  // A level type that does not parse is played as a Battle level.
  c.kind = rules::state::parse_level_kind(level.level_type).value_or(rules::state::LevelKind::Battle);
  return c;
}

}  // namespace bv_engine::server
