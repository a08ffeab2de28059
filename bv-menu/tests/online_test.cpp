// The server browser, its master-server and password dialogs and the On-line widgets, driven
// through the menu frame with the recording fake backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_menu/screens/online.hpp"
#include "screen_harness.hpp"

namespace {

using bv_gui::Key;
using bv_gui::Vec2;
using bv_menu::MastersEdit;
using bv_menu::MenuAction;
using bv_menu::PasswordPrompt;
using bv_menu::Screen;
using bv_menu::backend::ServerEntry;
using bv_menu::backend::ServerPlayer;
using bv_menu::backend::Team;
using bv_menu::testing::ScreenHarness;
using bv_menu::testing::typed;
namespace online = bv_menu::screens::online;
namespace gfx = bv_menu::screens::gfx;

// Fills in a joinable server, so that a test sets just the fields it is about. The limit of 8
// players is where the "/8" in the expected counts comes from.
ServerEntry server(std::string name, std::string address, std::uint32_t ping = 50, bool compatible = true) {
  ServerEntry e;
  e.name = std::move(name);
  e.address = std::move(address);
  e.map = "Arena";
  e.mode = "Deathmatch";
  e.ping = ping;
  e.compatible = compatible;
  e.max_players = 8;
  return e;
}

// Reduces a list to its names, so that an expected order can be written in one line.
std::vector<std::string> names(const std::vector<ServerEntry>& list) {
  std::vector<std::string> out;
  for (const ServerEntry& e : list) out.push_back(e.name);
  return out;
}

// The browser on the Join tab, on the Main menu, fonts installed and its first visit drawn.
struct Browser : ScreenHarness {
  // Masters and servers are put into the backend before the screen opens, because the first frame
  // already decides on a query and picks the selected server from them.
  explicit Browser(std::string masters = "master.example:28100", std::vector<ServerEntry> servers = {})
      : ScreenHarness(Screen::MainMenu) {
    backend.masters = std::move(masters);
    backend.servers = std::move(servers);
    state.open(Screen::Online);
    frame({});
  }
  // A click in a fresh moment, so that two clicks never make a double click by accident.
  std::optional<MenuAction> tap(Vec2 at) {
    now += 1.0;
    return click(at);
  }
  // The middle of row i in the server table: 293 for the first row, 339 for the second. It is
  // already converted by at(), unlike the constants below.
  Vec2 row(std::size_t i) const { return at(300.0f, 293.0f + 46.0f * static_cast<float>(i)); }
  // Text can be measured only inside a running frame. A scratch state is drawn for it, so that the
  // measuring pass cannot change the state under test.
  float label_width(std::string_view text) {
    float w = 0.0f;
    ctx.run({}, [&](bv_gui::Context& c) {
      bv_menu::MenuState scratch;
      bv_menu::screens::frame(c, scratch, 0, true, [&](gfx::Gfx& g) { w = g.label_width(text, 20.0f); });
    });
    return w;
  }
};

// Centres of the controls in canvas units. They have to go through at() before they are clicked.
const Vec2 kInternet{116.0f, 200.0f};
const Vec2 kLan{236.0f, 200.0f};
const Vec2 kAddressField{280.0f, 590.0f};
const Vec2 kFind{470.0f, 590.0f};
const Vec2 kJoinAddress{574.0f, 590.0f};
const Vec2 kRefresh{900.0f, 671.0f};
const Vec2 kJoin{1130.0f, 671.0f};
const Vec2 kPlayersTab{1160.0f, 200.0f};

// The keys are the column numbers of the table: name, map, mode, players, ping and password, from
// 0 to 5. Names are compared without case, maps and modes by their bytes.
TEST(ServerBrowser, SortsStablyByEveryKeyInBothDirections) {
  std::vector<ServerEntry> list{server("beta", "a", 40), server("Alpha", "b", 40), server("alpha2", "c", 10)};
  list[0].map = "Beta";
  list[1].map = "alpha";
  list[2].map = "Gamma";
  list[0].mode = "b";
  list[1].mode = "B";
  list[2].mode = "a";
  list[0].player_count = 3;
  list[1].player_count = 1;
  list[2].player_count = 2;
  list[1].password = true;
  struct Case {
    std::uint64_t key;
    bool ascending;
    std::vector<std::string> order;
  };
  // Descending order must reverse the comparison and not the sorted list. With pings 40, 40 and 10
  // a reversed list would put Alpha before beta; the stable sort keeps beta first, as the backend
  // sent them.
  const Case cases[] = {
      {0, true, {"Alpha", "alpha2", "beta"}},   // names ignore case
      {0, false, {"beta", "alpha2", "Alpha"}},
      {1, true, {"beta", "alpha2", "Alpha"}},   // maps compare bytes: Beta < Gamma < alpha
      {2, true, {"Alpha", "alpha2", "beta"}},   // B < a < b
      {3, true, {"Alpha", "alpha2", "beta"}},
      {4, true, {"alpha2", "beta", "Alpha"}},   // equal pings keep the backend's order
      {4, false, {"beta", "Alpha", "alpha2"}},  // in both directions
      {5, true, {"beta", "alpha2", "Alpha"}},   // open servers first
      {5, false, {"Alpha", "beta", "alpha2"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(online::sorted(list, c.key, c.ascending)), c.order) << "key " << c.key << " " << c.ascending;
  }
  // The first literal is split because a hex escape takes in all hex digits that follow, and the c
  // of "cole" is one. Both accented names come after "Ecrin", since their first letter ranks above
  // the plain e.
  std::vector<ServerEntry> accents{server("\xC3\x89" "cole", "x"), server("Ecrin", "y"), server("\xC3\xA9t\xC3\xA9", "z")};
  EXPECT_EQ(names(online::sorted(accents, 0, true)),
            (std::vector<std::string>{"Ecrin", "\xC3\x89" "cole", "\xC3\xA9t\xC3\xA9"}))
      << "capital E acute sorts with its small letter";
}

// The stored text is split at commas, each part is trimmed and blank parts are dropped. The check
// then looks at a single entry, which is why a comma inside one is refused.
TEST(ServerBrowser, MasterRowsAndTheEntryCheck) {
  EXPECT_EQ(online::master_rows("  a:1 , , b  "), (std::vector<std::string>{"a:1", "b"}));
  EXPECT_TRUE(online::master_rows(" , ").empty());
  struct Case {
    const char* entry;
    bool valid;
  };
  // A port may be left out after a plain host but not after a bracketed address, and it must lie
  // in 0 to 65535, with a plus sign allowed. A colon in the host needs brackets, and an address
  // may hold "::" only once. The prefix counts in all capitals or all small letters and needs
  // something behind it.
  const Case cases[] = {
      {"master.example", true},     {"10.0.0.1", true},        {"host:0", true},
      {"host:65535", true},         {"host:+28100", true},     {"[::1]:28100", true},
      {"IP:10.0.0.1:28100", true},  {"ip:10.0.0.1:28100", true}, {"[fe80::1:2]:1", true},
      {"Ip:10.0.0.1:28100", false},  // the prefix in mixed case is a host "Ip" with a bad port
      {"host:", false},             {":28100", false},         {"host:+", false},
      {"host:-", false},            {"host:-1", false},        {"host:65536", false},
      {"host:28a", false},          {"two words", false},      {"a,b", false},
      {"[::1]", false},             {"::1", false},            {"", false},
      {"IP:", false},               {"host:1:2", false},       {"[::1::2]:1", false},
      {"host\xC2\xA0name", false},  // a no-break space is white space
  };
  for (const Case& c : cases) EXPECT_EQ(online::valid_master(c.entry), c.valid) << c.entry;
}

// Colours depend on two steps: a ping below 80 is accented, from 80 to 199 it is plain, and from
// 200 on it takes the error colour. A server that cannot be joined is dimmed throughout, even with
// a ping of 10.
TEST(ServerBrowser, CellsShowHumansModsAndPingColours) {
  struct Case {
    std::uint32_t count, bots, ping;
    bool compatible, modded;
    const char* server;
    const char* players;
    bv_gui::Color32 colour, ping_colour;
  };
  const auto dim = gfx::kDimColour, text = gfx::kTextColour, accent = gfx::kAccent;
  const auto error = bv_gui::Color32::from_rgb(245, 128, 110);
  // The number in brackets is the players without the bots, shown only if there are bots: 5
  // players with 2 bots give (3). With 3 bots among 2 players it stops at 0, where an unsigned
  // subtraction would wrap round to a huge number.
  const Case cases[] = {
      {5, 2, 79, true, false, "S\nArena  \u00B7  Deathmatch", "5/8 (3)", text, accent},
      {5, 0, 80, true, false, "S\nArena  \u00B7  Deathmatch", "5/8", text, text},
      {2, 3, 199, true, true, "S  [modded]\nArena  \u00B7  Deathmatch", "2/8 (0)", text, text},
      {0, 0, 200, true, false, "S\nArena  \u00B7  Deathmatch", "0/8", text, error},
      {0, 0, 10, false, false, "S\nArena  \u00B7  Deathmatch", "0/8", dim, dim},
  };
  for (const Case& c : cases) {
    ServerEntry e = server("S", "a", c.ping, c.compatible);
    e.player_count = c.count;
    e.bots = c.bots;
    e.modded = c.modded;
    const online::ServerCells cells = online::server_cells(e);
    EXPECT_EQ(cells.server, c.server);
    EXPECT_EQ(cells.players, c.players);
    EXPECT_EQ(cells.ping, std::to_string(c.ping));
    EXPECT_EQ(cells.colour, c.colour) << c.ping;
    EXPECT_EQ(cells.ping_colour, c.ping_colour) << c.ping;
  }
}

// A text of blanks counts as no master at all. The source is still chosen on the first visit, but
// the query that would follow is held back.
TEST(ServerBrowser, WithoutAMasterServerNoQueryStartsAndRefreshIsDisabled) {
  Browser h("  ");
  EXPECT_EQ(h.backend.calls_of("set_server_source"), std::vector<std::string>{"set_server_source(true)"});
  EXPECT_TRUE(h.backend.calls_of("refresh_servers").empty());
  EXPECT_TRUE(h.shows("No master server set", 18.0f));
  EXPECT_TRUE(h.shows("Master servers: none", 20.0f));
  EXPECT_TRUE(h.shows("No master server set: add one at the top right to list internet games.", 24.0f));
  // The button is drawn but disabled, so the click must leave the list of queries empty.
  h.tap(h.at(kRefresh.x, kRefresh.y));
  EXPECT_TRUE(h.backend.calls_of("refresh_servers").empty());

  h.tap(h.at(kLan.x, kLan.y));  // the local network needs no master
  EXPECT_FALSE(h.state.internet);
  EXPECT_EQ(h.backend.calls_of("refresh_servers").size(), 1u);
  // The backend is changed directly here, without the dialog. The switch back to the internet
  // source looks at the masters again and starts the second query.
  h.backend.masters = "m";
  h.tap(h.at(kInternet.x, kInternet.y));
  EXPECT_EQ(h.backend.calls_of("set_server_source"),
            (std::vector<std::string>{"set_server_source(true)", "set_server_source(false)", "set_server_source(true)"}));
  EXPECT_EQ(h.backend.calls_of("refresh_servers").size(), 2u);
}

// Entries are counted after trimming and dropping blanks: " a , , b:1 " holds two, so the caption
// names a and adds one more.
TEST(ServerBrowser, TheMasterCaptionCountsTheOtherEntries) {
  struct Case {
    const char* stored;
    const char* caption;
  };
  for (const Case c : {Case{" a , , b:1 ", "Master servers: a (+1)"}, Case{"a", "Master servers: a"}}) {
    Browser h(c.stored);
    EXPECT_TRUE(h.shows(c.caption, 20.0f)) << c.stored;
  }
}

// A click on another column sorts by it in ascending order, whatever the direction was before; a
// click on the current column flips the direction. The second value of the sort is true for
// descending.
TEST(ServerBrowser, HeaderClicksSortAndFlipTheDirection) {
  std::vector<ServerEntry> list{server("b", "1", 30), server("a", "2", 10), server("c", "3", 10)};
  list[0].map = "Zed";
  Browser h("m", list);
  const float q = 58.0f;  // the table's left edge inside its inset
  const Vec2 ping = h.at(780.0f, 250.0f);
  h.tap(ping);
  EXPECT_EQ(h.state.server_sort, (bv_menu::ServerSort{4, false}));
  h.tap(ping);
  EXPECT_EQ(h.state.server_sort, (bv_menu::ServerSort{4, true}));
  // The map heading follows directly after the server heading, so its place depends on the width
  // of that text in the installed font: left edge, 16 of padding, the label, then a gap of 48. The
  // click lands 5 units further in.
  const float map_x = q + 16.0f + h.label_width("Server") + 48.0f;
  h.tap(h.at(map_x + 5.0f, 250.0f));
  EXPECT_EQ(h.state.server_sort, (bv_menu::ServerSort{1, false}));
  h.tap(h.at(815.0f, 250.0f));
  EXPECT_EQ(h.state.server_sort, (bv_menu::ServerSort{5, false}));
  h.tap(h.at(q + 30.0f, 250.0f));
  EXPECT_EQ(h.state.server_sort, (bv_menu::ServerSort{0, false}));
}

// The selection is kept as an address and not as a row number, so it survives sorting and new
// results. Once that address is gone, the first server that can be joined takes its place, or
// none.
TEST(ServerBrowser, TheSelectionFollowsTheAddressAndFallsBackToTheFirstCompatibleServer) {
  Browser h("m", {server("a", "1", 10, false), server("b", "2"), server("c", "3")});
  EXPECT_EQ(h.state.selected_server, "2") << "the first compatible server in table order";
  h.tap(h.row(0));
  EXPECT_EQ(h.state.selected_server, "1") << "an incompatible row can be selected";
  EXPECT_FALSE(h.tap(h.at(kJoin.x, kJoin.y))) << "but not joined";
  EXPECT_FALSE(h.key(Key::enter));
  // Removes the selected server. The row it stood in now belongs to b, which is chosen because it
  // is compatible and first, not because of its position.
  h.backend.servers.erase(h.backend.servers.begin());
  h.frame({});
  EXPECT_EQ(h.state.selected_server, "2");
  // The only server left cannot be joined. It could be clicked, but it is not selected by itself,
  // so Enter has nothing to act on.
  h.backend.servers = {server("x", "9", 10, false)};
  h.frame({});
  EXPECT_FALSE(h.state.selected_server);
  EXPECT_TRUE(h.shows("No server selected", 24.0f));
  EXPECT_FALSE(h.key(Key::enter));
}

// Three ways of joining must follow one rule. The chosen team is sent only if the mode is a team
// game; for the deathmatch it is replaced by Auto. A server with a password yields no action yet
// but opens the prompt for its address.
TEST(ServerBrowser, TheJoinRuleAsksForPasswordsAndSendsTheTeamOfTeamGames) {
  struct Case {
    const char* mode;
    bool password;
    std::optional<MenuAction> action;
  };
  const Case cases[] = {
      {"Team Flag", false, MenuAction{MenuAction::Join{"1", "", Team::Blue}}},
      {"Deathmatch", false, MenuAction{MenuAction::Join{"1", "", Team::Auto}}},
      {"Team Flag", true, std::nullopt},
  };
  for (const Case& c : cases) {
    ServerEntry e = server("a", "1");
    e.mode = c.mode;
    e.password = c.password;
    for (int how = 0; how < 3; ++how) {  // the Join button, Enter, a double click on the row
      // Each way gets its own browser, because the password case leaves a prompt open that would
      // take the next input.
      Browser h("m", {e});
      h.state.join_team = Team::Blue;
      std::optional<MenuAction> got;
      if (how == 0) got = h.tap(h.at(kJoin.x, kJoin.y));
      if (how == 1) got = h.key(Key::enter);
      if (how == 2) {
        // The tap moves the clock on and selects the row; the plain click follows without that
        // extra second, so the two count as a double click.
        h.tap(h.row(0));
        got = h.click(h.row(0));
      }
      EXPECT_EQ(got, c.action) << c.mode << " " << how;
      EXPECT_EQ(h.state.password_prompt.has_value(), c.password);
      if (c.password) {
        EXPECT_EQ(h.state.password_prompt, (PasswordPrompt{"1", ""}));
      }
    }
  }
}

// A typed address need not be in the list, so there is no mode to look at and the chosen team is
// sent as it is.
TEST(ServerBrowser, TheAddressRowJoinsTheTrimmedAddressWithTheTeam) {
  Browser h("m");
  h.state.join_team = Team::Green;
  // Both buttons are tried before anything has been typed, and neither may reach the backend.
  h.tap(h.at(kJoinAddress.x, kJoinAddress.y));
  h.tap(h.at(kFind.x, kFind.y));
  EXPECT_TRUE(h.backend.calls_of("query_address").empty()) << "blank address: both buttons disabled";
  h.tap(h.at(kAddressField.x, kAddressField.y));
  EXPECT_EQ(h.state.focus, 0);
  h.frame({typed("   ")});
  EXPECT_FALSE(h.key(Key::enter)) << "Enter on a blank address does nothing";
  // Typing adds to the three blanks already there, so the field holds "   host:1 ". Blanks at both
  // ends are cut for the query and for the join, while blanks alone counted as no address.
  h.frame({typed("host:1 ")});
  h.tap(h.at(kFind.x, kFind.y));
  EXPECT_EQ(h.backend.calls_of("query_address"), std::vector<std::string>{"query_address(\"host:1\")"});
  EXPECT_EQ(h.state.focus, bv_menu::kNoFocus) << "a click off the field ends the typing";
  EXPECT_EQ(h.tap(h.at(kJoinAddress.x, kJoinAddress.y)), (MenuAction{MenuAction::Join{"host:1", "", Team::Green}}));
  // The click on the Find button took the focus away. Enter joins the typed address while the
  // field has the focus, so the field has to be clicked again.
  h.tap(h.at(kAddressField.x, kAddressField.y));
  EXPECT_EQ(h.key(Key::enter), (MenuAction{MenuAction::Join{"host:1", "", Team::Green}}));
}

TEST(ServerBrowser, EscapeEndsTypingWithoutLeavingAndRecentAddressesFillTheField) {
  Browser h("m");
  // The browser was drawn before this line, so another frame is needed to bring the recent
  // addresses onto the screen.
  h.backend.recent = {"one:1", "two:2", "three:3"};
  h.frame({});
  EXPECT_TRUE(h.shows("one:1", 18.0f));
  EXPECT_TRUE(h.shows("two:2", 18.0f));
  EXPECT_FALSE(h.shows("three:3", 18.0f)) << "only two recent addresses";
  // Clicks the second recent address. Besides filling the field it gives it the focus, so that the
  // address can be edited or joined with Enter at once.
  h.tap(h.at(700.0f, 600.0f));
  EXPECT_EQ(h.state.address, "two:2");
  EXPECT_EQ(h.state.focus, 0);
  // Escape works in two steps: the first ends the typing and is used up by the field, the second
  // reaches the screen and goes back to the main menu.
  h.key(Key::escape);
  EXPECT_EQ(h.state.focus, bv_menu::kNoFocus);
  EXPECT_EQ(h.state.top(), Screen::Online) << "the field took the Escape";
  h.key(Key::escape);
  EXPECT_EQ(h.state.top(), Screen::MainMenu);
}

// The right column has two pages, server info and players, and join_toggle says which one is
// drawn. The info page is checked first, then the players with a negative score among them.
TEST(ServerBrowser, DetailsShowTheInfoAndThePlayersByScore) {
  ServerEntry e = server("Named", "IP:10.0.0.1:28000");
  e.player_count = 5;
  e.bots = 1;
  e.modded = true;
  e.version = "0.9";
  e.compatible = true;
  e.player_names = {"x", "y", "z"};
  e.players = {ServerPlayer{"low", -2, Team::Green}, ServerPlayer{"Bob", 4, Team::Blue},
               ServerPlayer{"amy", 4, Team::Auto}};
  Browser h("m", {e});
  EXPECT_TRUE(h.shows("10.0.0.1:28000", 20.0f));
  EXPECT_TRUE(h.shows("5/8, 1 bot", 20.0f));
  EXPECT_TRUE(h.shows("Modded (not listed)", 20.0f));
  h.tap(h.at(kPlayersTab.x, kPlayersTab.y));
  EXPECT_TRUE(h.state.join_toggle);
  EXPECT_TRUE(h.shows("-2", 20.0f));
  EXPECT_TRUE(h.shows("amy", 20.0f));

  // The page stays chosen when the list changes: the new server is selected in place of the lost
  // one, and its empty player list is shown without another click.
  ServerEntry empty = server("E", "ip:1");
  h.backend.servers = {empty};
  h.frame({});
  EXPECT_TRUE(h.shows("Nobody is playing", 22.0f));
}

// Covers the wording of single rows. Only the prefix "IP:" in capitals is cut from the shown
// address; "ip:" stays, and so does "IP" without a colon. An empty version gets a general wording
// in its place, and "bot" takes its plural from two on.
TEST(ServerBrowser, ServerInfoRows) {
  struct Case {
    const char* address;
    std::uint32_t bots;
    bool compatible;
    const char* version;
    std::vector<const char*> shown;
  };
  const Case cases[] = {
      {"IP:1.2.3.4:5", 0, true, "", {"1.2.3.4:5", "5/8", "Same as yours"}},
      {"ip:1.2.3.4:5", 2, false, "", {"ip:1.2.3.4:5", "5/8, 2 bots", "Other game version: cannot join"}},
      {"IP", 1, false, "2.0", {"IP", "5/8, 1 bot", "2.0: cannot join"}},
  };
  for (const Case& c : cases) {
    ServerEntry e = server("S", c.address);
    e.player_count = 5;
    e.bots = c.bots;
    e.compatible = c.compatible;
    e.version = c.version;
    ScreenHarness h(Screen::MainMenu);
    float height = 0.0f;
    // The info is drawn alone, without the browser around it. The area is far taller than needed,
    // so that no row is left out for lack of room.
    h.last = h.ctx.run({}, [&](bv_gui::Context& ctx) {
      bv_menu::screens::frame(ctx, h.state, 0, false, [&](gfx::Gfx& g) {
        height = online::server_info(g, e, {{0.0f, 0.0f}, {600.0f, 10000.0f}});
      });
    });
    for (const char* text : c.shown) EXPECT_TRUE(h.shows(text, 20.0f)) << text;
    // The returned height is what the rows took up and not the height of the area; it must exceed
    // nine lines of 20, which is 180.
    EXPECT_GT(height, 9 * 20.0f);
  }
}

// A text that is too long is cut to the 260 wide field, and the focus decides which end stays: at
// rest the beginning is shown, while typing the end is, so that the newest characters remain in
// view.
TEST(OnlineWidgets, FieldsFitTheirTextAndMaskPasswords) {
  ScreenHarness h(Screen::MainMenu);
  const std::string long_address(60, 'a');
  struct Case {
    std::string text;
    bool focused, masked;
    std::string shown_start;  // what the written text starts with
    bool ends_with_dots;
  };
  const Case cases[] = {
      {long_address + "Z", false, false, "aaa", true},
      {"B" + long_address, true, false, "...", false},
      {"abc", false, true, "***", false},
  };
  for (const Case& c : cases) {
    h.last = h.ctx.run({}, [&](bv_gui::Context& ctx) {
      bv_menu::screens::frame(ctx, h.state, 0, false, [&](gfx::Gfx& g) {
        online::field(g, "f", {{0.0f, 0.0f}, {260.0f, 40.0f}}, c.text, "ph", c.focused, c.masked);
      });
    });
    // Three characters give three asterisks, and the real text must not be written anywhere in the
    // frame.
    if (c.masked) {
      EXPECT_TRUE(h.shows("***", 24.0f));
      EXPECT_FALSE(h.shows("abc", 24.0f));
      continue;
    }
    // The text is cut by whole characters: the written line is one of the prefixes or suffixes.
    bool found = false;
    // How many characters fit depends on the font, so every possible cut is tried. The count stops
    // one short of the full length; for the 61 characters used here it runs from 1 to 60, and a
    // text written uncut would fail.
    for (std::size_t n = 1; n < c.text.size() && !found; ++n) {
      const std::string candidate = c.focused ? "..." + c.text.substr(c.text.size() - n) : c.text.substr(0, n) + "...";
      found = h.shows(candidate, 24.0f);
    }
    EXPECT_TRUE(found) << c.text;
  }
}

TEST(OnlineWidgets, ADisabledTickBoxIgnoresClicks) {
  for (const bool enabled : {true, false}) {
    bv_gui::Context ctx;
    bv_menu::MenuState state;
    bool value = false;
    bool flipped = false;
    // Runs one frame with its own events and time. The widget reports a flip only in the frame
    // where it happens, so the results are gathered with |= across all passes.
    const auto pass = [&](std::vector<bv_gui::Event> events, double t) {
      bv_gui::RawInput in;
      in.time = t;
      in.events = std::move(events);
      ctx.run(std::move(in), [&](bv_gui::Context& c) {
        bv_menu::screens::frame(c, state, 0, false, [&](gfx::Gfx& g) {
          flipped |= online::tick_box(g, "t", {{0.0f, 0.0f}, {200.0f, 30.0f}}, "Label", value, enabled);
        });
      });
    };
    // The click is spread over three frames at a point inside the box. The first one lays the box
    // out with the pointer over it before the button goes down.
    pass({bv_menu::testing::ev::move(10, 15)}, 1.0);
    pass({bv_menu::testing::ev::press(10, 15)}, 1.1);
    pass({bv_menu::testing::ev::release(10, 15)}, 1.2);
    // The value starts as false, so after one click it equals enabled: true if the box took the
    // click, still false if it was disabled.
    EXPECT_EQ(value, enabled);
    EXPECT_EQ(flipped, enabled);
  }
}

// ---- dialogs ----

// The password dialog: 660 x 340 around the canvas centre.
const Vec2 kPasswordCancel{697.0f, 484.0f};
// Centre of the button that sends the typed password, to the right of Cancel.
const Vec2 kPasswordJoin{872.0f, 484.0f};

// The prompt can also come from the backend: an address in password_request opens it in the next
// frame, with an empty password.
TEST(PasswordDialog, TypesMaskedUpToSixteenCharactersAndJoinsWithTheTeam) {
  Browser h("m");
  h.state.join_team = Team::Blue;
  h.backend.password_request = "IP:10.0.0.2:28000";
  h.frame({});
  ASSERT_EQ(h.state.password_prompt, (PasswordPrompt{"IP:10.0.0.2:28000", ""}));
  // The dialog takes typed text at once, without a click into its field. Of these 19 characters
  // the first 16 are kept and the rest are dropped; the text before them is not pushed out.
  h.frame({typed("0123456789abcdefXYZ")});
  EXPECT_EQ(h.state.password_prompt->password, "0123456789abcdef") << "the 17th character is ignored";
  EXPECT_TRUE(h.shows("****************", 24.0f));
  EXPECT_FALSE(h.shows("0123456789abcdef", 24.0f));
  EXPECT_TRUE(h.shows("IP:10.0.0.2:28000", 20.0f)) << "the address as stored";
  // The address goes back exactly as it was asked for, prefix included, and the join closes the
  // prompt.
  EXPECT_EQ(h.key(Key::enter), (MenuAction{MenuAction::Join{"IP:10.0.0.2:28000", "0123456789abcdef", Team::Blue}}));
  EXPECT_FALSE(h.state.password_prompt);
}

// Escape has to be used up by the dialog. If it went on to the browser, the same key press would
// also leave the Online screen.
TEST(PasswordDialog, EscapeAndCancelCloseWithoutJoiningAndTheBrowserIsInertMeanwhile) {
  for (const bool escape : {true, false}) {
    Browser h("m", {server("a", "1")});
    h.state.password_prompt = PasswordPrompt{"1", "x"};
    const std::optional<MenuAction> got = escape ? h.key(Key::escape) : h.tap(h.at(kPasswordCancel.x, kPasswordCancel.y));
    EXPECT_FALSE(got);
    EXPECT_FALSE(h.state.password_prompt);
    EXPECT_EQ(h.state.top(), Screen::Online);
  }
  // An empty password may be sent, and the address comes from the prompt: it is 2, while the
  // browser still has server 1 selected.
  Browser h("m", {server("a", "1")});
  h.state.password_prompt = PasswordPrompt{"2", ""};
  EXPECT_EQ(h.tap(h.at(kPasswordJoin.x, kPasswordJoin.y)), (MenuAction{MenuAction::Join{"2", "", Team::Auto}}));
  // Server 1 is selected and compatible, so Enter would join it if the browser saw the key. The
  // open dialog uses it to save instead, and no action comes back.
  h.state.masters = MastersEdit{{"m"}, 0, false};
  EXPECT_FALSE(h.key(Key::enter)) << "the open dialog keeps the Enter key from the browser";
}

// The master dialog: 720 x 586 around the canvas centre.
Vec2 master_field(std::size_t i) { return {600.0f, 207.0f + 56.0f * static_cast<float>(i)}; }
Vec2 master_remove(std::size_t i) { return {948.0f, 207.0f + 56.0f * static_cast<float>(i)}; }
// The add button stands below the last entry, so n has to be the number of entries at that moment:
// at 261 with one entry, 56 further down with each one added.
Vec2 master_add(std::size_t n) { return {388.0f, 205.0f + 56.0f * static_cast<float>(n)}; }
const Vec2 kMasterSave{902.0f, 607.0f};

// Walks through the whole editing path. The stored text becomes editable entries, and saving trims
// them, drops the blank ones and joins the rest with a comma and a space.
TEST(MastersDialog, SavesValidEntriesJoinedAndRefreshes) {
  Browser h("old");
  h.tap(h.at(900.0f, 150.0f));  // the master button on the tab row
  ASSERT_EQ(h.state.masters, (MastersEdit{{"old"}, 0, false}));
  // The first entry is current when the dialog opens, so three key presses clear the three letters
  // of "old" without a click into the field.
  h.frame({bv_menu::testing::ev::key(Key::backspace), bv_menu::testing::ev::key(Key::backspace),
           bv_menu::testing::ev::key(Key::backspace)});
  h.frame({typed("IP:10.0.0.1:28100")});
  // A new entry becomes the current one, so the text typed next goes into it.
  h.tap(h.at(master_add(1).x, master_add(1).y));
  h.frame({typed(" b.example ")});
  h.tap(h.at(master_add(2).x, master_add(2).y));
  h.tap(h.at(master_add(3).x, master_add(3).y));  // a blank entry is left out
  h.tap(h.at(master_field(3).x, master_field(3).y));
  h.frame({typed("[::1]:1")});
  // The first visit has already started a query, so the number so far is noted and only the one
  // caused by saving is checked.
  const std::size_t refreshes = h.backend.calls_of("refresh_servers").size();
  h.tap(h.at(kMasterSave.x, kMasterSave.y));
  EXPECT_FALSE(h.state.masters);
  EXPECT_EQ(h.backend.calls_of("set_master_server"),
            std::vector<std::string>{"set_master_server(\"IP:10.0.0.1:28100, b.example, [::1]:1\")"});
  EXPECT_EQ(h.backend.calls_of("refresh_servers").size(), refreshes + 1);
}

// A single bad entry stops the whole save: nothing is stored, not even the good entry, and the
// dialog stays open with its mark set. Removing an entry clears that mark, so the next Enter gets
// a new check.
TEST(MastersDialog, AnInvalidEntryKeepsTheDialogWithTheHintUntilRemoved) {
  Browser h("m");
  h.state.masters = MastersEdit{{"good", "bad:port"}, 0, false};
  h.key(Key::enter);
  ASSERT_TRUE(h.state.masters);
  EXPECT_TRUE(h.state.masters->invalid);
  // The mark was set while handling the key, so one more frame makes sure that the hint is drawn.
  h.frame({});
  EXPECT_TRUE(h.shows("Use host or host:port (port 28100 if left out)", 20.0f));
  h.tap(h.at(master_remove(1).x, master_remove(1).y));
  EXPECT_EQ(h.state.masters, (MastersEdit{{"good"}, 0, false}));
  h.key(Key::enter);
  EXPECT_FALSE(h.state.masters);
  EXPECT_EQ(h.backend.calls_of("set_master_server"), std::vector<std::string>{"set_master_server(\"good\")"});
}

// Enter stores the entries only if they differ from what the backend has, here "m". No entries at
// all is a valid choice that stores the empty text, whereas Escape closes without storing.
TEST(MastersDialog, KeysAddLimitAndUnchangedSaves) {
  struct Case {
    std::vector<std::string> entries;
    Key key;
    bool open_after;
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {{"", " "}, Key::enter, false, {"set_master_server(\"\")"}},  // blanks save the empty text
      {{}, Key::enter, false, {"set_master_server(\"\")"}},
      {{}, Key::escape, false, {}},
      {{"m"}, Key::enter, false, {}},  // unchanged: nothing stored
      {{"x"}, Key::escape, false, {}},
  };
  for (const Case& c : cases) {
    // A new browser for each case, so that the stored text is "m" again and the recorded calls
    // start empty.
    Browser h("m");
    h.state.masters = MastersEdit{c.entries, 0, false};
    h.key(c.key);
    EXPECT_EQ(h.state.masters.has_value(), c.open_after);
    EXPECT_EQ(h.backend.calls_of("set_master_server"), c.stored);
    EXPECT_EQ(h.state.top(), Screen::Online) << "Escape closes the dialog only";
  }
  Browser h("m");
  h.state.masters = MastersEdit{{"a", "b", "c"}, 2, false};
  h.key(Key::tab);
  EXPECT_EQ(h.state.masters->current, 0u) << "Tab wraps to the first entry";
  // With six entries the place below the last one holds no button, so the click there must not add
  // a seventh.
  h.state.masters = MastersEdit{{"1", "2", "3", "4", "5", "6"}, 0, false};
  h.tap(h.at(master_add(6).x, master_add(6).y));
  EXPECT_EQ(h.state.masters->entries.size(), 6u) << "no + Add at six entries";
  // Removing the last entry leaves five and brings the add button back one row higher, at 5. The
  // entry added there becomes the current one, with index 5.
  h.tap(h.at(master_remove(5).x, master_remove(5).y));
  h.tap(h.at(master_add(5).x, master_add(5).y));
  EXPECT_EQ(h.state.masters->entries.size(), 6u);
  EXPECT_EQ(h.state.masters->current, 5u);
}

}  // namespace
