// Reading the old game's script files (preferences, players, high scores, progress, bans) once,
// into the program's own structures.
//
// The scripts are read for their assignments only; nothing in them is ever run. A line
// "$pref::Player::Name = "Bait";" becomes the key "player.name" with that text. The reading is
// forgiving: a line it does not understand is skipped without a message.
//
// Script texts are UTF-8 here; callers convert the ISO 8859-1 files at the edge.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_shell/vars.hpp"

namespace bv_shell::banlist {
struct BanList;
}

namespace bv_shell::legacy {

// The lines of a script: split at line feeds, a carriage return before a line feed dropped, a
// last line without a line feed kept.
std::vector<std::string_view> lines(std::string_view text);

// The rest of `text` after `prefix` when the text starts with it in any ASCII letter case.
std::optional<std::string_view> strip_ci(std::string_view text, std::string_view prefix);

// A word in lower case with "_" between its parts: "maxFps" -> "max_fps",
// "disableARBTextureCompression" -> "disable_arb_texture_compression", "only16" -> "only16".
std::string snake(std::string_view word);

// The dotted key of an old variable name (with its "$"): the name table first (any letter
// case), then the families "$playerList::", "$solohi::", "$bvProgress::", the numbered bot and
// channel-volume names, then the general "$pref::Section::word" rule. Nothing for other names.
std::optional<std::string> key(std::string_view name);

// Every assignment of a script whose name has a key, in order; a later assignment to a key
// replaces the earlier value in place. Quoted values are texts with their escapes resolved;
// unquoted ones are integers, floats or texts as they stand.
vars::VarFile parse(std::string_view script);

// The client and the server preference scripts (each empty when missing) merged into one file,
// the server's values over the client's; a missing mouse sensitivity is derived from the linked
// one.
vars::VarFile import_prefs(std::string_view client, std::string_view server);

// Adds the bans of a ban-list script, lines of the exact form
// `BanList::addAbsolute("guid", "IP:1.2.3.4:28000", 1700000000);`, through BanList::add.
void import_banlist(banlist::BanList& list, std::string_view script);

}  // namespace bv_shell::legacy
