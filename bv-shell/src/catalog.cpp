/*
 * Builds the mission list the shell shows from catalog files and the metadata of the missions at
 * hand. Catalog entries are merged first, then joined with the metadata; missions without an entry
 * follow in sorted order, and hidden ones are left out of both groups. A row takes its values from
 * the entry, then the metadata, then a fallback such as the world number in the mission id. Ids
 * are compared without regard to letter case throughout. The finished rows also feed the
 * quick-play pick, and a separate check decides whether the baby boss is open to the player.
 */
#include "bv_shell/catalog.hpp"

#include <algorithm>
#include <charconv>

#include <bv_assets/data/ron.hpp>
#include <bv_base/text.hpp>

namespace bv_shell::catalog {

namespace {

using bv_base::text::ascii_lower;
using bv_base::text::iequals;

// A linear search, ignoring letter case; build uses it for hidden ids.
bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::any_of(ids.begin(), ids.end(), [&](const std::string& x) { return iequals(x, id); });
}

// White-space runs become single spaces; none at either end.
std::string collapse_spaces(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && bv_base::text::is_space(text[i])) ++i;
    const std::size_t begin = i;
    while (i < text.size() && !bv_base::text::is_space(text[i])) ++i;
    if (i > begin) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(begin, i - begin));
    }
  }
  return out;
}

// The entry is null for a mission no catalog lists. A name from the entry is taken as it stands,
// while one from the metadata has its white space collapsed; if the result is empty, the id serves
// as the name.
MissionInfo row_of(const MissionMeta& meta, const CatalogEntry* entry) {
  MissionInfo row;
  row.id = meta.id;
  if (entry && entry->name) {
    row.name = *entry->name;
  } else {
    row.name = collapse_spaces(meta.name);
  }
  if (row.name.empty()) row.name = meta.id;
  if (entry && entry->world) {
    row.world = *entry->world;
  } else if (meta.world) {
    row.world = *meta.world;
  } else {
    // World 0 stands for a mission whose world nothing tells; build sorts such rows last among the
    // uncatalogued ones.
    row.world = world_of_id(meta.id).value_or(0);
  }
  if (entry && entry->music) {
    row.music = *entry->music;
  } else {
    row.music = meta.music.empty() ? std::string(kDefaultMusic) : meta.music;
  }
  return row;
}

}  // namespace

tl::expected<CatalogFile, std::string> CatalogFile::parse(std::string_view text) {
  return bv_assets::data::from_ron<CatalogFile>(text);
}

// Catalog order matters twice: a later file overrides an earlier one field by field, and a mission
// keeps the place of its first mention.
std::vector<MissionInfo> build(const std::vector<CatalogFile>& catalogs,
                               const std::vector<MissionMeta>& metas) {
  std::vector<CatalogEntry> merged;
  std::vector<std::string> hidden;
  for (const CatalogFile& file : catalogs) {
    for (const CatalogEntry& entry : file.missions) {
      const auto known = std::find_if(merged.begin(), merged.end(), [&](const CatalogEntry& m) {
        return iequals(m.id, entry.id);
      });
      if (known == merged.end()) {
        merged.push_back(entry);
        continue;
      }
      // Only fields the later entry sets are copied, so an entry with just a name leaves the
      // earlier world and music alone.
      if (entry.world) known->world = entry.world;
      if (entry.name) known->name = entry.name;
      if (entry.music) known->music = entry.music;
    }
    // Hidden ids add up over the files; a later file that lists the mission again does not bring
    // it back.
    hidden.insert(hidden.end(), file.hidden.begin(), file.hidden.end());
  }

  std::vector<MissionInfo> rows;
  for (const CatalogEntry& entry : merged) {
    const auto meta = std::find_if(metas.begin(), metas.end(), [&](const MissionMeta& m) {
      return iequals(m.id, entry.id);
    });
    // An entry without metadata yields no row, so a catalog may name missions that are not there.
    if (meta == metas.end() || contains(hidden, meta->id)) continue;
    rows.push_back(row_of(*meta, &entry));
  }

  std::vector<MissionInfo> others;
  for (const MissionMeta& meta : metas) {
    if (contains(hidden, meta.id)) continue;
    const bool catalogued = std::any_of(merged.begin(), merged.end(), [&](const CatalogEntry& e) {
      return iequals(e.id, meta.id);
    });
    if (!catalogued) others.push_back(row_of(meta, nullptr));
  }
  std::stable_sort(others.begin(), others.end(), [](const MissionInfo& a, const MissionInfo& b) {
    // False sorts before true, so the first member puts world 0 behind the others: worlds 0, 2, 1
    // come out as 1, 2, 0. Within a world the lower-case id decides.
    return std::tuple(a.world == 0, a.world, ascii_lower(a.id)) <
           std::tuple(b.world == 0, b.world, ascii_lower(b.id));
  });
  rows.insert(rows.end(), others.begin(), others.end());
  return rows;
}

// Reads ids of the form "bv<world>_<digits>": "BV2_07" gives 2. "bv5_1" is out of range, and
// "bv1_2_3" fails because what follows the first underscore must be digits alone.
std::optional<std::uint8_t> world_of_id(std::string_view id) {
  if (id.size() < 2 || !iequals(id.substr(0, 2), "bv")) return std::nullopt;
  std::string_view rest = id.substr(2);
  const std::size_t underscore = rest.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  std::string_view number = rest.substr(0, underscore);
  const std::string_view level = rest.substr(underscore + 1);
  // std::from_chars accepts no plus sign, so one is taken off beforehand.
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  std::uint8_t world = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), world);
  // The end check refuses trailing characters, as in "2x"; a number above 255 already fails
  // through ec.
  if (number.empty() || ec != std::errc() || end != number.data() + number.size()) {
    return std::nullopt;
  }
  if (level.empty() ||
      !std::all_of(level.begin(), level.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (world < 1 || world > 4) return std::nullopt;
  return world;
}

// Picks among worlds 1 to 3 and moves the caller's state on by one step; with no candidate it
// returns null and leaves the state alone. The pointer refers into missions, so it lasts only as
// long as that vector is unchanged.
const MissionInfo* pick_quick_play_mission(const std::vector<MissionInfo>& missions,
                                           std::uint32_t& state) {
  std::vector<const MissionInfo*> candidates;
  for (const MissionInfo& m : missions) {
    if (m.world >= 1 && m.world <= 3) candidates.push_back(&m);
  }
  if (candidates.empty()) return nullptr;
  // Park-Miller minimal standard in Schrage's form, in 32-bit signed arithmetic.
  std::int32_t s = static_cast<std::int32_t>(state == 0 ? 1 : state);
  const std::int32_t hi = s / 127773;
  const std::int32_t lo = s % 127773;
  // Splitting by 127773 keeps the products in 32 bits: lo is at most 127772, and 16807 * 127772 is
  // 2147464004. A zero state would yield zero for ever, hence the 1 put in its place.
  s = 16807 * lo - 2836 * hi;
  if (s < 0) s += 2147483647;
  state = static_cast<std::uint32_t>(s);
  const std::uint32_t m = state ^ 123459876u;
  const std::size_t n = candidates.size();
  // From state 1 the new state is 16807, m >> 16 is 1883, and five candidates give index 3.
  const std::size_t index = n <= 65536 ? (m >> 16) % n : m % n;
  return candidates[index];
}

bool baby_boss_available(const players::Players& players, const prefs::Prefs& prefs) {
  if (prefs.values().unlock_baby_boss) return true;
  const auto best = players.solo_best(players.last_selection());
  // The score must be above 500000; exactly 500000, or no recorded best, leaves it locked.
  return best && *best > 500000;
}

}  // namespace bv_shell::catalog
