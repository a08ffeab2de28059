// The in-game heads-up display: one `HudView` per frame, painted by `draw` inside a pass of the
// HUD's own GUI context over the game view. Name tags over the tanks, the radar with its lag
// icon, the own tank's health, weapon and rounds, the scoreboard, the score, lives, clock, brain
// counter and vote panels, the centre and bottom prints, the chat lines and the chat input box.
//
// The HUD keeps no game state: everything it shows comes in the view, except the picture cache
// `HudArt` that lives as long as the engine's HUD layer. Geometry is in HUD points (see
// `scaled_pixels_per_point`); colours are premultiplied.
//
// Names and messages reach the view from the network: every text is cleaned of control
// characters and cut to a bounded length before it is laid out, and scoreboard names are
// shortened to their column by width, so no name can widen the scoreboard.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_assets/image/image.hpp"
#include "bv_gui/context.hpp"
#include "bv_gui/hud.hpp"
#include "bv_menu/gui_port.hpp"

namespace bv_menu::hud {

using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Vec2;
using bv_gui::hud::RadarView;
using bv_gui::hud::scaled_pixels_per_point;

// The HUD's palette.
inline constexpr Color32 kMainText = Color32::from_rgb(227, 214, 176);
inline constexpr Color32 kLabelText = Color32::from_rgb(180, 170, 138);
inline constexpr Color32 kBrightText = Color32::from_rgb(243, 234, 205);
inline constexpr Color32 kTeamChat = Color32::from_rgb(108, 230, 238);
inline constexpr Color32 kChipText = Color32::from_rgb(29, 27, 16);
inline constexpr Color32 kScoreboardAccent = Color32::from_rgb(91, 99, 48);
inline constexpr Color32 kScoreAccent = Color32::from_rgb(226, 142, 82);
inline constexpr Color32 kGold = Color32::from_rgb(201, 182, 72);
inline constexpr Color32 kTeamChip = Color32::from_rgb(60, 120, 255);
inline constexpr Color32 kPanelFill = Color32::from_rgba_unmultiplied(35, 38, 34, 205);
inline constexpr Color32 kPanelOutline = Color32::from_rgba_premultiplied(61, 66, 57, 204);
inline constexpr Color32 kPlateFill = Color32::from_rgba_premultiplied(19, 21, 18, 165);
inline constexpr Color32 kChatInputFill = Color32::from_rgba_unmultiplied(23, 25, 22, 220);
inline constexpr Color32 kChatInputOutline = Color32::from_rgb(76, 82, 71);
inline constexpr Color32 kBlipBacking = Color32::from_rgba_premultiplied(0, 0, 0, 150);

// The longest chat line, name or cell the HUD lays out, and the longest print, in characters.
inline constexpr std::size_t kMaxLineChars = 256;
inline constexpr std::size_t kMaxPrintChars = 1024;
// The most life icons drawn (the engine shows up to four).
inline constexpr std::uint32_t kMaxLifeIcons = 16;

// A chat or message line.
struct ChatLine {
  std::string text;    // may hold markup tags
  float alpha = 1.0f;  // opacity
  float slot = 0.0f;   // position counted upwards from the chat base; fractional while scrolling
  bool team = false;   // a team message
};

// A player name to colour inside chat lines.
struct Highlight {
  std::string text;
  Color32 colour;
};

// A name over a tank.
struct NameTag {
  std::string text;
  Vec2 pos;            // anchor in physical pixels from the frame's top-left
  Color32 colour;      // team colour
  float alpha = 1.0f;  // distance fade, 0..1
  float depth = 0.0f;  // distance from the camera: nearer tags are placed first and drawn on top
};

// A radar contact.
struct Blip {
  Vec2 offset;           // world x and y of the object minus those of the player's tank
  Color32 colour;
  bool ring = false;     // a ring instead of a dot
  bool visible = true;   // drawn this frame (blinking)
};

// A scoreboard row.
struct ListRow {
  std::string name;
  std::string score;
  std::optional<std::array<std::string, 3>> kda;  // kills, deaths, assists
  std::optional<std::string> ping;
  bool own = false;           // the local player's row
  std::uint8_t team = 0;      // 0 red, 1 green, 2 blue
};

struct PlayerList {
  std::vector<ListRow> teams;    // shown first
  std::vector<ListRow> players;
  bool kda = false;              // K, D and A columns
  bool ping = false;             // Ping column
};

struct VotePrompt {
  std::string title;
  std::string text;
};

struct Lives {
  std::optional<std::string> text;  // shown after the icons
  std::uint32_t count = 0;          // life icons
};

// The player's own tank: how much health it has left, the weapon in hand and its rounds.
struct TankStatus {
  float health = 1.0f;    // share of health left, 0..1
  std::int32_t ammo = 0;  // rounds left of the weapon in hand
  std::string weapon;     // the weapon's name as the player reads it
};

// What the HUD shows in one frame; absent optionals hide their element.
struct HudView {
  std::vector<ChatLine> chat;
  std::vector<Highlight> highlights;
  std::vector<NameTag> tags;
  std::optional<std::string> chat_input;  // the line being typed
  bool team_chat = false;                 // it goes to the team
  std::optional<std::string> center_print;
  std::optional<std::string> bottom_print;
  std::optional<std::string> clock;
  std::optional<std::string> score;
  std::optional<std::string> brains;
  std::optional<std::vector<Blip>> blips;  // the radar shows only when set
  float heading = 0.0f;                    // degrees, for the radar
  RadarView radar;
  std::optional<PlayerList> scoreboard;
  std::optional<VotePrompt> vote;
  std::optional<Lives> lives;
  std::optional<TankStatus> tank;  // bottom right, beside the radar
  std::uint64_t time_ms = 0;  // a running clock for the caret blink
  bool lagging = false;       // the lag icon
};

// HUD pictures by path under the art root, decoded once, and their textures by (path, pixel
// height), made once per height. A picture that is missing or does not decode is remembered as
// absent. The texture cache is emptied when it holds more than 64 entries at an insertion.
class HudArt {
 public:
  explicit HudArt(std::filesystem::path root);

  // The picture at `path` at `pixel_height` (1 to 4096) pixels high: reduced with the Lanczos
  // filter when the picture is taller, else as it is; registered as "bv-hud:{path}:{height}".
  std::optional<GuiTexture> texture(GuiPort& gui, const std::string& path, std::uint32_t pixel_height);
  std::size_t texture_count() const noexcept { return textures_.size(); }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::shared_ptr<const bv_assets::image::Image>> images_;  // null = absent
  std::map<std::pair<std::string, std::uint32_t>, std::optional<GuiTexture>> textures_;
};

// The drawing functions of one `draw` call over the HUD layer.
class Hud {
 public:
  Hud(bv_gui::Context& ctx, HudArt& art);

  const Rect& screen() const noexcept { return screen_; }
  float pixels_per_point() const noexcept { return ppp_; }
  bv_gui::Painter& painter() noexcept { return painter_; }
  bv_gui::Context& ctx() noexcept { return ctx_; }

  // One line, unwrapped (the text is cleaned and cut first).
  bv_gui::Galley galley(std::string_view text, const bv_gui::FontId& font, Color32 colour);
  bv_gui::Galley galley(const bv_gui::LayoutJob& job);
  // Laid-out text with its top-left at `pos` (snapped to pixels), over a drop shadow one point
  // down and right, at an opacity of 0..1.
  void put(const bv_gui::Galley& galley, Vec2 pos, float opacity);
  // One line vertically centred on y, its left end (or its centre) at x; returns where it went.
  Rect text(std::string_view text, const bv_gui::FontId& font, Color32 colour, float x, float y, bool centred);
  // A picture `height` points high at (x, y), keeping its aspect; none when it is missing.
  std::optional<Rect> image(const std::string& path, float x, float y, float height);
  // A panel: cut corners, outline and an accent strip along the top.
  void panel(const Rect& rect, Color32 accent);
  // A plate: cut corners, filled.
  void plate(const Rect& rect, Color32 fill);

 private:
  bv_gui::Context ctx_;
  HudArt& art_;
  bv_gui::Painter painter_;
  Rect screen_;
  float ppp_ = 1.0f;
};

// Paints one frame of the HUD; called inside a pass of the HUD's context.
void draw(bv_gui::Context& ctx, const HudView& view, HudArt& art);

// The name tags: nearest first, moved up out of each other's way, drawn nearest on top.
void names(Hud& hud, const HudView& view);
// Moves each rectangle up until it clears the ones placed before it (at most three moves and
// 2.5 of its heights); absent when it cannot.
std::vector<std::optional<Rect>> place_tags(std::span<const Rect> rects);
// The own tank's panel with its bottom-right corner at `corner`: "Health" over a bar and the
// percentage left, the weapon's name over its rounds. Returns the panel.
Rect tank_status(Hud& hud, const TankStatus& status, Vec2 corner);
// The scoreboard in the left column; returns its bottom edge.
float player_list(Hud& hud, const PlayerList& list);
// A print: wrapped at `wrap_width`, rows centred on (x_min + x_max) / 2, on a plate centred on
// y_centre. Nothing when the text is blank after markup is removed.
void prints(Hud& hud, std::string_view text, float wrap_width, float x_min, float x_max, float y_centre,
            float size);
// The chat lines in the chat area.
void chat_lines(Hud& hud, const HudView& view);
// A chat line in the base colour with the highlighted names, standing as whole words, in
// theirs (the longest match wins; on equal lengths the later highlight).
bv_gui::LayoutJob line_job(std::string_view text, Color32 base, std::span<const Highlight> highlights,
                           const bv_gui::FontId& font);
// A scoreboard name shortened to `max_width` with "..." (at least one character stays).
std::string fit_name(Hud& hud, std::string_view name, const bv_gui::FontId& font, float max_width);

// Markup tags removed (bv_menu::strip_tags), then every control character but the line feed.
std::string strip_markup(std::string_view text);

}  // namespace bv_menu::hud
