/*
 * Gives client-side code its way into the session, found through the host on each call. If there
 * is no host or no session, actions do nothing and queries return an empty or false result.
 * Commands take one of two routes: through the session's queue to an in-process server, or through
 * the client half to a remote one.
 */
#include "bv_engine/session/sender.hpp"

#include <utility>

namespace bv_engine::session {

Session* SessionSender::session() const {
  auto* h = host();
  return h ? session_of(h->net) : nullptr;
}

void SessionSender::send_cmd(bv_gameplay::msg::ClientCmd cmd) {
  Session* s = session();
  if (!s) return;
  if (s->client_end && s->server_end) {
    const std::uint32_t to = *s->server_end;
    // Queued rather than run at once, so the server handles it in the next delivery, and not at
    // all if its end is gone by then.
    s->queue_item({Queued::ToServer{to, std::move(cmd)}, to});
    return;
  }
  s->client_half->send_cmd(*s, cmd);
}

void SessionSender::queue(client::ClientCb event) {
  if (Session* s = session()) {
    // Has no addressee, so delivery does not check it against the live ids.
    s->queue_item({Queued::Callback{static_cast<std::uint8_t>(event.kind), std::move(event.text), event.a, event.b},
                   std::nullopt});
  }
}

void SessionSender::delete_conn() {
  Session* s = session();
  if (s && s->connected) s->delete_conn(host()->start, *s->connected);
}

std::optional<std::string> SessionSender::address(std::uint32_t conn) {
  Session* s = session();
  return s ? s->address(conn) : std::nullopt;
}

void SessionSender::connect_to(std::string_view address, std::string_view player) {
  if (Session* s = session()) (void)s->connect(host()->log, host()->start, address, {}, player, {});
}

void SessionSender::use_any_port() {
  // Port 0 lets the system choose. allow_connections uses this entry only while ports[0] is unset.
  if (Session* s = session()) s->ports[1] = 0;
}

std::optional<EntityId> SessionSender::control_object() {
  Session* s = session();
  if (!s || !host()->play.sim) return std::nullopt;
  std::optional<EntityId> entity;
  // With an in-process server the answer comes from its own table; otherwise, or if that has no
  // entry, from the client half. The entity is returned only while the simulation still has a tank
  // for it.
  if (s->client_end && s->server_end) {
    if (auto it = s->control_objects.find(*s->server_end); it != s->control_objects.end()) entity = it->second;
  }
  if (!entity) entity = s->client_half->control();
  if (!entity || !host()->play.sim->entities.tank(*entity)) return std::nullopt;
  return entity;
}

bool SessionSender::control_is_corpse() {
  const auto entity = control_object();
  if (!entity) return false;
  // Safe to dereference because control_object returns nothing when there is no simulation.
  const auto& sim = *host()->play.sim;
  const auto tank = sim.entities.tank(*entity);
  return tank && sim.world.is_corpse(*tank);
}

}  // namespace bv_engine::session
