/*
 * Formats one connected client's line by joining the shared connection text, labelled with
 * connection number and peer address, with the average snapshot size.
 */
#include "bv_engine/session/server_stats.hpp"

#include <fmt/format.h>

#include "bv_engine/session/net_stats.hpp"

namespace bv_engine::session {

std::string client_stats_line(bv_net::server::ConnId conn, bv_net::conn::Connection& connection,
                              double average_snapshot_bytes, bv_net::time::Duration now) {
  return with_snapshot_average(
      connection_line(fmt::format("client {} {}", conn, connection.peer().to_string()), connection.stats(now)),
      average_snapshot_bytes);
}

}  // namespace bv_engine::session
