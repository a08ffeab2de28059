// Rules of the hosted game that the server's core calls but that are not built yet: join and
// leave, the match flow and votes. Each does nothing until its module replaces it here.

#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

void Server::dropped(ServerHost&, ClientId) {}
void Server::refresh_player_list() {}
void Server::load_mission(ServerHost&, std::string_view, bool) {}
void Server::load_mission_objects(ServerHost&) {}
void Server::next_round(ServerHost&) {}
void Server::round_warning(ServerHost&) {}
void Server::end_round(ServerHost&) {}
void Server::vote_count(ServerHost&) {}
void Server::vote_failed(ServerHost&, std::string_view) {}

}  // namespace bv_gameplay::server
