/*
 * Carries out the game rules' requests towards a connection, choosing by where the other end
 * lives. For a remote id it calls the Session methods that send over the network. For the
 * in-process pair it queues items that Session::deliver hands out later, so the local player goes
 * through the same sequence of steps without a socket. The rest passes bans, hosting and removals
 * on to the session.
 */
#include "bv_engine/session/outside.hpp"

#include <algorithm>
#include <array>

#include <bv_base/text.hpp>

namespace bv_engine::session {

namespace {

// Classes counted as replicas for the local mission load, matched without regard to case.
constexpr std::array<std::string_view, 15> kReplicated = {
    "Terrain", "Sky", "Sun", "MissionArea", "Prop", "MissionMarker", "SpawnPoint", "WayPoint",
    "PowerUp", "Boost", "Volcano", "Flag", "Tank", "Camera", "Projectile"};

// The other end of an in-process id; none for any other id or when it is gone.
std::optional<std::uint32_t> other_end(const Session& s, std::uint32_t id) {
  if (s.client_end == id) return s.server_end;
  if (s.server_end == id) return s.client_end;
  return std::nullopt;
}

}  // namespace

std::size_t replica_count(const std::optional<game::MissionLoad>& mission) {
  if (!mission) return 0;
  return static_cast<std::size_t>(std::count_if(mission->objects.begin(), mission->objects.end(), [](const auto& o) {
    return std::any_of(kReplicated.begin(), kReplicated.end(),
                       [&](std::string_view c) { return bv_base::text::iequals(o.second.class_name, c); });
  }));
}

void NetOutside::send(server::ConnId id, const bv_gameplay::msg::ServerMsg& msg) {
  if (session_.is_remote(id)) return session_.send_game(id, msg);
  // Addressed to the client end, so the message is discarded at delivery if that end has gone by
  // then.
  if (session_.client_end && session_.server_end == id)
    session_.queue_item({Queued::ToClient{msg}, session_.client_end});
}

void NetOutside::play_sound(server::ConnId id, std::string_view profile, std::optional<bv_assets::math::Vec3> pos) {
  session_.play_sound(id, profile, pos);
}

bool NetOutside::transmit_defs(server::ConnId id, std::string_view sequence) {
  if (session_.is_remote(id)) {
    session_.transmit_defs(id, sequence);
    return true;
  }
  const auto other = other_end(session_, id);
  // At least one step is reported even with no definitions, so the progress never has a total of
  // zero. Three definitions give 1 of 3, 2 of 3 and 3 of 3.
  const auto n = static_cast<std::uint32_t>(std::max<std::size_t>(host_.defs.size(), 1));
  for (std::uint32_t i = 1; i <= n; ++i) session_.queue_item({Queued::Callback{7, {}, i, n}, other});
  // Queued last, so the server side hears of completion after the client has seen each progress
  // callback.
  session_.queue_item({Queued::DefsDone{id, std::string(sequence)}, id});
  return true;
}

void NetOutside::start_replication(server::ConnId id, std::string_view mission) {
  if (session_.is_remote(id)) return session_.start_replication(host_.fs, host_.play, id, mission);
  // send_control at the end acts only for ids in this set.
  session_.replicating.insert(id);
  const auto other = other_end(session_, id);
  const auto count = static_cast<std::uint32_t>(replica_count(host_.play.mission));
  // The client first gets the replica count, then one callback per replica, and ReplicasDone
  // closes the sequence. Without a mission the count is 0 and only the first and last are queued.
  session_.queue_item({Queued::Callback{8, {}, count, 0}, other});
  for (std::uint32_t i = 0; i < count; ++i) session_.queue_item({Queued::Callback{9, {}, 0, 0}, other});
  session_.queue_item({Queued::ReplicasDone{id}, id});
  session_.send_control(id);
}

void NetOutside::reset_replication(server::ConnId id) {
  if (session_.is_remote(id)) return session_.reset_replication(id);
  // The in-process end has no snapshot state to rebuild; clearing both marks lets
  // start_replication send the control object again.
  session_.replicating.erase(id);
  session_.control_sent.erase(id);
}

bool NetOutside::remove_remote(server::ConnId id, std::string_view reason) {
  if (!session_.is_remote(id)) return false;
  // The rules drop their players without a reason when their server ends; when the engine
  // quits, that is the server shutting down, and the players are told so.
  if (reason.empty() && host_.quit) reason = "Server shut down";
  return session_.on_connection_removed(id, reason, session_.last_now);
}

void NetOutside::ban(std::string_view guid, std::string_view address, std::uint64_t until) {
  // The ban list takes a signed time. Capping at INT64_MAX keeps a huge "until" from turning
  // negative and so lying in the past.
  session_.bans.add_absolute(guid, address, static_cast<std::int64_t>(std::min<std::uint64_t>(until, INT64_MAX)));
  session_.bans.persist(host_.fs, host_.log);
}

void NetOutside::allow_connections(bool on) {
  if (on) {
    auto& p = prefs();
    // Runs before hosting starts, so the default preferences are in place when the server opens.
    admin::default_prefs([&](std::string_view key) { return p.get(key); },
                         [&](std::string_view key, std::string value) { p.set(key, std::move(value)); });
  }
  session_.allow_connections(host_.fs, host_.log, on);
}

// Changes nothing: the loss and lag values are unused, and a warning is logged only if the id is a
// network link.
void NetOutside::set_loss_lag(server::ConnId id, double, double) {
  if (session_.is_remote(id) || session_.client_half->link_id() == id)
    host_.log.warn("setSimulatedNetParams: not in this build (debug builds or --features net-sim)");
}

bool NetOutside::any_remote_linked() {
  // A client that is connected but still loading does not count.
  return std::any_of(session_.remotes.begin(), session_.remotes.end(),
                     [](const auto& r) { return r.second.link && r.second.in_game; });
}

}  // namespace bv_engine::session
