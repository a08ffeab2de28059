// The prompt the HUD shows while a map vote runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace bv_engine::hud {

// The client's view of a running vote.
struct VoteStatus {
  std::uint8_t own_vote = 2;  // 0 no, 1 yes, 2 not voted
  std::string text;           // what the vote is about (a map name)
  std::uint32_t yes = 0;
  std::uint32_t no = 0;
  std::uint32_t players = 0;
  std::uint64_t end_ms = 0;
};

// (title, line) of the prompt at `now` (ms). `yes_key` and `no_key` are the labels of the keys
// bound to voting yes and no ("?" when none is bound).
std::pair<std::string, std::string> vote_prompt(const VoteStatus& vote, std::uint64_t now,
                                                std::string_view yes_key,
                                                std::string_view no_key);

}  // namespace bv_engine::hud
