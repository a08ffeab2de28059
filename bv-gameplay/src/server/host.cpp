/*
 * Gives the text key for each SettingId. The table is indexed by the enum's value, so its entries
 * must keep the enum's order; an id past the end gives an empty key.
 */
#include "bv_gameplay/server/host.hpp"

namespace bv_gameplay::server::host {

std::string_view setting_key(SettingId id) {
  static constexpr std::string_view kKeys[kSettingCount] = {
      "server.max_players",  "server.replace_bots",
      "server.port",         "server.display_on_master",
      "server.max_chat_len", "server.flood_protection_enabled",
      "server.kick_ban_time", "server.ban_time",
      "server.connection_error", "server.map_rotation",
      "server.map_rotation_random", "player.name",
      "player.team",         "player.tank"};
  const auto n = static_cast<std::uint8_t>(id);
  return n < kSettingCount ? kKeys[n] : std::string_view{};
}

}  // namespace bv_gameplay::server::host
