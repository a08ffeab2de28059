// The client's sound records and the sounds file data/sounds.ron.
//
// Interface sounds and music tracks never enter the definition table: when a client starts,
// the engine hands them straight to the audio as (class, name, fields). They are only read from
// RON and turned into legacy fields; their parents are read and kept but never followed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data::defs {

// How an interface sound plays. Note that "channel" comes after the switches here.
struct ClientSoundDesc {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> volume;
  std::optional<Num> is_looping;
  std::optional<Num> is_streaming;
  std::optional<Num> is_3d;
  std::optional<std::string> channel;
  Pairs extra;

  static constexpr std::string_view record_name = "ClientSoundDesc";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ClientSoundDesc;
    return FieldList{name_field(&R::name),           parent_field(&R::parent),
                      field("volume", &R::volume),     field("is_looping", &R::is_looping),
                      field("is_streaming", &R::is_streaming), field("is_3d", &R::is_3d),
                      field("channel", &R::channel),   extra_field(&R::extra)};
  }
  bool operator==(const ClientSoundDesc&) const;  // compiled once, in the library
};

// An interface sound: the keys of SoundDef.
struct ClientSound {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> file;
  std::optional<std::string> description;  // a ClientSoundDesc
  std::optional<Num> preload;
  Pairs extra;

  static constexpr std::string_view record_name = "ClientSound";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = ClientSound;
    return FieldList{name_field(&R::name), parent_field(&R::parent), field("file", &R::file),
                      field("description", &R::description), field("preload", &R::preload),
                      extra_field(&R::extra)};
  }
  bool operator==(const ClientSound&) const;  // compiled once, in the library
};

// A music track with its first mood. The audio also reads "urgent_mood" and moods 2 and 3
// (mood20..mood32, sequences20..sequences32), which a record carries in `extra`.
struct MusicDef {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> num_moods;
  std::optional<Num> k1;
  std::optional<Num> k2;
  std::optional<Num> k3;
  std::optional<Num> smooth1;
  std::optional<Num> smooth2;
  std::optional<Num> smooth3;
  std::optional<Num> mood_smooth;
  std::optional<Num> mood_scale;
  std::vector<std::string> mood1;       // track files of mood 1, paths in the asset tree
  std::vector<std::string> sequences1;  // play orders: rows of track numbers ("1 1 2 3")
  Pairs extra;

  static constexpr std::string_view record_name = "MusicDef";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = MusicDef;
    // The two lists become the fields mood1 and sequences1 with the indexes 0, 1, ..., which
    // the audio receives as mood10, mood11, ...
    return FieldList{name_field(&R::name),
                      parent_field(&R::parent),
                      field("num_moods", &R::num_moods),
                      field("k1", &R::k1),
                      field("k2", &R::k2),
                      field("k3", &R::k3),
                      field("smooth1", &R::smooth1),
                      field("smooth2", &R::smooth2),
                      field("smooth3", &R::smooth3),
                      field("mood_smooth", &R::mood_smooth),
                      field("mood_scale", &R::mood_scale),
                      list_field("mood1", &R::mood1),
                      list_field("sequences1", &R::sequences1),
                      extra_field(&R::extra)};
  }
  bool operator==(const MusicDef&) const;  // compiled once, in the library
};

// One entry of the sounds file's interface or music list.
struct ClientObject {
  using Value = std::variant<ClientSoundDesc, ClientSound, MusicDef, Generic>;
  static constexpr std::array<std::string_view, 4> case_names{"ClientSoundDesc", "ClientSound",
                                                              "MusicDef", "Other"};
  Value value;

  const std::string& name() const;
  // The record's legacy fields: the set typed fields in order (a track's lists as indexed
  // fields), then `extra`; for Other its pairs. Name and parent are not fields.
  std::vector<Field> to_fields() const;
  // The class the audio receives it under: "SoundDescDef", "SoundDef", "MusicDef", or an
  // Other's own class.
  std::string_view class_name() const;

  bool operator==(const ClientObject&) const;  // compiled once, in the library
};

// data/sounds.ron: the game world's sound definitions and the client's interface sounds and
// music tracks. All three keys are required.
struct SoundsFile {
  std::vector<Def> game;
  std::vector<ClientObject> interface;
  std::vector<ClientObject> music;

  static constexpr std::string_view record_name = "SoundsFile";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = SoundsFile;
    return FieldList{field("game", &R::game, required), field("interface", &R::interface, required),
                      field("music", &R::music, required)};
  }
  bool operator==(const SoundsFile&) const;  // compiled once, in the library
};

// The interface list of data/sounds.ron under `root`.
[[nodiscard]] tl::expected<std::vector<ClientObject>, std::string> load_interface_sounds(
    const std::filesystem::path& root);
// The music list of data/sounds.ron under `root`.
[[nodiscard]] tl::expected<std::vector<ClientObject>, std::string> load_music(const std::filesystem::path& root);
// The music list for the name "music" (byte for byte), the interface list for any other name.
[[nodiscard]] tl::expected<std::vector<ClientObject>, std::string> load_client_file(
    const std::filesystem::path& root, std::string_view name);

}  // namespace bv_assets::data::defs

// Compiled once, in the library (data/record.hpp).
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::ClientSoundDesc);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::ClientSound);
BV_DATA_EXTERN_OBJECT(bv_assets::data::defs::MusicDef);
BV_DATA_EXTERN_ENUM(bv_assets::data::defs::ClientObject);
BV_DATA_EXTERN_RECORD(bv_assets::data::defs::SoundsFile);
BV_DATA_EXTERN_FILE(bv_assets::data::defs::SoundsFile);
