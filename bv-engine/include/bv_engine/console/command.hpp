// The dedicated server's console commands: one typed line turned into a command. Besides a
// command word and its arguments, a line may be a setting assignment ("server.max_players =
// 12;") or the call form of the network test hook ("simLag(5, 200);").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "bv_shell/vars.hpp"

namespace bv_engine::console {

namespace cmd {
struct Help {};
struct Status {};
struct Quit {};
struct Say { std::string text; };
struct Kick { std::string player; };
struct Ban { std::string player; };
struct Map { std::optional<std::string> mission; };
// None: show the rotation; else the verb ("set", "add", "remove") and its missions.
struct Rotation { std::optional<std::pair<std::string, std::vector<std::string>>> change; };
struct RotationRandom { bool on = false; };
struct Next {};
struct Set { std::string key; bv_shell::vars::VarValue value; };
struct Get { std::string key; };
struct SimLag { std::string loss; std::string lag; };
struct Echo { std::string text; };
// A usage or parse error: the reply.
struct Error { std::string message; };
}  // namespace cmd

using Command = std::variant<cmd::Help, cmd::Status, cmd::Quit, cmd::Say, cmd::Kick, cmd::Ban,
                             cmd::Map, cmd::Rotation, cmd::RotationRandom, cmd::Next, cmd::Set,
                             cmd::Get, cmd::SimLag, cmd::Echo, cmd::Error>;

// The command of one line; none for a line of blanks.
std::optional<Command> parse(std::string_view line);

// The preference key as typed when its section is known and it holds only letters, digits,
// '.', '_' and '*'; else the message naming the sections.
[[nodiscard]] tl::expected<std::string, std::string> pref_name(std::string_view text);

// A quoted text (escapes undone), a 32-bit integer, a float, or else the text as typed.
bv_shell::vars::VarValue value_of(std::string_view text);

}  // namespace bv_engine::console
