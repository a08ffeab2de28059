// The definition files as outside input: a text is read as each top-level form the loaders
// take (mod manifests too); whatever reads is converted to legacy fields and declared, and a
// definition list is written back and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto list = from_ron<std::vector<Def>>(text)) {
    declare_all(*list);
    const auto written = to_ron("", *list);
    if (!written) std::abort();
    const auto again = from_ron<std::vector<Def>>(*written);
    if (!again || *again != *list) std::abort();
  }
  if (const auto sounds = from_ron<SoundsFile>(text)) {
    declare_all(sounds->game);
    for (const auto& object : sounds->interface) (void)object.to_fields();
    for (const auto& object : sounds->music) (void)object.to_fields();
  }
  if (const auto pickups = from_ron<PickupsFile>(text)) declare_all(pickups->pickups);
  if (const auto campaign = from_ron<SpLevels>(text)) (void)campaign->campaign();
  (void)from_ron<bv_import::mapping::Mapping>(text);
  if (const auto manifest = from_ron<bv_assets::mods::ModFile>(text)) {
    const auto written = to_ron("", *manifest);
    if (!written) std::abort();
    const auto again = from_ron<bv_assets::mods::ModFile>(*written);
    if (!again || *again != *manifest) std::abort();
  }
  return 0;
}
