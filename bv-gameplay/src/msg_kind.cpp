// Message kinds and HUD commands in their script form.
#include <algorithm>

#include "bv_gameplay/msg.hpp"
#include "script_args.hpp"

namespace bv_gameplay::msg {

namespace {

// The fold over the comma operator pushes the texts from left to right, so the order at the call
// is the order in the script form.
template <typename... Texts>
void append_plain(std::vector<Value>& out, const Texts&... texts) {
  (out.push_back(Value::plain(texts)), ...);
}

}  // namespace

// Named kinds always go out tagged. Other returns the Value it was read with, so a plain type
// stays plain; it is handled first because its name is its own and not one from the table.
Value MsgKind::type() const {
  if (const auto* other = std::get_if<Other>(&body)) return other->name;
  return Value::tagged(std::string(kMsgKindNames[number()]));
}

// Each branch writes the positions that from_args() reads, and parse_kind() compares the two to
// decide whether a named kind holds everything. A field that is itself a Value is pushed as it is
// and keeps its tag, while the string fields become plain Values.
std::vector<Value> MsgKind::args() const {
  std::vector<Value> out;
  std::visit(
      [&out](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, MsgClientJoin>) {
          out.push_back(k.name);
          append_plain(out, k.id, k.team, k.named, k.score, k.total_score, k.ai, k.admin,
                       k.super_admin);
        } else if constexpr (std::is_same_v<K, MsgClientDrop>) {
          out.push_back(k.name);
          append_plain(out, k.id);
        } else if constexpr (std::is_same_v<K, MsgClientKilled>) {
          out.push_back(k.victim);
          out.push_back(k.killer);
        } else if constexpr (std::is_same_v<K, MsgClientScoreChanged> ||
                             std::is_same_v<K, MsgTeamScoreChanged>) {
          append_plain(out, k.score, k.total_score, k.id);
        } else if constexpr (std::is_same_v<K, MsgAddTeam>) {
          // The name sits between the id and the scores and is a Value, so the plain texts are
          // added in two steps around it.
          append_plain(out, k.id);
          out.push_back(k.name);
          append_plain(out, k.score, k.total_score);
        } else if constexpr (std::is_same_v<K, MsgLoadInfo>) {
          out.push_back(k.info);
        } else if constexpr (std::is_same_v<K, MsgLoadInfoDone>) {
        } else if constexpr (std::is_same_v<K, MsgConnectionError>) {
          out.push_back(k.error);
        } else if constexpr (std::is_same_v<K, MsgAdminForce>) {
          out.push_back(k.text);
        } else {
          static_assert(std::is_same_v<K, Other>);
          // Other has no fixed layout and hands back its stored list whole.
          out = k.args;
        }
      },
      body);
  return out;
}

// Matches the name exactly, including case, and gives nullopt for an unknown one. Missing
// arguments read as empty and surplus ones are ignored without an error, so a caller that must not
// lose any has to compare args() with its input, as parse_kind() does.
std::optional<MsgKind> MsgKind::from_args(std::string_view type_name,
                                          std::span<const Value> args) {
  const auto* found = std::find(std::begin(kMsgKindNames), std::end(kMsgKindNames), type_name);
  if (found == std::end(kMsgKindNames)) return std::nullopt;
  const ArgReader a(args);
  // The case numbers are positions in kMsgKindNames, so the table and this switch have to change
  // together.
  switch (found - std::begin(kMsgKindNames)) {
    case 0:
      return MsgKind(MsgClientJoin{a.value(0), a.text(1), a.text(2), a.text(3), a.text(4),
                                   a.text(5), a.text(6), a.text(7), a.text(8)});
    case 1:
      return MsgKind(MsgClientDrop{a.value(0), a.text(1)});
    case 2:
      return MsgKind(MsgClientKilled{a.value(0), a.value(1)});
    case 3:
      return MsgKind(MsgClientScoreChanged{a.text(0), a.text(1), a.text(2)});
    case 4:
      return MsgKind(MsgTeamScoreChanged{a.text(0), a.text(1), a.text(2)});
    case 5:
      return MsgKind(MsgAddTeam{a.text(0), a.value(1), a.text(2), a.text(3)});
    case 6:
      return MsgKind(MsgLoadInfo{a.value(0)});
    case 7:
      return MsgKind(MsgLoadInfoDone{});
    case 8:
      return MsgKind(MsgConnectionError{a.value(0)});
    default:
      return MsgKind(MsgAdminForce{a.value(0)});
  }
}

// Keeps two rules for every HudMsg: the kind is in range, with SoloGameOver taking the place of a
// value that is not, and a kind without text holds an empty one. text_ is worked out from kind_,
// so kind_ must be declared first in the class, as members are initialised in order of
// declaration.
HudMsg::HudMsg(Kind kind, std::string text)
    : kind_(static_cast<std::uint8_t>(kind) < kCount ? kind : Kind::SoloGameOver),
      text_(has_text(kind_) ? std::move(text) : std::string()) {}

// The constructor has put the kind in range, so the index needs no test here.
std::string_view HudMsg::name() const { return kHudNames[code()]; }

// Gives one text or none, in the form that decode() takes.
std::pair<std::string_view, std::vector<std::string>> HudMsg::encode() const {
  std::vector<std::string> texts;
  if (has_text(kind_)) texts.push_back(text_);
  return {name(), std::move(texts)};
}

// Only the first text is used, and the constructor drops it if the kind has none. An unknown name
// gives nullopt; a missing text is read as an empty one.
std::optional<HudMsg> HudMsg::decode(std::string_view name, std::span<const std::string> texts) {
  const auto* found = std::find(std::begin(kHudNames), std::end(kHudNames), name);
  if (found == std::end(kHudNames)) return std::nullopt;
  const auto kind = static_cast<Kind>(found - std::begin(kHudNames));
  return HudMsg(kind, texts.empty() ? std::string() : texts.front());
}

}  // namespace bv_gameplay::msg
