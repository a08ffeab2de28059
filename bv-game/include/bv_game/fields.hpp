// The definition store of one world and the key/value view of one definition.
//
// Every game definition is a record of text fields. `Defs` holds the declared definitions of
// the running game, looked up by name without regard to ASCII case; `Fields` is one
// definition's values with lower-cased keys, from which every tuning record is built. The
// four ways a field text is read (number, integer, flag, text) live here too.
#pragma once

#include <bv_assets/mission/scene_object.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bv_game::data {
struct TankParams;
struct ProjectileParams;
struct BoostParams;
struct VolcanoParams;
struct FlagParams;
}  // namespace bv_game::data
namespace bv_game::ai {
struct TankAiParams;
}
namespace bv_game::reticle {
struct ReticleParams;
}

namespace bv_game::fields {

// The legacy number reading of a text (bv_base::legacy::atof) rounded to single precision.
float atof(std::string_view text);

// The scale texts of the tank definitions of a running solo level, baked into the store's
// copies of those definitions when it is filled. The rules server keeps it.
struct SoloScales {
  struct Entry {
    std::string name;  // tank definition name
    std::string damage_scale;
    std::string armor_scale;
    std::string fire_scale;
  };
  std::vector<Entry> entries;

  // The text for "damage_scale", "armor_scale" or "fire_scale" (key compared ignoring ASCII
  // case) of the first entry whose name equals `def_name` ignoring ASCII case; none for any
  // other key or name.
  std::optional<std::string_view> get(std::string_view def_name, std::string_view key) const;
};

class Fields {
 public:
  Fields() = default;
  // Later pairs replace earlier ones whose key differs only in ASCII case.
  Fields(std::string name, std::string class_name,
         std::span<const std::pair<std::string, std::string>> pairs);

  const std::string& name() const noexcept { return name_; }
  const std::string& class_name() const noexcept { return class_; }
  const std::unordered_map<std::string, std::string>& values() const noexcept { return values_; }

  std::optional<std::string_view> get(std::string_view key) const;
  std::string_view str_or(std::string_view key, std::string_view fallback) const;

  // The four reading ways. A key that is absent gives the default; a present key is read:
  // number: legacy atof in single precision (no number gives 0);
  // integer: C atoi with 32-bit wrap-around (no digits gives 0);
  // flag: "true" (ASCII case ignored, white space trimmed) or a number other than 0;
  // text: the value as it is.
  float number(std::string_view key, float fallback) const;
  int32_t integer(std::string_view key, int32_t fallback) const;
  bool flag(std::string_view key, bool fallback) const;
  std::string text(std::string_view key, std::string_view fallback = {}) const;
  // A reference to another definition: the value trimmed of white space; empty when absent.
  std::string reference(std::string_view key) const;

 private:
  std::string name_;
  std::string class_;
  std::unordered_map<std::string, std::string> values_;
};

class Defs {
 public:
  Defs() = default;

  // Adds definitions in order. A name already held (ignoring ASCII case) is replaced in place.
  // With solo scales, the scale values of the level's tank definitions are replaced by the
  // level's texts first.
  void add(std::span<const bv_assets::mission::SceneObject> records, const SoloScales* scales = nullptr);

  const bv_assets::mission::SceneObject* object(std::string_view name) const;
  // The value of the last pair whose key equals `key` ignoring ASCII case.
  std::optional<std::string_view> field(std::string_view name, std::string_view key) const;
  std::optional<Fields> fields(std::string_view name) const;
  const std::vector<bv_assets::mission::SceneObject>& objects() const noexcept { return objects_; }

  // Typed records, built anew on each call; none for an unknown name or another class.
  std::optional<data::TankParams> tank(std::string_view name) const;
  std::optional<data::ProjectileParams> projectile(std::string_view name) const;
  std::optional<data::BoostParams> boost(std::string_view name) const;
  std::optional<data::VolcanoParams> volcano(std::string_view name) const;
  std::optional<data::FlagParams> flag(std::string_view name) const;
  std::optional<reticle::ReticleParams> reticle(std::string_view name) const;
  std::optional<ai::TankAiParams> tank_ai(std::string_view name) const;

 private:
  std::optional<Fields> fields_of_class(std::string_view name, std::string_view class_name) const;

  std::vector<bv_assets::mission::SceneObject> objects_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace bv_game::fields
