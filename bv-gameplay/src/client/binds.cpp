/*
 * Holds key bindings as maps of device, key and action, and converts them to and from text. The
 * RON path goes through the record tables and codecs below. The legacy script path goes line by
 * line through import_line, which ends in the same bind and unbind calls that a caller uses
 * directly. Maps are matched by name ignoring ASCII case and keys by their normal_key form, while
 * the stored spelling is kept. Overlaying a player's binds on a set already filled keeps the old
 * bindings that do not clash with them.
 */
#include "bv_gameplay/client/binds.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <tuple>

#include <fmt/format.h>

#include "bv_assets/data/load.hpp"
#include "bv_assets/data/record.hpp"
#include "bv_base/convert.hpp"
#include "bv_base/text.hpp"
#include "bv_base/utf8.hpp"
#include "bv_base/legacy.hpp"

namespace bv_gameplay::client::binds {

namespace {

// Indexed by the enumerator's value, here and in the two tables below: the codec turns a name into
// its position and back, so the order must follow the enum.
constexpr std::array<std::string_view, 2> kDeviceNames{"Keyboard", "Mouse"};
constexpr std::array<std::string_view, 5> kWhenNames{"Always", "Debug", "DebugOrDemo", "Mac",
                                                     "NotMac"};
// These names are what a binds file contains, so renaming one makes files that use the old name
// read that action as Unknown.
constexpr std::array<std::string_view, 43> kActionNames{
    "EscapeFromGame",     "MoveLeft",          "MoveRight",          "MoveForward",
    "MoveBackward",       "MoveUp",            "MoveDown",           "TurnLeft",
    "TurnRight",          "PanUp",             "PanDown",            "Yaw",
    "Pitch",              "Fire",              "ToggleFreeLook",     "ToggleFirstPerson",
    "ToggleCamera",       "Chat",              "TeamChat",           "PageMessagesUp",
    "PageMessagesDown",   "ResizeMessages",    "StartDemoRecording", "StopDemoRecording",
    "DropCameraAtPlayer", "DropPlayerAtCamera", "Spawn",             "CycleDebugRenderMode",
    "ToggleConsole",      "ToggleFullScreen",  "ToggleHelp",         "ToggleLogMode",
    "ToggleScriptTrace",  "DoProfile",         "CycleRenderMode",    "CycleTank",
    "TogglePlayerAi",     "Quit",              "Screenshot",         "VoteYes",
    "VoteNo",             "VoteMenu",          "Unknown"};
// Catches an action added to the enum without a name, or the reverse, but not two names swapped.
// kFunctionNames has no such check and must be kept in step by hand.
static_assert(kActionNames.size() == static_cast<std::size_t>(BindAction::Unknown) + 1);

// The legacy scripts' function names, in action order (Unknown has none).
constexpr std::array<std::string_view, 42> kFunctionNames{
    "escapeFromGame",     "moveleft",           "moveright",          "moveforward",
    "movebackward",       "moveup",             "movedown",           "turnLeft",
    "turnRight",          "panUp",              "panDown",            "yaw",
    "pitch",              "mouseFire",          "toggleFreeLook",     "toggleFirstPerson",
    "toggleCamera",       "toggleMessageHud",   "teamMessageHud",     "pageMessageHudUp",
    "pageMessageHudDown", "resizeMessageHud",   "startRecordingDemo", "stopRecordingDemo",
    "dropCameraAtPlayer", "dropPlayerAtCamera", "sendSpawnCommand",   "cycleDebugRenderMode",
    "toggleConsole",      "toggleFullScreen",   "toggleHelpGui",      "toggleLogMode",
    "toggleScriptTrace",  "doProfile",          "cycleBVRenderMode",  "cycleTank",
    "clientTogglePlayerAI", "bvQuit2",          "doScreenShot",       "voteYes",
    "voteNo",             "voteMenu"};

std::string_view trim(std::string_view text) { return bv_base::utf8::trim(text); }

// The function name with its numbered variant folded to the base name.
std::string fold_numbered(std::string name) {
  struct Variant {
    std::string_view base;
    std::string_view digits;
  };
  // The bases are lower case, since from_function lower-cases the name first. Each digit listed is
  // one accepted ending: "movebackward4" folds to "movebackward", while "moveleft4" stays as it is
  // and then matches no function.
  constexpr Variant variants[] = {{"moveleft", "23"},      {"moveright", "23"},
                                  {"moveforward", "23"},   {"movebackward", "234"},
                                  {"togglemessagehud", "234"}};
  for (const auto& v : variants) {
    // The length test allows exactly one character after the base, so "moveleft23" is not folded.
    if (name.size() == v.base.size() + 1 && name.starts_with(v.base) &&
        v.digits.find(name.back()) != std::string_view::npos) {
      name.pop_back();
      return name;
    }
  }
  // Both quit functions lead to the one Quit action, whose table entry is "bvQuit2".
  if (name == "bvquit") return "bvquit2";
  return name;
}

// The arguments of a script call: double quotes switch quoting and are dropped; outside quotes
// a comma ends an argument; inside quotes a backslash takes the next character as it is.
std::vector<std::string> script_arguments(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      args.emplace_back(trim(current));
      current.clear();
    } else if (quoted && c == '\\') {
      // A backslash that ends the text has nothing to take; the argument collected so far is still
      // added below.
      if (i + 1 >= text.size()) break;
      current += text[++i];
    } else {
      current += c;
    }
  }
  const std::string_view last = trim(current);
  // An empty last argument counts when a comma came before it, so `keyboard, "a", ""` gives three
  // arguments and import_line can see the empty function name. A wholly empty list gives none.
  if (!last.empty() || !args.empty()) args.emplace_back(last);
  return args;
}

// Drops a trailing device number before comparing, so "keyboard0" and "keyboard" both give
// Keyboard. A device of any other name gives none, and its line is reported as not imported.
std::optional<Device> script_device(std::string_view arg) {
  while (!arg.empty() && arg.back() >= '0' && arg.back() <= '9') arg.remove_suffix(1);
  if (bv_base::text::iequals(arg, "keyboard")) return Device::Keyboard;
  if (bv_base::text::iequals(arg, "mouse")) return Device::Mouse;
  return std::nullopt;
}

// Gives the two known maps one fixed spelling whatever the script's case, so "moveMap" is stored
// as "MoveMap"; other names pass through unchanged.
std::string script_map_name(std::string_view object) {
  for (std::string_view known : {"MoveMap", "GlobalActionMap"}) {
    if (bv_base::text::iequals(object, known)) return std::string(known);
  }
  return std::string(object);
}

// The function a "bindcmd" press command calls: "f();" and "f(1);" give "f".
std::string command_function(std::string_view command) {
  command = trim(command);
  while (!command.empty() && command.back() == ';') command.remove_suffix(1);
  command = trim(command);
  if (command.ends_with("()")) return std::string(command.substr(0, command.size() - 2));
  // Without a parenthesis find answers npos and the whole command is taken as the name.
  return std::string(command.substr(0, command.find('(')));
}

}  // namespace

// Maps a script function name to its action by its position in kFunctionNames. Unknown is never
// the answer, as the table stops one entry before it; a name not in the table gives none instead.
std::optional<BindAction> from_function(std::string_view name) {
  const std::string folded = fold_numbered(bv_base::text::ascii_lower(trim(name)));
  for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
    if (bv_base::text::iequals(folded, kFunctionNames[i])) return static_cast<BindAction>(i);
  }
  return std::nullopt;
}

// The form in which keys are compared: words split at white space, lower-cased in ASCII and joined
// by one space, so "  Ctrl   A " becomes "ctrl a". Blank text gives an empty string.
std::string normal_key(std::string_view key) {
  std::string out;
  std::string word;
  // Adds the space before a word and not after it, so leading, trailing and repeated white space
  // leave no trace.
  const auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out += bv_base::text::ascii_lower(word);
    word.clear();
  };
  for (std::size_t pos = 0; pos < key.size();) {
    const std::size_t begin = pos;
    if (bv_base::utf8::is_white_space(bv_base::utf8::next_char(key, pos))) {
      flush();
    } else {
      // Appends the bytes next_char stepped over, which keeps a multi-byte character whole.
      word.append(key.substr(begin, pos - begin));
    }
  }
  flush();
  return out;
}

}  // namespace bv_gameplay::client::binds

// --- RON form ------------------------------------------------------------------------------

namespace bv_assets::data {

template <>
struct RecordInfo<bv_gameplay::client::binds::Binding> {
  using R = bv_gameplay::client::binds::Binding;
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "Binding";
  static constexpr bool skip_unknown = true;
  static constexpr bool omit_when_empty = false;
  // The last three fields are not marked required because Codec<Binding>::write leaves them out at
  // their defaults.
  static constexpr auto fields() {
    return std::tuple{rec::field("device", &R::device, rec::required),
                      rec::field("key", &R::key, rec::required),
                      rec::field("action", &R::action, rec::required),
                      rec::field("when", &R::when), rec::field("scale", &R::scale),
                      rec::field("invert", &R::invert)};
  }
};

template <>
struct RecordInfo<bv_gameplay::client::binds::BindMap> {
  using R = bv_gameplay::client::binds::BindMap;
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "BindMap";
  static constexpr bool skip_unknown = true;
  static constexpr bool omit_when_empty = false;
  static constexpr auto fields() {
    return std::tuple{rec::field("name", &R::name, rec::required),
                      rec::field("binds", &R::binds, rec::required)};
  }
};

template <>
struct RecordInfo<bv_gameplay::client::binds::Binds> {
  using R = bv_gameplay::client::binds::Binds;
  static constexpr bool is_record = true;
  static constexpr std::string_view name = "Binds";
  static constexpr bool skip_unknown = true;
  static constexpr bool omit_when_empty = false;
  static constexpr auto fields() { return std::tuple{rec::field("maps", &R::maps, rec::required)}; }
};

}  // namespace bv_assets::data

namespace bv_assets::data::ron {

// The unit enums of the binds file, written by their case names.
template <class E>
struct EnumNames;

template <>
struct EnumNames<bv_gameplay::client::binds::Device> {
  static constexpr const auto& names = bv_gameplay::client::binds::kDeviceNames;
  static constexpr std::string_view what = "a device";
  static constexpr bool unknown_reads_as_last = false;
};

template <>
struct EnumNames<bv_gameplay::client::binds::When> {
  static constexpr const auto& names = bv_gameplay::client::binds::kWhenNames;
  static constexpr std::string_view what = "a condition";
  static constexpr bool unknown_reads_as_last = false;
};

// Any other action name reads as Unknown, the last case.
template <>
struct EnumNames<bv_gameplay::client::binds::BindAction> {
  static constexpr const auto& names = bv_gameplay::client::binds::kActionNames;
  static constexpr std::string_view what = "an action";
  static constexpr bool unknown_reads_as_last = true;
};

// Chosen for any enum that has an EnumNames specialization; for other types EnumNames is
// incomplete and this codec drops out. A new enum thus needs a name table and no codec of its own.
template <class E>
struct Codec<E, std::void_t<decltype(EnumNames<E>::names)>> {
  using Names = EnumNames<E>;
  static bool read(const Node& n, E& out, Reader& r) {
    if (n.kind != Kind::ident) return r.expected(n, fmt::format("the name of {}", Names::what));
    for (std::size_t i = 0; i < Names::names.size(); ++i) {
      if (Names::names[i] == n.name()) {
        out = static_cast<E>(i);
        return true;
      }
    }
    // For actions, a name this table lacks does not reject the whole file. The name itself is not
    // kept: writing the binding again gives "Unknown".
    if (Names::unknown_reads_as_last) {
      out = static_cast<E>(Names::names.size() - 1);
      return true;
    }
    return r.fail(n, fmt::format("unknown name `{}` of {}, expected one of `{}`", n.name(),
                                 Names::what, fmt::join(Names::names, "`, `")));
  }
  static void write(Writer& w, E v) { w.raw(Names::names[static_cast<std::size_t>(v)]); }
};

// Read by the record table; written by hand, since `when` is left out when Always and a scale
// is written as Some(..).
template <>
struct Codec<bv_gameplay::client::binds::Binding> {
  using B = bv_gameplay::client::binds::Binding;
  static bool read(const Node& n, B& out, Reader& r) {
    return data::detail::read_record(n, out, r, true);
  }
  static void write(Writer& w, const B& v) {
    if (w.options().record_names) w.raw("Binding");
    w.raw('(');
    // When push refuses, the record ends without its closing parenthesis, but pop is still called
    // to pair with it.
    if (!w.push()) return w.pop();
    const auto entry = [&w](std::string_view key) {
      w.newline();
      w.raw(key);
      w.raw(": ");
    };
    entry("device");
    Codec<bv_gameplay::client::binds::Device>::write(w, v.device);
    // Every entry brings its own trailing comma, so the optional ones below can be left out
    // without mending separators.
    w.raw(',');
    entry("key");
    w.string(v.key);
    w.raw(',');
    entry("action");
    Codec<bv_gameplay::client::binds::BindAction>::write(w, v.action);
    w.raw(',');
    if (v.when != bv_gameplay::client::binds::When::Always) {
      entry("when");
      Codec<bv_gameplay::client::binds::When>::write(w, v.when);
      w.raw(',');
    }
    if (v.scale) {
      entry("scale");
      w.raw("Some(");
      Codec<float>::write(w, *v.scale);
      w.raw("),");
    }
    if (v.invert) {
      entry("invert");
      w.raw("true,");
    }
    w.pop();
    w.newline();
    w.raw(')');
  }
};

}  // namespace bv_assets::data::ron

namespace bv_gameplay::client::binds {

namespace ron = bv_assets::data::ron;

tl::expected<Binds, std::string> Binds::parse(std::string_view text) {
  return ron::read<Binds>(text, ron::ReadOptions::strict());
}

// A read error is passed on as it is, while a parse error gets the path of the loaded file in
// front, since parse sees only the text.
tl::expected<Binds, std::string> Binds::load(const std::filesystem::path& path) {
  auto loaded = bv_assets::data::read_text(path);
  if (!loaded) return tl::unexpected(std::move(loaded.error()));
  auto binds = parse(loaded->text);
  if (!binds) return tl::unexpected(fmt::format("{}: {}", loaded->path.string(), binds.error()));
  return binds;
}

std::string Binds::to_ron() const {
  // The user-file form (four spaces, plain floats), without record names or extension lines.
  auto options = ron::WriteOptions::user_file();
  options.record_names = false;
  options.implicit_some_line = false;
  options.unwrap_variant_newtypes_line = false;
  auto text = ron::write(*this, options);
  // A failed write gives an empty string. A successful one ends in a newline, so the caller can
  // tell the two apart.
  if (!text) return {};
  *text += '\n';
  return std::move(*text);
}

// Finds the first map of that name, or appends an empty one. The reference points into `maps`, so
// it must not be kept across a call that may add another map.
BindMap& Binds::map_mut(std::string_view name) {
  for (auto& map : maps) {
    if (bv_base::text::iequals(map.name, name)) return map;
  }
  return maps.emplace_back(BindMap{std::string(name), {}});
}

void Binds::bind(std::string_view map, Binding binding) {
  // Clearing the key first keeps one binding per device and key in a map. Other keys bound to the
  // same action stay, so an action can have several keys.
  unbind(map, binding.device, binding.key);
  map_mut(map).binds.push_back(std::move(binding));
}

// Compares normalised keys, so the caller's spacing and case need not match the stored ones. A map
// that does not exist yet is created empty by map_mut.
void Binds::unbind(std::string_view map, Device device, std::string_view key) {
  const std::string wanted = normal_key(key);
  std::erase_if(map_mut(map).binds, [&](const Binding& b) {
    return b.device == device && normal_key(b.key) == wanted;
  });
}

// Merges map by map; maps the player does not have stay as they are. With W for MoveForward and S
// for MoveBackward here, and a player's E for MoveForward, the result is E and S: W goes because
// its action was rebound.
void Binds::overlay(Binds player) {
  for (auto& mine : player.maps) {
    BindMap& target = map_mut(mine.name);
    std::vector<std::string> keys;
    keys.reserve(mine.binds.size());
    // Normalised once per player binding, at the same index as in mine.binds, rather than again
    // for each comparison.
    for (const auto& u : mine.binds) keys.push_back(normal_key(u.key));
    const auto conflicts = [&](const Binding& d) {
      const std::string key = normal_key(d.key);
      for (std::size_t i = 0; i < mine.binds.size(); ++i) {
        const Binding& u = mine.binds[i];
        // Sharing either the action or the device and key is enough to drop the old binding.
        // `when` plays no part in the test.
        if (u.action == d.action || (u.device == d.device && keys[i] == key)) return true;
      }
      return false;
    };
    std::vector<Binding> kept;
    for (auto& d : target.binds) {
      if (!conflicts(d)) kept.push_back(std::move(d));
    }
    target.name = std::move(mine.name);
    // Must come after the filtering above, because conflicts still reads mine.binds. The player's
    // bindings end up ahead of the kept ones.
    target.binds = std::move(mine.binds);
    std::move(kept.begin(), kept.end(), std::back_inserter(target.binds));
  }
}

// Applies the script's lines in order, so a later line for the same key replaces an earlier one.
// Blank and comment lines are skipped; other lines that cannot be used are returned trimmed, and
// do not undo those already applied.
std::vector<std::string> Binds::import_config_cs(std::string_view script) {
  std::vector<std::string> not_imported;
  std::size_t start = 0;
  while (start <= script.size()) {
    auto end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(start, end - start);
    // On the last line end is the script's size, so this steps past it and ends the loop.
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.starts_with("//")) continue;
    if (!import_line(line)) not_imported.emplace_back(line);
  }
  return not_imported;
}

bool Binds::import_line(std::string_view line) {
  const auto dot = line.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view object = trim(line.substr(0, dot));
  const auto open = line.find('(', dot + 1);
  // Takes the last parenthesis, since a command argument such as "escapeFromGame();" has its own
  // inside the call.
  const auto close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return false;
  }
  const std::string method = bv_base::text::ascii_lower(trim(line.substr(dot + 1, open - dot - 1)));
  const auto args = script_arguments(line.substr(open + 1, close - open - 1));
  // Three arguments are the least either form needs: device, key, and a function or press command.
  // The accesses to args[0] to args[2] below rely on it.
  if ((method != "bind" && method != "bindcmd") || args.size() < 3) return false;
  const auto device = script_device(args[0]);
  if (!device) return false;
  const std::string map = script_map_name(object);

  if (method == "bindcmd") {
    // Only the press command decides the action; a release command in a later argument is ignored.
    const auto action = from_function(command_function(args[2]));
    if (!action) return false;
    bind(map, Binding{*device, args[1], *action, When::Always, std::nullopt, false});
    return true;
  }
  // Binding a key to an empty function name is the script's way to clear it, so the line counts as
  // imported.
  if (args.back().empty()) {
    unbind(map, *device, args[1]);
    return true;
  }
  const auto action = from_function(args.back());
  if (!action) return false;
  Binding binding{*device, args[1], *action, When::Always, std::nullopt, false};
  // With exactly three arguments args[2] is the function name itself, so there are no modifier
  // letters to read.
  if (args.size() > 3) {
    // Modifier letters, then their values up to the function name.
    std::size_t next = 3;
    // Index of the function name, which no letter may take as its value. For `mouse, xaxis, "DS",
    // "-2 2", 0.5, yaw` it is 5: d passes over args[3], s takes args[4], and the scale is 0.5.
    const std::size_t values_end = args.size() - 1;
    for (const char letter : bv_base::text::ascii_lower(args[2])) {
      if (letter == 'd') {
        // The value of d is not stored, but it must be stepped over or a following s would read it
        // as the scale.
        if (next < values_end) ++next;
      } else if (letter == 'i') {
        binding.invert = true;
      } else if (letter == 's') {
        if (next < values_end) {
          binding.scale = bv_base::convert::to_f32(bv_base::legacy::atof(args[next++]));
        } else {
          // An s with no value left, as in `mouse, xaxis, s, yaw`, leaves the binding without a
          // scale.
          binding.scale.reset();
        }
      }
    }
  }
  bind(map, std::move(binding));
  return true;
}

}  // namespace bv_gameplay::client::binds
