/*
 * Paints small pictures from per-pixel formulas and fills HUD views with fixed made-up values, so
 * a HUD can be drawn with no game running. The icon painters describe their shapes in coordinates
 * from 0 to 1 and share one sampling loop, which turns them into RGBA images. The art writer
 * encodes those images as PNG files below a root folder, and it has to run before a HUD that loads
 * its art from that folder is drawn. The two game builders touch no files and return complete
 * views by value. The game view goes onto a painter below the HUD.
 */
#include "hud_scene.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "bv_assets/image/codec.hpp"
#include "bv_base/user_file.hpp"
#include "bv_menu/context_port.hpp"

namespace menu_pictures {

namespace {

using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Vec2;
namespace hud = bv_menu::hud;

// A picture of w x h made by `pixel(x, y)` returning straight RGBA.
bv_assets::image::Image paint(std::uint32_t w, std::uint32_t h,
                              const std::function<std::array<float, 4>(float x, float y)>& pixel) {
  auto img = *bv_assets::image::Image::blank(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Samples at pixel centres, so a shape around 0.5 comes out symmetric and the coordinates
      // never reach 0 or 1: at w = 32 they run from 0.0156 to 0.9844.
      const auto c = pixel((static_cast<float>(x) + 0.5f) / static_cast<float>(w),
                           (static_cast<float>(y) + 0.5f) / static_cast<float>(h));
      for (std::uint8_t k = 0; k < 4; ++k) {
        // The clamp comes before the cast because converting a float outside 0 to 255 to a byte is
        // undefined. Adding 0.5 rounds to the nearest value: 0.2 gives 51.5, cut to 51.
        img.at(x, y, k) = static_cast<std::uint8_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
      }
    }
  }
  return img;
}

// Gives the coverage of a soft edge: 1 inside, 0.5 exactly at `edge`, 0 outside, with a ramp
// `feather` wide. With edge 0.45 and feather 0.06 the ramp runs from 0.42 to 0.48. `feather` must
// not be zero, since it is the divisor.
float smooth_inside(float distance, float edge, float feather) {
  return std::clamp((edge - distance) / feather + 0.5f, 0.0f, 1.0f);
}

// A round radar screen with range rings, a cross and a bright rim; clear inside the rim's
// middle so the blips below show.
bv_assets::image::Image radar_base() {
  return paint(256, 256, [](float x, float y) -> std::array<float, 4> {
    const float dx = x - 0.5f, dy = y - 0.5f, d = std::sqrt(dx * dx + dy * dy);
    // Taking the distance from 0.47 turns the disc test into a band. It is solid up to 0.015 on
    // either side and gone at 0.025, so the rim ends at 0.495, just inside the picture's edge at
    // 0.5.
    const float rim = smooth_inside(std::abs(d - 0.47f), 0.02f, 0.01f);
    // The two rings lie far apart, so at most one term is above zero at a pixel and the sum stays
    // within 1.
    const float ring = smooth_inside(std::abs(d - 0.31f), 0.004f, 0.006f) + smooth_inside(std::abs(d - 0.16f), 0.004f, 0.006f);
    // At 256 pixels the nearest centres are 0.00195 from the middle and the next 0.00586, so the
    // limit of 0.003 makes each arm two pixels wide.
    const float cross = (std::abs(dx) < 0.003f || std::abs(dy) < 0.003f) && d < 0.45f ? 0.6f : 0.0f;
    const float disc = smooth_inside(d, 0.46f, 0.01f) * 0.35f;
    // The maximum, not the sum, keeps the places where the cross meets a ring from turning
    // brighter than the stronger line.
    const float line = std::max({rim, ring * 0.6f, cross});
    return {0.35f + 0.4f * line, 0.45f + 0.4f * line, 0.3f + 0.3f * line, std::max(disc, line)};
  });
}

bv_assets::image::Image dot(float r, float g, float b) {
  return paint(32, 32, [=](float x, float y) -> std::array<float, 4> {
    const float d = std::hypot(x - 0.5f, y - 0.5f);
    // The light is centred up and to the left of the middle, which makes the dot look like a ball.
    // It falls from 1 there to about 0.5 at the far rim.
    const float light = 1.0f - 0.8f * std::hypot(x - 0.38f, y - 0.38f);
    return {r * light, g * light, b * light, smooth_inside(d, 0.45f, 0.06f)};
  });
}

// A small tank seen from the side.
bv_assets::image::Image tank_icon() {
  return paint(64, 64, [](float x, float y) -> std::array<float, 4> {
    // The sides lean inwards towards the top because y grows downwards: the hull spans 0.08 to
    // 0.92 at y = 0.78 and 0.136 to 0.864 at y = 0.5.
    const bool hull = y > 0.5f && y < 0.78f && x > 0.08f + (0.78f - y) * 0.2f && x < 0.92f - (0.78f - y) * 0.2f;
    const bool turret = y > 0.32f && y <= 0.5f && x > 0.3f && x < 0.66f;
    const bool gun = y > 0.38f && y < 0.44f && x >= 0.66f && x < 0.95f;
    // The remainder repeats every 0.2 of the width and leaves a gap of 0.04, which splits the
    // strip into five blocks, the outer two cut short by the x limits. Wheels are tested before
    // the hull, so they cover its lower part.
    const bool wheel = y >= 0.7f && y < 0.86f && std::fmod(x * 5.0f, 1.0f) > 0.2f && x > 0.12f && x < 0.88f;
    if (wheel) return {0.2f, 0.2f, 0.18f, 1.0f};
    if (hull || turret || gun) return {0.78f, 0.72f, 0.45f, 1.0f};
    return {0, 0, 0, 0};
  });
}

bv_assets::image::Image brain_icon() {
  return paint(64, 64, [](float x, float y) -> std::array<float, 4> {
    const float dx = (x - 0.5f) / 0.42f, dy = (y - 0.52f) / 0.34f;
    // Below 1 inside an ellipse with half-axes 0.42 and 0.34. The alpha switches there without a
    // soft edge.
    const float d = dx * dx + dy * dy;
    const float folds = 0.5f + 0.5f * std::sin(x * 40.0f + std::sin(y * 25.0f) * 2.0f);
    return {0.95f, 0.55f + 0.2f * folds, 0.65f + 0.1f * folds, d < 1.0f ? 1.0f : 0.0f};
  });
}

bv_assets::image::Image lag_icon() {
  return paint(64, 64, [](float x, float y) -> std::array<float, 4> {
    const bool plug = (x > 0.2f && x < 0.6f && y > 0.35f && y < 0.65f) || (x >= 0.6f && x < 0.8f && (std::abs(y - 0.42f) < 0.04f || std::abs(y - 0.58f) < 0.04f));
    const bool slash = std::abs((x - 0.5f) + (y - 0.5f)) < 0.06f && std::hypot(x - 0.5f, y - 0.5f) < 0.45f;
    if (slash) return {0.95f, 0.2f, 0.15f, 1.0f};
    return {0.9f, 0.85f, 0.7f, plug ? 1.0f : 0.0f};
  });
}

hud::ListRow player(std::string name, int score, int k, int d, int a, int ping, std::uint8_t team, bool own = false) {
  return {std::move(name), fmt::format("{}", score),
          std::array<std::string, 3>{fmt::format("{}", k), fmt::format("{}", d), fmt::format("{}", a)},
          fmt::format("{}", ping), own, team};
}

Color32 team_colour(std::uint8_t team) {
  // Team 0 is red and every other number is green.
  return team == 0 ? Color32::from_rgb(255, 90, 72) : Color32::from_rgb(60, 220, 60);
}

}  // namespace

std::string write_hud_art(const std::filesystem::path& root) {
  const std::pair<const char*, bv_assets::image::Image> pictures[] = {
      {"ui/hud/radar_base.png", radar_base()},     {"ui/hud/lagicon.png", lag_icon()},
      {"ui/icons/lives.png", tank_icon()},         {"ui/icons/brainicon.png", brain_icon()},
      {"ui/icons/reddot.png", dot(1.0f, 0.35f, 0.3f)}, {"ui/icons/greendot.png", dot(0.3f, 0.9f, 0.3f)},
      {"ui/icons/bluedot.png", dot(0.3f, 0.5f, 1.0f)},
  };
  for (const auto& [path, image] : pictures) {
    const auto file = root / path;
    // Runs for each file, so it also meets folders that an earlier round made. The first failure
    // ends the loop and leaves the files already written in place.
    if (auto made = bv_base::user_file::create_folder(file.parent_path(), 0755); !made) return made.error();
    auto png = bv_assets::image::encode_png(image);
    if (!png) return png.error();
    if (auto w = bv_base::user_file::write_atomic(file, std::string(png->begin(), png->end()),
                                                  bv_base::user_file::kSharedFile);
        !w) {
      return w.error();
    }
  }
  return {};
}

hud::HudView team_game(Vec2 size) {
  hud::HudView v;
  hud::PlayerList list;
  list.kda = true;
  list.ping = true;
  list.teams = {{"Red team", "58", std::nullopt, std::nullopt, false, 0}, {"Green team", "47", std::nullopt, std::nullopt, false, 1}};
  // Has to hold 16 entries for the loop below. It mixes a name that begins another one (Bob,
  // Bobby), over-long and wide names, control characters and multi-byte UTF-8.
  const char* names[] = {"Ann", "Bob", "Bobby", "Commander Maximilian of the Very Long Name", "Dora", "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
                         "\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7\xEF\xBC\xB7",
                         "Fritz\x01\x1b[31m", "Gus", "Hana", "Ivo", "Jo", "Kai", "Lena", "Mo", "Zo\xC3\xAB"};
  // Scores fall from 24 to 9, so the rows are already in order. The last player, i = 15, gets 5, 5
  // and 3 for the three counts, a ping of 155 and team 1.
  for (int i = 0; i < 16; ++i) {
    list.players.push_back(player(names[i], 24 - i, 12 - i / 2, i / 3, i % 4, 20 + 9 * i, static_cast<std::uint8_t>(i % 2), i == 0));
  }
  v.scoreboard = list;
  for (const auto& p : list.players) v.highlights.push_back({p.name, team_colour(p.team)});

  v.clock = "04:07";
  v.vote = hud::VotePrompt{"Vote: change map to Canyon Run?", "Press F1 for yes, F2 for no  (6 yes, 2 no, 21 s)"};
  v.center_print = "<b>Red team</b> has taken the <c2>green flag</c2>! Bring it home before the other team can take it back.";
  v.bottom_print = "Respawn in 3 seconds";
  v.chat = {
      {"Server: Welcome to the Saturday arena. Be nice.", 1.0f, 5.0f, false},
      {"Ann: Bob, Bobby, cover the bridge please", 1.0f, 4.0f, false},
      {"[Team] Dora: flag carrier at the north ridge", 1.0f, 3.0f, true},
      {"Bob was destroyed by Kai", 1.0f, 2.0f, false},
      {"Zo\xC3\xAB: gg", 0.5f, 1.0f, false},
  };
  v.chat_input = "on my way, hold the bridge until the green team runs out of";
  v.team_chat = true;
  v.time_ms = 2000;  // the caret is on

  // Tanks ahead of the player: a close group whose tags overlap, one far away, one fading out.
  const float w = size.x, h = size.y;
  // Positions are fractions of `size`, so the group keeps its layout on other screens. At 1280 x
  // 720 Bob's tag sits at (665.6, 432) and Bobby's about 51 points to the right.
  v.tags = {
      {"Bob", {0.52f * w, 0.60f * h}, team_colour(1), 1.0f, 40.0f},
      {"Bobby", {0.56f * w, 0.61f * h}, team_colour(0), 1.0f, 42.0f},
      {"Kai", {0.595f * w, 0.625f * h}, team_colour(0), 1.0f, 45.0f},
      {"Dora", {0.72f * w, 0.50f * h}, team_colour(0), 0.8f, 160.0f},
      {"Commander Maximilian", {0.42f * w, 0.50f * h}, team_colour(1), 0.45f, 320.0f},
      {"Hidden", {0.40f * w, 0.40f * h}, team_colour(0), 0.0f, 520.0f},
  };
  v.blips = std::vector<hud::Blip>{};
  // Lays the blips on a spiral, 0.7 radians and 19 units further each time, from 30 out to 296, so
  // they cover many directions and distances.
  for (int i = 0; i < 15; ++i) {
    const float angle = 0.7f * static_cast<float>(i), dist = 30.0f + 19.0f * static_cast<float>(i);
    v.blips->push_back({{dist * std::sin(angle), dist * std::cos(angle)}, team_colour(static_cast<std::uint8_t>(i % 2)), false, true});
  }
  v.blips->push_back({{-60.0f, 90.0f}, bv_gui::kWhite, false, true});                           // a flag
  v.blips->push_back({{120.0f, -40.0f}, Color32::from_rgb(255, 0, 204), true, true});            // a pad
  v.blips->push_back({{-150.0f, -150.0f}, Color32::from_rgb(54, 198, 224), true, false});       // blinking off
  v.heading = 30.0f;
  v.tank = hud::TankStatus{0.62f, 17, "Speedy"};
  return v;
}

hud::HudView solo_game() {
  hud::HudView v;
  v.score = "0012450";
  v.lives = hud::Lives{"x 3", 3};
  v.brains = "7 / 12";
  v.clock = "01:02:03";
  v.center_print = "Level 3: collect every brain before the clock runs out";
  v.blips = std::vector<hud::Blip>{{{40.0f, 80.0f}, Color32::from_rgb(255, 90, 72), false, true},
                                   {{-100.0f, 30.0f}, Color32::from_rgb(255, 0, 204), true, true}};
  v.lagging = true;
  v.tank = hud::TankStatus{0.18f, 145, "Standard"};
  return v;
}

void game_view(bv_gui::Painter& painter, bv_gui::TextureId picture, const Rect& screen) {
  painter.image(picture, screen, {{0.0f, 0.0f}, {1.0f, 1.0f}}, bv_gui::kWhite);
  // The reticle the renderer draws at the screen's centre.
  const Vec2 c = screen.center();
  const bv_gui::Stroke line{2.0f, Color32::from_rgba_unmultiplied(120, 255, 120, 220)};
  painter.circle_stroke(c, 14.0f, line);
  // Each arm runs from 8 to 22 points from the centre, across the circle at 14, and leaves the
  // middle open.
  for (const Vec2 d : {Vec2{1, 0}, Vec2{-1, 0}, Vec2{0, 1}, Vec2{0, -1}}) painter.line_segment(c + d * 8.0f, c + d * 22.0f, line);
}

}  // namespace menu_pictures
