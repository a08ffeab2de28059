/*
 * Finds the client behind the host's local connection and sends the server its answers for the
 * current mission, with defs_done between phases 1 and 2. If the glue, the local connection or its
 * client is absent, nothing is sent.
 */
#include "bv_engine/testing/local_player.hpp"

#include <string>

namespace bv_engine::testing {

std::optional<server::ClientId> answer_local_phases(engine::Engine& engine) {
  auto* glue = server::glue_of(engine.host.server);
  const auto end = glue ? glue->outside().local_client_end() : std::nullopt;
  const auto me = end ? glue->client_of_conn(*end) : std::nullopt;
  if (!me) return std::nullopt;
  glue->with_server(engine.host, [&](bv_gameplay::server::Server& s, server::Bridge& b) {
    const std::string seq = std::to_string(s.session.mission_seq);
    s.phase_ack(b, *me, 1, seq);
    s.defs_done(b, *me, seq);
    s.phase_ack(b, *me, 2, seq);
    s.phase_ack(b, *me, 3, seq);
  });
  return me;
}

}  // namespace bv_engine::testing
