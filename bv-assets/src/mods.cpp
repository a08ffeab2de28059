/*
 * Finds mods in folders, works out which of them change the game, and lays their files over an
 * asset root. discover and enabled produce the chosen mods, an Overlay merges their files, and
 * install puts that overlay into effect for redirect. Installed overlays sit in one process-wide
 * registry behind a shared mutex, with an atomic flag that lets redirect skip the lock while there
 * are none. The generation number grows with each real change, so a result kept from before can be
 * recognised as old.
 */
#include "bv_assets/mods.hpp"

#include "bv_assets/file_read.hpp"

#include <bv_base/hash.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace bv_assets::mods {

namespace fs = std::filesystem;

namespace {

// add_mod and get both use this key, so "Data\Tanks.RON" and "data/tanks.ron" name the same entry.
std::string overlay_key(std::string_view rel) {
  std::string key(rel);
  for (char& c : key) {
    if (c == '\\') c = '/';
    else c = bv_base::text::ascii_lower(c);
  }
  return key;
}

// Hashes a file's bytes; a file that cannot be read adds nothing.
void fnv1a_file(std::uint64_t& hash, const fs::path& path) {
  if (const auto bytes = read_regular_file(path)) hash = bv_base::hash::fnv1a64(*bytes, hash);
}

// A manifest is a handful of short texts; a bigger file is not one.
constexpr std::uintmax_t kMaxManifestBytes = 1 << 20;

// Failures come back as text, which read_mod turns into a warning on the mod.
[[nodiscard]] tl::expected<ModFile, std::string> read_manifest(const fs::path& path) {
  const auto text = read_regular_file(path, kMaxManifestBytes);
  if (!text) return tl::unexpected(text.error());
  if (!bv_base::utf8::valid(*text)) return tl::unexpected(std::string("the file is not valid UTF-8 text"));
  return data::from_ron<ModFile>(*text);
}

// The registry itself. Installed overlays are never changed once shared, so a reader that
// holds one needs no lock of its own.
struct Registry {
  std::shared_mutex lock;
  std::vector<std::shared_ptr<const Overlay>> overlays;
  // Tells whether `overlays` has entries. It is written under the lock but read without it.
  std::atomic<bool> active{false};
  std::atomic<std::uint64_t> generation{0};
};

// A function-local static is built on first use, even when several threads arrive together, so
// static objects elsewhere may call in during startup.
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::string ModInfo::label() const {
  return version.empty() ? name : fmt::format("{} {}", name, version);
}

// Everything below data/ counts whatever its ending, but in missions/ only .ron and .ter files do:
// a picture there leaves the mod cosmetic.
bool is_gameplay_file(std::string_view rel) {
  const std::string key = overlay_key(rel);
  if (key.starts_with("data/")) return true;
  return key.starts_with("missions/") && (key.ends_with(".ron") || key.ends_with(".ter"));
}

// Gives nullopt only for something that is not a folder or has no usable name. A broken manifest
// costs a warning, and the mod goes on with default values.
std::optional<ModInfo> read_mod(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::nullopt;
  fs::path name = dir.filename();
  if (name.empty()) name = dir.parent_path().filename();  // a trailing separator
  if (name.empty() || name == "." || name == "..") return std::nullopt;

  ModInfo mod;
  mod.id = bv_base::utf8::lossy(name.native());
  mod.dir = dir;
  ModFile manifest;
  for (auto& entry : layout::files(dir)) {
    // Only files inside subfolders join the overlay. Of those directly in the mod's folder, just
    // the manifest is read.
    if (entry.first.find('/') != std::string::npos) {
      mod.files.push_back(std::move(entry));
    } else if (bv_base::text::iequals(entry.first, "mod.ron")) {
      if (auto read = read_manifest(entry.second)) {
        manifest = std::move(*read);
      } else {
        mod.warnings.push_back(fmt::format("{}: {}", entry.second.string(), read.error()));
      }
    }
  }

  // These pointers refer into mod.files, which must not grow or be reordered while they are in
  // use.
  std::vector<const layout::FileEntry*> gameplay;
  for (const auto& file : mod.files) {
    if (is_gameplay_file(file.first)) gameplay.push_back(&file);
  }
  // Plain byte order puts "data/B" before "data/a". Ordering by the lower-case names that are
  // hashed below gives copies of a mod the same hash when their files differ only in the case of
  // names.
  std::stable_sort(gameplay.begin(), gameplay.end(), [](const auto* a, const auto* b) {
    return bv_base::text::ascii_lower(a->first) < bv_base::text::ascii_lower(b->first);
  });

  // The NUL between the two keeps name "ab" with version "c" apart from name "a" with version
  // "bc".
  const std::uint64_t name_hash =
      bv_base::hash::fnv1a64(fmt::format("{}{}{}", manifest.name, '\0', manifest.version));
  // With no gameplay file to go by, the manifest decides, and hash 0 marks a mod that leaves the
  // game unchanged.
  if (gameplay.empty()) {
    mod.gameplay = manifest.affects_gameplay.value_or(false);
    mod.hash = mod.gameplay ? name_hash : 0;
  } else {
    mod.gameplay = true;
    // True only when the manifest says false outright; a missing entry is no contradiction and
    // gives no warning.
    if (manifest.affects_gameplay == false) {
      mod.warnings.push_back(fmt::format(
          "{}: affects_gameplay is false, but the mod has data or mission files ({}): it affects the game",
          mod.id, gameplay.front()->first));
    }
    std::uint64_t hash = bv_base::hash::kFnv64Offset;
    // The zero byte after each name and each content marks where one ends and the next begins.
    for (const auto* file : gameplay) {
      hash = bv_base::hash::fnv1a64(bv_base::text::ascii_lower(file->first), hash);
      hash = bv_base::hash::fnv1a64_byte(hash, 0);
      fnv1a_file(hash, file->second);
      hash = bv_base::hash::fnv1a64_byte(hash, 0);
    }
    // 0 is kept for mods without effect on the game, so a sum that happens to be 0 gives way to
    // the name's hash.
    mod.hash = hash != 0 ? hash : name_hash;
  }

  const std::string trimmed_name(bv_base::text::trim(manifest.name));
  mod.name = trimmed_name.empty() ? mod.id : trimmed_name;
  mod.version = std::string(bv_base::text::trim(manifest.version));
  mod.author = std::string(bv_base::text::trim(manifest.author));
  mod.description = std::string(bv_base::text::trim(manifest.description));
  mod.example = manifest.example;
  return mod;
}

// Earlier folders win: a mod whose id was already found, ignoring case, is left out. A folder that
// cannot be opened is skipped.
std::vector<ModInfo> discover(const std::vector<fs::path>& dirs) {
  std::vector<ModInfo> mods;
  for (const auto& dir : dirs) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (it->is_directory(type_ec) && !type_ec) folders.push_back(it->path());
    }
    // Settles which mod wins when one folder holds both "Foo" and "foo": upper case sorts first.
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
      if (folder.filename().native().starts_with('.')) continue;
      auto mod = read_mod(folder);
      if (!mod) continue;
      const bool hidden = std::any_of(mods.begin(), mods.end(), [&](const ModInfo& m) {
        return bv_base::text::iequals(m.id, mod->id);
      });
      if (!hidden) mods.push_back(std::move(*mod));
    }
  }
  std::stable_sort(mods.begin(), mods.end(), [](const ModInfo& a, const ModInfo& b) {
    return bv_base::text::ascii_lower(a.id) < bv_base::text::ascii_lower(b.id);
  });
  return mods;
}

// Keeps the order of `wanted`, which matters because later mods override earlier ones in an
// Overlay. A repeated id counts once, at its first place. `picked` points into `mods`, so that
// vector must outlive the result unchanged.
Enabled enabled(const std::vector<ModInfo>& mods, const std::vector<std::string>& wanted) {
  Enabled out;
  for (const auto& id : wanted) {
    const auto found = std::find_if(mods.begin(), mods.end(),
                                    [&](const ModInfo& m) { return bv_base::text::iequals(m.id, id); });
    if (found == mods.end()) {
      out.missing.push_back(id);
    } else if (std::find(out.picked.begin(), out.picked.end(), &*found) == out.picked.end()) {
      out.picked.push_back(&*found);
    }
  }
  return out;
}

// Compares the paths as written, without touching the disk: "/a/b/./x.ron" under "/a/b/" gives
// "x.ron". The base itself gives nullopt, as nothing is left over.
std::optional<std::string> rel_under(const fs::path& path, const fs::path& base) {
  auto it = path.begin();
  for (const auto& part : base) {
    if (part.empty()) continue;  // a trailing separator of the base
    if (it == path.end() || *it != part) return std::nullopt;
    ++it;
  }
  std::string rel;
  for (; it != path.end(); ++it) {
    const fs::path& part = *it;
    if (part.empty() || part == ".") continue;
    // A ".." after the base could lead back out of it.
    if (part == ".." || part.has_root_directory() || part.has_root_name()) return std::nullopt;
    if (!rel.empty()) rel += '/';
    rel += bv_base::utf8::lossy(part.native());
  }
  if (rel.empty()) return std::nullopt;
  return rel;
}

Overlay::Overlay(fs::path root) : root_(std::move(root)) {}

Overlay::Overlay(fs::path root, const std::vector<const ModInfo*>& mods) : root_(std::move(root)) {
  for (const ModInfo* mod : mods) add_mod(mod->dir, mod->files);
}

void Overlay::add_mod(const fs::path& dir, const std::vector<Entry>& files) {
  mod_dirs_.push_back(dir);
  // A file from a later mod replaces the entry an earlier mod made under the same key.
  for (const auto& entry : files) files_.insert_or_assign(overlay_key(entry.first), entry);
}

std::optional<fs::path> Overlay::get(std::string_view rel) const {
  const auto found = files_.find(overlay_key(rel));
  if (found == files_.end()) return std::nullopt;
  return found->second.second;
}

// For a path below the root, nullopt means that no mod replaces the file.
std::optional<fs::path> Overlay::redirect(const fs::path& path) const {
  if (const auto rel = rel_under(path, root_)) return get(*rel);
  for (const auto& dir : mod_dirs_) {
    if (const auto rel = rel_under(path, dir)) {
      if (auto file = get(*rel)) return file;
      // A path inside one mod may name a file that no mod carries. With the path
      // mods/foo/data/a.ron the answer is then data/a.ron below the root.
      return root_ / *rel;
    }
  }
  return std::nullopt;
}

void install(Overlay overlay) {
  Registry& r = registry();
  std::unique_lock guard(r.lock);
  const Overlay* current = nullptr;
  for (const auto& installed : r.overlays) {
    if (installed->root() == overlay.root()) {
      current = installed.get();
      break;
    }
  }
  // Having no overlay for a root equals having one without mods, so installing an empty one over
  // nothing is no change.
  const Overlay empty(overlay.root());
  // Has to come before the erase, which would leave `current` dangling. Leaving early also keeps
  // the generation, so an identical overlay makes no earlier result look old.
  if (overlay == (current ? *current : empty)) return;
  std::erase_if(r.overlays, [&](const auto& o) { return o->root() == overlay.root(); });
  // An overlay without mods is not stored; installing it takes the root's previous one away.
  if (!overlay.mod_dirs().empty()) {
    r.overlays.push_back(std::make_shared<const Overlay>(std::move(overlay)));
  }
  r.active.store(!r.overlays.empty());
  // Raised last, so whoever sees the new number also gets the new overlays from redirect.
  r.generation.fetch_add(1);
}

// Overlays are asked in the order they were installed, and the first answer wins.
std::optional<fs::path> redirect(const fs::path& path) {
  Registry& r = registry();
  if (!r.active.load()) return std::nullopt;
  std::shared_lock guard(r.lock);
  for (const auto& overlay : r.overlays) {
    if (auto found = overlay->redirect(path)) return found;
  }
  return std::nullopt;
}

std::uint64_t generation() noexcept { return registry().generation.load(); }

}  // namespace bv_assets::mods
