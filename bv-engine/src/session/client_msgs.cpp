/*
 * Applies the messages a server sends to the client end of a link, and ends that link when the two
 * sides don't match. Work on the engine goes through the loader, while callbacks, log lines and
 * the link's deletion are appended to an effects list in the order they arise. Definitions and
 * missions are acknowledged to the server only once the local fingerprint or hash equals the one
 * received. On a mismatch client_fail closes the link and no acknowledgement is sent.
 */
#include "bv_engine/session/client_msgs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bv_assets/layout.hpp"

namespace bv_engine::session {

namespace {

using Kind = client::ClientCb::Kind;

void queue(ClientEffects& out, std::uint32_t id, Kind kind, std::uint32_t a = 0, std::uint32_t b = 0) {
  client::ClientCb cb;
  cb.kind = kind;
  cb.a = a;
  cb.b = b;
  out.push_back(CallbackEffect{id, std::move(cb)});
}

}  // namespace

// The reason is used for the log entry and the close before it is moved into the Dropped event, so
// that move has to stay last.
void client_fail(ClientHalf& half, std::string reason, Duration now, ClientEffects& out) {
  out.push_back(LogEffect{1, reason});
  if (half.client) {
    half.client->close(bv_net::conn::DisconnectReason::local(reason), true, now);
    half.client.reset();
  }
  // Read before the side is reset, because the id goes with it. Without a side the effects carry
  // id 0.
  const std::uint32_t id = half.side ? half.side->id : 0;
  half.side.reset();
  client::ClientCb cb;
  cb.kind = Kind::Dropped;
  cb.text = std::move(reason);
  out.push_back(CallbackEffect{id, std::move(cb)});
  // The facade forgets the link's id and deletes its connection record, as for any other end.
  out.push_back(DeleteEffect{id});
}

void apply_client_msg(ClientHalf& half, ClientLoader& loader, std::uint32_t id, bv_netgame::proto::Msg msg, Duration now,
                      ClientEffects& out) {
  // A message for any id but the current link's is ignored, so one left over from a replaced link
  // cannot touch the new one. Past this check half.side is set until a branch calls client_fail,
  // which clears it.
  if (!half.side || half.side->id != id) return;
  std::visit(
      [&](auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, bv_netgame::proto::Game>) {
          loader.game(m.msg);
        } else if constexpr (std::is_same_v<T, bv_netgame::proto::Mods>) {
          if (auto mismatch = loader.check_mods(m.mods)) client_fail(half, std::move(*mismatch), now, out);
        } else if constexpr (std::is_same_v<T, bv_netgame::proto::Defs>) {
          for (const auto& file : m.files) {
            if (loader.in_manifest(file)) continue;
            loader.add_to_manifest(file);
            // A file that does not load as a server set is tried as one with mission definitions.
            if (!loader.load_server_set(file)) loader.declare_mission_defs(file);
          }
          // Must follow the loop and precede the comparison, which reads the refreshed data.
          loader.refresh_defs();
          if (loader.fingerprint() != m.fingerprint) {
            client_fail(half,
                        fmt::format("Game data differs from the server's ({} defs here, {} there)",
                                    loader.def_count(), m.def_count),
                        now, out);
            return;
          }
          // At least one step is reported: a count of 0 gives the single pair 1 of 1, a count of 3
          // gives 1, 2 and 3 of 3.
          const std::uint32_t n = std::max<std::uint32_t>(loader.def_count(), 1);
          for (std::uint32_t i = 1; i <= n; ++i) queue(out, id, Kind::DefsProgress, i, n);
          (void)half.send(bv_netgame::proto::Msg{bv_netgame::proto::DefsLoaded{m.seq}}, now);
        } else if constexpr (std::is_same_v<T, bv_netgame::proto::Mission>) {
          (void)loader.drop_mission();
          if (!loader.file_exists(m.path)) {
            client_fail(half,
                        fmt::format("You don't have the map \"{}\" ({}) the server plays: install the mod that "
                                    "has it, or copy the map into your mods folder",
                                    bv_assets::layout::mission_id(m.path), m.path),
                        now, out);
            return;
          }
          loader.exec_mission(m.path);
          // Both tests are needed: the file must match the server's, and running it must have left
          // a mission loaded.
          if (loader.mission_hash(m.path) == m.hash && loader.mission_loaded()) {
            const std::uint32_t count = loader.replica_count();
            queue(out, id, Kind::ObjectsExpected, count);
            for (std::uint32_t i = 0; i < count; ++i) queue(out, id, Kind::ObjectReceived);
            (void)half.send(bv_netgame::proto::Msg{bv_netgame::proto::MissionLoaded{}}, now);
            half.mission_loaded();
          } else {
            client_fail(half, "You don't have this mission (or it differs)", now, out);
          }
        } else if constexpr (std::is_same_v<T, bv_netgame::proto::ResetReplication>) {
          // reset_client returns the entities the replication had created, which the loader then
          // removes.
          loader.remove_entities(bv_netgame::replicate::reset_client(half.side->rep));
          (void)loader.drop_mission();
        } else if constexpr (std::is_same_v<T, bv_netgame::proto::Sound>) {
          loader.sound(m.name, m.pos);
        } else if constexpr (std::is_same_v<T, bv_netgame::proto::Pings>) {
          loader.pings(m.pings);
        } else if constexpr (std::is_same_v<T, bv_netgame::proto::Scores>) {
          loader.scores(m.scores);
        }
        // Cmd, DefsLoaded, MissionLoaded and Rep are the server's or the replication's.
      },
      msg.body);
}

}  // namespace bv_engine::session
