// The sound definition records of the game world: how a sound plays (SoundDescDef) and a
// sound file with the description it plays with (SoundDef). The audio reads their keys.
//
// Both keep their numbers as their exact text and whatever they do not model in `extra` (a
// description's "is_streaming" and cone keys among them); data/record.hpp gives the legacy
// conversions and the RON form from the field tables below.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// Mixer channel, volume, looping, position in the world and distance range of a sound.
struct SoundDescDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> channel;  // "default", "gui", "sim", "message", "music" or a number
  std::optional<Num> volume;
  std::optional<Num> is_looping;  // a switch at run time
  std::optional<Num> is_3d;       // a switch at run time
  std::optional<Num> reference_distance;
  std::optional<Num> max_distance;
  Pairs extra;

  static constexpr std::string_view record_name = "SoundDescDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = SoundDescDef;
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("channel", &R::channel),
                      field("volume", &R::volume),
                      field("is_looping", &R::is_looping),
                      field("is_3d", &R::is_3d),
                      field("reference_distance", &R::reference_distance),
                      field("max_distance", &R::max_distance),
                      extra_field(&R::extra)};
  }
  bool operator==(const SoundDescDef&) const;  // compiled once, in the library
};

// A sound the game plays by name: its file and the description it plays with.
struct SoundDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> file;         // Ogg Vorbis or WAV, a path in the asset tree
  std::optional<std::string> description;  // a SoundDescDef
  std::optional<Num> preload;              // a switch at run time
  Pairs extra;

  static constexpr std::string_view record_name = "SoundDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = SoundDef;
    return FieldList{name_field(&R::name), parent_field(&R::parent), field("file", &R::file),
                      field("description", &R::description), field("preload", &R::preload),
                      extra_field(&R::extra)};
  }
  bool operator==(const SoundDef&) const;  // compiled once, in the library
};

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::SoundDescDef);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::SoundDef);
