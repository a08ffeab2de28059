// The data fingerprint that a client and a server compare to know they play the same game.
//
// One line per definition, every text ASCII-lower-cased:
//   name "|" class { "|" key "=" value }     fields in ascending (key, value) byte order
// Sound definitions are left out. The lines are sorted bytewise and hashed with 64-bit FNV-1a,
// with one extra multiplication by the prime after each line (as if a zero byte ended it).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bv_assets/data/defs/sound.hpp"
#include "bv_base/hash.hpp"
#include "bv_gameplay/data.hpp"

namespace bv_gameplay::data {

namespace {

bool is_sound(std::string_view class_name) {
  namespace defs = bv_assets::data::defs;
  return bv_base::text::iequals(class_name, defs::SoundDef::record_name) ||
         bv_base::text::iequals(class_name, defs::SoundDescDef::record_name);
}

std::string line_of(const SceneObject& obj) {
  using bv_base::text::ascii_lower;
  std::vector<std::pair<std::string, std::string>> fields;
  fields.reserve(obj.fields.size());
  for (const auto& [key, value] : obj.fields) fields.emplace_back(ascii_lower(key), ascii_lower(value));
  std::sort(fields.begin(), fields.end());
  std::string line = ascii_lower(obj.name);
  line += '|';
  line += ascii_lower(obj.class_name);
  for (const auto& [key, value] : fields) {
    line += '|';
    line += key;
    line += '=';
    line += value;
  }
  return line;
}

}  // namespace

Fingerprint fingerprint(std::span<const SceneObject* const> objects) {
  std::vector<std::string> lines;
  for (const SceneObject* obj : objects)
    if (!is_sound(obj->class_name)) lines.push_back(line_of(*obj));
  std::sort(lines.begin(), lines.end());
  std::uint64_t hash = bv_base::hash::kFnv64Offset;
  // A zero byte ends each line.
  for (const std::string& line : lines) {
    hash = bv_base::hash::fnv1a64_byte(bv_base::hash::fnv1a64(line, hash), 0);
  }
  return Fingerprint{hash, static_cast<std::uint32_t>(lines.size())};
}

}  // namespace bv_gameplay::data
