// A mod folder as `read_mod` finds it: the manifest and the files a mod author ships.
//
// Layout: the manifest's text up to the first NUL byte, written as "mod.ron" (as "MOD.RON"
// when the input's length is odd); then records separated by NUL bytes, each a relative path,
// an optional 0x01 byte and the file's content. Path bytes other than letters, digits, ".",
// "-", "_" and "/" become "_", and "." and ".." components become "_", so every file lands in
// the mod's folder; at most 8 files, 4 components of 16 bytes each.
//
// Checked: the mod's files are exactly the files written in its sub-folders (hidden names
// left out), each with its full path; the manifest's fields (trimmed) or, when it does not read, a warning naming it
// and the folder name as the mod's name; a mod with data or mission files changes the game,
// has a hash, and a changed byte in such a file changes the hash; a mod without them changes
// the game only when its manifest says so, and has a hash exactly then; reading twice gives
// the same mod.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bv_assets/data/record.hpp"
#include "bv_assets/mods.hpp"
#include "bv_base/testing/temp_dir.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"

namespace {

namespace fs = std::filesystem;
namespace mods = bv_assets::mods;

constexpr std::size_t kMaxFiles = 8;
constexpr std::size_t kMaxParts = 4;
constexpr std::size_t kMaxPart = 16;

const fs::path& scratch() {
  static const bv_base::testing::TempDir dir{"fuzz-read-mod"};
  return dir.path();
}

// The relative path a record names, made safe; empty when nothing is left.
std::string safe_path(std::string_view raw) {
  std::vector<std::string> parts;
  std::string part;
  const auto flush = [&] {
    if (part == "." || part == "..") part = "_";
    if (!part.empty() && parts.size() < kMaxParts) parts.push_back(part.substr(0, kMaxPart));
    part.clear();
  };
  for (const char c : raw) {
    if (c == '/') {
      flush();
    } else {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '-' || c == '_';
      part += ok ? c : '_';
    }
  }
  flush();
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

bool write_file(const fs::path& path, std::string_view content) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec || fs::exists(path, ec)) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const fs::path dir = scratch() / "fuzzmod";
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);

  const std::size_t end = std::min(input.find('\0'), input.size());
  const std::string_view manifest = input.substr(0, end);
  const fs::path manifest_path = dir / (size % 2 ? "MOD.RON" : "mod.ron");
  write_file(manifest_path, manifest);

  std::set<std::string> expected;
  std::string_view rest = end < input.size() ? input.substr(end + 1) : std::string_view();
  for (std::size_t n = 0; n < kMaxFiles && !rest.empty(); ++n) {
    const std::size_t next = std::min(rest.find('\0'), rest.size());
    const std::string_view record = rest.substr(0, next);
    rest = next < rest.size() ? rest.substr(next + 1) : std::string_view();
    const std::size_t split = std::min(record.find('\x01'), record.size());
    const std::string rel = safe_path(record.substr(0, split));
    if (rel.empty() || bv_base::text::iequals(rel, "mod.ron")) continue;
    const std::string_view content = split < record.size() ? record.substr(split + 1) : std::string_view();
    // Names starting with "." are skipped at every depth; files directly in the folder are no
    // mod files.
    const bool hidden = rel.starts_with('.') || rel.find("/.") != std::string::npos;
    if (write_file(dir / rel, content) && rel.find('/') != std::string::npos && !hidden) expected.insert(rel);
  }

  const auto mod = mods::read_mod(dir);
  if (!mod || mod->id != "fuzzmod" || mod->dir != dir) __builtin_trap();
  std::set<std::string> found;
  bool gameplay_files = false;
  const fs::path* data_file = nullptr;
  for (const auto& [rel, path] : mod->files) {
    if (!found.insert(rel).second || path != dir / rel) __builtin_trap();
    if (mods::is_gameplay_file(rel)) {
      gameplay_files = true;
      data_file = &path;
    }
  }
  if (found != expected) __builtin_trap();

  const auto file = bv_base::utf8::valid(manifest) ? bv_assets::data::from_ron<mods::ModFile>(manifest)
                                                     : tl::expected<mods::ModFile, std::string>(tl::unexpect, "");
  if (file) {
    const std::string name(bv_base::text::trim(file->name));
    if (mod->name != (name.empty() ? mod->id : name) || mod->version != bv_base::text::trim(file->version) ||
        mod->author != bv_base::text::trim(file->author) || mod->example != file->example)
      __builtin_trap();
  } else {
    const std::string named = manifest_path.string() + ": ";
    if (mod->name != mod->id || mod->warnings.empty() || !mod->warnings.front().starts_with(named)) __builtin_trap();
  }
  const bool says = file && file->affects_gameplay.value_or(false);
  if (mod->gameplay != (gameplay_files || says) || (mod->hash != 0) != mod->gameplay) __builtin_trap();

  const auto again = mods::read_mod(dir);
  if (!again || !(*again == *mod)) __builtin_trap();
  if (data_file) {
    std::ofstream(*data_file, std::ios::binary | std::ios::app) << 'x';
    const auto changed = mods::read_mod(dir);
    if (!changed || changed->hash == mod->hash) __builtin_trap();
  }
  return 0;
}
