// One Brimvale mission script to the program's mission file. The bytes are decoded (UTF-16
// with or without a mark, UTF-8 with a mark, else ISO 8859-1; NULs dropped), the script parsed,
// and only its datablocks, its object tree and conditional blocks of the form
//   if ($global !$= "value") { Group.add(new ...); ... }
// are kept; function definitions are listed in the header, never run. Field values stay the
// script's text, except file references, which the caller's resolver may rewrite.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "bv_assets/data/mission.hpp"
#include "bv_import/decl.hpp"

namespace bv_import::convert {

struct CondSource {
  std::string global;  // with its "$"
  std::string value;
  std::string add_to;
  std::vector<decl::Decl> objects;
  bool operator==(const CondSource&) const = default;
};

// What a script holds, in order: datablocks, then objects, then conditional blocks, and the
// names of the functions it defines ("f", "Ns::f").
struct Source {
  std::vector<decl::Decl> defs;
  std::vector<decl::Decl> objects;
  std::vector<CondSource> conds;
  std::vector<std::string> functions;
};

// (field value, directory of the mission script) -> a replacement value, or none to keep it.
using Resolver = std::function<std::optional<std::string>(std::string_view value, std::string_view dir)>;

struct Text {
  std::string text;  // UTF-8
  std::vector<std::string> warnings;
};
Text mission_text(std::span<const std::uint8_t> bytes);

[[nodiscard]] tl::expected<Source, std::string> read_source(std::string_view text);

// Every constant field value of the declaration and its nested ones through the resolver.
void rewrite(decl::Decl& d, std::string_view dir, const Resolver& resolve);

// A typed object (a group with its children) or Other; nested objects only under a group.
[[nodiscard]] tl::expected<bv_assets::data::mission::MissionObject, std::string> object_of(const decl::Decl& d);

struct Converted {
  bv_assets::data::mission::Mission mission;
  std::vector<std::string> functions;
};
[[nodiscard]] tl::expected<Converted, std::string> convert_mission_text(std::string_view text, std::string_view dir,
                                                                        const Resolver& resolve);

struct MissionFile {
  std::string ron;
  std::vector<std::string> warnings;
};
// `path` is the script's "/"-separated game path; errors begin with it.
[[nodiscard]] tl::expected<MissionFile, std::string> mission_file(std::string_view path,
                                                                  std::span<const std::uint8_t> bytes,
                                                                  const Resolver& resolve);

}  // namespace bv_import::convert
