// A mod's mission catalog: the input is read as "missions/catalog.ron". A file that parses is
// built into the map list over mission metas named after its own ids and hidden names; the list
// never holds a hidden id or an empty name, and the Quick Play pick stays inside it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <bv_base/text.hpp>

#include "bv_shell/catalog.hpp"

using namespace bv_shell::catalog;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto file = CatalogFile::parse(text);
  if (!file) return 0;
  std::vector<MissionMeta> metas;
  for (const CatalogEntry& entry : file->missions) {
    (void)world_of_id(entry.id);
    metas.push_back(MissionMeta{bv_base::text::ascii_lower(entry.id), "", "", std::nullopt});
  }
  for (const std::string& id : file->hidden) {
    metas.push_back(MissionMeta{bv_base::text::ascii_lower(id), " x ", "", std::nullopt});
  }
  const auto rows = build({*file, *file}, metas);
  for (const MissionInfo& row : rows) {
    if (row.name.empty()) __builtin_trap();
    for (const std::string& id : file->hidden) {
      if (bv_base::text::iequals(id, row.id)) __builtin_trap();
    }
  }
  std::uint32_t state = static_cast<std::uint32_t>(size);
  const MissionInfo* pick = pick_quick_play_mission(rows, state);
  if (pick && (pick < rows.data() || pick >= rows.data() + rows.size())) __builtin_trap();
  return 0;
}
