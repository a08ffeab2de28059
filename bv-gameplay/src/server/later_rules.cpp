// Rules of the hosted game that the server's core calls but that are not built yet: join and
// leave, the match flow, votes, bots, spawning, the campaign and target practice. Each does
// nothing until its module replaces it here.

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
void Server::balance_bots(ServerHost&) {}
void Server::spawn_bot(ServerHost&, ClientId) {}
void Server::spawn_player(ServerHost&, ClientId) {}
void Server::solo_tick(ServerHost&) {}
void Server::solo_tank_destroyed(ServerHost&, EntityId, std::optional<EntityId>) {}
void Server::target_destroyed(ServerHost&, EntityId, std::optional<EntityId>) {}
void Server::target_practice_done(ServerHost&) {}

}  // namespace bv_gameplay::server
