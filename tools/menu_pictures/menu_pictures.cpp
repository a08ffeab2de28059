// Draws every widget of the menu kit on its 1280 x 720 canvas under a headless OpenGL context
// and writes them as PNG files into the folder given on the command line:
//   widgets.png         the kit's surfaces, buttons, choice widgets, text, tables and tabs
//   widgets-dialog.png  the same page under a modal dialog
//   widgets-1.5x.png    the page at 1.5 pixels per point (1920 x 1080)
//   menu-chrome.png     a menu frame on the main menu: backdrop with the mission picture, header
//                       band, logo and name plate, the five tabs and Quit
//   menu-garage.png     the Garage with its tank list, empty preview and ratings
//   menu-message.png    a script message asking a question, over the main menu
//   main-menu.png, loading.png, quit.png, players.png, players-new.png, players-delete.png,
//   tutorial-prompt.png, tutorial.png, help.png, credits.png, campaign.png, campaign-tally.png,
//   high-scores.png, pause.png, results.png, vote.png
//                       the menu screens over the fake backend
//   setup-locate.png, setup-importing.png, setup-report.png
//                       the first-run setup page in its three phases
//   hud.png             the HUD of a 16-player team game over a stand-in game view (1280 x 720)
//   hud-solo.png        the HUD of a solo game on a 1920 x 1080 window at HUD size 1.5
//   browser.png, browser-players.png, browser-empty.png, password.png, masters.png
//                       the server browser with servers, a server's players, no master
//                       server, and its password and master-server dialogs
//   host.png, host-bots.png
//                       the Host tab with its map rotation, and with its bot cards in a team game
//   tables.png          the map, rotation and bot tables side by side
//   custom.png          the Custom game screen in a team game with the map's picture
//   options-display.png, options-graphics.png, options-sound.png, options-controls.png,
//   options-game-data.png, options-mods.png
//                       the Options screen's tabs; the Mods tab with a restart pending
// Exits with 1 and a message when the context cannot be made, a picture cannot be written or
// comes out blank (a single colour).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bv_base/user_file.hpp"
#include "bv_gui/context.hpp"
#include "bv_gui/gl_renderer.hpp"
#include "bv_menu/art.hpp"
#include "bv_menu/context_port.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/screens/gfx.hpp"
#include "bv_menu/screens/setup.hpp"
#include "bv_menu/screens/selectors.hpp"
#include "bv_menu/testing/fake_backend.hpp"
#include "bv_menu/theme.hpp"
#include "bv_render/gpu.hpp"
#include "bv_render/testing/review.hpp"
#include "hud_scene.hpp"

namespace {

using namespace bv_menu::screens::gfx;
namespace gpu = bv_render::gpu;

constexpr Rect kScreen{{0, 0}, {1280, 720}};

// A picture of the program's own: a sky-to-ground gradient with a sun and stripes, so cropping,
// fitting and the blur show.
bv_assets::image::Image scene_picture(std::uint32_t w, std::uint32_t h) {
  auto img = *bv_assets::image::Image::blank(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // Runs from 0 at the top to just below 1, with the horizon at 0.62. Over that range each
      // colour formula stays between 0 and 255, so the casts to bytes further down need no clamp.
      const float t = static_cast<float>(y) / static_cast<float>(h);
      const bool ground = t > 0.62f;
      float r = ground ? 70 + 40 * t : 90 + 100 * t, g = ground ? 90 + 30 * t : 130 + 80 * t,
            b = ground ? 50 : 200 - 40 * t;
      const float dx = static_cast<float>(x) - 0.7f * static_cast<float>(w), dy = static_cast<float>(y) - 0.3f * static_cast<float>(h);
      // The radius is a tenth of the width, whatever the height, so the sun is a true circle: 64
      // pixels for a picture 640 wide. One `if` governs all three assignments, joined by commas.
      if (dx * dx + dy * dy < 0.01f * static_cast<float>(w * w)) r = 250, g = 220, b = 120;
      // Darkens every other 16-pixel square of the ground by a fifth, like a chessboard.
      // Stretching or blurring the picture shows in these squares first.
      if (ground && (x / 16 + y / 16) % 2 == 0) r *= 0.8f, g *= 0.8f, b *= 0.8f;
      img.at(x, y, 0) = static_cast<std::uint8_t>(r);
      img.at(x, y, 1) = static_cast<std::uint8_t>(g);
      img.at(x, y, 2) = static_cast<std::uint8_t>(b);
      img.at(x, y, 3) = 255;
    }
  }
  return img;
}

// The widget test page with the values its widgets show. The values live here and not in draw()
// because one page is drawn again for several pictures. main() fills the struct by position, so
// the three textures must stay first and in this order.
struct Page {
  bv_menu::GuiTexture wide;
  bv_menu::GuiTexture small;
  bv_menu::GuiTexture backdrop;  // `wide` blurred for the backdrop
  float slider = 0.62f;
  float hud = 0.75f;
  bool sound = true;
  bool music = false;

  // Lays out and draws the whole page anew on every pass. Positions are fixed points on the 1280 x
  // 720 canvas, and the strings given first to many widgets are their ids, not their captions.
  void draw(Gfx& g) {
    // Chrome: backdrop, blurred picture, vignette, header band, logo and name plate.
    g.backdrop(kScreen);
    g.backdrop_picture(kScreen, bv_menu::texture_id(backdrop), 1.6f);
    g.vignette(kScreen);
    g.header_band({{0, 0}, {1280, 124}});
    g.top_logo("Commander Maximilian of the Very Long Name", "Heavy tank");
    const float ex = 380;
    g.plate_button("tab-play", {{ex, 50}, {ex + 130, 96}}, "Play", 26, kButtonNormal | kButtonSelected);
    g.plate_button("tab-options", {{ex + 140, 50}, {ex + 270, 96}}, "Options", 26, kButtonNormal);
    g.plate_button("quit", {{1140, 50}, {1250, 96}}, "Quit", 26, kButtonNormal);

    // Left panel: buttons, arrows and choice widgets.
    const Rect left = g.steel_panel({{24, 150}, {624, 700}}, 20);
    // A running cursor: each row is placed at `y`, which then moves down by the row's height and a
    // gap. The 50-point buttons are followed by a step of 62, leaving 12 between the rows.
    // Changing one step shifts everything below it in this panel, and the pointer position in
    // main() relies on the button row.
    float y = left.min.y;
    g.caption("BUTTONS", left.min.x, y);
    y += 30;
    g.plate_button("b-normal", {{left.min.x, y}, {left.min.x + 130, y + 50}}, "Normal", 26, kButtonNormal);
    g.plate_button("b-hover", {{left.min.x + 140, y}, {left.min.x + 270, y + 50}}, "Hover", 26, kButtonNormal);
    g.plate_button("b-primary", {{left.min.x + 280, y}, {left.min.x + 410, y + 50}}, "Start", 26, kButtonPrimaryEnabled);
    g.plate_button("b-off", {{left.min.x + 420, y}, {left.min.x + 560, y + 50}}, "Disabled", 26, 0);
    y += 62;
    g.arrow("a", {{left.min.x, y}, {left.min.x + 40, y + 40}}, true);
    g.arrow("a", {{left.min.x + 50, y}, {left.min.x + 90, y + 40}}, false);
    g.selector("sel", {{left.min.x + 110, y}, {left.min.x + 410, y + 40}}, "1280 x 720", true);
    g.plate_button("small", {{left.min.x + 430, y + 4}, {left.min.x + 519, y + 36}}, "Small", 20, kButtonNormal);
    y += 54;
    g.caption("CHOICES", left.min.x, y);
    y += 30;
    g.checkbox("sound", {{left.min.x, y}, {left.min.x + 200, y + 36}}, sound);
    g.checkbox("music", {{left.min.x + 220, y}, {left.min.x + 420, y + 36}}, music);
    y += 46;
    const std::string_view detail[] = {"Low", "Medium", "High"};
    g.segmented("detail", {{left.min.x, y}, {left.min.x + 400, y + 40}}, detail, 1);
    y += 52;
    g.label("Speed", left.min.x, y + 8, 22, kLabelColour, kLeftMiddle);
    g.spec_bar({{left.min.x + 100, y}, {left.min.x + 400, y + 16}}, 0.5f);
    y += 26;
    g.label("Armor", left.min.x, y + 8, 22, kLabelColour, kLeftMiddle);
    g.spec_bar({{left.min.x + 100, y}, {left.min.x + 400, y + 16}}, 0.9f);
    y += 34;
    g.slider_pct("Master", {{left.min.x, y}, {left.min.x + 380, y + 30}}, slider, 0, 100);
    y += 40;
    g.slider_pct("hudsize", {{left.min.x, y}, {left.min.x + 380, y + 30}}, hud, 50, 150);
    y += 44;
    g.text_field({{left.min.x, y}, {left.min.x + 270, y + 48}}, "localhost");
    g.text_field({{left.min.x + 290, y}, {left.min.x + 560, y + 48}}, "secret", true);
    y += 60;
    g.text_fit("A server name far too long for the room it is given here", left.min.x, y + 10, 22, 300, kTextColour);
    g.chat_badge(left.min.x + 530, y + 10, 40);

    // Right panel: sub-tabs, a table with a header, pictures and a paragraph.
    const Rect panel{{650, 200}, {1256, 700}};
    const Rect right = g.steel_panel(panel, 16);
    const std::string_view tabs[] = {"Join", "Host", "Masters"};
    // Takes the outer panel rectangle, while the table and pictures below are laid out in the
    // inner one that steel_panel returned.
    g.subtabs("otab", tabs, 1, panel);
    const HeaderColumn head[] = {{16, "Server"}, {300, "Map"}, {470, "Ping"}};
    // Returns the area left under the column titles. The table goes into it, and its lower edge
    // sets where the pictures start.
    const Rect body = g.header({right.min, {right.max.x, right.min.y + 250}}, head);
    std::vector<Row> rows;
    // Twenty rows are more than the 250 points of header and body can show. The x offsets 16, 300
    // and 470 repeat those in `head`, and both places must change together to keep the columns
    // under their titles. Every third row has a two-line map cell and every fourth a dimmed ping.
    for (int i = 0; i < 20; ++i) {
      rows.push_back({{fmt::format("Server number {} with a long name", i + 1), 16, kTextColour},
                      {i % 3 == 0 ? std::string("Canyon\n4 / 16 players") : std::string("Ridge"), 300, kAccent},
                      {fmt::format("{}", 20 + 7 * i), 470, i % 4 == 0 ? kDimColour : kTextColour}});
    }
    g.table_sized("servers", body, rows, 40, 22, 2);
    const float py = body.max.y + 12;
    g.bezel_picture(small, right.min.x, py, 240, 140);
    picture(g, bv_menu::texture_id(wide), {{right.min.x + 250, py}, {right.min.x + 430, py + 110}}, 1.6f);
    // No texture is given here, so this slot shows what the picture widget draws without one.
    picture(g, std::nullopt, {{right.min.x + 440, py}, {right.min.x + 570, py + 110}}, 1.0f);
    g.paragraph({{right.min.x + 250, py + 118}, {right.max.x, right.max.y}},
                "Wrapped text: words that do not fit move to the next line.\nA second paragraph.", kTextColour, 18);
  }
};

// Turns a finished frame into a PNG file. It only refers to the device and the renderer, which
// must outlive it. The renderer keeps its textures from one picture to the next, so a frame can
// use glyphs and images uploaded for an earlier one.
struct Output {
  std::filesystem::path folder;
  gpu::Device& device;
  bv_gui::GlRenderer& renderer;

  // Paints the frame into a fresh off-screen target, reads the pixels back and writes them,
  // returning an error text that is empty on success. `width` and `height` are pixels and have to
  // equal the canvas in points times the frame's pixels per point, as 1280 x 1.5 = 1920.
  std::string write(const std::string& name, const bv_gui::FullOutput& out, std::uint32_t width, std::uint32_t height) {
    auto target = gpu::render_target(device, "menu picture", width, height, gpu::TextureFormat::rgba8_unorm);
    if (!target) return target.error();
    {
      // The inner block destroys the render pass before the pixels are read back below.
      auto pass = device.begin_render_pass(*target, gpu::ClearColor{0, 0, 0, 1});
      if (!pass) return pass.error();
      if (auto painted = renderer.paint_output(out, width, height); !painted) return painted.error();
    }
    auto rgba = gpu::read_rgba(device, *target, width, height);
    if (!rgba) return rgba.error();
    return bv_render::testing::write_review_png(folder, name, std::move(*rgba), width, height);
  }
};

using PassFn = std::function<bv_gui::FullOutput(std::vector<bv_gui::Event>, const std::function<void(bv_gui::Ui&)>&)>;

// A slide picture of the program's own: a numbered target on a field, in the slides' top part.
bv_assets::image::Image slide_picture(std::uint32_t number) {
  auto img = scene_picture(512, 512);
  // The target moves 30 pixels to the right with each slide, from 170 for slide 1 to 380 for slide
  // 8, so the slides can be told apart. With its radius of 70 it reaches 450 at most, inside the
  // 512 pixels.
  const float cx = 140.0f + 30.0f * static_cast<float>(number), cy = 230.0f;
  for (std::uint32_t y = 0; y < 512; ++y) {
    for (std::uint32_t x = 0; x < 512; ++x) {
      const float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
      // Cuts the disc into five rings 14 pixels wide and paints the even ones: 0 to 14, 28 to 42
      // and 56 to 70. The scene shows through between them.
      if (d < 70.0f && static_cast<int>(d / 14.0f) % 2 == 0) {
        img.at(x, y, 0) = 220, img.at(x, y, 1) = 60, img.at(x, y, 2) = 50;
      }
    }
  }
  return img;
}

// The menu screens and the setup page over the fake backend, one picture each. The frames
// before each picture let fades and the fonts settle.
std::string screens(Output& output, const PassFn& pass, bv_menu::testing::FakeBackend& backend,
                    bv_menu::ContextPort& port) {
  using bv_menu::MenuState;
  using bv_menu::Screen;
  namespace backend_ns = bv_menu::backend;
  // The backend is filled bit by bit between the pictures, and each picture shows its state at
  // that moment. Moving a block changes the pictures around it. What is not reset here is still
  // set when online_pictures() and custom_and_options() use the same backend.
  backend.solo.level = 4;
  backend.solo.title = "Canyon Crossing";
  backend.pictures[{backend_ns::Art::SlideBackdrop{}}] = port.load_texture("slide-backdrop", scene_picture(512, 512), {});
  // Slides are numbered from 1, both as keys and in the drawn target's position.
  for (std::uint32_t n = 1; n <= 8; ++n) {
    backend.pictures[{backend_ns::Art::Slide{n}}] = port.load_texture(fmt::format("slide-{}", n), slide_picture(n), {});
  }
  backend.player_list = {{"Ace", "1.84", "12,480", "48,200"},
                         {"Rookie Rita", "0.62", "1,150", "3,900"},
                         {"Major Tom", "1.12", "6,002", "21,750"}};
  backend.current = "Ace";
  backend.update = "v0.5.0";
  backend.version_text = "OpenBV 0.4.3";
  backend.load = backend_ns::Loading{"Canyon Crossing", "Loading the terrain", 0.42f};
  // Zoom has an empty key list, so the list also contains an action with no key bound to it.
  backend.bindings = {{"Forward", {"W"}},       {"Reverse", {"S"}},        {"Turn left", {"A"}},
                      {"Turn right", {"D"}},     {"Fire", {"Mouse left"}}, {"Jump", {"Space"}},
                      {"Scores", {"Tab"}},       {"Chat", {"T"}},          {"Team chat", {"Y"}},
                      {"Screenshot", {"F12"}},   {"Pause", {"Escape"}},     {"Zoom", {}}};
  // Read from a real file, unlike the made-up values around it. A file that cannot be opened
  // yields no characters, so the one check for empty text below covers both a missing and an empty
  // file.
  std::ifstream credits_file(BV_CREDITS_FILE, std::ios::binary);
  backend.credits_text.assign(std::istreambuf_iterator<char>(credits_file), std::istreambuf_iterator<char>());
  if (backend.credits_text.empty()) return fmt::format("cannot read {}", BV_CREDITS_FILE);
  // Runs `frames` passes and writes only the last. With 2, one pass settles the page and the
  // second becomes the picture. `last` goes to the written pass alone, so its events cannot affect
  // the settling ones.
  const auto shot = [&](const std::string& name, MenuState& state, int frames,
                        std::vector<bv_gui::Event> last = {}) -> std::string {
    for (int i = 1; i < frames; ++i) {
      // Textures made in the frames before the picture (glyphs, pictures) are uploaded too.
      const bv_gui::FullOutput before = pass({}, [&](bv_gui::Ui& ui) { state.ui(ui.ctx(), backend); });
      // These frames are never painted, so their texture changes have to be uploaded by hand.
      // Dropping them would leave the written frame pointing at glyphs or pictures the renderer
      // never received.
      if (auto set = output.renderer.set_textures(before.textures_delta); !set) return set.error();
    }
    return output.write(name, pass(std::move(last), [&](bv_gui::Ui& ui) { state.ui(ui.ctx(), backend); }), 1280, 720);
  };
  // Hides the widget page of the same name for the rest of this function.
  struct Page {
    const char* name;
    std::vector<Screen> stack;
    int frames;  // the tutorial's first slide fades in over several
  };
  // The tutorial gets 5 frames. The clock moves 0.1 s per pass, so its picture is taken 0.4 s
  // after its first frame, against 0.1 s for the pages with 2.
  const Page pages[] = {
      {"main-menu.png", {Screen::MainMenu}, 2},
      {"loading.png", {Screen::Loading}, 2},
      {"quit.png", {Screen::MainMenu, Screen::QuitConfirm}, 2},
      {"tutorial-prompt.png", {Screen::TutorialPrompt}, 2},
      {"tutorial.png", {Screen::MainMenu, Screen::Tutorial}, 5},
      {"help.png", {Screen::MainMenu, Screen::Help}, 2},
      {"credits.png", {Screen::MainMenu, Screen::Credits}, 2},
  };
  for (const Page& page : pages) {
    // Each page gets a new state, so nothing carries over from the page before. The first screen
    // is the base and the others are opened over it, as the quit question is over the main menu.
    // `stack` must not be empty, because front() needs an element.
    MenuState state = MenuState::at(page.stack.front());
    for (std::size_t i = 1; i < page.stack.size(); ++i) state.open(page.stack[i]);
    if (auto e = shot(page.name, state, page.frames); !e.empty()) return e;
  }
  // One state serves all three player pictures. The new-player name and the notice are cleared
  // before the delete question is set, or they would still be there in the third picture.
  MenuState players = MenuState::at(Screen::PlayerSelect);
  if (auto e = shot("players.png", players, 2); !e.empty()) return e;
  players.new_player = "Sergeant";
  players.notice = "A player named \"Sergeant\" already exists.";
  if (auto e = shot("players-new.png", players, 2); !e.empty()) return e;
  players.new_player.reset();
  players.notice.reset();
  players.delete_player = "Rookie Rita";
  if (auto e = shot("players-delete.png", players, 2); !e.empty()) return e;

  // The campaign list with five levels open, the running campaign with its finished tally,
  // and the high scores with the last run highlighted.
  backend.pictures[{backend_ns::Art::Mission{"canyon"}}] = port.load_texture("mission-canyon", scene_picture(640, 360), {});
  const char* titles[] = {"Proving Ground", "Canyon Crossing", "Dust Bowl", "Canyon Crossing", "Iron Ridge",
                          "Canyon Crossing", "Frozen Lake", "Fortress"};
  for (std::uint32_t n = 1; n <= 8; ++n) {
    // Levels 2, 4 and 6 share the title Canyon Crossing and count as its first, second and third
    // appearance. Every other level gets 1.
    const std::uint32_t repeat = n == 2 ? 1 : n == 4 ? 2 : n == 6 ? 3 : 1;
    // Even levels use the mission id "canyon" and odd ones m1, m3 and so on. The last value opens
    // levels 1 to 5 and leaves 6 to 8 closed.
    backend.solo.levels.push_back({n % 2 == 0 ? "canyon" : fmt::format("m{}", n), titles[n - 1],
                                   n == 8 ? "Boss" : "Arena",
                                   "Cross the canyon and take the <b>brains</b> from the bunker on the far rim. "
                                   "Bots guard the bridge; the boss waits at the bunker.",
                                   n, repeat, n <= 5});
  }
  MenuState campaign = MenuState::at(Screen::MainMenu);
  campaign.open(Screen::Solo);
  campaign.solo_level = 4;
  if (auto e = shot("campaign.png", campaign, 2); !e.empty()) return e;
  backend.solo.running = true;
  backend.solo.mission = "canyon";
  // Index 3 is level 4, since the list was filled from level 1 upwards. That agrees with the
  // solo.level of 4 set at the top.
  backend.solo.briefing = backend.solo.levels[3].briefing;
  backend.solo.score = 12840;
  backend.solo.lives = 3;
  backend_ns::SoloTally tally;
  tally.start_score = 9000;
  tally.start_lives = 3;
  tally.unit_points = {100, 250, 500, 1000};
  tally.survival_bonus = 1500;
  tally.completion_bonus = 500;
  tally.brains_total = 3;
  // In the first eight steps the score grows by the unit points: two bronze at 100 take 9000 to
  // 9200, one gold at 500 to 9700 and one brain at 1000 to 10700. The last step ends on 12840, the
  // same number as solo.score.
  tally.steps = {{9000, 200, 3, 0, backend_ns::TallyKind::Bronze}, {9000, 200, 3, 1, backend_ns::TallyKind::Bronze},
                 {9100, 200, 3, 2, backend_ns::TallyKind::Bronze}, {9200, 200, 3, 2, backend_ns::TallyKind::Bronze},
                 {9200, 200, 3, 1, backend_ns::TallyKind::Gold},   {9700, 200, 3, 2, backend_ns::TallyKind::Gold},
                 {9700, 200, 3, 1, backend_ns::TallyKind::Brain},  {10700, 200, 3, 2, backend_ns::TallyKind::Brain},
                 {10840, 200, 3, 3, backend_ns::TallyKind::Bronze}, {12340, 200, 4, 6, backend_ns::TallyKind::Bronze},
                 {12840, -1, 4, 5, backend_ns::TallyKind::Bronze}};
  tally.steps[8].score = 10840 - 340;  // the survival row's own step
  backend.solo.tally = tally;
  // The step position equals the number of steps, one past the last, so the tally shows as
  // finished. The scores 9000 and 12840 repeat tally.start_score and solo.score and have to change
  // with them.
  campaign.tally_anim = bv_menu::TallyAnim{9000, 12840, tally.steps.size(), backend.solo.level, 0.0, 0, true};
  if (auto e = shot("campaign-tally.png", campaign, 2); !e.empty()) return e;
  // Ends the made-up run, so the high scores and the later pictures are not drawn as if a campaign
  // were still going.
  backend.solo.running = false;
  backend.solo.tally.reset();
  // Listed from the highest score to the lowest. The optional second value is missing in three of
  // the five rows and one score is negative, so the table is drawn with both kinds of each.
  backend.scores = {{"Ace", std::nullopt, 48200, 12}, {"Major Tom", 4u, 21750, 9},
                    {"Ace", 10u, 18420, 12},          {"Rookie Rita", std::nullopt, 3900, 3},
                    {"Sergeant", std::nullopt, -150, 1}};
  backend.last_rank = 2;
  MenuState scores = MenuState::at(Screen::MainMenu);
  scores.open(Screen::Solo);
  scores.open(Screen::HighScores);
  if (auto e = shot("high-scores.png", scores, 2); !e.empty()) return e;

  // The menus over a running game: pause with voting allowed, a team round's results while
  // the next map loads, and the map vote.
  backend.vote_allowed = true;
  MenuState paused = MenuState::pause();
  if (auto e = shot("pause.png", paused, 2); !e.empty()) return e;
  backend_ns::RoundResults round;
  round.subtitle = "Canyon Crossing";
  round.kda = true;
  round.loading = 0.456f;
  round.teams = {{"Green", 42, 0, 0, 0, false, 1}, {"Blue", 37, 0, 0, 0, false, 2}};
  const char* names[] = {"Ace", "Major Tom", "Rookie Rita", "Sergeant", "Bot Hammer", "Bot Anvil", "Bot Flint", "Bot Slate"};
  // Scores fall from 18 to 4 and the first count from 9 to 2. `i` is unsigned, so 9 - i would wrap
  // round with more than ten names, while the score is computed signed. The last value alternates
  // between 1 and 2, the numbers given to the two teams above, and the first row is the player's
  // own.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    round.rows.push_back({names[i], 18 - 2 * static_cast<std::int64_t>(i), static_cast<std::uint32_t>(9 - i),
                          static_cast<std::uint32_t>(2 + i % 3), static_cast<std::uint32_t>(i % 4), i == 0,
                          static_cast<std::int8_t>(1 + i % 2)});
  }
  backend.results = round;
  MenuState results = MenuState::at(Screen::Results);
  if (auto e = shot("results.png", results, 2); !e.empty()) return e;
  backend.maps_to_vote = {{"bv1_1", "Proving Ground"}, {"bv1_5", "Canyon Crossing"}, {"bv2_3", "Dust Bowl"},
                          {"bv3_2", "Iron Ridge"}};
  MenuState vote = MenuState::at(Screen::VoteMap);
  vote.selected = 1;
  if (auto e = shot("vote.png", vote, 2); !e.empty()) return e;

  using bv_menu::screens::setup::SetupState;
  // The setup page needs no backend, so it has its own helper with a single settling frame. The
  // lambda has no written return type, so both returns must give the same type, std::string.
  const auto setup_shot = [&](const std::string& name, SetupState& state) {
    const bv_gui::FullOutput before = pass({}, [&](bv_gui::Ui& ui) { state.ui(ui.ctx()); });
    if (auto set = output.renderer.set_textures(before.textures_delta); !set) return set.error();
    return output.write(name, pass({}, [&](bv_gui::Ui& ui) { state.ui(ui.ctx()); }), 1280, 720);
  };
  // One state passes through the three phases. An error, then a progress and then a report is set,
  // and each is cleared before the next, so no picture mixes two phases.
  SetupState setup = SetupState::make(false);
  setup.data_dir = "/home/player/.local/share/openbv";
  setup.path = "/home/player/.wine/drive_c/Program Files (x86)/Hollowmere/Brimvale/game/data";
  setup.error = "/home/player/.wine/drive_c/Program Files (x86)/Hollowmere/Brimvale/game/data: no \"game\" folder here";
  if (auto e = setup_shot("setup-locate.png", setup); !e.empty()) return e;
  setup.error.reset();
  // 187 of 423 files is a little under half. The report below uses the same total: 421 imported
  // and 2 skipped.
  setup.progress = bv_menu::screens::setup::SetupProgress{"Converting missions", "missions/bv2_3.ron", 187, 423};
  if (auto e = setup_shot("setup-importing.png", setup); !e.empty()) return e;
  setup.progress.reset();
  setup.report = bv_menu::screens::setup::SetupReport{
      "Imported 421 of 423 files; 2 were skipped.",
      {"Skipped (2):", "  game/data/sound/extra_horn.wav: unreadable sound",
       "  game/data/shapes/unused_tree.dts: not a shape file", "Lesser quality (1):",
       "  game/data/skies/night.png: converted without its alpha map"},
      "/home/player/.local/share/openbv/logs/import.log",
      true};
  return setup_shot("setup-report.png", setup);
}

// A menu frame of `state` written after two frames that let the fonts and pictures settle (their
// textures uploaded).
std::string settled_shot(Output& output, const PassFn& pass, bv_menu::testing::FakeBackend& backend,
                         const std::string& name, bv_menu::MenuState& state) {
  // Two unpainted passes come before the written one, one more than most pages in screens() get.
  // Their texture changes must still reach the renderer, because the third frame uses them without
  // sending them again.
  for (int i = 0; i < 2; ++i) {
    const bv_gui::FullOutput before = pass({}, [&](bv_gui::Ui& ui) { state.ui(ui.ctx(), backend); });
    if (auto set = output.renderer.set_textures(before.textures_delta); !set) return set.error();
  }
  return output.write(name, pass({}, [&](bv_gui::Ui& ui) { state.ui(ui.ctx(), backend); }), 1280, 720);
}

// The server browser over a fake server list, and its dialogs.
std::string online_pictures(Output& output, const PassFn& pass, bv_menu::testing::FakeBackend& backend) {
  using bv_menu::MenuState;
  using bv_menu::Screen;
  namespace backend_ns = bv_menu::backend;
  // Fills in what most of the servers share: 12 places, compatible and dedicated. The exceptions
  // are set by index after the list is built, so reordering the list would hand them to the wrong
  // servers.
  const auto entry = [](std::string name, std::string address, std::string map, std::string mode, std::uint32_t count,
                        std::uint32_t bots, std::uint32_t ping) {
    backend_ns::ServerEntry e;
    e.name = std::move(name);
    e.address = std::move(address);
    e.map = std::move(map);
    e.mode = std::move(mode);
    e.player_count = count;
    e.max_players = 12;
    e.bots = bots;
    e.ping = ping;
    e.compatible = true;
    e.dedicated = true;
    return e;
  };
  // One comma-separated text. The same two addresses come back as separate entries in the
  // master-server dialog below.
  backend.masters = "master.openbv.example, IP:10.0.0.9:28100";
  backend.recent = {"IP:192.168.1.20:28000", "friends.example:28001"};
  // The third server is full with 12 of 12 and has a long name with a control character in it. The
  // fourth is marked incompatible below and given an older version than the first.
  backend.servers = {entry("Friday Night Tanks", "IP:203.0.113.7:28000", "Canyon Crossing", "Team Flag", 9, 3, 48),
                     entry("Lava Lounge", "IP:198.51.100.4:28000", "Magma Falls", "Deathmatch", 4, 0, 132),
                     entry("Moonbase\x07 with a very long name that keeps going past its column", "IP:198.51.100.9:28000",
                           "Crater Rim", "Deathmatch", 12, 6, 260),
                     entry("Old build", "IP:192.0.2.1:28000", "Blue Lagoon", "King of the Hill", 2, 0, 30)};
  backend.servers[0].players = {{"Ace", 14, backend_ns::Team::Green}, {"Rookie Rita", 9, backend_ns::Team::Blue},
                                {"Major Tom", -1, backend_ns::Team::Green}};
  backend.servers[0].version = "0.4.3";
  backend.servers[1].password = true;
  backend.servers[1].modded = true;
  backend.servers[1].mods = {"hover-tanks", "night-sky"};
  backend.servers[2].dedicated = false;
  backend.servers[3].compatible = false;
  backend.servers[3].version = "0.3.9";
  const auto shot = [&](const std::string& name, MenuState& state) { return settled_shot(output, pass, backend, name, state); };
  // One browser state is used for four pictures. Each dialog is reset before the next is opened,
  // so only one shows at a time.
  MenuState browser = MenuState::at(Screen::MainMenu);
  browser.open(Screen::Online);
  browser.address = "friends.example:28001";
  if (auto e = shot("browser.png", browser); !e.empty()) return e;
  browser.join_toggle = true;
  browser.join_team = backend_ns::Team::Green;
  if (auto e = shot("browser-players.png", browser); !e.empty()) return e;
  // The address is that of servers[1], the entry marked as having a password.
  browser.password_prompt = bv_menu::PasswordPrompt{"IP:198.51.100.4:28000", "hunter2"};
  if (auto e = shot("password.png", browser); !e.empty()) return e;
  browser.password_prompt.reset();
  browser.masters = bv_menu::MastersEdit{{"master.openbv.example", "IP:10.0.0.9:28100", "bad host:x"}, 1, true};
  if (auto e = shot("masters.png", browser); !e.empty()) return e;
  browser.masters.reset();
  // Emptied only after the other browser pictures are written, because those need the list. The
  // new state below starts without the selections and toggles left in `browser`.
  backend.servers.clear();
  backend.masters.clear();
  MenuState empty = MenuState::at(Screen::MainMenu);
  empty.open(Screen::Online);
  if (auto e = shot("browser-empty.png", empty); !e.empty()) return e;

  // Puts a master server back for the Host pictures, after the empty browser cleared the text.
  backend.masters = "master.openbv.example";
  // Later pictures refer to these missions by path, so the paths in the host's rotation, the
  // tables and the Custom game screen should match entries here. The list stays in the backend
  // when this function returns.
  backend.mission_list = {{"missions/bv1_1.ron", "bv1_1", "Green Valley", "Green"},
                          {"missions/bv1_5.ron", "bv1_5", "Canyon Crossing", "Red"},
                          {"missions/bv2_3.ron", "bv2_3", "Blue Lagoon", "Blue"},
                          {"missions/bv3_1.ron", "bv3_1", "Crater Rim", "Moon"},
                          {"missions/arena.ron", "arena", "The Arena", "Special"}};
  MenuState host = MenuState::at(Screen::MainMenu);
  host.open(Screen::Online);
  host.online_tab = 1;
  if (auto e = shot("host.png", host); !e.empty()) return e;
  // host.host is dereferenced only after host.png has been drawn, and nothing in this function
  // creates it. Keep that picture ahead of these lines.
  host.host->rotation = {"missions/bv1_5.ron", "missions/bv3_1.ron", "missions/bv1_1.ron"};
  host.host->rotation_random = true;
  host.host->game.mode = 1;
  // Needs at least two bots in the game's starting list, as does the matching line for the Custom
  // game screen.
  host.host->game.bots[1].team = backend_ns::Team::Blue;
  host.host->game.bots.push_back({"A very long bot name that does not fit [Bot]", backend_ns::BotSkill::Gold, 2,
                                  backend_ns::Team::Green});
  host.host_toggle = true;
  host.focus = 1;
  if (auto e = shot("host-bots.png", host); !e.empty()) return e;

  // The tables are drawn straight onto the canvas with no menu state behind them, so the game and
  // the rotation they show are local values. Both passes use the same ones.
  backend_ns::CustomGame game;
  game.bots = {{"Hum [Bot]", backend_ns::BotSkill::Bronze, 0, backend_ns::Team::Auto},
               {"Vov [Bot]", backend_ns::BotSkill::Silver, 1, backend_ns::Team::Green},
               {"Mal [Bot]", backend_ns::BotSkill::Gold, 7, backend_ns::Team::Blue}};
  std::vector<std::string> rotation{"missions/bv2_3.ron", "missions/bv1_1.ron"};
  // Copies the first three tanks, so the fake backend has to hold at least three. With fewer, the
  // end of the range would lie past the list.
  const std::vector<backend_ns::TankInfo> tanks(backend.tank_list.begin(), backend.tank_list.begin() + 3);
  const std::vector<std::string> names = backend.bot_names();
  const auto tables = [&](bv_gui::Ui& ui) {
    bv_menu::screens::gfx::Gfx g(ui, kScreen, kScreen);
    g.backdrop(kScreen);
    namespace sel = bv_menu::screens::selectors;
    sel::map_table(g, "maps", {{20, 40}, {420, 330}}, backend.mission_list, "missions/bv1_5.ron");
    sel::rotation_table(g, "rotation", {{440, 40}, {860, 330}}, backend.mission_list, rotation);
    sel::bot_table(g, game, tanks, names, 10, true, {{20, 390}, {860, 700}});
    sel::health_packs_selector(g, backend, "health", {{880, 40}, {1260, 78}});
  };
  const bv_gui::FullOutput before = pass({}, tables);
  if (auto set = output.renderer.set_textures(before.textures_delta); !set) return set.error();
  return output.write("tables.png", pass({}, tables), 1280, 720);
}

// The Custom game screen and every tab of the Options screen over the fake backend (whose map
// list the host pictures filled).
std::string custom_and_options(Output& output, const PassFn& pass, bv_menu::testing::FakeBackend& backend) {
  using bv_menu::MenuState;
  using bv_menu::Screen;
  namespace backend_ns = bv_menu::backend;
  const auto shot = [&](const std::string& name, MenuState& state) { return settled_shot(output, pass, backend, name, state); };
  MenuState custom = MenuState::at(Screen::MainMenu);
  custom.open(Screen::CustomGame);
  // An extra pass straight after the screen is opened. custom.custom is dereferenced just below,
  // and nothing in this function fills it, so the screen has to run once first. Its textures are
  // uploaded like those of any unpainted frame.
  const bv_gui::FullOutput first = pass({}, [&](bv_gui::Ui& ui) { custom.ui(ui.ctx(), backend); });
  if (auto set = output.renderer.set_textures(first.textures_delta); !set) return set.error();
  custom.custom->mission = "missions/bv1_5.ron";
  custom.custom->mode = 1;
  custom.custom->player_team = backend_ns::Team::Blue;
  custom.custom->bots[1].team = backend_ns::Team::Green;
  custom.custom->bots.push_back({"A very long bot name that does not fit [Bot]", backend_ns::BotSkill::Gold, 2,
                                 backend_ns::Team::Blue});
  if (auto e = shot("custom.png", custom); !e.empty()) return e;

  // A reference into the backend, so each change below is seen by the Options pictures without
  // being stored again. The resolution is also one of the modes listed below and equals the
  // desktop size.
  backend_ns::MenuSettings& s = backend.menu_settings;
  s.resolution = {1920, 1080};
  s.window_mode = bv_base::WindowMode::borderless;
  s.detail_level = 1;
  s.music_volume = 0.45f;
  s.ssao = 2;
  s.max_fps = -1;
  backend.modes = {{2560, 1440}, {1920, 1080}, {1600, 900}, {1280, 720}, {1024, 768}};
  backend.desktop = {1920, 1080};
  backend.data_info = {"/home/player/.wine/drive_c/Program Files (x86)/Hollowmere/Brimvale", "2026-12-01 18:42 UTC",
                       "/home/player/.local/share/openbv/assets"};
  // Takes the description last so the long texts stand at the end of each call. ModEntry wants it
  // before the three flags, so the order changes here. The flags are all plain bools, and swapping
  // two would compile unnoticed.
  const auto entry = [](std::string id, std::string name, std::string version, std::string author, bool enabled,
                        bool gameplay, bool example, std::string description) {
    return backend_ns::ModEntry{std::move(id), std::move(name), std::move(version), std::move(author),
                                std::move(description), enabled, gameplay, example};
  };
  // Night Sky and Hover Tanks are both marked enabled, but the list after the entries names only
  // night-sky. That difference gives the Mods tab its pending restart. The last mod has no author
  // or description and the example has no version, so empty fields are drawn too.
  backend.mods_info = backend_ns::ModsInfo{
      {entry("night-sky", "Night Sky", "1.2", "Rita", true, false, false,
             "Replaces the daytime skies of every map with starry night skies and a pale moon."),
       entry("hover-tanks", "Hover Tanks", "0.9", "Major Tom", true, true, false,
             "Tanks float a little above the ground and slide further when they turn. Everyone in a network "
             "game needs the same version."),
       entry("example", "Example Mod", "", "OpenBV", false, false, true,
             "Shows how a mod is laid out: a manifest and one replaced picture."),
       entry("loud-guns", "Loud Guns", "2.0", "", false, false, false, "")},
      {"night-sky"},
      "/home/player/.local/share/openbv/mods"};
  MenuState options = MenuState::at(Screen::MainMenu);
  options.open(Screen::Settings);
  // Must be the id of one of the mods above, not its display name.
  options.selected_mod = "hover-tanks";
  const std::pair<bv_menu::SettingsTab, const char*> tabs[] = {
      {bv_menu::SettingsTab::Display, "options-display.png"},   {bv_menu::SettingsTab::Graphics, "options-graphics.png"},
      {bv_menu::SettingsTab::Sound, "options-sound.png"},       {bv_menu::SettingsTab::Controls, "options-controls.png"},
      {bv_menu::SettingsTab::GameData, "options-game-data.png"}, {bv_menu::SettingsTab::Mods, "options-mods.png"}};
  // The same state goes through all six tabs, and only settings_tab is changed between the
  // pictures.
  for (const auto& [tab, name] : tabs) {
    options.settings_tab = tab;
    if (auto e = shot(name, options); !e.empty()) return e;
  }
  return {};
}

// Prints to the error stream and returns the exit code, so main() can report and leave in one
// statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "menu_pictures: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program's own name, so 2 means exactly one argument, the folder.
  if (argc != 2) return fail("usage: menu_pictures OUT_FOLDER");
  const std::filesystem::path folder = argv[1];
  if (auto made = bv_base::user_file::create_folder(folder, 0755); !made) return fail(made.error());

  gpu::Instance instance(gpu::InstanceSettings::from_environment());
  auto g = gpu::gpu(nullptr, instance);
  if (!g) return fail(fmt::format("no headless OpenGL 4.5 core device: {}", g.error()));
  // OpenGL calls go to the context current on the thread, so this has to come before the renderer
  // is created and anything is drawn.
  g->device->make_current();
  auto renderer = bv_gui::GlRenderer::create();
  if (!renderer) return fail(renderer.error());

  bv_gui::Context ctx;
  bv_menu::ContextPort port(ctx);
  bv_menu::theme::install_fonts(port);
  // Filled by position: `wide`, `small`, then `backdrop`. The backdrop is the same scene as
  // `wide`, blurred once here before upload and not on each frame.
  Page page{port.load_texture("scene", scene_picture(640, 400), {}), port.load_texture("mission", scene_picture(300, 180), {}),
            port.load_texture("scene backdrop", bv_menu::art::backdrop_blur(scene_picture(640, 400)), {})};
  Output output{folder, *g->device, *renderer};

  // A made-up clock that moves 0.1 s per pass. Fades depend on the number of passes and not on the
  // machine's speed, so the pictures come out alike on each run.
  double time = 0.0;
  float ppp = 1.0f;
  // Runs one whole frame: hand over the input, let `draw` fill a background layer over the canvas,
  // and return the result. It paints nothing. The caller must either write the output or upload
  // its texture changes. `time` and `ppp` are captured by reference, so a new `ppp` applies from
  // the next pass.
  const auto pass = [&](std::vector<bv_gui::Event> events, const std::function<void(bv_gui::Ui&)>& draw) {
    bv_gui::RawInput in;
    in.screen_rect = kScreen;
    in.pixels_per_point = ppp;
    // Adds first and then assigns, so the first pass runs at 0.1 and each later one at a larger
    // time.
    in.time = time += 0.1;
    in.events = std::move(events);
    ctx.begin_pass(std::move(in));
    bv_gui::Ui ui(ctx, bv_gui::LayerId::background(), kScreen, kScreen);
    draw(ui);
    return ctx.end_pass();
  };
  // The fonts take effect from the next pass; the pointer rests on the "Hover" button.
  const auto page_only = [&](bv_gui::Ui& ui) {
    Gfx gfx(ui, kScreen, kScreen);
    page.draw(gfx);
  };
  // In points, and it has to stay inside the b-hover rectangle that Page::draw works out. Moving
  // that row means moving this point too. The same point serves the picture at 1.5 pixels per
  // point.
  const std::vector<bv_gui::Event> hover{bv_gui::event::PointerMoved{{244 + 65, 200 + 25}}};
  // A pass without a picture, run for its textures: the page's images and the first glyphs reach
  // the renderer before anything is painted.
  if (auto r = renderer->set_textures(pass({}, page_only).textures_delta); !r) return fail(r.error());
  if (auto e = output.write("widgets.png", pass(hover, page_only), 1280, 720); !e.empty()) return fail(e);

  const auto with_dialog = [&](bv_gui::Ui& ui) {
    Gfx below(ui, kScreen, kScreen, true);
    page.draw(below);
    // The dialog has a layer of its own in the foreground order, which puts it above the page. It
    // belongs to the same context and so ends up in the same frame.
    bv_gui::Ui top(ui.ctx(), {bv_gui::Order::foreground, bv_gui::Id::of("dialog")}, kScreen, kScreen);
    Gfx dialog(top, kScreen, kScreen);
    const DialogLayout d = dialog.dialog("Delete player", 660, 330);
    dialog.paragraph(d.content, "Delete the player \"Commander\" and all of their scores? This cannot be undone.",
                     kTextColour, 26);
    // The two buttons are 130 wide and centred on 565 and 715, either side of the canvas's middle
    // at 640. They end at 630 and begin at 650, which leaves 20 points between them.
    dialog.plate_button("yes", {{565 - 65, d.button_y - 25}, {565 + 65, d.button_y + 25}}, "Delete", 26,
                        kButtonPrimaryEnabled);
    dialog.plate_button("no", {{715 - 65, d.button_y - 25}, {715 + 65, d.button_y + 25}}, "Cancel", 26, kButtonNormal);
  };
  if (auto e = output.write("widgets-dialog.png", pass({}, with_dialog), 1280, 720); !e.empty()) return fail(e);
  // The canvas on a 1920 x 1080 window: glyphs and the steel grain at 1.5 pixels per point.
  ppp = 1.5f;
  // Only the pixel density and the target size differ from widgets.png. Layout and pointer stay in
  // points, so 1280 x 720 at 1.5 fills 1920 x 1080.
  if (auto e = output.write("widgets-1.5x.png", pass(hover, page_only), 1920, 1080); !e.empty()) return fail(e);

  // Menu frames over a fake backend, without the screens of their own (only the chrome, the
  // Garage and the script-message dialog are the frame's).
  ppp = 1.0f;
  bv_menu::testing::FakeBackend backend;
  backend.solo.mission = "bv1_5";
  // The menu looks pictures up by the kind of art and the mission id, so both keys use the id set
  // as solo.mission. The textures are the widget page's own, shared and not loaded twice.
  backend.pictures[{bv_menu::backend::Art::Mission{"bv1_5"}}] = page.wide;
  backend.pictures[{bv_menu::backend::Art::MissionBackdrop{"bv1_5"}}] = page.backdrop;
  const bv_menu::screens::ScreenFunctions no_screens;
  // Wraps a menu state as a drawing function for `pass`. The result only refers to the state, so
  // the state must still exist when it runs. Here each one is used within the statement that makes
  // it.
  const auto menu_frame = [&](bv_menu::MenuState& state) {
    return [&](bv_gui::Ui& ui) { state.ui(ui.ctx(), backend, no_screens); };
  };
  bv_menu::MenuState main_menu = bv_menu::MenuState::at(bv_menu::Screen::MainMenu);
  if (auto e = output.write("menu-chrome.png", pass({}, menu_frame(main_menu)), 1280, 720); !e.empty()) return fail(e);
  bv_menu::MenuState garage = bv_menu::MenuState::at(bv_menu::Screen::MainMenu);
  garage.open(bv_menu::Screen::Garage);
  backend.tank = 2;
  if (auto e = output.write("menu-garage.png", pass({}, menu_frame(garage)), 1280, 720); !e.empty()) return fail(e);
  // Stays in the backend until it is reset two statements later. Without that reset the message
  // would still be waiting when the screens below are drawn.
  backend.message = bv_menu::backend::ScriptMessage{
      "<b>Mission complete.</b> Move on to the next level now, or stay and look around this one?", true};
  if (auto e = output.write("menu-message.png", pass({}, menu_frame(main_menu)), 1280, 720); !e.empty()) return fail(e);
  backend.message.reset();
  // These three share one backend, and their order matters: screens() fills in players and
  // pictures, online_pictures() adds the mission list, and custom_and_options() uses that list.
  if (auto e = screens(output, pass, backend, port); !e.empty()) return fail(e);
  if (auto e = online_pictures(output, pass, backend); !e.empty()) return fail(e);
  if (auto e = custom_and_options(output, pass, backend); !e.empty()) return fail(e);

  // The HUD over a stand-in game view, in a context of its own as the engine's HUD layer has it.
  const std::filesystem::path art_root = folder / ".hud-art";
  if (auto e = menu_pictures::write_hud_art(art_root); !e.empty()) return fail(e);
  bv_gui::Context hud_ctx;
  bv_menu::ContextPort hud_port(hud_ctx);
  bv_menu::theme::install_fonts(hud_port);
  const bv_menu::GuiTexture view_picture = hud_port.load_texture("game view", scene_picture(960, 540), {});
  bv_menu::hud::HudArt hud_art(art_root);
  const auto hud_pass = [&](std::uint32_t width, std::uint32_t height, float hud_size, const bv_menu::hud::HudView& view) {
    // The scale depends on the window and the HUD size, so the screen in points is the pixel size
    // divided by it. At a scale of 1.5 a 1920 x 1080 window would be 1280 x 720 points.
    const float scale = bv_menu::hud::scaled_pixels_per_point(static_cast<float>(width), static_cast<float>(height), hud_size);
    const Rect screen{{0, 0}, {static_cast<float>(width) / scale, static_cast<float>(height) / scale}};
    bv_gui::RawInput in;
    in.screen_rect = screen;
    in.pixels_per_point = scale;
    return hud_ctx.run(std::move(in), [&](bv_gui::Context& c) {
      // Painted into the background order, so the game picture and the reticle stay underneath the
      // HUD.
      bv_gui::Painter below = c.layer_painter({bv_gui::Order::background, bv_gui::Id::of("game view")});
      menu_pictures::game_view(below, bv_menu::texture_id(view_picture), screen);
      bv_menu::hud::draw(c, view, hud_art);
    });
  };
  // An empty view is enough here: this pass brings the fonts and the game picture to the renderer
  // before the first HUD picture is painted.
  if (auto r = renderer->set_textures(hud_pass(1280, 720, 1.0f, {}).textures_delta); !r) return fail(r.error());
  // The size places the name tags and is meant in points. It suits the pass below as long as its
  // screen is also 1280 x 720 points, that is at a scale of 1.
  const auto team = menu_pictures::team_game({1280, 720});
  if (auto e = output.write("hud.png", hud_pass(1280, 720, 1.0f, team), 1280, 720); !e.empty()) return fail(e);
  if (auto e = output.write("hud-solo.png", hud_pass(1920, 1080, 1.5f, menu_pictures::solo_game()), 1920, 1080);
      !e.empty()) {
    return fail(e);
  }
  // With an error code remove_all reports trouble through it instead of throwing. The code is not
  // read, so a folder that cannot be removed does not fail a run whose pictures are all written.
  std::error_code ignored;
  std::filesystem::remove_all(art_root, ignored);
  std::printf("menu_pictures: wrote the widget pages, menu-chrome.png, menu-garage.png, menu-message.png, the "
              "menu screens, the setup pages, hud.png and hud-solo.png into %s\n", folder.c_str());
  return 0;
}
