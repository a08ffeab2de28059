// The solo campaign screen and the high-score table.
#include "bv_menu/screens/solo.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "bv_menu/context_port.hpp"
#include "bv_menu/screens/chrome.hpp"

namespace bv_menu::screens::solo {

namespace {

using backend::SoloLevel;
using backend::SoloStatus;
using backend::SoloTally;
using backend::UiSound;
using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;

constexpr Color32 kBonusColour = Color32::from_rgb(226, 142, 82);
constexpr Color32 kExtraColour = Color32::from_rgb(224, 122, 192);
constexpr gfx::Align kRightTop{gfx::HAlign::Right, gfx::VAlign::Top};
constexpr gfx::Align kRightMiddle{gfx::HAlign::Right, gfx::VAlign::Middle};
// In the order of step kinds 3, 4 and 5: animate stores kind minus 3 in bonus_shown, and
// tally_rows uses that same index for the name here and for the amount.
constexpr std::array<const char*, 3> kBonusNames{"Survival bonus", "Boss bonus", "Completion bonus"};

// The sunken frame behind both the level list and the score table. Callers lay the table header
// into the box shrunk by 2 points, so that rows do not paint over the border.
void inset_box(gfx::Gfx& g, const Rect& r) {
  g.inset(r, Color32::from_rgb(17, 19, 17), Color32::from_rgb(23, 25, 22), Color32::from_rgb(94, 99, 89), 4.0f);
}


// The level's briefing panel on the left: heading, type (list view only), picture, briefing.
void details(gfx::Gfx& g, backend::MenuBackend& backend, const std::string& heading, const std::string& mission,
             const std::string& briefing, const std::string* level_type) {
  const float L = g.area.min.x, T = g.area.min.y;
  const Rect c = g.steel_panel({{L + 40.0f, T + 156.0f}, {L + 800.0f, T + 576.0f}}, 16.0f);
  g.label(heading, c.min.x, c.min.y, 30.0f, gfx::kTextColour, gfx::kLeftTop);
  // Null comes from run_view, which has no level type to show.
  if (level_type) g.text(*level_type, c.max.x, c.min.y, 22.0f, kBonusColour, kRightTop);
  ContextPort port(g.ui.ctx());
  float y = c.min.y + 50.0f;
  // Without art, y keeps its start value and the briefing moves up to just below the heading. With
  // art, the text starts 16 points under the frame as really drawn, which may be lower than the
  // 214 asked for, because bezel_picture shrinks a picture but does not enlarge it.
  if (const std::optional<GuiTexture> pic = backend.art(port, backend::Art{backend::Art::Mission{mission}})) {
    y = g.bezel_picture(*pic, c.min.x, c.min.y + 50.0f, c.width(), 214.0f).max.y + 16.0f;
  }
  g.paragraph({{c.min.x, y}, c.max}, strip_markup(briefing), gfx::kLabelColour, 22.0f);
}

// What the tally shows after replaying its revealed steps.
struct TallyView {
  std::int64_t score = 0;
  std::int32_t lives = 0;
  std::optional<std::size_t> heading_step;  // the step that revealed "Bonus points"
  // Four rows, indexed by a step's icon modulo 4; the same index picks the unit points and the
  // TallyKind in tally_rows.
  std::array<bool, 4> row_shown{};
  std::array<std::int64_t, 4> counts{};
  std::array<bool, 3> bonus_shown{};
  bool extra_life = false;
};

// Uses the same kind numbers as the replay switch in animate, so a new kind needs a case in both.
// Kind 7 and unknown kinds are silent.
std::optional<UiSound> step_sound(std::uint8_t kind) {
  switch (kind) {
    case 0: return UiSound::SPBonus;
    case 1: return UiSound::SPCount1;
    case 2: return UiSound::SPCount2;
    case 3:
    case 4:
    case 5: return UiSound::SPSurvival;
    case 6: return UiSound::SPExtra;
    default: return std::nullopt;
  }
}

// When step i (from 0) is revealed, in milliseconds since the tally was first shown.
double reveal_ms(const SoloTally& tally, std::size_t i) {
  // The first step comes after one second, and each pause is the wait after its own step. With
  // pauses of 500, 200 and 300, the steps appear at 1000, 1500 and 1700 ms; the last pause delays
  // nothing. Negative pauses count as zero, so the times never run backwards and animate can
  // reveal steps strictly in order.
  double t = 1000.0;
  for (std::size_t k = 0; k < i; ++k) t += std::max(tally.steps[k].pause, 0);
  return t;
}

// Advances the animation record and answers the replayed view and the elapsed milliseconds
// (infinite once every step is revealed).
std::pair<TallyView, double> animate(gfx::Gfx& g, MenuState& state, const SoloStatus& status, const SoloTally& tally) {
  const double now = g.input().time;
  const std::int64_t last = tally.steps.empty() ? tally.start_score : tally.steps.back().score;
  // The record's identity is the start score, last score, step count and level. The other three
  // values are the starting state of a new replay: begun now, nothing revealed, not finished.
  TallyAnim key{tally.start_score, last, tally.steps.size(), status.level, now, 0, false};
  const auto same = [&](const TallyAnim& a) {
    return a.start_score == key.start_score && a.last_score == key.last_score && a.steps == key.steps &&
           a.level == key.level;
  };
  // A tally that differs in one of the four compared fields starts a fresh replay. The same tally
  // keeps its record, so coming back to the screen neither restarts the time line nor repeats
  // sounds already queued.
  if (!state.tally_anim || !same(*state.tally_anim)) state.tally_anim = key;
  TallyAnim& anim = *state.tally_anim;

  double elapsed = std::numeric_limits<double>::infinity();
  // An empty tally counts as finished at once. The infinite elapsed time makes the heading's fade
  // come out complete in tally_rows.
  if (anim.finished || tally.steps.empty()) {
    anim.revealed = tally.steps.size();
    anim.finished = true;
  } else {
    elapsed = (now - anim.start) * 1000.0;
    // A loop rather than a single test, because several steps can fall due between two frames.
    // Each one queues its sound as it is passed, and since revealed only grows, no step sounds
    // twice in one replay.
    while (anim.revealed < tally.steps.size() && elapsed >= reveal_ms(tally, anim.revealed)) {
      if (const std::optional<UiSound> s = step_sound(tally.steps[anim.revealed].kind)) g.sounds.push_back(*s);
      ++anim.revealed;
    }
    if (anim.revealed == tally.steps.size()) {
      anim.finished = true;
      elapsed = std::numeric_limits<double>::infinity();
    } else {
      // The reveal depends on time, not input, so frames must keep coming while steps are pending:
      // about 60 a second. Once the last step is out, no more are requested from here.
      g.ui.ctx().request_repaint_after(0.016);
    }
  }

  // The view is rebuilt from the start values in every frame by replaying the revealed steps; only
  // the number of revealed steps is kept between frames.
  TallyView v;
  v.score = tally.start_score;
  v.lives = tally.start_lives;
  for (std::size_t i = 0; i < anim.revealed && i < tally.steps.size(); ++i) {
    const backend::TallyStepInfo& s = tally.steps[i];
    // The remainder keeps the index inside the arrays of four whatever the icon value is.
    const auto row = static_cast<std::size_t>(s.icon) % 4;
    switch (s.kind) {
      case 0: v.heading_step = i; break;
      // Kind 1 opens a row at zero and kind 2 adds one to it. A row that was counted but not
      // opened stays hidden, since only row_shown makes tally_rows draw it.
      case 1:
        v.row_shown[row] = true;
        v.counts[row] = 0;
        break;
      case 2: ++v.counts[row]; break;
      case 3:
      case 4:
      case 5: v.bonus_shown[s.kind - 3u] = true; break;
      case 6: v.extra_life = true; break;
      // Toggles the text, so a run of these steps makes it blink; whether it stays visible at the
      // end depends on how many there are.
      case 7: v.extra_life = !v.extra_life; break;
      default: break;
    }
    // Each step carries the totals as they stand after it, so they replace the old ones and are
    // not added up. This holds for every kind, including those the switch ignores.
    v.score = s.score;
    v.lives = s.count;
  }
  return {v, elapsed};
}

// Lays out the lives to the left of x1: one icon each up to four, from five on a single icon with
// a count. Zero and negative values draw nothing.
void lives_row(gfx::Gfx& g, backend::MenuBackend& backend, std::int32_t lives, float x1, float y0) {
  ContextPort port(g.ui.ctx());
  const std::optional<GuiTexture> icon = backend.art(port, backend::Art{backend::Art::Life{}});
  const std::int32_t n = std::max(lives, 0);
  const int m = n < 5 ? n : 1;
  const std::string count = n < 5 ? std::string() : fmt::format("x {}", n);
  const float w = count.empty() ? 0.0f : g.text_width(count, 30.0f) + 10.0f;
  // The start is worked back from the right edge. Three lives start at x1 - 126, and the last
  // 36-point icon in its 42-point slot ends at x1 - 6. With a count, w is the text width plus 10
  // and the text begins 4 after the slot, so it ends at x1 - 6 as well.
  const float s = x1 - (42.0f * static_cast<float>(m) + w);
  for (int i = 0; i < m; ++i) {
    const Rect r{{s + 42.0f * static_cast<float>(i), y0 + 30.0f}, {s + 42.0f * static_cast<float>(i) + 36.0f, y0 + 66.0f}};
    if (icon) {
      g.painter.image(texture_id(*icon), r, {{0, 0}, {1, 1}}, bv_gui::kWhite);
    } else {
      // Without art, a plain dot takes the icon's place, so the number of lives can still be read.
      g.painter.circle_filled(r.center(), 14.0f, kExtraColour);
    }
  }
  if (!count.empty()) {
    g.text(count, s + 42.0f * static_cast<float>(m) + 4.0f, y0 + 48.0f, 30.0f, gfx::kTextColour, gfx::kLeftMiddle);
  }
}

// The tally icon fitted into its 40 x 36 box, keeping its aspect ratio.
void tally_icon(gfx::Gfx& g, backend::MenuBackend& backend, backend::TallyKind kind, float x0, float y) {
  ContextPort port(g.ui.ctx());
  const std::optional<GuiTexture> icon = backend.art(port, backend::Art{backend::Art::TallyIcon{kind}});
  const Rect box{{x0, y + 4.0f}, {x0 + 40.0f, y + 40.0f}};
  // A picture with a zero side would divide by zero in the scale below, so it gets the same dot as
  // missing art.
  if (!icon || icon->size[0] == 0 || icon->size[1] == 0) {
    g.painter.circle_filled({x0 + 20.0f, y + 22.0f}, 12.0f, gfx::kLabelColour);
    return;
  }
  // The tighter side decides. An 80 x 36 icon gets min(0.5, 1.0) = 0.5 and is drawn 40 x 18 in the
  // middle of the box; icons smaller than the box are enlarged.
  const float scale = std::min(box.width() / static_cast<float>(icon->size[0]),
                               box.height() / static_cast<float>(icon->size[1]));
  const float w = static_cast<float>(icon->size[0]) * scale, h = static_cast<float>(icon->size[1]) * scale;
  const bv_gui::Vec2 c = box.center();
  g.painter.image(texture_id(*icon), {{c.x - w / 2.0f, c.y - h / 2.0f}, {c.x + w / 2.0f, c.y + h / 2.0f}},
                  {{0, 0}, {1, 1}}, bv_gui::kWhite);
}

// Draws what animate has revealed so far. y moves on only for rows that are shown, so the list has
// no gaps, and a row that appears later pushes those below it down.
void tally_rows(gfx::Gfx& g, backend::MenuBackend& backend, const SoloTally& tally, const TallyView& v,
                double elapsed, const Rect& c) {
  const float x0 = c.min.x, y0 = c.min.y, x1 = c.max.x;
  if (v.extra_life) g.text("EXTRA LIFE!", x1, y0 + 74.0f, 24.0f, kExtraColour, kRightTop);
  if (v.heading_step) {
    // Milliseconds since the heading was revealed, spread over a fade of half a second. An
    // infinite elapsed time clamps to 1, the full colour.
    const double t = elapsed - reveal_ms(tally, *v.heading_step);
    const double f = std::clamp(t / 500.0, 0.0, 1.0);
    const auto fade = [f](std::uint8_t ch) {
      // Alpha is scaled along with the colour channels: 250 ms into the fade, f is 0.5 and a
      // channel of 200 becomes 100.
      return static_cast<std::uint8_t>(std::clamp(std::round(ch * f), 0.0, 255.0));
    };
    const Color32 c0 = gfx::kLabelColour;
    g.text("Bonus points", x0, y0 + 104.0f, 22.0f, Color32{fade(c0.r), fade(c0.g), fade(c0.b), fade(c0.a)},
           gfx::kLeftTop);
  }
  float y = y0 + 140.0f;
  const auto value = [&](std::int64_t amount, float v_y) {
    g.text("=", x1 - 84.0f, v_y, 24.0f, gfx::kLabelColour, kRightMiddle);
    g.text(fmt::format("{}", amount), x1, v_y, 26.0f, gfx::kTextColour, kRightMiddle);
  };
  for (std::size_t k = 0; k < 4; ++k) {
    if (!v.row_shown[k]) continue;
    const float vy = y + 22.0f;
    tally_icon(g, backend, static_cast<backend::TallyKind>(k), x0, y);
    g.text(fmt::format("{} points", tally.unit_points[k]), x0 + 52.0f, vy, 22.0f, gfx::kLabelColour,
           gfx::kLeftMiddle);
    // Only the last row has a known maximum, so it reads for example "x 3/5" where the others read
    // "x 3".
    const std::string count = k == 3 ? fmt::format("x {}/{}", v.counts[k], tally.brains_total)
                                     : fmt::format("x {}", v.counts[k]);
    g.text(count, x0 + 176.0f, vy, 24.0f, gfx::kTextColour, gfx::kLeftMiddle);
    // The amount follows the running count: 3 counted at 50 points each shows 150, then 200 after
    // the next count step.
    value(v.counts[k] * tally.unit_points[k], vy);
    y += 44.0f;
  }
  // Must keep the order of kBonusNames. The amounts come from the tally itself; the steps only
  // decide when a row appears.
  const std::array<std::int64_t, 3> bonuses{tally.survival_bonus, tally.boss_bonus, tally.completion_bonus};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!v.bonus_shown[k]) continue;
    const float vy = y + 22.0f;
    g.text(kBonusNames[k], x0 + 52.0f, vy, 22.0f, kBonusColour, gfx::kLeftMiddle);
    value(bonuses[k], vy);
    y += 44.0f;
  }
}

// A button of the bottom row, 54 points high and ending 22 above the area's lower edge, so that
// callers give only the horizontal placement. True means it was clicked in this frame.
bool button(gfx::Gfx& g, const char* id, float left, float width, std::string_view caption, bool accent) {
  const float B = g.area.max.y;
  return g.plate_button(id, {{left, B - 76.0f}, {left + width, B - 22.0f}}, caption, 26.0f,
                        accent ? gfx::kButtonPrimaryEnabled : gfx::kButtonNormal)
      .clicked;
}

// The view for a running campaign, and for fewer than two levels to choose from. It shows the
// level's briefing beside the score panel and animates the tally, if there is one.
std::optional<MenuAction> run_view(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend,
                                   const SoloStatus& status, bool enter) {
  const float L = g.area.min.x, T = g.area.min.y, R = g.area.max.x;
  details(g, backend, status.title, status.mission, status.briefing, nullptr);
  g.caption(fmt::format("Solo campaign  /  level {}", status.level), L + 40.0f, T + 126.0f);
  const Rect c = g.steel_panel({{L + 830.0f, T + 156.0f}, {L + 1240.0f, T + 576.0f}}, 16.0f);

  // Without a tally the status values are shown directly; with one, the replayed values take over
  // so that score and lives climb along with the steps.
  std::int64_t score = status.score;
  std::int32_t lives = status.lives;
  std::optional<std::pair<TallyView, double>> shown;
  if (status.tally) {
    shown = animate(g, state, status, *status.tally);
    score = shown->first.score;
    lives = shown->first.lives;
  }
  g.text("Score", c.min.x, c.min.y, 22.0f, gfx::kLabelColour, gfx::kLeftTop);
  g.text(fmt::format("{}", score), c.min.x, c.min.y + 28.0f, 40.0f, gfx::kAccent, gfx::kLeftTop);
  g.text("Lives", c.max.x, c.min.y, 22.0f, gfx::kLabelColour, kRightTop);
  lives_row(g, backend, lives, c.max.x, c.min.y);
  if (shown) tally_rows(g, backend, *status.tally, shown->first, shown->second, c);

  // All three buttons are drawn before any click is acted on; returning earlier would leave the
  // rest out of that frame.
  const bool back = button(g, "back", L + 40.0f, 200.0f, status.running ? "Abandon" : "Back", false);
  const bool scores = button(g, "scores", R - 510.0f, 230.0f, "High scores", false);
  const bool launch = button(g, "launch", R - 260.0f, 220.0f, status.running ? "Next level" : "Launch", true);
  if (scores) {
    state.open(Screen::HighScores);
    return std::nullopt;
  }
  // The screen is left in both cases, but only a running campaign also has a game to leave.
  if (back) {
    state.back();
    if (status.running) return MenuAction{MenuAction::LeaveGame{}};
    return std::nullopt;
  }
  // Enter is read straight from the context, so it needs its own test against inert.
  if ((launch || enter) && !g.inert) return MenuAction{MenuAction::StartSolo{}};
  return std::nullopt;
}

// The level chooser, used with two or more levels and no campaign running. The selection lives in
// state.solo_level as a level number, not a row index, and is what keys and clicks change.
std::optional<MenuAction> list_view(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend,
                                    const SoloStatus& status, bool enter) {
  const float L = g.area.min.x, T = g.area.min.y, R = g.area.max.x;
  std::uint32_t highest = 0;
  std::vector<std::uint32_t> open_levels;
  for (const SoloLevel& l : status.levels) {
    if (!l.unlocked) continue;
    highest = std::max(highest, l.number);
    open_levels.push_back(l.number);
  }
  // With nothing chosen yet, the highest unlocked level is preselected: 5 if levels 1, 2 and 5 are
  // open. If none is open, the choice is level 1.
  if (!state.solo_level) state.solo_level = std::max(highest, 1u);
  const auto shown_it = std::find_if(status.levels.begin(), status.levels.end(), [&](const SoloLevel& l) {
    return l.number == *state.solo_level && l.unlocked;
  });
  // A chosen level that is gone or locked falls back to the first entry; front() is valid because
  // solo() comes here only with at least two levels. The entry is picked before keys and clicks
  // are handled, so a new choice reaches the briefing and the launch button in the next frame.
  const SoloLevel& shown = shown_it != status.levels.end() ? *shown_it : status.levels.front();

  g.caption(fmt::format("Solo campaign  /  level {}", shown.number), L + 40.0f, T + 126.0f);
  details(g, backend, level_heading(shown), shown.mission, shown.briefing, &shown.level_type);

  g.caption("Choose a level", L + 830.0f, T + 126.0f);
  const Rect box{{L + 830.0f, T + 156.0f}, {L + 1240.0f, T + 576.0f}};
  inset_box(g, box);
  // "Type" stands at 296 so that "Locked" fits before the box's edge.
  const std::array<gfx::HeaderColumn, 3> columns{{{12.0f, "#"}, {56.0f, "Level"}, {296.0f, "Type"}}};
  const Rect body = g.header(box.expand(-2.0f), columns);

  if (!g.inert && !open_levels.empty()) {
    // The arrows move through the unlocked levels only: with 1, 2 and 5 open, down from 2 goes to
    // 5. The ends do not wrap, and a choice that is not in the list counts as position 0.
    const auto at = std::find(open_levels.begin(), open_levels.end(), *state.solo_level);
    const std::size_t p = at == open_levels.end() ? 0 : static_cast<std::size_t>(at - open_levels.begin());
    const bool down = pressed(g.ui.ctx(), Key::arrow_down), up = pressed(g.ui.ctx(), Key::arrow_up);
    if (up) {
      state.solo_level = open_levels[p == 0 ? 0 : p - 1];
    } else if (down) {
      state.solo_level = open_levels[std::min(p + 1, open_levels.size() - 1)];
    }
  }

  // One row per level in the same order, locked ones included, so that a clicked row number can be
  // used directly as an index into status.levels.
  std::vector<gfx::Row> rows;
  std::optional<std::size_t> selected;
  for (std::size_t i = 0; i < status.levels.size(); ++i) {
    const SoloLevel& l = status.levels[i];
    // Taken after the arrow keys, so the highlight moves in the same frame. If a number occurs
    // twice, the first row gets it.
    if (!selected && l.number == *state.solo_level) selected = i;
    if (l.unlocked) {
      rows.push_back({{fmt::format("{}", l.number), 12.0f, gfx::kLabelColour},
                      {level_heading(l), 56.0f, l.number == *state.solo_level ? gfx::kAccent : gfx::kTextColour},
                      {l.level_type, 296.0f, gfx::kLabelColour}});
    } else {
      rows.push_back({{fmt::format("{}", l.number), 12.0f, gfx::kDimColour},
                      {level_heading(l), 56.0f, gfx::kDimColour},
                      {"Locked", 296.0f, gfx::kDimColour}});
    }
  }
  bool launch_request = enter;
  const gfx::TableClick click = g.table_sized("solo-levels", body, rows, 36.0f, 26.0f, selected);
  // Locked rows can be clicked but neither change the choice nor launch.
  if (click.row && *click.row < status.levels.size() && status.levels[*click.row].unlocked) {
    state.solo_level = status.levels[*click.row].number;
    launch_request = launch_request || click.double_click;
  }

  const bool back = button(g, "back", L + 40.0f, 200.0f, "Back", false);
  const bool scores = button(g, "scores", R - 530.0f, 230.0f, "High scores", false);
  // Must agree with the action chosen at the end: below level 2 it is a plain StartSolo, from 2 on
  // StartSoloAt with the number.
  const std::string caption = shown.number < 2 ? std::string("Launch") : fmt::format("Start level {}", shown.number);
  // The button call stands on the left of the || so that it runs in every frame; on the right, it
  // would be skipped and not drawn whenever Enter or a double click had already asked for a
  // launch.
  launch_request = button(g, "launch", R - 280.0f, 240.0f, caption, true) || launch_request;
  if (scores) {
    state.open(Screen::HighScores);
    return std::nullopt;
  }
  if (back) {
    state.back();
    return std::nullopt;
  }
  if (!launch_request || g.inert) return std::nullopt;
  if (shown.number < 2) return MenuAction{MenuAction::StartSolo{}};
  return MenuAction{MenuAction::StartSoloAt{shown.number}};
}

}  // namespace

// Repeats 0 and 1 give the bare title, 2 to 6 a Roman numeral such as " II", and from 7 on the
// number goes in brackets, as in "Title (7)".
std::string level_heading(const SoloLevel& level) {
  static constexpr std::array<const char*, 7> kSuffix{"", "", " II", " III", " IV", " V", " VI"};
  if (level.repeat < kSuffix.size()) return level.title + kSuffix[level.repeat];
  return fmt::format("{} ({})", level.title, level.repeat);
}

std::optional<MenuAction> solo(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  // The tally keeps its own time line across visits, so the flag the frame sets is only cleared.
  state.tally_restart = false;
  // Held by value for the whole frame, so the references the views take into it stay valid.
  const SoloStatus status = backend.solo_status();
  const bool enter = pressed(g.ui.ctx(), Key::enter);
  // The size test also protects list_view, which relies on a first level being there. A running
  // campaign gets the run view however many levels exist.
  if (status.levels.size() < 2 || status.running) return run_view(g, state, backend, status, enter);
  return list_view(g, state, backend, status, enter);
}

// Shows the table with the last run's row marked. Closing goes through state, so there is no
// action for the caller to carry out.
std::optional<MenuAction> high_scores(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const std::vector<backend::HighScore> scores = backend.high_scores();
  const std::optional<std::size_t> rank = backend.last_run_rank();
  const float L = g.area.min.x, T = g.area.min.y, R = g.area.max.x, B = g.area.max.y;
  g.caption("Solo high scores", L + 40.0f, T + 126.0f);
  const Rect box{{L + 240.0f, T + 156.0f}, {L + 1040.0f, T + 626.0f}};
  inset_box(g, box);
  // "Level" stands at 600 so that "12  (from 10)" fits before the table's edge.
  const std::array<gfx::HeaderColumn, 4> columns{
      {{24.0f, "#"}, {90.0f, "Player"}, {470.0f, "Score"}, {600.0f, "Level"}}};
  const Rect body = g.header(box.expand(-2.0f), columns);
  std::vector<gfx::Row> rows;
  rows.reserve(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    const backend::HighScore& s = scores[i];
    // The rank counts from 0, like i, while the table prints i + 1. An empty rank equals no index,
    // so then no row is coloured.
    const Color32 c = rank == i ? gfx::kAccent : gfx::kTextColour;
    // The start level is added only when the entry has one, as in "12  (from 10)".
    const std::string level =
        s.start_level ? fmt::format("{}  (from {})", s.level, *s.start_level) : fmt::format("{}", s.level);
    rows.push_back({{fmt::format("{}", i + 1), 24.0f, gfx::kLabelColour},
                    {s.name, 90.0f, c},
                    {fmt::format("{}", s.score), 470.0f, c},
                    {level, 600.0f, gfx::kLabelColour}});
  }
  (void)g.table_sized("scores", body, rows, 42.0f, 26.0f, rank);
  const bool ok = g.plate_button("ok", {{R - 240.0f, B - 76.0f}, {R - 40.0f, B - 22.0f}}, "OK", 26.0f,
                                 gfx::kButtonPrimaryEnabled)
                      .clicked;
  // Enter does the same as the button, but not while the screen is inert.
  if (ok || (!g.inert && pressed(g.ui.ctx(), Key::enter))) state.back();
  return std::nullopt;
}

}  // namespace bv_menu::screens::solo
