#include "bv_assets/data/defs/campaign.hpp"

#include <bv_base/text.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace bv_assets::data::defs {

const SpLevel* SpLevels::find(std::string_view name) const {
  for (const SpLevel& level : levels) {
    if (bv_base::text::iequals(level.name, name)) return &level;
  }
  return nullptr;
}

Pairs SpLevels::level_fields(const SpLevel& level) const {
  // The chain from the level up to its farthest ancestor within the depth limit; applied from
  // the ancestor down, so each level's own fields win over everything it inherits.
  std::vector<const SpLevel*> chain{&level};
  for (int depth = 0; depth < max_parent_depth; ++depth) {
    const SpLevel& last = *chain.back();
    if (!last.parent) break;
    const SpLevel* parent = find(*last.parent);
    if (!parent) break;
    chain.push_back(parent);
  }
  Pairs fields;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (Field& f : data::to_fields(**it)) {
      std::string key = bv_base::text::ascii_lower(f.key());
      std::erase_if(fields, [&](const auto& pair) { return pair.first == key; });
      fields.emplace_back(std::move(key), std::move(f.value));
    }
  }
  return fields;
}

std::vector<CampaignRecord> SpLevels::campaign() const {
  std::vector<CampaignRecord> out;
  for (std::size_t k = 1;; ++k) {
    const SpLevel* level = find(fmt::format("SPLevel{}", k));
    if (!level) break;
    out.push_back(CampaignRecord{level->name, level_fields(*level)});
  }
  return out;
}

}  // namespace bv_assets::data::defs
