// What every importer of one run shares: the options, the recipe and the source table.
#pragma once

#include <map>
#include <string>

#include "bv_import/import.hpp"

namespace bv_import::import {

struct Importer::Shared {
  Shared(Options o, const mapping::Mapping& r) : options(std::move(o)), recipe(r) {}
  Options options;
  const mapping::Mapping& recipe;
  std::map<std::string, std::string, std::less<>> sources;  // lower-case game path -> asset path
};

}  // namespace bv_import::import
