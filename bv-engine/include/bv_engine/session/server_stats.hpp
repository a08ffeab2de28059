// The hosting session's statistics line for one remote client's connection.
#pragma once

#include <string>

#include "bv_net/conn.hpp"
#include "bv_net/server.hpp"
#include "bv_net/time.hpp"

namespace bv_engine::session {

// "[net] client {conn} {peer}: rtt ..., snapshot avg {average} B".
std::string client_stats_line(bv_net::server::ConnId conn, bv_net::conn::Connection& connection,
                              double average_snapshot_bytes, bv_net::time::Duration now);

}  // namespace bv_engine::session
