/*
 * Keeps the server's ban list in memory and mirrors it to a file in the game file system. The file
 * is read once, on the first load, and merged into the bans already held; export_to and persist
 * call load themselves, so stored bans are not lost when the list is written. Expiry times are
 * absolute seconds since the Unix epoch, and expired bans are filtered out when checked or
 * written, not removed from memory.
 */
#include "bv_engine/session/admin.hpp"

#include <chrono>

#include <fmt/format.h>

#include <bv_base/text.hpp>
#include <bv_base/user_file.hpp>
#include <bv_base/utf8.hpp>
#include <bv_net/addr.hpp>

namespace bv_engine::session::admin {

namespace banlist = bv_shell::banlist;

// A clock set before 1970 gives 0 rather than a negative time.
std::int64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

// Lends the list to a BanList so that its add decides how the new ban combines with existing ones,
// then takes the result back.
void Bans::add_absolute(std::string_view guid, std::string_view address, std::int64_t until) {
  banlist::BanList merged{std::move(list)};
  merged.add(Ban{std::string(guid), banlist::ip_of(address), until});
  list = std::move(merged.bans);
}

void Bans::load(fs::GameFs& files, log::Logger& log) {
  if (loaded) return;
  // Set before reading, so a missing or damaged file is not tried again on later calls.
  loaded = true;
  const auto bytes = files.read_data(kBanFile);
  if (!bytes) return;
  auto stored = banlist::BanList::from_ron(bv_base::utf8::lossy(std::string_view(*bytes)));
  if (!stored) {
    log.warn(fmt::format("ban list {}: {}", kBanFile, stored.error()));
    // Keep the damaged file under a free name beside it (never over an earlier copy); the next
    // write makes a new "banlist.ron".
    if (const auto path = files.resolve(kBanFile)) {
      const auto kept = bv_base::user_file::move_aside(*path, [&log](std::string_view line) { log.warn(line); });
      if (!kept) log.warn(fmt::format("ban list {}: {}", kBanFile, kept.error()));
    }
    return;
  }
  for (const Ban& ban : stored->bans) add_absolute(ban.guid, ban.ip, ban.until);
}

std::string canonical_ip(std::string_view ip) {
  auto parsed = bv_net::addr::SocketAddr::parse_ip(ip);
  if (!parsed) return std::string(ip);
  if (auto v4 = parsed->v4_from_mapped()) parsed = v4;
  return banlist::ip_of(parsed->to_string());
}

// Matches by address alone. A ban ends at its exact second: with until 1000 it holds at 999 and no
// longer at 1000.
bool Bans::banned(std::string_view ip, std::int64_t now_secs) const {
  const std::string wanted = canonical_ip(ip);
  for (const Ban& ban : list)
    if (ban.until > now_secs && canonical_ip(ban.ip) == wanted) return true;
  return false;
}

std::string live_bans(const std::vector<Ban>& bans, std::int64_t now_secs) {
  banlist::BanList out;
  for (const Ban& ban : bans)
    if (ban.until > now_secs) out.bans.push_back(ban);
  auto text = out.to_ron();
  return text ? std::move(*text) : std::string{};
}

void Bans::export_to(fs::GameFs& files, log::Logger& log, std::string_view path) {
  load(files, log);
  const std::string text = live_bans(list, unix_now());
  if (auto written = files.write(path, text, false); !written)
    log.warn(fmt::format("BanList::export {}: {}", path, written.error()));
}

void Bans::persist(fs::GameFs& files, log::Logger& log) {
  load(files, log);
  const std::string text = live_bans(list, unix_now());
  if (auto written = files.write(kBanFile, text, false); !written)
    log.warn(fmt::format("ban list {}: {}", kBanFile, written.error()));
}

// A value of nothing but white space counts as unset, while any other text is kept as it is.
void default_prefs(const std::function<std::string(std::string_view)>& get,
                   const std::function<void(std::string_view, std::string)>& declare) {
  if (bv_base::text::trim(get("server.kick_ban_time")).empty()) declare("server.kick_ban_time", "300");
  if (bv_base::text::trim(get("server.ban_time")).empty()) declare("server.ban_time", "1800");
}

}  // namespace bv_engine::session::admin
