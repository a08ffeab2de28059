// The sky of a mission: the Sky object, with the sky box's material list, the visible and fog
// distances, the fog colour, three height fog bands and the sky sprite list. The other values
// of an imported sky (solid colour, band colours, wind, clouds) are carried unread.
//
// `material_list` and the images of `sky_sprites` are asset paths kept as text; they are
// resolved through the game's file system by their readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "bv_assets/data/record.hpp"

namespace bv_assets::data::mission {

struct Sky {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Vec3> position;
  std::optional<Vec4> rotation;
  std::optional<Vec3> scale;
  std::optional<std::string> material_list;  // the sky box's five face images
  std::optional<Num> visible_distance;       // metres: fully fogged
  std::optional<Num> use_sky_textures;
  std::optional<Num> render_bottom_texture;
  std::optional<Vec4> sky_solid_color;
  std::optional<Num> fog_distance;  // metres: the fog begins
  std::optional<Vec4> fog_color;
  std::optional<Vec3> fog_volume1;  // (visible distance, lowest, highest height)
  std::optional<Vec3> fog_volume2;
  std::optional<Vec3> fog_volume3;
  std::optional<Vec4> fog_volume_color1;
  std::optional<Vec4> fog_volume_color2;
  std::optional<Vec4> fog_volume_color3;
  std::optional<Vec3> wind_velocity;
  std::optional<Num> wind_effect_precipitation;
  std::optional<Num> no_render_bans;
  std::optional<Num> cloud_height_per0;
  std::optional<Num> cloud_height_per1;
  std::optional<Num> cloud_height_per2;
  std::optional<Num> cloud_speed1;
  std::optional<Num> cloud_speed2;
  std::optional<Num> cloud_speed3;
  std::optional<std::string> sky_sprites;  // "image azimuth elevation radius; ..."
  std::optional<std::string> locked;
  Pairs extra;

  static constexpr std::string_view record_name = "Sky";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Sky;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("position", &R::position),
                      field("rotation", &R::rotation),
                      field("scale", &R::scale),
                      field("material_list", &R::material_list),
                      field("visible_distance", &R::visible_distance),
                      field("use_sky_textures", &R::use_sky_textures),
                      field("render_bottom_texture", &R::render_bottom_texture),
                      field("sky_solid_color", &R::sky_solid_color),
                      field("fog_distance", &R::fog_distance),
                      field("fog_color", &R::fog_color),
                      field("fog_volume1", &R::fog_volume1),
                      field("fog_volume2", &R::fog_volume2),
                      field("fog_volume3", &R::fog_volume3),
                      field("fog_volume_color1", &R::fog_volume_color1),
                      field("fog_volume_color2", &R::fog_volume_color2),
                      field("fog_volume_color3", &R::fog_volume_color3),
                      field("wind_velocity", &R::wind_velocity),
                      field("wind_effect_precipitation", &R::wind_effect_precipitation),
                      field("no_render_bans", &R::no_render_bans),
                      field("cloud_height_per0", &R::cloud_height_per0),
                      field("cloud_height_per1", &R::cloud_height_per1),
                      field("cloud_height_per2", &R::cloud_height_per2),
                      field("cloud_speed1", &R::cloud_speed1),
                      field("cloud_speed2", &R::cloud_speed2),
                      field("cloud_speed3", &R::cloud_speed3),
                      field("sky_sprites", &R::sky_sprites),
                      field("locked", &R::locked),
                      extra_field(&R::extra)};
  }
  bool operator==(const Sky&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::mission
