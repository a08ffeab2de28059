#include "bv_import/own_files.hpp"

#include <vector>

#include "embedded.hpp"

namespace bv_import::own_files {

namespace {

// The embedded blobs as views, built once: the table is fixed for the program's life.
struct Table {
  std::vector<File> files;
  Table() {
    for (const bv_base::EmbeddedFile& f : bv_embed::import_own_files()) {
      files.push_back({f.path, embedded::text_of(f)});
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

}  // namespace bv_import::own_files
