// Running console commands against a fake session: replies, the calls into the rules server,
// settings, player lookup, the rotation and the console's printing of log lines and replies.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bv_engine/console/execute.hpp"
#include "bv_shell/pref_table.hpp"

namespace {

namespace console = bv_engine::console;
using Lines = std::vector<std::string>;

// Stands in for the running game. Queries answer from the public members, which a test fills in
// beforehand, and most actions only append a line to calls, so a test can check what a command did
// as well as what it replied.
class FakeSession final : public console::Session {
 public:
  bv_shell::prefs::Prefs& prefs() override { return prefs_; }
  // Each line goes to log, and also to the collector while one is set. The poll test depends on
  // this second path, since echo gives no reply of its own.
  void log_info(std::string_view text) override {
    log.emplace_back(text);
    if (collecting) collecting->emplace_back(text);
  }
  bool log_echoes() override { return echo; }
  void collect_log(std::vector<std::string>* into) override { collecting = into; }
  void request_quit() override { quit = true; }
  // Takes a snapshot at the moment of the save, so a save made before the new value was stored
  // would show the old one. With no password and a limit of 12 it adds "/12".
  void save_settings() override { saved.push_back(prefs_.get("server.password") + "/" + prefs_.get("server.max_players")); }

  std::vector<std::string> rotation() override { return rotation_; }
  bool rotation_random() override { return random; }
  std::string current_mission() override { return current; }
  std::optional<std::string> pending_next() override { return pending; }
  bool round_running() override { return running; }
  std::string next_mission() override { return "missions/next.ron"; }
  // An id without a name gives an empty string.
  std::string client_name(console::ClientId id) override {
    const auto it = names.find(id);
    return it == names.end() ? std::string() : it->second;
  }

  void say(std::string_view text) override { calls.push_back("say " + std::string(text)); }
  void kick(console::ClientId id) override { calls.push_back("kick " + std::to_string(id)); }
  void ban(console::ClientId id) override { calls.push_back("ban " + std::to_string(id)); }
  void load_mission(std::string_view path) override { calls.push_back("load " + std::string(path)); }
  // Records only that the call was made; the new list is checked through rotation_.
  void set_rotation(std::vector<std::string> missions) override {
    rotation_ = std::move(missions);
    calls.emplace_back("set_rotation");
  }
  void set_rotation_random(bool on) override { random = on; }
  void cycle_round() override { calls.emplace_back("cycle"); }

  std::vector<std::pair<std::uint32_t, console::ClientId>> clients() override { return conns; }
  std::vector<console::ClientId> bots() override { return bot_ids; }
  // Connection 0 plays the local player and has no details. The others share one ping of 12.6,
  // which status must round to 13.
  console::ConnDetail conn_detail(std::uint32_t conn) override {
    if (conn == 0) return {};
    return {"127.0.0.1:5000", 12.6, 0.0};
  }
  console::ServerSummary summary() override { return summary_; }
  void sim_lag(std::string_view loss, std::string_view lag) override {
    calls.push_back("simlag " + std::string(loss) + " " + std::string(lag));
  }
  bool file_exists(std::string_view path) override { return files.count(std::string(path)) > 0; }
  // Only one mission has a title, so the rotation listing also meets a mission without one.
  std::string mission_name(std::string_view path) override {
    return path == "missions/bv1_1.ron" ? "First Light" : "";
  }

  bv_shell::prefs::Prefs prefs_;
  Lines log;
  // Borrowed from whoever calls collect_log; null means that nothing is collecting.
  Lines* collecting = nullptr;
  bool echo = false;
  bool quit = false;
  Lines saved;  // the password and player limit at each save
  std::vector<std::string> rotation_{"missions/bv1_1.ron", "missions/bv1_2.ron"};
  bool random = false;
  std::string current = "missions/bv1_1.ron";
  std::optional<std::string> pending;
  bool running = true;
  std::map<console::ClientId, std::string> names;
  Lines calls;
  std::vector<std::pair<std::uint32_t, console::ClientId>> conns;
  std::vector<console::ClientId> bot_ids;
  console::ServerSummary summary_;
  // The arena exists but is not in the rotation, so it can be loaded or added, while "nowhere" is
  // refused.
  std::set<std::string> files{"missions/bv1_1.ron", "missions/bv1_2.ron", "missions/arena.ron"};
};

// Runs a line without a reader or an output file and returns just its replies; log lines end up in
// the session.
Lines run(FakeSession& s, std::string_view line) { return console::execute(s, line); }

TEST(ConsoleExecute, RepliesOfSimpleCommands) {
  FakeSession s;
  EXPECT_TRUE(run(s, "   ").empty());
  const Lines help = run(s, "HELP");
  // Stops the test here on a wrong count, as the indexing below would run past the end.
  ASSERT_EQ(help.size(), 4u);
  EXPECT_EQ(help[0], "commands: status | say TEXT | kick PLAYER | ban PLAYER | map MISSION | quit | help");
  EXPECT_EQ(help[3], "network tests: simLag LOSS% LAGMS | echo TEXT");
  EXPECT_EQ(run(s, "status;"), Lines{"unknown command \"status;\" (help lists them)"});
  EXPECT_EQ(run(s, "quit now"), Lines{"unknown command \"quit\" (help lists them)"});
  // A quit with words after it is an error and must not end the program.
  EXPECT_FALSE(s.quit);
  EXPECT_EQ(run(s, "simLag(5, 200);"), Lines{"simulated loss 5%, lag 200 ms"});
  EXPECT_EQ(run(s, "simlag 5 200"), Lines{"simulated loss 5%, lag 200 ms"});
  EXPECT_EQ(s.calls, (Lines{"simlag 5 200", "simlag 5 200"}));
  // A message gives no reply. It shows up twice elsewhere: as a call to the rules server and as a
  // log line with "Server: " in front.
  EXPECT_TRUE(run(s, "say a.b = c").empty());
  EXPECT_EQ(s.calls.back(), "say a.b = c");
  EXPECT_EQ(s.log.back(), "Server: a.b = c");
  // Echo writes to the log only, so its reply list is empty.
  EXPECT_TRUE(run(s, "echo hi there").empty());
  EXPECT_EQ(s.log.back(), "hi there");
  EXPECT_EQ(run(s, "quit"), Lines{"shutting down"});
  EXPECT_TRUE(s.quit);
  EXPECT_EQ(s.log.back(), "Console: quit");
}

TEST(ConsoleExecute, SettingsAreSetAndListedWithThePasswordMasked) {
  FakeSession s;
  EXPECT_EQ(run(s, "server.max_players = 12;"), Lines{"server.max_players = 12"});
  // The pointer is null while the key is unset, so this has to hold before the next line follows
  // it.
  ASSERT_TRUE(s.prefs_.value("server.max_players"));
  EXPECT_EQ(*s.prefs_.value("server.max_players")->as_int(), 12);
  EXPECT_EQ(run(s, "set server.name \"My  Server\""), Lines{"server.name = My  Server"});
  EXPECT_EQ(s.prefs_.get("server.name"), "My  Server");
  EXPECT_EQ(run(s, "set server.name"), Lines{"usage: set KEY VALUE"});
  // The reply hides the password, while the stored value stays as typed.
  EXPECT_EQ(run(s, "set server.password hunter2"), Lines{"server.password = ********"});
  EXPECT_EQ(s.prefs_.get("server.password"), "hunter2");
  // The reply repeats the key as typed, but the listing below shows it in lower case: the same
  // setting is found in either spelling.
  EXPECT_EQ(run(s, "set Server.Alpha 0.5"), Lines{"Server.Alpha = 0.5"});

  // The pattern lists only settings that have a value, sorted by name, and masks the password here
  // as well.
  EXPECT_EQ(run(s, "get server.*"),
            (Lines{"server.alpha = 0.5", "server.max_players = 12", "server.name = My  Server",
                   "server.password = ********"}));
  EXPECT_EQ(run(s, "get server.password"), Lines{"server.password = ********"});
  // A pattern without a match and a single key without a value get different replies.
  EXPECT_EQ(run(s, "get video.*"), Lines{"no setting matches video.*"});
  EXPECT_EQ(run(s, "get video.width"), Lines{"video.width is not set"});
  EXPECT_EQ(run(s, "get"), Lines{"usage: get KEY"});
  const Lines bad = run(s, "nosuch.key = 1");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].rfind("\"nosuch.key\" is not a setting", 0), 0u) << bad[0];
  // The settings that guard the server are saved at once; the others wait for the shutdown.
  EXPECT_EQ(s.saved, (Lines{"/12", "hunter2/12"}));
  // An empty quoted string clears the password, and that change is saved at once too. The key is
  // matched whatever its case.
  run(s, "SERVER.PASSWORD = \"\"");
  EXPECT_EQ(s.saved.back(), "/12");
}

// A declared setting set from the console is stored as the console typed it (the text its
// reply shows, whatever its row makes of it), and the typed value the program uses is the
// row's reading of that: clamped when out of range, the row's rule for a garbled text, the
// row's default while unset.
TEST(ConsoleExecute, ADeclaredSettingIsStoredAsTypedAndReadByItsRow) {
  using bv_shell::vars::VarValue;
  struct Case {
    const char* line;
    const char* reply;
    std::optional<VarValue> stored;  // none: the key stays unset
    const char* key;
    double typed;  // the row's value in PrefValues, a switch as 1 or 0
  };
  // The limit of players shows all the outcomes: 100 is stored as 100 but read as 64, "lots" is
  // stored as text but read as 1, and an unset key reads as 10.
  const Case cases[] = {
      // a whole number, 1..64
      {"set server.max_players 12", "server.max_players = 12", VarValue::Int(12), "server.max_players", 12},
      {"server.max_players = 100;", "server.max_players = 100", VarValue::Int(100), "server.max_players", 64},
      {"set server.max_players lots", "server.max_players = lots", VarValue::Str("lots"), "server.max_players", 1},
      {"get server.max_players", "server.max_players is not set", std::nullopt, "server.max_players", 10},
      // a number, 0..1
      {"set graphics.bloom 0.35", "graphics.bloom = 0.35", VarValue::Float(0.35f), "graphics.bloom", 0.35},
      {"set graphics.bloom 3", "graphics.bloom = 3", VarValue::Int(3), "graphics.bloom", 1},
      {"set graphics.bloom bright", "graphics.bloom = bright", VarValue::Str("bright"), "graphics.bloom", 0},
      {"get graphics.bloom", "graphics.bloom is not set", std::nullopt, "graphics.bloom", 0.7},
      // a switch
      {"set graphics.hdr 0", "graphics.hdr = 0", VarValue::Int(0), "graphics.hdr", 0},
      {"set graphics.hdr \" TRUE \"", "graphics.hdr =  TRUE ", VarValue::Str(" TRUE "), "graphics.hdr", 1},
      {"set graphics.hdr 7", "graphics.hdr = 7", VarValue::Int(7), "graphics.hdr", 1},
      {"set graphics.hdr yes", "graphics.hdr = yes", VarValue::Str("yes"), "graphics.hdr", 0},
      {"get graphics.hdr", "graphics.hdr is not set", std::nullopt, "graphics.hdr", 1},
      // the menus' count of starts and the boss tank's switch
      {"set player.play_count 41.5", "player.play_count = 41.5", VarValue::Float(41.5f), "player.play_count", 41.5},
      {"set player.play_count many", "player.play_count = many", VarValue::Str("many"), "player.play_count", 0},
      {"set player.unlock_baby_boss 0", "player.unlock_baby_boss = 0", VarValue::Int(0), "player.unlock_baby_boss", 0},
      {"get player.unlock_baby_boss", "player.unlock_baby_boss is not set", std::nullopt, "player.unlock_baby_boss", 1},
  };
  // A new session for each case keeps the keys of the "get" rows unset.
  for (const Case& c : cases) {
    FakeSession s;
    EXPECT_EQ(run(s, c.line), Lines{c.reply}) << c.line;
    const VarValue* stored = s.prefs_.value(c.key);
    // Turns the pointer into an optional, so that an unset key compares equal to nullopt instead
    // of being followed.
    EXPECT_EQ(stored ? std::optional<VarValue>(*stored) : std::nullopt, c.stored) << c.line;
    const auto* row = bv_shell::prefs::find_pref(c.key);
    ASSERT_NE(row, nullptr) << c.key;
    // The comparison is exact and in double: a bloom of 0.35 has to come back as 0.35, not as the
    // nearest float, which is about 0.349999994.
    EXPECT_EQ(bv_shell::prefs::number_of(*row, s.prefs_.values()), c.typed) << c.line;
  }

  // The window size: three plain numbers, or the default's for a text with fewer.
  FakeSession s;
  // The third number is accepted but has no place in Resolution, which holds width and height
  // only.
  EXPECT_EQ(run(s, "set video.sim_resolution \"1024 768 32\""), Lines{"video.sim_resolution = 1024 768 32"});
  EXPECT_EQ(s.prefs_.values().resolution, (bv_shell::prefs::Resolution{1024, 768}));
  EXPECT_EQ(run(s, "set video.sim_resolution 1024x768"), Lines{"video.sim_resolution = 1024x768"});
  EXPECT_EQ(s.prefs_.get("video.sim_resolution"), "1024x768");
  // The text "1024x768" is not three separate numbers, so the typed value falls back to 800 by 600
  // although the stored text is unchanged.
  EXPECT_EQ(s.prefs_.values().resolution, (bv_shell::prefs::Resolution{800, 600}));
}

// The order of the lookup decides these cases. An exact id comes first, so "12" is Annabel and not
// 12monkeys. An exact name comes next, so "ann" is Ann although Annabel and Annie start the same
// way. A prefix counts last and must fit one player only: "anna" finds Annabel, "an" fits three
// and is refused.
TEST(ConsoleExecute, PlayersAreFoundByIdNameOrOnlyPrefix) {
  FakeSession s;
  // Pairs of connection and client id; kick and ban take the client id, the second number.
  s.conns = {{0, 1}, {3, 12}, {4, 7}, {5, 8}};
  s.bot_ids = {20, 21};
  // Client 8 has control characters inside the name, which are left out both when matching "bob"
  // and when printing "Bob". The literal is split before the last b because the hex escape would
  // otherwise take it in as another digit.
  s.names = {{1, "Ann"}, {12, "Annabel"}, {7, "12monkeys"}, {8, "Bo\x01\xc2\x9c" "b"}, {20, "Rusty"}, {21, "Annie"}};
  struct Case {
    const char* line;
    Lines reply;
    const char* call;
  } cases[] = {
      {"kick 12", {"kicked Annabel (12)"}, "kick 12"},
      {"kick ann", {"kicked Ann (1)"}, "kick 1"},
      {"ban anna", {"banned Annabel (12)"}, "ban 12"},
      {"kick 12m", {"kicked 12monkeys (7)"}, "kick 7"},
      {"kick bob", {"kicked Bob (8)"}, "kick 8"},
      {"kick an", {"\"an\" matches several players"}, nullptr},
      // Bots are listed by status and kicked by their name or id like players.
      {"kick rusty", {"kicked Rusty (20)"}, "kick 20"},
      {"kick 21", {"kicked Annie (21)"}, "kick 21"},
      {"kick annie", {"kicked Annie (21)"}, "kick 21"},
      {"ban zed", {"no player \"zed\" (status lists them)"}, nullptr},
  };
  for (const auto& c : cases) {
    s.calls.clear();
    EXPECT_EQ(run(s, c.line), c.reply) << c.line;
    // A null call means that the command must not have reached the session at all.
    EXPECT_EQ(s.calls, c.call ? Lines{c.call} : Lines{}) << c.line;
  }
}

TEST(ConsoleExecute, StatusLines) {
  FakeSession s;
  // The player count of 300 is shown as 255, the largest count the status line gives.
  s.summary_ = {"Arena", "0.0.0.0:28000", true, "missions/bv1_1.ron", "Ridge", "DM", 300, 16, 2};
  EXPECT_EQ(run(s, "status"),
            (Lines{"server \"Arena\" on 0.0.0.0:28000 (password)",
                   "mission missions/bv1_1.ron \"Ridge\", DM; 255/16 players, 2 bots",
                   "no players connected"}));
  // A server without an address is reported as not listening, and the password note goes away with
  // its flag.
  s.summary_.address.reset();
  s.summary_.password = false;
  s.conns = {{0, 1}, {3, 12}};
  s.names = {{1, "Ann"}, {12, "Annabel"}};
  const Lines lines = run(s, "players");
  // Two summary lines, the header and one row for each of the two connections.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "server \"Arena\" on not listening");
  EXPECT_EQ(lines[2], "    id  name                 address                    ping  loss%");
  // The local player has no network figures, so ping and loss are dashes.
  EXPECT_EQ(lines[3], "     1  Ann                  local                         -      -");
  // The ping of 12.6 is rounded to 13, and the loss of 0.0 is printed without decimals.
  EXPECT_EQ(lines[4], "    12  Annabel              127.0.0.1:5000               13      0");
  // Bots have rows of their own after the players; without players the header follows the
  // note that nobody is connected.
  s.conns.clear();
  // The "2 bots" in the mission line comes from the summary, while the rows come from the list of
  // bots, so one row beside a count of two is expected here.
  s.bot_ids = {20};
  s.names[20] = "Rusty";
  EXPECT_EQ(run(s, "status"),
            (Lines{"server \"Arena\" on not listening", "mission missions/bv1_1.ron \"Ridge\", DM; 255/16 players, 2 bots",
                   "no players connected", "    id  name                 address                    ping  loss%",
                   "    20  Rusty                bot                           -      -"}));
}

TEST(ConsoleExecute, MapAndRotation) {
  FakeSession s;
  // Without a mission, map replies with its usage and the current mission, and loads nothing.
  EXPECT_EQ(run(s, "map"), Lines{"usage: map MISSION (now missions/bv1_1.ron)"});
  EXPECT_EQ(run(s, "map nowhere"), Lines{"no mission \"nowhere\""});
  // A short name is enough: "Arena" is matched without regard to case and turned into the full
  // path before the load.
  EXPECT_EQ(run(s, "map Arena"), Lines{"loading missions/arena.ron"});
  EXPECT_EQ(s.calls, Lines{"load missions/arena.ron"});
  // The mark goes to the entry whose path is the current mission. The second mission has no title,
  // so its line ends in the padding.
  EXPECT_EQ(run(s, "rotation"),
            (Lines{"rotation (2 maps, in turn):", "  1. bv1_1      First Light  <- now",
                   "  2. bv1_2      "}));
  s.calls.clear();
  // An unknown mission is refused before set_rotation is called, so the list stays as it was.
  EXPECT_EQ(run(s, "rotation add nowhere")[0], "no mission \"nowhere\"");
  EXPECT_TRUE(s.calls.empty());
  // Of the two missions only the arena is new. bv1_1 is already in the list and is not added
  // twice, so two maps become three and not four.
  EXPECT_EQ(run(s, "rotation add arena bv1_1")[0], "rotation (3 maps, in turn):");
  EXPECT_EQ(s.rotation_, (Lines{"missions/bv1_1.ron", "missions/bv1_2.ron", "missions/arena.ron"}));
  EXPECT_EQ(run(s, "rotation set arena")[0], "rotation (1 map, in turn):");
  // Removing the last map is refused, which keeps the rotation from becoming empty.
  EXPECT_EQ(run(s, "rotation remove arena"), Lines{"the rotation needs a map"});
  EXPECT_EQ(s.rotation_, Lines{"missions/arena.ron"});
  // The switch accepts any case, and the reply is the listing again, now with "random order" in
  // its heading.
  EXPECT_EQ(run(s, "rotation random ON")[0], "rotation (1 map, random order):");
  EXPECT_TRUE(s.random);
  EXPECT_EQ(run(s, "rotation random maybe"), Lines{"usage: rotation random on|off"});
}

// The reply says what comes next, and cycle_round does the work. Without a running round, next
// must not call it.
TEST(ConsoleExecute, NextRound) {
  FakeSession s;
  s.running = false;
  EXPECT_EQ(run(s, "next"), Lines{"no round is running"});
  EXPECT_TRUE(s.calls.empty());
  s.running = true;
  EXPECT_EQ(run(s, "next"), Lines{"round over, next missions/next.ron"});
  // With random order the next map is not known yet, so the reply names none.
  s.random = true;
  EXPECT_EQ(run(s, "next"), Lines{"round over, next a random map of the rotation"});
  // A map already chosen as next goes before the random order, so the reply names a mission again.
  s.pending = "missions/bv1_2.ron";
  EXPECT_EQ(run(s, "next"), Lines{"round over, next missions/next.ron"});
  // Three calls for four commands: the one without a running round added none.
  EXPECT_EQ(s.calls, (Lines{"cycle", "cycle", "cycle"}));
}

// Drives the whole console from a pipe in place of a terminal: the reader takes in the lines, poll
// runs them, and the output goes to a temporary file.
TEST(ConsolePoll, RunsEveryQueuedLineInOrderWithLogLinesBeforeReplies) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string input = "echo one\nset server.name two\n";
  // Both lines are written before the reader starts. They are far smaller than a pipe's buffer, so
  // the write does not block, and closing this end afterwards lets the reader see the end of
  // input.
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  console::Console con(console::LineReader::start(fds[0]));
  FakeSession s;
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(out);
  std::size_t ran = 0;
  // The lines may arrive some time after the start, so this polls until the console is closed.
  // After 500 rounds, about a second of waiting, it gives up and the check below fails instead of
  // hanging.
  for (int i = 0; i < 500 && !con.closed(); ++i) {
    // poll returns how many lines it ran; the sum must be 2 however they were spread over the
    // rounds.
    ran += con.poll(s, out);
    if (!con.closed()) ::usleep(2000);
  }
  EXPECT_TRUE(con.closed());
  EXPECT_EQ(ran, 2u);
  // The file position is at the end after the writing, so it goes back to the start before the
  // read.
  std::rewind(out);
  char buf[256] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  std::fclose(out);
  // The first line was logged by echo and the second is the reply of set, so log lines and replies
  // reach the same output in the order of their commands.
  EXPECT_EQ(std::string(buf, n), "one\nserver.name = two\n");
  ::close(fds[0]);
}

}  // namespace
