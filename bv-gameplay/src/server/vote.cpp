// The map rotation kept in step with its preference, the map list a player asks for, and the
// map vote: a player proposes a mission of the rotation, the players vote for 30 seconds, and
// a majority ends the round and makes that mission the next. The vote's ballot is the
// MapVote's; the server checks who may call and cast and tells the players.

#include <algorithm>
#include <clocale>
#include <locale.h>
#include <cwctype>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bv_assets/layout.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_gameplay/server/chat.hpp"
#include "bv_gameplay/server/server.hpp"

namespace bv_gameplay::server {

namespace {

using host::SettingId;

// Used both for the timeout timer and for the ballot's ends_at, so the countdown players see and
// the real end agree.
constexpr std::uint32_t kVoteMs = 30000;
// Shortest gap between two map list requests or two accepted votes of one player. MapVote::status
// also divides by it to turn milliseconds into seconds, so changing it would change the countdown
// too.
constexpr std::uint32_t kRepeatMs = 1000;

// Stops at zero, so a deadline that has passed leaves nothing to wait: 5000 minus 6000 gives 0
// instead of wrapping to a huge number.
std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }
std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) {
  // The test is arranged so that it cannot overflow itself.
  return a > 4294967295u - b ? 4294967295u : a + b;
}

// Vote texts travel as a "MsgVote" server message whose text starts with the byte 0x03.
const msg::MsgKind& vote_kind() {
  static const msg::MsgKind kind = msg::MsgKind::Other{msg::Value::tagged("MsgVote"), {}};
  return kind;
}
msg::Value vote_text(std::string_view text) {
  std::string out(1, '\x03');
  out.append(text);
  return msg::Value::plain(std::move(out));
}

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Writes one code point as one to four bytes, six bits in each byte after the first. U+00E9 takes
// the second branch: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The C library's Unicode case table, independent of the program's global locale; null when
// the system lacks a UTF-8 locale, and then only ASCII letters are lowered.
locale_t utf8_locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

}  // namespace

namespace vote {

void MapVote::open(host::Roles<host::Clock, host::Shell> host, timers::Timers& timers,
                   std::string mission, ClientId caller, std::uint32_t now) {
  const TimerId timer = timers.schedule(host.clock, kVoteMs, timers::VoteTimeout{});
  // The info is loaded while mission still holds its text; the next line moves it into the ballot.
  std::string info = host.shell.load_info(mission);
  // The caller starts in the yes list, so calling a vote is also casting the first one.
  ballot = Vote{std::move(mission), std::move(info), {caller}, {}, now + kVoteMs, timer};
}

// Returns false when no ballot is open or the voter is already on that side. Otherwise the voter
// is removed from both lists before being added to one, so nobody is ever counted on both sides.
bool MapVote::cast(ClientId voter, bool yes) {
  if (!ballot || contains(yes ? ballot->yes : ballot->no, voter)) return false;
  std::erase(ballot->yes, voter);
  std::erase(ballot->no, voter);
  (yes ? ballot->yes : ballot->no).push_back(voter);
  return true;
}

// Passes once more than half of the voters said yes, and fails as soon as that can no longer
// happen. With 5 voters, 3 yes pass (6 > 5) and 3 no fail, because the 2 left give 4 > 5. With 4
// voters, 2 no already fail, as a tie is no majority. With no voters at all the result is Failed.
MapVote::Outcome MapVote::count(const std::vector<ClientId>& voters) {
  if (!ballot) return Outcome::Open;
  const std::size_t n = voters.size();
  const auto not_voter = [&](ClientId id) { return !contains(voters, id); };
  // Votes of clients no longer among the voters are removed from the ballot itself, so they do not
  // come back at the next count.
  std::erase_if(ballot->yes, not_voter);
  std::erase_if(ballot->no, not_voter);
  if (2 * ballot->yes.size() > n) return Outcome::Passed;
  // The min keeps the unsigned subtraction from wrapping.
  if (2 * (n - std::min(n, ballot->no.size())) > n) return Outcome::Open;
  return Outcome::Failed;
}

std::optional<Vote> MapVote::close(host::Clock& clock, timers::Timers& timers) {
  if (!ballot) return std::nullopt;
  Vote ended = std::move(*ballot);
  // Moving from an optional's value leaves it engaged, so the reset is what marks the vote as
  // over.
  ballot.reset();
  // Both halves of the timer go: the entry in the timers and the clock's own schedule.
  timers.take(ended.timer);
  clock.cancel(ended.timer);
  return ended;
}

msg::ServerMsg::VoteStatus MapVote::status(ClientId voter, std::size_t voters,
                                           std::uint32_t now) const {
  msg::ServerMsg::VoteStatus out;
  // With no ballot the default message goes out; the server sends it right after closing a vote.
  if (!ballot) return out;
  out.text = ballot->info;
  out.yes = static_cast<std::uint32_t>(ballot->yes.size());
  out.no = static_cast<std::uint32_t>(ballot->no.size());
  out.voters = static_cast<std::uint32_t>(voters);
  // Rounds up, so the countdown reaches 0 when the time is really gone: 29001 ms shows 30 and 1 ms
  // shows 1. The sum is made in 64 bits so that it cannot overflow.
  out.seconds = static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(sat_sub(ballot->ends_at, now)) + kRepeatMs - 1) / kRepeatMs);
  // A voter found in neither list leaves the field unset, which is distinct from a no.
  if (contains(ballot->yes, voter)) {
    out.vote = true;
  } else if (contains(ballot->no, voter)) {
    out.vote = false;
  }
  return out;
}

std::string wait_text(std::uint32_t ms) {
  // Rounded up so that a remaining wait is not shown as zero: 500 ms reads 0:01, and 61001 ms
  // becomes 62 s and reads 1:02.
  const std::uint64_t s = (static_cast<std::uint64_t>(ms) + 999) / 1000;
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

std::string lower(std::string_view text) {
  const locale_t loc = utf8_locale();
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    // next_char advances pos, so pos - start is the number of bytes this character took.
    const std::size_t start = pos;
    const char32_t c = bv_base::utf8::next_char(text, pos);
    if (c < 0x80) {
      out += bv_base::text::ascii_lower(static_cast<char>(c));
    } else if (pos - start == 1 || !loc) {
      // A byte of no well-formed sequence, or no case table: kept as it is.
      out.append(text.substr(start, pos - start));
    } else {
      append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)));
    }
  }
  return out;
}

}  // namespace vote

void Server::set_rotation(host::Shell& shell, std::vector<std::string> missions) {
  std::vector<std::string> ids;
  ids.reserve(missions.size());
  // The setting stores short ids joined by tabs, while setup.rotation keeps the full paths. The
  // ids are built first because the paths are moved away at the end.
  for (const std::string& m : missions) ids.push_back(bv_assets::layout::mission_id(m));
  shell.set_setting(SettingId::MapRotation, fmt::format("{}", fmt::join(ids, "\t")));
  setup.rotation = std::move(missions);
}

void Server::set_rotation_random(host::Shell& shell, bool random) {
  shell.set_setting(SettingId::MapRotationRandom, random ? "1" : "0");
  setup.random_rotation = random;
}

// Finds a mission by id or title, ignoring the case of the typed text and the title. An exact
// match wins; otherwise the text must occur in exactly one entry. With ids "keep" and "keep2" and
// unrelated titles, "keep" finds the first, while "kee" fits both and finds nothing.
std::optional<std::string> Server::rotation_map(host::Shell& shell, std::string_view text) const {
  const std::string key = vote::lower(bv_base::text::trim(text));
  if (key.empty()) return std::nullopt;
  struct Entry {
    // Points into setup.rotation, which this const method leaves unchanged while the entries live.
    const std::string* path;
    std::string id;
    std::string title;
  };
  std::vector<Entry> entries;
  for (const std::string& path : setup.rotation) {
    entries.push_back(
        Entry{&path, bv_assets::layout::mission_id(path), vote::lower(shell.load_info(path))});
  }
  for (const Entry& e : entries) {
    if (e.id == key || e.title == key) return *e.path;
  }
  const Entry* found = nullptr;
  for (const Entry& e : entries) {
    if (e.id.find(key) == std::string::npos && e.title.find(key) == std::string::npos) continue;
    // A second partial match makes the text ambiguous; a mission listed twice in the rotation
    // counts as two.
    if (found) return std::nullopt;
    found = &e;
  }
  return found ? std::optional<std::string>(*found->path) : std::nullopt;
}

void Server::send_map_list(host::Roles<host::Clock, host::Network, host::Shell> host,
                           ClientId client) {
  if (!roster.is_player(client)) return;
  if (!session.networked.value_or(false)) {
    vote_tell(host.net, client, "There is no voting in this game.");
    return;
  }
  const std::uint32_t now = host.clock.sim_time();
  Client& c = roster.clients.at(client);
  // Too early a request is dropped without a reply and without moving map_list_at: after an answer
  // at 1000, one at 1999 is ignored and one at 2000 is answered.
  if (c.map_list_at && sat_sub(now, *c.map_list_at) < kRepeatMs) return;
  c.map_list_at = now;
  msg::ServerMsg::MapList list;
  for (const std::string& path : setup.rotation) {
    list.maps.push_back({bv_assets::layout::mission_id(path), host.shell.load_info(path)});
  }
  host.net.send(client, std::move(list));
}

void Server::call_vote(host::Roles<host::Clock, host::Network, host::Shell> host, ClientId client,
                       std::string_view mission) {
  if (!roster.is_player(client)) return;
  const std::uint32_t now = host.clock.sim_time();
  // The longer of two waits, one from joining and one from the player's last call. With vote_wait
  // 60000, joined at 10000, called at 50000 and now 80000, the first is over and the second leaves
  // 30000 ms.
  const std::uint32_t wait = [&] {
    const Client& c = roster.clients.at(client);
    std::uint32_t w = sat_sub(sat_add(c.joined_at, setup.vote_wait), now);
    if (c.vote_called_at) {
      w = std::max(w, sat_sub(sat_add(*c.vote_called_at, setup.vote_wait), now));
    }
    return w;
  }();
  if (!session.networked.value_or(false)) {
    vote_tell(host.net, client, "There is no voting in this game.");
    return;
  }
  if (map_vote.ballot) {
    vote_tell(host.net, client, "A vote is already running.");
    return;
  }
  if (!round_running.value_or(false)) {
    vote_tell(host.net, client, "Wait for the round to start.");
    return;
  }
  if (wait > 0) {
    vote_tell(host.net, client,
              fmt::format("Wait {} before calling a vote.", vote::wait_text(wait)));
    return;
  }
  const std::optional<std::string> found = rotation_map(host.shell, mission);
  if (!found) {
    vote_tell(host.net, client,
              fmt::format("\"{}\" is not in the rotation.", bv_base::text::trim(mission)));
    return;
  }
  if (bv_base::text::iequals(*found, session.mission)) {
    vote_tell(host.net, client,
              fmt::format("{} is being played already.", host.shell.load_info(*found)));
    return;
  }
  // Stamped after the checks have passed, so a refused call does not restart the wait.
  roster.clients.at(client).vote_called_at = now;
  // Must come before the announcement, which reads the ballot's info.
  map_vote.open(host, timers, *found, client, now);
  vote_announce(host.net, fmt::format("{} called a vote: switch to {}?", roster.raw_name(client),
                                      map_vote.ballot->info));
  // Counting at once lets the caller's own yes decide: a lone human passes the vote immediately.
  vote_count(host);
}

void Server::cast_vote(host::Roles<host::Clock, host::Network> host, ClientId client, bool yes) {
  if (!roster.is_player(client)) return;
  const std::uint32_t now = host.clock.sim_time();
  Client& c = roster.clients.at(client);
  // The same as at least kRepeatMs since the last accepted vote.
  const bool allowed = !c.vote_cast_at || sat_sub(now, *c.vote_cast_at) > kRepeatMs - 1;
  if (!map_vote.open_at(now) || !round_running.value_or(false)) {
    vote_tell(host.net, client, "No vote is running.");
    return;
  }
  if (!allowed || !map_vote.cast(client, yes)) return;
  // A vote that changes nothing, such as a second yes, does not reach this line and so does not
  // delay a change of mind.
  c.vote_cast_at = now;
  vote_count(host);
}

void Server::vote_count(host::Roles<host::Clock, host::Network> host) {
  if (!map_vote.ballot) return;
  switch (map_vote.count(roster.humans())) {
    case vote::MapVote::Outcome::Passed: {
      // The ballot was checked above and count does not close it, so the result of close can be
      // dereferenced.
      const vote::Vote passed = *map_vote.close(host.clock, timers);
      send_vote_status(host);
      vote_announce(host.net, fmt::format("Vote passed: switching to {}.", passed.info));
      // Stored before cycle_round so that the choice is in place when the round change starts.
      session.next_mission = passed.mission;
      cycle_round(host.clock);
      break;
    }
    case vote::MapVote::Outcome::Open: send_vote_status(host); break;
    case vote::MapVote::Outcome::Failed: vote_failed(host, "too many players voted no"); break;
  }
}

// Does nothing when no ballot is open, so a vote is reported as failed once at most. It is reached
// from the timeout as well as from a count that can no longer pass.
void Server::vote_failed(host::Roles<host::Clock, host::Network> host, std::string_view reason) {
  const std::optional<vote::Vote> failed = map_vote.close(host.clock, timers);
  if (!failed) return;
  send_vote_status(host);
  vote_announce(host.net, fmt::format("Vote for {} failed: {}.", failed->info, reason));
}

void Server::send_vote_status(host::Roles<host::Clock, host::Network> host) {
  const std::uint32_t now = host.clock.sim_time();
  const std::vector<ClientId> voters = roster.humans();
  // Built anew for each recipient, because the message carries that player's own vote next to the
  // shared totals.
  for (ClientId id : voters) host.net.send(id, map_vote.status(id, voters.size(), now));
}

void Server::vote_announce(host::Network& net, std::string_view text) {
  message_all(net, vote_kind(), vote_text(text));
}

void Server::vote_tell(host::Network& net, ClientId client, std::string_view text) {
  net.send(client, chat::server_message(vote_kind(), vote_text(text)));
}

}  // namespace bv_gameplay::server
