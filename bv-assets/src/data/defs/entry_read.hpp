// Reading one key of a declared definition into a run-time value. A missing key leaves the
// value at its default; a present key is read by the legacy rule of its kind, so a present
// value that holds no number reads as 0, not as the default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bv_assets/mission/scene_object.hpp"
#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"

namespace bv_assets::data::defs::entry {

inline void number(const bv_assets::mission::SceneObject& e, std::string_view key, float& out) {
  if (const auto value = e.get(key)) out = bv_base::legacy::atof_f32(*value);
}

inline void whole(const bv_assets::mission::SceneObject& e, std::string_view key, std::int32_t& out) {
  if (const auto value = e.get(key)) out = bv_base::legacy::atoi(*value);
}

inline void flag(const bv_assets::mission::SceneObject& e, std::string_view key, bool& out) {
  if (const auto value = e.get(key)) out = bv_base::legacy::flag(*value);
}

inline void text(const bv_assets::mission::SceneObject& e, std::string_view key, std::string& out) {
  if (const auto value = e.get(key)) out = std::string(*value);
}

// A name of another definition: white space around it is not part of the name.
inline void name(const bv_assets::mission::SceneObject& e, std::string_view key, std::string& out) {
  if (const auto value = e.get(key)) {
    out = std::string(bv_base::text::trim(*value));
  }
}

}  // namespace bv_assets::data::defs::entry
