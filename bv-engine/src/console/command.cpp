/*
 * Parses a console line into a Command value and runs nothing itself. The function parse first
 * tries a dotted assignment, then the call form simLag(LOSS, LAG), then commands chosen by their
 * first word. Bad input comes back as cmd::Error with a usage text or an explanation. Setting
 * names pass through pref_name and values through value_of, so "hud.x = 3" and "set hud.x 3" give
 * the same Set.
 */
#include "bv_engine/console/command.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"
#include "bv_base/words.hpp"

namespace bv_engine::console {
namespace {

using bv_base::text::ascii_lower;
using bv_base::text::is_space;
using bv_base::text::split_words;
using bv_base::text::trim;
using bv_shell::vars::VarValue;

// The size must match the number of names. Too large a size would leave empty entries, and an
// empty entry would make a key without a section, such as ".x", count as known.
constexpr std::array<std::string_view, 23> kSections = {
    "player", "video",   "graphics", "audio",    "input", "host",   "net",       "server",
    "opengl", "shapes",  "terrain",  "lighting", "shell", "demo",   "unix",      "tank",
    "particle", "interior", "hud",   "client",   "game_data", "mods", "misc"};

constexpr std::string_view kRotationUsage =
    "usage: rotation | rotation set MISSION... | rotation add MISSION | rotation remove MISSION | "
    "rotation random on|off";

std::string_view strip_trailing(std::string_view text, char c) {
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

// The text split at its first white-space character: the word and the trimmed rest.
std::pair<std::string_view, std::string_view> first_word(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !is_space(text[i])) ++i;
  return {text.substr(0, i), trim(text.substr(i))};
}

bool has_space(std::string_view text) {
  for (const char c : text)
    if (is_space(c)) return true;
  return false;
}

Command rotation(std::string_view rest) {
  const auto words = split_words(rest);
  // A bare "rotation" yields an empty Rotation, which carries no verb and no missions.
  if (words.empty()) return cmd::Rotation{};
  // Handled before the other verbs because it takes a flag instead of missions and has its own
  // usage text.
  if (bv_base::text::iequals(words[0], "random")) {
    if (words.size() == 2) {
      const std::string flag = ascii_lower(words[1]);
      if (flag == "1" || flag == "on") return cmd::RotationRandom{true};
      if (flag == "0" || flag == "off") return cmd::RotationRandom{false};
    }
    return cmd::Error{"usage: rotation random on|off"};
  }
  const std::string verb = ascii_lower(words[0]);
  if ((verb == "set" || verb == "add" || verb == "remove") && words.size() >= 2)
    return cmd::Rotation{std::pair(verb, std::vector<std::string>(words.begin() + 1, words.end()))};
  return cmd::Error{std::string(kRotationUsage)};
}

}  // namespace

// Checks only the section and the characters, so an unknown field in a known section passes. The
// key is returned trimmed but with its letter case as typed.
tl::expected<std::string, std::string> pref_name(std::string_view text) {
  const std::string_view key = trim(text);
  std::string_view section = key;
  // The star goes first and the cut at the dot second: "video.*" becomes "video." and then
  // "video". A key without a dot is taken whole as the section.
  if (!section.empty() && section.back() == '*') section.remove_suffix(1);
  section = section.substr(0, section.find('.'));
  bool known = false;
  for (const auto name : kSections) known = known || bv_base::text::iequals(section, name);
  bool chars_ok = true;
  for (const char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '*';
    chars_ok = chars_ok && ok;
  }
  if (known && chars_ok) return std::string(key);
  return tl::unexpected(fmt::format(
      "{} is not a setting (settings are section.field, sections: {}; `get video.*` lists a "
      "section)",
      bv_base::text::quoted(key), fmt::join(kSections, ", ")));
}

// Tries the forms from strictest to loosest: quoted string, 32-bit integer, float, plain string.
// Thus 12 becomes an Int, 1.5 a Float, 12abc a Str, and "12" in quotes stays a Str. An integer too
// large for 32 bits, such as 3000000000, falls through to Float.
VarValue value_of(std::string_view text) {
  text = trim(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return VarValue::Str(bv_shell::vars::collapse_escape(text.substr(1, text.size() - 2)));
  {
    std::string_view digits = text;
    // std::from_chars does not accept a leading plus, so it is removed here. The sign_ok test then
    // keeps "+-5" from passing as -5.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    const bool sign_ok = digits.empty() || digits.front() != '-' || text.front() != '+';
    // The whole text must be consumed, otherwise "12abc" would be read as 12.
    if (!digits.empty() && ec == std::errc{} && ptr == digits.data() + digits.size() && sign_ok)
      return VarValue::Int(value);
  }
  {
    std::string_view number = text;
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    float value = 0;
    // This parse only decides whether the text is a number; the stored value comes from the legacy
    // conversion of the full text.
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    const bool sign_ok = number.empty() || number.front() != '-' || text.front() != '+';
    if (!number.empty() && ec == std::errc{} && ptr == number.data() + number.size() && sign_ok)
      return VarValue::Float(bv_base::legacy::atof_f32(text));
  }
  return VarValue::Str(std::string(text));
}

std::optional<Command> parse(std::string_view raw) {
  const std::string_view line = trim(raw);
  if (line.empty()) return std::nullopt;

  // A setting assignment: a dotted key without blanks before the first '='.
  const std::string_view stripped = strip_trailing(line, ';');
  if (const auto eq = stripped.find('='); eq != std::string_view::npos) {
    const std::string_view key = trim(stripped.substr(0, eq));
    // The dot and the absence of blanks keep other commands out: "say v1.2=x" has the key "say
    // v1.2", which contains a blank, so it goes on to the say command.
    if (key.find('.') != std::string_view::npos && !has_space(key)) {
      auto name = pref_name(key);
      if (!name) return cmd::Error{name.error()};
      return cmd::Set{std::move(*name), value_of(stripped.substr(eq + 1))};
    }
  }

  const auto [raw_word, rest] = first_word(line);
  const std::string word = ascii_lower(raw_word);
  // For "simLag(0.1, 50);" the first word is only "simlag(0.1,", so the arguments are cut from the
  // whole line. Stripping the semicolon and then the bracket leaves "0.1, 50", which splits into
  // "0.1" and "50".
  if (word.size() >= 7 && word.starts_with("simlag(")) {
    std::string_view args = line.substr(line.find('(') + 1);
    args = strip_trailing(strip_trailing(args, ';'), ')');
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
      const auto comma = args.find(',', start);
      // At the last piece comma is npos; the oversized count is clamped by substr to the end of
      // the text.
      pieces.push_back(trim(args.substr(start, comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (pieces.size() != 2) return cmd::Error{"usage: simLag LOSS LAG"};
    return cmd::SimLag{std::string(pieces[0]), std::string(pieces[1])};
  }

  const std::string text(rest);
  if (word == "?" || word == "help") return cmd::Help{};
  if (word == "status" || word == "players") return cmd::Status{};
  // Quit must stand alone, so "quit now" is reported as an unknown command instead of ending the
  // program.
  if ((word == "quit" || word == "exit") && rest.empty()) return cmd::Quit{};
  if (word == "next" && rest.empty()) return cmd::Next{};
  if (word == "say") return rest.empty() ? Command(cmd::Error{"usage: say TEXT"}) : cmd::Say{text};
  if (word == "kick")
    return rest.empty() ? Command(cmd::Error{"usage: kick PLAYER"}) : cmd::Kick{text};
  if (word == "ban") return rest.empty() ? Command(cmd::Error{"usage: ban PLAYER"}) : cmd::Ban{text};
  if (word == "map")
    return cmd::Map{rest.empty() ? std::nullopt : std::optional<std::string>(text)};
  if (word == "echo") return cmd::Echo{text};
  if (word == "set") {
    const auto words = split_words(rest);
    // The rest is already trimmed, so white space inside it proves that something follows the key.
    if (!words.empty() && has_space(rest)) {
      auto name = pref_name(words[0]);
      if (!name) return cmd::Error{name.error()};
      // The value is taken from the raw rest, not from the split words, so blanks inside it
      // survive: "set hud.x a  b" stores "a  b" with both blanks.
      return cmd::Set{std::move(*name), value_of(first_word(rest).second)};
    }
    return cmd::Error{"usage: set KEY VALUE"};
  }
  if (word == "get") {
    auto name = pref_name(rest);
    if (name) return cmd::Get{std::move(*name)};
    // An empty key also fails in pref_name, but here it gets the shorter usage text.
    return cmd::Error{rest.empty() ? std::string("usage: get KEY") : name.error()};
  }
  if (word == "simlag") {
    const auto words = split_words(rest);
    if (words.size() != 2) return cmd::Error{"usage: simLag LOSS LAG"};
    return cmd::SimLag{words[0], words[1]};
  }
  if (word == "rotation") return rotation(rest);
  return cmd::Error{fmt::format("unknown command {} (help lists them)", bv_base::text::quoted(word))};
}

}  // namespace bv_engine::console
