/*
 * Builds the two text lines of a running vote: the question, and a status line that shows either
 * the player's own vote or the keys that cast one.
 */
#include "bv_engine/hud/vote.hpp"

#include <fmt/format.h>

#include "bv_engine/menu/keys.hpp"

namespace bv_engine::hud {

using bv_gameplay::client::binds::BindAction;

// Takes the first binding in MoveMap's list order that carries the action; "?" stands in when none
// does.
std::string bound_key(const input::Input& input, BindAction action) {
  for (const auto& binding : input.bindings("MoveMap")) {
    if (binding.action == action) return bv_engine::menu::key_label(binding.text);
  }
  return "?";
}

std::pair<std::string, std::string> vote_prompt(const input::Input& input, const VoteStatus& vote,
                                                std::uint64_t now) {
  std::string choice;
  switch (vote.own_vote) {
    case 0:
      choice = "You voted no";
      break;
    case 1:
      choice = "You voted yes";
      break;
    default:
      choice = fmt::format("{} yes / {} no", bound_key(input, BindAction::VoteYes),
                           bound_key(input, BindAction::VoteNo));
      break;
  }
  const std::uint64_t left = vote.end_ms > now ? vote.end_ms - now : 0;
  // Rounds up, so 1 ms left still shows 1 s, 1001 ms shows 2 s, and 0 appears only once the end is
  // reached.
  const std::uint64_t seconds = (left + 999) / 1000;
  return {fmt::format("Vote: switch to {}?", vote.text),
          fmt::format("{} \u2014 yes {} / no {} / {} player{} \u2014 {} s", choice, vote.yes,
                      vote.no, vote.players, vote.players == 1 ? "" : "s", seconds)};
}

}  // namespace bv_engine::hud
