/*
 * Gathers what the play screen shows into one view for the painter: clock, chat, counters, radar,
 * name tags, player list and vote. The engine's entry point collects pointers to the client,
 * canvas and simulation, and the builder then fills the view section by section, leaving out those
 * whose source is missing. Nothing is built unless the play screen is the content. Building is not
 * free of effects, since the clock step updates client state and may play a sound.
 */
#include "bv_engine/hud/view.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include <bv_base/convert.hpp>
#include <bv_base/legacy.hpp>
#include <bv_base/text.hpp>
#include <bv_gameplay/client/text.hpp>
#include <bv_gui/hud.hpp>

#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/client/glue.hpp"
#include "bv_engine/engine/engine.hpp"
#include "bv_engine/tick/step.hpp"
#include "bv_engine/hud/vote.hpp"
#include "bv_engine/shell/shell.hpp"

namespace bv_engine::hud {

namespace {

namespace menu = bv_menu::hud;
using bv_assets::math::Vec3;
using bv_gui::Color32;
using bv_gameplay::client::text::clean;

// 0xAABBGGRR, not premultiplied, as the painter's premultiplied colour.
Color32 colour(std::uint32_t abgr) {
  const Color32 c = Color32::from_u32(abgr);
  return Color32::from_rgba_unmultiplied(c.r, c.g, c.b, c.a);
}

// The values are in 0xAABBGGRR order, so the default 0xFF0000FF is red and not blue.
std::uint32_t radar_team_colour(std::int32_t team) {
  switch (team) {
    case 1: return 0xFF00FF00u;
    case 2: return 0xFFFF8000u;
    case 3: return 0xFFFF00C0u;
    default: return 0xFF0000FFu;
  }
}

std::uint32_t tag_team_colour(std::int32_t team) {
  switch (team) {
    case 1: return 0xFF3CDC3Cu;
    case 2: return 0xFFFF9A5Cu;
    case 3: return 0xFFFF6CC8u;
    default: return 0xFF485AFFu;
  }
}

constexpr std::uint32_t kFlagBlip = 0xFFFFFFFFu;
constexpr std::uint32_t kGoalBlip = 0xFFCC00FFu;
constexpr std::uint32_t kAmmoBlip = 0xFFE0C636u;
constexpr std::uint32_t kHealthBlip = 0xFF0000FFu;
// Indexed by team number; the players function clamps larger numbers to the last entry.
constexpr std::array<std::uint32_t, 3> kListTeamColours{0xFF6E80F5u, 0xFF3CDC3Cu, 0xFFFF783Cu};
constexpr std::uint32_t kLocalName = 0xFF3CDC3Cu;
constexpr std::uint32_t kOtherName = 0xFF48B6C9u;
constexpr std::uint64_t kBlinkMs = 300;

// Cuts at the first " [" and trims, so "Ann [X]" gives "Ann". A name without one is only trimmed.
std::string_view before_tag(std::string_view name) {
  const auto tag = name.find(" [");
  return bv_base::text::trim(tag == std::string_view::npos ? name : name.substr(0, tag));
}

// Step of the clock: its visibility from the show-time text, the tick when the shown second
// changes, and the text while it shows.
std::optional<std::string> clock_text(HudSources& s) {
  auto& clock = s.client->clock;
  const std::int32_t seconds = clock.seconds(s.clock_now);
  if (!clock.show_from.empty()) {
    const std::int32_t from = bv_base::legacy::atoi(clock.show_from);
    // With a text of "60" the clock appears once 60 seconds or fewer are shown. A negative number
    // leaves the visibility as it was.
    if (from >= 0) clock.visible = seconds <= from;
  }
  if (!clock.visible) return std::nullopt;
  const auto shown = static_cast<std::uint32_t>(seconds);
  const auto previous = clock.last_shown;
  clock.last_shown = shown;
  // The first second shown has no predecessor and stays silent. Because last_shown is stored
  // before this, further frames within the same second are silent too.
  if (previous && *previous != shown && s.audio) s.audio->play_profile("AudioTickToc", std::nullopt);
  return bv_gui::hud::hud_clock_text(seconds, true, false);
}

void solo_counters(const bv_gameplay::client::hud::SoloHud& solo, menu::HudView& view) {
  if (solo.score_visible) view.score = solo.score_text();
  if (solo.lives_visible) {
    menu::Lives lives;
    if (solo.lives_count_visible) lives.text = solo.lives;
    // The count is of icons that are set, not of the length of the list.
    lives.count = static_cast<std::uint32_t>(std::count(solo.life_icons.begin(), solo.life_icons.end(), true));
    view.lives = std::move(lives);
  }
  if (solo.brains_visible) view.brains = clean(solo.brains);
}

// A blip before its colour is converted and its blinking settled. The position is an offset from
// the own tank along the world's axes; the heading is passed on separately.
struct WorkingBlip {
  float x = 0.0f, y = 0.0f;
  std::uint32_t colour = 0;
  bool ring = false;
  bool blinks = false;
};

std::vector<WorkingBlip> working_blips(const game::GameSim& game, const bv_game::vehicle::Tank& own) {
  const auto& world = game.world;
  std::vector<WorkingBlip> out;
  const auto at = [&](Vec3 p, std::uint32_t c, bool ring, bool blinks) {
    out.push_back({p.x - own.position.x, p.y - own.position.y, c, ring, blinks});
  };
  for (const auto& tank : world.tanks) {
    if (tank.id == own.id || tank.corpse || tank.removed) continue;
    at(tank.position, radar_team_colour(tank.team), false, false);
  }
  for (const auto& flag : world.flags) at(flag.position, kFlagBlip, false, true);
  const float max_damage = own.params ? own.params->damage_amount : 0.0f;
  // Health pads show from 65 percent damage on, with the limit made a whole number: a tank that
  // takes 200 is shown them from 130.
  const auto health_line = static_cast<float>(bv_base::convert::sat_cast<std::int32_t>(0.65f * max_damage));
  for (const auto& pad : world.triggers) {
    const auto* power_up = std::get_if<bv_game::pads::PowerUp>(&pad.kind);
    // An empty kind has to be ruled out here, since its first character is read below.
    if (!power_up || !power_up->params || power_up->params->kind.empty()) continue;
    const std::string kind = bv_base::text::ascii_lower(power_up->params->kind);
    const Vec3 p = pad.transform.translation;
    if (kind.front() == 'g') {
      // Any kind that starts with g counts as a goal, and its ring blinks while the own tank
      // carries a flag.
      at(p, kGoalBlip, true, own.carried_flag.has_value());
    } else if (kind == "ammo") {
      at(p, kAmmoBlip, true, game.low_ammo);
    } else if (kind == "health" && pad.on && own.damage >= health_line) {
      at(p, kHealthBlip, true, true);
    }
  }
  return out;
}

// The name a player reads for the weapon in hand: the tank type's own cartridge is "Standard",
// another its definition's name without a trailing "Projectile" ("SpeedyProjectile": "Speedy").
std::string weapon_name(const bv_game::vehicle::Tank& own) {
  const auto& standard = own.params ? own.params->default_projectile : nullptr;
  // A tank without a weapon in hand is named after its type's default; without either the name is
  // empty.
  const auto& weapon = own.weapon ? own.weapon : standard;
  if (!weapon) return {};
  if (standard && bv_base::text::iequals(weapon->name, standard->name)) return "Standard";
  constexpr std::string_view kSuffix = "projectile";
  std::string name = weapon->name;
  // The name has to be longer than the suffix, so one that is just "Projectile" is not cut down to
  // nothing.
  if (name.size() > kSuffix.size() && bv_base::text::iequals(std::string_view(name).substr(name.size() - kSuffix.size()), kSuffix)) {
    name.resize(name.size() - kSuffix.size());
  }
  if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() = static_cast<char>(name.front() - 'a' + 'A');
  return name;
}

// The own tank's health left, weapon in hand and rounds; none for a wreck.
std::optional<menu::TankStatus> tank_status(const bv_game::vehicle::Tank& own) {
  if (own.corpse || own.removed) return std::nullopt;
  const float most = own.params ? own.params->damage_amount : 0.0f;
  // Damage counts upwards: 30 out of 120 leaves 0.75. A tank with no known maximum reads as full.
  const float health = most > 0.0f ? 1.0f - own.damage / most : 1.0f;
  return menu::TankStatus{std::clamp(health, 0.0f, 1.0f), own.ammo, weapon_name(own)};
}

void radar(const game::GameSim& game, const bv_game::vehicle::Tank& own, std::uint64_t now, menu::HudView& view) {
  const Vec3 forward = own.rotation.cols[1];
  // In degrees, 0 along +Y and 90 along +X.
  view.heading = std::atan2(forward.x, forward.y) * 57.29578f;
  // Blinking blips are hidden for the first 300 ms and shown for the next 300. Since this comes
  // from the clock, they all blink together.
  const bool blink_on = (now / kBlinkMs) % 2 == 1;
  std::vector<menu::Blip> blips;
  for (const auto& b : working_blips(game, own)) {
    blips.push_back({{b.x, b.y}, colour(b.colour), b.ring, !b.blinks || blink_on});
  }
  view.blips = std::move(blips);
  view.radar = bv_gui::hud::RadarView{-2,
                                      -1,
                                      8,
                                      8,
                                      bv_base::legacy::atof_f32("260"),
                                      bv_base::legacy::atof_f32("0.67"),
                                      bv_base::legacy::atof_f32("0.8")};
}

// Adds a tag for each other living, named tank that is in reach, not behind terrain and on or just
// off the screen.
void name_tags(const HudSources& s, std::uint32_t width, std::uint32_t height,
               const bv_render::render::view::Camera& camera, float fov, menu::HudView& view) {
  namespace rv = bv_render::render::view;
  const float reach = s.visible_distance;
  const float aspect =
      static_cast<float>(std::max<std::uint32_t>(width, 1)) / static_cast<float>(std::max<std::uint32_t>(height, 1));
  // The field of view uses an aspect capped at 16:9 while the projection takes the real one. This
  // has to match the way the scene is drawn, or the tags would drift off their tanks.
  const float vertical = rv::vertical_fov(fov, std::min(aspect, 16.0f / 9.0f));
  const rv::Mat4 m = camera.view_proj_fov(aspect, std::max(reach, 10.0f), vertical);
  const float a = bv_base::legacy::atof_f32("1.0");
  const float b = bv_base::legacy::atof_f32("8.0");
  const float c = bv_base::legacy::atof_f32("0.2");
  const auto& world = s.game->world;
  for (const auto& tank : world.tanks) {
    if ((s.own_tank && tank.id == *s.own_tank) || tank.corpse || tank.removed || tank.name.empty()) continue;
    const float d = bv_assets::math::length(tank.position - camera.position);
    if (d > reach) continue;
    const float h = tank.params ? tank.params->geometry.box_max.z - tank.params->geometry.box_min.z : 0.0f;
    // The tag floats higher the further away the tank is: 1 unit above its box height at no
    // distance, 8 at full reach. At 250 of 500 units that is 1 + 7 * 0.5 = 4.5.
    const Vec3 anchor = tank.position + Vec3{0, 0, h + a + (b - a) * d / std::max(reach, 0.000001f)};
    if (world.height_field && world.height_field->segment_hit(camera.position, anchor)) continue;
    const auto clip = rv::transform(m, anchor);
    // A w that is not positive lies behind the camera and would be mirrored onto the screen by the
    // division. The negated test also drops a NaN.
    if (!(clip[3] > 0.0f)) continue;
    const float x = clip[0] / clip[3];
    const float y = clip[1] / clip[3];
    // The screen ends at 1, and the margin up to 1.2 keeps a tag whose anchor has just left the
    // edge, so its text does not vanish at once.
    if (!(std::fabs(x) <= 1.2f) || !(std::fabs(y) <= 1.2f)) continue;
    menu::NameTag tag;
    tag.text = clean(tank.name);
    // Maps -1..1 to pixels, with y turned over because screen rows count downwards. On 1280 by
    // 720, x 0 and y 0.5 give (640, 180).
    tag.pos = {(x + 1.0f) * 0.5f * static_cast<float>(width), (1.0f - y) * 0.5f * static_cast<float>(height)};
    tag.colour = colour(tag_team_colour(tank.team));
    tag.alpha = bv_gui::hud::shape_name_opacity(d, reach, c);
    tag.depth = d;
    view.tags.push_back(std::move(tag));
  }
}

void players(const HudSources& s, menu::HudView& view) {
  const auto& list = s.client->players;
  const auto [player_rows, team_rows] = list.rows();
  menu::PlayerList board;
  board.ping = list.ping_column;
  for (const auto& row : player_rows) {
    board.players.push_back(list_row(row, s.player_name));
    // One row with a value is enough to turn the column on for the whole board.
    board.kda = board.kda || row.kda.has_value();
  }
  // Team rows are given an empty player name, so none of them is marked as the player's own.
  for (const auto& row : team_rows) board.teams.push_back(list_row(row, {}));
  for (const auto& row : board.players) {
    const std::string_view name = before_tag(row.name);
    if (name.empty()) continue;
    std::uint32_t c = row.own ? kLocalName : kOtherName;
    // Once there are team rows, team colours replace the own and other colours, for the player's
    // own name as well.
    if (!board.teams.empty()) c = kListTeamColours[std::min<std::size_t>(row.team, kListTeamColours.size() - 1)];
    view.highlights.push_back({std::string(name), colour(c)});
  }
  view.scoreboard = std::move(board);
}

}  // namespace

bool is_local_row(std::string_view row_name, std::string_view player_name) {
  // An unset player name must match nothing, or rows with an empty name would count as the
  // player's own.
  return !player_name.empty() && before_tag(row_name) == player_name;
}

menu::ListRow list_row(const bv_gameplay::client::players::RowView& row, std::string_view player_name) {
  return menu::ListRow{row.name, row.score, row.kda, row.ping, is_local_row(row.name, player_name), row.team};
}

// The first sky object decides, even if its value is missing; 500 stands in for that and for a
// mission without one.
float visible_distance(const game::MissionLoad* mission) {
  if (!mission) return 500.0f;
  for (const auto& [id, node] : mission->objects) {
    if (!bv_base::text::iequals(node.class_name, "sky")) continue;
    const auto value = node.get("visible_distance");
    return value && !value->empty() ? bv_base::legacy::atof_f32(*value) : 500.0f;
  }
  return 500.0f;
}

// The sources are not const because the clock step writes through them.
std::optional<menu::HudView> build_hud_view(HudSources& s, std::uint32_t width, std::uint32_t height,
                                            std::uint64_t now,
                                            const std::optional<bv_render::render::view::Camera>& camera, float fov) {
  if (!s.canvas || !s.client || s.canvas->content() != canvas::PlayGui) return std::nullopt;
  const auto& client = *s.client;
  menu::HudView view;
  view.time_ms = now;
  view.clock = clock_text(s);

  // The play screen is the content here, so the message lines show.
  for (const auto& line : client.messages.lines) {
    // Turns the line's y into a row count in steps of 20 upwards from 190: y 190 is row 0 and y
    // 150 is row 2.
    view.chat.push_back({clean(line.text), line.alpha_value(), (190.0f - static_cast<float>(line.y)) / 20.0f, line.chat});
  }
  if (s.canvas->has(canvas::MessageHud) && client.chat_open) {
    view.chat_input = client.chat_line;
    view.team_chat = client.team_chat;
  }
  if (client.centre.shown) view.center_print = clean(client.centre.text);
  if (client.bottom.shown) view.bottom_print = clean(client.bottom.text);
  solo_counters(client.solo, view);
  view.lagging = client.lag_icon;
  if (s.vote) view.vote = menu::VotePrompt{s.vote->first, s.vote->second};

  // Stays null when no tank is controlled or the id is no longer in the world; radar and tank
  // status are then left out, but name tags are still drawn.
  const bv_game::vehicle::Tank* own = s.game && s.own_tank ? s.game->world.tank(*s.own_tank) : nullptr;
  if (own) {
    radar(*s.game, *own, now, view);
    view.tank = tank_status(*own);
  }
  if (camera && s.game) name_tags(s, width, height, *camera, fov, view);
  if (s.canvas->has(canvas::PlayerListGui)) players(s, view);
  return view;
}

std::optional<menu::HudView> hud_view(engine::Engine& engine, std::uint32_t width, std::uint32_t height,
                                      std::uint64_t now, const std::optional<bv_render::render::view::Camera>& camera,
                                      float fov) {
  auto& host = engine.host;
  auto* client = client::client_of(host);
  if (!client) return std::nullopt;
  HudSources s;
  s.canvas = &host.canvas;
  s.client = &client->state;
  s.audio = host.audio.get();
  // The mission clock and the vote run on the scheduler's time, while blinking and time_ms use the
  // caller's now.
  s.clock_now = host.sched.now;
  s.game = host.play.sim ? &*host.play.sim : nullptr;
  // Without a running game step there is no one to ask which tank is controlled, so own_tank stays
  // unset.
  if (auto* step = host.game.part(); step && s.game) {
    s.own_tank = game::tick::controlled_tank(host.net, host.server, step->hooks(), *s.game);
  }
  s.visible_distance = visible_distance(host.play.mission ? &*host.play.mission : nullptr);
  if (auto* shell = host.shell.part()) s.player_name = shell->prefs.get("player.name");
  if (const auto& v = client->state.vote) {
    s.vote = vote_prompt(host.input, VoteStatus{v->own_vote, v->text, v->yes, v->no, v->players, v->ends_at}, host.sched.now);
  }
  return build_hud_view(s, width, height, now, camera, fov);
}

}  // namespace bv_engine::hud
