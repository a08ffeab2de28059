#include "bv_import/own_files.hpp"

#include <vector>

#include "embedded.hpp"

namespace bv_import::own_files {

namespace {

// The embedded blobs as views, built once: the table is fixed for the program's life.
struct Table {
  std::vector<File> files;
  Table() {
    files.reserve(embedded::kOwnFileCount);
    for (std::size_t i = 0; i < embedded::kOwnFileCount; ++i) {
      files.push_back({embedded::kOwnFiles[i].path, embedded::kOwnFiles[i].bytes()});
    }
  }
};

const Table& the_table() {
  static const Table table;
  return table;
}

}  // namespace

std::span<const File> table() { return the_table().files; }

std::optional<std::string_view> find(std::string_view path) {
  for (const File& f : table()) {
    if (f.path == path) return f.bytes;
  }
  return std::nullopt;
}

std::span<const std::string_view> missing() {
  return {embedded::kOwnMissing, embedded::kOwnMissingCount};
}

}  // namespace bv_import::own_files
