/*
 * Reads and writes the ban list as RON text, and cuts address texts down to the bare IP that a ban
 * stores. Adding a ban first drops the one with the same guid and IP, so the list holds no such
 * pair twice once add has run for it. ip_of first looks for a complete socket address and brings
 * its IP to standard spelling; a text that is not one goes through looser trimming and comes out
 * much as it was given.
 */
#include "bv_shell/banlist.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <optional>

#include <bv_base/utf8.hpp>

#include "bv_shell/save.hpp"
#include "plain_number.hpp"

namespace bv_shell::banlist {

namespace data = bv_assets::data;

tl::expected<BanList, std::string> BanList::from_ron(std::string_view text) {
  return data::ron::read<BanList>(text, data::ron::ReadOptions::strict());
}

tl::expected<std::string, std::string> BanList::to_ron() const {
  return save::pretty(*this, kHeader);
}

// Both guid and IP must match for the old ban to go, so one guid may stand in several bans with
// different IPs. The new ban lands at the end, even when it replaces one from the middle.
void BanList::add(Ban ban) {
  std::erase_if(bans, [&](const Ban& b) { return b.guid == ban.guid && b.ip == ban.ip; });
  bans.push_back(std::move(ban));
}

namespace {

// A socket address's port: one to five decimal digits, at most 65535.
bool socket_port(std::string_view text) {
  // The length limit turns away padded texts such as "000080", and the 16-bit parse turns away
  // 65536 to 99999.
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         detail::plain_int<std::uint16_t>(text, false).has_value();
}

// The standard text of an address of `family` (AF_INET, AF_INET6), when `text` is one.
std::optional<std::string> normal_ip(int family, std::string_view text) {
  const std::string z(text);  // inet_pton wants a terminated text
  // Sized for IPv6; the four bytes of an IPv4 address fit in it too.
  unsigned char raw[sizeof(in6_addr)];
  if (inet_pton(family, z.c_str(), raw) != 1) return std::nullopt;
  char out[INET6_ADDRSTRLEN];
  // Writing the bytes back gives equal addresses equal text: "0:0:0:0:0:0:0:1" becomes "::1".
  // BanList::add compares IPs as text, so it relies on this.
  if (!inet_ntop(family, raw, out, sizeof out)) return std::nullopt;
  return std::string(out);
}

// The IP of a complete socket address: "1.2.3.4:port" or "[v6]:port".
std::optional<std::string> socket_ip(std::string_view text) {
  if (text.starts_with('[')) {
    const auto close = text.find("]:");
    if (close == std::string_view::npos || !socket_port(text.substr(close + 2))) {
      return std::nullopt;
    }
    // The bracket is at index 0, so close is at least 1 and the length cannot wrap below zero.
    return normal_ip(AF_INET6, text.substr(1, close - 1));
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || !socket_port(text.substr(colon + 1))) return std::nullopt;
  return normal_ip(AF_INET, text.substr(0, colon));
}

}  // namespace

std::string ip_of(std::string_view address) {
  std::string_view text = bv_base::utf8::trim(address);
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  if (text.size() > 2 && (text.starts_with("IP:") || text.starts_with("ip:"))) {
    text.remove_prefix(3);
  }
  if (auto ip = socket_ip(text)) return std::move(*ip);

  // Cuts a port from a host that is no valid IP, as in "*:28000", which gives "*". A second colon
  // in front means a bare IPv6 address: "::1" must not lose its last group as if it were a port.
  const auto colon = text.rfind(':');
  if (colon != std::string_view::npos &&
      detail::plain_int<std::uint16_t>(text.substr(colon + 1), false) &&
      text.substr(0, colon).find(':') == std::string_view::npos) {
    return std::string(text.substr(0, colon));
  }
  while (text.starts_with('[')) text.remove_prefix(1);
  while (text.ends_with(']')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace bv_shell::banlist
