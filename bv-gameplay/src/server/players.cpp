#include <string>

#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

void Server::remove_admin(ServerHost& host, ClientId client, std::string_view announcement,
                          host::SettingId ban_setting, std::string_view farewell) {
  const auto it = roster.clients.find(client);
  const bool known = it != roster.clients.end();
  const bool player =
      known && (it->second.kind == kLocalClient || it->second.kind == kRemoteClient);
  const msg::Value name = known && it->second.display_name
                              ? msg::Value::tagged(*it->second.display_name)
                              : msg::Value{};
  message_all(host, msg::MsgKind::MsgAdminForce{name},
              msg::Value::tagged(std::string(announcement)));
  const std::string guid = known ? it->second.guid : std::string{};
  const std::string address = host.address(client);
  // A bot or the local player has no address to ban: an entry for "" or "local" would match
  // other clients without a connection, or the host's own player, until it expires.
  if (!address.empty() && address != "local") host.ban(guid, address, host.setting(ban_setting));
  if (player) {
    dropped(host, client);
    host.delete_connection(client, farewell);
  }
  remove_client(host, client);
}

void Server::kick(ServerHost& host, ClientId client) {
  remove_admin(host, client, "\x03The Admin has kicked %1.", host::SettingId::KickBanTime,
               "You have been kicked from this server");
}

void Server::ban(ServerHost& host, ClientId client) {
  remove_admin(host, client, "\x03The Admin has banned %1.", host::SettingId::BanTime,
               "You have been banned from this server");
}

}  // namespace bv_gameplay::server
