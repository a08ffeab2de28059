/*
 * Checks how a server's public description is built. The helpers for player limits, scores,
 * processor clock and instance id run over tables of input and expected value, and server_info
 * then combines them with whatever a set of fake sources returns. Finally refresh places the
 * encoded description in an endpoint's config, or removes it. The sources can be changed between
 * calls, so one object serves several situations in a test.
 */
#include "bv_net/server_desc.hpp"

#include <gtest/gtest.h>

#include <map>

#include "bv_net/packet.hpp"
#include "bv_net/testing/fake_socket.hpp"
#include "support/keys.hpp"

using namespace bv_net;
using server_desc::RulesView;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Starts out empty, so a test sets only the fields it cares about and gets the no-value path for
// the others.
struct FakeSources : server_desc::DescriptionSources {
  std::map<std::string, std::string> prefs;
  std::optional<RulesView> game;
  std::vector<lan::ModRef> mods;
  std::optional<std::uint16_t> port;
  std::optional<std::uint64_t> build;

  std::string pref(std::string_view key) const override {
    auto it = prefs.find(std::string(key));
    // A missing key reads as empty text, so the caller cannot tell it from a preference that was
    // set to nothing.
    return it == prefs.end() ? std::string() : it->second;
  }
  std::optional<RulesView> rules() const override { return game; }
  std::vector<lan::ModRef> gameplay_mods() const override { return mods; }
  std::optional<std::uint16_t> server_port() const override { return port; }
  std::optional<std::uint64_t> build_id() const override { return build; }
};

// Two clients and one bot make three players in the description. The mission text has three fields
// separated by tabs, and map() later yields the third, Crater.
RulesView game(std::string players, std::vector<std::optional<double>> scores) {
  RulesView r;
  r.clients = 2;
  r.bots = 1;
  r.scores = std::move(scores);
  r.mission_type = "Deathmatch";
  r.mission = "linux\t1\tCrater";
  r.players = std::move(players);
  r.extra = "tl=10";
  r.dedicated = true;
  return r;
}

}  // namespace

TEST(ServerDescription, MaxPlayersPreferenceText) {
  // Leading white space and a sign are skipped, digits are read up to the first other character,
  // and the result is held in 0 to 255. So " 8 9" gives 8, text without digits gives 0, and a
  // number too long for any integer gives 255 instead of wrapping.
  const std::pair<const char*, int> cases[] = {
      {"  +12abc", 12}, {"-3", 0}, {"300", 255}, {"", 0}, {"abc", 0}, {"\t\n16", 16},
      {"99999999999999999999999", 255}, {"-0", 0}, {"255", 255}, {"+", 0}, {" 8 9", 8},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(server_desc::parse_max_players(text), want) << "'" << text << "'";
  }
}

TEST(ServerDescription, ScoresRoundAwayFromZeroAndClamp) {
  // The result must fit 16 signed bits. NaN and values out of range need handling before the
  // conversion, since casting them to an integer is undefined in C++.
  const std::pair<std::optional<double>, int> cases[] = {
      {2.5, 3}, {-2.5, -3}, {2.49, 2}, {40000.0, 32767}, {-40000.0, -32768},
      {std::nullopt, 0}, {std::nan(""), 0}, {1e300, 32767},
  };
  for (const auto& [score, want] : cases) EXPECT_EQ(server_desc::round_score(score), want);
}

// Scores travel only when there is one per (name, detail) pair of the players text.
TEST(ServerDescription, ScoresMustMatchThePlayerPairs) {
  FakeSources src;
  // The text has three fields, which count as two pairs: bob's missing detail does not cost him
  // his pair. With three scores the whole list is dropped, not just the surplus one.
  src.game = game("ann\tred\tbob", {2.5, std::nullopt});
  EXPECT_EQ(server_desc::server_info(src).scores, (std::vector<std::int16_t>{3, 0}));
  src.game = game("ann\tred\tbob", {1.0, 2.0, 3.0});
  EXPECT_TRUE(server_desc::server_info(src).scores.empty());
  src.game = game("", {});
  EXPECT_TRUE(server_desc::server_info(src).scores.empty());
  EXPECT_EQ(server_desc::pair_count("a\tb\tc"), 2u);
  EXPECT_EQ(server_desc::pair_count(""), 0u);
}

TEST(ServerDescription, CpuClockFromCpuinfoText) {
  // The highest readable clock wins, with its fraction cut off: 1200.000 and 3400.5 give 3400.
  // Without a readable line the answer is 2000, and the result is kept within 1 and 65535.
  const std::pair<const char*, int> cases[] = {
      {"processor\t: 0\ncpu MHz\t\t: 1200.000\nprocessor\t: 1\ncpu MHz\t\t: 3400.5\n", 3400},
      {"model name\t: some cpu\nflags\t\t: fpu\n", 2000},
      {"cpu MHz\t\t: 0\n", 1},
      {"cpu MHz\t\t: 900.9\r\ncpu MHz : junk\r\n", 900},
      {"cpu MHz\t\t: 99999\n", 65535},
      {"cpu MHz: 1500 : 7\n", 1500},  // the value ends at the next colon
      {"cpu MHz\n", 2000},
      {"", 2000},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(server_desc::cpu_mhz_from_text(text), want) << text;
  // The clock of the machine running the test is unknown, so only the lower bound and a repeatable
  // answer can be checked.
  EXPECT_GE(server_desc::cpu_mhz(), 1);
  EXPECT_EQ(server_desc::cpu_mhz(), server_desc::cpu_mhz());
}

TEST(ServerDescription, InstanceIdFromPortAndProcess) {
  const std::uint64_t hash = server_desc::process_id();
  EXPECT_EQ(hash, server_desc::process_id()) << "computed once per process";
  // The final | 1 makes every id odd, so it cannot be zero whatever the port and the process hash
  // are.
  EXPECT_EQ(server_desc::instance_id(std::nullopt, hash), hash | 1);
  EXPECT_EQ(server_desc::instance_id(28000, hash), ((28000ull * 0x9E3779B97F4A7C15ull) ^ hash) | 1);
  EXPECT_NE(server_desc::instance_id(28000, hash), server_desc::instance_id(28001, hash));
}

TEST(ServerDescription, FilledFromPreferencesRulesAndMods) {
  FakeSources src;
  src.prefs = {{"server.name", "Dune"}, {"server.max_players", "12"}, {"server.password", "pw"}};
  src.mods = {{"heavy", "1.0", 77}};
  src.port = 28000;
  src.game = game("ann\tred\tbob\tblue", {5.0, -1.0});
  const lan::ServerInfo info = server_desc::server_info(src);
  EXPECT_EQ(info.game_type, "OpenBV");
  EXPECT_EQ(info.name, "Dune");
  EXPECT_EQ(info.mission_type, "Deathmatch");
  EXPECT_EQ(info.map(), "Crater");
  EXPECT_EQ(info.extra, "tl=10");
  // Bots count as players: 2 clients + 1 bot.
  EXPECT_EQ(info.players, 3u);
  EXPECT_EQ(info.bots, 1u);
  EXPECT_EQ(info.max_players, 12u);
  EXPECT_TRUE(info.password);
  EXPECT_TRUE(info.dedicated);
  EXPECT_FALSE(info.modded);
  EXPECT_EQ(info.version, "0.4.3");
  EXPECT_EQ(info.build_id, packet::kBuildId);
  EXPECT_EQ(info.protocol_min, 11u);
  EXPECT_EQ(info.protocol_max, 11u);
  EXPECT_EQ(info.instance_id, server_desc::instance_id(28000, server_desc::process_id()));
  // The description before encoding says it is not modded although it lists a mod, so the flag has
  // to be read from the decoded copy.
  const auto back = lan::ServerInfo::decode(info.encode()).value();
  EXPECT_TRUE(back.modded) << "the encoder marks a description with mods";
  EXPECT_EQ(back.mods, src.mods);

  // Without a rules server: no game texts, no players; a build id setting wins.
  FakeSources idle;
  idle.build = 42;
  idle.game.reset();
  RulesView crowd = game("", {});
  crowd.clients = 300;
  crowd.bots = 260;
  const auto bare = server_desc::server_info(idle);
  EXPECT_EQ(bare.mission, "");
  EXPECT_EQ(bare.players, 0u);
  EXPECT_FALSE(bare.password);
  EXPECT_FALSE(bare.dedicated);
  EXPECT_EQ(bare.build_id, 42u);
  // 300 clients and 260 bots make 560 players. Both fields stop at 255; wrapping to a byte would
  // have shown 560 - 512 = 48 players.
  idle.game = crowd;
  const auto full = server_desc::server_info(idle);
  EXPECT_EQ(full.players, 255u);
  EXPECT_EQ(full.bots, 255u);
}

TEST(ServerDescription, RefreshPublishesOnlyWhileConnectionsAreAllowed) {
  FakeSources src;
  src.prefs = {{"server.name", "Dune"}};
  server::Server endpoint(
      std::make_unique<bv_net::testing::FakeSocket>(addr::SocketAddr::v4(0, 0, 0, 0, 28000)), {},
      bv_net::testing::kTestKeys);
  // The last argument says whether connections are allowed. With true the encoded description is
  // stored in the config, and with false an earlier one is cleared.
  server_desc::refresh(&endpoint, src, true);
  ASSERT_TRUE(endpoint.config().info.has_value());
  EXPECT_EQ(lan::ServerInfo::decode(*endpoint.config().info).value().name, "Dune");
  server_desc::refresh(&endpoint, src, false);
  EXPECT_FALSE(endpoint.config().info.has_value()) << "queries go unanswered";
  server_desc::refresh(nullptr, src, true);  // no endpoint: nothing to do
}
