#include <fmt/format.h>

#include "bv_base/legacy.hpp"
#include "bv_gameplay/client/text.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace {

constexpr std::string_view kDefaultName = "Loser";

// Trailing blanks and underscores go, one character at a time from the end.
std::string_view trim_name_end(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '_')) name.remove_suffix(1);
  return name;
}

}  // namespace

void Server::set_player_name(ClientId client, std::string_view name) {
  const auto it = clients.find(client);
  if (it == clients.end()) return;
  it->second.named = true;
  // The client's own old name must not count against it.
  it->second.display_name.reset();
  const std::string cleaned = bv_base::legacy::str_to_player_name(name);
  std::string result(trim_name_end(cleaned));
  if (result.empty()) result = kDefaultName;
  if (!is_name_unique(result)) {
    // Every candidate is distinct and only finitely many names are taken, so this ends.
    for (std::uint64_t n = 1;; ++n) {
      std::string candidate = fmt::format("{}.{}", result, n);
      if (is_name_unique(candidate)) {
        result = std::move(candidate);
        break;
      }
    }
  }
  Client& named = clients.at(client);
  if (named.record) named.record->name = result;
  named.display_name = std::move(result);
}

bool Server::is_name_unique(std::string_view name) const {
  for (ClientId id : broadcast) {
    const auto it = clients.find(id);
    if (it == clients.end() || !it->second.display_name || it->second.display_name->empty()) {
      continue;
    }
    if (raw_name(clients, id) == name) return false;
  }
  return true;
}

std::string Server::raw_name(const std::map<ClientId, Client>& clients, ClientId client) {
  const auto it = clients.find(client);
  if (it == clients.end() || !it->second.display_name) return {};
  return client::text::strip_chars(*it->second.display_name, kNameControls);
}

void Server::remove_admin(ServerHost& host, ClientId client, std::string_view announcement,
                          host::SettingId ban_setting, std::string_view farewell) {
  const auto it = clients.find(client);
  const bool known = it != clients.end();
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
