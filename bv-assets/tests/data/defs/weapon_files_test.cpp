// The shipped marker, effect and weapon files: they read, write back as written, hold the
// records and values the game relies on, and declare with the inheritance the effects expect.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/defset.hpp"

namespace {

namespace data = bv_assets::data;
namespace defs = bv_assets::data::defs;
namespace fs = std::filesystem;
using defs::Def;
using defs::DefSet;

// The build must define BV_SOURCE_DIR as a string literal, since it is joined to "/assets" by
// placing the two literals side by side.
const fs::path kRoot = BV_SOURCE_DIR "/assets";

std::string slurp(std::string_view set) {
  // Binary mode keeps line ends as they are on disk, so the comparison with the written text is
  // byte for byte. A file that cannot be opened gives an empty string.
  std::ifstream in(kRoot / "data" / (std::string(set) + ".ron"), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<Def> load(std::string_view set) {
  auto list = defs::load_file(kRoot, set);
  if (!list) {
    // ASSERT macros return nothing and cannot be used in a function with a result, so the failure
    // is recorded here and the caller goes on with an empty list.
    ADD_FAILURE() << list.error();
    return {};
  }
  return std::move(*list);
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  // getline drops the newline, and a final newline does not yield an extra empty line. Functions
  // that rebuild text from these lines must add the newline back.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The file's leading comment lines, as the header text to_ron turns back into them.
std::string header_of(std::string_view text) {
  std::string header;
  for (const auto& line : split_lines(text)) {
    // The header ends at the first line that does not start with two slashes, so comments further
    // down are left to inner_comments.
    if (!line.starts_with("//")) break;
    // One space after the slashes belongs to the comment sign and is cut off with it. A bare "//"
    // becomes an empty header line.
    header += line.substr(line.starts_with("// ") ? 3 : 2) + "\n";
  }
  return header;
}

// Comments between records: the writer has none, so they are compared on their own.
struct CommentBlock {
  // Tying the lines to the record that follows, and not to a line number, keeps the check valid
  // when fields are added elsewhere in the file.
  std::string before;  // name of the record the comment stands before
  std::vector<std::string> lines;
  bool operator==(const CommentBlock&) const = default;
};

std::vector<CommentBlock> inner_comments(std::string_view text) {
  std::vector<CommentBlock> out;
  std::vector<std::string> pending;
  for (const auto& line : split_lines(text)) {
    // The two spaces of indent mark a comment between records. The prefix is five characters long,
    // hence the substr(5).
    if (line.starts_with("  // ")) {
      pending.push_back(line.substr(5));
    } else if (!pending.empty() && line.starts_with("    name: \"")) {
      // The prefix up to the opening quote is 11 characters and the closing quote and comma are 2,
      // which makes 13. For Rocket the line has 19 characters, and 19 - 13 leaves the 6 of the
      // name.
      out.push_back({line.substr(11, line.size() - 13), pending});
      pending.clear();
    }
  }
  // Lines still pending here stood after the last record's name, so no record could claim them.
  EXPECT_TRUE(pending.empty());
  return out;
}

std::string without_inner_comments(std::string_view text) {
  std::string out;
  for (const auto& line : split_lines(text)) {
    // Header comments start in the first column and stay. Since a newline is added after each kept
    // line, the result ends with one, as the writer's text must for the two to be equal.
    if (!line.starts_with("  //")) out += line + "\n";
  }
  return out;
}

std::string written(std::string_view text, const std::vector<Def>& list) {
  // The header is taken from the file's own text and the records from the parsed list, so the
  // result differs from the file only where the writer does.
  const auto out = data::to_ron(header_of(text), list);
  EXPECT_TRUE(out) << out.error();
  return out ? *out : std::string();
}

std::vector<std::string> names_of(const std::vector<Def>& list) {
  std::vector<std::string> out;
  for (const Def& d : list) out.push_back(d.name());
  return out;
}

std::vector<std::string> cases_of(const std::vector<Def>& list) {
  std::vector<std::string> out;
  // The active alternative's index selects the name, so case_names has to list the names in the
  // order of the variant's alternatives.
  for (const Def& d : list) out.emplace_back(Def::case_names[d.value.index()]);
  return out;
}

std::vector<std::string> split(std::string_view words) {
  std::vector<std::string> out;
  std::istringstream in{std::string(words)};
  // Any run of white space separates two words and none is kept, so wrapped string literals need a
  // space at the joint.
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The comparison is exact, unlike the look-up in DefSet, which ignores case. The pointer goes into
// the caller's list and holds as long as that list is alive and unchanged; an unknown name gives
// null.
const Def* find(const std::vector<Def>& list, std::string_view name) {
  for (const Def& d : list) {
    if (d.name() == name) return &d;
  }
  return nullptr;
}

// A record's parent and legacy fields by key ("-" never stands for a value).
using Values = std::map<std::string, std::string>;
Values values_of(const Def& d) {
  Values out;
  // The parent is not among the fields of to_fields, so it is added under a key of its own and the
  // tables can treat it like any other cell.
  if (d.parent()) out["parent"] = *d.parent();
  for (const auto& f : d.to_fields()) {
    // A map would hide a key that is given twice, so the result of emplace is checked. The map
    // also drops the order of fields, which the write-back tests cover.
    EXPECT_TRUE(out.emplace(f.key(), f.value).second) << d.name() << " repeats " << f.key();
  }
  return out;
}

void put(Values& v, const std::string& key, const std::string& cell) {
  // An empty cell is stored as an empty text, which differs from "-": the first means set to
  // nothing, the second means not set.
  if (cell != "-") v[key] = cell;
}


TEST(WeaponFiles, MarkersWriteBackAndHoldTheTwoMarkers) {
  const std::string text = slurp("markers");
  const auto list = load("markers");
  // Without comments between the records, the markers file must come back exactly as it is on
  // disk.
  EXPECT_EQ(written(text, list), text);
  EXPECT_EQ(header_of(text),
            "The mission editor's markers.\nSee bv_assets::data::defs for the fields.\n");
  EXPECT_EQ(cases_of(list), split("MarkerDef MarkerDef"));
  EXPECT_EQ(names_of(list), split("WayPointMarker SpawnSphereMarker"));
  for (const Def& d : list) {
    // Whole maps are compared, so a field added to a marker fails here just as a changed one does.
    EXPECT_EQ(values_of(d), (Values{{"category", "Misc"}, {"shape", "models/markers/octahedron.dts"}}))
        << d.name();
  }
}

TEST(WeaponFiles, EffectsWriteBackWithTheirCommentsInPlace) {
  const std::string text = slurp("effects");
  const auto list = load("effects");
  // The writer puts out the header and the records, so comments between records are taken from the
  // expected text and checked on their own below.
  EXPECT_EQ(written(text, list), without_inner_comments(text));
  EXPECT_EQ(header_of(text),
            "Visual effects: explosions, particles and particle emitters.\n"
            "See bv_assets::data::defs for the fields.\n");
  EXPECT_EQ(inner_comments(text),
            (std::vector<CommentBlock>{
                {"MortarExplosion",
                 {"The mortar's blast: the volcano's fireball, wider than the",
                  "Splash explosion; the scatter shot's pellets: small puffs."}},
                {"MortarSmoke",
                 {"The mortar rocket's trail: a denser, lighter, quicker smoke",
                  "than RocketEmitter's, so its arc reads as one streak."}}}));
  // Sixteen explosions come first, then four pairs of a particle and the emitter that uses it: 16
  // + 4 * 2 = 24 records, matching the names below.
  std::vector<std::string> cases(16, "ExplosionDef");
  for (int i = 0; i < 4; ++i) {
    cases.push_back("ParticleDef");
    cases.push_back("EmitterDef");
  }
  EXPECT_EQ(cases_of(list), cases);
  EXPECT_EQ(names_of(list),
            split("DefaultExplosion DefaultTankExplosion DefaultOwnTankExplosion SpeedyExplosion "
                  "SpeedyTankExplosion SpeedyOwnTankExplosion bounceExplosion BounceTankExplosion "
                  "BounceOwnTankExplosion BounceBump RockExplosion RockBump SplashExplosion "
                  "MortarExplosion ScatterExplosion ScatterTankExplosion Rocket RocketEmitter "
                  "MortarSmoke MortarSmokeEmitter Rocksmoke RocksmokeEmitter Smoke SmokeEmitter"));
}

// name, parent, start_size, end_size, duration_ms, resource, sound
const std::vector<std::vector<std::string>> kExplosions{
    {"DefaultExplosion", "-", "0.05", "0.8", "200", "models/effects/tankexplosion02.png", "DefaultBoom"},
    {"DefaultTankExplosion", "-", "0.05", "2", "1600", "models/effects/defaultexplosion.dts", "TankBoom"},
    {"DefaultOwnTankExplosion", "-", "0.05", "2", "1600", "models/effects/defaultexplosion.dts", "OwnTankBoom"},
    {"SpeedyExplosion", "DefaultExplosion", "-", "-", "-", "models/effects/tankexplosion02.png", "-"},
    {"SpeedyTankExplosion", "DefaultTankExplosion", "-", "-", "-", "models/effects/defaultexplosion.dts", "-"},
    {"SpeedyOwnTankExplosion", "DefaultOwnTankExplosion", "-", "-", "-", "models/effects/defaultexplosion.dts", "-"},
    {"bounceExplosion", "-", "0.05", "2.15", "800", "models/effects/bounceexplosion.dts", "DefaultBoom"},
    {"BounceTankExplosion", "-", "0.05", "2", "800", "models/effects/bounceexplosion.dts", "TankBoom"},
    {"BounceOwnTankExplosion", "-", "0.05", "2", "800", "models/effects/bounceexplosion.dts", "OwnTankBoom"},
    {"BounceBump", "-", "0.05", "1.35", "200", "models/effects/bouncebump.png", "BounceBounce"},
    {"RockExplosion", "-", "0.05", "20.5", "300", "models/volcano/volcanoexplosion.png", "RockBoom"},
    {"RockBump", "-", "0.05", "10.15", "200", "models/volcano/volcanobump.png", "RockBounce"},
    {"SplashExplosion", "-", "0.05", "2", "800", "models/effects/areaexplosion.dts", "SplashBoom"},
    {"MortarExplosion", "-", "0.05", "41", "550", "models/volcano/volcanoexplosion.png", "MortarBoom"},
    {"ScatterExplosion", "-", "0.05", "0.5", "160", "models/effects/tankexplosion02.png", "ScatterBoom"},
    {"ScatterTankExplosion", "-", "0.05", "1.1", "200", "models/effects/tankexplosion02.png", "ScatterBoom"},
};
// name, ejection_period_ms, period_variance_ms, ejection_velocity, velocity_variance, particles
const std::vector<std::vector<std::string>> kEmitters{
    {"RocketEmitter", "28", "27", "1.5", "0.5", "Rocket"},
    {"MortarSmokeEmitter", "14", "6", "1", "0.4", "MortarSmoke"},
    {"RocksmokeEmitter", "60", "27", "1.5", "0.5", "Rocksmoke"},
    {"SmokeEmitter", "73", "50", "1.5", "0.5", "Smoke"},
};
// name, gravity_coefficient, inherit_velocity, lifetime_ms, lifetime_variance_ms, sizes, times
const std::vector<std::vector<std::string>> kParticles{
    {"Rocket", "-0.2", "0.3", "2000", "500", "0.35, 0.85, 1.95, 2.95", "0, 0.2, 0.5, 1"},
    {"MortarSmoke", "-0.15", "0.1", "1500", "300", "0.45, 1.1, 1.9, 2.7", "0, 0.15, 0.5, 1"},
    {"Rocksmoke", "-0.2", "0.3", "1200", "500", "1.75, 2.55, 3.65, 4.95", "0, 0.2, 0.5, 1"},
    {"Smoke", "-0.2", "0.3", "2000", "500", "0.52, 1.25, 1.75, 2.95", "0, 0.2, 0.5, 1"},
};

TEST(WeaponFiles, EffectValuesMatchTheirTables) {
  const auto list = load("effects");
  // Counts the rows that found their record. Compared with the size of the list at the end, it
  // exposes a record in the file that no table describes.
  std::size_t checked = 0;
  for (const auto& row : kExplosions) {
    Values want;
    const char* keys[] = {"parent", "start_size", "end_size", "duration_ms", "resource", "sound"};
    // Cell 0 is the record's name, so key i belongs to cell i + 1. For SpeedyExplosion the dashes
    // leave only parent and resource in the expected map.
    for (std::size_t i = 0; i < 6; ++i) put(want, keys[i], row[i + 1]);
    const Def* d = find(list, row[0]);
    // The pointer is used in the lines after it, so a missing record has to stop the test here and
    // not merely be noted.
    ASSERT_NE(d, nullptr) << row[0];
    ASSERT_TRUE(std::holds_alternative<defs::ExplosionDef>(d->value)) << row[0];
    EXPECT_EQ(values_of(*d), want) << row[0];
    ++checked;
  }
  for (const auto& row : kEmitters) {
    // Values shared by all four emitters are filled in once, and the row adds those that differ.
    // An emitter that departs from a shared value needs it moved into the table.
    Values want{{"ejection_offset", "0"}, {"theta_min", "90"},     {"theta_max", "90"},
                {"phi_reference_vel", "0"}, {"phi_variance", "360"}, {"override_advances", "0"}};
    const char* keys[] = {"ejection_period_ms", "period_variance_ms", "ejection_velocity",
                          "velocity_variance", "particles"};
    for (std::size_t i = 0; i < 5; ++i) put(want, keys[i], row[i + 1]);
    const Def* d = find(list, row[0]);
    ASSERT_NE(d, nullptr) << row[0];
    ASSERT_TRUE(std::holds_alternative<defs::EmitterDef>(d->value)) << row[0];
    EXPECT_EQ(values_of(*d), want) << row[0];
    ++checked;
  }
  // Four colours of four numbers each, kept as text and compared as text, so 1.0 and 1 would not
  // be equal.
  const std::vector<std::string> brown{"0.56 0.36 0.26 1.0", "0.56 0.36 0.26 1.0",
                                       "0.36 0.21 0.21 0.4", "0 0 0 0"};
  const std::vector<std::string> mortar{"0.85 0.7 0.5 0.9", "0.62 0.58 0.54 0.7",
                                        "0.5 0.48 0.46 0.35", "0 0 0 0"};
  for (const auto& row : kParticles) {
    Values want{{"texture", "models/effects/smoke.png"}, {"drag_coefficient", "1"},
                {"constant_acceleration", "0"},          {"inverse_alpha", "1"},
                {"spin_random_min", "-90"},              {"spin_random_max", "500"}};
    const char* keys[] = {"gravity_coefficient", "inherit_velocity", "lifetime_ms",
                          "lifetime_variance_ms"};
    for (std::size_t i = 0; i < 4; ++i) put(want, keys[i], row[i + 1]);
    // MortarSmoke has colours of its own and the other particles share the brown set.
    const auto& colors = row[0] == "MortarSmoke" ? mortar : brown;
    // A list in the record shows up as numbered legacy keys, colors0 to colors3, which is the form
    // values_of returns.
    for (std::size_t i = 0; i < 4; ++i) want["colors" + std::to_string(i)] = colors[i];
    for (const auto& [list_name, cell] : {std::pair{"sizes", row[5]}, std::pair{"times", row[6]}}) {
      std::string entries = cell;
      // Commas become blanks so that split can cut the cell: "0.35, 0.85, 1.95, 2.95" gives four
      // items, and the first is expected under sizes0.
      for (char& c : entries) c = c == ',' ? ' ' : c;
      const auto items = split(entries);
      // The loop below reads four items, so a cell with fewer must stop the test before it.
      ASSERT_EQ(items.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i) want[list_name + std::to_string(i)] = items[i];
    }
    const Def* d = find(list, row[0]);
    ASSERT_NE(d, nullptr) << row[0];
    ASSERT_TRUE(std::holds_alternative<defs::ParticleDef>(d->value)) << row[0];
    EXPECT_EQ(values_of(*d), want) << row[0];
    ++checked;
  }
  // 16 explosions, 4 emitters and 4 particles have a row, so the file must hold exactly 24
  // records.
  EXPECT_EQ(checked, list.size());
}

TEST(WeaponFiles, WeaponsHoldReticlesThenProjectilesWithTheirComments) {
  const std::string text = slurp("weapons");
  const auto list = load("weapons");
  // Eight reticles come before eleven projectiles. The split matters below, where the first eight
  // names are stepped over to reach the projectiles.
  std::vector<std::string> cases(8, "ReticleDef");
  cases.insert(cases.end(), 11, "ProjectileDef");
  EXPECT_EQ(cases_of(list), cases);
  const std::vector<std::string> names = names_of(list);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 8, names.end()),
            split("defaultProjectile LightProjectile HeavyProjectile SpeedyProjectile "
                  "BounceProjectile brainProjectile SplashProjectile MortarProjectile "
                  "ScatterProjectile VolcanoRock ZeroProjectile"));
  // The comments quote values such as damage, pitch and range, so changing those in the file calls
  // for a look at the wording here too.
  EXPECT_EQ(inner_comments(text),
            (std::vector<CommentBlock>{
                {"MortarProjectile",
                 {"Mortar: a shell lobbed at 65..50 degrees with a charge that",
                  "sets its reach on the flat, linear in the barrel pitch (barrel down",
                  "20 m, up 150 m; raising the barrel reaches further), heavy gravity so",
                  "it comes down fast (about 1.1 / 2.0 / 2.3 s at 20 / 85 / 150 m), the",
                  "widest splash, few rounds, long reload. Damage 8 a hit: a Light (11.8)",
                  "or Medium (14) tank in two direct hits, a Heavy (21) in three. Drawn as",
                  "a small rocket mesh along its flight (nose first, pitching over on the",
                  "arc) with an exhaust glow at the tail and a smoke trail."}},
                {"ScatterProjectile",
                 {"Scatter shot: seven pellets per shot in a cone (one in the",
                  "middle, six evenly on a 6 degree ring, the ring turned a little per",
                  "shot), gone after 0.6 s (about 66 m): a",
                  "full hit close up takes 4.55 (Light tank in 3 shots, Medium 4, Heavy",
                  "5), fewer pellets hit further out. Small yellow-orange pellets with a",
                  "short tracer streak."}}}));

  // The file gives the scatter shot's spread_inner before spread_jitter; written back, the two
  // come in the record's order and everything else stays as written.
  const std::string inner = "    spread_inner: 1,\n";
  const std::string jitter = "    spread_jitter: 0.2,\n";
  std::string want = without_inner_comments(text);
  // The two lines are searched for as one piece, so the test stops if they are no longer
  // neighbours in this order. Going on without a match would make the replace below throw.
  const std::size_t at = want.find(inner + jitter);
  ASSERT_NE(at, std::string::npos);
  // Both pieces are swapped in one replace of their joint length, so the text around them keeps
  // its place.
  want.replace(at, inner.size() + jitter.size(), jitter + inner);
  EXPECT_EQ(written(text, list), want);
}

// Number fields and parent: one row per key, one column per record ("-": unset). Text fields:
// one row per record, the columns resource, tank_explosion, own_tank_explosion,
// bounce_explosion, other_explosion, reticle and emitter.
struct Row {
  // The head is a field key in kNumbers but a record name in kTexts, because the two tables run in
  // opposite directions.
  std::string head;
  std::vector<std::string> cells;
};
// The columns follow the order of the names in ProjectileValuesMatchTheTable. Cells are texts, so
// 2.0 and 1.0 have to be spelled as in the file. The last column sets just a parent and its rounds
// and inherits the rest once declared.
const std::vector<Row> kNumbers{
    {"parent", {"-", "defaultProjectile", "defaultProjectile", "-", "-", "-", "-", "-", "-", "-", "defaultProjectile"}},
    {"velocity", {"85", "77", "120", "190", "35", "21", "40", "75", "110", "63", "-"}},
    {"inherit_velocity", {"0.97", "1", "0.96", "0.97", "0.93", "1", "1", "0", "0.97", "0", "-"}},
    {"bounces", {"0", "-", "-", "0", "8", "8", "0", "0", "0", "5", "-"}},
    {"blast_radius", {"0", "-", "-", "0", "2", "0", "5", "11", "0", "5", "-"}},
    {"rounds", {"145", "220", "180", "35", "45", "0", "10", "6", "16", "1", "0"}},
    {"keep_previous_weapon", {"0", "-", "-", "1", "1", "0", "1", "1", "1", "1", "-"}},
    {"can_be_kept", {"1", "-", "-", "0", "0", "0", "0", "0", "0", "1", "-"}},
    {"reload_ms", {"150", "125", "180", "100", "150", "0", "1000", "1800", "700", "250", "-"}},
    {"volley_delay_ms", {"1000", "1000", "1000", "1000", "1000", "0", "1000", "1800", "700", "1000", "-"}},
    {"volley_size", {"5", "8", "3", "5", "4", "0", "1", "1", "1", "1", "-"}},
    {"sync_ms", {"1000", "-", "-", "1000", "1000", "0", "1000", "1000", "1000", "1000", "-"}},
    {"sync_lead_ms", {"500", "-", "-", "500", "500", "0", "500", "500", "500", "500", "-"}},
    {"damage", {"1", "0.87", "1.4", "1", "1", "0", "3", "8", "0.65", "3", "-"}},
    {"gravity_scale", {"0.4", "0.4", "0.5", "0.3", "1.7", "0", "0.5", "7", "0.4", "0.75", "-"}},
    {"sprite_scale", {"0.4", "0.4", "0.4", "0.6", "0.6", "0.2", "0.7", "1.4", "0.35", "1", "-"}},
    {"bounce_factor", {"-", "-", "-", "-", "0.5", "0.5", "-", "-", "-", "0.3", "-"}},
    {"max_rotation", {"-", "-", "-", "-", "-", "-", "-", "-", "-", "25", "-"}},
    {"pellet_count", {"-", "-", "-", "-", "-", "-", "-", "-", "7", "-", "-"}},
    {"spread_angle", {"-", "-", "-", "-", "-", "-", "-", "-", "6", "-", "-"}},
    {"spread_ring", {"-", "-", "-", "-", "-", "-", "-", "-", "1", "-", "-"}},
    {"spread_jitter", {"-", "-", "-", "-", "-", "-", "-", "-", "0.2", "-", "-"}},
    {"spread_inner", {"-", "-", "-", "-", "-", "-", "-", "-", "1", "-", "-"}},
    {"trail_length", {"-", "-", "-", "-", "-", "-", "-", "-", "1.6", "-", "-"}},
    {"launch_pitch_min", {"-", "-", "-", "-", "-", "-", "-", "50", "-", "-", "-"}},
    {"launch_pitch_max", {"-", "-", "-", "-", "-", "-", "-", "65", "-", "-", "-"}},
    {"launch_range_min", {"-", "-", "-", "-", "-", "-", "-", "20", "-", "-", "-"}},
    {"launch_range_max", {"-", "-", "-", "-", "-", "-", "-", "150", "-", "-", "-"}},
    {"max_life_ms", {"-", "-", "-", "-", "-", "-", "-", "-", "600", "-", "-"}},
    {"exhaust_glow_size", {"-", "-", "-", "-", "-", "-", "-", "2.0", "-", "-", "-"}},
    {"exhaust_offset", {"-", "-", "-", "-", "-", "-", "-", "1.0", "-", "-", "-"}},
};
// An empty cell differs from "-" here: brainProjectile sets most of its texts to nothing, while
// its own_tank_explosion is not set at all.
const std::vector<Row> kTexts{
    {"defaultProjectile", {"models/projectiles/defaultprojectile.png", "DefaultTankExplosion", "DefaultOwnTankExplosion", "DefaultExplosion", "DefaultExplosion", "DefaultReticle", "-"}},
    {"LightProjectile", {"-", "-", "-", "-", "-", "LightReticle", "-"}},
    {"HeavyProjectile", {"-", "-", "-", "-", "-", "HeavyReticle", "-"}},
    {"SpeedyProjectile", {"models/projectiles/speedyprojectile.png", "DefaultTankExplosion", "DefaultTankExplosion", "DefaultExplosion", "DefaultExplosion", "SpeedyReticle", "-"}},
    {"BounceProjectile", {"models/projectiles/bounceprojectile.png", "BounceTankExplosion", "BounceOwnTankExplosion", "BounceBump", "BounceExplosion", "BounceReticle", "-"}},
    {"brainProjectile", {"", "", "-", "", "", "", "RocketEmitter"}},
    {"SplashProjectile", {"models/projectiles/areaprojectile.png", "SplashExplosion", "SplashExplosion", "DefaultExplosion", "SplashExplosion", "OtherReticle", "-"}},
    {"MortarProjectile", {"models/projectiles/mortarprojectile.png", "MortarExplosion", "MortarExplosion", "DefaultExplosion", "MortarExplosion", "MortarReticle", "MortarSmokeEmitter"}},
    {"ScatterProjectile", {"models/projectiles/scatterprojectile.png", "ScatterTankExplosion", "ScatterTankExplosion", "DefaultExplosion", "ScatterExplosion", "ScatterReticle", "-"}},
    {"VolcanoRock", {"models/volcano/volcanorock01.dts", "RockExplosion", "RockExplosion", "RockBump", "RockExplosion", "OtherReticle", "RocksmokeEmitter"}},
    {"ZeroProjectile", {"-", "-", "-", "-", "-", "-", "-"}},
};

TEST(WeaponFiles, ProjectileValuesMatchTheTable) {
  const auto list = load("weapons");
  // The order gives each column of kNumbers its record, so a new projectile needs its name and its
  // column at the same position.
  const std::vector<std::string> names = split(
      "defaultProjectile LightProjectile HeavyProjectile SpeedyProjectile BounceProjectile "
      "brainProjectile SplashProjectile MortarProjectile ScatterProjectile VolcanoRock "
      "ZeroProjectile");
  const std::vector<std::string> text_columns = split(
      "resource tank_explosion own_tank_explosion bounce_explosion other_explosion reticle "
      "emitter");
  std::map<std::string, Values> want;
  for (const auto& row : kNumbers) {
    // The loop below indexes the cells by the number of names, so a row that is too short has to
    // stop the test first.
    ASSERT_EQ(row.cells.size(), names.size()) << row.head;
    // Indexing creates the record's map even when the cell is a dash, so a record with hardly any
    // values still has an entry to compare.
    for (std::size_t i = 0; i < names.size(); ++i) put(want[names[i]], row.head, row.cells[i]);
  }
  for (const auto& row : kTexts) {
    ASSERT_EQ(row.cells.size(), text_columns.size()) << row.head;
    for (std::size_t i = 0; i < text_columns.size(); ++i) {
      // Here the row is the record and the column the key, the reverse of the loop over kNumbers.
      put(want[row.head], text_columns[i], row.cells[i]);
    }
  }
  // Texts used by one or two records are added by hand instead of giving the table a column filled
  // mostly with dashes.
  want["MortarProjectile"]["fire_sound"] = "MortarFire";
  want["MortarProjectile"]["display_shape"] = "models/projectiles/mortarrocket.dts";
  want["MortarProjectile"]["exhaust_glow"] = "models/projectiles/scatterprojectile.png";
  want["ScatterProjectile"]["fire_sound"] = "ScatterFire";
  // A misspelt record name in kTexts or in the lines above would quietly create another entry, and
  // the count of entries brings it to light.
  ASSERT_EQ(want.size(), names.size());
  for (const auto& name : names) {
    const Def* d = find(list, name);
    ASSERT_NE(d, nullptr) << name;
    ASSERT_TRUE(std::holds_alternative<defs::ProjectileDef>(d->value)) << name;
    EXPECT_EQ(values_of(*d), want[name]) << name;
  }
  // No record sets spread_exponent; the empty texts of the brain projectile stay set.
  for (const auto& name : names) EXPECT_EQ(values_of(*find(list, name)).count("spread_exponent"), 0u);
  const auto& brain = std::get<defs::ProjectileDef>(find(list, "brainProjectile")->value);
  // An empty text is a value of its own in the record, so the optional is engaged and holds "".
  // The dash in the table corresponds to the empty optional checked next.
  EXPECT_EQ(brain.resource, std::optional<std::string>(""));
  EXPECT_FALSE(brain.own_tank_explosion);
}

// --- declared at run time ----------------------------------------------------------------------

class DeclaredEffects : public ::testing::Test {
 protected:
  // Effects go in before the weapons that name them, and records go in as ordered in their files.
  // A failed ASSERT in SetUp keeps gtest from running the test body on a half-filled table.
  void SetUp() override {
    for (const char* set : {"markers", "effects", "weapons"}) {
      for (const Def& d : load(set)) ASSERT_TRUE(table.declare_def(d)) << d.name();
    }
  }
  std::vector<DefSet::Pair> pairs(std::string_view name) const {
    const auto node = table.get(name);
    // The failure names the missing definition, and the empty list returned then makes the
    // caller's comparison fail as well, without reading a node that is not there.
    EXPECT_TRUE(node) << name;
    return node ? node->fields : std::vector<DefSet::Pair>{};
  }
  // gtest builds a new fixture for each test, so Blank and Puff, declared inside tests, do not
  // show up in the others.
  DefSet table;
};

TEST_F(DeclaredEffects, ExplosionTakesSizesAndSoundFromItsParent) {
  // Look-up ignores case, and the node still carries the spelling it was declared with.
  const auto speedy = table.get("speedyEXPLOSION");
  ASSERT_TRUE(speedy);
  EXPECT_EQ(speedy->class_name, "ExplosionDef");
  EXPECT_EQ(speedy->name, "SpeedyExplosion");
  // The file gives this explosion just a parent and a resource. The other four pairs come from
  // DefaultExplosion, and the whole list stands in the order of the record's fields.
  EXPECT_EQ(pairs("SpeedyExplosion"),
            (std::vector<DefSet::Pair>{{"start_size", "0.05"},
                                       {"end_size", "0.8"},
                                       {"duration_ms", "200"},
                                       {"resource", "models/effects/tankexplosion02.png"},
                                       {"sound", "DefaultBoom"}}));
  // Own-tank explosions have a parent of their own, so the sound here is OwnTankBoom and not the
  // DefaultBoom of the plain one.
  EXPECT_EQ(*table.get("SpeedyOwnTankExplosion")->get("SOUND"), "OwnTankBoom");

  // An empty resource declared over an inheriting explosion takes the picture away.
  defs::ExplosionDef blank;
  blank.name = "Blank";
  blank.parent = "DefaultExplosion";
  // Setting the resource to empty overrides the parent, while leaving it unset would inherit the
  // picture. In the table the key is then absent, not present with an empty value.
  blank.resource = "";
  ASSERT_TRUE(table.declare_def(Def{blank}));
  EXPECT_FALSE(table.get("blank")->get("resource"));
  EXPECT_EQ(*table.get("blank")->get("duration_ms"), "200");
}

TEST_F(DeclaredEffects, EmptyProjectileTextsAreLeftOut) {
  // Texts set to empty in the file are gone from the node, but numbers set to 0 stay, since 0 is a
  // value the game has to see. The emitter is the one text left.
  EXPECT_EQ(pairs("brainProjectile"),
            (std::vector<DefSet::Pair>{{"velocity", "21"},          {"inherit_velocity", "1"},
                                       {"bounces", "8"},            {"blast_radius", "0"},
                                       {"rounds", "0"},             {"keep_previous_weapon", "0"},
                                       {"can_be_kept", "0"},        {"reload_ms", "0"},
                                       {"volley_delay_ms", "0"},    {"volley_size", "0"},
                                       {"sync_ms", "0"},            {"sync_lead_ms", "0"},
                                       {"damage", "0"},             {"gravity_scale", "0"},
                                       {"sprite_scale", "0.2"},     {"bounce_factor", "0.5"},
                                       {"emitter", "RocketEmitter"}}));
  // The zero cartridge is the default one without rounds.
  auto zero = pairs("ZeroProjectile");
  auto base = pairs("DefaultProjectile");
  // Equal sizes show that the child's rounds replaced the inherited value. If it were appended
  // beside it, the list would be one longer.
  ASSERT_EQ(zero.size(), base.size());
  for (auto& [key, value] : base) {
    // After this change the two lists must agree in order as well, so the overridden key has to
    // keep the place it has in the parent.
    if (key == "rounds") value = "0";
  }
  EXPECT_EQ(zero, base);
  // A light cartridge fires the default sprite and explosions with its own reticle.
  EXPECT_EQ(*table.get("lightprojectile")->get("Resource"), "models/projectiles/defaultprojectile.png");
  EXPECT_EQ(*table.get("lightprojectile")->get("reticle"), "LightReticle");
  EXPECT_EQ(*table.get("lightprojectile")->get("bounces"), "0");
  // The cartridges name explosions, emitters and reticles that are declared.
  for (const auto& node : table.objects()) {
    if (node.class_name != "ProjectileDef") continue;
    for (const char* key : {"tank_explosion", "own_tank_explosion", "bounce_explosion",
                            "other_explosion", "emitter", "reticle"}) {
      const auto value = node.get(key);
      // A projectile may leave a reference out, as brainProjectile does with its explosions. Names
      // are checked where they are given.
      if (!value) continue;
      // The look-up has to ignore case: BounceProjectile names BounceExplosion, which is declared
      // as bounceExplosion.
      const auto target = table.get(*value);
      ASSERT_TRUE(target) << node.name << " " << key << " names " << *value;
      // The key decides the class expected of the target: emitter and reticle have one each, and
      // the remaining keys all name explosions.
      EXPECT_EQ(target->class_name, std::string(key) == "emitter"   ? "EmitterDef"
                                    : std::string(key) == "reticle" ? "ReticleDef"
                                                                    : "ExplosionDef")
          << node.name << " " << key;
    }
  }
}

TEST_F(DeclaredEffects, ParticleListsBecomeNumberedKeys) {
  // The node has no lists. Four entries of colors, sizes and times become twelve keys, numbered
  // from 0 and placed after the single values.
  EXPECT_EQ(pairs("rocket"),
            (std::vector<DefSet::Pair>{{"texture", "models/effects/smoke.png"},
                                       {"drag_coefficient", "1"},
                                       {"gravity_coefficient", "-0.2"},
                                       {"inherit_velocity", "0.3"},
                                       {"constant_acceleration", "0"},
                                       {"lifetime_ms", "2000"},
                                       {"lifetime_variance_ms", "500"},
                                       {"inverse_alpha", "1"},
                                       {"spin_random_min", "-90"},
                                       {"spin_random_max", "500"},
                                       {"colors0", "0.56 0.36 0.26 1.0"},
                                       {"colors1", "0.56 0.36 0.26 1.0"},
                                       {"colors2", "0.36 0.21 0.21 0.4"},
                                       {"colors3", "0 0 0 0"},
                                       {"sizes0", "0.35"},
                                       {"sizes1", "0.85"},
                                       {"sizes2", "1.95"},
                                       {"sizes3", "2.95"},
                                       {"times0", "0"},
                                       {"times1", "0.2"},
                                       {"times2", "0.5"},
                                       {"times3", "1"}}));
  // A child with a shorter list keeps its parent's later entries.
  defs::ParticleDef child;
  child.name = "Puff";
  child.parent = "ROCKET";
  // The parse results are dereferenced unchecked, which is fine for these literals because both
  // are valid numbers.
  child.sizes = {*data::Num::parse("5"), *data::Num::parse("6")};
  ASSERT_TRUE(table.declare_def(Def{child}));
  const auto puff = table.get("puff");
  ASSERT_TRUE(puff);
  EXPECT_EQ(*puff->get("SIZES0"), "5");
  EXPECT_EQ(*puff->get("sizes1"), "6");
  // Inheritance works on the numbered keys, not on the list as a whole. The child overrides sizes0
  // and sizes1, and sizes2 and sizes3 show through from Rocket.
  EXPECT_EQ(*puff->get("sizes2"), "1.95");
  EXPECT_EQ(*puff->get("sizes3"), "2.95");
  // Keys and names are found in any case, but the value comes back as the file spells it.
  EXPECT_EQ(*table.get("ROCKETEMITTER")->get("PARTICLES"), "Rocket");
  EXPECT_EQ(table.get("SpawnSphereMarker")->class_name, "MarkerDef");
}

}  // namespace
