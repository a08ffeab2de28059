// Texts that missions and the rules server hand the engine: transform texts (the rules'
// seven numbers, a mission object's position, rotation and scale), binding texts of action
// names, team names, solo level kinds and the dedicated server's game modes. The input is split
// at its first 0x01 byte into two texts (a position and a rotation where two are needed).
//
// Checked: a transform with fewer than seven numbers has no rotation, and with seven ordinary
// numbers (finite, at most 10000, an axis not shorter than 0.01) a rotation whose columns are
// orthonormal; written again as text it has seven numbers and reads back to its position
// within printing precision; the mission forms have seven (four for radians) numbers, each a
// decimal that reads back, with their documented defaults; fewer than three numbers leave a
// pair of mission texts as it was; a binding text's key is one word in its canonical spelling
// that reads alone as itself, and the key code made of it (keyboard or mouse) names it again;
// names, kinds and modes are exactly the listed ones.
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bv_base/legacy.hpp"
#include "bv_base/text.hpp"
#include "bv_engine/game/transform.hpp"
#include "bv_engine/input/input.hpp"
#include "bv_gameplay/server/state.hpp"

namespace {

namespace tf = bv_engine::game::transform;
using bv_base::text::iequals;

// The pieces a transform text's numbers are read from: runs of bytes other than white space
// (the classic locale's white space is the game's: space and 9 to 13).
std::vector<std::string> pieces(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string piece; in >> piece;) out.push_back(std::move(piece));
  return out;
}

// Blank-separated decimals that each read back completely.
bool decimals(const std::string& text, std::size_t count) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.find("  ") != std::string::npos) return false;
  const auto p = pieces(text);
  if (p.size() != count) return false;
  for (const auto& piece : p) {
    double v = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (ec != std::errc() || end != piece.data() + piece.size()) return false;
  }
  return true;
}

bool near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

void check_transform(std::string_view text) {
  const auto p = pieces(text);
  const auto parsed = tf::parse_transform(text);
  if (p.size() < 7) {
    if (parsed.has_rotation || !(parsed.rotation == tf::Mat3::identity())) __builtin_trap();
    return;
  }
  if (!parsed.has_rotation) __builtin_trap();
  std::array<float, 7> n{};
  for (std::size_t i = 0; i < 7; ++i) n[i] = bv_base::legacy::atof_f32(p[i]);
  bool ordinary = true;
  for (const float v : n) ordinary = ordinary && std::isfinite(v) && std::fabs(v) <= 10000.0f;
  if (!ordinary || std::sqrt(n[3] * n[3] + n[4] * n[4] + n[5] * n[5]) < 0.01f) return;
  const auto& c = parsed.rotation.cols;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const float dot = c[i].x * c[j].x + c[i].y * c[j].y + c[i].z * c[j].z;
      if (!near(dot, i == j ? 1.0f : 0.0f, 1e-3f)) __builtin_trap();
    }
  }
  const std::string again = tf::transform_string(parsed.position, parsed.rotation);
  if (pieces(again).size() != 7) __builtin_trap();
  const auto back = tf::parse_transform(again);
  const auto close = [](float a, float b) { return near(a, b, 1e-5f * std::max(1.0f, std::fabs(a))); };
  if (!close(parsed.position.x, back.position.x) || !close(parsed.position.y, back.position.y) ||
      !close(parsed.position.z, back.position.z))
    __builtin_trap();
}

void check_mission_forms(std::string_view position, std::string_view rotation) {
  const std::string seven = tf::fields_transform(position, rotation);
  if (pieces(seven).size() != 7) __builtin_trap();
  if (position.empty() && rotation.empty() && seven != "0 0 0 1 0 0 0") __builtin_trap();
  const std::string radians = tf::rotation_rad(rotation);
  if (!decimals(radians, 4)) __builtin_trap();
  if (pieces(rotation).size() != 4 && radians != "0 0 1 0") __builtin_trap();

  std::pair<std::string, std::string> texts{"1 2 3", "0 0 1 90"};
  const auto before = texts;
  tf::set_transform_fields(texts, position);
  const std::size_t count = pieces(position).size();
  if (count < 3 && texts != before) __builtin_trap();
  if (count >= 3 && count < 7 && texts.second != before.second) __builtin_trap();

  bv_assets::mission::SceneObject object;
  object.fields = {{"position", std::string(position)}, {"rotation", std::string(rotation)}, {"scale", std::string(position)}};
  (void)tf::object_transform(object);
}

void check_names(std::string_view text) {
  const auto team = tf::team_index(text);
  const std::array<std::string_view, 4> teams{"red", "green", "blue", "purple"};
  for (int i = 0; i < 4; ++i) {
    if (iequals(text, teams[i]) != (team == i)) __builtin_trap();
  }
  if (team && (*team < 0 || *team > 3)) __builtin_trap();

  namespace st = bv_gameplay::server::state;
  const auto kind = st::parse_level_kind(text);
  const std::string_view t = bv_base::text::trim(text);
  const bool known = iequals(t, "battle") || iequals(t, "boss") || iequals(t, "brain");
  if (kind.has_value() != known) __builtin_trap();
  const auto mode = st::parse_dedicated_mode(text);
  const auto want = iequals(text, "S")    ? st::DedicatedMode::Scrum
                    : iequals(text, "TB") ? st::DedicatedMode::TeamBattle
                    : iequals(text, "TS") ? st::DedicatedMode::TeamScrum
                                          : st::DedicatedMode::Battle;
  if (mode != want) __builtin_trap();
}

void check_action(std::string_view text) {
  const auto action = bv_engine::input::parse_action(text);
  const std::size_t words = pieces(text).size();
  if ((words == 0 && action) || (words == 1 && !action)) __builtin_trap();
  if (!action) return;
  const std::string& key = action->second;
  if (key.empty() || pieces(key).size() != 1 || pieces(key)[0] != key) __builtin_trap();
  if (bv_engine::input::canonical_key(key) != key) __builtin_trap();
  const auto alone = bv_engine::input::parse_action(key);
  if (!alone || alone->first != 0 || alone->second != key) __builtin_trap();
  // A bound key's name becomes a code once; the code names the key it came from.
  for (const auto device : {bv_engine::input::Device::Keyboard, bv_engine::input::Device::Mouse}) {
    const auto code = bv_engine::input::key_code(device, key);
    if (code && bv_engine::input::code_name(device, *code) != key) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\x01');
  const std::string_view a = input.substr(0, split);
  const std::string_view b = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  check_transform(a);
  check_mission_forms(a, b);
  check_names(a);
  check_action(a);
  return 0;
}
