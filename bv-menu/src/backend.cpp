#include "bv_menu/backend.hpp"

#include <fmt/format.h>

namespace bv_menu::backend {

namespace {

const char* name(TallyKind kind) {
  switch (kind) {
    case TallyKind::Bronze: return "Bronze";
    case TallyKind::Silver: return "Silver";
    case TallyKind::Gold: return "Gold";
    case TallyKind::Brain: return "Brain";
  }
  return "?";
}

struct DebugText {
  std::string operator()(const Art::Mission& m) const { return fmt::format("Mission({:?})", m.id); }
  std::string operator()(const Art::Slide& s) const { return fmt::format("Slide({})", s.number); }
  std::string operator()(const Art::SlideBackdrop&) const { return "SlideBackdrop"; }
  std::string operator()(const Art::TallyIcon& t) const { return fmt::format("TallyIcon({})", name(t.kind)); }
  std::string operator()(const Art::Life&) const { return "Life"; }
};

}  // namespace

std::string debug_text(const Art& art) { return std::visit(DebugText{}, art.key); }

}  // namespace bv_menu::backend
