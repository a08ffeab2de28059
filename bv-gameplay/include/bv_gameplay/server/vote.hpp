// The running map vote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bv_gameplay/server/ids.hpp"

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

// How long a player still waits before calling a vote: "m:ss", seconds rounded up.
std::string wait_text(std::uint32_t ms);

// The text with every character lower-cased by the Unicode simple case mapping.
std::string lower(std::string_view text);

}  // namespace bv_gameplay::server::vote
