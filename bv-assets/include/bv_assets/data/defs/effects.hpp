// The effect records: explosions, particle types and particle emitters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// An explosion effect.
// The record's own fields come next; until then it has the members every definition has.
struct ExplosionDef {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "ExplosionDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ExplosionDef;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const ExplosionDef&) const = default;
};

// A particle type.
// The record's own fields come next; until then it has the members every definition has.
struct ParticleDef {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "ParticleDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ParticleDef;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const ParticleDef&) const = default;
};

// A particle emitter.
// The record's own fields come next; until then it has the members every definition has.
struct EmitterDef {
  std::string name;
  std::optional<std::string> parent;
  Pairs extra;

  static constexpr std::string_view record_name = "EmitterDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = EmitterDef;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), extra_field(&R::extra)};
  }
  bool operator==(const EmitterDef&) const = default;
};

}  // namespace bv_assets::data::defs
