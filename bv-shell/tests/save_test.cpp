/*
 * Tests loading, converting and writing the save files, mostly against a store in memory and at
 * the end against a real folder. A load looks for the new .ron file first; if it is absent, the
 * old scripts are converted, the result is written back and the import is noted in the LoadReport.
 * The report also links loading to saving: a file listed there as damaged is left in place by the
 * load, and store_file must move it aside before the first overwrite.
 */
#include "bv_shell/save.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <bv_base/testing/temp_dir.hpp>
#include <bv_base/text.hpp>
#include <bv_base/obfuscation.hpp>
#include <fmt/format.h>

namespace bv_shell::save {
namespace {

namespace obf = bv_base::obfuscation;
using hiscores::HiScore;

// A store in memory that remembers what was asked of it.
class MemoryStore : public SaveStore {
 public:
  // std::less<> lets find take a string_view without building a std::string key.
  std::map<std::string, std::string, std::less<>> files;
  // Holds each name asked for, found or not, so a test can show that an old script was never
  // opened.
  std::vector<std::string> reads;
  // When set, write fails and leaves the files unchanged.
  bool refuse_writes = false;

  std::optional<std::string> read(std::string_view name) override {
    reads.emplace_back(name);
    const auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  tl::expected<void, std::string> write(std::string_view name, std::string_view text) override {
    if (refuse_writes) return tl::unexpected(std::string("read-only store"));
    files.insert_or_assign(std::string(name), std::string(text));
    return {};
  }
  // Picks the first free name: "x.bad", then "x.bad.1", "x.bad.2" and so on, so an earlier kept
  // file is not overwritten.
  tl::expected<std::string, std::string> move_aside(std::string_view name) override {
    const auto it = files.find(name);
    if (it == files.end()) return tl::unexpected(std::string("no such file"));
    for (int n = 0;; ++n) {
      const std::string to = n == 0 ? fmt::format("{}.bad", name) : fmt::format("{}.bad.{}", name, n);
      if (files.contains(to)) continue;
      // Inserting into a std::map leaves other iterators valid, so the old entry can still be
      // erased through it afterwards. The text is moved out first because the erase destroys it.
      files.emplace(to, std::move(it->second));
      files.erase(it);
      return to;
    }
  }
};

// An old script file as the game wrote it: ISO 8859-1 bytes with CRLF lines.
std::string latin1_script(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

// Settings come back as nullopt rather than as a default value, which lets the caller tell that
// none were stored. With nothing to convert, the load must also write nothing.
TEST(SaveLoad, NothingStoredGivesTheDefaults) {
  MemoryStore store;
  const auto saves = load(store);
  EXPECT_EQ(saves.players.count(), 0u);
  EXPECT_EQ(saves.players.last_selection(), 0u);
  EXPECT_EQ(saves.progress, progress::Progress{});
  EXPECT_EQ(saves.hiscores, hiscores::HiScores{});
  EXPECT_EQ(saves.settings, std::nullopt);
  EXPECT_EQ(saves.report, LoadReport{});
  EXPECT_TRUE(store.files.empty());
}

// Compares the exact bytes, including the header line. Statistics that have no value are left out
// of the record instead of being written as empty options.
TEST(SaveFormats, PlayersFileForOneProfile) {
  players::Players profiles;
  prefs::Prefs prefs;
  ASSERT_TRUE(profiles.create("Rook", prefs));
  const auto text = save_players_text(profiles);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "#![enable(implicit_some)]\n"
            "// OpenBV players.\n"
            "PlayersFile(\n"
            "    last_selection: 0,\n"
            "    players: [\n"
            "        PlayerRecord(\n"
            "            name: \"Rook\",\n"
            "        ),\n"
            "    ],\n"
            ")\n");
}

TEST(SaveFormats, PlayerStatisticsRoundTrip) {
  players::Players profiles;
  prefs::Prefs prefs;
  ASSERT_TRUE(profiles.create("Ann", prefs));
  // Ann's results are recorded before Bo is created, because creating a profile moves the
  // selection, as the last_selection of 1 below shows.
  profiles.record_mp_game(41, 20);
  ASSERT_TRUE(profiles.record_solo_score(1234.5));
  ASSERT_TRUE(profiles.create("Bo", prefs));
  const auto text = save_players_text(profiles);
  ASSERT_TRUE(text);
  // The solo score of 1234.5 is saved as the whole number 1235.
  EXPECT_EQ(PlayersFile::of(profiles).players[0],
            (players::PlayerRecord{"Ann", 41, 20, 1, 1235}));
  const auto back = read_players(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->stats(0), profiles.stats(0));
  EXPECT_EQ(back->last_selection(), 1u);
  // Writing what was read must give the same text again, so nothing is lost or reordered on the
  // way.
  EXPECT_EQ(save_players_text(*back), text);

  // A record with a name only has no statistics; a second last_selection is refused.
  const auto named = read_players("PlayersFile(players: [PlayerRecord(name: \"Cy\", x: 1)])");
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->stats(0), (std::array<std::string, 4>{"Cy", "---", "---", "---"}));
  const auto twice = read_players("PlayersFile(last_selection: 0, last_selection: 1)");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().find("duplicate field"), std::string::npos) << twice.error();
  const auto bare = read_players("PlayersFile(players: [PlayerRecord(name: \"Cy\", kills: 1)])");
  EXPECT_FALSE(bare) << "bare optional values need the implicit_some line";
}

// Kills and deaths are kept or dropped as a pair. The text must be two whole numbers with exactly
// one space between them, which is why "12  4" with two spaces is refused.
TEST(SaveFormats, KillsAndDeathsNeedTwoWholeCounts) {
  const std::pair<std::string_view, bool> texts[] = {
      {"12 4", true}, {"12", false}, {"1 2 3", false}, {"---", false}, {"12.5 4", false},
      {"12  4", false},
  };
  for (const auto& [kd, kept] : texts) {
    vars::VarFile v;
    v.set_value("players.count", vars::VarValue::Int(1));
    v.set_value("players.name0", vars::VarValue::Str("A"));
    // The old form holds this text run through strfrip with the slot's key, so the test value has
    // to be prepared the same way before the pair can be read.
    v.set_value("players.cratio0", vars::VarValue::Str(obf::strfrip(players::slot_key(0), kd)));
    const auto record = PlayersFile::of(players::Players(v)).players.at(0);
    EXPECT_EQ(record.kills.has_value(), kept) << kd;
    EXPECT_EQ(record.deaths.has_value(), kept) << kd;
  }
}

// A text counts only if it is spelled as the old six-digit number form would spell it. One million
// is therefore accepted as "1e+006" but not as "1000000", and 4294967295 is refused although it
// fits 32 bits. Signs, leading zeros, spaces and a trailing ".0" are refused as well.
TEST(SaveCount, OnlyTheExactLegacyForm) {
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"12", 12},        {"0", 0},          {"1e+006", 1000000}, {"4294967295", std::nullopt},
      {" 12", std::nullopt}, {"012", std::nullopt}, {"12.0", std::nullopt},
      {"+12", std::nullopt}, {"1000000", std::nullopt}, {"-0", std::nullopt},
      {"3.5", std::nullopt}, {"4294967296", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
  };
  for (const auto& [text, n] : cases) EXPECT_EQ(count(text), n) << text;
}

// Scores rise with the row number, the reverse of a ranked table, so a test can see from the first
// row whether the rows were sorted. The extra row, if given, comes last.
std::string hiscores_text(std::size_t rows, std::string_view extra_row = {}) {
  std::string out = "#![enable(implicit_some)]\nHiScoresFile(entries: [\n";
  for (std::size_t i = 0; i < rows; ++i) {
    out += fmt::format("HiScore(name: \"R{}\", score: {}, level: 2),\n", i, 100 + i);
  }
  out += extra_row;
  return out + "])\n";
}

// Exactly ten good rows are taken as they stand. With any other outcome here, the rows are sorted
// best first, cut to ten if needed, and a note is added.
TEST(SaveHiScores, TenRowsKeepFileOrderOthersAreRepaired) {
  std::vector<std::string> notes;
  const auto ten = read_hiscores(hiscores_text(10), notes);
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(ten->rows().front().score, 100u);  // unsorted, as in the file

  const auto nine = read_hiscores(hiscores_text(9), notes);
  ASSERT_TRUE(nine);
  EXPECT_EQ(nine->rows().size(), 9u);
  EXPECT_EQ(nine->rows().front().score, 108u);
  EXPECT_EQ(notes, (std::vector<std::string>{"9 rows instead of 10; the best 9 kept"}));

  // The notes list is only appended to by the reader, so it is emptied before each count.
  notes.clear();
  const auto eleven = read_hiscores(hiscores_text(11), notes);
  ASSERT_TRUE(eleven);
  EXPECT_TRUE(eleven->full());
  // Scores run from 100 to 110; sorting and cutting to ten drops the 100, so the last row left is
  // 101.
  EXPECT_EQ(eleven->rows().front().score, 110u);
  EXPECT_EQ(eleven->rows().back().score, 101u);
  EXPECT_EQ(notes.size(), 1u);

  notes.clear();
  const auto bad = read_hiscores(hiscores_text(10, "HiScore(name: \"NoLevel\", score: 5),\n"), notes);
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->full());
  // Ten good rows remain after the skip, yet they are now sorted: the first score is 109, not 100
  // as in the undamaged file.
  EXPECT_EQ(bad->rows().front().score, 109u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("row 11 skipped: 13:1: missing field `level`")) << notes[0];

  notes.clear();
  // A file without entries is an empty table and earns no note, unlike one with nine rows; entries
  // of the wrong type fail the read.
  const auto empty = read_hiscores("HiScoresFile()", notes);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows().empty());
  EXPECT_TRUE(notes.empty());
  EXPECT_FALSE(read_hiscores("HiScoresFile(entries: 5)", notes));
}

TEST(SaveLoad, DamagedPlayersFileIsWarnedKeptAndMovedAsideBeforeTheFirstSave) {
  MemoryStore store;
  store.files["players.ron"] = "PlayersFile(";
  // Occupies the first kept name, so that the later move has to choose ".bad.1".
  store.files["players.ron.bad"] = "an older damaged file";
  store.files["game/client/players.cs"] = latin1_script({"$playerList::count = 1;"});
  LoadReport report;
  const auto [profiles, progress] = load_players(store, report);
  EXPECT_EQ(profiles.count(), 0u);
  ASSERT_EQ(report.warnings.size(), 1u);
  // The text ends after twelve characters, so the error is placed at column 13.
  EXPECT_TRUE(report.warnings[0].starts_with("players.ron: 1:13: ")) << report.warnings[0];
  EXPECT_TRUE(report.imported.empty());
  // A damaged new file does not fall back to the old script: importing it would put old data in
  // the place of the newer file.
  EXPECT_EQ(std::count(store.reads.begin(), store.reads.end(), "game/client/players.cs"), 0);
  // The load itself changes nothing on the store; it only lists the name for store_file.
  EXPECT_EQ(store.files["players.ron"], "PlayersFile(");
  EXPECT_EQ(report.damaged, (std::vector<std::string>{"players.ron"}));

  std::vector<std::string> log;
  const auto sink = [&](std::string_view line) { log.emplace_back(line); };
  ASSERT_TRUE(store_file(store, report, "players.ron", "new", sink));
  EXPECT_EQ(store.files["players.ron.bad.1"], "PlayersFile(");
  EXPECT_EQ(store.files["players.ron"], "new");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "moved the damaged file players.ron to players.ron.bad.1"}));
  // The name leaves the list after the move. Otherwise the next save would move the good file
  // aside too.
  EXPECT_TRUE(report.damaged.empty());
  ASSERT_TRUE(store_file(store, report, "players.ron", "newer", sink));  // no second move
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(store.files.contains("players.ron.bad.2"));
}

TEST(SaveLoad, DamagedFileThatCannotBeKeptIsNotOverwritten) {
  MemoryStore store;
  LoadReport report;
  report.damaged.push_back("progress.ron");  // present at load, gone from under the store now
  const auto written = store_file(store, report, "progress.ron", "x", {});
  // move_aside finds no file and fails, and store_file must then report an error instead of
  // writing the new text.
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("not replaced"), std::string::npos) << written.error();
  EXPECT_FALSE(store.files.contains("progress.ron"));
}

TEST(SaveLoad, OldScriptsAreConvertedOnceAndReadBack) {
  const std::string kd = obf::strfrip(players::slot_key(0), "41 20");
  MemoryStore store;
  store.files["game/client/players.cs"] = latin1_script({
      "$playerList::count = 1;",
      "$playerList::name0 = \"Ren\xE9\";",
      "$playerList::cratio0 = \"" + kd + "\";",
  });
  store.files["game/client/progress.cs"] =
      latin1_script({"$bvProgress::count = 1;", "$bvProgress::name0 = \"Ren\xE9\";",
                     "$bvProgress::level0 = 4;"});
  // This row cannot be read as a score. The result is an empty table, with no warning, and the
  // file still counts as imported.
  store.files["game/client/hiscores.cs"] = latin1_script({"$solohi::name0 = \"damaged\";"});
  // Only the server script is present, so the import entry for settings.ron names that one source.
  store.files["game/server/prefs.cs"] = latin1_script({"$Pref::Server::Name = \"Arena\";"});

  const auto first = load(store);
  EXPECT_EQ(first.report.warnings, std::vector<std::string>{});
  EXPECT_EQ(first.report.imported,
            (std::vector<Imported>{{{"game/client/players.cs"}, "players.ron"},
                                   {{"game/client/progress.cs"}, "progress.ron"},
                                   {{"game/client/hiscores.cs"}, "hiscores.ron"},
                                   {{"game/server/prefs.cs"}, "settings.ron"}}));
  // 41 kills to 20 deaths is shown as the ratio 2.05.
  EXPECT_EQ(first.players.stats(0), (std::array<std::string, 4>{"Ren\xC3\xA9", "2.05", "---", "---"}));
  EXPECT_EQ(first.progress.highest("REN\xC3\xA9"), 4u);
  EXPECT_EQ(first.hiscores, hiscores::HiScores{});
  ASSERT_TRUE(first.settings);
  EXPECT_EQ(first.settings->server.name, "Arena");
  // The converted value is stored in the same form an ordinary save would produce.
  EXPECT_EQ(store.files["players.ron"], save_players_text(first.players).value());
  EXPECT_EQ(store.files["hiscores.ron"], save_hiscores_text(first.hiscores).value());
  EXPECT_TRUE(store.files["settings.ron"].starts_with("#![enable(implicit_some)]\n// OpenBV settings"));

  // The next start reads the new files and converts nothing.
  const auto files = store.files;
  // The old scripts are still in the store, but the .ron files now exist and take precedence, so
  // the report stays empty and no file changes.
  const auto second = load(store);
  EXPECT_EQ(second.report, LoadReport{});
  EXPECT_EQ(second.players, first.players);
  EXPECT_EQ(second.progress, first.progress);
  EXPECT_EQ(second.settings, first.settings);
  EXPECT_EQ(store.files, files);
}

TEST(SaveLoad, FailedWriteIsWarnedAndTheConvertedValueUsed) {
  MemoryStore store;
  store.files["game/client/prefs.cs"] = latin1_script({"$pref::Player::Name = \"Bait\";"});
  // Reads still work, so the conversion succeeds and only the write back fails. The file is then
  // not listed as imported, since nothing was stored.
  store.refuse_writes = true;
  LoadReport report;
  const auto settings = load_settings(store, report);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->player.name, "Bait");
  EXPECT_EQ(report.warnings, (std::vector<std::string>{"settings.ron: read-only store"}));
  EXPECT_TRUE(report.imported.empty());
}

TEST(SaveLoad, HiScoresFileShortOfRowsKeepsThemAndWarns) {
  MemoryStore store;
  store.files["hiscores.ron"] = hiscores_text(9);
  LoadReport report;
  auto table = load_hiscores(store, report);
  EXPECT_EQ(report.warnings,
            (std::vector<std::string>{"hiscores.ron: 9 rows instead of 10; the best 9 kept"}));
  // The nine rows are used, but the file is still marked as damaged so that it is kept aside
  // before a save replaces it.
  EXPECT_EQ(report.damaged, (std::vector<std::string>{"hiscores.ron"}));
  const auto rows = table.entries_or_defaults();
  // The rows were sorted, so R0 with the lowest score of 100 comes last, and no default row is
  // added after it.
  EXPECT_EQ(rows.back(), (HiScore{"R0", 100, 2}));
}

TEST(SaveFolderStore, ReplacesAtomicallyAndMovesAside) {
  const bv_base::testing::TempDir dir("save_folder");
  FolderStore store(dir.path());
  EXPECT_EQ(store.read("players.ron"), std::nullopt);
  ASSERT_TRUE(store.write("players.ron", "one"));
  // Writing to a name that exists must replace its text and not fail.
  ASSERT_TRUE(store.write("players.ron", "two"));
  EXPECT_EQ(store.read("players.ron"), "two");
  ASSERT_TRUE(store.write("settings.ron", "secret"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.ron").c_str(), &st), 0);
  // The mask removes the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The temporary folder has no game/client inside, so write has to create the folders on the way.
  ASSERT_TRUE(store.write("game/client/prefs.cs", "x"));
  EXPECT_EQ(store.read("game/client/prefs.cs"), "x");
  EXPECT_EQ(store.move_aside("players.ron"), "players.ron.bad");
  EXPECT_EQ(store.read("players.ron.bad"), "two");
  EXPECT_FALSE(store.move_aside("players.ron"));  // nothing left to move
  // Names must be plain relative paths. Parent and current folder steps, an absolute path, an
  // empty part, a colon, a backslash and the empty name are refused: write returns an error and
  // read returns nullopt.
  for (const auto name : {"../x", "/etc/passwd", "a//b", "c:x", "a\\b", "", "./x"}) {
    EXPECT_FALSE(store.write(name, "x")) << name;
    EXPECT_EQ(store.read(name), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace bv_shell::save
