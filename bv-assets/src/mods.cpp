#include "bv_assets/mods.hpp"

#include <bv_base/text.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace bv_assets::mods {

namespace fs = std::filesystem;

namespace {

std::string overlay_key(std::string_view rel) {
  std::string key(rel);
  for (char& c : key) {
    if (c == '\\') c = '/';
    else c = bv_base::text::ascii_lower(c);
  }
  return key;
}

// The registry itself. Installed overlays are never changed once shared, so a reader that
// holds one needs no lock of its own.
struct Registry {
  std::shared_mutex lock;
  std::vector<std::shared_ptr<const Overlay>> overlays;
  std::atomic<bool> active{false};
  std::atomic<std::uint64_t> generation{0};
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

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
    if (part == ".." || part.has_root_directory() || part.has_root_name()) return std::nullopt;
    if (!rel.empty()) rel += '/';
    rel += part.string();
  }
  if (rel.empty()) return std::nullopt;
  return rel;
}

Overlay::Overlay(fs::path root) : root_(std::move(root)) {}

void Overlay::add_mod(const fs::path& dir, const std::vector<Entry>& files) {
  mod_dirs_.push_back(dir);
  for (const auto& entry : files) files_.insert_or_assign(overlay_key(entry.first), entry);
}

std::optional<fs::path> Overlay::get(std::string_view rel) const {
  const auto found = files_.find(overlay_key(rel));
  if (found == files_.end()) return std::nullopt;
  return found->second.second;
}

std::optional<fs::path> Overlay::redirect(const fs::path& path) const {
  if (const auto rel = rel_under(path, root_)) return get(*rel);
  for (const auto& dir : mod_dirs_) {
    if (const auto rel = rel_under(path, dir)) {
      if (auto file = get(*rel)) return file;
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
  const Overlay empty(overlay.root());
  if (overlay == (current ? *current : empty)) return;
  std::erase_if(r.overlays, [&](const auto& o) { return o->root() == overlay.root(); });
  if (!overlay.mod_dirs().empty()) {
    r.overlays.push_back(std::make_shared<const Overlay>(std::move(overlay)));
  }
  r.active.store(!r.overlays.empty());
  r.generation.fetch_add(1);
}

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
