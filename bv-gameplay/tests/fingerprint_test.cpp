/*
 * Pins down the hash and the count that fingerprint() gives for a set of scene definitions. Each
 * case goes through of(), which turns a list of objects into the pointer list the function takes.
 * Expected values are fixed numbers, the local one_line() hash of a canonical line written by
 * hand, or the fingerprint of another set. The last test checks that GameData::build() carries the
 * same result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_assets/testing/scene_object.hpp"
#include "bv_gameplay/data.hpp"

namespace bv_gameplay::data {
namespace {

using Fields = std::vector<SceneObject::Pair>;
using bv_assets::testing::scene_object;

// The pointers borrow from objects, so they hold only while the caller's vector lives. A braced
// list in a test lives to the end of the full expression, which covers the call.
Fingerprint of(const std::vector<SceneObject>& objects) {
  std::vector<const SceneObject*> ptrs;
  for (const auto& o : objects) ptrs.push_back(&o);
  return fingerprint(ptrs);
}

// 64-bit FNV-1a of one line followed by a zero byte: the hash of a set of one definition.
std::uint64_t one_line(std::string_view line) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : line) {
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended and
    // flipping the upper bits of h.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  // XOR with the zero byte changes nothing, so only its multiplication is left.
  return h * 0x100000001b3ull;
}

// Values a client and a server must agree on: they are compared across machines and builds.
TEST(DataFingerprint, ReproducesTheFixedValues) {
  EXPECT_EQ(of({}), (Fingerprint{0xcbf29ce484222325ull, 0}));
  EXPECT_EQ(of({scene_object("b", "a")}), (Fingerprint{0x0e4e6383f898c582ull, 1}));
  EXPECT_EQ(of({scene_object("b", "a"), scene_object("d", "c", {{"k", "v"}})}),
            (Fingerprint{0x505ec72534ddc7dbull, 2}));
  EXPECT_EQ(of({scene_object("d", "c", {{"k", "v"}}), scene_object("b", "a")}),
            (Fingerprint{0x505ec72534ddc7dbull, 2}));
}

TEST(DataFingerprint, LineIsLowerCasedWithSortedFields) {
  // The canonical line is name, class, then key=value fields in key order, so Kind moves ahead of
  // sound.
  EXPECT_EQ(of({scene_object("PowerUpDef", "Heal", {{"sound", "PupOnSound"}, {"Kind", "health"}})}).hash,
            one_line("heal|powerupdef|kind=health|sound=puponsound"));
  // A definition without a name is hashed too.
  EXPECT_EQ(of({scene_object("MarkerDef", "")}), (Fingerprint{one_line("|markerdef"), 1}));
}

TEST(DataFingerprint, SoundDefinitionsAreLeftOut) {
  // Both spellings of the class drop out of the hash and of the count, which leaves the value of
  // an empty set.
  EXPECT_EQ(of({scene_object("SoundDef", "S", {{"file", "a.ogg"}}), scene_object("sounddescdef", "D")}),
            (Fingerprint{0xcbf29ce484222325ull, 0}));
}

TEST(DataFingerprint, CaseAndOrderDoNotMatterButValuesDo) {
  const std::vector<SceneObject> base{
      scene_object("TankDef", "Scout", {{"armor_scale", "1"}, {"fx", "ScoutFx"}}),
      scene_object("MarkerDef", "Flag"),
  };
  const Fingerprint want = of(base);
  struct Case {
    const char* name;
    std::vector<SceneObject> objects;
    bool same;
  };
  const std::vector<Case> cases{
      {"letter case of name, class, key and value",
       {scene_object("TANKDEF", "scout", {{"ARMOR_SCALE", "1"}, {"Fx", "scoutfx"}}), scene_object("markerdef", "FLAG")},
       true},
      {"declaration order", {base[1], base[0]}, true},
      {"field order", {scene_object("TankDef", "Scout", {{"fx", "ScoutFx"}, {"armor_scale", "1"}}), base[1]},
       true},
      {"a trailing blank in a value",
       {scene_object("TankDef", "Scout", {{"armor_scale", "1 "}, {"fx", "ScoutFx"}}), base[1]}, false},
      {"a number written differently",
       {scene_object("TankDef", "Scout", {{"armor_scale", "1.0"}, {"fx", "ScoutFx"}}), base[1]}, false},
      {"a definition twice", {base[0], base[1], base[1]}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(of(c.objects) == want, c.same) << c.name;
  // Repeats are not merged: two different definitions, one of them given twice, count as 3.
  EXPECT_EQ(of({base[0], base[1], base[1]}).count, 3u);
}

TEST(DataFingerprint, GameDataCarriesIt) {
  // One of the three is a sound definition, so def_count is 2. The class "Unknown" with an empty
  // name still counts.
  const std::vector<SceneObject> objects{scene_object("MarkerDef", "M"), scene_object("SoundDef", "S"),
                                         scene_object("Unknown", "")};
  std::vector<const SceneObject*> ptrs;
  for (const auto& o : objects) ptrs.push_back(&o);
  const GameData g = GameData::build(ptrs, {});
  EXPECT_EQ(g.fingerprint, of(objects).hash);
  EXPECT_EQ(g.def_count, 2u);
}

}  // namespace
}  // namespace bv_gameplay::data
