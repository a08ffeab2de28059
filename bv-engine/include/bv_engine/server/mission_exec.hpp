// Mission execution: a mission file of the game file system becomes the host's loaded mission.
// Its definitions are declared to the rules server's definition sets, so it sits above the
// rules server's glue. Paths are game paths with "/" separators.
#pragma once

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "bv_engine/host/access.hpp"

namespace bv_engine::mission {

// Declares the mission's definitions, builds its tree (conditional blocks whose value is not
// empty go under the named node of the top-level trees searched last to first) and makes the
// top-level "MissionGroup" (the last one) the loaded mission under a new stamp, or none. False,
// with nothing changed, when the file cannot be parsed.
bool exec_mission(host::MissionAccess host, std::string_view path);

// The development start of a mission: the server definition sets, then the mission as the rules
// server's current mission. Errors: "could not load <path>", "<path> has no MissionGroup".
// Stops the program when called while the rules server runs.
[[nodiscard]] tl::expected<void, std::string> load_dev_mission(host::MissionAccess host, std::string_view path);

// Declares the definitions of a mission file the server listed; false for a path that does not
// end in ".ron" or a file that cannot be had.
bool declare_mission_defs(host::DefsAccess host, std::string_view path);

}  // namespace bv_engine::mission
