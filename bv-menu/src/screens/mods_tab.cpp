// The Options screen's Game data and Mods tabs.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bv_menu/screens/options.hpp"
#include "bv_menu/screens/setup.hpp"

namespace bv_menu::screens::options::mods_tab {

namespace {

using backend::ModEntry;
using backend::ModsInfo;
using bv_gui::Color32;
using bv_gui::Rect;
using bv_gui::Stroke;
using bv_gui::Vec2;
using gfx::Gfx;

// Draws two tabs of the options screen: facts about the imported game data, and the list of
// installed mods with its editing controls. For each frame, mods takes the list out of state.mods,
// or asks the backend when none is held there, and lets mods_table and detail draw it. Those two
// only note clicks in a Request; mods applies it once drawing is done, sends the result to the
// backend and puts the list back in state. The code relies on enabled mods standing ahead of
// disabled ones, an order that toggle and the move buttons preserve. This constant is the row
// height, and the On boxes depend on it too.
constexpr float kModRow = 44.0f;

std::string value_or_unknown(const std::string& text) { return text.empty() ? std::string("not recorded") : text; }

std::string mod_title(const ModEntry& e) {
  return e.version.empty() ? e.name : fmt::format("{}  {}", e.name, e.version);
}

std::string kind_text(const ModEntry& e) {
  const char* kind = e.affects_gameplay ? "Gameplay" : "Cosmetic";
  return e.example ? fmt::format("{} \u00b7 Example", kind) : std::string(kind);
}

// Because enabled entries come first, this count is also the index of the first disabled one.
// toggle and the Move down check use it in that sense.
std::size_t enabled_count(const ModsInfo& mods) {
  return static_cast<std::size_t>(
      std::count_if(mods.entries.begin(), mods.entries.end(), [](const ModEntry& e) { return e.enabled; }));
}

// A paragraph that ends with "..." after the last words that fit the rect when the whole text
// does not.
void fitted_paragraph(Gfx& g, const Rect& r, std::string_view text, Color32 colour, float size) {
  if (g.paragraph_height(r.width(), text, size) <= r.height()) {
    g.paragraph(r, text, colour, size);
    return;
  }
  // The longest run of whole words that fits with "..." after it.
  std::vector<std::size_t> ends;
  // Collects the offset of each space, so ends[i] is the length of the text up to its (i + 1)th
  // space. The last word gets no entry, as the full text has already failed to fit.
  for (std::size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', at + 1)) ends.push_back(at);
  // Binary search in which lo is the longest cut known to fit and hi the longest still possible.
  // With five spaces and three fitting, mid is 3 (fits), then 4 (too tall), and the search stops
  // at 3.
  std::size_t lo = 0, hi = ends.size();
  while (lo < hi) {
    // Rounds up so that lo = mid always makes progress. Rounding down would give 0 for lo 0 and hi
    // 1, and ends[mid - 1] would then read out of bounds.
    const std::size_t mid = (lo + hi + 1) / 2;
    const std::string cut = fmt::format("{}...", text.substr(0, ends[mid - 1]));
    if (g.paragraph_height(r.width(), cut, size) <= r.height()) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // Nothing is drawn when not even the first word fits with the dots after it, or when the text
  // has no space to cut at.
  if (lo > 0) g.paragraph(r, fmt::format("{}...", text.substr(0, ends[lo - 1])), colour, size);
}

// What the user asked for this frame.
struct Request {
  std::optional<std::size_t> toggle;  // the last one wins
  // Holds the upper index of the pair, so moving entry k up is stored as k - 1 and moving it down
  // as k.
  std::optional<std::size_t> swap;    // entries swap and swap + 1
};

// The list box: the table with its header and the On boxes. Answers the toggles asked for.
void mods_table(Gfx& g, MenuState& state, const ModsInfo& mods, std::size_t selected, const Rect& c, Request& request) {
  const Rect box{c.min, {c.min.x + 760.0f, c.max.y}};
  g.inset(box, gfx::kWellFill, gfx::kWellEdge, gfx::kWellOuter, 4.0f);
  const Rect inner = box.expand(-2.0f);
  std::vector<gfx::Column> columns{{"Mod", {}}, {"Author", {}}, {"Kind", {}}};
  for (const ModEntry& e : mods.entries) {
    columns[0].cells.push_back(mod_title(e));
    columns[1].cells.push_back(e.author);
    columns[2].cells.push_back(kind_text(e));
  }
  // These two cells are used only for laying out the columns, so both kinds count towards the Kind
  // column even when the list is empty or holds just one of them.
  columns[2].cells.emplace_back("Gameplay");
  columns[2].cells.emplace_back("Cosmetic");
  const std::vector<float> x = g.columns(0, columns, inner.width(), 70.0f, 26.0f, 26.0f);
  const gfx::HeaderColumn header[] = {{16.0f, "On"}, {x[0], "Mod"}, {x[1], "Author"}, {x[2], "Kind"}};
  const Rect tb = g.header(inner, header);
  std::vector<gfx::Row> rows;
  for (const ModEntry& e : mods.entries) {
    rows.push_back({{mod_title(e), x[0], e.enabled ? gfx::kTextColour : gfx::kLabelColour},
                    {e.author, x[1], gfx::kLabelColour},
                    {kind_text(e), x[2], e.affects_gameplay ? gfx::kWarningColour : gfx::kLabelColour}});
  }
  // With no entries, selected is 0 and names no row, so no highlight is passed.
  const std::optional<std::size_t> highlight = mods.entries.empty() ? std::nullopt : std::optional(selected);
  if (const auto clicked = g.table_sized("mods", tb, rows, kModRow, 26.0f, highlight).row;
      clicked && *clicked < mods.entries.size()) {
    // Stores the id rather than the index, so the selection stays with the mod when the list is
    // reordered.
    state.selected_mod = mods.entries[*clicked].id;
  }
  const std::size_t first = g.table_offset("mods").value_or(0);
  const float fit = std::floor((tb.height() + 1.0f) / kModRow);
  // Counts the rows that fit whole, with one unit of slack: a height of 439 gives 440 / 44 = 10
  // rows.
  const std::size_t visible = fit > 0.0f ? static_cast<std::size_t>(fit) : 0;
  // The On boxes are not part of the table's rows. They are drawn over it afterwards, starting
  // from its scroll offset, and a row cut off at the bottom gets none.
  for (std::size_t i = first; i < mods.entries.size() && i < first + visible; ++i) {
    // 22 is half of kModRow and must change with it, or the boxes drift off their rows.
    const float cy = tb.min.y + static_cast<float>(i - first) * kModRow + 22.0f;
    const Rect r{{tb.min.x + 18.0f, cy - 12.0f}, {tb.min.x + 42.0f, cy + 12.0f}};
    // The widget id comes from the mod's id, so it stays with the same mod when toggling or moving
    // changes its row.
    const bv_gui::Response resp = g.interact_button(r, gfx::WidgetId("modon", std::string_view(mods.entries[i].id)), true);
    g.check_box(r, mods.entries[i].enabled, resp.hovered);
    if (resp.clicked) request.toggle = i;
  }
  if (mods.entries.empty()) {
    g.paragraph({{tb.min.x + 24.0f, tb.min.y + 24.0f}, {tb.max.x - 24.0f, tb.min.y + 224.0f}},
                fmt::format("No mods installed. A mod is a folder in {} that holds replacement files laid out like the "
                            "game data (models/, sound/, missions/, ...).",
                            mods.folder),
                gfx::kLabelColour, 22.0f);
  }
}

// The selected mod's name, facts, notes and its Enable/Disable and Move buttons.
void detail(Gfx& g, const ModsInfo& mods, std::size_t k, const Rect& d, Request& request) {
  const ModEntry& e = mods.entries[k];
  const float w = d.width();
  g.text_fit(e.name, d.min.x, d.min.y + 14.0f, 28.0f, w, gfx::kTextColour);
  std::vector<std::string> facts;
  if (!e.version.empty()) facts.push_back(fmt::format("version {}", e.version));
  if (!e.author.empty()) facts.push_back(fmt::format("by {}", e.author));
  g.text_fit(fmt::format("{}", fmt::join(facts, ", ")), d.min.x, d.min.y + 46.0f, 20.0f, w, gfx::kLabelColour);
  const float note_top = d.min.y + 64.0f;
  // y carries the bottom of the text so far. Each paragraph returns its height, so the description
  // starts right below however many lines the notes took.
  float y = note_top + 6.0f +
            g.paragraph({{d.min.x, note_top}, {d.max.x, note_top + 60.0f}},
                        e.affects_gameplay ? "Changes the game: everyone in a network game needs it."
                                           : "Cosmetic: other players need not have it.",
                        e.affects_gameplay ? gfx::kWarningColour : gfx::kLabelColour, 20.0f);
  if (e.example) {
    y += 6.0f + g.paragraph({{d.min.x, y}, {d.max.x, y + 60.0f}},
                            "Example mod that ships with the game: copy its folder to your mods folder to start your "
                            "own (its README.md says how).",
                            gfx::kAccent, 20.0f);
  }
  // Ends 8 units above the note that mods draws at 236 from the bottom. When the notes above have
  // used up the space, max keeps the height at 0 instead of letting it go negative.
  fitted_paragraph(g, {{d.min.x, y}, {d.max.x, y + std::max(d.max.y - 244.0f - y, 0.0f)}}, e.description, gfx::kTextColour, 20.0f);

  const float y1 = d.max.y;
  if (g.plate_button("modtoggle", {{d.min.x, y1 - 174.0f}, {d.max.x, y1 - 124.0f}}, e.enabled ? "Disable" : "Enable",
                     25.0f, gfx::kButtonNormal)
          .clicked) {
    request.toggle = k;
  }
  const float h = (w - 12.0f) / 2.0f;
  // Enabled mods come first, so an enabled entry with k > 0 has an enabled one above it, and the
  // swap cannot mix the two groups.
  const bool up = k > 0 && e.enabled;
  // The entry below must be enabled as well. With three enabled mods, k = 1 can move down (2 < 3)
  // but k = 2 cannot (3 < 3 is false).
  const bool down = k + 1 < enabled_count(mods) && e.enabled;
  // Passing 0 as flags only changes how the button is drawn as far as this code relies on it; the
  // test of up after the click is what blocks the request.
  if (g.plate_button("modup", {{d.min.x, y1 - 112.0f}, {d.min.x + h, y1 - 62.0f}}, "Move up", 25.0f,
                     up ? gfx::kButtonNormal : 0u)
          .clicked &&
      up) {
    request.swap = k - 1;
  }
  if (g.plate_button("moddown", {{d.min.x + h + 12.0f, y1 - 112.0f}, {d.max.x, y1 - 62.0f}}, "Move down", 25.0f,
                     down ? gfx::kButtonNormal : 0u)
          .clicked &&
      down) {
    request.swap = k;
  }
}

}  // namespace

// Flips one mod and reinserts it on the border between enabled and disabled. Given A and B on, C
// and D off, toggling D yields A, B, D, C, and toggling A instead yields B, A, C, D. A newly
// enabled mod thus becomes the last enabled one, which wins file conflicts. An index out of range
// changes nothing.
void toggle(ModsInfo& mods, std::size_t index) {
  if (index >= mods.entries.size()) return;
  ModEntry entry = std::move(mods.entries[index]);
  mods.entries.erase(mods.entries.begin() + static_cast<std::ptrdiff_t>(index));
  entry.enabled = !entry.enabled;
  // Counted while the entry is out of the list, so the result is the border among the others,
  // whichever way the entry was flipped.
  const std::size_t at = enabled_count(mods);
  mods.entries.insert(mods.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

std::optional<MenuAction> game_data(Gfx& g, backend::MenuBackend& backend, const Rect& c) {
  const backend::GameDataInfo info = backend.game_data();
  const auto row = [&](std::size_t i, const char* label, const std::string& value) {
    const float y = row_y(c, i);
    g.text(label, c.min.x, y, 26.0f, gfx::kTextColour, gfx::kLeftMiddle);
    g.text_fit(value, c.min.x + 340.0f, y, 24.0f, c.width() - 340.0f, gfx::kTextColour);
  };
  row(0, "Imported from", value_or_unknown(info.source));
  row(1, "Imported on", value_or_unknown(info.imported));
  row(2, "Stored in", info.location);
  const float y = row_y(c, 3);
  g.text("Game data", c.min.x, y, 26.0f, gfx::kTextColour, gfx::kLeftMiddle);
  std::optional<MenuAction> action;
  if (g.plate_button("reimport", {{c.min.x + 340.0f, y - 20.0f}, {c.min.x + 560.0f, y + 20.0f}}, "Re-import...", 20.0f,
                     gfx::kButtonNormal)
          .clicked) {
    // Kept until the end rather than returned here, so the rest of the tab is still drawn in this
    // frame.
    action = MenuAction{MenuAction::ReimportGameData{}};
  }
  g.text_fit("Converts it again; the game restarts afterwards.", c.min.x + 576.0f, y, 22.0f, c.max.x - (c.min.x + 576.0f),
             gfx::kLabelColour);
  g.painter.line_segment({c.min.x, c.min.y + 222.0f}, {c.max.x, c.min.y + 222.0f},
                         Stroke{1.0f, Color32::from_rgb(76, 82, 71)});

  const float top = c.min.y + 236.0f;
  g.label("Which folder?", c.min.x + 18.0f, top, 22.0f, gfx::kAccent, gfx::kLeftTop);
  float step = c.min.y + 268.0f;
  for (std::size_t k = 0; k < setup::kFolderSteps.size(); ++k) {
    g.label(fmt::format("{}.", k + 1), c.min.x + 18.0f, step, 20.0f, gfx::kAccent, gfx::kLeftTop);
    // Each step starts 4 units below the measured height of the one before, so a step that wraps
    // onto more lines pushes the later ones down.
    step += g.paragraph({{c.min.x + 46.0f, step}, c.max}, setup::kFolderSteps[k], gfx::kTextColour, 20.0f) + 4.0f;
  }
  // The value returned by examples serves as the bottom of the side bar, held within the tab. That
  // is why the bar is drawn after the text it runs beside.
  const float end = std::min(setup::examples(g, {{c.min.x + 18.0f, top}, c.max}, step + 8.0f, 28.0f), c.max.y);
  const Vec2 bar[] = {{c.min.x, top}, {c.min.x + 4.0f, top}, {c.min.x + 4.0f, end}, {c.min.x, end}};
  g.fill_steel(bar, Color32::from_rgb(206, 189, 90), Color32::from_rgb(141, 127, 50), false, top, end);
  return action;
}

std::optional<MenuAction> mods(Gfx& g, MenuState& state, backend::MenuBackend& backend, const Rect& c) {
  std::optional<ModsInfo> list = state.mods ? std::move(state.mods) : backend.mods();
  // An optional that has been moved from still holds a value, so it is cleared explicitly until
  // the list is put back at the end.
  state.mods.reset();
  if (!list) return std::nullopt;
  const auto find = [&](const std::optional<std::string>& id) {
    return id ? std::find_if(list->entries.begin(), list->entries.end(), [&](const ModEntry& e) { return e.id == *id; })
              : list->entries.end();
  };
  // find gives end() both for no id and for an id no longer in the list. Either way the first mod
  // is selected, or none if the list is empty.
  if (find(state.selected_mod) == list->entries.end()) {
    state.selected_mod = list->entries.empty() ? std::nullopt : std::optional(list->entries.front().id);
  }
  // Looked up before the table is drawn, so a row clicked in this frame shows its details in the
  // next one.
  const auto selected = find(state.selected_mod);
  const std::size_t k = static_cast<std::size_t>(selected - list->entries.begin());

  Request request;
  mods_table(g, state, *list, k, c, request);
  const Rect d{{c.min.x + 784.0f, c.min.y}, c.max};
  if (selected != list->entries.end()) detail(g, *list, k, d, request);
  if (g.plate_button("modfolder", {{d.min.x, d.max.y - 50.0f}, d.max}, "Open mods folder", 25.0f, gfx::kButtonNormal)
          .clicked) {
    backend.open_mods_folder();
  }
  // Applied only now because toggling reorders entries that the drawing code addresses by index. A
  // toggle discards a swap from the same frame, whose indices it could make stale.
  if (request.toggle) {
    toggle(*list, *request.toggle);
  } else if (request.swap) {
    // Needs no bounds check, as detail requests a swap only when both entries exist and are
    // enabled.
    std::swap(list->entries[*request.swap], list->entries[*request.swap + 1]);
  }
  if (request.toggle || request.swap) backend.set_mods(list->enabled());

  std::optional<MenuAction> action;
  const Rect note{{d.min.x, d.max.y - 236.0f}, {d.max.x, d.max.y - 184.0f}};
  // Asked after the request has been applied, so the note and the restart button are chosen from
  // the list as just edited.
  if (list->restart_needed()) {
    g.paragraph(note, "Changes apply when the game restarts.", gfx::kWarningColour, 20.0f);
    const Rect& a = g.area;
    if (g.plate_button("modrestart", {{a.max.x - 500.0f, a.max.y - 76.0f}, {a.max.x - 260.0f, a.max.y - 22.0f}},
                       "Restart now", 26.0f, gfx::kButtonNormal)
            .clicked) {
      action = MenuAction{MenuAction::Restart{}};
    }
  } else {
    g.paragraph(note, "Lower in the list wins when two mods change the same file.", gfx::kLabelColour, 20.0f);
  }
  // The next frame goes on with this edited copy and does not ask the backend again unless
  // state.mods has been emptied.
  state.mods = std::move(list);
  return action;
}

}  // namespace bv_menu::screens::options::mods_tab
