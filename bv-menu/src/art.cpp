#include "bv_menu/art.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "bv_assets/image/codec.hpp"
#include "bv_assets/image/resample.hpp"
#include "bv_assets/resolve.hpp"

namespace bv_menu::art {

namespace {

using backend::Art;

struct PathOf {
  std::string operator()(const Art::Mission& m) const { return fmt::format("missions/{}.png", m.id); }
  std::string operator()(const Art::Slide& s) const { return fmt::format("ui/backgrounds/marquee{}.png", s.number); }
  std::string operator()(const Art::SlideBackdrop&) const { return "ui/backgrounds/marqueebackground.png"; }
  std::string operator()(const Art::TallyIcon& t) const {
    switch (t.kind) {
      case backend::TallyKind::Bronze: return "ui/icons/bronzebothead.png";
      case backend::TallyKind::Silver: return "ui/icons/silverbothead.png";
      case backend::TallyKind::Gold: return "ui/icons/goldbothead.png";
      case backend::TallyKind::Brain: return "ui/icons/brainicon.png";
    }
    return {};
  }
  std::string operator()(const Art::Life&) const { return "ui/icons/lives.png"; }
};

// A mission id comes from the mission list, which a server may send: it must not lead out of
// the asset tree.
std::optional<std::filesystem::path> find(const std::filesystem::path& root, std::string_view relative) {
  const auto joined = bv_assets::resolve_contained(root, root, relative);
  if (!joined) return std::nullopt;
  return bv_assets::find_ci(*joined);
}

bool is_slide(const Art& art) {
  return std::holds_alternative<Art::Slide>(art.key) || std::holds_alternative<Art::SlideBackdrop>(art.key);
}

}  // namespace

std::string art_path(const Art& art) { return std::visit(PathOf{}, art.key); }

bool tutorial_available(const std::filesystem::path& root) {
  for (std::uint32_t n = 1; n <= kTutorialSlides; ++n) {
    if (!find(root, art_path(Art{Art::Slide{n}}))) return false;
  }
  return true;
}

std::optional<bv_assets::image::Image> load_rgba(const std::filesystem::path& root, std::string_view relative) {
  const auto path = find(root, relative);
  if (!path) return std::nullopt;
  auto image = bv_assets::image::load(*path);
  if (!image) return std::nullopt;
  return bv_assets::image::to_rgba8(*image);
}

std::optional<GuiTexture> load_art(GuiPort& gui, const std::filesystem::path& root, const Art& art) {
  auto image = load_rgba(root, art_path(art));
  if (!image) return std::nullopt;
  if (is_slide(art) && (image->width > 1600 || image->height > 1200)) {
    const float s = std::min(1600.0f / static_cast<float>(image->width), 1200.0f / static_cast<float>(image->height));
    const auto w = static_cast<std::uint32_t>(std::lround(static_cast<float>(image->width) * s));
    const auto h = static_cast<std::uint32_t>(std::lround(static_cast<float>(image->height) * s));
    *image = bv_assets::image::resize(*image, std::max(w, 1u), std::max(h, 1u), bv_assets::image::Filter::Triangle);
  }
  return gui.load_texture("bv-art:" + backend::debug_text(art), *image,
                          TextureOptions{TextureFilter::linear, TextureFilter::linear, TextureWrap::clamp_to_edge});
}

}  // namespace bv_menu::art
