// A GUI context for tests: records font definitions and registered textures, and keeps the
// temporary storage in a map that a test can clear.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bv_menu/gui_port.hpp"

namespace bv_menu::testing {

class FakeGui : public GuiPort {
 public:
  struct Loaded {
    std::string name;
    bv_assets::image::Image image;
    TextureOptions options;
    std::weak_ptr<const void> alive;
  };

  float ppp = 1.0f;
  std::optional<bv_gui::uifont::FontDefinitions> fonts;
  // The families in use: those of the definitions once a pass has begun with them.
  std::set<std::string> families_in_use;
  std::vector<Loaded> loaded;
  std::map<std::uint64_t, CachedTexture> temp;

  void begin_pass() {
    families_in_use.clear();
    if (fonts) {
      for (const auto& [name, list] : fonts->families) families_in_use.insert(name);
    }
  }

  float pixels_per_point() const override { return ppp; }
  void set_fonts(bv_gui::uifont::FontDefinitions defs) override { fonts = std::move(defs); }
  bool has_font_family(std::string_view family) const override {
    return families_in_use.count(std::string(family)) != 0;
  }
  GuiTexture load_texture(std::string name, const bv_assets::image::Image& rgba,
                          TextureOptions options) override {
    auto keep = std::make_shared<int>(0);
    loaded.push_back({std::move(name), rgba, options, keep});
    return {loaded.size(), {rgba.width, rgba.height}, keep};
  }
  std::optional<CachedTexture> cached_texture(std::uint64_t id) const override {
    const auto it = temp.find(id);
    if (it == temp.end()) return std::nullopt;
    return it->second;
  }
  void cache_texture(std::uint64_t id, CachedTexture texture) override { temp[id] = std::move(texture); }
};

}  // namespace bv_menu::testing
