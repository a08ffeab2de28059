/*
 * Checks the ban list from three sides: its text form, the rule for adding a ban, and the
 * reduction of a player address to a bare IP. The text tests write a list with to_ron, compare it
 * to the letter and read it back with from_ron, so writer and reader have to change together. The
 * other tests use plain tables of input and expected result.
 */
#include "bv_shell/banlist.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace bv_shell::banlist {
namespace {

TEST(BanListFile, WrittenTextIsTheUserFileForm) {
  BanList list;
  list.add({"2001", "10.0.0.5", 1700000000});
  // The quote in the guid has to come out escaped, and the negative time shows that until is
  // signed.
  list.add({"x\"y", "", -5});
  const auto text = list.to_ron();
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "#![enable(implicit_some)]\n"
            "// OpenBV server ban list (until: Unix time in seconds).\n"
            "BanList(\n"
            "    bans: [\n"
            "        Ban(\n"
            "            guid: \"2001\",\n"
            "            ip: \"10.0.0.5\",\n"
            "            until: 1700000000,\n"
            "        ),\n"
            "        Ban(\n"
            "            guid: \"x\\\"y\",\n"
            "            ip: \"\",\n"
            "            until: -5,\n"
            "        ),\n"
            "    ],\n"
            ")\n");
  const auto back = BanList::from_ron(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, list);

  const auto empty = BanList{}.to_ron();
  ASSERT_TRUE(empty);
  EXPECT_NE(empty->find("    bans: [],\n"), std::string::npos) << *empty;
}

// Type names may be left out, fields may come in any order and unknown ones are skipped, but a
// missing, repeated or mistyped known field yields an error and no list.
TEST(BanListFile, ReadsTolerantlyButWholeOrNothing) {
  const std::pair<std::string_view, std::size_t> good[] = {
      {"BanList(bans: [])", 0},
      {"BanList()", 0},
      {"(bans: [(until: 5, ip: \"1.2.3.4\", guid: \"a\", name: \"Rook\")], note: 1)", 1},
  };
  for (const auto& [text, count] : good) {
    const auto list = BanList::from_ron(text);
    ASSERT_TRUE(list) << text << ": " << list.error();
    EXPECT_EQ(list->bans.size(), count) << text;
  }
  const auto extra = BanList::from_ron(good[2].first);
  // Unknown fields are not kept, so writing the list back loses them.
  EXPECT_EQ(extra->to_ron()->find("name"), std::string::npos);

  const std::pair<std::string_view, std::string_view> bad[] = {
      {"BanList(bans: [Ban(guid: \"a\", until: 5)])", "missing field `ip`"},
      {"BanList(bans: [Ban(guid: \"a\", ip: \"\", until: \"later\")])", "expected a whole number"},
      {"BanList(bans: [Ban(guid: \"a\", ip: \"\", until: 5, until: 6)])", "duplicate field"},
      {"BanList(bans: [", ""},
  };
  for (const auto& [text, message] : bad) {
    const auto list = BanList::from_ron(text);
    ASSERT_FALSE(list) << text;
    EXPECT_NE(list.error().find(message), std::string::npos) << list.error();
  }
}

TEST(BanListAdd, ReplacesOnlyTheSameGuidAndIp) {
  BanList list;
  list.add({"abc", "1.2.3.4", 100});
  list.add({"abc", "5.6.7.8", 200});
  list.add({"ABC", "1.2.3.4", 300});
  // Equals the first entry in both guid and IP, so that one goes and the new ban lands at the end.
  // "ABC" survives because guids compare with letter case.
  list.add({"abc", "1.2.3.4", 400});
  const BanList expected{{{"abc", "5.6.7.8", 200}, {"ABC", "1.2.3.4", 300}, {"abc", "1.2.3.4", 400}}};
  EXPECT_EQ(list, expected);
}

// A port is cut off only if it is a valid number: 28000 and +80 go, while 99999 and an empty port
// leave the address whole. The prefix counts as "IP:" or "ip:" but not "Ip:", and the long IPv6
// loopback form is shortened to "::1".
TEST(BanListIpOf, KeepsTheIpPart) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"1.2.3.4:28000", "1.2.3.4"},
      {" \"IP:1.2.3.4:28000\" ", "1.2.3.4"},
      {"ip:1.2.3.4", "1.2.3.4"},
      {"1.2.3.4", "1.2.3.4"},
      {"[::1]:28000", "::1"},
      {"[0:0:0:0:0:0:0:1]:28000", "::1"},
      {"[::1]", "::1"},
      {"::1", "::1"},
      {"Ip:1.2.3.4", "Ip:1.2.3.4"},
      {"lan-host:28000", "lan-host"},
      {"lan-host:+80", "lan-host"},
      {":28000", ""},
      {"1.2.3.4:99999", "1.2.3.4:99999"},
      {"1.2.3.4:", "1.2.3.4:"},
      {"IP:", ""},
      {"", ""},
  };
  for (const auto& [address, ip] : cases) EXPECT_EQ(ip_of(address), ip) << address;
}

}  // namespace
}  // namespace bv_shell::banlist
