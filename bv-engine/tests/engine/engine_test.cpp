/*
 * Runs Engine with recording parts for network, client, server, shell, game, boot and audio, and
 * checks what it calls, in which order and at what game time. The parts append a line per call to
 * one Trace owned by Rig, so a test can compare a whole sequence with a list of strings. Rig lays
 * out a temporary asset tree, and its make() hands new parts to Engine::create. Because the parts
 * refer to the trace, a Rig must outlive the engine it made. Tests clear the trace between phases
 * to look at a single tick or shutdown.
 */
#include "bv_engine/engine/engine.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_engine/testing/trace_audio.hpp>

namespace bv_engine::engine {
namespace {

using bv_base::testing::TempDir;
using bv_engine::testing::TraceAudio;
using Trace = std::vector<std::string>;

struct Net final : host::NetSession {
  explicit Net(Trace& t) : trace(t) {}
  void poll(log::Logger&, host::StartTime) override { trace.push_back("net.poll"); }
  void deliver(host::EngineHost&) override { trace.push_back("net.deliver"); }
  void pre_tick(game::Play&, const bv_assets::data::defs::DefSet&, log::Logger&, client::Client*) override {
    trace.push_back("net.pre_tick");
  }
  void flush(const game::Play&, host::StartTime) override { trace.push_back("net.flush"); }
  void shutdown(host::StartTime) override { trace.push_back("net.shutdown"); }
  void export_bans(fs::GameFs&, log::Logger&) override { trace.push_back("net.export_bans"); }
  Trace& trace;
};

struct Client final : host::ClientSide {
  explicit Client(Trace& t) : trace(t) {}
  void advance(std::uint64_t now) override { trace.push_back(fmt::format("client.advance {}", now)); }
  void animate(std::uint32_t ms) override { trace.push_back(fmt::format("client.animate {}", ms)); }
  // Records the game clock's time when the engine's scheduler is given.
  void lighting_progress() override {
    // While an event is handled, the scheduler's time is that event's due time and not the end of
    // the tick, so an event due at 1 in a tick of 32 ms is traced as 1.
    trace.push_back(clock ? fmt::format("client.lighting {}", clock->now) : std::string("client.lighting"));
  }
  void disconnect() override { trace.push_back("client.disconnect"); }
  Trace& trace;
  // Set by the test after the engine is made, since the scheduler lives inside the engine. While
  // it is null, the trace line carries no time.
  const sched::Scheduler* clock = nullptr;
};

struct Server final : host::ServerSide {
  explicit Server(Trace& t) : trace(t) {}
  // The re-armed timer gets a new id, so the check for id 1 stops the chain. If each firing armed
  // another timer with no delay, the queue would hold a due event forever and the tick would not
  // end.
  void fire_timer(host::EngineHost& h, std::uint32_t id) override {
    trace.push_back(fmt::format("server.fire {} at {}", id, h.sched.now));
    // The first timer re-arms once, due within this tick.
    if (id == 1) h.sched.schedule_timer(0);
  }
  void set_test_flag() override { trace.push_back("server.test"); }
  Trace& trace;
};

struct Shell final : host::ShellSide {
  explicit Shell(Trace& t) : trace(t) {}
  void save_prefs(fs::GameFs&, log::Logger&) override { trace.push_back("shell.save_prefs"); }
  void solo_end_game(fs::GameFs&, log::Logger&, canvas::Canvas&, std::uint64_t now) override {
    trace.push_back(fmt::format("shell.solo_end {}", now));
  }
  Trace& trace;
};

struct Game final : host::GameSide {
  explicit Game(Trace& t) : trace(t) {}
  void step(host::EngineHost&) override { trace.push_back("game.step"); }
  Trace& trace;
};

struct BootSteps final : Boot {
  BootSteps(Trace& t, bool r) : trace(t), result(r) {}
  bool run(Engine& e, const std::vector<std::string>& args) override {
    trace.push_back(fmt::format("boot.run {}", fmt::join(args, " ")));
    const std::vector<std::pair<std::string, std::string>> pairs;
    // Leaves a mark among the definitions, by which the shutdown test can tell that boot
    // definitions survive delete_defs().
    e.host.defs.declare("TankDef", "Booted", std::nullopt, false, pairs);
    return result;
  }
  void install_menu(Engine&) override { trace.push_back("menu.install"); }
  Trace& trace;
  bool result;
};

// An asset tree with "missions", a data directory, and an engine wired to recording parts.
struct Rig {
  TempDir dir{"engine"};
  Trace trace;
  // Both pointers are borrowed from parts that the engine owns. make() sets them, and they are
  // valid only as long as the engine from the latest make() lives.
  TraceAudio* audio = nullptr;
  Client* client = nullptr;

  // Engine::create refuses an asset tree without a missions folder. The data folder is left out on
  // purpose of this setup, so that the engine has to create it.
  Rig() { std::filesystem::create_directories(dir / "assets" / "missions"); }

  Config config(std::vector<std::string> args = {}) const {
    Config c;
    c.assets = dir / "assets";
    c.data = dir / "data";
    c.args = std::move(args);
    c.echo = false;
    return c;
  }

  Engine make(Config c, bool boot_result = true) {
    Services s;
    s.parts.net = std::make_unique<Net>(trace);
    auto own_client = std::make_unique<Client>(trace);
    // The pointer has to be taken before the part is moved into the services. It stays good
    // afterwards because moving a unique_ptr does not move the object it owns.
    client = own_client.get();
    s.parts.client = std::move(own_client);
    s.parts.server = std::make_unique<Server>(trace);
    s.parts.shell = std::make_unique<Shell>(trace);
    s.parts.game = std::make_unique<Game>(trace);
    s.boot = std::make_unique<BootSteps>(trace, boot_result);
    auto a = std::make_unique<TraceAudio>(trace);
    audio = a.get();
    s.audio = std::move(a);
    auto engine = Engine::create(c, std::move(s));
    EXPECT_TRUE(engine.has_value()) << engine.error();
    return std::move(*engine);
  }
};

TEST(EngineNew, WithoutMissionsFailsBeforeTouchingTheDataDirectory) {
  TempDir dir("engine");
  std::filesystem::create_directories(dir / "assets");
  // A plain file with the right name must not pass for the missions folder.
  std::ofstream(dir / "assets" / "missions") << "a file, not a folder";
  Config c;
  c.assets = dir / "assets";
  c.data = dir / "data";
  const auto engine = Engine::create(c);
  ASSERT_FALSE(engine.has_value());
  EXPECT_EQ(engine.error(), fmt::format("{}: no game data (missions/) found; point --assets at "
                                        "the asset directory",
                                        (dir / "assets").string()));
  // The assets are checked before anything is written, so a wrong asset path leaves no data folder
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "data"));
}

TEST(EngineNew, FreshEngine) {
  Rig rig;
  Config c = rig.config();
  c.windowed = true;
  Engine e = rig.make(c);
  EXPECT_EQ(e.alpha, 1.0f);
  EXPECT_FALSE(e.frame_time_ms.has_value());
  EXPECT_FALSE(e.booted);
  EXPECT_FALSE(e.menu != nullptr);
  EXPECT_EQ(e.host.platform, "windows");
  EXPECT_TRUE(e.host.release);
  EXPECT_EQ(e.host.rng, 1376312589u);
  EXPECT_TRUE(e.host.video.force_windowed);
  EXPECT_EQ(e.host.video.video_title, "OpenBV");
  EXPECT_EQ(e.host.sched.now, 0u);
  // Ids are handed out from 1 upwards. The tick test relies on this when it expects its first
  // timer to be number 1.
  EXPECT_EQ(e.host.sched.next_id, 1u);
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "data" / "logs" / "console.log"));
}

TEST(EngineNew, OldSaveFilesAreMigratedFirstAndTheOutcomeLogged) {
  Rig rig;
  std::filesystem::create_directories(rig.dir / "data" / "Game" / "Server");
  std::ofstream(rig.dir / "data" / "Game" / "Server" / "prefs.cs") << "$Pref::Server::Name = \"Arena\";\r\n";
  Engine e = rig.make(rig.config());
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "data" / "settings.ron"));
  // The old file ends up under legacy with its relative path kept, so nothing the player had is
  // lost by the conversion.
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "data" / "legacy" / "Game" / "Server" / "prefs.cs"));
  bool logged = false;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The rest of the message is left open.
  for (const auto& [level, text] : e.host.log.lines()) logged = logged || text.rfind("user data: ", 0) == 0;
  EXPECT_TRUE(logged);
}

// A new data folder is private, and so are settings converted from old preferences; saves
// cut short by a kill leave temporary files that the next start removes.
TEST(EngineNew, UserDataIsPrivateAndUnfinishedSavesAreCleared) {
  // The mask drops the file type bits and keeps the permissions. A missing file gives 0, which
  // matches neither of the expected modes.
  const auto mode_of = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0u;
  };
  {
    // The data folder must not exist beforehand here, or the mode would be the test's own and not
    // the one the engine chose. The second part creates the folder itself and therefore checks
    // only the settings file.
    Rig rig;
    Engine e = rig.make(rig.config());
    EXPECT_EQ(mode_of(rig.dir / "data"), 0700u);
  }
  Rig rig;
  std::filesystem::create_directories(rig.dir / "data" / "Game" / "Server");
  std::ofstream(rig.dir / "data" / "Game" / "Server" / "prefs.cs") << "$Pref::Server::Password = \"x\";\r\n";
  for (int i = 0; i < 10; ++i) std::ofstream(rig.dir / "data" / fmt::format(".banlist.ron.tmp-abc{:03}", i)) << "(";
  Engine e = rig.make(rig.config());
  EXPECT_EQ(mode_of(rig.dir / "data" / "settings.ron"), 0600u);
  for (int i = 0; i < 10; ++i)
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "data" / fmt::format(".banlist.ron.tmp-abc{:03}", i)));
  bool logged = false;
  for (const auto& [level, text] : e.host.log.lines())
    logged = logged || text == "user data: removed 10 temporary files of unfinished saves";
  EXPECT_TRUE(logged);
}

TEST(EngineNew, OnlyAFirstArgumentTestSetsTheServersTestFlag) {
  // The word is matched whole and without regard to case, and only in first place: "-TEST" counts,
  // while "-tests", "test" and a "-test" after "-dedicated" do not.
  const struct {
    std::vector<std::string> args;
    bool flag;
  } cases[] = {
      {{"-TEST"}, true},          {{"-test", "-dedicated"}, true}, {{"-dedicated", "-test"}, false},
      {{"-tests"}, false},        {{"test"}, false},                {{}, false},
  };
  for (const auto& c : cases) {
    Rig rig;
    // Creating the engine is enough, as the flag is set there and not in boot(). The engine is
    // dropped at once, and its destruction must add nothing to the trace.
    rig.make(rig.config(c.args));
    EXPECT_EQ(rig.trace == Trace{"server.test"}, c.flag) << fmt::format("{}", fmt::join(c.args, " "));
  }
}

TEST(EngineBoot, ShutdownSavesOnlyAfterACompleteBoot) {
  // After a failed boot neither preferences nor bans are written, and the client is not told to
  // disconnect. The network and audio are closed in both cases, and a complete boot shuts the
  // audio driver down twice.
  const struct {
    bool boot_result;
    Trace shutdown;
  } cases[] = {
      {true,
       {"shell.save_prefs", "net.export_bans", "audio.shutdown_driver", "client.disconnect",
        "net.shutdown", "audio.shutdown_driver"}},
      {false, {"net.shutdown", "audio.shutdown_driver"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.boot_result);
    Rig rig;
    Engine e = rig.make(rig.config({"-mission", "x"}), c.boot_result);
    EXPECT_EQ(e.boot(), c.boot_result);
    Trace boot{"boot.run -mission x"};
    if (c.boot_result) boot.push_back("menu.install");
    EXPECT_EQ(rig.trace, boot);
    // What boot declared is kept as the boot definitions.
    e.host.defs.delete_defs();
    // This is checked for both outcomes, so definitions from a boot that failed are kept as well.
    EXPECT_NE(e.host.defs.get("Booted"), nullptr);

    rig.trace.clear();
    e.shutdown();
    EXPECT_EQ(rig.trace, c.shutdown);
    std::vector<std::string> logged;
    for (const auto& line : e.host.log.lines()) logged.push_back(line.second);
    // The log is compared as a whole, so an additional line from creation, boot or shutdown fails
    // the test.
    Trace want_log{fmt::format("Data directory: {}", (rig.dir / "data").string())};
    if (c.boot_result) want_log.push_back("Saving settings");
    EXPECT_EQ(logged, want_log);
  }
}

TEST(EngineTick, StepsRunInOrderAndEventsFireAtTheirDueTimes) {
  for (const bool frontend : {false, true}) {
    SCOPED_TRACE(frontend);
    Rig rig;
    Engine e = rig.make(rig.config());
    e.frontend_animates = frontend;
    auto& s = e.host.sched;
    rig.client->clock = &s;
    // The three events take the ids 1, 2 and 3 in the order they are scheduled, but fire by due
    // time. The first tick covers 32 ms: lighting at 1, timer 1 at 10, then the re-armed timer
    // with id 4, also at 10. The event due at 40 waits for the second tick.
    s.schedule_timer(10);
    s.schedule(sched::Event::LightingProgress, 1);
    s.schedule(sched::Event::SoloEnd, 40);
    rig.audio->pending = {"preload x: gone"};

    e.tick();
    Trace want{"net.poll",           "net.deliver",         "client.lighting 1",
               "server.fire 1 at 10", "server.fire 4 at 10", "client.advance 32",
               "net.pre_tick",       "game.step"};
    // A frontend that animates by itself takes this step out of the tick; the rest of the order
    // stays the same.
    if (!frontend) want.push_back("client.animate 32");
    want.insert(want.end(), {"audio.update", "net.flush"});
    EXPECT_EQ(rig.trace, want);
    // The message waiting in the audio part is passed on as one warning, and nothing else is
    // logged.
    ASSERT_EQ(e.host.log.lines().size(), 1u);
    EXPECT_EQ(e.host.log.lines()[0],
              std::make_pair(log::Level::Warning, std::string("audio: preload x: gone")));
    EXPECT_GE(e.tick_ms[0], 0.0);
    EXPECT_GE(e.tick_ms[1], 0.0);

    rig.trace.clear();
    e.tick();
    // Entries 0 and 1 are the network's poll and deliver, so due events come straight after them
    // and before the client advances to 64.
    EXPECT_EQ(rig.trace[2], "shell.solo_end 40");
    EXPECT_EQ(rig.trace[3], "client.advance 64");
  }
}

TEST(EngineTick, NullPartsStillTick) {
  TempDir dir("engine");
  std::filesystem::create_directories(dir / "assets" / "missions");
  Config c;
  c.assets = dir / "assets";
  c.data = dir / "data";
  c.sound = false;
  c.echo = false;
  auto e = Engine::create(c);
  ASSERT_TRUE(e.has_value());
  e->host.sched.schedule_timer(5);
  e->tick();
  e->tick();
  EXPECT_EQ(e->host.sched.now, 64u);
  // The timer due at 5 is taken off the queue although no server part was supplied to receive it.
  EXPECT_TRUE(e->host.sched.queue.empty());
  // Without boot steps there is nothing that can fail, so boot reports success.
  EXPECT_TRUE(e->boot());
  e->shutdown();
}

}  // namespace
}  // namespace bv_engine::engine
