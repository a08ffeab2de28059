/*
 * Feeds raw texts into a Prefs store and checks what the network, host and server getters make of
 * them. Values go in by set or a typed setter and come out by a typed getter or the raw get, so
 * both the reading rule and the exact stored text are pinned. Where a call must change nothing,
 * whole stores are compared. Each test builds its own stores, so no order between tests matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bv_shell/prefs.hpp"

#include <bv_base/text.hpp>

namespace bv_shell::prefs {
namespace {

using Strings = std::vector<std::string>;

// The text goes in raw, past the typed setters, and all other keys stay absent.
Prefs with(std::string_view key, std::string text) {
  Prefs p;
  p.set(key, std::move(text));
  return p;
}

// Each row puts one text under four keys with different ranges: port 1 to 65535, players 1 to 64,
// minutes 1 to 60, mode 0 to 3. So "61" reads 61, 61, 60 and 3. Only blank gives the default;
// "abc" counts as 0 and is raised to each minimum.
TEST(NetPrefsNumbers, BlankIsTheDefaultAndValuesAreClampedThenTruncated) {
  const struct {
    const char* text;  // null: absent
    std::uint16_t port;
    std::uint32_t players;
    std::uint32_t minutes;
    std::uint32_t mode;
  } cases[] = {
      {nullptr, 28000, 10, 15, 0}, {"", 28000, 10, 15, 0},      {"   ", 28000, 10, 15, 0},
      {"abc", 1, 1, 1, 0},         {"70000", 65535, 64, 60, 3}, {"0", 1, 1, 1, 0},
      {"-5", 1, 1, 1, 0},          {"1.5", 1, 1, 1, 1},         {"2.9", 2, 2, 2, 2},
      {"61", 61, 61, 60, 3},       {"1e999", 65535, 64, 60, 3},
  };
  for (const auto& c : cases) {
    Prefs p;
    // Null skips the writes, which keeps an absent key apart from an empty one.
    if (c.text) {
      for (const char* key : {"server.port", "server.max_players", "host.minutes", "host.mode"})
        p.set(key, c.text);
    }
    const char* label = c.text ? c.text : "(absent)";
    EXPECT_EQ(p.server_port(), c.port) << label;
    EXPECT_EQ(p.server_max_players(), c.players) << label;
    EXPECT_EQ(p.host_minutes(), c.minutes) << label;
    EXPECT_EQ(p.host_mode(), c.mode) << label;
  }
}

// The word is matched without case or surrounding white space. "no" and "0" therefore leave the
// listing on, unlike the numeric flags below.
TEST(NetPrefsFlags, DisplayOnMasterIsFalseOnlyForNever) {
  const std::pair<const char*, bool> cases[] = {
      {" NEVER\t", false}, {"Never", false}, {"no", true}, {"", true}, {"0", true},
  };
  for (const auto& [text, on] : cases)
    EXPECT_EQ(with("server.display_on_master", text).display_on_master(), on) << text;
  EXPECT_TRUE(Prefs().display_on_master());
  Prefs p;
  p.set_display_on_master(false);
  EXPECT_EQ(p.get("server.display_on_master"), "Never");
  p.set_display_on_master(true);
  EXPECT_EQ(p.get("server.display_on_master"), "Always");

  // The two flags have opposite defaults, and a blank text falls back to the default.
  EXPECT_TRUE(Prefs().port_mapping());
  EXPECT_TRUE(with("net.port_mapping", " ").port_mapping());
  EXPECT_FALSE(with("net.port_mapping", "0").port_mapping());
  EXPECT_FALSE(Prefs().map_rotation_random());
  EXPECT_TRUE(with("server.map_rotation_random", "2").map_rotation_random());
}

TEST(NetPrefsHost, MissionPathsOfTheOldLayoutAreMigrated) {
  // The old "game/data/" prefix is dropped and ".mis" becomes ".ron"; a bare mission name passes
  // unchanged.
  EXPECT_EQ(with("host.mission", "game/data/missions/bv1_1.mis").host_mission(),
            "missions/bv1_1.ron");
  EXPECT_EQ(with("host.mission", "bv1_1").host_mission(), "bv1_1");
  EXPECT_FALSE(Prefs().has_host_settings());
  EXPECT_FALSE(with("host.mission", "   ").has_host_settings());
  EXPECT_TRUE(with("host.mission", "bv1_1").has_host_settings());
}

TEST(NetPrefsLists, MapRotationSplitsAtCommasAndWhiteSpace) {
  EXPECT_EQ(with("server.map_rotation", "bv1_1, bv1_2\tbv2_1,,  ").map_rotation(),
            (Strings{"bv1_1", "bv1_2", "bv2_1"}));
  // The three bytes are an ideographic space in UTF-8, so splitting goes beyond ASCII white space.
  // The literal is broken before "b" because b is a hex digit and would extend the last escape.
  EXPECT_EQ(with("server.map_rotation",
                 "a\xE3\x80\x80"
                 "b")
                .map_rotation(),
            (Strings{"a", "b"}));
  Prefs p;
  p.set_map_rotation({"bv1_1", "bv1_2", "bv2_1"});
  EXPECT_EQ(p.get("server.map_rotation"), "bv1_1\tbv1_2\tbv2_1");
  EXPECT_EQ(p.map_rotation(), (Strings{"bv1_1", "bv1_2", "bv2_1"}));
}

TEST(NetPrefsRecent, KeepsEightNewestFirstWithoutCaseDuplicates) {
  Prefs p;
  for (int i = 1; i <= 8; ++i) p.push_recent_server("host" + std::to_string(i) + ":28000");
  EXPECT_EQ(p.recent_servers().size(), 8u);
  EXPECT_EQ(p.recent_servers().front(), "host8:28000");

  // The ninth entry is trimmed, goes to the front and pushes out the oldest.
  p.push_recent_server("  new:1  ");
  auto list = p.recent_servers();
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front(), "new:1");
  EXPECT_EQ(list.back(), "host2:28000");  // host1 was the oldest

  // The match ignores case: the old spelling is removed and the new one leads, so the size stays
  // 8.
  p.push_recent_server("HOST5:28000");
  list = p.recent_servers();
  ASSERT_EQ(list.size(), 8u);
  EXPECT_EQ(list.front(), "HOST5:28000");
  EXPECT_EQ(std::count(list.begin(), list.end(), "host5:28000"), 0);

  const Prefs before = p;
  p.push_recent_server(" \t ");
  EXPECT_EQ(p, before);
  EXPECT_EQ(with("net.recent_servers", " a \t\tb\t").recent_servers(), (Strings{"a", "b"}));
}

// The normal form is lower case, trimmed, without an "ip:" prefix or a ":28100" port. Another port
// stays and makes the entry differ.
TEST(NetPrefsMasters, EntriesCompareInTheirNormalForm) {
  const std::string host(netprefs::kDefaultMasters[0]);
  const std::pair<std::string, bool> cases[] = {
      {host, true},
      {" " + host + ":28100 ", true},
      {"IP:" + bv_base::text::ascii_lower(host) + ":28100", true},
      {"ip:" + host, true},
      {host + ":28000", false},
      {"other.host", false},
  };
  for (const auto& [entry, same] : cases) {
    EXPECT_EQ(netprefs::normalise_master(entry) == netprefs::normalise_master(host), same) << entry;
  }
  // Without its colon "IP" is no prefix, so it is merely lowered.
  EXPECT_EQ(netprefs::normalise_master("IP"), "ip");
  EXPECT_EQ(netprefs::normalise_master("ip:"), "");
}

TEST(NetPrefsMasters, TheDefaultIsOfferedOnceAndNotReAddedAfterTheUserClearsIt) {
  const std::string host(netprefs::kDefaultMasters[0]);
  Prefs p;
  p.add_default_masters();
  EXPECT_EQ(p.get("net.master_server"), host);
  EXPECT_EQ(p.get("net.default_masters_added"), host);

  Prefs again = p;
  again.add_default_masters();
  EXPECT_EQ(again, p);

  // Clearing the list leaves net.default_masters_added in place, and that record stops the next
  // call from adding the host again.
  p.set_master_server("");
  const Prefs cleared = p;
  p.add_default_masters();
  EXPECT_EQ(p, cleared);
  EXPECT_EQ(p.master_server(), "");

  Prefs user;
  user.set_master_server("a.example, b.example");
  user.add_default_masters();
  EXPECT_EQ(user.master_server(), "a.example, b.example, " + host);
}

TEST(NetPrefsMasters, AnEquivalentEntryIsRecordedButNotAddedTwice) {
  const std::string host(netprefs::kDefaultMasters[0]);
  Prefs p;
  // The user's own spelling survives apart from the outer spaces; only the comparison uses the
  // normal form.
  p.set("net.master_server", "  IP:" + bv_base::text::ascii_lower(host) + ":28100 ");
  p.add_default_masters();
  EXPECT_EQ(p.get("net.master_server"), "IP:" + bv_base::text::ascii_lower(host) + ":28100");
  EXPECT_EQ(p.get("net.default_masters_added"), host);
}

}  // namespace
}  // namespace bv_shell::prefs
