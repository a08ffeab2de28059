/*
 * Holds the client's display state and drives its timed changes from one timer queue. Prints, chat
 * lines and the join message go in with a due time, and nothing timed happens until advance is
 * called with the current time. It runs what is due in order, and run may queue follow-ups, such
 * as the removal of a line it has just added. Chat typing, votes, disconnecting and the end of the
 * game change the state directly.
 */
#include "bv_gameplay/client/state.hpp"

#include <cmath>
#include <limits>

#include "bv_base/convert.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_base/legacy.hpp"
#include "bv_gameplay/client/value.hpp"

namespace bv_gameplay::client {

namespace {

constexpr std::uint64_t kLineSpacingMs = 100;
// Covers the line's fade, which ends at 8000 + 4000 = 12000 ms of age, with 100 ms to spare.
constexpr std::uint64_t kLineLifeMs = 12100;
constexpr std::uint64_t kJoinMessageDelayMs = 10;
constexpr std::size_t kChatChars = 120;

// Saturating, so a huge display time never wraps round to "due now".
std::uint64_t later(std::uint64_t now, std::uint64_t ms) {
  // Compares against the room left above now, since now + ms could itself wrap.
  return ms > std::numeric_limits<std::uint64_t>::max() - now
             ? std::numeric_limits<std::uint64_t>::max()
             : now + ms;
}

std::string centred(std::string_view text) { return "<just:center>" + std::string(text); }

}  // namespace

std::uint64_t ClientState::schedule(std::uint64_t due, Timer timer) {
  // The sequence number orders timers due at the same time by when they were scheduled, and is the
  // handle that cancel takes.
  const std::uint64_t s = ++seq;
  timers.emplace(TimerKey{due, s}, std::move(timer));
  return s;
}

void ClientState::print(Slot slot, std::string text, std::string_view time, std::uint64_t now) {
  PrintSlot& target = slot == Slot::centre ? centre : bottom;
  // Without this, the old timer would hide the new text early: a 5 second print at 0 followed by
  // another at 3000 would vanish at 5000 instead of 8000.
  if (target.shown && target.clear_timer) cancel(*target.clear_timer);
  const double seconds = value::lf(time);
  // With a time of zero or less no clear is scheduled, so the text stays up until something else
  // replaces or hides it.
  if (seconds > 0) {
    const auto ms = bv_base::convert::sat_cast<std::uint64_t>(std::round(seconds * 1000));
    const Timer clear =
        slot == Slot::centre ? Timer{Timer::ClearCenter{}} : Timer{Timer::ClearBottom{}};
    target.clear_timer = schedule(later(now, ms), clear);
  }
  target.text = std::move(text);
  target.shown = true;
}

void ClientState::center_print(std::string text, std::string_view time, std::string_view,
                               std::uint64_t now) {
  print(Slot::centre, std::move(text), time, now);
}

void ClientState::bottom_print(std::string_view text, std::string_view time, std::string_view,
                               std::uint64_t now) {
  print(Slot::bottom, centred(text), time, now);
}

// A number whose timer has already run matches nothing, so cancelling it late does no harm.
void ClientState::cancel(std::uint64_t sequence) {
  std::erase_if(timers, [sequence](const auto& entry) { return entry.first.second == sequence; });
}

void ClientState::add_message(std::string_view text, bool chat, bool enabled, std::uint64_t now) {
  if (!enabled) return;
  std::uint64_t due = now;
  // Staggers the wrapped lines: three lines added at 1000 are due at 1000, 1100 and 1200.
  for (auto& line : messages::wrap(text)) {
    schedule(due, Timer{Timer::Message{std::move(line), chat}});
    due = later(due, kLineSpacingMs);
  }
}

void ClientState::advance(std::uint64_t now) {
  while (!timers.empty()) {
    // The first entry is looked up afresh each round because run can add timers. After a long gap,
    // a line due at 1000 is added and its removal at 13100 follows in the same call.
    const auto first = timers.begin();
    const std::uint64_t due = first->first.first;
    if (due > now) return;
    Timer timer = std::move(first->second);
    // The timer is taken out before it runs, so the queue is free to change inside run.
    timers.erase(first);
    run(due, std::move(timer));
  }
}

void ClientState::run(std::uint64_t due, Timer timer) {
  std::visit(
      [&](auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, Timer::Message>) {
          const std::uint64_t id = messages.add_line(std::move(t.text), t.chat);
          // Removed a fixed time after it was due, however late it was shown.
          schedule(later(due, kLineLifeMs), Timer{Timer::RemoveLine{id}});
        } else if constexpr (std::is_same_v<T, Timer::RemoveLine>) {
          messages.remove_line(t.line);
        } else if constexpr (std::is_same_v<T, Timer::ClearCenter>) {
          centre.shown = false;
          centre.clear_timer.reset();
        } else if constexpr (std::is_same_v<T, Timer::ClearBottom>) {
          bottom.shown = false;
          bottom.clear_timer.reset();
        } else {
          // The four seconds count from the due time, not from when advance got round to it.
          print(Slot::bottom, centred(t.text), "4", due);
        }
      },
      timer.value);
}

void ClientState::animate(std::uint32_t ms) { messages.animate(ms); }

// Tells the caller what to do with a key: Pass leaves it to others, Taken means the chat used it.
// Send and Cancel leave chat_line and chat_open as they are, so resetting them is up to the
// caller.
ChatKey ClientState::chat_key(binds::KeyCode key, bool pressed, std::string_view typed) {
  namespace keys = binds::key_codes;
  if (!pressed || !chat_open) return {ChatKey::Pass{}};
  for (const binds::KeyCode passed : {keys::kUp, keys::kF1, keys::kTab, keys::kDown, keys::kTilde}) {
    if (key == passed) return {ChatKey::Pass{}};
  }
  if (key == keys::kReturn || key == keys::kNumpadEnter) {
    const auto first = chat_line.find_first_not_of(" \t\n");
    // A blank line still answers Send, just without any text.
    if (first == std::string::npos) return {ChatKey::Send{}};
    const auto last = chat_line.find_last_not_of(" \t\n");
    return {ChatKey::Send{chat_line.substr(first, last - first + 1)}};
  }
  if (key == keys::kEscape) return {ChatKey::Cancel{}};
  if (key == keys::kBackspace) {
    // Drop the whole last character, not just its last byte.
    std::size_t pos = 0;
    std::size_t last_start = 0;
    while (pos < chat_line.size()) {
      last_start = pos;
      bv_base::utf8::next_char(chat_line, pos);
    }
    // On an empty line last_start is still 0, so backspace does nothing.
    chat_line.resize(last_start);
    return {ChatKey::Taken{}};
  }
  for (std::size_t pos = 0; pos < typed.size();) {
    // One control character drops the whole typed text, not just that character.
    if (bv_base::utf8::is_control(bv_base::utf8::next_char(typed, pos))) return {ChatKey::Taken{}};
  }
  std::size_t count = bv_base::utf8::count(chat_line);
  // The limit counts characters, not bytes: with 118 in the line, only the first two of five typed
  // are added.
  for (std::size_t pos = 0; pos < typed.size() && count < kChatChars; ++count) {
    const std::size_t begin = pos;
    bv_base::utf8::next_char(typed, pos);
    chat_line.append(typed.substr(begin, pos - begin));
  }
  return {ChatKey::Taken{}};
}

void ClientState::set_join_msg(std::string_view text, std::string_view team, bool suppress) {
  // Cleared first, so a suppressed or very short text also removes an earlier message.
  join_msg.clear();
  if (suppress || bv_base::utf8::count(text) <= 3) return;
  join_msg = text;
  if (bv_base::legacy::stricmp(team, "BlueTeam") == 0) {
    join_msg += "  You are on the BLUE team.";
  } else if (bv_base::legacy::stricmp(team, "GreenTeam") == 0) {
    join_msg += "  You are on the GREEN team.";
  }
}

void ClientState::play_wake(bool campaign, std::uint64_t now) {
  solo.score_visible = campaign;
  solo.lives_visible = campaign;
  if (bv_base::utf8::count(join_msg) >= 4) {
    // The timer gets its own copy, so join_msg can be cleared below and the message is queued only
    // once.
    schedule(later(now, kJoinMessageDelayMs), Timer{Timer::JoinMessage{join_msg}});
  }
  join_msg.clear();
}

std::uint8_t ClientState::vote_status(std::string text, std::uint32_t yes, std::uint32_t no,
                                      std::uint32_t voters, std::uint32_t seconds,
                                      std::uint8_t own_vote, std::uint64_t now) {
  if (text.empty()) {
    vote.reset();
  } else {
    // Seconds are widened before multiplying: 5000000 seconds in milliseconds would not fit 32
    // bits.
    vote = VoteState{std::move(text), later(now, std::uint64_t{seconds} * 1000), yes, no, voters,
                     own_vote};
  }
  return own_vote;
}

void ClientState::disconnected() {
  lag_icon = false;
  players.clear();
  vote.reset();
  vote_maps.clear();
  for (PrintSlot* slot : {&centre, &bottom}) {
    slot->shown = false;
    slot->clear_timer.reset();
  }
}

// Takes a copy, so the rows survive when disconnected clears the live list.
void ClientState::game_end() { end_game.copy_from(players); }

}  // namespace bv_gameplay::client
