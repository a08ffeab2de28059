// The tutorial slides.
#include "bv_menu/screens/tutorial.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bv_menu/context_port.hpp"
#include "bv_menu/screens/chrome.hpp"

namespace bv_menu::screens::tutorial {

namespace {

using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;

// All times here are in milliseconds, while the clock passed to advance and turn runs in seconds,
// hence the factors of 1000 below.
constexpr double kFirstFadeMs = 150.0;
constexpr double kRestMs = 5000.0;
constexpr double kAutoTurnMs = 300.0;
// Must differ from kAutoTurnMs, because turning_by_itself tells the two kinds of turn apart by
// their duration alone.
constexpr double kManualTurnMs = 75.0;
// The slide pictures fill only the top part of their textures.
constexpr float kPictureBottom = 0.8458333611488342f;

// Scales alpha and the colour channels together, as a premultiplied colour needs. White at opacity
// 0.5 gives 127.5, rounded to 128, in each channel.
Color32 faded(Color32 c, float opacity) {
  const auto scale = [opacity](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(static_cast<float>(v) * opacity), 0.0f, 255.0f));
  };
  return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

void draw_picture(gfx::Gfx& g, const std::optional<GuiTexture>& picture, const Rect& rect, float opacity) {
  if (!picture) return;
  g.painter.image(texture_id(*picture), rect, {{0.0f, 0.0f}, {1.0f, kPictureBottom}}, faded(bv_gui::kWhite, opacity));
}

}  // namespace

// Moves the slide show on to the time now and returns the slide to draw, its opacity and the slide
// to report as current. The opacity can leave the range 0 to 1, so the caller clamps it.
SlideFrame advance(TutorialView& view, double now) {
  if (!view.started) view = TutorialView{true, 1, now, kFirstFadeMs, std::nullopt};
  if (view.transition) {
    const TutorialView::Transition turn = *view.transition;
    const double t = (now - turn.start) * 1000.0;
    // The old slide fades out over one duration, then nothing but the backdrop shows for another
    // half. A manual turn of 75 ms thus reaches zero at 75 ms and swaps slides at 112.5 ms.
    if (t < 1.5 * turn.duration_ms) {
      return {view.slide, static_cast<float>(1.0 - t / std::max(turn.duration_ms, 1.0)), turn.target};
    }
    view.slide = turn.target;
    // Counted from the planned end of the turn rather than from now, so a late frame does not
    // lengthen the show.
    view.shown_at = turn.start + 1.5 * turn.duration_ms / 1000.0;
    view.fade_in_ms = turn.duration_ms;
    view.transition.reset();
  }
  const double e = (now - view.shown_at) * 1000.0;
  const float opacity = static_cast<float>(e / std::max(view.fade_in_ms, 1.0));
  // The rest time includes the fade-in. The last slide never turns by itself.
  if (e >= kRestMs && view.slide < kSlides) {
    view.transition = TutorialView::Transition{now, view.slide + 1, kAutoTurnMs};
    return {view.slide, opacity, view.slide + 1};
  }
  return {view.slide, opacity, view.slide};
}

// The player still sees the slide being left during such a turn: a press or click that arrives
// while it runs was meant for that slide.
bool turning_by_itself(const TutorialView& view) {
  // The exact comparison holds because the duration is stored unchanged from the constant.
  return view.transition && view.transition->duration_ms == kAutoTurnMs;
}

void turn(TutorialView& view, int step, double now) {
  // A running manual turn is completed first (a second press turns on from its target); an
  // automatic one is replaced: the press turns from the slide on show, so one press never
  // turns two slides.
  const bool manual = view.transition && !turning_by_itself(view);
  const std::uint32_t shown = manual ? view.transition->target : view.slide;
  if (manual) view.slide = view.transition->target;
  view.transition.reset();
  // Signed, so that stepping back from slide 1 gives 0 and fails the range check instead of
  // wrapping round.
  const std::int64_t to = static_cast<std::int64_t>(shown) + step;
  if (to >= 1 && to <= kSlides) {
    view.transition = TutorialView::Transition{now, static_cast<std::uint32_t>(to), kManualTurnMs};
  }
}

std::optional<MenuAction> tutorial(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  bv_gui::Context& ctx = g.ui.ctx();
  const double now = g.input().time;
  const SlideFrame at = advance(state.tutorial, now);
  // The fades depend on time alone, so frames must keep coming without any input, here about 60 a
  // second.
  ctx.request_repaint_after(0.016);
  const float opacity = std::clamp(at.opacity, 0.0f, 1.0f);

  const float l = g.area.min.x, t = g.area.min.y, r = g.area.max.x, b = g.area.max.y;
  g.caption(fmt::format("Tutorial  /  {} of {}", at.shown, kSlides), l + 40.0f, t + 126.0f);
  const Rect box{{l + 326.0f, t + 156.0f}, {l + 954.0f, t + 554.0f}};
  g.inset(box, Color32::from_rgb(17, 19, 17), Color32::from_rgb(23, 25, 22), Color32::from_rgb(94, 99, 89), 4.0f);
  const Rect inner = box.expand(-2.0f);
  ContextPort port(ctx);
  // The backdrop keeps full opacity and lies under the slide, so a fading slide reveals it.
  draw_picture(g, backend.art(port, backend::Art{backend::Art::SlideBackdrop{}}), inner, 1.0f);
  draw_picture(g, backend.art(port, backend::Art{backend::Art::Slide{at.slide}}), inner, opacity);
  // Slides count from 1 and the texts from 0; the clamp keeps the index within the array.
  g.text(kSlideTexts[std::clamp<std::uint32_t>(at.slide, 1, kSlides) - 1], g.area.center().x, inner.max.y + 34.0f,
         30.0f, faded(gfx::kTextColour, opacity), gfx::kCentreMiddle);

  int step = 0;
  const float cy = inner.center().y;
  // The arrows go by the slide being turned to, so they change as soon as a turn starts.
  if (at.shown > 1 && g.arrow(gfx::WidgetId("slide"), {{inner.min.x - 92.0f, cy - 32.0f}, {inner.min.x - 28.0f, cy + 32.0f}}, true)
                          .clicked) {
    step = -1;
  }
  if (at.shown < kSlides &&
      g.arrow(gfx::WidgetId("slide"), {{inner.max.x + 28.0f, cy - 32.0f}, {inner.max.x + 92.0f, cy + 32.0f}}, false)
          .clicked) {
    step = 1;
  }
  // The keys are read after the arrows and override them. They are not limited by the slide number
  // here; turn drops a step that leads outside the range.
  if (!g.inert && pressed(ctx, Key::arrow_left)) step = -1;
  if (!g.inert && pressed(ctx, Key::arrow_right)) step = 1;

  const bool back = g.plate_button("tut-back", {{l + 40.0f, b - 76.0f}, {l + 240.0f, b - 22.0f}}, "Back", 26.0f,
                                   gfx::kButtonNormal)
                        .clicked;
  // During a turn the slide show started by itself, "tut-go" still acts on the slide being left.
  const bool last = (turning_by_itself(state.tutorial) ? state.tutorial.slide : at.shown) == kSlides;
  // While the show turns by itself to the final slide, this button still says Next, and pressing
  // it only hastens that turn.
  bool go = g.plate_button("tut-go", {{r - 320.0f, b - 76.0f}, {r - 40.0f, b - 22.0f}},
                           last ? "Target practice" : "Next", 26.0f, gfx::kButtonPrimaryEnabled)
                .clicked;
  if (!g.inert && (pressed(ctx, Key::enter) || pressed(ctx, Key::space))) go = true;

  // Back is handled first, so it wins over any other input of the same frame.
  if (back) {
    if (!state.back()) state.reset(Screen::MainMenu);
    return std::nullopt;
  }
  if (go && last) {
    state.reset(Screen::MainMenu);
    return MenuAction{MenuAction::StartTutorial{}};
  }
  if (go) step = 1;
  // The frame is already drawn from the earlier state, so a new turn becomes visible on the next
  // one.
  if (step != 0) turn(state.tutorial, step, now);
  return std::nullopt;
}

}  // namespace bv_menu::screens::tutorial
