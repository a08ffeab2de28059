/*
 * Produces readable text and small display records for the menu's data. The debug_text overloads
 * build on one another: the HostGame one embeds the CustomGame one, and both spell enum values
 * through the name functions. tally_step translates raw tally values into a TallyStepInfo,
 * ServerPlayer::make interprets a team string, and ModsInfo compares the mods switched on with the
 * active list to tell whether a restart is due.
 */
#include "bv_menu/backend.hpp"

#include <fmt/format.h>

#include "bv_base/convert.hpp"
#include "bv_base/text.hpp"

namespace bv_menu::backend {

namespace {

// The switch has no default label, so a value outside the enumerators falls through to "?".
// Results are string literals and need no freeing.
const char* name(TallyKind kind) {
  switch (kind) {
    case TallyKind::Bronze: return "Bronze";
    case TallyKind::Silver: return "Silver";
    case TallyKind::Gold: return "Gold";
    case TallyKind::Brain: return "Brain";
  }
  return "?";
}

const char* name(BotSkill skill) {
  switch (skill) {
    case BotSkill::Bronze: return "Bronze";
    case BotSkill::Silver: return "Silver";
    case BotSkill::Gold: return "Gold";
  }
  return "?";
}

// Visitor for std::visit on art.key, so every alternative of that variant needs a matching
// overload or the build fails. The {:?} format quotes and escapes ids.
struct DebugText {
  std::string operator()(const Art::Mission& m) const { return fmt::format("Mission({:?})", m.id); }
  std::string operator()(const Art::Slide& s) const { return fmt::format("Slide({})", s.number); }
  std::string operator()(const Art::SlideBackdrop&) const { return "SlideBackdrop"; }
  std::string operator()(const Art::TallyIcon& t) const { return fmt::format("TallyIcon({})", name(t.kind)); }
  std::string operator()(const Art::Life&) const { return "Life"; }
  std::string operator()(const Art::MissionBackdrop& m) const { return fmt::format("MissionBackdrop({:?})", m.id); }
};

}  // namespace

const char* name(Team team) noexcept {
  switch (team) {
    case Team::Auto: return "Auto";
    case Team::Green: return "Green";
    case Team::Blue: return "Blue";
  }
  return "?";
}

const char* name(UiSound sound) noexcept {
  switch (sound) {
    case UiSound::AudioButtonOver: return "AudioButtonOver";
    case UiSound::AudioButtonDown: return "AudioButtonDown";
    case UiSound::SPCount1: return "SPCount1";
    case UiSound::SPCount2: return "SPCount2";
    case UiSound::SPBonus: return "SPBonus";
    case UiSound::SPSurvival: return "SPSurvival";
    case UiSound::SPExtra: return "SPExtra";
  }
  return "?";
}

std::string debug_text(const Art& art) { return std::visit(DebugText{}, art.key); }

std::string debug_text(const CustomGame& game) {
  std::string bots;
  for (const BotSetup& b : game.bots) {
    // Testing the text built so far works as a "not first" check because each appended piece is
    // non-empty.
    if (!bots.empty()) bots += ", ";
    bots += fmt::format("BotSetup {{ name: {:?}, skill: {}, tank: {}, team: {} }}", b.name,
                        name(b.skill), b.tank, name(b.team));
  }
  return fmt::format(
      "CustomGame {{ mission: {:?}, mode: {}, bots: [{}], player_tank: {}, player_team: {}, "
      "minutes: {}, replace_bots: {} }}",
      game.mission, game.mode, bots, game.player_tank, name(game.player_team), game.minutes,
      game.replace_bots);
}

std::string debug_text(const HostGame& host) {
  std::string rotation;
  for (const std::string& id : host.rotation) {
    // Even an empty id is written as a pair of quotes, so the separator still appears after it.
    if (!rotation.empty()) rotation += ", ";
    rotation += fmt::format("{:?}", id);
  }
  // The password never reaches a log: only whether there is one.
  return fmt::format(
      "HostGame {{ game: {}, name: {:?}, max_players: {}, password: {}, port: {}, "
      "port_mapping: {}, public: {}, rotation: [{}], rotation_random: {} }}",
      debug_text(host.game), host.name, host.max_players, host.password.empty() ? "<none>" : "<set>",
      host.port, host.port_mapping, host.is_public, rotation, host.rotation_random);
}

// Maps a raw kind to the kind number stored in TallyStepInfo; a negative count becomes 0. Kind 0
// splits on the pause: 150 gives 6, any other pause 7. Kinds 1 and 9 upwards take the default, 8.
TallyStepInfo tally_step(double score, std::int32_t pause, std::int32_t count, std::uint8_t kind,
                         std::uint8_t second) noexcept {
  TallyStepInfo out;
  out.score = bv_base::convert::sat_cast<std::int64_t>(score);
  out.pause = pause;
  out.count = count < 0 ? 0 : count;
  // Only kinds 3 and 4 call this. The range check must come before the enum cast's result is used,
  // and it relies on Brain having the highest value in TallyKind; larger numbers become Bronze.
  const auto icon = [second] {
    return second <= static_cast<std::uint8_t>(TallyKind::Brain) ? static_cast<TallyKind>(second)
                                                                 : TallyKind::Bronze;
  };
  switch (kind) {
    case 0: out.kind = pause == 150 ? 6 : 7; break;
    case 2: out.kind = 0; break;
    case 3: out.kind = 1, out.icon = icon(); break;
    case 4: out.kind = 2, out.icon = icon(); break;
    case 5: out.kind = 3; break;
    case 6: out.kind = 4; break;
    case 7: out.kind = 5; break;
    case 8: out.kind = 9; break;
    default: out.kind = 8; break;
  }
  return out;
}

ServerPlayer ServerPlayer::make(std::string name, std::int32_t score,
                                std::optional<std::string_view> team_text) {
  Team team = Team::Auto;
  // Only the first letter counts, in either case: "Blue" and "b2" both give Blue. Absent, empty or
  // other text leaves Auto. The empty test must precede front().
  if (team_text && !team_text->empty()) {
    const char first = bv_base::text::ascii_lower(team_text->front());
    if (first == 'g') team = Team::Green;
    if (first == 'b') team = Team::Blue;
  }
  return {std::move(name), score, team};
}

// A prefix test, so whatever follows "team" in the mode does not matter.
bool ServerEntry::team_game() const noexcept { return bv_base::text::istarts_with(mode, "team"); }

// Ids keep the order of entries, which restart_needed depends on.
std::vector<std::string> ModsInfo::enabled() const {
  std::vector<std::string> ids;
  for (const ModEntry& e : entries) {
    if (e.enabled) ids.push_back(e.id);
  }
  return ids;
}

// Compares position by position, so order matters: enabled {a, b} against active {b, a} needs a
// restart. The size test comes first and keeps active[i] in range.
bool ModsInfo::restart_needed() const {
  const std::vector<std::string> now = enabled();
  if (now.size() != active.size()) return true;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (!bv_base::text::iequals(now[i], active[i])) return true;
  }
  return false;
}

}  // namespace bv_menu::backend
