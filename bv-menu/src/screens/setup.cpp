// The first-run setup page: Locate, Importing and Report.
#include "bv_menu/screens/setup.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "bv_base/utf8.hpp"
#include "bv_menu/context_port.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/screens/play.hpp"
#include "bv_menu/theme.hpp"

namespace bv_menu::screens::setup {

namespace {

using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;
using bv_gui::Vec2;
using Kind = SetupAction::Kind;

constexpr Color32 kError = Color32::from_rgb(245, 128, 110);
// The arrow keys in keyboard() scroll by the same 28 and the page keys by 280, which is one line
// and ten lines. Those numbers are written out there, so a change here has to be repeated.
constexpr float kReportLine = 28.0f;
// Shared by keyboard(), which writes the scroll offset, and report_lines(), which reads it; with
// different names the keys would stop scrolling the report.
constexpr std::string_view kReportScroll = "setup-report";

// Not stored anywhere: SetupState::ui derives it on each call from whether progress or report is
// set.
enum class Phase : std::uint8_t { Locate, Importing, Report };

struct Example {
  const char* key;
  const char* value;
};
constexpr std::array<Example, 2> kExamples{{
    {"Windows", "C:\\Program Files (x86)\\Hollowmere\\Brimvale"},
    {"Wine", "~/.wine/drive_c/Program Files (x86)/Hollowmere/Brimvale"},
}};

// Returns an engaged optional, so callers can assign it straight to their pending or clicked
// result. Import is the one kind here that is given a folder.
std::optional<SetupAction> action(Kind kind, std::string folder = {}) { return SetupAction{kind, std::move(folder)}; }

std::string trimmed(std::string_view text) { return std::string(bv_base::utf8::trim(text)); }

// The folder field's typing, Backspace and Enter; an edit clears the shown error and notice.
std::optional<SetupAction> edit_folder(SetupState& s, const bv_gui::Context& ctx) {
  std::optional<SetupAction> pending;
  bool edited = false;
  // Events are applied in order, so Enter carries the path as typed up to that point; text later
  // in the same batch is not part of that action.
  for (const bv_gui::Event& event : ctx.input().events) {
    if (const auto* typed = std::get_if<bv_gui::event::Text>(&event)) {
      s.path += bv_base::utf8::without_controls(typed->text);
      edited = true;
    } else if (const auto* key = std::get_if<bv_gui::event::KeyEvent>(&event); key && key->pressed) {
      if (key->key == Key::backspace) {
        edited = true;
        // Ctrl+Backspace empties the whole field; plain Backspace takes off one character.
        if (key->modifiers.ctrl) {
          s.path.clear();
        } else if (const std::size_t n = bv_base::utf8::count(s.path); n > 0) {
          // Counts characters but resizes in bytes, so a multi-byte character goes as a whole:
          // "aé" has two characters in three bytes and shrinks to one byte.
          s.path.resize(bv_base::utf8::cut(s.path, n - 1).size());
        }
      } else if (key->key == Key::enter) {
        pending = action(Kind::Import, trimmed(s.path));
      }
    }
  }
  if (edited) {
    s.error.reset();
    s.notice.reset();
  }
  return pending;
}

// Handles the keys of the current phase. It runs before the page is drawn, so typed text and
// scrolling are visible in the same pass.
std::optional<SetupAction> keyboard(SetupState& s, bv_gui::Context& ctx, Phase phase) {
  switch (phase) {
    case Phase::Locate: {
      std::optional<SetupAction> pending;
      // The field ignores typing while a folder is being chosen.
      if (!s.choosing) pending = edit_folder(s, ctx);
      // Escape leaves the page on a re-import and does nothing on a first start, where the left
      // button reads Quit instead. An Enter in the same pass takes precedence.
      if (!pending && s.reimport && pressed(ctx, Key::escape)) pending = action(Kind::Back);
      return pending;
    }
    case Phase::Importing:
      // Ignored once cancelling has begun, so the request is not sent again.
      if (!s.cancelling && pressed(ctx, Key::escape)) return action(Kind::Cancel);
      return std::nullopt;
    case Phase::Report: {
      // The keys add up, so Up and Down pressed together cancel out and the stored offset is not
      // touched.
      float delta = 0.0f;
      if (pressed(ctx, Key::arrow_down)) delta += 28.0f;
      if (pressed(ctx, Key::arrow_up)) delta -= 28.0f;
      if (pressed(ctx, Key::page_down)) delta += 280.0f;
      if (pressed(ctx, Key::page_up)) delta -= 280.0f;
      if (delta != 0.0f) {
        // The entry Gfx::scroll_offset reads; it clamps to the content when drawing.
        const bv_gui::Id key = bv_gui::Id::of("bv-menu-scroll-px", kReportScroll);
        const float stored = ctx.memory().get_temp<float>(key).value_or(0.0f);
        ctx.memory().insert_temp(key, std::max(0.0f, stored + delta));
      }
      // Both keys give the same action as the button at the lower right, whether that one reads
      // Continue or Back.
      if (pressed(ctx, Key::enter) || pressed(ctx, Key::escape)) return action(Kind::Continue);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A bottom-row button: 54 high, caption 26, never lit; clicked only when enabled (the kit
// reports clicks on disabled buttons too).
bool button(gfx::Gfx& g, const char* id, const Rect& rect, std::string_view caption, bool primary, bool enabled) {
  std::uint32_t flags = enabled ? gfx::kButtonEnabled : 0u;
  if (primary) flags |= gfx::kButtonPrimary;
  return g.plate_button(id, rect, caption, 26.0f, flags).clicked && enabled;
}

// Lays the page out from top to bottom: each paragraph returns its height, and the next element
// starts below it. The folder field and the help panel then share the top edge yc. Of several
// clicks in one pass, the last one assigned wins.
std::optional<SetupAction> draw_locate(gfx::Gfx& g, SetupState& s) {
  const Rect& r = g.screen;
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y, left = x0 + 40.0f;
  const float h1 = g.paragraph({{left, y0 + 206.0f}, {x1 - 40.0f, y0 + 326.0f}},
                               "The game needs the models, maps, sounds and music of Brimvale. They are converted "
                               "once into the game's own format.",
                               gfx::kTextColour, 24.0f);
  const float yb = y0 + 206.0f + h1 + 4.0f;
  // Fills the end of the sentence below: "kept locally" without a known directory, else "kept in"
  // followed by the directory.
  const std::string kept = s.data_dir.empty() ? std::string("locally") : fmt::format("in {}", s.data_dir);
  const float h2 = g.paragraph(
      {{left, yb}, {x1 - 40.0f, yb + 90.0f}},
      fmt::format("Your files stay on this computer: they are only read, and the converted copy is kept {}. "
                  "Nothing is uploaded.",
                  kept),
      gfx::kLabelColour, 22.0f);
  const float yc = yb + h2 + 20.0f;
  // The panel ends 94 above the bottom edge, clear of the button row that starts at 76.
  what_to_choose(g, {{x1 - 580.0f, yc}, {x1 - 40.0f, y1 - 94.0f}});
  g.text("Brimvale folder", left, yc, 22.0f, gfx::kLabelColour, gfx::kLeftTop);
  const float yd = yc + 30.0f;
  // The field ends 12 before the Browse button, which in turn ends 24 before the help panel. At a
  // width of 1280 it runs from 40 to 494. The max keeps the width from going negative in a narrow
  // window.
  const Rect field{{left, yd}, {std::max(left, x1 - 786.0f), yd + 54.0f}};
  // A path too long for the field is shown by its end, with 40 units of the width kept free.
  g.text_field(field, field_text(g, s.path, field.width() - 40.0f));

  std::optional<SetupAction> clicked;
  if (button(g, "setup-browse", {{x1 - 774.0f, yd}, {x1 - 604.0f, yd + 54.0f}},
             s.choosing ? "Choosing..." : "Browse...", false, s.can_browse && !s.choosing)) {
    clicked = action(Kind::Browse);
  }
  const Rect message{{left, yd + 70.0f}, {x1 - 604.0f, yd + 170.0f}};
  // One message at a time: an error hides the notice, and the hint about typing the path appears
  // when neither is set and there is no folder dialog.
  if (s.error) {
    g.paragraph(message, *s.error, kError, 22.0f);
  } else if (s.notice) {
    g.paragraph(message, *s.notice, gfx::kLabelColour, 22.0f);
  } else if (!s.can_browse) {
    g.paragraph(message, "Type or paste the folder's path (no folder dialog is available here).", gfx::kLabelColour,
                22.0f);
  }
  if (button(g, "setup-left", {{x0 + 40.0f, y1 - 76.0f}, {x0 + 240.0f, y1 - 22.0f}}, s.reimport ? "Back" : "Quit",
             false, true)) {
    clicked = action(s.reimport ? Kind::Back : Kind::Quit);
  }
  // Trimmed before the test, so a path of nothing but blanks leaves Import disabled.
  const std::string folder = trimmed(s.path);
  if (button(g, "setup-import", {{x1 - 260.0f, y1 - 76.0f}, {x1 - 40.0f, y1 - 22.0f}}, "Import", true,
             !folder.empty() && !s.choosing)) {
    clicked = action(Kind::Import, folder);
  }
  return clicked;
}

// Needs s.progress to be set, which holds because ui() picks this phase by that very test.
std::optional<SetupAction> draw_importing(gfx::Gfx& g, SetupState& s) {
  const Rect& r = g.screen;
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y, left = x0 + 40.0f, w = x1 - x0 - 80.0f;
  const SetupProgress& p = *s.progress;
  if (!s.path.empty()) g.text_fit(fmt::format("From {}", s.path), left, y0 + 218.0f, 22.0f, w, gfx::kLabelColour);
  g.text(s.cancelling ? std::string_view("Cancelling...") : std::string_view(p.phase), left, y0 + 276.0f, 30.0f,
         gfx::kAccent, gfx::kLeftTop);
  // A total of 0 counts as no progress instead of dividing by zero, and the cap keeps the bar
  // within its frame if done exceeds total.
  const float f =
      p.total == 0 ? 0.0f : std::min(static_cast<float>(p.done) / static_cast<float>(p.total), 1.0f);
  // Rounded down, so 199 of 200 files reads 99% and not 100%.
  g.text(fmt::format("{}%", static_cast<int>(std::floor(100.0f * f))), x1 - 40.0f, y0 + 276.0f, 30.0f,
         gfx::kTextColour, gfx::Align{gfx::HAlign::Right, gfx::VAlign::Top});
  play::progress_bar(g, {{left, y0 + 322.0f}, {x1 - 40.0f, y0 + 352.0f}}, f, 2.0f);
  g.text(fmt::format("{} of {} files", p.done, p.total), left, y0 + 366.0f, 22.0f, gfx::kTextColour, gfx::kLeftTop);
  g.text_fit(p.label, left + 260.0f, y0 + 377.0f, 22.0f, w - 260.0f, gfx::kLabelColour);
  // Without a notice the text starts with a blank, which the trim below removes.
  const std::string note =
      fmt::format("{} This takes a minute or two. Cancel leaves the game data as it was.", s.notice.value_or(""));
  g.paragraph({{left, y0 + 426.0f}, {x1 - 40.0f, y0 + 506.0f}}, bv_base::utf8::trim(note), gfx::kLabelColour, 22.0f);
  // Disabled while cancelling, the same rule keyboard() applies to Escape.
  if (button(g, "setup-cancel", {{x1 - 260.0f, y1 - 76.0f}, {x1 - 40.0f, y1 - 22.0f}},
             s.cancelling ? "Cancelling" : "Cancel", false, !s.cancelling)) {
    return action(Kind::Cancel);
  }
  return std::nullopt;
}

void report_lines(gfx::Gfx& g, const SetupReport& report, const Rect& box) {
  const Rect inner{{box.min.x + 16.0f, box.min.y + 10.0f}, {box.max.x - 16.0f, box.max.y - 10.0f}};
  // Static because lines below is a reference that may bind to it, and it saves building the
  // vector on each draw.
  static const std::vector<std::string> kNothing{"Nothing was skipped: every file of the game was found."};
  const std::vector<std::string>& lines = report.lines.empty() ? kNothing : report.lines;
  const float s = g.scroll_offset(kReportScroll, inner, kReportLine * static_cast<float>(lines.size()));
  g.clipped(inner, [&] {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const float ty = inner.min.y + kReportLine * static_cast<float>(k) - s;
      // Only lines touching the box are drawn. Those above it are skipped, and since ty grows with
      // k, the first one below it ends the loop, so a long report costs little.
      if (ty + kReportLine < inner.min.y) continue;
      if (ty > inner.max.y) break;
      // A leading blank marks an entry under a heading. The blank is trimmed off and replaced by
      // an indent of 22, and entries use the text colour while headings use the accent.
      const bool entry = !lines[k].empty() && lines[k].front() == ' ';
      const float indent = entry ? 22.0f : 0.0f;
      const Color32 colour = entry || report.lines.empty() ? gfx::kTextColour : gfx::kAccent;
      g.text_fit(bv_base::utf8::trim(lines[k]), inner.min.x + indent, ty + 14.0f, 20.0f,
                 inner.width() - 12.0f - indent, colour);
    }
  });
}

// Needs s.report to be set, which ui() ensures by choosing this phase only then. The summary's
// height and the optional log line decide where the report box begins.
std::optional<SetupAction> draw_report(gfx::Gfx& g, SetupState& s) {
  const Rect& r = g.screen;
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y, left = x0 + 40.0f, w = x1 - x0 - 80.0f;
  const SetupReport& report = *s.report;
  const float h = g.paragraph({{left, y0 + 202.0f}, {x1 - 40.0f, y0 + 312.0f}}, report.summary,
                              report.ok ? gfx::kTextColour : kError, 22.0f);
  float yf = y0 + 202.0f + h + 10.0f;
  if (!report.log.empty()) {
    g.text_fit(fmt::format("Full report: {}", report.log), left, yf + 11.0f, 20.0f, w, gfx::kLabelColour);
    yf += 34.0f;
  }
  // The max keeps the box from turning upside down when the window is too short for it.
  const Rect box{{left, yf}, {x1 - 40.0f, std::max(yf, y1 - 94.0f)}};
  g.inset(box, Color32::from_rgb(17, 19, 17), Color32::from_rgb(23, 25, 22), Color32::from_rgb(94, 99, 89), 4.0f);
  report_lines(g, report, box);
  std::optional<SetupAction> clicked;
  // Drawn in any case so that the row looks the same, but disabled when there is no log to open.
  if (button(g, "setup-log", {{x0 + 40.0f, y1 - 76.0f}, {x0 + 300.0f, y1 - 22.0f}}, "Open log folder", false,
             !report.log.empty())) {
    clicked = action(Kind::OpenLog);
  }
  // Just the caption depends on the outcome: a failed import also returns Kind::Continue, so the
  // caller has to look at the report to tell them apart.
  if (button(g, "setup-continue", {{x1 - 260.0f, y1 - 76.0f}, {x1 - 40.0f, y1 - 22.0f}},
             report.ok ? "Continue" : "Back", true, true)) {
    clicked = action(Kind::Continue);
  }
  return clicked;
}

struct Titles {
  const char* plate;
  const char* heading;
};

// The Report phase dereferences s.report, so pass a phase that matches the state. Locate leaves
// the switch and takes the return at the end, where the plate text depends on reimport.
Titles titles(const SetupState& s, Phase phase) {
  switch (phase) {
    case Phase::Importing: return {"Importing the game data", "Importing Brimvale"};
    case Phase::Report:
      return s.report->ok ? Titles{"Game data imported", "Import complete"}
                          : Titles{"Game data: not imported", "Import failed"};
    case Phase::Locate: break;
  }
  return {s.reimport ? "Game data: import again" : "First start: game data needed",
          "Locate your Brimvale installation"};
}

}  // namespace

// Returns string literals, so the pointer stays valid. The "?" is for a value outside the enum.
const char* name(SetupAction::Kind kind) noexcept {
  switch (kind) {
    case Kind::Browse: return "Browse";
    case Kind::Import: return "Import";
    case Kind::Cancel: return "Cancel";
    case Kind::Back: return "Back";
    case Kind::Quit: return "Quit";
    case Kind::OpenLog: return "OpenLog";
    case Kind::Continue: return "Continue";
  }
  return "?";
}

// The flag changes the plate text, turns the left button from Quit into Back and lets Escape leave
// the page.
SetupState SetupState::make(bool reimport) {
  SetupState s;
  s.reimport = reimport;
  return s;
}

std::optional<SetupAction> SetupState::ui(bv_gui::Context& ctx) {
  ContextPort port(ctx);
  // When the theme is not ready yet, this pass just installs the fonts and asks for another one.
  // It returns before the keyboard is read or anything is drawn.
  if (!theme::ensure(port)) {
    theme::install_fonts(port);
    ctx.request_repaint();
    return std::nullopt;
  }
  // Progress is tested before report, so a report left from an earlier run does not show during an
  // import. The value is fixed here, so keys and drawing follow the same phase.
  const Phase phase = progress ? Phase::Importing : report ? Phase::Report : Phase::Locate;
  const std::optional<SetupAction> pending = keyboard(*this, ctx, phase);
  const std::optional<SetupAction> clicked = frame(ctx, menu, 0, false, [&](gfx::Gfx& g) {
    const Rect& r = g.screen;
    g.area = r;  // the page uses the whole window, not the menu canvas
    g.backdrop(r);
    g.vignette(r);
    g.header_band({r.min, {r.max.x, r.min.y + 108.0f}});
    const Titles t = titles(*this, phase);
    // No tabs share the band here: the plate may be as wide as the longest title needs.
    g.top_logo(t.plate, std::nullopt, 420.0f);
    g.label(t.heading, r.min.x + 40.0f, r.min.y + 142.0f, 34.0f, gfx::kTextColour, gfx::kLeftTop);
    switch (phase) {
      case Phase::Locate: return draw_locate(g, *this);
      case Phase::Importing: return draw_importing(g, *this);
      case Phase::Report: return draw_report(g, *this);
    }
    return std::optional<SetupAction>{};
  });
  menu.sounds.clear();  // the setup page plays no menu sounds
  // Progress moves on without any user input, so the page has to ask for its own redraws.
  if (phase == Phase::Importing) ctx.request_repaint();
  // A click outranks a key from the same pass; the key's action is then dropped.
  return clicked ? clicked : pending;
}

// Draws numbered steps one below the other, then the example paths in the room that is left.
void what_to_choose(gfx::Gfx& g, const Rect& rect) {
  const Rect c = g.steel_panel(rect, 18.0f);
  // A strip 4 wide along the panel's left edge, 14 short of its top and bottom.
  const Vec2 strip[] = {{rect.min.x + 6.0f, rect.min.y + 14.0f},
                        {rect.min.x + 10.0f, rect.min.y + 14.0f},
                        {rect.min.x + 10.0f, rect.max.y - 14.0f},
                        {rect.min.x + 6.0f, rect.max.y - 14.0f}};
  g.fill_steel(strip, Color32::from_rgb(206, 189, 90), Color32::from_rgb(141, 127, 50), false, rect.min.y + 14.0f,
               rect.max.y - 14.0f);
  g.label("Which folder?", c.min.x + 6.0f, c.min.y, 24.0f, gfx::kAccent, gfx::kLeftTop);
  float y = c.min.y + 40.0f;
  for (std::size_t k = 0; k < kFolderSteps.size(); ++k) {
    g.label(fmt::format("{}.", k + 1), c.min.x + 6.0f, y, 21.0f, gfx::kAccent, gfx::kLeftTop);
    // Advances by the height the paragraph really took plus a gap of 8, so a step that wraps
    // pushes the next one down.
    y += g.paragraph({{c.min.x + 36.0f, y}, c.max}, kFolderSteps[k], gfx::kTextColour, 21.0f) + 8.0f;
  }
  // The area starts at 6 and the indent adds 30, which lines the examples up with the step text at
  // 36.
  examples(g, {{c.min.x + 6.0f, c.min.y}, c.max}, y + 4.0f, 30.0f);
}

// Draws rows from y downwards and returns the y below the last one drawn. Rows that no longer fit
// are left out.
float examples(gfx::Gfx& g, const Rect& area, float y, float indent) {
  const float xk = area.min.x + indent;
  const float a = area.max.x - area.min.x - indent;
  for (const Example& row : kExamples) {
    if (y + 22.0f > area.max.y) break;
    g.text(row.key, xk, y, 18.0f, gfx::kLabelColour, gfx::kLeftTop);
    // A value too wide for the space beside its key, which takes 86, moves to a line of its own,
    // provided 40 units are left. Such a row takes 19 + 24 = 43 instead of 24: from y = 100 the
    // value's line starts at 119 and the next row at 143.
    if (area.max.y >= y + 40.0f && g.text_width(row.value, 18.0f) > a - 86.0f) {
      y += 19.0f;
      g.text_fit(row.value, xk, y + 9.0f, 18.0f, a, gfx::kLabelColour);
    } else {
      g.text_fit(row.value, xk + 86.0f, y + 9.0f, 18.0f, a - 86.0f, gfx::kLabelColour);
    }
    y += 24.0f;
  }
  return y;
}

// Returns the text unchanged if it fits, else "..." and the longest tail that fits, since the end
// of a path tells more than its start. The result is for display; the stored path is not changed.
std::string field_text(gfx::Gfx& g, std::string_view text, float max_width) {
  const std::size_t chars = bv_base::utf8::count(text);
  // The length is checked first, so a text beyond the kit's limit is not measured at all.
  if (chars <= gfx::kMaxLineChars && g.text_width(text, 30.0f) <= max_width) return std::string(text);
  // No line of the kit's longest length fits a field: the tails tried start there.
  std::size_t pos = 0;
  // Skips the leading characters in one go: with 5 characters and a limit of 3, the first 2 are
  // cut and the search starts at the third.
  if (chars > gfx::kMaxLineChars) pos = bv_base::utf8::cut(text, chars - gfx::kMaxLineChars).size();
  // Drops one whole character per round, so the first candidate that fits is also the longest and
  // no multi-byte character is split.
  while (pos < text.size()) {
    const std::string candidate = fmt::format("...{}", text.substr(pos));
    if (g.text_width(candidate, 30.0f) <= max_width) return candidate;
    bv_base::utf8::next_char(text, pos);
  }
  // Reached when not even the last character fits beside the dots.
  return "...";
}

}  // namespace bv_menu::screens::setup
