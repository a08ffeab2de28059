// The On-line page: the server browser (its Join tab) with the master-server and password
// dialogs, and the small text field and tick box the On-line pages share.
//
// Everything shown comes from the MenuBackend each frame; what must survive a frame lives in
// the menu state (source, sort order, selection, typed address, focus, pending password join,
// master-list edit). Texts that come from servers (names, maps, modes, player names, versions)
// go through the widget kit, which drops control characters and caps line lengths before layout.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bv_gui/context.hpp"
#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::online {

// The port a master entry without one uses.
inline constexpr std::uint16_t kMasterPort = 28100;
// The most master servers the dialog edits; "+ Add" is hidden at this count.
inline constexpr std::size_t kMaxMasters = 6;

// The sort keys of the server table, by the header that selects them.
enum class SortKey : std::uint8_t { Server = 0, Map = 1, Mode = 2, Players = 3, Ping = 4, Password = 5 };

// The On-line page: the "Join" and "Host" tabs on a steel panel; turns the engine's password
// request into a pending password join. Answers what the shown tab answers.
std::optional<MenuAction> online(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend);

// The Join tab laid out in the page rect: the server table, the address row, the details
// panel, the team choice and the bottom buttons. Answers Join or nothing; nothing while inert.
std::optional<MenuAction> join(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend, const gfx::Rect& page);

// Draws one server's information from the top of `rect`; answers the height used.
float server_info(gfx::Gfx& g, const backend::ServerEntry& entry, const gfx::Rect& rect);

// The list in table order: a stable sort by `key` (an unknown key sorts by name), reversed
// comparison when not ascending, so equal entries keep the backend's order both ways.
std::vector<backend::ServerEntry> sorted(std::span<const backend::ServerEntry> servers, std::uint64_t key,
                                         bool ascending);

// The stored master text split at commas, each piece trimmed, empty pieces dropped.
std::vector<std::string> master_rows(std::string_view text);

// Whether one trimmed master entry is "host", "host:port", "[v6]:port", optionally after an
// "IP:" or "ip:" prefix; the port is decimal (a leading "+" allowed) up to 65535.
bool valid_master(std::string_view entry);

// Asks for a new list unless the Internet source has no master server.
void refresh(bool internet, backend::MenuBackend& backend);

// The table's cells of one server: name (with "  [modded]") over "map  ·  mode", players
// ("5/8 (3)" with bots), ping; dimmed when incompatible, the ping coloured by its speed.
struct ServerCells {
  std::string server;
  std::string players;
  std::string ping;
  gfx::Color32 colour;       // the first two cells
  gfx::Color32 ping_colour;
};
ServerCells server_cells(const backend::ServerEntry& entry);

// A one-line text field showing `text` (one "*" per character when masked) shortened with
// "..." to fit: a focused field keeps the end, an unfocused one the start. A focused field
// blinks a caret and asks for repaints. Answers whether it was clicked.
bool field(gfx::Gfx& g, const gfx::WidgetId& id, const gfx::Rect& rect, std::string_view text,
           std::string_view placeholder, bool focused, bool masked);

// A labelled check box; a click while enabled flips `value` and answers true.
bool tick_box(gfx::Gfx& g, std::string_view id, const gfx::Rect& rect, std::string_view label, bool& value,
              bool enabled);

// The master-server dialog while `state.masters` is open: edit, add, remove, save or cancel.
void masters_dialog(bv_gui::Context& ctx, MenuState& state, backend::MenuBackend& backend);

// The server password dialog while `state.password_prompt` is open; answers Join on confirm.
std::optional<MenuAction> password_dialog(bv_gui::Context& ctx, MenuState& state);

}  // namespace bv_menu::screens::online
