// The running map vote.
#pragma once

#include <cstdint>
#include <string>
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

}  // namespace bv_gameplay::server::vote
