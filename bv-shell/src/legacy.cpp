/*
 * Turns the game's old script files into the current settings and bans. A script is cut into
 * lines, and each line that assigns a known kind of variable becomes a new-style key with a typed
 * value. Keys come from fixed tables first and from a general naming rule last, so the order of
 * the lookups decides the result. Preferences are then merged from the client and server scripts,
 * with one missing value worked out from another. Ban lines are handled apart: their calls are
 * taken to pieces and handed to BanList::add.
 */
#include "bv_shell/legacy.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <bv_base/convert.hpp>
#include <bv_base/text.hpp>
#include <bv_base/utf8.hpp>
#include <bv_base/legacy.hpp>

#include "bv_shell/banlist.hpp"
#include "plain_number.hpp"

namespace bv_shell::legacy {

using vars::VarFile;
using vars::VarValue;

namespace {

// Every old variable name the program knows, spelled as the old scripts wrote it. A name is
// matched in any letter case, and its key comes from this spelling (the general rule's word
// splitting depends on letter case, so "$PREF::VIDEO::MAXFPS" still gives "video.max_fps").
constexpr std::array<std::string_view, 115> kNames = {
    "$pref::Audio::channelVolume2",
    "$pref::Audio::channelVolume4",
    "$pref::Audio::driver",
    "$pref::Audio::environmentEnabled",
    "$pref::Audio::forceMaxDistanceUpdate",
    "$pref::Audio::masterVolume",
    "$pref::ChatHudLength",
    "$pref::Client::parentalLock",
    "$pref::Demo::neverShowMarquee",
    "$pref::Graphics::aoStrength",
    "$pref::Graphics::bloom",
    "$pref::Graphics::dynamicLights",
    "$pref::Graphics::dynamicLightStrength",
    "$pref::Graphics::glassJar",
    "$pref::Graphics::hdr",
    "$pref::Graphics::normalMaps",
    "$pref::Graphics::normalStrength",
    "$pref::Graphics::shadows",
    "$pref::Graphics::showFps",
    "$pref::Graphics::ssao",
    "$pref::Host::Minutes",
    "$pref::Host::Mission",
    "$pref::Host::Mode",
    "$pref::Hud::scale",
    "$pref::HudMessageLogSize",
    "$pref::Input::aimMode",
    "$pref::Input::invertMouse",
    "$pref::Input::JoystickEnabled",
    "$pref::Input::KeyboardEnabled",
    "$pref::Input::KeyboardTurnSpeed",
    "$pref::Input::LinkMouseSensitivity",
    "$pref::Input::MouseEnabled",
    "$pref::Input::mouseScale",
    "$pref::Input::mouseSensitivity",
    "$pref::Input::reverseSteering",
    "$pref::Interior::lockArrays",
    "$pref::Master0",
    "$Pref::Net::LagThreshold",
    "$pref::Net::MasterServer",
    "$pref::Net::PortMapping",
    "$pref::Net::RecentServers",
    "$pref::OpenGL::anisotropy",
    "$pref::OpenGL::disableARBTextureCompression",
    "$pref::OpenGL::disableEXTCompiledVertexArray",
    "$pref::OpenGL::disableSubImage",
    "$pref::OpenGL::force16BitTexture",
    "$pref::OpenGL::forcePalettedTexture",
    "$pref::OpenGL::gammaCorrection",
    "$pref::OpenGL::maxHardwareLights",
    "$pref::OpenGL::maxTextureDim",
    "$pref::OpenGL::mipReduction",
    "$pref::OpenGL::noDrawArraysAlpha",
    "$pref::OpenGL::noEnvColor",
    "$pref::OpenGL::skyMipReduction",
    "$pref::Particle::detailAdjust",
    "$pref::playCount",
    "$pref::player::lastServerMessage",
    "$pref::Player::Name",
    "$pref::Player::tankSelection",
    "$pref::Player::team",
    "$pref::Player::unlockBabyBoss",
    "$pref::sceneLighting::cacheLighting",
    "$pref::sceneLighting::cacheSize",
    "$pref::sceneLighting::purgeMethod",
    "$pref::sceneLighting::terrainGenerateLevel",
    "$Pref::Server::BanTime",
    "$Pref::Server::ConnectionError",
    "$Pref::Server::DisplayOnMaster",
    "$Pref::Server::FloodProtectionEnabled",
    "$Pref::Server::KickBanTime",
    "$Pref::Server::LagCompensation",
    "$pref::Server::MaxBots",
    "$Pref::Server::MaxChatLen",
    "$Pref::Server::MaxPlayers",
    "$Pref::Server::MinHealthPacks",
    "$Pref::Server::Name",
    "$Pref::Server::Password",
    "$Pref::Server::Port",
    "$pref::Server::ReplaceBots",
    "$pref::shell::fadeTime",
    "$pref::shell::transDelay",
    "$pref::Tank::autoTurn",
    "$pref::Terrain::dynamicLights",
    "$pref::Terrain::screenError",
    "$pref::Terrain::texDetail",
    "$pref::Terrain::useSmall",
    "$pref::TS::detailAdjust",
    "$pref::TS::fogTexture",
    "$pref::TS::ShadowDetail",
    "$pref::TS::skipFirstFog",
    "$pref::TS::skipRenderDLs",
    "$pref::Unix::OpenALFrequency",
    "$pref::Video::allowD3D",
    "$pref::Video::allowOpenGL",
    "$pref::Video::appliedPref",
    "$pref::Video::clipHigh",
    "$pref::Video::deleteContext",
    "$pref::Video::detailLevel",
    "$pref::Video::disableVerticalSync",
    "$pref::Video::displayDevice",
    "$pref::Video::fullScreen",
    "$pref::Video::maxFps",
    "$pref::Video::monitorNum",
    "$pref::Video::only16",
    "$pref::Video::preferOpenGL",
    "$pref::Video::profiledRenderer",
    "$pref::Video::profiledVendor",
    "$pref::Video::profileVersion",
    "$pref::Video::renderScale",
    "$pref::Video::resolution",
    "$pref::Video::SafeModeOn",
    "$pref::Video::shellResolution",
    "$pref::Video::simResolution",
    "$pref::Video::windowMode",
    "$pref::visibleDistanceMod",
};

// Names of the table whose keys the general rule does not give.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kRenamed = {{
    {"$pref::Audio::channelVolume2", "audio.sound_volume"},
    {"$pref::Audio::channelVolume4", "audio.music_volume"},
    {"$pref::ChatHudLength", "hud.chat_length"},
    {"$pref::Client::parentalLock", "player.parental_lock"},
    {"$pref::Hud::scale", "graphics.hud_scale"},
    {"$pref::HudMessageLogSize", "hud.message_log_size"},
    {"$pref::Master0", "net.master0"},
    {"$pref::OpenGL::anisotropy", "video.anisotropy"},
    {"$pref::OpenGL::force16BitTexture", "opengl.force_16bit_texture"},
    {"$pref::playCount", "player.play_count"},
    {"$pref::Player::tankSelection", "player.tank"},
    {"$pref::Tank::autoTurn", "input.auto_turn"},
    {"$pref::TS::skipRenderDLs", "shapes.skip_render_dls"},
    {"$pref::Unix::OpenALFrequency", "unix.openal_frequency"},
    {"$pref::Video::allowD3D", "video.allow_d3d"},
    {"$pref::Video::allowOpenGL", "video.allow_opengl"},
    {"$pref::Video::preferOpenGL", "video.prefer_opengl"},
    {"$pref::visibleDistanceMod", "video.visible_distance_mod"},
}};

// Old section names and the key section each becomes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kSections = {{
    {"player", "player"},     {"video", "video"},   {"graphics", "graphics"},
    {"audio", "audio"},       {"input", "input"},   {"host", "host"},
    {"net", "net"},           {"server", "server"}, {"opengl", "opengl"},
    {"ts", "shapes"},         {"terrain", "terrain"}, {"scenelighting", "lighting"},
    {"shell", "shell"},       {"demo", "demo"},     {"unix", "unix"},
    {"tank", "tank"},         {"particle", "particle"}, {"interior", "interior"},
    {"hud", "hud"},           {"client", "client"},
}};

// Families whose rest is kept as it is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kFamilies = {{
    {"$playerList::", "players."},
    {"$solohi::", "hiscores."},
    {"$bvProgress::", "progress."},
}};

// Numbered names: the prefix followed by digits only. "BotName" and "BotTeam" come before "Bot".
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNumbered = {{
    {"$pref::Server::BotName", "server.bot_name."},
    {"$pref::Server::BotTeam", "server.bot_team."},
    {"$pref::Server::Bot", "server.bot."},
    {"$pref::Audio::channelVolume", "audio.channel_volume."},
}};

// Plain ASCII ranges, independent of the locale; bytes of multi-byte UTF-8 characters belong to
// none of them.
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// False for an empty text, so a numbered prefix with nothing after it is no numbered name.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// An empty word is refused, which lets general_key reject names with a stray "::".
bool is_word(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return is_lower(c) || is_upper(c) || is_digit(c) || c == '_';
  });
}

// "$pref::Section::wordOne::wordTwo" -> "section.word_one_word_two".
std::optional<std::string> general_key(std::string_view name) {
  // The prefix is matched in any letter case, as old names use both "$pref::" and "$Pref::". A
  // name without it has no general key.
  const auto rest = strip_ci(name, "$pref::");
  if (!rest) return std::nullopt;
  std::vector<std::string_view> words;
  std::string_view text = *rest;
  for (;;) {
    const auto sep = text.find("::");
    // With no separator left, sep is npos and substr yields the whole remainder as the last word.
    words.push_back(text.substr(0, sep));
    if (sep == std::string_view::npos) break;
    text.remove_prefix(sep + 2);
  }
  if (!std::all_of(words.begin(), words.end(), is_word)) return std::nullopt;
  // A lone word has no section: "$pref::fooBar" becomes "misc.foo_bar".
  if (words.size() == 1) return "misc." + snake(words[0]);

  std::string joined;
  // Starts at 1 because words[0] is the section, which is looked up on its own below.
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (i > 1) joined += '_';
    joined += snake(words[i]);
  }
  for (const auto& [section, key_section] : kSections) {
    if (bv_base::text::iequals(words[0], section)) {
      // The new section may differ from the old: "$pref::TS::fogTexture" becomes
      // "shapes.fog_texture".
      return std::string(key_section) + "." + joined;
    }
  }
  // An unknown section is kept as part of the key, so "$pref::Foo::barBaz" gives
  // "misc.foo_bar_baz".
  return "misc." + snake(words[0]) + "_" + joined;
}

// The content of a quoted value (the text after the opening quote): up to the first quote
// that no backslash escapes, or all of it when no quote closes it.
std::string_view quoted_content(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so \" does not end the value. The backslashes stay in
      // the result, for value_of to collapse. A backslash at the very end just ends the loop.
      ++i;
    } else if (text[i] == '"') {
      return text.substr(0, i);
    }
  }
  return text;
}

// Number characters only, with at most one point: "1e3", "-.5" and "+" read as floats, a
// version text such as "1.0.2" stays a text.
bool float_chars(std::string_view text) {
  return std::count(text.begin(), text.end(), '.') <= 1 && std::all_of(text.begin(), text.end(), [](char c) {
    return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
  });
}

// Quotes decide the type first: "1" in quotes is a string, a bare 1; an Int, and a bare word such
// as true; a string. What follows the closing quote is dropped.
VarValue value_of(std::string_view text) {
  if (text.starts_with('"')) {
    return VarValue::Str(vars::collapse_escape(quoted_content(text.substr(1))));
  }
  while (text.ends_with(';')) text.remove_suffix(1);
  // Trimmed again because white space may stand before the semicolon, as in "5 ;".
  text = bv_base::utf8::trim(text);
  if (text.empty()) return VarValue::Str({});
  // Must come before the float test, whose characters include the digits. A whole number too large
  // for 32 bits, such as 3000000000, falls through and is kept as a Float.
  if (const auto i = detail::plain_int<std::int32_t>(text, true)) return VarValue::Int(*i);
  if (float_chars(text)) {
    return VarValue::Float(bv_base::convert::to_f32(bv_base::legacy::atof(text)));
  }
  return VarValue::Str(std::string(text));
}

}  // namespace

// The views point into text, which must outlive them. "a\r\nb" gives "a" and "b"; a final newline
// adds no empty line, and an empty text gives no lines.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A carriage return goes only as part of a line ending; on a last line without a newline it
    // stays.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// The result is a view into text and may be empty when text is just the prefix. It is distinct
// from nullopt, so callers that need a remainder check for it.
std::optional<std::string_view> strip_ci(std::string_view text, std::string_view prefix) {
  if (!bv_base::text::istarts_with(text, prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// Splits at capitals and lowers them: "maxFps" gives "max_fps". In a run of capitals only the last
// one, when a small letter follows, starts a word, so "disableARBTextureCompression" gives
// "disable_arb_texture_compression". A digit starts no word but a capital after it does, which
// turns "allowD3D" into "allow_d3_d"; kRenamed holds names where this split is not wanted.
std::string snake(std::string_view word) {
  std::string out;
  out.reserve(word.size() + 4);
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (i > 0 && is_upper(c)) {
      const char before = word[i - 1];
      const bool next_lower = i + 1 < word.size() && is_lower(word[i + 1]);
      if (is_lower(before) || is_digit(before) || (is_upper(before) && next_lower)) out += '_';
    }
    out += bv_base::text::ascii_lower(c);
  }
  return out;
}

// The table comes before the numbered names for a reason: channelVolume2 and channelVolume4 have
// keys of their own, while channelVolume3 goes on to become "audio.channel_volume.3".
std::optional<std::string> key(std::string_view name) {
  for (const auto listed : kNames) {
    if (!bv_base::text::iequals(name, listed)) continue;
    for (const auto& [renamed, renamed_key] : kRenamed) {
      // This comparison is exact, so a name in kRenamed must be spelled just as in kNames, or its
      // special key is never used.
      if (listed == renamed) return std::string(renamed_key);
    }
    // Passes the listed spelling, not the caller's, since snake splits words by letter case.
    return general_key(listed);
  }
  for (const auto& [prefix, key_prefix] : kFamilies) {
    // The remainder keeps its letter case: "$solohi::name0" gives "hiscores.name0", the key
    // HiScores::from_legacy asks for.
    if (const auto rest = strip_ci(name, prefix); rest && !rest->empty()) {
      return std::string(key_prefix) + std::string(*rest);
    }
  }
  for (const auto& [prefix, key_prefix] : kNumbered) {
    if (const auto rest = strip_ci(name, prefix); rest && all_digits(*rest)) {
      return std::string(key_prefix) + std::string(*rest);
    }
  }
  // An unlisted name has no reference spelling, so here the letter case of the script shapes the
  // key.
  return general_key(name);
}

// Lines that are not assignments to a "$" variable, or whose name yields no key, are passed over
// without an error. The rest are set in script order.
VarFile parse(std::string_view script) {
  VarFile out;
  for (const auto raw : lines(script)) {
    const std::string_view line = bv_base::utf8::trim(raw);
    if (!line.starts_with('$')) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The first "=" ends the name, so a value may contain more of them. The line starts with "$",
    // hence eq is at least 1 and eq - 1 cannot wrap. The "$" is left out here so that white space
    // after it can be trimmed, and is put back for key.
    const std::string_view name = bv_base::utf8::trim(line.substr(1, eq - 1));
    const auto k = key("$" + std::string(name));
    if (!k) continue;
    out.set_value(*k, value_of(bv_base::utf8::trim(line.substr(eq + 1))));
  }
  return out;
}

VarFile import_prefs(std::string_view client, std::string_view server) {
  VarFile merged = parse(client);
  const VarFile server_vars = parse(server);
  // Server values are set after the client's, so for a key in both scripts the server's is written
  // last.
  for (const auto& [k, value] : server_vars.entries()) merged.set_value(k, value);

  // The old game derived the mouse sensitivity from the linked one; keep what the player had.
  if (const auto* link = merged.find("input.link_mouse_sensitivity");
      link && !merged.find("input.mouse_sensitivity")) {
    const double v = link->number();
    const double clamped = v >= 0.0 ? std::min(v, 1.0) : 0.0;  // NaN reads as 0 too
    merged.set_value("input.mouse_sensitivity",
                     VarValue::Str(bv_base::legacy::f32_str(clamped * 0.75 + 0.25)));
  }
  return merged;
}

void import_banlist(banlist::BanList& list, std::string_view script) {
  constexpr std::string_view kCall = "BanList::addAbsolute(";
  for (const auto raw : lines(script)) {
    const std::string_view line = bv_base::utf8::trim(raw);
    // The length test guarantees room for both the call and the closing ");", which the
    // subtraction below depends on.
    if (line.size() < kCall.size() + 2 || !line.starts_with(kCall) || !line.ends_with(");")) {
      continue;
    }
    std::string_view args = line.substr(kCall.size(), line.size() - kCall.size() - 2);
    std::vector<std::string_view> pieces;
    for (;;) {
      const auto comma = args.find(',');
      pieces.push_back(bv_base::utf8::trim(args.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      args.remove_prefix(comma + 1);
    }
    // Commas are cut without regard to quotes, so a quoted comma makes a fourth piece and the line
    // is skipped.
    if (pieces.size() != 3) continue;
    const auto until = detail::plain_int<std::int64_t>(pieces[2], true);
    if (!until) continue;

    std::string_view guid = pieces[0];
    while (guid.starts_with('"')) guid.remove_prefix(1);
    while (guid.ends_with('"')) guid.remove_suffix(1);
    // BanList::add replaces a ban with the same guid and IP, so the later of two such lines wins.
    list.add({std::string(guid), banlist::ip_of(pieces[1]), *until});
  }
}

}  // namespace bv_shell::legacy
