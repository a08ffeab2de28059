// The server's ban list: who may not join, by player identity and IP address, until when. It
// lives in the user file "banlist.ron" and survives restarts; the stored list is merged into the
// session's list once, the first time it is needed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <bv_shell/banlist.hpp>

#include "bv_engine/files/fs.hpp"
#include "bv_engine/logging/log.hpp"

namespace bv_engine::session::admin {

using bv_shell::banlist::Ban;

// A stored list that cannot be read is moved aside to the first free "banlist.ron.bad",
// "banlist.ron.bad.1", ... when it is loaded.
inline constexpr std::string_view kBanFile = "banlist.ron";

struct Bans {
  std::vector<Ban> list;  // in the order added; no two share both guid and ip
  bool loaded = false;    // the stored list was merged

  // Replaces any ban with the same guid and the address's IP, then appends the new one.
  void add_absolute(std::string_view guid, std::string_view address, std::int64_t until);
  // Merges "banlist.ron" once per session. A damaged file is logged and kept aside.
  void load(fs::GameFs& files, log::Logger& log);
  // Whether a ban for this IP (compared in canonical form) runs past `now_secs`; the guid is not compared.
  bool banned(std::string_view ip, std::int64_t now_secs) const;
  // Merges the stored list and writes the bans in force to `path`.
  void export_to(fs::GameFs& files, log::Logger& log, std::string_view path);
  // Merges the stored list and writes the bans in force to "banlist.ron".
  void persist(fs::GameFs& files, log::Logger& log);
};

// An IP text in the form bans compare: an IPv4-mapped IPv6 address as its IPv4 address, IPv6
// in its standard form; a text that is no IP address unchanged.
std::string canonical_ip(std::string_view ip);

// Whole seconds since 1970-01-01 UTC; 0 when the system clock lies before it.
std::int64_t unix_now();

// The RON text of the bans whose expiry lies after `now_secs`, in list order.
std::string live_bans(const std::vector<Ban>& bans, std::int64_t now_secs);

// Declares "server.kick_ban_time" ("300") and "server.ban_time" ("1800") when blank.
// `get` reads a preference, `declare` sets one.
void default_prefs(const std::function<std::string(std::string_view)>& get,
                   const std::function<void(std::string_view, std::string)>& declare);

}  // namespace bv_engine::session::admin
