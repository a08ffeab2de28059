// Quoted, escaped form of a text for error messages: "a\"b\n" with control characters as
// \u{1b}, so a damaged name cannot break the line it is reported on.
#pragma once

#include <string>
#include <string_view>

namespace bv_assets::detail {

std::string debug_quoted(std::string_view utf8);

}  // namespace bv_assets::detail
