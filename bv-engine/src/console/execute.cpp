/*
 * Turns a typed console line into calls on the Session and the text lines that answer it.
 * Console::poll takes the lines its reader has queued, execute parses each one, and run picks the
 * code for the resulting command type. Replies travel back as strings, and poll prints them.
 * Players and missions named by the operator are resolved first, through find_client and
 * mission_path, and a name that cannot be resolved gives a one-line reply and changes nothing. The
 * helpers keep no state of their own and work on the Session passed in.
 */
#include "bv_engine/console/execute.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "bv_assets/layout.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_engine/console/command.hpp"

namespace bv_engine::console {
namespace {

using bv_base::text::ascii_lower;
using bv_base::text::iequals;


// The help command returns these entries unchanged, one per output line. They are plain text, so a
// change to the command syntax needs a matching change here.
constexpr std::string_view kHelp[] = {
    "commands: status | say TEXT | kick PLAYER | ban PLAYER | map MISSION | quit | help",
    "map rotation: rotation | rotation set MISSION... | rotation add MISSION | rotation remove "
    "MISSION | rotation random on|off | next",
    "settings: set KEY VALUE | get KEY (e.g. set server.max_players 12; get server.*) | KEY = "
    "VALUE",
    "network tests: simLag LOSS% LAGMS | echo TEXT",
};

// A decimal u32 with an optional '+'; none on anything else or on overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // from_chars takes no plus sign, so one is dropped first: "+7" gives 7, while "++7", "-7" and
  // "7x" give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character that is not a digit, so the end is checked as
  // well as the error. 4294967295 is the largest value accepted; 4294967296 sets the error.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The status table, the replies and the search in find_client share this form of the name, so what
// status shows is also what the operator can type.
std::string name_of(Session& session, ClientId client) {
  return bv_base::utf8::without_controls(session.client_name(client));
}

// Rounds for display, 49.7 to "50"; a missing, infinite or NaN reading becomes a dash.
std::string whole_or_dash(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return "-";
  return fmt::format("{:.0f}", *value);
}

std::vector<std::string> status_lines(Session& session) {
  const ServerSummary info = session.summary();
  std::vector<std::string> lines;
  lines.push_back(fmt::format("server {} on {}{}", bv_base::text::quoted(info.name),
                              info.address.value_or("not listening"),
                              info.password ? " (password)" : ""));
  // The player count is capped for display, so 300 players would read as 255.
  lines.push_back(fmt::format("mission {} {}, {}; {}/{} players, {} bots", info.mission,
                              bv_base::text::quoted(info.map), info.mission_type, std::min(info.players, 255u),
                              info.max_players, info.bots));
  const auto clients = session.clients();
  const auto bots = session.bots();
  if (clients.empty()) lines.emplace_back("no players connected");
  // With bots but no players, the table still follows the "no players connected" line.
  if (clients.empty() && bots.empty()) return lines;
  const auto row = [](std::string_view a, std::string_view b, std::string_view c,
                      std::string_view d, std::string_view e) {
    // The widths are minimums: a name longer than 20 characters is not cut but pushes the rest of
    // its row to the right.
    return fmt::format("{:>6}  {:<20} {:<24} {:>6} {:>6}", a, b, c, d, e);
  };
  lines.push_back(row("id", "name", "address", "ping", "loss%"));
  // Each entry pairs a connection with its client: address, ping and loss are looked up by the
  // connection, the name by the client id. A connection without an address is listed as "local".
  for (const auto& [conn, client] : clients) {
    const ConnDetail detail = session.conn_detail(conn);
    lines.push_back(row(std::to_string(client), name_of(session, client),
                        detail.address.value_or("local"), whole_or_dash(detail.ping_ms),
                        whole_or_dash(detail.loss_pct)));
  }
  for (const ClientId bot : bots) lines.push_back(row(std::to_string(bot), name_of(session, bot), "bot", "-", "-"));
  return lines;
}

// Replies with find_client's own message when the player is unknown or ambiguous, and then nobody
// is removed.
std::vector<std::string> kick_or_ban(Session& session, std::string_view player, bool ban) {
  std::string message;
  const auto client = find_client(session, player, &message);
  if (!client) return {message};
  // Read before the client is removed, because the reply still needs the name afterwards.
  const std::string name = name_of(session, *client);
  if (ban)
    session.ban(*client);
  else
    session.kick(*client);
  return {fmt::format("{} {} ({})", ban ? "banned" : "kicked", name, *client)};
}

// Builds the complete new list first and hands it to the session in one call, so an error on the
// way leaves the old rotation in place. The verb "set" replaces the list, "add" appends to it, and
// any other verb removes from it.
std::vector<std::string> change_rotation(Session& session, const std::string& verb,
                                         const std::vector<std::string>& missions) {
  std::vector<std::string> paths;
  for (const auto& mission : missions) {
    auto path = mission_path(session, mission);
    // One unknown mission rejects the whole command, even if the others exist.
    if (!path) return {"no mission " + bv_base::text::quoted(mission)};
    paths.push_back(std::move(*path));
  }
  std::vector<std::string> list;
  if (verb == "set") {
    list = paths;
  } else {
    list = session.rotation();
    if (verb == "add") {
      list.insert(list.end(), paths.begin(), paths.end());
    } else {
      std::erase_if(list, [&](const std::string& entry) {
        return std::find(paths.begin(), paths.end(), entry) != paths.end();
      });
    }
  }
  // Keeps the first occurrence of each map and the order of the rest: adding B and C to A, B gives
  // A, B, B, C and ends as A, B, C. The search is linear per entry, which suits short lists.
  std::vector<std::string> unique;
  for (auto& entry : list)
    if (std::find(unique.begin(), unique.end(), entry) == unique.end()) unique.push_back(entry);
  // Removing the last map, or setting an empty list, is refused, so this command never stores an
  // empty rotation.
  if (unique.empty()) return {"the rotation needs a map"};
  session.set_rotation(std::move(unique));
  return rotation_lines(session);
}

// Whether the settings table guards the key so (ASCII case ignored); an undeclared key has no
// guard.
bool guarded(std::string_view key, bv_shell::prefs::Guard guard) {
  const auto* row = bv_shell::prefs::find_pref(key);
  return row && (row->guard & guard);
}

// A masked setting (the server's password) is never shown on the console: a set one reads
// "********".
std::string shown(std::string_view key, const std::string& value) {
  if (!value.empty() && guarded(key, bv_shell::prefs::kMasked)) return "********";
  return value;
}

// A key ending in '*' lists the settings that start with the text before it; any other key must
// match one that is set. Values pass through shown in both cases, so a wildcard does not reveal a
// masked setting.
std::vector<std::string> get_lines(Session& session, const std::string& key) {
  const auto& prefs = session.prefs();
  // The empty test must come first, as back() on an empty string is undefined.
  if (key.empty() || key.back() != '*') {
    if (!prefs.is_set(key)) return {key + " is not set"};
    return {fmt::format("{} = {}", key, shown(key, prefs.get(key)))};
  }
  // Only the final star is special: "server.*" searches for the prefix "server.", with the dot.
  const std::string prefix = ascii_lower(std::string_view(key).substr(0, key.size() - 1));
  std::vector<std::string> lines;
  for (const auto& entry : prefs.vars().entries()) {
    if (!bv_base::text::istarts_with(entry.first, prefix)) continue;
    lines.push_back(fmt::format("{} = {}", entry.first, shown(entry.first, prefs.get(entry.first))));
  }
  if (lines.empty()) return {"no setting matches " + key};
  // Sorted without regard to case, so the output does not depend on the order in which the
  // settings are stored.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return ascii_lower(a) < ascii_lower(b);
  });
  return lines;
}

// The visitor is compiled once for each command type, and if constexpr keeps only the matching
// branch. An empty result means there is nothing to reply, not that the command failed.
std::vector<std::string> run(Session& session, const Command& command) {
  return std::visit(
      [&](const auto& c) -> std::vector<std::string> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::Help>) {
          return std::vector<std::string>(std::begin(kHelp), std::end(kHelp));
        } else if constexpr (std::is_same_v<T, cmd::Status>) {
          return status_lines(session);
        } else if constexpr (std::is_same_v<T, cmd::Quit>) {
          session.log_info("Console: quit");
          session.request_quit();
          return {"shutting down"};
        } else if constexpr (std::is_same_v<T, cmd::Say>) {
          session.say(c.text);
          session.log_info("Server: " + c.text);
          return {};
        } else if constexpr (std::is_same_v<T, cmd::Kick>) {
          return kick_or_ban(session, c.player, false);
        } else if constexpr (std::is_same_v<T, cmd::Ban>) {
          return kick_or_ban(session, c.player, true);
        } else if constexpr (std::is_same_v<T, cmd::Map>) {
          // Without an argument the command only reports the current mission and loads nothing.
          if (!c.mission) return {fmt::format("usage: map MISSION (now {})", session.current_mission())};
          const auto path = mission_path(session, *c.mission);
          if (!path) return {"no mission " + bv_base::text::quoted(*c.mission)};
          session.load_mission(*path);
          return {"loading " + *path};
        } else if constexpr (std::is_same_v<T, cmd::Rotation>) {
          if (!c.change) return rotation_lines(session);
          return change_rotation(session, c.change->first, c.change->second);
        } else if constexpr (std::is_same_v<T, cmd::RotationRandom>) {
          session.set_rotation_random(c.on);
          return rotation_lines(session);
        } else if constexpr (std::is_same_v<T, cmd::Next>) {
          if (!session.round_running()) return {"no round is running"};
          // The answer is worked out before cycle_round, while the session still describes the
          // round that is ending. The map is left unnamed when random order is on, at least two
          // maps are listed and no next map is pending; otherwise next_mission names it.
          const std::string next =
              session.rotation_random() && session.rotation().size() >= 2 && !session.pending_next()
                  ? std::string("a random map of the rotation")
                  : session.next_mission();
          session.cycle_round();
          return {"round over, next " + next};
        } else if constexpr (std::is_same_v<T, cmd::Set>) {
          // The reply repeats the value given in the command, not one read back from the settings.
          const std::string text = c.value.as_string();
          session.prefs().set_value(c.key, c.value);
          // A setting that decides who may join is on disk at once: after a crash the server
          // must not come back without its password or with a higher player limit.
          if (guarded(c.key, bv_shell::prefs::kSavedAtOnce)) session.save_settings();
          return {fmt::format("{} = {}", c.key, shown(c.key, text))};
        } else if constexpr (std::is_same_v<T, cmd::Get>) {
          return get_lines(session, c.key);
        } else if constexpr (std::is_same_v<T, cmd::SimLag>) {
          session.sim_lag(c.loss, c.lag);
          return {fmt::format("simulated loss {}%, lag {} ms", c.loss, c.lag)};
        } else if constexpr (std::is_same_v<T, cmd::Echo>) {
          session.log_info(c.text);
          return {};
        } else {
          // Reached by each command type not named above. Such a type must have a message, or this
          // line does not compile.
          return {c.message};
        }
      },
      command);
}

}  // namespace

// A line that parse turns into no command gives no reply.
std::vector<std::string> execute(Session& session, std::string_view line) {
  const auto command = parse(line);
  if (!command) return {};
  return run(session, *command);
}

// Tries an exact id, then a full name, then a unique start of a name, with case ignored for names.
// The message is written only on failure and may be null.
std::optional<ClientId> find_client(Session& session, std::string_view player, std::string* message) {
  // The players, then the bots: every row of the status table.
  std::vector<ClientId> ids;
  for (const auto& entry : session.clients()) ids.push_back(entry.second);
  for (const ClientId bot : session.bots()) ids.push_back(bot);
  // A number that is no current id is not an error yet: it falls through and is tried as a name,
  // so a player called "2024" can still be found.
  if (const auto id = parse_u32(player)) {
    if (std::find(ids.begin(), ids.end(), *id) != ids.end()) return *id;
  }
  std::vector<std::pair<ClientId, std::string>> named;
  for (const ClientId id : ids) named.emplace_back(id, name_of(session, id));
  // Full names come before prefixes, so "ann" finds Ann even while Anna is connected. If two
  // clients share a name the first in the list wins, a player before a bot.
  for (const auto& [id, name] : named)
    if (iequals(name, player)) return id;
  std::vector<ClientId> matches;
  for (const auto& [id, name] : named)
    if (bv_base::text::istarts_with(name, player)) matches.push_back(id);
  // A prefix counts only if exactly one client has it: with Ann and Anna connected, "an" is
  // refused as ambiguous.
  if (matches.size() == 1) return matches.front();
  if (message)
    *message = matches.empty() ? fmt::format("no player {} (status lists them)", bv_base::text::quoted(player))
                               : fmt::format("{} matches several players", bv_base::text::quoted(player));
  return std::nullopt;
}

// Accepts either a path or a short mission name and returns a path only if the session has that
// file, so callers can load or store the result directly.
std::optional<std::string> mission_path(Session& session, std::string_view mission) {
  std::optional<std::string> candidate;
  // A slash marks a path. It goes through migrate_mission first, and is used as typed when that
  // gives nothing.
  if (mission.find('/') != std::string_view::npos) {
    candidate = bv_assets::layout::migrate_mission(mission);
    if (!candidate) candidate = std::string(mission);
  } else {
    candidate = bv_assets::layout::mission(bv_assets::layout::mission_id(mission));
  }
  if (!candidate || !session.file_exists(*candidate)) return std::nullopt;
  return candidate;
}

// Also serves as the reply after a change, so the operator sees the rotation the session now
// holds. Entries are numbered from 1, and the current mission is marked without regard to case.
std::vector<std::string> rotation_lines(Session& session) {
  const auto list = session.rotation();
  const std::string current = session.current_mission();
  std::vector<std::string> lines;
  lines.push_back(fmt::format("rotation ({} map{}, {}):", list.size(), list.size() == 1 ? "" : "s",
                              session.rotation_random() ? "random order" : "in turn"));
  for (std::size_t i = 0; i < list.size(); ++i) {
    lines.push_back(fmt::format("{:>3}. {:<10} {}{}", i + 1, bv_assets::layout::mission_id(list[i]),
                                session.mission_name(list[i]),
                                iequals(list[i], current) ? "  <- now" : ""));
  }
  return lines;
}

// Runs the lines queued so far and returns how many there were, counting those that gave no
// command or failed.
std::size_t Console::poll(Session& session, std::FILE* out) {
  std::size_t ran = 0;
  for (const auto& line : reader_.take_lines()) {
    // A quiet log prints nothing itself: the command's log lines are collected and printed here.
    std::vector<std::string> logged;
    const bool collect = !session.log_echoes();
    if (collect) session.collect_log(&logged);
    const auto replies = execute(session, line);
    // The session was given a pointer to a vector that dies with this loop pass, so it must be
    // taken back before then.
    if (collect) session.collect_log(nullptr);
    for (const auto& text : logged) std::fprintf(out, "%s\n", text.c_str());
    for (const auto& reply : replies) std::fprintf(out, "%s\n", reply.c_str());
    ++ran;
  }
  // Output to a pipe or file is normally buffered in blocks; without the flush a reply could stay
  // unseen for a long time.
  std::fflush(out);
  // Checked after the lines have run. A line that arrived in the meantime keeps the reader open,
  // so it is run by the next poll before the console counts as closed.
  if (reader_.closed()) closed_ = true;
  return ran;
}

}  // namespace bv_engine::console
