// Hosting and joining through the menus, two engines in this process on loopback: a game hosted
// from the Host tab is joined by its typed address, from the local-network list and from the
// list of a master server running in this process; a password request reaches the menus, and
// the round results of the remote game use the remote server's timing. Loopback only, bounded
// in time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>

#include <bv_base/legacy.hpp>
#include <bv_base/testing/temp_dir.hpp>
#include <bv_master/master.hpp>
#include <bv_master/testing/master_client.hpp>
#include <bv_net/rng.hpp>

#include "../own_engine.hpp"
#include "bv_engine/client/engine_ports.hpp"
#include "bv_engine/menu/backend.hpp"
#include "bv_engine/menu/bridge.hpp"
#include "bv_engine/session/session.hpp"
#include "bv_engine/server/glue.hpp"
#include "bv_engine/shell/shell.hpp"
#include "session/loopback_client.hpp"

namespace bv_engine::menu_test {
namespace {

namespace mb = bv_menu::backend;
using bv_menu::MenuAction;
using bv_net::addr::SocketAddr;

// A booted client engine with a player, whose sockets stay on loopback.
struct Player {
  // Failures are recorded with EXPECT_ because the ASSERT_ macros return from the function, which
  // a constructor does not allow; without an engine the rest of the setup is skipped.
  explicit Player(const char* name, const std::filesystem::path& dir) {
    auto made = testing::own_engine(dir);
    EXPECT_TRUE(made);
    if (!made) return;
    engine.emplace(std::move(*made));
    EXPECT_TRUE(engine->boot());
    EXPECT_TRUE(backend().create_player(name));
    auto* s = session::session_of(engine->host.net);
    s->socket_factory = testing::loopback;
    s->ports[0] = 0;  // any free port
    // The port the list asks for is ignored and 0 is passed on, so two engines in one process do
    // not compete for the same port.
    s->server_list.open = [](std::uint16_t) { return testing::loopback(0); };
  }
  // Each call builds a new backend over the same menu data, so what one call starts, such as a
  // query, is seen through the next call's backend.
  menu::Backend backend() { return menu::Backend(engine->menu->data, engine->host); }
  void apply(const MenuAction& action) { engine->menu->apply(action, engine->host); }
  session::Session& session() { return *session::session_of(engine->host.net); }
  std::optional<std::uint8_t> content() const { return engine->host.canvas.content(); }
  // The engine goes first, so the menu follows the canvas and the shell requests as this tick left
  // them.
  void tick() {
    engine->tick();
    engine->menu->sync(shell::of(engine->host.shell), engine->host.canvas, engine->host.sched.now);
  }

  std::optional<engine::Engine> engine;
};

struct Servers : ::testing::Test {
  // Declared before the players, so the directory exists before their engines boot and is removed
  // only after they are gone. Each player has its own subfolder, which keeps their preferences
  // apart.
  bv_base::testing::TempDir tmp{"menu_servers"};
  Player host{"Hoster", tmp / "host"};
  Player guest{"Guest", tmp / "guest"};
  std::function<void()> also = [] {};

  // Ticks both engines (and `also`) until `done` holds; at most 20 s.
  bool run(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      host.tick();
      guest.tick();
      also();
      // Checked once per pass and only after both engines have ticked, so a condition with a side
      // effect runs once per pass and stops at its first success.
      if (done()) return true;
      usleep(2000);
    }
    return false;
  }

  // Hosts bv1_5 from the Host tab; the address the server listens on.
  std::string host_game(std::string password = {}, bool listed = false, std::vector<mb::BotSetup> bots = {}) {
    mb::HostGame game = host.backend().host_settings();
    // Settings equal to a default HostGame have no name yet; the tests look for this one in the
    // server list and the loading title.
    if (game == mb::HostGame{}) game.name = "Menu arena";
    game.game.mission = "missions/bv1_5.ron";
    game.game.bots = std::move(bots);
    game.rotation = {game.game.mission};
    game.game.minutes = 15;
    game.password = std::move(password);
    game.is_public = listed;
    game.port_mapping = false;
    game.max_players = 8;
    host.apply(MenuAction{MenuAction::Host{game}});
    // Read straight after apply with no tick between, so the server must already listen when apply
    // returns. On failure the caller gets an empty string and stops there, since ASSERT_ cannot be
    // used in a function that returns a value.
    const auto addr = host.session().server_addr();
    EXPECT_TRUE(addr) << "the hosted game listens";
    return addr ? addr->to_string() : std::string();
  }

  bool joined() {
    return run([&] { return guest.content() == std::optional<std::uint8_t>(canvas::PlayGui); });
  }
};

TEST_F(Servers, AHostedGameIsJoinedByItsTypedAddressAndTheResultsUseItsTiming) {
  const std::string address = host_game();
  ASSERT_FALSE(address.empty());
  EXPECT_TRUE(guest.backend().query_address(address));
  ASSERT_TRUE(run([&] { return !guest.backend().lan_servers().empty(); })) << "the typed server answers";
  EXPECT_EQ(guest.backend().lan_servers()[0].name, "Menu arena");

  guest.apply(MenuAction{MenuAction::Join{address, "", mb::Team::Auto}});
  // No tick has run since the join, so the loading screen must come from apply itself.
  EXPECT_EQ(guest.engine->menu->shell.top(), bv_menu::Screen::Loading);
  ASSERT_TRUE(joined()) << guest.engine->host.canvas.describe();
  EXPECT_EQ(guest.engine->menu->mode, menu::Mode::InGame);
  EXPECT_TRUE(guest.backend().can_vote());

  // The guest's own rules server is idle and holds another game's setup; the results of the
  // remote round must not read it.
  auto& idle = server::glue_of(guest.engine->host.server)->server_for_change().setup;
  // Values that would show if the results were read from here: 60 s is far above the 3 s limit
  // checked below, and scrum is on while the results must have no goals.
  idle.intermission = 60;
  idle.scrum = true;
  server::glue_of(host.engine->host.server)->with_server(host.engine->host, [](auto& s, auto& b) { s.cycle_round(b); });
  // The round ended on the host's server; the guest learns of it over the network, so the results
  // are read only once their time has been set here.
  ASSERT_TRUE(run([&] { return guest.engine->menu->data.results_time.has_value(); }));
  const auto results = guest.backend().round_results();
  ASSERT_TRUE(results);
  ASSERT_TRUE(results->next_map_in);
  EXPECT_LE(*results->next_map_in, 3.0f);
  EXPECT_FALSE(results->goals);
  EXPECT_FALSE(results->rows.empty());
}

TEST_F(Servers, TheLocalNetworkListFindsTheGameAndJoinsIt) {
  const std::string address = host_game();
  ASSERT_FALSE(address.empty());
  const auto port = SocketAddr::parse(address)->port();
  // The host took any free port, so the guest's local search has to be told which one before it
  // refreshes.
  shell::of(guest.engine->host.shell).prefs.set_server_port(port);
  auto b = guest.backend();
  b.set_server_source(false);
  b.refresh_servers();
  // The query counts as running as soon as refresh returns, before any tick.
  EXPECT_TRUE(b.querying());
  ASSERT_TRUE(run([&] { return !guest.backend().lan_servers().empty(); }));
  const mb::ServerEntry row = guest.backend().lan_servers()[0];
  EXPECT_EQ(row.address, fmt::format("IP:127.0.0.1:{}", port));
  EXPECT_TRUE(row.compatible);
  // No bots were asked for, so the one player is the host.
  EXPECT_EQ(row.player_count, 1u);

  guest.apply(MenuAction{MenuAction::Join{row.address, "", mb::Team::Auto}});
  EXPECT_EQ(shell::of(guest.engine->host.shell).loading.title, "Joining Menu arena");
  // The recent list keeps the address without the "IP:" prefix that the row carries, and puts the
  // newest first.
  EXPECT_EQ(shell::of(guest.engine->host.shell).prefs.recent_servers().front(), fmt::format("127.0.0.1:{}", port));
  ASSERT_TRUE(joined());

  // Switching to the master servers empties the list.
  guest.backend().set_server_source(true);
  // Both checks come without a tick: the switch itself drops the old rows, and it starts no query
  // of its own.
  EXPECT_TRUE(guest.backend().lan_servers().empty());
  EXPECT_FALSE(guest.backend().querying());
}

TEST_F(Servers, AListedGameIsFoundThroughAMasterServer) {
  auto socket = std::make_unique<bv_net::transport::UdpTransport>(bv_master::testing::loopback_socket());
  // Taken before the socket is moved into the master, after which this pointer is empty.
  const SocketAddr master_addr = socket->local_addr();
  const auto keys = bv_net::rng::draw_endpoint_keys(bv_net::rng::os_entropy).value();
  bv_master::Master master(std::move(socket), keys.cookie_key, keys.wire_key, std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  // The master advances only when update is called, so it is driven from each pass of run, with
  // the time elapsed since start as its clock. The lambda refers to locals of this test, so run
  // must not be called once they are gone.
  also = [&] {
    master.update(bv_net::time::Duration::from_nanos(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count())));
  };
  // Set before hosting, so that the listed game registers with this master.
  shell::of(host.engine->host.shell).prefs.set_master_server(master_addr.to_string());
  const std::string address = host_game({}, true);
  ASSERT_FALSE(address.empty());
  ASSERT_TRUE(run([&] { return master.servers().size() == 1; })) << "the hosted game registers";

  auto b = guest.backend();
  b.set_master_server(master_addr.to_string());
  EXPECT_EQ(b.master_server(), master_addr.to_string());
  b.refresh_servers();
  ASSERT_TRUE(run([&] { return !guest.backend().lan_servers().empty(); }));
  const mb::ServerEntry row = guest.backend().lan_servers()[0];
  EXPECT_EQ(row.name, "Menu arena");
  guest.apply(MenuAction{MenuAction::Join{row.address, "", mb::Team::Auto}});
  ASSERT_TRUE(joined());

  // Without any master the refresh only warns.
  guest.backend().set_master_server("");
  guest.backend().refresh_servers();
  ASSERT_TRUE(run([&] { return !guest.backend().querying(); }));
  // Each log line is a pair with its text second; the text is compared whole, so rewording the
  // warning breaks this check.
  EXPECT_TRUE(std::any_of(guest.engine->host.log.lines().begin(), guest.engine->host.log.lines().end(), [](const auto& l) {
    return l.second == "server list: no master server (net.master_server)";
  }));
}

// A player who joins a running game sees each bot's score as the server keeps it, beside the
// bot's kills, deaths and assists.
TEST_F(Servers, AJoiningPlayerSeesTheScoresTheBotsHave) {
  const std::string address = host_game({}, false, {{"Mal", mb::BotSkill::Bronze, 0, mb::Team::Auto},
                                                    {"Kai", mb::BotSkill::Bronze, 1, mb::Team::Auto}});
  ASSERT_FALSE(address.empty());
  auto& rules = *server::glue_of(host.engine->host.server);
  // Gives a copy of the ids, empty while the roster has no bots, so the loops below can change the
  // server while they walk it.
  const auto bots = [&] {
    const auto& roster = rules.server_for_read().roster;
    return roster.bots ? *roster.bots : std::vector<server::ClientId>{};
  };
  ASSERT_TRUE(run([&] { return bots().size() == 2; })) << "the bots are in the game";
  // The bots have scored: points, and kills and deaths on the scoreboard.
  double points = 3.0;
  // The first bot gets 3 points and the second 7, so scores swapped between the rows would be
  // noticed.
  for (const auto bot : bots()) {
    rules.with_server(host.engine->host, [&](auto& s, auto& b) {
      s.score_client(b, bot, points, points);
      s.scoreboard.kda[bot].kills += 1;
      // The kills are written straight into the table, so the change has to be flagged by hand for
      // the scoreboard to go out.
      s.scoreboard.changed = true;
    });
    points += 4.0;
  }
  guest.apply(MenuAction{MenuAction::Join{address, "", mb::Team::Auto}});
  ASSERT_TRUE(joined());
  // The scoreboard of the server reaches the guest every 2 s.
  const auto rows = [&] { return client::client_of(guest.engine->host)->state.players.rows().first; };
  // Matches by prefix, so a shown name may carry more text after the bot's own. The row is
  // returned by value because rows() gives a temporary list.
  const auto row_of = [&](std::string_view name) -> std::optional<bv_gameplay::client::players::RowView> {
    for (const auto& row : rows()) {
      if (row.name.starts_with(name)) return row;
    }
    return std::nullopt;
  };
  // A row can be there before its kills are, so the row, its kda and a first entry other than "0"
  // are tested in that order.
  ASSERT_TRUE(run([&] {
    const auto mal = row_of("Mal");
    return mal && mal->kda && (*mal->kda)[0] != "0";
  })) << "the kills reach the guest";
  for (const auto bot : bots()) {
    const auto* rec = rules.server_for_read().roster.record(bot);
    ASSERT_TRUE(rec && rec->name && rec->score);
    const auto row = row_of(*rec->name);
    ASSERT_TRUE(row) << *rec->name;
    // The guest holds the score as text, so the server's number is formatted before comparing. The
    // server's current record is used rather than the points given above, as the round is still
    // running.
    EXPECT_EQ(row->score, bv_base::legacy::format_g(*rec->score)) << *rec->name;
  }
}

TEST_F(Servers, APasswordRequestReachesTheMenus) {
  const std::string address = host_game("door-secret");
  ASSERT_FALSE(address.empty());
  guest.apply(MenuAction{MenuAction::Join{address, "", mb::Team::Auto}});
  std::optional<std::string> asked;
  // The request is stored inside the condition because taking it also removes it; a second call
  // after the wait would find nothing.
  ASSERT_TRUE(run([&] { return (asked = guest.backend().take_password_request()).has_value(); }));
  EXPECT_EQ(*asked, "IP:" + address);
  EXPECT_EQ(guest.backend().take_password_request(), std::nullopt) << "taken once";
  // The address goes back as it was asked, prefix included, so Join has to accept this form as
  // well as the typed one.
  guest.apply(MenuAction{MenuAction::Join{*asked, "door-secret", mb::Team::Auto}});
  ASSERT_TRUE(joined());
  for (const auto* p : {&host, &guest}) {
    // The password must not appear anywhere within a line, on the hosting side or the joining
    // side.
    for (const auto& line : p->engine->host.log.lines()) EXPECT_EQ(line.second.find("door-secret"), std::string::npos) << line.second;
  }
}

}  // namespace
}  // namespace bv_engine::menu_test
