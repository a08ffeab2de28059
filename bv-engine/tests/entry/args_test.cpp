// The command line: options, their values and the game arguments they produce.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "bv_engine/entry/args.hpp"

namespace {

using openbv::Args;
using openbv::ParseStop;
using Words = std::vector<std::string>;

// The defaults given here are what the tests see wherever no option replaces them. The result
// holds either the arguments or the message that stopped the parsing.
std::variant<Args, ParseStop> parse(const Words& words) {
  return openbv::parse_args(words, openbv::default_args("/assets", "/data", false));
}

TEST(CommandLine, StopsWithAMessage) {
  const std::string usage = std::string(openbv::kUsage) + "\n" + std::string(openbv::kUsageNote);
  // Parsing ends at the first word that stops it, so "-h" wins over the unknown option behind it.
  // Option names are case-sensitive. Ports are checked against the full range before they are
  // narrowed: cut to 16 bits, 65536 would become 0 and 99999 would pass as 34463. Options that
  // depend on each other are checked too: a statistics user or address needs a statistics port,
  // and all three need --master. A "-mission" without a value does not count as a mission.
  const struct {
    Words words;
    std::string message;
  } cases[] = {
      {{"--help"}, usage},
      {{"--windowed", "-h", "--bogus"}, usage},
      {{"--bogus"}, "unknown option --bogus\n" + usage},
      {{"--Windowed"}, "unknown option --Windowed\n" + usage},
      {{"--port"}, "--port needs a number from 1 to 65535"},
      {{"--port", "x1"}, "--port needs a number from 1 to 65535"},
      {{"--port", "-5"}, "--port needs a number from 1 to 65535"},
      {{"--port", "+"}, "--port needs a number from 1 to 65535"},
      {{"--port", "0"}, "--port needs a number from 1 to 65535"},
      {{"--port", "65536"}, "--port needs a number from 1 to 65535"},
      {{"--port", "99999"}, "--port needs a number from 1 to 65535"},
      {{"--port", "99999999999999999999999"}, "--port needs a number from 1 to 65535"},
      {{"--master", "--stats-port", "0"}, "--stats-port needs a number from 1 to 65535"},
      {{"--master", "--stats-user"}, "--stats-user needs a user name"},
      {{"--master", "--stats-user", "admin"}, "--stats-user needs --stats-port N"},
      {{"--dedicated", "--stats-port", "8080"}, "--stats-port, --stats-user and --stats-address belong to --master"},
      {{"--master", "--stats-address", "127.0.0.1"}, "--stats-address needs --stats-port N"},
      {{"--master", "--stats-port", "8080", "--stats-address"}, "--stats-address needs an IP address (127.0.0.1, ::1)"},
      {{"--master", "--stats-port", "8080", "--stats-address", "localhost"},
       "--stats-address needs an IP address (127.0.0.1, ::1)"},
      {{"--master", "--stats-port", "8080", "--stats-address", "127.0.0.1:80"},
       "--stats-address needs an IP address (127.0.0.1, ::1)"},
      {{"--dedicated"}, "--dedicated needs --mission MISSION (bv1_1)"},
      {{"--dedicated", "--port", "28000", "-mission"}, "--dedicated needs --mission MISSION (bv1_1)"},
      {{"--assets"}, "--assets needs a directory"},
      {{"--import"}, "--import needs the Brimvale folder"},
      {{"--data"}, "--data needs a directory"},
      {{"--mission"}, "--mission needs a mission (bv1_1)"},
      {{"--connect"}, "--connect needs HOST[:PORT]"},
      {{"--master-server"}, "--master-server needs HOST[:PORT][,HOST[:PORT]...]"},
  };
  for (const auto& c : cases) {
    const auto result = parse(c.words);
    // This must abort the test on a mismatch, since std::get throws when the variant holds the
    // other type.
    ASSERT_TRUE(std::holds_alternative<ParseStop>(result)) << c.words.front();
    EXPECT_EQ(std::get<ParseStop>(result).message, c.message);
  }
}

TEST(CommandLine, PortsMayHaveAPlus) {
  // One leading plus is accepted if digits follow; a plus alone is among the refused values above.
  // The rows 1 and 65535 are the two ends of the allowed range.
  const struct {
    const char* text;
    std::uint16_t port;
  } cases[] = {{"28000", 28000}, {"+7", 7}, {"1", 1}, {"65535", 65535}};
  for (const auto& c : cases) {
    const auto result = parse({"--port", c.text});
    ASSERT_TRUE(std::holds_alternative<Args>(result)) << c.text;
    EXPECT_EQ(std::get<Args>(result).port, c.port) << c.text;
  }
}

TEST(CommandLine, MasterStatisticsPageAndADedicatedMissionAsAGameArgument) {
  const auto master = parse({"--master", "--stats-port", "8080", "--stats-user", "admin"});
  ASSERT_TRUE(std::holds_alternative<Args>(master));
  EXPECT_EQ(std::get<Args>(master).stats_port, std::uint16_t{8080});
  EXPECT_EQ(std::get<Args>(master).stats_user, "admin");
  EXPECT_FALSE(std::get<Args>(master).stats_address) << "loopback unless an address is named";
  // The address is stored with port 0, because the port is kept apart in stats_port. IPv6 may be
  // written with or without brackets, but an address with a port of its own is refused.
  for (const auto& [text, address] : {std::pair{"10.0.0.5", bv_net::addr::SocketAddr::v4(10, 0, 0, 5, 0)},
                                      std::pair{"::", bv_net::addr::SocketAddr::v6({}, 0)},
                                      std::pair{"[::1]", *bv_net::addr::SocketAddr::parse("[::1]:0")}}) {
    const auto named = parse({"--master", "--stats-port", "8080", "--stats-address", text});
    ASSERT_TRUE(std::holds_alternative<Args>(named)) << text;
    EXPECT_EQ(std::get<Args>(named).stats_address, address) << text;
  }
  // The game argument "-mission" names the dedicated server's mission too.
  const auto dedicated = parse({"--dedicated", "-mission", "bv1_1"});
  ASSERT_TRUE(std::holds_alternative<Args>(dedicated));
  // "-dedicated" is added behind the given words. The mission is not added a second time, since it
  // is already there as a game argument.
  EXPECT_EQ(std::get<Args>(dedicated).config.args, (Words{"-mission", "bv1_1", "-dedicated"}));
  EXPECT_EQ(std::get<Args>(dedicated).server_mission, "bv1_1");
  // The server's mission is the one the boot plays: the last "-mission" with a value.
  for (const auto& [words, mission] : {std::pair{Words{"--dedicated", "-mission", "a", "-mission", "b"}, "b"},
                                       std::pair{Words{"--dedicated", "-mission", "a", "-mission"}, "a"},
                                       std::pair{Words{"-mission", "a", "--mission", "c", "--dedicated"}, "c"}}) {
    const auto parsed = parse(words);
    ASSERT_TRUE(std::holds_alternative<Args>(parsed)) << mission;
    EXPECT_EQ(std::get<Args>(parsed).server_mission, mission);
  }
}

TEST(CommandLine, OptionsAndGameArguments) {
  // Of the two --mission options only the later one survives, so "a" appears nowhere in the
  // result. "--connect" turns into the game argument "-connect" at the place where it stood,
  // between "-foo" and "bar".
  const auto result = parse({"-foo", "--connect", "host:1", "bar", "--mission", "a", "--mission",
                             "bv2_3", "--dedicated", "--assets", "/x", "--data", "/d", "--quiet",
                             "--debug", "--net-stats", "--port-mapping", "--master-server",
                             "m1,m2:5", "--import", "/b", "--windowed", "--", "--port", "-z"});
  ASSERT_TRUE(std::holds_alternative<Args>(result));
  const Args& args = std::get<Args>(result);
  // A single dash is a game argument; "--" passes the rest through; the dedicated server adds
  // its own arguments and the last mission after them, and plays no sound.
  EXPECT_EQ(args.config.args, (Words{"-foo", "-connect", "host:1", "bar", "--port", "-z",
                                     "-dedicated", "-mission", "bv2_3"}));
  // With --dedicated the mission moves to server_mission, and the field for a windowed game stays
  // empty.
  EXPECT_FALSE(args.mission);
  EXPECT_EQ(args.server_mission, "bv2_3");
  EXPECT_FALSE(args.config.sound);
  // The effect of --quiet: echo is on by default.
  EXPECT_FALSE(args.config.echo);
  EXPECT_TRUE(args.config.windowed);
  EXPECT_EQ(args.config.assets, "/x");
  EXPECT_TRUE(args.assets_given);
  EXPECT_EQ(args.config.data, "/d");
  EXPECT_TRUE(args.debug && args.net_stats && args.port_mapping && args.dedicated);
  EXPECT_FALSE(args.master);
  EXPECT_EQ(args.master_server, "m1,m2:5");
  EXPECT_EQ(args.import, "/b");
  // The "--port" behind "--" is a plain game argument, so no port is set, and "-z" is not refused
  // as a bad number.
  EXPECT_FALSE(args.port);
}

TEST(CommandLine, DefaultsAndAWindowedMission) {
  const auto result = parse({"--mission", "bv1_1", "--no-sound"});
  ASSERT_TRUE(std::holds_alternative<Args>(result));
  const Args& args = std::get<Args>(result);
  EXPECT_EQ(args.mission, "bv1_1");
  EXPECT_FALSE(args.server_mission) << "a windowed game plays --mission itself";
  // In a windowed game --mission is kept in its own field and adds nothing to the game arguments,
  // unlike on a dedicated server.
  EXPECT_TRUE(args.config.args.empty());
  EXPECT_FALSE(args.config.sound);
  EXPECT_TRUE(args.config.echo);
  EXPECT_FALSE(args.config.windowed);
  EXPECT_EQ(args.config.assets, "/assets");
  // The path alone cannot show whether it was named on the command line or is the default; this
  // flag keeps the two apart.
  EXPECT_FALSE(args.assets_given);
}

}  // namespace
