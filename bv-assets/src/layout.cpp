#include "bv_assets/layout.hpp"

#include <bv_base/text.hpp>

#include <fmt/format.h>

namespace bv_assets::layout {

namespace text = bv_base::text;

std::optional<std::string> mission(std::string_view id) {
  // The id comes from consoles, servers and settings files: it must name a file directly in
  // the missions folder.
  if (id.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return std::nullopt;
  if (id.find("..") != std::string_view::npos) return std::nullopt;
  return fmt::format("{}/{}.ron", "missions", text::ascii_lower(id));
}

std::string mission_id(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return text::ascii_lower(name);
}

std::optional<std::string> migrate_mission(std::string_view raw) {
  std::string rest(text::trim(raw));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  std::string_view view = rest;
  while (view.starts_with("./")) view.remove_prefix(2);
  while (view.starts_with('/')) view.remove_prefix(1);
  if (view.empty()) return std::nullopt;

  constexpr std::string_view kGame = "game/data/missions/";
  constexpr std::string_view kHome = "~/data/missions/";
  if (text::istarts_with(view, kGame)) view.remove_prefix(kGame.size());
  else if (text::istarts_with(view, kHome)) view.remove_prefix(kHome.size());
  else return std::nullopt;

  if (view.ends_with(".mis") || view.ends_with(".MIS")) view.remove_suffix(4);
  if (view.empty() || view.find('/') != std::string_view::npos) return std::nullopt;
  return mission(view);
}

}  // namespace bv_assets::layout
