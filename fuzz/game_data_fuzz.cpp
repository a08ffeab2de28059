// Definitions from a mod or a server as outside input to the game data tables. Each input line
// is one definition, "class|name|key=value|key=value...", or one weapon row,
// "W|projectile|sound|weight". The build must never fail, keep every Ref inside its table and
// the roll inside its cap, give the same data twice, and a fingerprint that does not depend on
// the declaration order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bv_base/legacy.hpp"
#include "bv_gameplay/data.hpp"

namespace {

using namespace bv_gameplay::data;

std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

template <class T, class R>
void check(const Table<T>& table, const std::optional<Ref<R>>& ref, const Table<R>& target) {
  (void)table;
  if (ref && target.get(*ref) == nullptr) std::abort();
}

void check_refs(const GameData& g) {
  for (const auto& t : g.tanks.defs) {
    check(g.tanks, t.default_projectile, g.projectiles);
    check(g.tanks, t.fx, g.tank_fxs);
    check(g.tanks, t.camera, g.tank_cameras);
  }
  for (const auto& e : g.emitters.defs)
    for (const auto& p : e.particles)
      if (g.particles.get(p) == nullptr) std::abort();
  for (const auto& fx : g.tank_fxs.defs)
    for (const auto& s : fx.sounds)
      if (g.sounds.get(s) == nullptr) std::abort();
  for (const auto& w : g.weapons) {
    if (g.projectiles.get(w.projectile) == nullptr) std::abort();
    check(g.projectiles, w.sound, g.sounds);
  }
  if (g.weapons.size() > kMaxRollSlots) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<SceneObject> objects;
  std::vector<WeaponEntry> weapons;
  for (const std::string_view line : split(text, '\n')) {
    const auto parts = split(line, '|');
    if (parts.size() >= 2 && parts[0] == "W") {
      WeaponEntry w{std::string(parts[1]), parts.size() > 2 ? std::string(parts[2]) : "", 1};
      if (parts.size() > 3)
        w.weight = static_cast<std::uint32_t>(bv_base::legacy::atoi(parts[3]));
      weapons.push_back(std::move(w));
      continue;
    }
    SceneObject o;
    o.class_name = std::string(parts[0]);
    if (parts.size() > 1) o.name = std::string(parts[1]);
    for (std::size_t i = 2; i < parts.size(); ++i) {
      const std::size_t eq = parts[i].find('=');
      o.fields.emplace_back(std::string(parts[i].substr(0, eq)),
                            eq == std::string_view::npos ? "" : std::string(parts[i].substr(eq + 1)));
    }
    objects.push_back(std::move(o));
  }
  std::vector<const SceneObject*> ptrs;
  for (const auto& o : objects) ptrs.push_back(&o);

  const GameData g = GameData::build(ptrs, weapons);
  check_refs(g);
  for (const auto& e : g.errors) (void)e.text();
  if (!(GameData::build(ptrs, weapons) == g)) std::abort();
  const std::vector<const SceneObject*> reversed(ptrs.rbegin(), ptrs.rend());
  if (fingerprint(reversed) != Fingerprint{g.fingerprint, g.def_count}) std::abort();
  return 0;
}
