// A mission's ground: the terrain height file, its textures and the spacing of its samples.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct Terrain {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Vec3> position;
  std::optional<Vec4> rotation;
  std::optional<Vec3> scale;
  std::optional<std::string> terrain_file;    // asset path of the .ter file
  std::optional<std::string> detail_texture;  // empty: none
  std::optional<std::string> macro_texture;   // empty: none
  std::optional<Num> square_size;             // metres between height samples
  std::optional<Num> tile;                    // flag for the light baking
  std::optional<Num> block_shift;             // size exponent of the height file
  std::optional<std::string> locked;
  Pairs extra;

  static constexpr std::string_view record_name = "Terrain";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Terrain;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("position", &R::position),
                      field("rotation", &R::rotation),
                      field("scale", &R::scale),
                      field("terrain_file", &R::terrain_file),
                      field("detail_texture", &R::detail_texture),
                      field("macro_texture", &R::macro_texture),
                      field("square_size", &R::square_size),
                      field("tile", &R::tile),
                      field("block_shift", &R::block_shift),
                      field("locked", &R::locked),
                      extra_field(&R::extra)};
  }
  bool operator==(const Terrain&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::mission
