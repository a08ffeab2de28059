// Renaming of Brimvale declarations into the program's records: class names to record names,
// field names to the program's keys (a table, else snake case), audio-type variables to
// channel names.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/data/field.hpp"
#include "bv_import/decl.hpp"

namespace bv_import::names {

// The record name of a Brimvale class (any letter case); an unknown class is returned as given.
std::string class_(std::string_view brimvale_class);
// The program's field name for a field of `record` (already translated).
std::string field(std::string_view record, std::string_view brimvale_field);
// "maxSpeed" -> "max_speed": a capital becomes lower case, with "_" before it when it follows
// a lower-case letter or a digit.
std::string snake_case(std::string_view text);
// "$GuiAudioType" -> "gui" (leading "$" signs dropped, any letter case); none for others.
std::optional<std::string> channel(std::string_view variable);

struct Translated {
  std::string record;
  std::vector<bv_assets::data::Field> fields;
};
// The record name and the renamed fields; a global variable must name an audio channel.
[[nodiscard]] tl::expected<Translated, std::string> translate(std::string_view brimvale_class,
                                                              const std::vector<decl::ScriptField>& fields);

}  // namespace bv_import::names
