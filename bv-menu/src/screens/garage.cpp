// The Garage: the tank list, the 3D preview and the chosen tank's ratings.
#include <algorithm>
#include <cmath>
#include <limits>

#include "bv_base/convert.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/screens/steel.hpp"

namespace bv_menu::screens {

namespace {

using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;

constexpr Color32 kWarning = Color32::from_rgb(226, 142, 82);

// Index i here goes with bars[i] of a tank, so the order of the names must match the order of
// those values.
constexpr std::array<const char*, 4> kStatNames{"Speed", "Acceleration", "Handling", "Armor"};

// The next unlocked tank from `from` in steps of `step` (+1 or n - 1), wrapping, trying each
// tank once; `from` itself when none is.
std::size_t next_unlocked(const std::vector<backend::TankInfo>& tanks, std::size_t from, std::size_t step) {
  const std::size_t n = tanks.size();
  std::size_t k = from;
  for (std::size_t tries = 0; tries < n; ++tries) {
    // A step of n - 1 goes back by one under the modulo: with n = 4, from 0, it reaches 3, and if
    // that tank is locked, (3 + 3) % 4 = 2. The last try comes back to `from`.
    k = (k + step) % n;
    if (!tanks[k].locked) return k;
  }
  // An empty list also ends here without entering the loop, so the modulo is never taken with n =
  // 0.
  return from;
}

// Rounds down, so the size asked for does not exceed the area: 520 points at a scale of 1.33 are
// 691.6 pixels and give 691.
std::uint32_t pixels(float points, float ppp) {
  return bv_base::convert::sat_cast<std::uint32_t>(std::floor(static_cast<double>(points) * ppp));
}

}  // namespace

// Keys and clicks just move `hi`, the highlighted index. The preview and the ratings follow it,
// and the backend is told of a change once, near the end.
void garage(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const std::vector<backend::TankInfo> tanks = backend.tanks();
  const std::size_t n = tanks.size();
  const std::size_t selected = backend.selected_tank();
  // The backend's selection may lie past the end of the list, so it is clamped. For an empty list
  // `hi` is 0, and the `hi < n` tests below keep it from being used as an index.
  std::size_t hi = n == 0 ? 0 : std::min(selected, n - 1);
  const bv_gui::Context& ctx = g.ui.ctx();
  if (!g.inert && n > 0) {
    if (pressed(ctx, Key::arrow_down) || pressed(ctx, Key::arrow_right)) hi = next_unlocked(tanks, hi, 1);
    if (pressed(ctx, Key::arrow_up) || pressed(ctx, Key::arrow_left)) hi = next_unlocked(tanks, hi, n - 1);
  }
  const float x0 = g.area.min.x, y0 = g.area.min.y;
  g.caption("Tanks", x0 + 40.0f, y0 + 126.0f);

  for (std::size_t k = 0; k < n; ++k) {
    const backend::TankInfo& t = tanks[k];
    const float top = y0 + 156.0f + 84.0f * static_cast<float>(k);
    const Rect r{{x0 + 40.0f, top}, {x0 + 370.0f, top + 74.0f}};
    // A locked row is still hit-tested but not tracked, so it neither becomes the hovered widget
    // nor makes the press sound.
    const bv_gui::Response resp = g.interact_button(r, gfx::WidgetId("tank", k), !t.locked);
    const bool lit = k == hi;
    g.plate(r, lit ? steel::Plate::Olive : steel::Plate::Steel, resp.hovered && !t.locked, false, 8.0f, false);
    const Color32 colour = t.locked ? gfx::kDimColour : lit ? gfx::kBrightColour : gfx::kTextColour;
    g.label(t.name, r.min.x + 26.0f, r.center().y, 30.0f, colour, gfx::kLeftMiddle);
    if (t.locked) g.label("locked", r.max.x - 20.0f, r.center().y, 20.0f, kWarning, gfx::Align{gfx::HAlign::Right, gfx::VAlign::Middle});
    // The clicked row has already been drawn by now; the preview and the ratings below use the new
    // index in this same frame.
    if (resp.clicked && !t.locked) hi = k;
  }

  const Rect preview{{x0 + 400.0f, y0 + 156.0f}, {x0 + 920.0f, y0 + 576.0f}};
  const float ppp = ctx.pixels_per_point();
  const std::optional<bv_gui::TextureId> texture =
      backend.tank_preview(hi, {pixels(preview.width(), ppp), pixels(preview.height(), ppp)});
  if (texture) {
    // The aspect matches the preview rect: 920 - 400 = 520 wide and 576 - 156 = 420 high.
    gfx::picture(g, texture, preview, 520.0f / 420.0f);
  } else {
    g.label("3D preview", preview.center().x, preview.center().y, 26.0f, gfx::kDimColour, gfx::kCentreMiddle);
  }

  const Rect stats = g.steel_panel({{x0 + 940.0f, y0 + 156.0f}, {x0 + 1240.0f, y0 + 576.0f}}, 16.0f);
  if (hi < n) {
    g.label(tanks[hi].name, stats.min.x, stats.min.y, 30.0f, gfx::kTextColour, gfx::kLeftTop);
    float y = stats.min.y + 60.0f;
    for (std::size_t i = 0; i < kStatNames.size(); ++i, y += 64.0f) {
      g.text(kStatNames[i], stats.min.x, y, 22.0f, gfx::kLabelColour, gfx::kLeftTop);
      g.spec_bar({{stats.min.x, y + 28.0f}, {stats.max.x, y + 40.0f}}, tanks[hi].bars[i]);
    }
    // The first lock reason of the list, just under the fourth bar: the reason takes three lines
    // at this size, which would not all fit below a fifth row's place.
    const float last_bar = y - 64.0f + 40.0f;
    // Searches the whole list, so the reason is shown whichever tank is highlighted.
    const auto reason = std::find_if(tanks.begin(), tanks.end(), [](const auto& t) { return t.lock_reason.has_value(); });
    if (reason != tanks.end()) {
      g.paragraph({{stats.min.x, last_bar + 6.0f}, stats.max}, "Baby Boss: " + *reason->lock_reason, kWarning, 20.0f);
    }
  }
  // The lock test is still needed here: clamping an out-of-range selection can land on a locked
  // tank, and next_unlocked returns its start when it finds none.
  if (hi < n && hi != selected && !tanks[hi].locked) backend.select_tank(hi);

  const float x1 = g.area.max.x, y1 = g.area.max.y;
  const Rect ok{{x1 - 240.0f, y1 - 76.0f}, {x1 - 40.0f, y1 - 22.0f}};
  const bool clicked = g.plate_button(gfx::WidgetId("ok"), ok, "OK", std::min(ok.height() / 2.0f, 26.0f),
                                      gfx::kButtonPrimaryEnabled)
                           .clicked;
  if (clicked || (!g.inert && pressed(ctx, Key::enter))) state.reset(Screen::MainMenu);
}

}  // namespace bv_menu::screens
