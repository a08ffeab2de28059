// The map vote: a player proposes a mission of the rotation, the players vote for 30 seconds,
// and a majority makes that mission the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_gameplay/msg.hpp"
#include "bv_gameplay/server/host.hpp"
#include "bv_gameplay/server/ids.hpp"
#include "bv_gameplay/server/timers.hpp"

namespace bv_gameplay::server::vote {

struct Vote {
  std::string mission;          // path of the proposed mission
  std::string info;             // its load information, used in every vote text
  std::vector<ClientId> yes;    // in voting order, the caller first
  std::vector<ClientId> no;
  std::uint32_t ends_at = 0;    // host ms
  TimerId timer = 0;            // the VoteTimeout timer

  friend bool operator==(const Vote&, const Vote&) = default;
};

// The vote between its call and its end: the ballot, its timeout and the status each voter is
// shown. Who may call or cast, what the players are told and what a passed vote does to the
// round are the server's.
class MapVote {
 public:
  enum class Outcome { Open, Passed, Failed };

  // Opens the vote for `mission`, called by `caller` at `now`, who votes yes; its timeout is a
  // VoteTimeout timer.
  void open(host::Roles<host::Clock, host::Shell> host, timers::Timers& timers,
            std::string mission, ClientId caller, std::uint32_t now);
  // Whether a vote runs and takes casts at `now`.
  bool open_at(std::uint32_t now) const { return ballot && now < ballot->ends_at; }
  // Puts the voter on the side asked; false, and nothing changes, when it is there already.
  bool cast(ClientId voter, bool yes);
  // Drops the votes of those no longer among `voters` and weighs the rest: a majority of yes
  // passes, a majority no longer reachable fails. Open when no vote runs.
  Outcome count(const std::vector<ClientId>& voters);
  // Ends the running vote, taking its timer out of the table and cancelling it; answers it.
  std::optional<Vote> close(host::Clock& clock, timers::Timers& timers);
  // The status `voter`, one of `voters` players, is shown at `now`; empty when no vote runs.
  msg::ServerMsg::VoteStatus status(ClientId voter, std::size_t voters, std::uint32_t now) const;

  std::optional<Vote> ballot;
};

// How long a player still waits before calling a vote: "m:ss", seconds rounded up.
std::string wait_text(std::uint32_t ms);

// The text with every character lower-cased by the Unicode simple case mapping.
std::string lower(std::string_view text);

}  // namespace bv_gameplay::server::vote
