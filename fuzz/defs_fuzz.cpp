// The definition files as outside input: a text is read as each top-level form the loaders
// take (definition lists, the sounds file, the pick-up file, the campaign, the import mapping
// and mod manifests); whatever reads is converted to legacy fields and declared, written back,
// and must read back the same. The campaign holds the levels "SPLevel1", "SPLevel2", ... in
// order, each one of the file's levels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <bv_base/text.hpp>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/campaign.hpp"
#include "bv_assets/data/defs/client.hpp"
#include "bv_assets/data/defs/defset.hpp"
#include "bv_assets/mods.hpp"
#include "bv_import/mapping.hpp"

namespace {

using namespace bv_assets::data;
using namespace bv_assets::data::defs;

void declare_all(const std::vector<Def>& list) {
  DefSet table;
  for (const Def& def : list) table.declare_def(def);
  for (const auto& node : table.objects()) (void)node.fields.size();
}

// Written in the definition-file form and read again: the same value.
template <class T, class Same>
void round_trip(const T& value, Same same) {
  const auto written = to_ron("", value);
  if (!written) std::abort();
  const auto again = from_ron<T>(*written);
  if (!again || !same(*again, value)) std::abort();
}

template <class T>
void round_trip(const T& value) {
  round_trip(value, [](const T& a, const T& b) { return a == b; });
}

void check_campaign(const SpLevels& file) {
  const auto levels = file.campaign();
  if (levels.size() > file.levels.size()) std::abort();
  for (std::size_t k = 0; k < levels.size(); ++k) {
    if (!bv_base::text::iequals(levels[k].name, "SPLevel" + std::to_string(k + 1))) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto list = from_ron<std::vector<Def>>(text)) {
    declare_all(*list);
    round_trip(*list);
  }
  if (const auto sounds = from_ron<SoundsFile>(text)) {
    declare_all(sounds->game);
    for (const auto& object : sounds->interface) (void)object.to_fields();
    for (const auto& object : sounds->music) (void)object.to_fields();
    round_trip(*sounds);
  }
  if (const auto pickups = from_ron<PickupsFile>(text)) {
    declare_all(pickups->pickups);
    round_trip(*pickups, [](const PickupsFile& a, const PickupsFile& b) {
      return a.pickups == b.pickups && a.weapons == b.weapons;
    });
  }
  if (const auto campaign = from_ron<SpLevels>(text)) {
    check_campaign(*campaign);
    round_trip(*campaign);
  }
  if (const auto mapping = from_ron<bv_import::mapping::Mapping>(text)) round_trip(*mapping);
  if (const auto manifest = from_ron<bv_assets::mods::ModFile>(text)) round_trip(*manifest);
  return 0;
}
