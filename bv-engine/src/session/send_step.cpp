// The session's per-tick send: each remote client's replication records and snapshot, the
// transport's flush, and the client half's moves.
#include "bv_engine/session/session.hpp"

namespace bv_engine::session {

namespace {

using bv_net::conn::Lane;

}  // namespace

void Session::flush(const game::Play& play, StartTime start) {
  const Duration t = now(start);
  last_now = t;
  if (server_sim) server_sim->set_now(t);
  if (server) flush_server(play, t);
  client_half->flush(*this, t);
}

void Session::flush_server(const game::Play& play, Duration t) {
  const auto& sim = play.sim;
  if (sim) {
    const bv_game::world::World& world = sim->world;
    const std::uint32_t tick = bv_netgame::snapshot::tick_of(world.clock);
    // Every client's snapshot quantises the same tanks and flags, is told of the same changes
    // of tanks and is sent the same shared records: each is made once for the tick.
    bool refreshed = false;
    std::vector<std::pair<Lane, std::vector<std::uint8_t>>> shared_bytes;
    for (auto& [id, remote] : remotes) {
      if (!remote.in_game || !remote.link) continue;
      std::optional<std::uint32_t> tank;
      if (auto c = control_objects.find(id); c != control_objects.end())
        if (auto tk = sim->entities.tank(c->second)) tank = static_cast<std::uint32_t>(*tk);
      std::uint16_t seq = 0;
      std::vector<std::uint16_t> acked;
      if (auto* conn = server->connection(*remote.link)) {
        seq = conn->next_seq();
        acked = conn->take_acked();
      }
      if (!refreshed) {
        tick_shared.refresh(world);
        for (const auto& [stamp, record] : shared.records) {
          shared_bytes.emplace_back(bv_netgame::rep::lane_of(record),
                                    bv_netgame::proto::Msg{bv_netgame::proto::RepMsg{stamp, record}}.encode());
        }
        refreshed = true;
      }
      auto built = bv_netgame::replicate::build(remote.rep, world, tick_shared, tank, {}, seq, acked);
      const ConnId link = *remote.link;
      for (auto& record : built.own) {
        const auto bytes = bv_netgame::proto::Msg{bv_netgame::proto::RepMsg{tick, std::move(record)}}.encode();
        (void)server->send(link, Lane::ReliableOrdered, bytes, t);
      }
      for (const auto& [lane, bytes] : shared_bytes) (void)server->send(link, lane, bytes, t);
      (void)server->send(link, Lane::Unreliable, built.snapshot, t);
    }
  }
  shared.records.clear();
  server->flush(t);
}

}  // namespace bv_engine::session
