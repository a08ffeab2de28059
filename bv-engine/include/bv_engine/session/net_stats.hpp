// The network statistics lines the receive step prints with --net-stats: one line per
// connection, and on a client the prediction line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bv_engine/session/client_link.hpp"
#include "bv_netgame/replicate/client.hpp"
#include "bv_net/conn.hpp"

namespace bv_engine::session {

// "[net] {label}: rtt .. ms ±.., loss .. %, in .. B/s, out .. B/s, resends .."
std::string connection_line(std::string_view label, const bv_net::conn::ConnStats& stats);

// The connection line of a server's client with its average snapshot size appended.
std::string with_snapshot_average(std::string line, double average_bytes);

// "[net] prediction: ..." from the client's prediction statistics and replication delay.
std::string prediction_line(const bv_netgame::replicate::ClientRep& rep);

// The client's lines: its connection to the server and the prediction line; none without a
// connection.
std::vector<std::string> client_stats_lines(ClientHalf& half, Duration now);

}  // namespace bv_engine::session
