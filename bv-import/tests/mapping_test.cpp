/*
 * Checks the recipe that says how assets are made, from its text form to the built-in table and
 * the questions asked of it. The read tests pass small recipe texts through from_ron and look at
 * the Mapping that comes out, or at the words of the error. The built-in tests take the table from
 * Mapping::builtin() and hold it against counts, naming rules and sample rows, so a change to the
 * table usually needs a matching change here. The query tests build steps by hand and compare the
 * answers. No state is shared: each test reads or builds what it needs.
 */
#include "bv_import/mapping.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "bv_assets/data/ron.hpp"
#include "bv_base/text.hpp"

namespace bv_import::mapping {
namespace {

using bv_assets::data::from_ron;

// Holds an entry for each step kind, with Image twice so that alpha is read both as a path and as
// None. The implicit_some line lets alpha be a bare string instead of Some(...), and
// unwrap_variant_newtypes lets a step's fields stand straight inside its own parentheses. The
// notes key and Picture's comment key are there to be passed over.
constexpr std::string_view kRecipe = R"(// Every asset made from the game install.
#![enable(implicit_some)]
#![enable(unwrap_variant_newtypes)]
(
  files: [
    (asset: "models/tanks/tank01.dts", how: Copy("game/data/shapes/tanks/tank01.dts")),
    (asset: "models/tanks/tank01.png", how: Image(from: "game/data/shapes/tanks/Tank01.jpg", alpha: "game/data/shapes/tanks/Tank01.alpha.jpg", upscaled: true)),
    (asset: "models/items/boostpad.png", how: Image(from: "game/data/shapes/Common/boostpad.jpg", alpha: None, upscaled: false)),
    (asset: "models/tanks/ltread.ifl", how: Ifl("game/data/shapes/tanks/LTread.ifl")),
    (asset: "sky/day.dml", how: Dml(from: "game/data/skies/day.dml", keep: 5)),
    (asset: "missions/bv1_1.ter", how: Terrain("game/data/missions/BV1_1.ter")),
    (asset: "missions/bv1_1.ron", how: Mission("game/data/missions/BV1_1.mis")),
    (asset: "ui/gold.png", how: Recolour(from: "ui/silver.png", hue: 45, min_saturation: 0.5, value: 0.9, thicken: 1, at_width: 64)),
    (asset: "sound/sfx/mortarfire.ogg", how: Sound(from: ["sound/sfx/fireproj.ogg", "sound/sfx/explode.ogg"], filter: "[0:a]anull[out]", level: Lufs(-13.0))),
    (asset: "models/tanks/tank01.normal.png", how: NormalMap("models/tanks/tank01.png")),
    (asset: "ui/missions/bv1_1.png", how: Picture(mission: "bv1_1", camera: (1, 2, 3, 45, -10, 90), comment: "skipped")),
  ],
  ours: ["data/tanks.ron", "data/sounds.ron"],
  replaced: [("game/data/sound/vocArea.ogg", "sound/voice/vocarea.ogg")],
  notes: "an unknown key is skipped",
)
)";

TEST(MappingRead, ReadsEveryStepKind) {
  const auto mapping = from_ron<Mapping>(kRecipe);
  ASSERT_TRUE(mapping) << mapping.error();
  ASSERT_EQ(mapping->files.size(), 11u);
  std::vector<std::size_t> kinds;
  for (const Entry& e : mapping->files) kinds.push_back(e.how.value.index());
  // The entries stand in the order of the variant's alternatives, so the indices run from 0 to 9,
  // with 1 twice for the two Image steps. Reordering the alternatives changes these numbers.
  EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  EXPECT_EQ(std::get<Copy>(mapping->files[0].how.value).path, "game/data/shapes/tanks/tank01.dts");
  const auto& image = std::get<Image>(mapping->files[1].how.value);
  EXPECT_EQ(image.alpha, "game/data/shapes/tanks/Tank01.alpha.jpg");
  EXPECT_TRUE(image.upscaled);
  EXPECT_FALSE(std::get<Image>(mapping->files[2].how.value).alpha.has_value());
  EXPECT_EQ(std::get<Dml>(mapping->files[4].how.value).keep, 5u);
  const auto& recolour = std::get<Recolour>(mapping->files[7].how.value);
  EXPECT_EQ(recolour.hue, 45.0f);
  EXPECT_EQ(recolour.at_width, 64u);
  const auto& sound = std::get<Sound>(mapping->files[8].how.value);
  EXPECT_EQ(sound.from.size(), 2u);
  // The name in the text picks the kind and its argument becomes the number.
  EXPECT_EQ(sound.level, (Level{Level::Kind::lufs, -13.0f}));
  const auto& picture = std::get<Picture>(mapping->files[10].how.value);
  EXPECT_EQ(picture.camera, (std::array<float, 6>{1, 2, 3, 45, -10, 90}));
  // The Picture entry has no game_file key at all: a missing optional field reads as empty instead
  // of failing.
  EXPECT_FALSE(picture.game_file.has_value());

  EXPECT_EQ(mapping->ours, (std::vector<std::string>{"data/tanks.ron", "data/sounds.ron"}));
  ASSERT_EQ(mapping->replaced.size(), 1u);
  EXPECT_EQ(mapping->replaced[0].second, "sound/voice/vocarea.ogg");

  // Written back and read again, the recipe is the same.
  const auto text = bv_assets::data::to_ron("", *mapping);
  ASSERT_TRUE(text) << text.error();
  // Parsed values are compared, not texts, so the comment and the unknown keys of kRecipe may be
  // lost on the way.
  const auto again = from_ron<Mapping>(*text);
  ASSERT_TRUE(again) << again.error() << "\n" << *text;
  EXPECT_EQ(*again, *mapping);
}

TEST(MappingRead, RefusesMissingRepeatedAndUnknownCases) {
  struct Case {
    const char* text;
    const char* names;  // a word the error must carry
  };
  // Each text has a slip that its second member names: a missing list, a list given twice, an
  // entry without its asset, an unknown step, a missing flag, an unknown level and one argument
  // too many. The word is looked for inside the message, so the rest of the wording is free to
  // change.
  const Case cases[] = {
      {R"((files: [], ours: []))", "replaced"},
      {R"((files: [], ours: [], replaced: [], ours: []))", "ours"},
      {R"((files: [(how: Copy("a"))], ours: [], replaced: []))", "asset"},
      {R"((files: [(asset: "a", how: Move("a"))], ours: [], replaced: []))", "Move"},
      {R"((files: [(asset: "a", how: Image(from: "a"))], ours: [], replaced: []))", "upscaled"},
      {R"((files: [(asset: "a", how: Sound(from: [], filter: "", level: Loud(1)))], ours: [], replaced: []))", "Loud"},
      {R"((files: [(asset: "a", how: Copy("a", "b"))], ours: [], replaced: []))", "Copy"},
  };
  for (const Case& c : cases) {
    const auto result = from_ron<Mapping>(c.text);
    // This has to stop the test, since the next line reads the error, which exists only after a
    // failed read.
    ASSERT_FALSE(result) << c.text;
    EXPECT_NE(result.error().find(c.names), std::string::npos) << result.error();
  }
}


TEST(MappingRead, SkipsAnUnknownKeyOfAnEntry) {
  // The unknown key sits between two known ones and holds a list, so the reader must step over the
  // whole nested value, its comma included, to find how.
  const auto mapping = from_ron<Mapping>(
      R"((files: [(asset: "a.dts", note: [1, 2], how: Copy("game/a.dts"))], ours: [], replaced: []))");
  ASSERT_TRUE(mapping) << mapping.error();
  ASSERT_EQ(mapping->files.size(), 1u);
  EXPECT_EQ(mapping->files[0], (Entry{"a.dts", How{Copy{"game/a.dts"}}}));
}

// The program's own files, in the order every import writes them.
std::vector<std::string> expected_ours() {
  // The caller compares whole vectors, so the order counts as much as the names. It is not a plain
  // sort: missions/poweruptest.ter comes before missions/bv1_5.ron. A new file must go in at the
  // same place as in the built-in table.
  std::vector<std::string> ours{
      "data/ai.ron", "data/binds.ron", "data/cameras.ron", "data/campaign.ron", "data/effects.ron",
      "data/map_objects.ron", "data/markers.ron", "data/pickups.ron", "data/sounds.ron",
      "data/tanks.ron", "data/weapons.ron", "missions/catalog.ron", "missions/poweruptest.ron",
      "missions/poweruptest.ter"};
  // Five ids with three suffixes give 15 paths. The suffix loop is the inner one, so the three
  // files of bv1_5 come before the first of bv2_5.
  for (const char* id : {"bv1_5", "bv2_5", "bv3_5", "bv4_1", "bv4_2"}) {
    for (const char* suffix : {".ron", ".ter", "_macro.png"}) {
      ours.push_back(std::string("missions/") + id + suffix);
    }
  }
  for (const char* p : {"models/effects/ember.png", "models/projectiles/mortarrocket.dts",
                        "models/projectiles/mortarrocket.png", "models/projectiles/mortarrockethot.png",
                        "models/projectiles/scatterprojectile.png", "models/props/dev/devbox.dts",
                        "models/props/dev/devbox.png", "models/props/green/driftlog.dts",
                        "models/props/green/driftlog.png", "models/props/green/rowboat.dts",
                        "models/props/green/rowboat.png", "models/props/halloween/halloween.png",
                        "models/props/halloween/lantern.dts", "models/props/halloween/lantern_glow.png",
                        "models/props/halloween/lantern_tall.dts",
                        "models/props/halloween/lantern_tall_glow.png",
                        "models/props/halloween/pumpkin_carved.dts",
                        "models/props/halloween/pumpkin_carved_glow.png"}) {
    ours.push_back(p);
  }
  // Each of the 15 props gives a .dts and then its .png, side by side, so 30 paths.
  for (const char* prop : {"basemodule", "boulder", "boulder2", "lander", "landingpad", "radardish",
                           "rockslab", "rockspire", "rubble", "solarpanel", "wreck_engine", "wreck_nose",
                           "wreck_pipe", "wreck_sphere", "wreck_tank"}) {
    // The std::string is needed because two character pointers cannot be joined with +.
    ours.push_back(std::string("models/props/moon/") + prop + ".dts");
    ours.push_back(std::string("models/props/moon/") + prop + ".png");
  }
  for (const char* p : {"models/props/red/darktower.dts", "models/props/red/darktower.png",
                        "models/props/red/darktowerglow.png", "models/props/red/wreck_fighter.dts",
                        "models/props/red/wreck_fighter.png", "models/props/red/wreck_fighter_glow.png",
                        "models/reticles/scatterreticle.png", "sky/darkcortex.dml",
                        "sky/darkcortex01.png", "sky/darkcortex02.png", "sky/darkcortex03.png",
                        "sky/darkcortex04.png", "sky/darkcortex05.png", "sky/eclipse.png",
                        "sky/halloween_cloud.png", "sky/halloween_moon.png", "sky/moon.dml",
                        "sky/moon01.png", "sky/moon02.png", "sky/moon03.png", "sky/moon04.png",
                        "sky/moon05.png", "sky/moon_earth.png", "sky/moon_sun.png",
                        "sound/music/spacefighter.ogg", "sound/voice/vocarea.ogg",
                        "sound/voice/vocbounce.ogg", "sound/voice/vochealth.ogg",
                        "sound/voice/vocmortar.ogg", "sound/voice/vocreload.ogg",
                        "sound/voice/vocscatter.ogg", "sound/voice/vocspeedy.ogg",
                        "terrain/detail/moon_detail.png", "terrain/dev/devgrid.png",
                        "terrain/green/stream.png", "terrain/moon/moon_highland_dust.png",
                        "terrain/moon/moon_ice.png", "terrain/moon/moon_mare_basalt.png",
                        "terrain/moon/moon_mare_dark.png", "terrain/moon/moon_mare_regolith.png",
                        "terrain/moon/moon_rim_rubble.png", "ui/credits.txt"}) {
    ours.push_back(p);
  }
  return ours;
}

TEST(MappingBuiltin, HasEveryEntryOwnFileAndReplacedPair) {
  const Mapping m = Mapping::builtin();
  // The total and the counts per kind must be changed together: 88 + 148 + 10 + 3 + 12 + 16 + 2 +
  // 4 + 119 + 21 = 423. Swapping one kind for another keeps the total but still shows in the map
  // below.
  EXPECT_EQ(m.files.size(), 423u);
  std::map<std::string_view, int> per_kind;
  for (const Entry& e : m.files) ++per_kind[How::names[e.how.value.index()]];
  EXPECT_EQ(per_kind, (std::map<std::string_view, int>{
                          {"Copy", 88}, {"Image", 148}, {"Ifl", 10}, {"Dml", 3}, {"Terrain", 12},
                          {"Mission", 16}, {"Recolour", 2}, {"Sound", 4}, {"NormalMap", 119},
                          {"Picture", 21}}));

  const auto ours = expected_ours();
  // Checks the list built here before it is used: 14 + 15 + 18 + 30 + 42 = 119. A slip in the
  // helper then stops the test here instead of showing up as a long difference between two
  // vectors.
  ASSERT_EQ(ours.size(), 119u);
  EXPECT_EQ(m.ours, ours);

  // The second path of each pair also stands in the list of own files. The reverse does not hold:
  // sound/voice/vocmortar.ogg and sound/voice/vocscatter.ogg are own files without a pair.
  EXPECT_EQ(m.replaced, (std::vector<std::pair<std::string, std::string>>{
                            {"game/data/sound/vocArea.ogg", "sound/voice/vocarea.ogg"},
                            {"game/data/sound/vocBounce.ogg", "sound/voice/vocbounce.ogg"},
                            {"game/data/sound/vocHealth.ogg", "sound/voice/vochealth.ogg"},
                            {"game/data/sound/vocReload.ogg", "sound/voice/vocreload.ogg"},
                            {"game/data/sound/vocSpeedy.ogg", "sound/voice/vocspeedy.ogg"}}));
}

// The import makes the weapon effects and the normal maps side by side: none of them may read
// what another of them makes.
TEST(MappingBuiltin, NoEffectOrNormalMapReadsAnothersAsset) {
  const Mapping m = Mapping::builtin();
  // Holds the outputs and the inputs of the three kinds only. What Copy or Image makes is left out
  // on purpose of the rule, so reading such an asset is allowed.
  std::vector<std::string> made, read;
  for (const Entry& e : m.files) {
    // The input has a different name and shape in each kind: one from, one path, or a list of
    // sources that is added whole.
    if (const auto* r = std::get_if<Recolour>(&e.how.value)) read.push_back(r->from);
    if (const auto* n = std::get_if<NormalMap>(&e.how.value)) read.push_back(n->path);
    if (const auto* s = std::get_if<Sound>(&e.how.value)) read.insert(read.end(), s->from.begin(), s->from.end());
    if (std::holds_alternative<Recolour>(e.how.value) || std::holds_alternative<NormalMap>(e.how.value) ||
        std::holds_alternative<Sound>(e.how.value))
      made.push_back(e.asset);
  }
  // Shows that the filter caught something, as an empty list would let the loop below pass. The
  // number follows from the counts per kind: 2 Recolour, 4 Sound and 119 NormalMap.
  ASSERT_EQ(made.size(), 125u);
  // A normal map of models/reticles/mortarreticle.png, for example, would fail here, because a
  // Recolour step makes that picture.
  for (const std::string& path : read) EXPECT_EQ(std::count(made.begin(), made.end(), path), 0) << path;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned. The
// result is a view into the argument's characters and must not outlive them.
std::string_view file_name(std::string_view path) { return path.substr(path.rfind('/') + 1); }
// Cuts at the last dot only, so Tank01.alpha.jpg gives Tank01.alpha. A name without a dot comes
// back whole, since npos is then the length.
std::string_view stem_of(std::string_view path) {
  const auto name = file_name(path);
  return name.substr(0, name.rfind('.'));
}
// Works on a copy, so a path can be compared with its own lower-case form.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = bv_base::text::ascii_lower(c);
  return out;
}

// Every entry follows the naming rules, so a slip in one of the 423 lines shows.
TEST(MappingBuiltin, EntriesFollowTheNamingRules) {
  const Mapping m = Mapping::builtin();
  // The views point into the entries of m, which stays alive and unchanged until the duplicate
  // check at the end.
  std::vector<std::string_view> assets;
  for (const Entry& e : m.files) {
    // Adds the asset to each failure inside the loop; the checks below would otherwise not say
    // which entry broke a rule.
    SCOPED_TRACE(e.asset);
    assets.push_back(e.asset);
    EXPECT_EQ(e.asset, lower(e.asset));
    // Picks the rule by the step's kind. Recolour and Sound have no branch, so for them only the
    // lower-case check and the one on game files apply.
    std::visit(
        [&](const auto& c) {
          using C = std::remove_cvref_t<decltype(c)>;
          // This has to be if constexpr: the lambda is compiled once for each kind, and a plain if
          // would fail on kinds without the fields it names.
          if constexpr (std::is_same_v<C, Image>) {
            // Only file names are compared, as folders may differ:
            // game/data/shapes/Common/healthLight07.jpg becomes models/items/healthlight07.png.
            EXPECT_EQ(file_name(e.asset), lower(stem_of(c.from)) + ".png");
            if (c.alpha) {
              // The alpha picture keeps the spelling and ending of its source, with .alpha put
              // before the last dot: Marquee1.jpg goes with Marquee1.alpha.jpg. A source without a
              // dot would make the second substr throw.
              const auto dot = c.from.rfind('.');
              EXPECT_EQ(*c.alpha, c.from.substr(0, dot) + ".alpha" + c.from.substr(dot));
            }
          } else if constexpr (std::is_same_v<C, Mission>) {
            EXPECT_EQ(file_name(e.asset), lower(stem_of(c.path)) + ".ron");
          } else if constexpr (std::is_same_v<C, NormalMap>) {
            EXPECT_TRUE(c.path.ends_with(".png"));
            // The 4 is the length of .png, which the line above checks: moon_ice.png gives
            // moon_ice.normal.png. The whole path is compared, so a normal map lies beside its
            // picture.
            EXPECT_EQ(e.asset, c.path.substr(0, c.path.size() - 4) + ".normal.png");
          } else if constexpr (std::is_same_v<C, Copy> || std::is_same_v<C, Ifl> ||
                               std::is_same_v<C, Terrain>) {
            // These kinds keep the ending and change only the case, as in LTread.ifl to
            // ltread.ifl.
            EXPECT_EQ(file_name(e.asset), lower(file_name(c.path)));
          } else if constexpr (std::is_same_v<C, Dml>) {
            EXPECT_EQ(file_name(e.asset), lower(file_name(c.from)));
            EXPECT_EQ(c.keep, 5u);
          } else if constexpr (std::is_same_v<C, Picture>) {
            EXPECT_EQ(e.asset, "missions/" + c.mission + ".png");
          }
          // Steps that read other assets give an empty list here and pass without a check.
          for (const std::string& g : e.how.game_files()) EXPECT_TRUE(g.starts_with("game/")) << g;
        },
        e.how.value);
  }
  // adjacent_find sees only neighbours, so the sort is what brings equal names together.
  std::sort(assets.begin(), assets.end());
  EXPECT_EQ(std::adjacent_find(assets.begin(), assets.end()), assets.end()) << "an asset made twice";
}

const Entry* find_entry(const Mapping& m, std::string_view asset) {
  for (const Entry& e : m.files) {
    if (e.asset == asset) return &e;
  }
  return nullptr;
}

TEST(MappingBuiltin, HoldsTheTablesRows) {
  const Mapping m = Mapping::builtin();
  // Samples from the table, compared field by field through the step's equality. They cover Image
  // with and without alpha and with both values of upscaled, and Picture with and without a game
  // file. Terrain has no row here; its entries are covered by the count and the naming rules.
  const std::pair<std::string_view, How> rows[] = {
      {"ui/backgrounds/marquee1.png",
       How{Image{"game/client/ui/backgrounds/Marquee1.jpg",
                 "game/client/ui/backgrounds/Marquee1.alpha.jpg", true}}},
      {"ui/icons/bluedot.png",
       How{Image{"game/client/ui/bitmaps/BlueDot.jpg", "game/client/ui/bitmaps/BlueDot.alpha.jpg",
                 false}}},
      {"models/items/healthlight07.png", How{Image{"game/data/shapes/Common/healthLight07.jpg", {}, true}}},
      {"models/tanks/ltread.ifl", How{Ifl{"game/data/shapes/tanks/LTread.ifl"}}},
      {"sound/sfx/dryfire.wav", How{Copy{"game/data/sound/dryFire.wav"}}},
      {"missions/target.ron", How{Mission{"game/data/missions/target.mis"}}},
      {"sky/skyblue.dml", How{Dml{"game/data/skies/SkyBlue.dml", 5}}},
      {"models/reticles/mortarreticle.png",
       How{Recolour{"models/reticles/splashreticle.png", 26.0f, 0.85f, 1.0f, 7, 128}}},
      {"sound/sfx/explodescatter.ogg",
       How{Sound{{"sound/sfx/explode.ogg"},
                 "[0:a]atrim=0:0.3,asetpts=PTS-STARTPTS,asetrate=70560,aresample=44100,highpass=f=450,"
                 "afade=t=out:st=0.08:d=0.14[out]",
                 Level{Level::Kind::peak, -6.0f}}}},
      {"terrain/moon/moon_ice.normal.png", How{NormalMap{"terrain/moon/moon_ice.png"}}},
      {"missions/poweruptest.png", How{Picture{"poweruptest", {0.0f, -125.0f, 116.0f, 0.0f, -8.0f, 64.0f}, {}}}},
      {"missions/bv3_4.png",
       How{Picture{"bv3_4", {-24.218f, -157.918f, 138.092f, 25.044f, -1.901f, 59.078f},
                   "game/client/ui/Missions/BV3_4.jpg"}}},
  };
  for (const auto& [asset, how] : rows) {
    const Entry* e = find_entry(m, asset);
    // Must stop the test, because the next line follows the pointer.
    ASSERT_NE(e, nullptr) << asset;
    EXPECT_EQ(e->how, how) << asset;
  }
  // The sky, detail and interface pictures get no normal map.
  for (const char* asset : {"sky/skyred01.normal.png", "terrain/detail/detail1.normal.png",
                            "ui/hud/lagicon.normal.png"}) {
    EXPECT_EQ(find_entry(m, asset), nullptr) << asset;
  }
}

TEST(MappingBuiltin, ReadsBackWhatItWrites) {
  const Mapping m = Mapping::builtin();
  const auto text = bv_assets::data::to_ron("", m);
  ASSERT_TRUE(text) << text.error();
  // The whole table makes the trip, so figures such as the camera's 138.092 and the long filter
  // text of a Sound step have to survive being written out.
  const auto again = from_ron<Mapping>(*text);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, m);
}

TEST(MappingQueries, GameAndRequiredFiles) {
  struct Case {
    How how;
    std::vector<std::string> game, required;
  };
  // The two lists differ in one row: the alpha picture of an Image is among the game files but not
  // among the required ones. Recolour, Sound and NormalMap name other assets, so both lists are
  // empty. A Picture counts its game file only when it has one.
  const Case cases[] = {
      {How{Copy{"game/a.dts"}}, {"game/a.dts"}, {"game/a.dts"}},
      {How{Image{"game/a.jpg", "game/a.alpha.jpg", true}}, {"game/a.jpg", "game/a.alpha.jpg"}, {"game/a.jpg"}},
      {How{Image{"game/a.jpg", {}, true}}, {"game/a.jpg"}, {"game/a.jpg"}},
      {How{Ifl{"game/a.ifl"}}, {"game/a.ifl"}, {"game/a.ifl"}},
      {How{Dml{"game/a.dml", 5}}, {"game/a.dml"}, {"game/a.dml"}},
      {How{Terrain{"game/a.ter"}}, {"game/a.ter"}, {"game/a.ter"}},
      {How{Mission{"game/a.mis"}}, {"game/a.mis"}, {"game/a.mis"}},
      {How{Recolour{"a.png", 1, 1, 1, 0, 0}}, {}, {}},
      {How{Sound{{"a.ogg"}, "", {}}}, {}, {}},
      {How{NormalMap{"a.png"}}, {}, {}},
      {How{Picture{"a", {}, "game/a.jpg"}}, {"game/a.jpg"}, {"game/a.jpg"}},
      {How{Picture{"a", {}, {}}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(How::names[c.how.value.index()]);
    EXPECT_EQ(c.how.game_files(), c.game);
    EXPECT_EQ(c.how.required_files(), c.required);
  }
}

TEST(MappingQueries, OptionalEntries) {
  // Shared by the rows below, so among the Copy entries only the asset path can decide the answer.
  const How copy{Copy{"game/x"}};
  // Under sound/, the music, ui and voice folders are optional while sfx is not. The match minds
  // case, so UI/icons is refused where ui/icons is accepted.
  const std::pair<Entry, bool> cases[] = {
      {{"sound/music/b1.ogg", copy}, true},
      {{"ui/icons/lives.png", copy}, true},
      {{"sound/ui/ticktoc.wav", copy}, true},
      {{"sound/voice/voczoom.ogg", copy}, true},
      {{"sound/sfx/zap.ogg", copy}, false},
      {{"UI/icons/lives.png", copy}, false},
      {{"models/tanks/tank01.dts", copy}, false},
      {{"missions/bv1_1.png", How{Picture{"bv1_1", {}, "game/x.jpg"}}}, true},
  };
  for (const auto& [entry, optional] : cases) EXPECT_EQ(entry.optional(), optional) << entry.asset;
}

TEST(MappingQueries, TutorialSlide) {
  // Slides run from 1 to 8. One leading plus sign and leading zeros are accepted, so marquee+1
  // gives 1 and marquee007 gives 7, but a minus, a second plus or trailing letters are not.
  // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits; it must give no slide. The rest of the
  // path must match exactly, case and ending included.
  const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
      {"ui/backgrounds/marquee3.png", 3},
      {"ui/backgrounds/marquee1.png", 1},
      {"ui/backgrounds/marquee8.png", 8},
      {"ui/backgrounds/marquee+1.png", 1},
      {"ui/backgrounds/marquee007.png", 7},
      {"ui/backgrounds/marquee0.png", std::nullopt},
      {"ui/backgrounds/marquee9.png", std::nullopt},
      {"ui/backgrounds/marquee-1.png", std::nullopt},
      {"ui/backgrounds/marquee++1.png", std::nullopt},
      {"ui/backgrounds/marquee+.png", std::nullopt},
      {"ui/backgrounds/marquee.png", std::nullopt},
      {"ui/backgrounds/marquee1a.png", std::nullopt},
      {"ui/backgrounds/marquee4294967297.png", std::nullopt},
      {"ui/backgrounds/marqueebackground.png", std::nullopt},
      {"ui/backgrounds/Marquee3.png", std::nullopt},
      {"ui/backgrounds/marquee3.jpg", std::nullopt},
  };
  for (const auto& [asset, slide] : cases) EXPECT_EQ(tutorial_slide(asset), slide) << asset;
}

}  // namespace
}  // namespace bv_import::mapping
