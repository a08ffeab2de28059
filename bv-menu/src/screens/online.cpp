// The On-line page's Join tab (the server browser), its master-server and password dialogs, and
// the text field and tick box the On-line pages share.
#include "bv_menu/screens/online.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "bv_base/utf8.hpp"
#include "bv_menu/screens/chrome.hpp"
#include "bv_menu/screens/host.hpp"

namespace bv_menu::screens::online {

namespace {

using backend::ServerEntry;
using bv_gui::Color32;
using bv_gui::Key;
using bv_gui::Rect;
using bv_gui::Stroke;
using bv_gui::Vec2;
using gfx::Gfx;

constexpr Color32 kGreenTeam = Color32::from_rgb(92, 200, 70);
constexpr Color32 kBlueTeam = Color32::from_rgb(74, 140, 224);
constexpr Color32 kHoverOutline = Color32::from_rgb(76, 82, 71);

// The longest typed address and master entry, and the longest server password, in characters.
constexpr std::size_t kMaxAddressChars = 63;
constexpr std::size_t kMaxPasswordChars = 16;
// server_table passes this height to the table and uses it again to place the padlocks, so both
// must take it from here.
constexpr float kRowHeight = 46.0f;

// The address field's focus value (the Host tab uses 1 and 2).
constexpr std::uint8_t kAddressFocus = 0;

constexpr std::string_view kEntryHint = "Use host or host:port (port 28100 if left out)";

// Only the outermost line varies: field passes the accent colour there to show hover or focus.
void inset_box(Gfx& g, const Rect& r, Color32 outer = gfx::kWellOuter) { g.inset(r, gfx::kWellFill, gfx::kWellEdge, outer, 4.0f); }

// Lower case for the name sort: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals.
char32_t lower(char32_t c) noexcept {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  // U+00D7 is the multiplication sign and U+03A2 is unassigned, so both are cut out of ranges that
  // otherwise hold capitals 32 below their small letters.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F)) {
    return c + 32;
  }
  // These Cyrillic capitals lie 80 below their small letters: U+0401 gives U+0451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  // In this stretch a capital has an even code and its small letter follows it, so U+0100 gives
  // U+0101.
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  // Here the pairs are shifted by one and capitals are odd: U+0141 gives U+0142, while U+0142
  // stays as it is.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 1 ? c + 1 : c;
  return c;
}

// next_char moves pos past the character it reads, which is what ends the loop. The text is
// decoded and encoded again because a small letter may differ from its capital in more than one
// byte.
std::string lowered(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) bv_base::utf8::append(out, lower(bv_base::utf8::next_char(text, pos)));
  return out;
}

// -1, 0 or 1 by `key`.
int compare(const ServerEntry& a, const ServerEntry& b, std::uint64_t key) {
  // Needs only <, so one lambda serves text, numbers and flags. False sorts before true, which
  // puts open servers ahead of password ones in ascending order.
  const auto three = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  // The keys are the positions of the titles in sort_header, so a title that moves there needs its
  // case moved here. Key 0 is the server name and shares the default with unknown keys.
  switch (key) {
    case 1: return three(a.map, b.map);
    case 2: return three(a.mode, b.mode);
    case 3: return three(a.player_count, b.player_count);
    case 4: return three(a.ping, b.ping);
    case 5: return three(a.password, b.password);
    // Only names ignore case; map and mode above compare as they are stored.
    default: return three(lowered(a.name), lowered(b.name));
  }
}

// The LAN source needs no master, so it answers false there whatever the text holds. A list of
// blanks counts as no list.
bool no_master(bool internet, std::string_view masters) { return internet && bv_base::utf8::trim(masters).empty(); }

std::string_view trimmed(std::string_view text) { return bv_base::utf8::trim(text); }

bool clicked_anywhere(const Gfx& g) { return g.input().pointer.click; }

// The pointer leads into the caller's vector and lasts only as long as that vector is left
// unchanged. Null means that nothing is selected or that the selected server has left the list.
const ServerEntry* find(const std::vector<ServerEntry>& list, const std::optional<std::string>& address) {
  if (!address) return nullptr;
  for (const ServerEntry& e : list) {
    if (e.address == *address) return &e;
  }
  return nullptr;
}

std::optional<std::size_t> index_of(const std::vector<ServerEntry>& list, const std::optional<std::string>& address) {
  if (!address) return std::nullopt;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].address == *address) return i;
  }
  return std::nullopt;
}

// The join rule: a password server opens the password dialog, an open one answers Join.
std::optional<MenuAction> join_entry(MenuState& state, const ServerEntry& e) {
  // An incompatible server gives no action and opens no dialog, so a double click on its row only
  // selects it.
  if (!e.compatible) return std::nullopt;
  if (e.password) {
    // The empty answer below is not a refusal: the join goes on in password_dialog, which answers
    // the action once a password is confirmed.
    state.password_prompt = PasswordPrompt{e.address, {}};
    return std::nullopt;
  }
  // The team picked earlier stays in the state, so it is passed on only for a team game; any other
  // mode gets Auto.
  return MenuAction{MenuAction::Join{e.address, {}, e.team_game() ? state.join_team : backend::Team::Auto}};
}

// ---- the server table ----

struct TableView {
  Rect q;                   // inside the inset box
  std::vector<float> pos;   // the four column offsets
};

// Draws the titles and makes each a sort button, whose index k is the key that compare expects.
// The list was sorted before this runs, so a click shows its new order on the next frame.
void sort_header(Gfx& g, MenuState& state, const TableView& t) {
  // Server, Map and Mode share the first table column, because its cell holds all three. The
  // places of Map and Mode are therefore worked out from the label widths, with 48 between titles,
  // and not taken from t.pos.
  const float w_server = g.label_width("Server", 20.0f);
  const float map_x = t.pos[0] + w_server + 48.0f;
  const float mode_x = map_x + g.label_width("Map", 20.0f) + 48.0f;
  const std::array<gfx::HeaderColumn, 6> titles{{{t.pos[0], "Server"},
                                                 {map_x, "Map"},
                                                 {mode_x, "Mode"},
                                                 {t.pos[1], "Players"},
                                                 {t.pos[2], "Ping"},
                                                 {t.pos[3], ""}}};
  g.header(t.q, titles);
  const float x0 = t.q.min.x, y0 = t.q.min.y, cy = y0 + 20.0f;
  for (float x : {map_x, mode_x}) g.text("\u00B7", x0 + x - 22.0f, cy, 20.0f, gfx::kDimColour, gfx::kCentreMiddle);
  for (std::size_t k = 0; k < titles.size(); ++k) {
    const float left = x0 + titles[k].x - 8.0f;
    // Each button ends where the next one begins, 8 before the next title, and the last ends near
    // the table's edge. The max below keeps the width from going negative when titles crowd each
    // other.
    const float right = k + 1 < titles.size() ? x0 + titles[k + 1].x - 8.0f : t.q.max.x - 8.0f;
    const Rect area{{left, y0}, {std::max(right, left), y0 + 40.0f}};
    const bv_gui::Response r = g.interact_button(area, gfx::WidgetId("sort", k), true);
    if (r.hovered) g.painter.rect_stroke({{area.min.x + 2.0f, area.min.y}, {area.max.x - 2.0f, area.max.y}}, 2.0f, Stroke{1.0f, kHoverOutline});
    const bool ascending = !state.server_sort.descending;
    if (state.server_sort.column == k) {
      const float xb = x0 + titles[k].x + g.label_width(titles[k].title, 20.0f) + 10.0f;
      if (ascending) {
        g.painter.convex_polygon({{xb - 5.0f, cy + 3.0f}, {xb + 5.0f, cy + 3.0f}, {xb, cy - 4.0f}}, gfx::kWarningColour, {});
      } else {
        g.painter.convex_polygon({{xb - 5.0f, cy - 3.0f}, {xb + 5.0f, cy - 3.0f}, {xb, cy + 4.0f}}, gfx::kWarningColour, {});
      }
    }
    if (r.clicked) {
      // A second click on the same title turns the order round; a new title starts ascending.
      if (state.server_sort.column == k) {
        state.server_sort.descending = !state.server_sort.descending;
      } else {
        state.server_sort = {k, false};
      }
    }
  }
}

// The missing master comes first, since neither a search nor a refresh can list internet games
// without one. Otherwise the text depends on whether a query is running and on the source.
void empty_message(Gfx& g, const Rect& body, bool none, bool querying, bool internet) {
  const Vec2 c = body.center();
  if (none) {
    g.text("No master server set: add one at the top right to list internet games.", c.x, c.y, 24.0f, gfx::kDimColour,
           gfx::kCentreMiddle);
    g.text("A master server lists games on the internet (run your own: bv-master).", c.x, c.y + 34.0f, 18.0f,
           gfx::kDimColour, gfx::kCentreMiddle);
    return;
  }
  const char* text = querying ? (internet ? "Asking the master server..." : "Looking for servers on your network...")
                              : (internet ? "No internet servers listed. Refresh, or join one by its address."
                                          : "No servers found. Refresh, or join one by its address.");
  g.text(text, c.x, c.y, 24.0f, gfx::kDimColour, gfx::kCentreMiddle);
}

void padlock(Gfx& g, float x, float cy) {
  // The shackle spans cy - 8.2 to cy + 1.8 and the body starts at cy - 1, so the body must be
  // drawn second to cover the shackle's lower end.
  g.painter.rect_stroke({{x - 4.2f, cy - 3.2f - 5.0f}, {x + 4.2f, cy - 3.2f + 5.0f}}, 4.0f, Stroke{2.0f, gfx::kWarningColour});
  g.painter.rect_filled({{x - 6.2f, cy + 3.6f - 4.6f}, {x + 6.2f, cy + 3.6f + 4.6f}}, 2.0f, gfx::kWarningColour);
}

// Draws the table; a row click selects, a double click joins.
std::optional<MenuAction> server_table(Gfx& g, MenuState& state, const std::vector<ServerEntry>& list,
                                       const Rect& page, bool none, bool querying) {
  const float x0 = page.min.x, y0 = page.min.y, x1 = page.max.x, y1 = page.max.y;
  // Leaves 44 above for the source row, 52 below for the address row and 392 at the right for the
  // details panel, whose box is 372 wide. address_row and top_row repeat the 392 to line up with
  // the table's edge.
  const Rect box{{x0, y0 + 44.0f}, {x1 - 392.0f, y1 - 52.0f}};
  inset_box(g, box);
  TableView t{box.expand(-2.0f), {}};

  std::vector<ServerCells> cells;
  cells.reserve(list.size());
  for (const ServerEntry& e : list) cells.push_back(server_cells(e));
  // The sample cells are handed to g.columns with the real ones, so the narrow columns have
  // content to fit even when no server is listed. The last column has no title and holds only
  // blanks, as room for the padlock.
  std::array<gfx::Column, 4> columns{{{"Server", {}}, {"Players", {"64/64"}}, {"Ping", {"999"}}, {"", {"   "}}}};
  for (const ServerCells& c : cells) {
    columns[0].cells.push_back(c.server);
    columns[1].cells.push_back(c.players);
    columns[2].cells.push_back(c.ping);
  }
  t.pos = g.columns(0, columns, t.q.width(), 16.0f, 23.0f);
  // Drawn before the check for an empty list, so the order can be changed while there is nothing
  // to show.
  sort_header(g, state, t);

  const Rect body{{t.q.min.x, t.q.min.y + 40.0f}, t.q.max};
  if (list.empty()) {
    empty_message(g, body, none, querying, state.internet);
    return std::nullopt;
  }
  // Rows are built in the order of the list, which is what lets the clicked row number index the
  // list below.
  std::vector<gfx::Row> rows;
  rows.reserve(list.size());
  for (const ServerCells& c : cells) {
    rows.push_back({{c.server, t.pos[0], c.colour}, {c.players, t.pos[1], c.colour}, {c.ping, t.pos[2], c.ping_colour}});
  }
  const gfx::TableClick click =
      g.table_sized("servers", body, rows, kRowHeight, 23.0f, index_of(list, state.selected_server));
  std::optional<MenuAction> action;
  if (click.row && *click.row < list.size()) {
    state.selected_server = list[*click.row].address;
    // Ends typing in the address field, so that the next Enter joins the selected server and not
    // the typed address.
    state.focus = kNoFocus;
    if (click.double_click) action = join_entry(state, list[*click.row]);
  }
  // Read after table_sized so that the padlocks use the scroll position the table has now. The
  // offset counts rows, not pixels.
  const std::size_t first = g.table_offset("servers").value_or(0);
  // Counts whole rows only; the added 1 forgives a body that is a fraction short. A height of
  // 275.5 gives 276.5 / 46 = 6.01 and so 6 rows, where 275.5 / 46 = 5.99 would give 5.
  const std::size_t visible = static_cast<std::size_t>(std::max(std::floor((body.height() + 1.0f) / kRowHeight), 0.0f));
  for (std::size_t i = first; i < list.size() && i < first + visible; ++i) {
    // The padlock is painted over the finished table instead of being part of a cell; 23 is half
    // the row height.
    if (list[i].password) padlock(g, t.q.min.x + t.pos[3] + 10.0f, body.min.y + kRowHeight * static_cast<float>(i - first) + 23.0f);
  }
  return action;
}

// ---- the address row ----

std::optional<MenuAction> address_join(MenuState& state) {
  // The view points into state.address, so the action below takes its own copy. Nothing is known
  // about the typed server here, so the picked team goes along whatever its mode may be.
  const std::string_view address = trimmed(state.address);
  if (address.empty()) return std::nullopt;
  state.focus = kNoFocus;
  return MenuAction{MenuAction::Join{std::string(address), {}, state.join_team}};
}

// Draws the field, its two buttons and the recent addresses, and answers a join by button or
// Enter. The typing itself was handled earlier by join, which passes the Enter key in as
// enter_in_field.
std::optional<MenuAction> address_row(Gfx& g, MenuState& state, backend::MenuBackend& backend, const Rect& page,
                                      bool enter_in_field) {
  const float x0 = page.min.x, x1 = page.max.x, y1 = page.max.y;
  g.label("Address", x0, y1 - 20.0f, 20.0f, gfx::kLabelColour, gfx::kLeftMiddle);
  const Rect field_rect{{x0 + 96.0f, y1 - 40.0f}, {x0 + 356.0f, y1}};
  if (field(g, "addr", field_rect, state.address, "host or host:port", state.focus == kAddressFocus, false)) {
    state.focus = kAddressFocus;
  }
  const bool typed = !trimmed(state.address).empty();
  // Flags of 0 change how the buttons are drawn, but the click is still checked: Find tests typed,
  // and address_join refuses an empty address itself.
  const std::uint32_t flags = typed ? gfx::kButtonNormal : 0;
  std::optional<MenuAction> action;
  if (g.plate_button("find", {{x0 + 366.0f, y1 - 39.0f}, {x0 + 462.0f, y1 - 1.0f}}, "Find", 20.0f, flags).clicked &&
      typed) {
    backend.query_address(trimmed(state.address));
  }
  if (g.plate_button("join-addr", {{x0 + 470.0f, y1 - 39.0f}, {x0 + 566.0f, y1 - 1.0f}}, "Join", 20.0f, flags)
          .clicked) {
    action = address_join(state);
  }
  if (enter_in_field) action = address_join(state);

  bool recent_clicked = false;
  // At most two are shown, stacked as lines of 20 beside the field, which is 40 high.
  const std::vector<std::string> recent = backend.recent_addresses();
  const float width = (x1 - 392.0f) - (x0 + 582.0f);
  for (std::size_t i = 0; i < recent.size() && i < 2; ++i) {
    const float top = y1 - 40.0f + 20.0f * static_cast<float>(i);
    const Rect area{{x0 + 582.0f, top}, {x1 - 392.0f, top + 20.0f}};
    const bv_gui::Response r = g.interact_button(area, gfx::WidgetId("recent", i), true);
    g.text_fit(recent[i], area.min.x, top + 10.0f, 18.0f, width, r.hovered ? gfx::kAccent : gfx::kLabelColour);
    if (r.clicked) {
      // A recent address only fills the field and gives it the focus; joining takes one more step.
      state.address = recent[i];
      state.focus = kAddressFocus;
      recent_clicked = true;
    }
  }
  // A click anywhere but on the field (or a recent address) ends the typing.
  if (state.focus != kNoFocus && clicked_anywhere(g) && !recent_clicked) {
    // This comes last because the field and the recent addresses may have set the focus in this
    // same frame. With no known pointer position the click counts as outside.
    const auto at = g.input().pointer.latest_pos;
    const bool inside = at && at->x >= field_rect.min.x && at->x <= field_rect.max.x && at->y >= field_rect.min.y &&
                        at->y <= field_rect.max.y;
    if (!inside) state.focus = kNoFocus;
  }
  return action;
}

// ---- the details panel ----

struct PlayerRow {
  std::string name;
  // Score and team keep these defaults when the server gives only names.
  std::int32_t score = 0;
  backend::Team team = backend::Team::Auto;
};

// The detailed list wins when it has entries; the plain names are used only when it is empty, and
// the two are never mixed.
std::vector<PlayerRow> player_rows(const ServerEntry& e) {
  std::vector<PlayerRow> rows;
  if (!e.players.empty()) {
    for (const backend::ServerPlayer& p : e.players) rows.push_back({p.name, p.score, p.team});
  } else {
    for (const std::string& n : e.player_names) rows.push_back({n, 0, backend::Team::Auto});
  }
  // Highest score first, then name without regard to case. Rows equal in both keep the order the
  // server gave, so they don't swap places between frames.
  std::stable_sort(rows.begin(), rows.end(), [](const PlayerRow& a, const PlayerRow& b) {
    if (a.score != b.score) return a.score > b.score;
    return lowered(a.name) < lowered(b.name);
  });
  return rows;
}

// Returns the height drawn, which details needs for scrolling: three players give 3 x 26 = 78. The
// line for an empty server returns 0 and ignores the scrolling that a list would need.
float players_list(Gfx& g, const ServerEntry& e, const Rect& d, float top) {
  const std::vector<PlayerRow> rows = player_rows(e);
  if (rows.empty()) {
    g.text("Nobody is playing", d.min.x, top, 22.0f, gfx::kDimColour, gfx::kLeftTop);
    return 0.0f;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const float y = top + 26.0f * static_cast<float>(i) + 13.0f;
    // Auto means that no team is known, so the row gets no dot.
    if (rows[i].team != backend::Team::Auto) {
      g.painter.circle_filled({d.min.x + 6.0f, y}, 5.0f, rows[i].team == backend::Team::Green ? kGreenTeam : kBlueTeam);
    }
    g.text_fit(rows[i].name, d.min.x + 20.0f, y, 20.0f, d.width() - 80.0f, gfx::kTextColour);
    g.text(fmt::format("{}", rows[i].score), d.max.x - 6.0f, y, 20.0f, gfx::kLabelColour, {gfx::HAlign::Right, gfx::VAlign::Middle});
  }
  return 26.0f * static_cast<float>(rows.size());
}

// Draws the right-hand panel for the selected server, or a short note when selected is null. The
// Info and Players views share one box and report their heights back through g.clipped.
void details(Gfx& g, MenuState& state, const ServerEntry* selected, const Rect& page) {
  const float y0 = page.min.y, x1 = page.max.x, y1 = page.max.y;
  // A dark line with a lighter one right beside it reads as a groove between table and panel.
  g.painter.line_segment({x1 - 382.0f, y0}, {x1 - 382.0f, y1}, Stroke{1.0f, Color32::from_black_alpha(120)});
  g.painter.line_segment({x1 - 381.0f, y0}, {x1 - 381.0f, y1}, Stroke{1.0f, Color32::from_rgb(75, 79, 74)});
  g.label("Server", x1 - 372.0f, y0 + 16.0f, 22.0f, gfx::kLabelColour, gfx::kLeftMiddle);
  if (selected) {
    // A server may fill either list, so the larger count is shown. The text in players must
    // outlive the segmented call, because options only points at it.
    const std::size_t n = std::max(selected->player_names.size(), selected->players.size());
    const std::string players = fmt::format("Players {}", n);
    const std::array<std::string_view, 2> options{"Info", players};
    if (const auto pick = g.segmented("details", {{x1 - 256.0f, y0}, {x1, y0 + 32.0f}}, options,
                                      state.join_toggle ? 1 : 0)) {
      state.join_toggle = *pick == 1;
    }
  }
  const Rect box{{x1 - 372.0f, y0 + 44.0f}, {x1, y1}};
  inset_box(g, box);
  const Rect s = box.expand(-2.0f);
  const Rect d{{s.min.x + 12.0f, s.min.y + 10.0f}, {s.max.x - 12.0f, s.max.y - 10.0f}};
  const bool players = selected && state.join_toggle;
  // Each view has its own id, so each keeps its own scroll position and height.
  const char* id = players ? "details-players" : "details-info";
  const bv_gui::Id height_key = gfx::widget_id(std::string_view("details-height"), std::string_view(id));
  bv_gui::Memory& memory = g.ui.ctx().memory();
  // The height of the content is known only after it is drawn, so scrolling uses the one stored on
  // the previous frame, or 0 the first time. The 20 added below is the padding of 10 above and 10
  // below.
  const float stored = memory.get_temp<float>(height_key).value_or(0.0f);
  const float offset = g.scroll_offset(id, s, stored + 20.0f);
  const float top = d.min.y - offset;
  const float height = g.clipped(s.expand(-1.0f), [&] {
    if (!selected) {
      g.text("No server selected", d.min.x, d.min.y, 24.0f, gfx::kDimColour, gfx::kLeftTop);
      return 0.0f;
    }
    if (players) return players_list(g, *selected, d, top);
    // The rectangle is made far taller than the box so that its bottom doesn't limit the text; the
    // clip does the cutting.
    return server_info(g, *selected, {{d.min.x, top}, {d.max.x - 6.0f, top + 10000.0f}});
  });
  // Kept for the next frame's scroll_offset; without it the panel would take its content to be
  // empty and could not scroll properly.
  memory.insert_temp(height_key, height);
}

// ---- the bottom row ----

void team_choice(Gfx& g, MenuState& state) {
  const Rect c = g.area;
  const float tw = g.text_width("Team", 22.0f);
  // Centres label, gap and switch between the Back button's right edge and the Refresh button's
  // left edge. With an area from 0 to 1280 and a label 48 wide: (240 + 800 - 60 - 300) / 2 = 340,
  // which leaves 100 free on both sides.
  const float gx = ((c.min.x + 240.0f) + (c.max.x - 480.0f) - (tw + 12.0f) - 300.0f) / 2.0f;
  g.text("Team", gx + tw, c.max.y - 49.0f, 22.0f, gfx::kLabelColour, {gfx::HAlign::Right, gfx::VAlign::Middle});
  constexpr std::array<std::string_view, 3> teams{"Auto", "Green", "Blue"};
  const Rect r{{gx + tw + 12.0f, c.max.y - 65.0f}, {gx + tw + 312.0f, c.max.y - 33.0f}};
  // The option's position is cast to and from backend::Team, so the order of the names above must
  // match the enum's values.
  if (const auto pick = g.segmented("jteam", r, teams, static_cast<std::size_t>(state.join_team))) {
    state.join_team = static_cast<backend::Team>(*pick);
  }
}

// Names the first master and counts the others, so three entries end in "(+2)".
std::string masters_caption(const std::vector<std::string>& rows) {
  if (rows.empty()) return "Master servers: none";
  if (rows.size() == 1) return fmt::format("Master servers: {}", rows[0]);
  return fmt::format("Master servers: {} (+{})", rows[0], rows.size() - 1);
}

void top_row(Gfx& g, MenuState& state, const Rect& page, const std::string& masters, bool none, bool querying) {
  const float x0 = page.min.x, y0 = page.min.y, x1 = page.max.x;
  if (querying) g.text("Searching...", x1 - 392.0f, y0 + 16.0f, 20.0f, gfx::kWarningColour, {gfx::HAlign::Right, gfx::VAlign::Middle});
  if (!state.internet) {
    g.label("Servers on your network", x0 + 260.0f, y0 + 16.0f, 20.0f, gfx::kLabelColour, gfx::kLeftMiddle);
    return;
  }
  const std::vector<std::string> rows = master_rows(masters);
  // Lies above the page's top edge, level with the tabs, and appears only for the Internet source
  // because LAN returned above.
  const Rect button{{x1 - 472.0f, y0 - 52.0f}, {x1, y0 - 20.0f}};
  if (g.plate_button("masters", button, "", std::min(button.height() / 2.0f, 26.0f), gfx::kButtonNormal).clicked) {
    // With no masters set the dialog still starts with one blank row, so there is a field to type
    // in at once.
    state.masters = MastersEdit{rows.empty() ? std::vector<std::string>{std::string()} : rows, 0, false};
  }
  g.text_fit(masters_caption(rows), x1 - 458.0f, y0 - 36.0f, 20.0f, 444.0f, gfx::kTextColour);
  // Room for this word is kept even when no search is running, so the caption beside it doesn't
  // change length as searches start and end.
  const float searching = g.text_width("Searching...", 20.0f);
  g.text_fit(none ? "No master server set" : "Games listed by the master servers", x0 + 260.0f, y0 + 16.0f, 18.0f,
             (x1 - 392.0f) - searching - 20.0f - (x0 + 260.0f), gfx::kDimColour);
}

// The text shortened by whole characters until it and "..." fit: from the start or the end.
std::string fitted(Gfx& g, const std::string& shown, float max_width, bool keep_end) {
  // Measured at 24, the size at which field writes the text; change both together or the text may
  // overrun its box.
  if (g.text_width(shown, 24.0f) <= max_width) return shown;
  std::size_t chars = bv_base::utf8::count(shown);
  while (chars > 0) {
    --chars;
    std::string candidate;
    if (keep_end) {
      // cut returns the leading characters to drop, and its size in bytes is where the kept tail
      // starts. Counting characters keeps substr from splitting one: with 10 characters and 4 to
      // keep, the first 6 go.
      std::size_t drop = bv_base::utf8::cut(shown, bv_base::utf8::count(shown) - chars).size();
      candidate = "..." + shown.substr(drop);
    } else {
      candidate = std::string(bv_base::utf8::cut(shown, chars)) + "...";
    }
    if (g.text_width(candidate, 24.0f) <= max_width) return candidate;
  }
  // Also the answer when not even the dots fit, so the result can be wider than max_width.
  return "...";
}

}  // namespace

// ---- public functions ----

std::vector<ServerEntry> sorted(std::span<const ServerEntry> servers, std::uint64_t key, bool ascending) {
  std::vector<ServerEntry> list(servers.begin(), servers.end());
  std::stable_sort(list.begin(), list.end(), [&](const ServerEntry& a, const ServerEntry& b) {
    const int c = compare(a, b, key);
    // Descending flips the test instead of reversing the sorted list, so servers that compare
    // equal keep their incoming order both ways. Equal entries must give false in both branches,
    // as std::stable_sort requires.
    return ascending ? c < 0 : c > 0;
  });
  return list;
}

// Splits the saved list at commas, trims each piece and drops the blank ones, so "a, ,b" gives two
// rows.
std::vector<std::string> master_rows(std::string_view text) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  // start may equal the size after a trailing comma; substr allows that and gives an empty piece,
  // which is dropped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece = trimmed(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (!piece.empty()) rows.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return rows;
}

namespace {

// Accepts an optional plus sign and then digits for 0 to 65535; leading zeros are allowed as long
// as there are no more than ten digits.
bool valid_port(std::string_view p) {
  if (!p.empty() && p.front() == '+') p.remove_prefix(1);
  // The limit of ten digits also keeps value from overflowing, since 9999999999 fits easily in 64
  // bits.
  if (p.empty() || p.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= 65535;
}

bool hex_group(std::string_view g) {
  if (g.empty() || g.size() > 4) return false;
  return std::all_of(g.begin(), g.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool ipv4(std::string_view s) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    // std::stoi can't throw here, because the test above has left one to three digits.
    if (std::stoi(std::string(part)) > 255 || (part.size() > 1 && part[0] == '0')) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// An IPv6 address as written between brackets: eight hex groups, or fewer with one "::", the
// last two groups optionally a dotted IPv4 address.
bool ipv6(std::string_view s) {
  const std::size_t gap = s.find("::");
  // Searching from gap + 1 and not gap + 2 also catches ":::", where the second match overlaps the
  // first.
  if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) return false;
  // Checks one side of the "::" and adds its groups to count. An empty side is valid and adds
  // none, which is how "::1" passes.
  const auto groups = [](std::string_view part, int& count, bool last) {
    if (part.empty()) return true;
    std::size_t start = 0;
    while (true) {
      const std::size_t colon = part.find(':', start);
      const std::string_view g = part.substr(start, colon == std::string_view::npos ? colon : colon - start);
      // Only the very last group of the address may be dotted, and it counts as two because it
      // fills 32 bits.
      if (colon == std::string_view::npos && last && g.find('.') != std::string_view::npos) {
        if (!ipv4(g)) return false;
        count += 2;
        return true;
      }
      if (!hex_group(g)) return false;
      ++count;
      if (colon == std::string_view::npos) return true;
      start = colon + 1;
    }
  };
  int count = 0;
  if (gap == std::string_view::npos) return groups(s, count, true) && count == 8;
  return groups(s.substr(0, gap), count, false) && groups(s.substr(gap + 2), count, true) && count < 8;
}

}  // namespace

// Checks the form of one entry only and looks nothing up. Callers trim first, since white space
// anywhere makes it fail.
bool valid_master(std::string_view entry) {
  if (entry.starts_with("IP:") || entry.starts_with("ip:")) entry.remove_prefix(3);
  if (entry.empty()) return false;
  std::size_t pos = 0;
  while (pos < entry.size()) {
    const char32_t c = bv_base::utf8::next_char(entry, pos);
    // A comma inside an entry would split it in two when master_rows reads the saved list.
    if (c == ',' || bv_base::utf8::is_white_space(c)) return false;
  }
  // The bracketed form needs its port. In "[::1]:28100" close is 4, so ipv6 sees the three
  // characters "::1" and valid_port sees "28100".
  if (entry.front() == '[') {
    const std::size_t close = entry.find("]:");
    return close != std::string_view::npos && ipv6(entry.substr(1, close - 1)) && valid_port(entry.substr(close + 2));
  }
  // A plain host passes without a port, but "host:" fails on the empty one. An IPv6 address
  // without brackets fails too: "::1" has its first colon at 0, and "fe80::1" leaves ":1" as the
  // port.
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos) return true;
  return colon > 0 && valid_port(entry.substr(colon + 1));
}

void refresh(bool internet, backend::MenuBackend& backend) {
  // An internet query without a master is dropped here, so callers needn't check for one.
  if (no_master(internet, backend.master_server())) return;
  backend.refresh_servers();
}

// Builds the text and colours of one table row; the line break in the first cell puts map and mode
// under the name.
ServerCells server_cells(const ServerEntry& e) {
  ServerCells c;
  c.server = fmt::format("{}{}\n{}  \u00B7  {}", e.name, e.modded ? "  [modded]" : "", e.map, e.mode);
  if (e.bots == 0) {
    c.players = fmt::format("{}/{}", e.player_count, e.max_players);
  } else {
    // The player count includes the bots, and the number in brackets is the people among them: 10
    // players with 4 bots and 16 places give "10/16 (6)". If more bots than players are reported,
    // it shows 0 instead of wrapping round to a huge number.
    const std::uint32_t humans = e.player_count > e.bots ? e.player_count - e.bots : 0;
    c.players = fmt::format("{}/{} ({})", e.player_count, e.max_players, humans);
  }
  c.ping = fmt::format("{}", e.ping);
  if (!e.compatible) {
    c.colour = c.ping_colour = gfx::kDimColour;
  } else {
    c.colour = gfx::kTextColour;
    // Below 80 takes the accent colour, 80 to 199 the normal one, and 200 or more the error
    // colour.
    c.ping_colour = e.ping < 80 ? gfx::kAccent : (e.ping < 200 ? gfx::kTextColour : gfx::kErrorColour);
  }
  return c;
}

// Draws from the top of r downwards and returns the height used, which details stores to scroll
// the panel.
float server_info(Gfx& g, const ServerEntry& e, const Rect& r) {
  float y = r.min.y + g.paragraph(r, e.name, gfx::kTextColour, 26.0f) + 6.0f;
  // The prefix is dropped for display only; selecting and joining go on using e.address whole.
  const std::string_view address =
      e.address.size() >= 3 && e.address.starts_with("IP:") ? std::string_view(e.address).substr(3) : e.address;
  const std::string bots = e.bots == 0 ? "" : (e.bots == 1 ? ", 1 bot" : fmt::format(", {} bots", e.bots));
  std::string version;
  if (e.compatible) {
    version = e.version.empty() ? "Same as yours" : e.version;
  } else {
    version = e.version.empty() ? "Other game version: cannot join" : fmt::format("{}: cannot join", e.version);
  }
  std::string mods = "None";
  // A server can say that it is modded without naming its mods, so that case has its own text.
  if (e.modded) {
    mods = "Modded (not listed)";
    if (!e.mods.empty()) {
      mods.clear();
      for (const std::string& m : e.mods) mods += (mods.empty() ? "" : ", ") + m;
    }
  }
  struct Line {
    const char* label;
    std::string value;
    Color32 colour;
  };
  const Line lines[] = {
      {"Address", std::string(address), gfx::kTextColour},
      {"Map", e.map, gfx::kTextColour},
      {"Mode", e.mode, gfx::kTextColour},
      {"Players", fmt::format("{}/{}{}", e.player_count, e.max_players, bots), gfx::kTextColour},
      {"Ping", fmt::format("{} ms", e.ping), gfx::kTextColour},
      {"Host", e.dedicated ? "Dedicated server" : "Hosted by a player", gfx::kTextColour},
      {"Password", e.password ? "Needed" : "None", e.password ? gfx::kWarningColour : gfx::kTextColour},
      {"Version", version, e.compatible ? gfx::kTextColour : gfx::kErrorColour},
      {"Mods", mods, e.modded ? gfx::kWarningColour : gfx::kTextColour},
  };
  for (const Line& l : lines) {
    g.text(l.label, r.min.x, y + 1.0f, 18.0f, gfx::kLabelColour, gfx::kLeftTop);
    // A long value may take several lines, so each row starts where the paragraph before it really
    // ended.
    y += g.paragraph({{r.min.x + 92.0f, y}, r.max}, l.value, l.colour, 20.0f) + 2.0f;
  }
  return y - r.min.y;
}

// Draws a field and reports a click on it, nothing more. The caller owns the text and the focus:
// it runs edit_text itself and sets the focus when this returns true.
bool field(Gfx& g, const gfx::WidgetId& id, const Rect& r, std::string_view text, std::string_view placeholder,
           bool focused, bool masked) {
  const bv_gui::Response resp = g.interact_button(r, gfx::widget_id(std::string_view("field"), id.gui_id().value()), true);
  inset_box(g, r, resp.hovered || focused ? gfx::kAccent : gfx::kWellOuter);
  const std::string clean = gfx::display_text(text);
  // Counts characters, not bytes, so a two-byte letter shows as one star.
  const std::string shown = masked ? std::string(bv_base::utf8::count(clean), '*') : clean;
  // A focused field keeps the end of a long text, where the caret is; otherwise the beginning is
  // shown. The 30 leaves room for the margins and the caret.
  const std::string written = fitted(g, shown, r.width() - 30.0f, focused);
  const float my = (r.min.y + r.max.y) / 2.0f;
  float caret = r.min.x + 13.0f;
  if (!written.empty()) {
    // text returns the rectangle it drew, whose right edge places the caret after the last
    // character.
    caret = g.text(written, r.min.x + 12.0f, my, 24.0f, gfx::kTextColour, gfx::kLeftMiddle).max.x + 3.0f;
  } else if (!focused) {
    g.text(placeholder, r.min.x + 12.0f, my, 22.0f, gfx::kDimColour, gfx::kLeftMiddle);
  }
  if (focused) {
    // The caret is on for half a second and off for the next: at 1.2 s floor(2.4) = 2 is even and
    // shows it, at 1.7 s floor(3.4) = 3 hides it.
    if (std::fmod(std::floor(2.0 * g.input().time), 2.0) == 0.0) {
      g.painter.line_segment({caret, r.min.y + 8.0f}, {caret, r.max.y - 8.0f}, Stroke{2.0f, gfx::kAccent});
    }
    // Without this the blinking would stop whenever no input causes a redraw.
    g.ui.ctx().request_repaint_after(0.25);
  }
  return resp.clicked;
}

// Flips value in place and returns true only on the frame in which it changed.
bool tick_box(Gfx& g, std::string_view id, const Rect& r, std::string_view label, bool& value, bool enabled) {
  const bv_gui::Response resp = g.interact_button(r, gfx::WidgetId("tick", id), enabled);
  const float m = (r.min.y + r.max.y) / 2.0f;
  // A disabled box is drawn empty even if value is true, but value is left alone and shows again
  // once enabled.
  g.check_box({{r.min.x, m - 12.0f}, {r.min.x + 24.0f, m + 12.0f}}, enabled && value, enabled && resp.hovered);
  g.text_fit(label, r.min.x + 34.0f, m, 20.0f, r.width() - 34.0f, enabled ? gfx::kTextColour : gfx::kDimColour);
  if (enabled && resp.clicked) {
    value = !value;
    return true;
  }
  return false;
}

// Runs the Join tab for one frame: keys and source first, then the list and the selection, then
// the drawing. The address row and the bottom buttons come after the table because their answers
// replace its action.
std::optional<MenuAction> join(Gfx& g, MenuState& state, backend::MenuBackend& backend, const Rect& page) {
  const bv_gui::Context& ctx = g.ui.ctx();
  const float x0 = page.min.x, y0 = page.min.y;
  // Asks for servers once, on the first visit. The source is set before the refresh so that the
  // query goes to the right place.
  if (!state.servers_requested) {
    state.servers_requested = true;
    backend.set_server_source(state.internet);
    refresh(state.internet, backend);
  }
  // Taken before the typing or a click can change the focus. Enter pressed in the address field
  // must not also join the selected server further down.
  const bool field_had_focus = state.focus != kNoFocus;
  bool enter_in_field = false;
  if (!g.inert && state.focus == kAddressFocus) {
    const TextKeys keys = edit_text(ctx, state.address, kMaxAddressChars);
    // Tab leaves the field just as Escape does, and both set escape_taken to mark the key as used.
    if (keys.escape || keys.tab) {
      state.focus = kNoFocus;
      state.escape_taken = true;
    }
    enter_in_field = keys.enter;
  }
  constexpr std::array<std::string_view, 2> sources{"Internet", "LAN"};
  if (const auto pick = g.segmented("source", {{x0, y0}, {x0 + 240.0f, y0 + 32.0f}}, sources, state.internet ? 0 : 1)) {
    state.internet = *pick == 0;
    // The old selection belongs to the other source's list; the first compatible server of the new
    // one is picked below.
    state.selected_server.reset();
    backend.set_server_source(state.internet);
    refresh(state.internet, backend);
  }

  const std::string masters = backend.master_server();
  const bool none = no_master(state.internet, masters);
  // Supplies the list for both sources, whatever its name says; set_server_source has told the
  // backend which one is wanted.
  const std::vector<ServerEntry> raw = backend.lan_servers();
  const std::vector<ServerEntry> list = sorted(raw, state.server_sort.column, !state.server_sort.descending);
  // The selection is kept by address, so it survives sorting and refreshing. When its server is
  // gone, the first compatible one in the current order takes over, or none if all are
  // incompatible.
  if (!find(list, state.selected_server)) {
    state.selected_server.reset();
    for (const ServerEntry& e : list) {
      if (e.compatible) {
        state.selected_server = e.address;
        break;
      }
    }
  }
  const bool querying = backend.querying();
  top_row(g, state, page, masters, none, querying);

  std::optional<MenuAction> action = server_table(g, state, list, page, none, querying);
  if (auto a = address_row(g, state, backend, page, enter_in_field)) action = std::move(a);
  // Looked up again because a click in the table may have changed the selection. The pointer leads
  // into list, which stays unchanged until the function ends.
  const ServerEntry* selected = find(list, state.selected_server);
  details(g, state, selected, page);
  if (selected && selected->team_game()) team_choice(g, state);

  const Rect c = g.area;
  if (g.plate_button("back", {{c.min.x + 40.0f, c.max.y - 76.0f}, {c.min.x + 240.0f, c.max.y - 22.0f}}, "Back", 26.0f,
                     gfx::kButtonNormal)
          .clicked) {
    // Leaving the page drops any join gathered earlier in this frame.
    state.back();
    return std::nullopt;
  }
  // Off while a query runs or no master is set. The flags only affect the drawing, so the click is
  // tested against them as well.
  const std::uint32_t refresh_flags = querying || none ? 0 : gfx::kButtonNormal;
  if (g.plate_button("refresh", {{c.max.x - 480.0f, c.max.y - 76.0f}, {c.max.x - 280.0f, c.max.y - 22.0f}}, "Refresh",
                     26.0f, refresh_flags)
          .clicked &&
      refresh_flags != 0) {
    refresh(state.internet, backend);
  }
  const bool joinable = selected && selected->compatible;
  const bool join_clicked =
      g.plate_button("join", {{c.max.x - 260.0f, c.max.y - 76.0f}, {c.max.x - 40.0f, c.max.y - 22.0f}}, "Join", 26.0f,
                     joinable ? gfx::kButtonPrimaryEnabled : gfx::kButtonPrimary)
          .clicked;
  // Enter joins the selected server only if no field had the focus when the frame began.
  const bool enter_key = !g.inert && !field_had_focus && pressed(ctx, Key::enter);
  if (joinable && (join_clicked || enter_key)) {
    if (auto a = join_entry(state, *selected)) {
      action = std::move(a);
    } else {
      // join_entry has opened the password dialog, so an action from the table or the address row
      // must not go out in the same frame.
      action.reset();
    }
  }
  // An inert page is still drawn in full, but it answers no action.
  if (g.inert) return std::nullopt;
  return action;
}

// Draws the panel and its two tabs and hands the frame to the chosen one. Any tab value other than
// 1 counts as Join.
std::optional<MenuAction> online(Gfx& g, MenuState& state, backend::MenuBackend& backend) {
  const Rect c = g.area;
  const Rect panel{{c.min.x + 40.0f, c.min.y + 168.0f}, {c.min.x + 1240.0f, c.min.y + 626.0f}};
  const Rect page = g.steel_panel(panel, 16.0f);
  constexpr std::array<std::string_view, 2> tabs{"Join", "Host"};
  if (const auto pick = g.subtabs("otab", tabs, state.online_tab == 1 ? 1 : 0, panel)) {
    state.online_tab = *pick == 1 ? 1 : 0;
    // The two tabs use different focus values, so one left over from the other tab would match no
    // field here and still block the Enter key.
    state.focus = kNoFocus;
  }
  // Taken before the tabs part ways, so a request opens the dialog on either of them, with an
  // empty password.
  if (auto address = backend.take_password_request()) state.password_prompt = PasswordPrompt{std::move(*address), {}};
  if (state.online_tab == 1) return host::host(g, state, backend, page);
  return join(g, state, backend, page);
}

// ---- dialogs ----

namespace {

// Gathers what was asked for while drawing, by key or by button. masters_dialog acts on it
// afterwards, so the entries don't change while masters_body is looping over them.
struct MastersClicks {
  bool cancel = false;
  bool save = false;
  bool add = false;
  std::optional<std::size_t> remove;
};

void masters_body(Gfx& g, MastersEdit& edit, MastersClicks& clicks) {
  const gfx::DialogLayout d = g.dialog("Master servers", 720.0f, 586.0f);
  const float cx0 = d.content.min.x, cy0 = d.content.min.y, cx1 = d.content.max.x, by = d.button_y;
  g.text("Each lists internet games; servers you host register with all of them.", cx0, cy0, 20.0f, gfx::kLabelColour,
         gfx::kLeftTop);
  const float y = cy0 + 40.0f;
  for (std::size_t i = 0; i < edit.entries.size(); ++i) {
    const float yi = y + 56.0f * static_cast<float>(i);
    if (field(g, fmt::format("master{}", i), {{cx0, yi}, {cx1 - 62.0f, yi + 48.0f}}, edit.entries[i],
              "host or host:port", i == edit.current, false)) {
      edit.current = i;
    }
    const Rect x{{cx1 - 48.0f, yi}, {cx1, yi + 48.0f}};
    const bv_gui::Response r = g.plate_button(gfx::WidgetId("master-x", i), x, "", 24.0f, gfx::kButtonNormal);
    const Vec2 m = x.center();
    const Stroke cross{3.0f, r.hovered ? gfx::kAccent : gfx::kLabelColour};
    g.painter.line_segment({m.x - 8.0f, m.y - 8.0f}, {m.x + 8.0f, m.y + 8.0f}, cross);
    g.painter.line_segment({m.x - 8.0f, m.y + 8.0f}, {m.x + 8.0f, m.y - 8.0f}, cross);
    if (r.clicked) clicks.remove = i;
  }
  const float ya = y + 56.0f * static_cast<float>(edit.entries.size());
  // The button disappears at the limit, which is what keeps the dialog from growing past
  // kMaxMasters rows.
  if (edit.entries.size() < kMaxMasters &&
      g.plate_button("master-add", {{cx0, ya}, {cx0 + 160.0f, ya + 44.0f}}, "+ Add", 22.0f, gfx::kButtonNormal).clicked) {
    clicks.add = true;
  }
  if (edit.invalid) g.text_fit(kEntryHint, cx0 + 180.0f, ya + 22.0f, 20.0f, (cx1 - cx0) - 180.0f, gfx::kErrorColour);
  if (g.plate_button("master-cancel", {{cx1 - 330.0f, by - 25.0f}, {cx1 - 160.0f, by + 25.0f}}, "Cancel", 25.0f,
                     gfx::kButtonNormal)
          .clicked) {
    clicks.cancel = true;
  }
  if (g.plate_button("master-save", {{cx1 - 140.0f, by - 25.0f}, {cx1, by + 25.0f}}, "Save", 25.0f,
                     gfx::kButtonPrimaryEnabled)
          .clicked) {
    clicks.save = true;
  }
}

}  // namespace

// The edit is moved out of the state for the frame, and putting it back is what keeps the dialog
// open. Each path that returns without doing so closes it.
void masters_dialog(bv_gui::Context& ctx, MenuState& state, backend::MenuBackend& backend) {
  if (!state.masters) return;
  MastersEdit edit = std::move(*state.masters);
  state.masters.reset();
  // A removal on the previous frame may have left current past the end: with three rows and
  // current 2, removing one makes it 1 here.
  edit.current = edit.entries.empty() ? 0 : std::min(edit.current, edit.entries.size() - 1);
  MastersClicks clicks;
  if (!edit.entries.empty()) {
    const TextKeys keys = edit_text(ctx, edit.entries[edit.current], kMaxAddressChars);
    // Goes round to the first row after the last one: with three rows, 2 is followed by 0.
    if (keys.tab) edit.current = (edit.current + 1) % edit.entries.size();
    clicks.save = keys.enter;
    clicks.cancel = keys.escape;
  } else {
    clicks.cancel = pressed(ctx, Key::escape);
    clicks.save = pressed(ctx, Key::enter);
  }
  frame(ctx, state, 2, false, [&](Gfx& g) { masters_body(g, edit, clicks); });

  // One request is handled per frame: cancel wins, then remove, add and save.
  if (clicks.cancel) return;
  if (clicks.remove && *clicks.remove < edit.entries.size()) {
    edit.entries.erase(edit.entries.begin() + static_cast<std::ptrdiff_t>(*clicks.remove));
    // The row that failed may be the one just removed, so the hint goes until the next Save.
    edit.invalid = false;
  } else if (clicks.add) {
    edit.entries.emplace_back();
    edit.current = edit.entries.size() - 1;
  } else if (clicks.save) {
    // These views point into edit.entries, so edit must stay put until they have been used. Blank
    // rows are left out, and saving with only blank rows stores an empty list.
    std::vector<std::string_view> kept;
    for (const std::string& e : edit.entries) {
      if (!trimmed(e).empty()) kept.push_back(trimmed(e));
    }
    if (!std::all_of(kept.begin(), kept.end(), valid_master)) {
      edit.invalid = true;
      // Puts the edit back with its text untouched, so the dialog stays open and shows the hint.
      state.masters = std::move(edit);
      return;
    }
    std::string joined;
    // Joined with commas, the form that master_rows splits and trims again.
    for (std::string_view e : kept) {
      if (!joined.empty()) joined += ", ";
      joined += e;
    }
    // An unchanged list is neither written nor queried again; the dialog closes either way.
    if (joined != backend.master_server()) {
      backend.set_master_server(joined);
      refresh(state.internet, backend);
    }
    return;
  }
  state.masters = std::move(edit);
}

// Follows the same pattern as masters_dialog: the prompt is taken out of the state and put back
// only if the dialog is to stay open.
std::optional<MenuAction> password_dialog(bv_gui::Context& ctx, MenuState& state) {
  if (!state.password_prompt) return std::nullopt;
  PasswordPrompt prompt = std::move(*state.password_prompt);
  state.password_prompt.reset();
  const TextKeys keys = edit_text(ctx, prompt.password, kMaxPasswordChars);
  // Keys set these first and the buttons add to them in the frame below, so either way of
  // answering works.
  bool cancel = keys.escape;
  bool ok = keys.enter;
  frame(ctx, state, 2, false, [&](Gfx& g) {
    const gfx::DialogLayout d = g.dialog("Password", 660.0f, 340.0f);
    const float cx0 = d.content.min.x, cy0 = d.content.min.y, cx1 = d.content.max.x, by = d.button_y;
    g.text("This server needs a password.", cx0, cy0, 22.0f, gfx::kLabelColour, gfx::kLeftTop);
    g.text_fit(prompt.address, cx0, cy0 + 28.0f, 20.0f, cx1 - cx0, gfx::kDimColour);
    // The only field here, so it always has the focus and a click on it needs no handling.
    field(g, "pw", {{cx0, cy0 + 64.0f}, {cx1, cy0 + 114.0f}}, prompt.password, "", true, true);
    cancel |= g.plate_button("pw-cancel", {{cx1 - 330.0f, by - 25.0f}, {cx1 - 160.0f, by + 25.0f}}, "Cancel", 25.0f,
                             gfx::kButtonNormal)
                  .clicked;
    ok |= g.plate_button("pw-ok", {{cx1 - 140.0f, by - 25.0f}, {cx1, by + 25.0f}}, "Join", 25.0f,
                         gfx::kButtonPrimaryEnabled)
              .clicked;
  });
  // Tested before ok, so cancelling wins if both arrive in one frame.
  if (cancel) return std::nullopt;
  // The password goes out exactly as typed, neither trimmed nor checked for being empty.
  if (ok) return MenuAction{MenuAction::Join{std::move(prompt.address), std::move(prompt.password), state.join_team}};
  state.password_prompt = std::move(prompt);
  return std::nullopt;
}

}  // namespace bv_menu::screens::online
