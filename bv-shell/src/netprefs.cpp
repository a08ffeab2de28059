// The network, hosting and server accessors of the preference store.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include <bv_assets/layout.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>

#include "bv_shell/prefs.hpp"

namespace bv_shell::prefs {

namespace {

// These keys follow the spelling legacy::key produces: "$Pref::Server::MaxPlayers" becomes
// "server.max_players". Changing one here without the other would part imported settings from
// their accessors.
constexpr std::string_view kServerName = "server.name";
constexpr std::string_view kServerPort = "server.port";
constexpr std::string_view kServerPassword = "server.password";
constexpr std::string_view kMaxPlayers = "server.max_players";
constexpr std::string_view kMapRotation = "server.map_rotation";
constexpr std::string_view kMapRotationRandom = "server.map_rotation_random";
constexpr std::string_view kDisplayOnMaster = "server.display_on_master";
constexpr std::string_view kHostMission = "host.mission";
constexpr std::string_view kHostMinutes = "host.minutes";
constexpr std::string_view kHostMode = "host.mode";
constexpr std::string_view kPortMapping = "net.port_mapping";
constexpr std::string_view kMasterServer = "net.master_server";
constexpr std::string_view kDefaultMastersAdded = "net.default_masters_added";
constexpr std::string_view kRecentServers = "net.recent_servers";

constexpr std::size_t kMaxRecentServers = 8;

// Pieces of `text` cut at each character for which `cut` holds; empty pieces dropped.
template <class Cut>
std::vector<std::string> split(std::string_view text, Cut cut) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // next_char moves pos past the character, so its start is noted first: the piece ends at that
    // start, and the next one begins at pos.
    const std::size_t at = pos;
    if (cut(bv_base::utf8::next_char(text, pos))) {
      if (at > start) out.emplace_back(text.substr(start, at - start));
      start = pos;
    }
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

// Whether any comma-separated piece of `list` is the same master as `normalised`.
bool lists_master(std::string_view list, std::string_view normalised) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const auto piece = list.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (netprefs::normalise_master(piece) == normalised) return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

void append_entry(std::string& list, std::string_view entry) {
  // The space after the comma does no harm to later lookups, because normalise_master trims each
  // piece.
  if (!list.empty()) list += ", ";
  list += entry;
}

}  // namespace

std::string Prefs::server_name() const { return get(kServerName); }
void Prefs::set_server_name(std::string text) { set(kServerName, std::move(text)); }

std::uint16_t Prefs::server_port() const { return static_cast<std::uint16_t>(values().server_port); }
// Numbers are stored as decimal text, while the matching getters read the typed field from
// values().
void Prefs::set_server_port(std::uint16_t port) { set(kServerPort, std::to_string(port)); }

std::string Prefs::server_password() const { return get(kServerPassword); }
void Prefs::set_server_password(std::string text) { set(kServerPassword, std::move(text)); }

std::uint32_t Prefs::server_max_players() const { return static_cast<std::uint32_t>(values().max_players); }
void Prefs::set_server_max_players(std::uint32_t count) { set(kMaxPlayers, std::to_string(count)); }

// Accepts commas and white space alike, so hand-written lists work as well as the tabs that
// set_map_rotation writes. An id must therefore contain neither, or it comes back in pieces.
std::vector<std::string> Prefs::map_rotation() const {
  return split(get(kMapRotation),
               [](char32_t c) { return c == U',' || bv_base::utf8::is_white_space(c); });
}
void Prefs::set_map_rotation(const std::vector<std::string>& ids) {
  set(kMapRotation, fmt::format("{}", fmt::join(ids, "\t")));
}

bool Prefs::map_rotation_random() const { return values().map_rotation_random; }
void Prefs::set_map_rotation_random(bool on) { set_flag(kMapRotationRandom, on); }

bool Prefs::display_on_master() const { return values().display_on_master; }
// Stored as a word, unlike the other switches here, which go through set_flag.
void Prefs::set_display_on_master(bool on) { set(kDisplayOnMaster, on ? "Always" : "Never"); }

// An old mission text is translated on reading only; the stored value stays as it was until
// set_host_mission replaces it.
std::string Prefs::host_mission() const {
  std::string text = get(kHostMission);
  if (auto migrated = bv_assets::layout::migrate_mission(text)) return std::move(*migrated);
  return text;
}
// The mission alone decides: set minutes or a mode do not count, and a mission of white space
// counts as none.
bool Prefs::has_host_settings() const { return !bv_base::utf8::trim(host_mission()).empty(); }
void Prefs::set_host_mission(std::string text) { set(kHostMission, std::move(text)); }

std::uint32_t Prefs::host_minutes() const { return static_cast<std::uint32_t>(values().host_minutes); }
void Prefs::set_host_minutes(std::uint32_t minutes) { set(kHostMinutes, std::to_string(minutes)); }

std::uint32_t Prefs::host_mode() const { return static_cast<std::uint32_t>(values().host_mode); }
void Prefs::set_host_mode(std::uint32_t mode) { set(kHostMode, std::to_string(mode)); }

bool Prefs::port_mapping() const { return values().port_mapping; }
void Prefs::set_port_mapping(bool on) { set_flag(kPortMapping, on); }

std::string Prefs::master_server() const {
  return std::string(bv_base::utf8::trim(get(kMasterServer)));
}
void Prefs::set_master_server(std::string_view text) {
  set(kMasterServer, std::string(bv_base::utf8::trim(text)));
}

// Only tabs separate entries here, so an address may contain commas or spaces. Pieces left blank
// after trimming are dropped.
std::vector<std::string> Prefs::recent_servers() const {
  std::vector<std::string> out;
  for (const auto& piece : split(get(kRecentServers), [](char32_t c) { return c == U'\t'; })) {
    const auto trimmed = bv_base::utf8::trim(piece);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

// Keeps the list newest first and without repeats. With "a", "b", "c" stored, pushing "B" gives
// "B", "a", "c": the old spelling goes and the new one leads. A blank address changes nothing.
void Prefs::push_recent_server(std::string_view address) {
  const auto trimmed = bv_base::utf8::trim(address);
  if (trimmed.empty()) return;
  auto list = recent_servers();
  std::erase_if(list, [&](const std::string& a) { return bv_base::text::iequals(a, trimmed); });
  list.insert(list.begin(), std::string(trimmed));
  // New entries go in at the front, so the cut drops the oldest.
  if (list.size() > kMaxRecentServers) list.resize(kMaxRecentServers);
  set(kRecentServers, fmt::format("{}", fmt::join(list, "\t")));
}

// Offers each default master once. The names already offered are remembered under their own key,
// so a master the player has since removed from the list is not put back, while a default that is
// new to kDefaultMasters still gets added.
void Prefs::add_default_masters() {
  const std::string added_before = get(kDefaultMastersAdded);
  std::string added = added_before;
  std::string masters = master_server();
  for (const std::string_view entry : netprefs::kDefaultMasters) {
    const std::string normalised = netprefs::normalise_master(entry);
    if (lists_master(added, normalised)) continue;
    // A master the player already lists is not added twice, yet it is still recorded as offered
    // below.
    if (!lists_master(masters, normalised)) append_entry(masters, entry);
    append_entry(added, entry);
  }
  // With nothing new to offer, neither key is written, so repeated calls leave the preferences
  // untouched.
  if (added == added_before) return;
  set(kMasterServer, std::string(bv_base::utf8::trim(masters)));
  set(kDefaultMastersAdded, std::move(added));
}

}  // namespace bv_shell::prefs

namespace bv_shell::netprefs {

// Gives a form for comparison only; the lists keep the spelling they were given. " IP:Alpha "
// becomes "alpha", and the default port is cut off, so an entry with it equals one without. Any
// other port stays, which makes the same host on two ports two masters.
std::string normalise_master(std::string_view entry) {
  std::string out = bv_base::text::ascii_lower(bv_base::utf8::trim(entry));
  // Lower-casing has already happened, so this one test covers "IP:" as well.
  if (out.size() > 2 && out.starts_with("ip:")) out.erase(0, 3);
  const std::string port_suffix = ":" + std::to_string(kDefaultMasterPort);
  if (out.ends_with(port_suffix)) out.erase(out.size() - port_suffix.size());
  return out;
}

}  // namespace bv_shell::netprefs
