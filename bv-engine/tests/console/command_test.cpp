// Parsing console lines: command words, the assignment and call forms, words in quotes,
// setting keys and typed values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_engine/console/command.hpp"
#include "bv_shell/pref_table.hpp"

namespace {

namespace console = bv_engine::console;
namespace cmd = bv_engine::console::cmd;
using bv_shell::vars::VarValue;
using Words = std::vector<std::string>;

// Parses one console line and hands back the command as type T, so a test can check its fields
// directly. A line that gives no command, or gives another alternative of the variant, is recorded
// as a failed expectation and yields a default T. The test then goes on with its other lines,
// which is why T must be default constructible.
template <typename T>
T as(std::string_view line) {
  const auto command = console::parse(line);
  EXPECT_TRUE(command) << line;
  if (!command) return T{};
  // The index is printed because it tells which alternative was parsed instead.
  EXPECT_TRUE(std::holds_alternative<T>(*command)) << line << " gave variant " << command->index();
  return std::holds_alternative<T>(*command) ? std::get<T>(*command) : T{};
}

// Section names in the order in which the error message lists them. The comparison is exact, so a
// section added, renamed or moved in the parser has to be changed here too.
const std::string kSections =
    "player, video, graphics, audio, input, host, net, server, opengl, shapes, terrain, "
    "lighting, shell, demo, unix, tank, particle, interior, hud, client, game_data, mods, misc";

// Where the result of as is dropped, the check inside it for the right alternative is the whole
// test.
TEST(ConsoleParse, BlankLinesAndSimpleWords) {
  EXPECT_FALSE(console::parse(" \t "));
  as<cmd::Help>("HELP");
  as<cmd::Help>("? anything");
  as<cmd::Status>("players");
  as<cmd::Quit>("  exit  ");
  as<cmd::Next>("next");
  // Blanks around the text are trimmed, and the command word wins over the assignment form: "a.b =
  // c" stays part of the message.
  EXPECT_EQ(as<cmd::Say>("say  hello a.b = c ").text, "hello a.b = c");
  EXPECT_EQ(as<cmd::Kick>("kick 12").player, "12");
  // The rest of the line is the player, so a name with a space needs no quotes.
  EXPECT_EQ(as<cmd::Ban>("BAN some one").player, "some one");
  // Unlike kick or say, map without an argument is a command and not an error.
  EXPECT_FALSE(as<cmd::Map>("map").mission);
  EXPECT_EQ(as<cmd::Map>("map bv1_2").mission, "bv1_2");
  EXPECT_EQ(as<cmd::Echo>("echo").text, "");
  EXPECT_EQ(as<cmd::Get>("get server.*").key, "server.*");
}

// A bad line still parses: it becomes cmd::Error, whose message is the reply. An unknown word is
// quoted in lower case with control characters escaped, and "status;" keeps its semicolon.
TEST(ConsoleParse, ErrorsAreReplies) {
  const struct {
    const char* line;
    std::string message;
  } cases[] = {
      {"status;", "unknown command \"status;\" (help lists them)"},
      {"quit now", "unknown command \"quit\" (help lists them)"},
      {"next map", "unknown command \"next\" (help lists them)"},
      {"Bogus\x01", "unknown command \"bogus\\u{1}\" (help lists them)"},
      {"say", "usage: say TEXT"},
      {"kick", "usage: kick PLAYER"},
      {"ban  ", "usage: ban PLAYER"},
      {"set server.name", "usage: set KEY VALUE"},
      {"set", "usage: set KEY VALUE"},
      {"get", "usage: get KEY"},
      {"get nope.x", "\"nope.x\" is not a setting (settings are section.field, sections: " +
                         kSections + "; `get video.*` lists a section)"},
      {"nope.x = 1;", "\"nope.x\" is not a setting (settings are section.field, sections: " +
                          kSections + "; `get video.*` lists a section)"},
      {"get server.max-players", "\"server.max-players\" is not a setting (settings are "
                                 "section.field, sections: " + kSections +
                                     "; `get video.*` lists a section)"},
      {"simlag 5", "usage: simLag LOSS LAG"},
      {"simLag(5);", "usage: simLag LOSS LAG"},
      {"simLag(1,2,3)", "usage: simLag LOSS LAG"},
      {"rotation random maybe", "usage: rotation random on|off"},
      {"rotation random", "usage: rotation random on|off"},
      {"rotation add", "usage: rotation | rotation set MISSION... | rotation add MISSION | "
                       "rotation remove MISSION | rotation random on|off"},
      {"rotation shuffle a", "usage: rotation | rotation set MISSION... | rotation add MISSION | "
                             "rotation remove MISSION | rotation random on|off"},
  };
  for (const auto& c : cases) EXPECT_EQ(as<cmd::Error>(c.line).message, c.message) << c.line;
}

// The key keeps the case it was typed in. The value's type follows from the text: 99999999999 is
// past the 32-bit range and becomes a Float, while "+-1" has two signs and stays a string.
TEST(ConsoleParse, SettingsByAssignmentAndSet) {
  const struct {
    const char* line;
    std::string key;
    VarValue value;
  } cases[] = {
      {"server.max_players = 12;", "server.max_players", VarValue::Int(12)},
      {"set Server.Name \"My \\\"big\\\" server\"", "Server.Name", VarValue::Str("My \"big\" server")},
      {"set server.name  two words ", "server.name", VarValue::Str("two words")},
      {"net.rate=-2.5", "net.rate", VarValue::Float(-2.5f)},
      {"set misc.x +7", "misc.x", VarValue::Int(7)},
      {"set misc.x 99999999999", "misc.x", VarValue::Float(99999999999.0f)},
      {"set misc.x +-1", "misc.x", VarValue::Str("+-1")},
      {"set misc.x 1e3", "misc.x", VarValue::Float(1000.0f)},
      {"misc.x = ;", "misc.x", VarValue::Str("")},
  };
  for (const auto& c : cases) {
    const auto set = as<cmd::Set>(c.line);
    EXPECT_EQ(set.key, c.key) << c.line;
    EXPECT_EQ(set.value, c.value) << c.line << " gave " << set.value.as_string();
  }
}

// Every setting the program declares can be read and set from the console.
TEST(ConsoleParse, EveryDeclaredSettingIsAConsoleKey) {
  for (const bv_shell::prefs::PrefRow& row : bv_shell::prefs::pref_table()) {
    const auto key = console::pref_name(row.key);
    // The error text is read only when the check fails, as the streamed part of the macro is not
    // evaluated otherwise.
    EXPECT_TRUE(key) << row.key << ": " << key.error();
  }
}

// The call form and the plain words give the same command, and a surplus closing bracket is
// dropped. Both arguments stay text here.
TEST(ConsoleParse, SimLagRotationAndWords) {
  for (const char* line : {"simLag(5, 200);", "simlag 5 200", "SIMLAG(5,200))"}) {
    const auto lag = as<cmd::SimLag>(line);
    EXPECT_EQ(lag.loss, "5") << line;
    EXPECT_EQ(lag.lag, "200") << line;
  }
  // No change means that the rotation is only to be listed.
  EXPECT_FALSE(as<cmd::Rotation>("rotation").change);
  const auto change = as<cmd::Rotation>("rotation SET bv1_1 \"bv 2\"").change;
  ASSERT_TRUE(change);
  EXPECT_EQ(change->first, "set");
  EXPECT_EQ(change->second, (Words{"bv1_1", "bv 2"}));
  EXPECT_TRUE(as<cmd::RotationRandom>("rotation Random ON").on);
  EXPECT_FALSE(as<cmd::RotationRandom>("rotation random 0").on);
}

}  // namespace
