// The On-line page's Host tab: the form that sets up a game hosted on this machine (server name,
// password, port, mode, round, player limit, health packs, port forwarding and listing), its
// map rotation or bot cards, and the player's own tank and team. Host answers the whole setup.
#pragma once

#include <cstdint>
#include <optional>

#include "bv_menu/backend.hpp"
#include "bv_menu/menu.hpp"
#include "bv_menu/screens/gfx.hpp"

namespace bv_menu::screens::host {

// The longest server name and password typed here, in characters.
inline constexpr std::size_t kMaxNameChars = 24;
inline constexpr std::size_t kMaxPasswordChars = 16;

enum class HostOption : std::uint8_t { Mode, Minutes, MaxPlayers, Health, PlayerTank, PlayerTeam, Port };

// The tab in the page rect; answers Host with the setup when Host is pressed.
std::optional<MenuAction> host(gfx::Gfx& g, MenuState& state, backend::MenuBackend& backend, const gfx::Rect& page);

// One option row's selector over `rect`; a step changes the setup, clamped to the row's range.
void opt(gfx::Gfx& g, backend::MenuBackend& backend, backend::HostGame& setup, HostOption option, const gfx::Rect& rect);

// The setup used when neither the menu state nor the preferences hold one: the server values and
// the round as fresh settings give them (`host_defaults`), the first mission, default bots, and
// the game named after the current player.
backend::HostGame default_host(backend::MenuBackend& backend);

}  // namespace bv_menu::screens::host
