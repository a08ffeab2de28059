#include "bv_net/lan.hpp"

#include <gtest/gtest.h>

namespace bv_net::lan {
namespace {

using error::DecodeError;

ServerInfo sample() {
  ServerInfo s;
  s.game_type = "OpenBV";
  s.name = "Test \"server\"";
  s.mission_type = "CTF";
  s.mission = "linux\t3\tCanyon";
  s.extra = "x";
  s.player_text = "ann\t1\tbob\t2";
  s.scores = {5, -3};
  s.mods = {{"tanks+", "1.2", 42}};
  s.version = "0.4.3";
  s.instance_id = 0x1122334455667789ull;
  s.build_id = 0xABCDEFull;
  s.protocol_min = s.protocol_max = 11;
  s.cpu_mhz = 3400;
  s.password = true;
  s.modded = true;
  s.players = 3;
  s.max_players = 16;
  s.bots = 1;
  return s;
}

TEST(ServerInfo, RoundTripsAndReadsTheMissionFields) {
  const auto s = sample();
  const auto back = ServerInfo::decode(s.encode());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(s.platform(), "linux");
  EXPECT_EQ(s.world(), "3");
  EXPECT_EQ(s.map(), "Canyon");
  ServerInfo two;
  two.mission = "a\tb";
  EXPECT_EQ(two.map(), "");
  EXPECT_EQ(two.world(), "b");
  two.player_text = "x\ty\tz";
  EXPECT_EQ(two.player_list(), (std::vector<std::pair<std::string, std::string>>{{"x", "y"}, {"z", ""}}));
  EXPECT_EQ((ModRef{"m", "", 0}).label(), "m");
}

TEST(ServerInfo, StaysWithinTheReplyBudget) {
  ServerInfo s = sample();
  s.player_text.clear();
  for (int i = 0; i < 40; ++i) s.player_text += (i ? "\t" : "") + std::string(20, 'a' + i % 26) + "\td";
  const auto bytes = s.encode();
  EXPECT_LE(bytes.size(), kMaxInfoBytes);
  const auto back = ServerInfo::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_LE(back->player_text.size(), 255u);
  EXPECT_EQ(back->scores.size(), back->player_list().size());
  ServerInfo cut;
  cut.game_type = std::string(23, 'g') + "\xC3\xA9" + "tail";  // the 24-byte cut splits é
  EXPECT_EQ(ServerInfo::decode(cut.encode())->game_type, std::string(23, 'g'));
}

TEST(ServerInfo, DecodesOlderFormatsAndRefusesOthers) {
  const auto bytes = sample().encode();
  // Format 1: no mod count, no scores, no tail.
  std::vector<std::uint8_t> v1(bytes.begin(), bytes.begin() + 23);
  v1[0] = 1;
  for (int i = 0; i < 6; ++i) v1.push_back(0);
  const auto one = ServerInfo::decode(v1);
  ASSERT_TRUE(one) << one.error().message();
  EXPECT_TRUE(one->mods.empty());
  EXPECT_TRUE(one->scores.empty());
  EXPECT_EQ(one->version, "");

  auto four = bytes;
  four[0] = 4;
  EXPECT_EQ(ServerInfo::decode(four).error(), DecodeError::invalid("server info format"));
  auto cut_tail = bytes;
  cut_tail.pop_back();
  EXPECT_EQ(ServerInfo::decode(cut_tail).error().kind, DecodeError::Kind::End);
  EXPECT_EQ(ServerInfo::decode({}).error().kind, DecodeError::Kind::End);
}

}  // namespace
}  // namespace bv_net::lan
