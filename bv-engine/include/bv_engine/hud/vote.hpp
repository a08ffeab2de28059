// The prompt the HUD shows while a map vote runs, and the key labels of its hints.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <bv_gameplay/client/binds.hpp>

#include "bv_engine/input/input.hpp"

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

// The label of the first key bound to `action` in "MoveMap"; "?" when none is.
std::string bound_key(const input::Input& input, bv_gameplay::client::binds::BindAction action);

// (title, line) of the prompt at `now` (ms); an open vote names the keys bound to voting.
std::pair<std::string, std::string> vote_prompt(const input::Input& input, const VoteStatus& vote,
                                                std::uint64_t now);

}  // namespace bv_engine::hud
