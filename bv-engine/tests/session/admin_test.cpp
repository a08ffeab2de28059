// The ban list: replacing bans of the same player and address, the stored list merged once,
// only bans in force written, a damaged file kept aside, IPv4-mapped addresses matched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <bv_base/testing/temp_dir.hpp>

#include "bv_assets/file_read.hpp"
#include "bv_engine/session/admin.hpp"

namespace bv_engine::session::admin {
namespace {

// Fills ban lists with expiry times in Unix seconds and checks both the list in memory and the
// text stored as banlist.ron in a temporary user folder. A test puts a stored file down first,
// then takes a GameFs over the two folders and hands it to load, export_to or persist together
// with the logger. The members are set up before the constructor body runs, so the temporary
// folder exists when its subfolders are made.
struct Files {
  Files() {
    std::filesystem::create_directories(tmp / "assets");
    std::filesystem::create_directories(tmp / "user");
  }
  fs::GameFs fs() const { return fs::GameFs::with_mods(tmp / "assets", tmp / "user", {}); }
  void put(const std::string& text) const { std::ofstream(tmp / "user" / "banlist.ron") << text; }
  bv_base::testing::TempDir tmp{"netgame_admin"};
  log::Logger log{std::nullopt, false};
};

// The third add matches the first entry once prefix and port are left out of the address, so that
// entry goes and the new one is appended. Bob therefore moves to the front, followed by Ann's ban
// until 200 and her ban for the other address.
TEST(Bans, SamePlayerAndAddressReplacesOtherAddressAdds) {
  Bans bans;
  bans.add_absolute("Ann", "IP:10.0.0.5:28000", 100);
  bans.add_absolute("Bob", "10.0.0.6", 100);
  bans.add_absolute("Ann", "10.0.0.5", 200);
  bans.add_absolute("Ann", "10.0.0.7", 300);
  ASSERT_EQ(bans.list.size(), 3u);
  EXPECT_EQ(bans.list[0].guid, "Bob");
  EXPECT_EQ(bans.list[1].until, 200);
  EXPECT_EQ(bans.list[1].ip, "10.0.0.5");
  EXPECT_EQ(bans.list[2].ip, "10.0.0.7");
}

TEST(Bans, MatchingByAddressAndExpiry) {
  Bans bans;
  bans.add_absolute("Ann", "10.0.0.5", 1000);
  bans.add_absolute("Bob", "::ffff:10.0.0.9", 1000);
  bans.add_absolute("Cy", "[2001:db8::1]:28000", 1000);
  struct Case {
    std::string ip;
    std::int64_t now;
    bool banned;
  };
  const Case cases[] = {
      {"10.0.0.5", 999, true},       {"10.0.0.5", 1000, false},  // expiry equal to now: over
      {"::ffff:10.0.0.5", 10, true}, {"10.0.0.9", 10, true},
      {"2001:db8::1", 10, true},     {"10.0.0.6", 10, false},
  };
  for (const auto& c : cases) EXPECT_EQ(bans.banned(c.ip, c.now), c.banned) << c.ip << " at " << c.now;
}

TEST(Bans, StoredListMergedOnceAndOnlyBansInForceWritten) {
  Files f;
  Bans written;
  // One second in the past is already over, while an hour ahead leaves room for a slow run.
  written.add_absolute("Old", "10.0.0.1", unix_now() - 1);
  written.add_absolute("Kept", "10.0.0.2", unix_now() + 3600);
  // A current time of 0 lies before both expiries, so the expired ban gets into the file too.
  f.put(live_bans(written.list, 0));
  auto files = f.fs();

  Bans bans;
  bans.load(files, f.log);
  ASSERT_EQ(bans.list.size(), 2u);
  f.put("garbage");  // not read again
  bans.load(files, f.log);
  EXPECT_EQ(bans.list.size(), 2u);

  // A session that never banned anyone writes back the stored bans still in force.
  Bans fresh;
  f.put(live_bans(written.list, 0));
  files = f.fs();
  // This list never called load, so export_to has to merge the stored bans itself; otherwise it
  // would overwrite them with an empty list.
  fresh.export_to(files, f.log, kBanFile);
  auto text = files.read_data(kBanFile);
  ASSERT_TRUE(text);
  auto stored = bv_shell::banlist::BanList::from_ron(*text);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->bans.size(), 1u);
  EXPECT_EQ(stored->bans[0].guid, "Kept");
}

// Each damaged list is kept under a free name: a second one never replaces the first copy.
TEST(Bans, DamagedFilesAreLoggedAndKeptAsideUnderFreeNames) {
  Files f;
  for (const std::string damaged : {"BanList(bans: [Ban(guid: ", "BanList(bans: [oops"}) {
    f.put(damaged);
    auto files = f.fs();
    Bans bans;
    bans.add_absolute("Ann", "10.0.0.5", unix_now() + 60);
    // The damaged text must not cost the new ban: it is written to a readable list that holds just
    // that one.
    bans.persist(files, f.log);
    ASSERT_FALSE(f.log.lines().empty());
    EXPECT_TRUE(f.log.lines()[0].second.starts_with("ban list banlist.ron: "));
    auto stored = bv_shell::banlist::BanList::from_ron(*files.read_data(kBanFile));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->bans.size(), 1u);
  }
  EXPECT_EQ(bv_assets::read_regular_file(f.fs().data_dir() / "banlist.ron.bad").value_or(""), "BanList(bans: [Ban(guid: ");
  EXPECT_EQ(bv_assets::read_regular_file(f.fs().data_dir() / "banlist.ron.bad.1").value_or(""), "BanList(bans: [oops");
}

TEST(Bans, DefaultPrefsFillOnlyBlankValues) {
  std::map<std::string, std::string, std::less<>> prefs{{"server.ban_time", "  "}, {"server.kick_ban_time", "0"}};
  default_prefs([&](std::string_view k) { auto it = prefs.find(k); return it == prefs.end() ? std::string{} : it->second; },
                [&](std::string_view k, std::string v) { prefs[std::string(k)] = std::move(v); });
  // Two spaces count as blank and get the default, while "0" is a value and stays.
  EXPECT_EQ(prefs["server.ban_time"], "1800");
  EXPECT_EQ(prefs["server.kick_ban_time"], "0");
}

}  // namespace
}  // namespace bv_engine::session::admin
