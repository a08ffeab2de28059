// Reads arbitrary bytes as each of the old game's script files (ISO 8859-1): preferences,
// players, high scores, progress and ban lists. Whatever they convert to must be written as a
// user file that reads back and writes again to the same text; loading a store that holds the
// bytes under every old file name must succeed and write files that load again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <bv_base/text.hpp>

#include "bv_shell/banlist.hpp"
#include "bv_shell/legacy.hpp"
#include "bv_shell/save.hpp"

namespace {

namespace save = bv_shell::save;

class MemoryStore : public save::SaveStore {
 public:
  std::map<std::string, std::string, std::less<>> files;
  std::optional<std::string> read(std::string_view name) override {
    const auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  tl::expected<void, std::string> write(std::string_view name, std::string_view text) override {
    files.insert_or_assign(std::string(name), std::string(text));
    return {};
  }
  tl::expected<std::string, std::string> move_aside(std::string_view) override {
    return tl::unexpected(std::string("not here"));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string script = bv_base::text::latin1(bytes);

  const auto vars = bv_shell::legacy::parse(script);
  for (const auto& [key, value] : vars.entries()) {
    if (key.empty()) std::abort();
  }
  (void)bv_shell::legacy::import_prefs(script, script);

  bv_shell::banlist::BanList bans;
  bv_shell::legacy::import_banlist(bans, script);
  const auto ban_text = bans.to_ron();
  if (!ban_text) std::abort();
  const auto bans_back = bv_shell::banlist::BanList::from_ron(*ban_text);
  if (!bans_back || *bans_back != bans) std::abort();

  MemoryStore store;
  for (const auto name : {"game/client/players.cs", "game/client/progress.cs",
                          "game/client/hiscores.cs", "game/client/prefs.cs",
                          "game/server/prefs.cs"}) {
    store.files.emplace(name, bytes);
  }
  const auto first = save::load(store);
  if (!first.report.warnings.empty() || first.report.imported.size() != 4) std::abort();
  const auto files = store.files;
  const auto second = save::load(store);
  if (!second.report.warnings.empty() || !second.report.imported.empty()) std::abort();
  if (second.players != first.players || second.progress != first.progress ||
      second.hiscores != first.hiscores || second.settings != first.settings) {
    std::abort();
  }
  // What was loaded is saved as a text that loads to the same again (the players file of a
  // conversion may hold a selection past the profiles, which reading limits).
  const auto players_text = save::save_players_text(second.players);
  if (!players_text || save::read_players(*players_text) != second.players) std::abort();
  if (save::save_progress_text(second.progress) != files.at("progress.ron") ||
      save::save_hiscores_text(second.hiscores) != files.at("hiscores.ron")) {
    std::abort();
  }
  return 0;
}
