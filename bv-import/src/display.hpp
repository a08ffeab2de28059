// A path as the importer's messages show it: its bytes as UTF-8, invalid ones replaced.
#pragma once

#include <filesystem>
#include <string>

#include "bv_base/utf8.hpp"

namespace bv_import {

inline std::string display(const std::filesystem::path& p) { return bv_base::utf8::lossy(p.native()); }

}  // namespace bv_import
