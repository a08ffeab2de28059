/*
 * Runs a solo campaign: which level comes next, how a finished level is scored, and how the run
 * ends in the high-score table. advance_level moves to the next level and must have succeeded
 * before tally, which scores the level at `next - 1`. Loop entries, those with a nonzero
 * goto_level, are not played; they send the run to another entry and add their increments to the
 * levels. tally turns the run's counters into timed steps for display and updates score and lives
 * as it goes. starting_at and campaign_levels reuse advance_level, so they follow the same loops
 * as play.
 */
#include "bv_shell/solo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_base/legacy.hpp>

namespace bv_shell::solo {

namespace {

using bv_base::convert::sat_cast;
using bv_base::text::ascii_lower;
using bv_base::text::iequals;

constexpr std::uint32_t kNoPosition = std::numeric_limits<std::uint32_t>::max();

// The level's number fields by name, shared by reading, `field` and the loop increments.
struct NumberField {
  std::string_view name;
  double SpLevel::*value;
};
// The order is fixed: entry i here pairs with entry i of kIncrements, and the three scales must
// stay first because apply_loop caps indexes 0 to 2.
constexpr NumberField kShown[] = {
    {"damage_scale", &SpLevel::damage_scale}, {"armor_scale", &SpLevel::armor_scale},
    {"fire_scale", &SpLevel::fire_scale},     {"bronze_pts", &SpLevel::bronze_pts},
    {"silver_pts", &SpLevel::silver_pts},     {"gold_pts", &SpLevel::gold_pts},
    {"boss_pts", &SpLevel::boss_pts},         {"brain_pts", &SpLevel::brain_pts},
};
constexpr NumberField kIncrements[] = {
    {"add_damage_scale", &SpLevel::add_damage_scale},
    {"add_armor_scale", &SpLevel::add_armor_scale},
    {"add_fire_scale", &SpLevel::add_fire_scale},
    {"add_bronze_pts", &SpLevel::add_bronze_pts},
    {"add_silver_pts", &SpLevel::add_silver_pts},
    {"add_gold_pts", &SpLevel::add_gold_pts},
    {"add_boss_pts", &SpLevel::add_boss_pts},
    {"add_brain_pts", &SpLevel::add_brain_pts},
};

// Point values come from data: a non-finite one counts as 0, so the tally stays finite.
double finite_or_zero(double value) { return std::isfinite(value) ? value : 0.0; }

// Applies a loop entry's increments to every other level of the list.
void apply_loop(std::vector<SpLevel>& levels, const SpLevel& loop) {
  const SpLevel increments = loop;  // `loop` lies in `levels`; copy before changing the list
  for (SpLevel& level : levels) {
    if (level.number == increments.number) continue;
    for (std::size_t i = 0; i < std::size(kShown); ++i) {
      double& value = level.*kShown[i].value;
      // Increments add up with each pass through the loop. A scale of 0.9 with an increment of
      // 0.25 would be 1.15 and is held at 1.0; point values have no cap here.
      value += increments.*kIncrements[i].value;
      if (i < 3) value = std::min(value, 1.0);  // the three scales stay at or below 1.0
    }
  }
}

}  // namespace

SpLevel SpLevel::from_fields(std::int32_t number, const bv_game::fields::Fields& fields) {
  SpLevel level;
  level.mission = std::string(fields.str_or("mission", ""));
  level.mission_briefing = std::string(fields.str_or("mission_briefing", ""));
  level.level_type = std::string(fields.str_or("level_type", ""));
  level.fields = fields;
  // A missing number field counts as 0, so a level without goto_level is an ordinary one, not a
  // loop entry.
  auto number_of = [&](std::string_view name) {
    const auto text = fields.get(name);
    return text ? bv_base::legacy::atof(*text) : 0.0;
  };
  for (const NumberField& f : kShown) level.*f.value = number_of(f.name);
  for (const NumberField& f : kIncrements) level.*f.value = number_of(f.name);
  level.number = number;
  // NaN and negative give 0, the fraction is cut, and the value saturates at 2^32 - 1.
  level.goto_level = sat_cast<std::uint32_t>(number_of("goto_level"));
  return level;
}

// The numbers in kShown come from the members, because loops change those while the stored text
// keeps its first value. Other names give the stored text, or an empty string if absent.
std::string SpLevel::field(std::string_view name) const {
  const std::string lower = ascii_lower(name);
  for (const NumberField& f : kShown) {
    if (lower == f.name) return bv_base::legacy::f32_str(this->*f.value);
  }
  const auto text = fields.get(name);
  return text ? std::string(*text) : std::string();
}

// Skips forward by really advancing, so increments from loops on the way are applied as if played.
// Start 3 advances twice, and the caller's next advance_level then gives the third level. None
// means that the campaign does not reach that far.
std::optional<SoloRun> SoloRun::starting_at(std::vector<SpLevel> levels, std::uint32_t start) {
  SoloRun run(std::move(levels));
  const std::uint32_t s = start == 0 ? 1 : start;
  for (std::uint32_t i = 1; i < s; ++i) {
    if (!run.advance_level()) return std::nullopt;
  }
  const std::size_t count = run.levels.size();
  if (run.next == kNoPosition || run.next >= count) return std::nullopt;
  const SpLevel& at = run.levels[run.next];
  // The entry to come may itself be a loop entry, and then its target has to lie inside the list
  // too.
  if (at.goto_level != 0 && at.goto_level - 1 >= count) return std::nullopt;
  run.start = s;
  return run;
}

// `next` is both the 1-based position of the current level and the index of the one to come. If
// entry 5 has goto_level 2, a call with next = 4 finds it at index 4, sets next to 2 and returns
// index 1; the following call looks at index 2. The pointer returned points into `levels`.
const SpLevel* SoloRun::advance_level() {
  error_.clear();
  std::uint32_t p = next;
  next = p + 1;  // unsigned: wraps at 2^32
  played = played + 1;
  // A loop entry may send the run to another loop entry; following more of them than the list
  // holds means they send each other round in a circle.
  for (std::size_t hops = 0;; ++hops) {
    if (p == kNoPosition || p >= levels.size()) {
      // Running off the end without a jump is the normal end of the campaign and leaves the error
      // empty; only a bad jump target sets it.
      if (hops > 0) {
        error_ = fmt::format("campaign: a loop entry sends the run to level {}, outside the {} "
                             "entries of the campaign",
                             std::uint64_t{p} + 1, levels.size());
      }
      return nullptr;
    }
    const SpLevel& level = levels[p];
    if (level.goto_level == 0) return &level;
    if (hops >= levels.size()) {
      error_ = "campaign: loop entries send the run round in a circle without a level to play";
      return nullptr;
    }
    const std::uint32_t target = level.goto_level;
    apply_loop(levels, level);
    next = target;
    p = target - 1;
  }
}

// Each pass of the main loop makes one step, in order of priority: a running blink, a pending
// extra life, the next unit to count, a bonus, the end. Scoring thus pauses while a life is shown,
// and the end step comes only when no life is pending. The counters are used up on the way.
std::optional<Tally> SoloRun::tally() {
  if (played == 0 || next == 0 || next - 1 >= levels.size()) return std::nullopt;
  const SpLevel& level = levels[next - 1];
  const std::string type = ascii_lower(level.level_type);

  // With bronze_pts 100, a bronze unit gives 150 points.
  const double unit[4] = {finite_or_zero(level.bronze_pts) * 1.5,
                          finite_or_zero(level.silver_pts) * 1.5,
                          finite_or_zero(level.gold_pts) * 1.5,
                          finite_or_zero(level.brain_pts) * 2};
  const double boss_bonus = finite_or_zero(level.boss_pts) * 2;
  const double completion_bonus = finite_or_zero(level.brain_pts) * 50 + 5000;
  const std::int32_t show_pause[4] = {750, 750, 750, 750};
  const std::int32_t unit_pause[4] = {250, 250, 250, 100};

  Tally out;
  out.score_before = score;
  out.lives_before = lives;

  std::int32_t* remaining[4] = {&bronze, &silver, &gold, &brains};
  double s = score;
  double totals[4] = {0, 0, 0, 0};
  std::uint32_t counts[4] = {0, 0, 0, 0};
  bool started[4] = {false, false, false, false};
  bool opened = false;
  std::optional<double> survival_given;
  bool boss_given = false;
  bool completion_given = false;
  std::uint32_t c = 0;        // blink countdown
  std::uint8_t f = 0;         // blink phase
  std::uint32_t e = 0;        // extra lives pending
  std::uint32_t granted = 0;  // extra lives pending or given in this tally

  for (;;) {
    const double before = s;
    TallyStep step;
    if (c > 0) {
      step.kind = kBlink;
      // The countdown falls only in phase 1, so every second step. After the opening step with c =
      // 5, nine steps follow, and the ninth brings c to 0 and gives the life.
      if (f == 1) {
        --c;
        if (c == 0) {
          step.kind = kExtraLife;
          ++lives;
          ++out.extra_lives;
        }
      }
      f ^= 1;
      step.pause_ms = 250;
      step.row = f;
    } else if (e > 0) {
      --e;
      c = 5;
      f = 1;
      step.kind = kBlink;
      step.pause_ms = 150;
      step.row = 1;
    } else {
      c = 0;
      f = 0;
      bool made = false;
      // The opening step is made once, and only if there is something to count.
      if (!opened && (bronze > 0 || silver > 0 || gold > 0 || brains > 0)) {
        opened = true;
        step = TallyStep{0, 1500, 0, kOpen, 2};
        made = true;
      }
      for (std::uint8_t r = 0; r < 4 && !made; ++r) {
        if (*remaining[r] <= 0) continue;
        // The first visit to a kind only shows its row; later visits count one unit each. The
        // search restarts at row 0, so a kind is finished before the next begins.
        if (started[r]) {
          --*remaining[r];
          ++counts[r];
          totals[r] += unit[r];
          s += unit[r];
          step = TallyStep{0, unit_pause[r], 0, kCountUnit, r};
        } else {
          started[r] = true;
          step = TallyStep{0, show_pause[r], 0, kShowRow, r};
        }
        made = true;
      }
      if (!made) {
        step = TallyStep{0, -1, 0, kEnd, 0};
        // Each bonus takes the place of the end step, and its flag makes the following pass move
        // on to the end.
        if (type == "battle" && !survival_given && survival_lost == 0) {
          // The bonus equals the points just counted for the first three kinds, which doubles
          // them.
          const double bonus = totals[0] + totals[1] + totals[2];
          step = TallyStep{0, 500, 0, kSurvival, 0};
          s += bonus;
          survival_given = bonus;
          // Also set on the run, so another tally does not give the bonus again.
          survival_lost = 1;
        } else if (type == "boss" && !boss_given && boss_due != 0) {
          step = TallyStep{0, 500, 0, kBoss, 0};
          s += boss_bonus;
          boss_given = true;
          boss_due = 0;
        } else if (type == "brain" && !completion_given &&
                   std::int64_t{counts[3]} == std::int64_t{brains_total}) {
          step = TallyStep{0, 500, 0, kCompletion, 0};
          s += completion_bonus;
          completion_given = true;
        }
      }
    }

    // Every multiple of 10,000 crossed by this step earns a life, up to the tally's cap.
    const double crossed = static_cast<double>(sat_cast<std::int64_t>(std::floor(s / 10000))) -
                           static_cast<double>(sat_cast<std::int64_t>(std::floor(before / 10000)));
    if (crossed > 0 && granted < kMaxExtraLivesPerTally) {
      const auto room = static_cast<double>(kMaxExtraLivesPerTally - granted);
      // Lives beyond the cap are dropped, not saved for a later tally. Since `room` limits the
      // value, the cast stays in range.
      const auto n = static_cast<std::uint32_t>(std::min(crossed, room));
      e += n;
      granted += n;
    }

    score = s;
    step.score = s;
    step.lives = static_cast<std::int32_t>(lives);
    out.steps.push_back(step);
    if (step.pause_ms == -1) break;
  }

  // Only kinds whose row was shown appear in the summary; the fourth also carries the total to
  // reach.
  for (std::uint8_t r = 0; r < 3; ++r) {
    if (started[r]) out.rows.emplace_back(Counted{r, unit[r], totals[r], counts[r]});
  }
  if (started[3]) {
    out.rows.emplace_back(CountedOf{Counted{3, unit[3], totals[3], counts[3]},
                                    static_cast<std::uint32_t>(brains_total)});
  }
  if (survival_given) out.rows.emplace_back(SurvivalBonus{*survival_given});
  if (boss_given) out.rows.emplace_back(BossBonus{boss_bonus});
  if (completion_given) out.rows.emplace_back(CompletionBonus{completion_bonus});

  out.score_after = s;
  out.lives_after = lives;
  return out;
}

// Records the score in the profile and the table, and clears lives and unit counters. `score` and
// `played` are left as they are, and the result is whatever insert returns.
std::optional<std::size_t> SoloRun::end_run(players::Players& profiles, hiscores::HiScores& table,
                                            std::string_view name) {
  profiles.record_solo_score(score);
  lives = 0;
  bronze = silver = gold = brains = 0;
  return table.insert(name, played, score);
}

std::vector<CampaignLevel> campaign_levels(const std::vector<SpLevel>& levels,
                                           std::uint32_t count) {
  // The run works on its own list, so loop increments do not reach the caller's levels.
  SoloRun run(levels);
  std::vector<CampaignLevel> rows;
  // `count` also bounds campaigns that loop for ever. If it is 2^32 - 1, ++i wraps to 0, and the
  // test for 0 ends the loop.
  for (std::uint32_t i = 1; i <= count && i != 0; ++i) {
    const SpLevel* level = run.advance_level();
    if (!level) break;
    // Counts how often the mission has come up so far, this time included: two missions played
    // twice through a loop give 1, 1, 2, 2.
    std::uint32_t repeat = 1;
    for (const CampaignLevel& row : rows) {
      if (iequals(row.mission, level->mission)) ++repeat;
    }
    rows.push_back(CampaignLevel{level->mission, level->level_type, level->mission_briefing, i,
                                 level->number, repeat});
  }
  return rows;
}

}  // namespace bv_shell::solo
