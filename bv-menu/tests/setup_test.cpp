// The first-run setup page: its keys and buttons per phase, the folder field's text, the
// report's scrolling and the example rows, driven frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_menu/screens/setup.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Vec2;
using bv_menu::screens::setup::SetupAction;
using bv_menu::screens::setup::SetupProgress;
using bv_menu::screens::setup::SetupReport;
using bv_menu::screens::setup::SetupState;
using bv_menu::testing::ctrl;
using bv_menu::testing::typed;
using Kind = SetupAction::Kind;
namespace ev = bv_menu::testing::ev;
namespace setup = bv_menu::screens::setup;

// Click points for the default 1280 by 720 window of Page: 671 is 49 above the bottom edge. The
// test that widens the window checks drawn text and does not click.
constexpr Vec2 kLeftButton{140, 671};
constexpr Vec2 kRightButton{1130, 671};
// The report puts its own button in the bottom left corner, so this point lies close to
// kLeftButton; the phase decides which button answers.
constexpr Vec2 kOpenLog{170, 671};

// Builds the expected action for a comparison. The folder stays empty unless given, so a Back,
// Quit or Cancel that carried a folder would fail the comparison.
SetupAction act(Kind kind, std::string folder = {}) { return {kind, std::move(folder)}; }

// One context and one state kept over many frames, as the running menu would have them. The
// constructor spends the first frame, which installs the fonts and ignores its input, so a test's
// first event is really handled.
struct Page {
  bv_gui::Context ctx;
  SetupState state;
  bv_gui::FullOutput last;
  // Advances by 0.05 s before each frame, so time always moves forward and a press and its release
  // are 0.05 s apart.
  double now = 1.0;

  bv_gui::Rect window{{0, 0}, {1280, 720}};

  explicit Page(bool reimport, float width = 1280.0f) : state(SetupState::make(reimport)) {
    window.max.x = width;
    frame({});
  }

  // Runs one pass and hands back what the page asked for, or nothing. The action leaves the pass
  // through the captured result, while the drawing output is kept in last for shows() and the
  // repaint checks.
  std::optional<SetupAction> frame(std::vector<bv_gui::Event> events) {
    bv_gui::RawInput in;
    in.screen_rect = window;
    in.time = now += 0.05;
    in.events = std::move(events);
    std::optional<SetupAction> result;
    last = ctx.run(std::move(in), [&](bv_gui::Context& c) { result = state.ui(c); });
    return result;
  }
  // The pointer is moved in a frame of its own before the press, so the button is hovered by then.
  // Only the action of the release frame is returned; an action from the first two frames would be
  // dropped.
  std::optional<SetupAction> click(Vec2 at) {
    frame({ev::move(at.x, at.y)});
    frame({ev::press(at.x, at.y)});
    return frame({ev::release(at.x, at.y)});
  }
  bool shows(std::string_view text, float size) { return bv_menu::testing::drew(ctx, last, text, size); }
  // Reads the scroll position straight from the context's temporary memory. The id must match the
  // one the page scrolls under; a missing value counts as 0, so after a rename the check for 280
  // below would fail.
  float report_offset() {
    return ctx.memory().get_temp<float>(bv_gui::Id::of("bv-menu-scroll-px", std::string_view("setup-report"))).value_or(0.0f);
  }
};

// Built without Page, whose constructor would use up the frame under test. On a reimport Escape
// normally means Back, so the empty answer shows that input is ignored until the fonts are there;
// a repaint delay of 0 asks for the next frame at once.
TEST(SetupPage, FirstFrameInstallsTheFontsDrawsNothingAndAnswersNothing) {
  bv_gui::Context ctx;
  SetupState state = SetupState::make(true);
  bv_gui::RawInput in;
  in.events = {ev::key(Key::escape)};
  std::optional<SetupAction> result;
  const bv_gui::FullOutput out = ctx.run(std::move(in), [&](bv_gui::Context& c) { result = state.ui(c); });
  EXPECT_FALSE(result);
  EXPECT_TRUE(out.shapes.empty());
  EXPECT_EQ(out.repaint_after, 0.0);
}

TEST(SetupPage, FolderFieldTyping) {
  struct Case {
    std::string before;
    std::vector<bv_gui::Event> events;
    std::string after;
    std::optional<SetupAction> action;
  };
  // Control characters are dropped wherever they stand: U+0085, y, U+007F typed after "/x" gives
  // "/xy". Enter sends the folder without its outer spaces but leaves the field as typed, so "
  // /opt/bv  " stays while "/opt/bv" is sent.
  const Case cases[] = {
      {"", {typed("/home/a\nb\r\tc")}, "/home/abc", std::nullopt},        // pasted line breaks vanish
      {"/x", {typed("\u0085y\u007f")}, "/xy", std::nullopt},
      {"/gam\u00e9", {ev::key(Key::backspace)}, "/gam", std::nullopt},    // a whole character
      {"/game", {ctrl(Key::backspace)}, "", std::nullopt},
      {"", {ev::key(Key::backspace)}, "", std::nullopt},
      {"  /opt/bv  ", {ev::key(Key::enter)}, "  /opt/bv  ", act(Kind::Import, "/opt/bv")},
      {"", {ev::key(Key::enter)}, "", act(Kind::Import, "")},             // the flow answers with the check's error
      {"/a", {typed("b"), ev::key(Key::enter)}, "/ab", act(Kind::Import, "/ab")},
  };
  for (const Case& c : cases) {
    Page p(false);
    p.state.path = c.before;
    p.state.error = "old error";
    p.state.notice = "old notice";
    EXPECT_EQ(p.frame(c.events), c.action) << c.before;
    EXPECT_EQ(p.state.path, c.after) << c.before;
    // A lone Enter is the one kind of case here that is no edit: it has an action and a single
    // event. Backspace in an empty field still counts as an edit and clears both messages,
    // although the text stays the same.
    const bool edited = !c.action || c.events.size() > 1;
    EXPECT_EQ(p.state.error.has_value(), !edited) << "an edit clears the shown error: " << c.before;
    EXPECT_EQ(p.state.notice.has_value(), !edited) << c.before;
  }
}

TEST(SetupPage, EscapeInLocateOnlyGoesBackOnReimportAndEnterWins) {
  struct Case {
    bool reimport;
    bool choosing;
    std::vector<bv_gui::Event> events;
    std::optional<SetupAction> action;
  };
  // With Enter and Escape in the same frame the Import is sent and the Back is lost. On a first
  // run there is nothing to go back to, so Escape gives no action.
  const Case cases[] = {
      {false, false, {ev::key(Key::escape)}, std::nullopt},
      {true, false, {ev::key(Key::escape)}, act(Kind::Back)},
      {true, false, {ev::key(Key::enter), ev::key(Key::escape)}, act(Kind::Import, "/d")},
      // While the folder dialog is open typing and Enter do nothing, Escape still goes back.
      {true, true, {typed("x"), ev::key(Key::enter), ev::key(Key::escape)}, act(Kind::Back)},
      {false, true, {typed("x"), ev::key(Key::enter)}, std::nullopt},
  };
  for (const Case& c : cases) {
    Page p(c.reimport);
    p.state.path = "/d";
    p.state.choosing = c.choosing;
    EXPECT_EQ(p.frame(c.events), c.action);
    EXPECT_EQ(p.state.path, "/d");
  }
}

TEST(SetupPage, LocateButtons) {
  for (const bool reimport : {false, true}) {
    Page p(reimport);
    // The same corner button leaves the page in both modes: it quits on a first run and goes back
    // on a reimport.
    EXPECT_EQ(p.click(kLeftButton), act(reimport ? Kind::Back : Kind::Quit));
  }
  Page p(false);
  // The button judges the trimmed text, so three spaces count as blank. Enter is less strict: the
  // typing test above expects it to send an Import even for an empty field.
  p.state.path = "   ";
  EXPECT_FALSE(p.click(kRightButton)) << "Import is disabled for a blank folder";
  p.state.path = " /games/bv ";
  EXPECT_EQ(p.click(kRightButton), act(Kind::Import, "/games/bv"));
  p.state.choosing = true;
  EXPECT_FALSE(p.click(kRightButton)) << "and while the folder dialog is open";
}

TEST(SetupPage, LocateMessageIsTheErrorElseTheNoticeElseTheFolderDialogHint) {
  constexpr const char* kHint = "Type or paste the folder's path (no folder dialog is available here).";
  Page p(false, 1920.0f);  // wide enough for the hint on one line
  // The hint depends on this flag. The notice and then the error are added without clearing what
  // was set before, so each step shows that the stronger message hides the weaker one.
  p.state.can_browse = false;
  p.frame({});
  EXPECT_TRUE(p.shows(kHint, 22.0f));
  p.state.notice = "Import cancelled; nothing was changed.";
  p.frame({});
  EXPECT_TRUE(p.shows("Import cancelled; nothing was changed.", 22.0f));
  EXPECT_FALSE(p.shows(kHint, 22.0f));
  p.state.error = "Nope.";
  p.frame({});
  EXPECT_TRUE(p.shows("Nope.", 22.0f));
  EXPECT_FALSE(p.shows("Import cancelled; nothing was changed.", 22.0f));
}

TEST(SetupPage, ImportingCancelsOnceAndRepaintsEveryFrame) {
  Page p(false);
  // Setting progress is what puts the page into its importing phase; there is no separate phase
  // value to set here.
  p.state.progress = SetupProgress{"Preparing", "", 0, 0};
  EXPECT_EQ(p.frame({ev::key(Key::escape)}), act(Kind::Cancel));
  EXPECT_EQ(p.last.repaint_after, 0.0);
  // Set by hand, so that the checks do not depend on who raises the flag after a Cancel. Both ways
  // to cancel, the key and the button, must then stay silent.
  p.state.cancelling = true;
  EXPECT_FALSE(p.frame({ev::key(Key::escape)})) << "a second Escape while cancelling sends nothing";
  EXPECT_FALSE(p.click(kRightButton)) << "the Cancel button is disabled while cancelling";
}

TEST(SetupPage, ImportingPercentage) {
  struct Case {
    std::size_t done;
    std::size_t total;
    const char* shown;
  };
  // The percentage is cut, not rounded: 2 of 3 is 66.7 and shows 66%. A total of 0 shows 0%
  // whatever was done, and 9 of 4 stops at 100%.
  for (const Case c : {Case{0, 0, "0%"}, Case{5, 0, "0%"}, Case{1, 3, "33%"}, Case{2, 3, "66%"}, Case{9, 4, "100%"}}) {
    Page p(false);
    p.state.progress = SetupProgress{"Sounds", "", c.done, c.total};
    p.frame({});
    const bool shown = p.shows(c.shown, 30.0f);
    EXPECT_TRUE(shown) << c.done << " of " << c.total;
  }
}

TEST(SetupPage, ReportKeysScrollWithinTheListAndContinue) {
  Page p(false);
  SetupReport report{"Imported.", {}, "/data/logs/import.log", true};
  // Eighty lines make the list longer than its view, so that a whole page down is possible; every
  // tenth line is a heading.
  for (int i = 0; i < 80; ++i) report.lines.push_back(i % 10 == 0 ? "Heading:" : "  entry");
  p.state.report = report;
  p.frame({ev::key(Key::arrow_up)});
  EXPECT_EQ(p.report_offset(), 0.0f) << "never above the first line";
  p.frame({ev::key(Key::page_down)});
  p.frame({});
  EXPECT_EQ(p.report_offset(), 280.0f);
  // From 280, one line down and one page up give 280 + 28 - 280 = 28. Had the second arrow counted
  // as well, the result would be 56.
  p.frame({ev::key(Key::arrow_down), ev::key(Key::arrow_down), ev::key(Key::page_up)});
  p.frame({});
  EXPECT_EQ(p.report_offset(), 28.0f) << "each key counts once a frame";
  // The page only reports Continue and keeps its report, which is why the same page can answer the
  // key, the second key and both buttons in turn.
  EXPECT_EQ(p.frame({ev::key(Key::enter)}), act(Kind::Continue));
  EXPECT_EQ(p.frame({ev::key(Key::escape)}), act(Kind::Continue));
  EXPECT_EQ(p.click(kOpenLog), act(Kind::OpenLog));
  EXPECT_EQ(p.click(kRightButton), act(Kind::Continue));
}

TEST(SetupPage, ReportWithoutALogCannotOpenTheLogFolder) {
  Page p(false);
  // The empty log path is what disables the log button. The empty list of lines brings up the
  // sentence about nothing skipped, even under a summary that reports a failure.
  p.state.report = SetupReport{"Missing files.", {}, "", false};
  p.frame({});
  EXPECT_TRUE(p.shows("Nothing was skipped: every file of the game was found.", 20.0f));
  EXPECT_FALSE(p.click(kOpenLog));
  EXPECT_EQ(p.click(kRightButton), act(Kind::Continue)) << "Back returns to Locate through Continue";
}

// A gfx record over a headless pass, for the layout helpers.
template <typename Fn>
void with_gfx(Fn&& fn) {
  // A new harness for each call, so nothing carries over between tests. The checks have to run
  // inside fn, because the Gfx is handed out only during the pass.
  bv_menu::testing::Harness h;
  h.pass([&](bv_menu::screens::gfx::Gfx& g) { fn(g); });
}

TEST(SetupFieldText, ShowsTheLongestTailThatFits) {
  with_gfx([](bv_menu::screens::gfx::Gfx& g) {
    const std::string path = "/home/player/.wine/drive_c/Program Files (x86)/Hollowmere/Brimvale";
    EXPECT_EQ(setup::field_text(g, path, 2000.0f), path);
    const std::string shown = setup::field_text(g, path, 300.0f);
    ASSERT_EQ(shown.substr(0, 3), "...");
    EXPECT_TRUE(path.ends_with(shown.substr(3)));
    EXPECT_LE(g.text_width(shown, 30.0f), 300.0f);
    // Rebuilds the text with one more character of the path. If shown has 13 characters, 3 are
    // dots and 10 are path, and the substring starts 13 - 2 = 11 from the end.
    const std::string longer = "..." + path.substr(path.size() - shown.size() + 2);
    EXPECT_GT(g.text_width(longer, 30.0f), 300.0f) << "one more character would not fit";
    // No character fits behind the dots at this width, so the dots stand alone; a path that is cut
    // never turns into an empty field.
    EXPECT_EQ(setup::field_text(g, path, 5.0f), "...");
    // A pasted text of any length: only tails the field could hold are tried.
    const std::string huge(100000, 'x');
    EXPECT_EQ(setup::field_text(g, huge, 300.0f).substr(0, 4), "...x");
  });
}

TEST(SetupExamples, RowsThatDoNotFitAreLeftOut) {
  struct Case {
    float height;  // of the area below y
    // The y that examples() returns: the end of the last row drawn, or the starting y when no row
    // fits.
    float reached;
  };
  // A row needs 22 points; a wide value moves under its key only with 40 points left.
  with_gfx([](bv_menu::screens::gfx::Gfx& g) {
    const bv_gui::Rect wide{{0, 0}, {2000, 100}};
    // A row needs 22 but moves y on by 24, so the second fits from 24 + 22 = 46 on. The returned y
    // may pass the area's bottom, as 24 does for a height of 22.
    for (const Case c : {Case{21.0f, 0.0f}, Case{22.0f, 24.0f}, Case{46.0f, 48.0f}}) {
      EXPECT_EQ(setup::examples(g, {{0, 0}, {2000, c.height}}, 0.0f, 30.0f), c.reached) << c.height;
    }
    EXPECT_EQ(setup::examples(g, wide, 10.0f, 30.0f), 58.0f);
    // Too narrow for the values beside their keys: each moves down a line of 19.
    EXPECT_EQ(setup::examples(g, {{0, 0}, {300, 200}}, 0.0f, 30.0f), 2 * (19.0f + 24.0f));
    // At 39 the value stays beside its key and the row ends at 24. The 15 left are less than the
    // 22 a second row needs.
    EXPECT_EQ(setup::examples(g, {{0, 0}, {300, 39}}, 0.0f, 30.0f), 24.0f) << "beside its key below 40 points";
  });
}

}  // namespace
