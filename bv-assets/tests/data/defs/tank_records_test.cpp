// The common rules of the tank, camera, reticle and sound records, run over all nine records
// with one test body each: legacy matching, extra, field order and the RON form.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bv_assets/data/defs/camera.hpp"
#include "bv_assets/data/defs/reticle.hpp"
#include "bv_assets/data/defs/sound.hpp"
#include "bv_assets/data/defs/tank.hpp"
#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace {

using bv_assets::data::Field;
using bv_assets::data::Pairs;
namespace data = bv_assets::data;
namespace defs = bv_assets::data::defs;

// Per record: one number field, one text field (none for the all-number records) and a key
// that nothing reads, the last one kept only in extra when the record has no such field.
template <class R>
struct Keys;
// The primary template is declared without a body, so a record added to AllRecords without a
// specialization here fails to compile instead of running with empty keys.
template <>
struct Keys<defs::TankDef> {
  static constexpr std::string_view number = "max_speed", text = "fx", unread = "category";
};
template <>
struct Keys<defs::TankFxDef> {
  static constexpr std::string_view number = "corpse_fade_time", text = "fire_sound",
                                    unread = "engine_knock_max";
};
template <>
struct Keys<defs::TankMiscDef> {
  // An empty key marks a kind of field the record lacks. The tests below check for it and pass
  // over that part or skip, so an empty name never reaches from_fields.
  static constexpr std::string_view number = "unstuck_time", text = "", unread = "spring_range_z";
};
template <>
struct Keys<defs::TankAiDef> {
  static constexpr std::string_view number = "scan_delay", text = "", unread = "long_shot_scale";
};
template <>
struct Keys<defs::TankCameraDef> {
  static constexpr std::string_view number = "cam_smooth", text = "", unread = "cam_near";
};
template <>
struct Keys<defs::CameraDef> {
  // With no number field, and "mode" standing both as text and as unread, the round trip gives
  // "mode" twice. The later value, 7.10, is the one that must come back, from the typed field and
  // not from extra.
  static constexpr std::string_view number = "", text = "mode", unread = "mode";
};
template <>
struct Keys<defs::ReticleDef> {
  static constexpr std::string_view number = "tick_count", text = "image", unread = "anim_image";
};
template <>
struct Keys<defs::SoundDescDef> {
  static constexpr std::string_view number = "volume", text = "channel",
                                    unread = "cone_inside_angle";
};
template <>
struct Keys<defs::SoundDef> {
  // "fileName" begins with the typed key "file" but must not match it: names are compared whole,
  // ignoring case, not by prefix.
  static constexpr std::string_view number = "preload", text = "file", unread = "fileName";
};

// The typed keys of R in declaration order (no name, parent or extra).
template <class R>
std::vector<std::string> typed_keys() {
  std::vector<std::string> out;
  data::detail::Table<R>::each([&](const auto& d) {
    // An ordinary if, not if constexpr, so the body is compiled for descriptors of all roles and
    // each of them needs a key member, even those the role test turns away.
    if (std::remove_cvref_t<decltype(d)>::role == data::rec::Role::typed) out.emplace_back(d.key);
  });
  return out;
}

// Changes ASCII a to z and leaves digits and underscores alone, without asking the locale:
// "max_speed" becomes "MAX_SPEED".
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// "cam_smooth_turn" -> "camSmoothTurn"
std::string camel(std::string_view s) {
  std::string out;
  bool up = false;
  for (char c : s) {
    if (c == '_') {
      up = true;
      continue;
    }
    // The arithmetic holds for a lower-case letter only, so a key passed in must have a to z after
    // each underscore. The underscore itself is dropped by the continue above.
    out += up ? static_cast<char>(c - 'a' + 'A') : c;
    up = false;
  }
  return out;
}

template <class R>
R build(std::vector<Field> fields, std::string_view name = "Rec",
        std::optional<std::string> parent = std::nullopt) {
  return data::from_fields<R>(name, parent, fields);
}

template <class R>
Pairs extra_of(const R& r) {
  return r.extra;
}

template <class R>
std::string write(const R& r) {
  // The header is empty, so the text starts with the two attribute lines of kLines. A failed write
  // is reported without stopping the test, and callers then compare against an empty string.
  auto text = data::to_ron("", r);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error());
  return text.value_or("");
}

constexpr std::string_view kLines = "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n";

// The fixture holds no state. It exists to carry the type parameter, and gtest runs each typed
// test once per record in AllRecords.
template <class R>
class TankRecords : public ::testing::Test {};

using AllRecords = ::testing::Types<defs::TankDef, defs::TankFxDef, defs::TankMiscDef,
                                    defs::TankAiDef, defs::TankCameraDef, defs::CameraDef,
                                    defs::ReticleDef, defs::SoundDescDef, defs::SoundDef>;
TYPED_TEST_SUITE(TankRecords, AllRecords);

TYPED_TEST(TankRecords, CapitalLegacyNameSetsTheFieldAndComesBackLowerCase) {
  using R = TypeParam;
  for (std::string_view key : {Keys<R>::number, Keys<R>::text}) {
    if (key.empty()) continue;
    // A Field is name, index and value, and the index is empty here. "MAX_SPEED" with 11.9 must
    // come back as "max_speed" with the same text, which shows that the match ignores case and the
    // output takes the table's spelling.
    const R r = build<R>({{upper(key), "", "11.9"}});
    EXPECT_TRUE(r.extra.empty()) << key;
    EXPECT_EQ(data::to_fields(r), (std::vector<Field>{{std::string(key), "", "11.9"}})) << key;
  }
}

TYPED_TEST(TankRecords, IndexedFieldGoesToExtraUnderNameAndIndex) {
  using R = TypeParam;
  for (std::string_view key : {Keys<R>::number, Keys<R>::text}) {
    if (key.empty()) continue;
    // With an index the name no longer matches the typed field. For max_speed, index 1 and value
    // 5, the pair in extra is max_speed1 = 5, and to_fields gives it back with the index folded
    // into the name and left empty.
    const R r = build<R>({{std::string(key), "1", "5"}});
    const std::string joined = std::string(key) + "1";
    EXPECT_EQ(r.extra, (Pairs{{joined, "5"}}));
    EXPECT_EQ(data::to_fields(r), (std::vector<Field>{{joined, "", "5"}}));
  }
}

TYPED_TEST(TankRecords, LaterNumberWinsAndRefusedNumberIsKeptInExtra) {
  using R = TypeParam;
  const std::string key(Keys<R>::number);
  // GTEST_SKIP returns from the test body, so nothing below runs with an empty key.
  if (key.empty()) GTEST_SKIP() << "no number field";
  // Invalid, then valid: the number holds, extra forgets the word.
  const R fixed = build<R>({{key, "", "1500ms"}, {upper(key), "", "68"}});
  // The second field is in capitals, so dropping the refused "1500ms" from extra has to work
  // through the same case-blind match as setting the field. If it stayed, to_fields would give the
  // key twice.
  EXPECT_TRUE(fixed.extra.empty());
  EXPECT_EQ(data::to_fields(fixed), (std::vector<Field>{{key, "", "68"}}));
  // Valid, then invalid: the field ends unset and extra keeps the later pair.
  const R broken = build<R>({{key, "", "68"}, {key, "", "fast"}});
  EXPECT_EQ(broken.extra, (Pairs{{key, "fast"}}));
  // A single field proves that 68 was cleared. Had the typed value stayed beside the pair in
  // extra, both would be written and the reader would have two values for one key.
  EXPECT_EQ(data::to_fields(broken), (std::vector<Field>{{key, "", "fast"}}));
}

TYPED_TEST(TankRecords, EmptyTextIsASetTextField) {
  using R = TypeParam;
  const std::string key(Keys<R>::text);
  if (key.empty()) GTEST_SKIP() << "no text field";
  // Set to empty and not set are different states of a text field. The RON text must therefore
  // hold the key with empty quotes, or the difference would be lost on the way back.
  const R r = build<R>({{key, "", ""}});
  EXPECT_TRUE(r.extra.empty());
  EXPECT_EQ(data::to_fields(r), (std::vector<Field>{{key, "", ""}}));
  EXPECT_NE(write(r).find(key + ": \"\","), std::string::npos) << write(r);
}

TYPED_TEST(TankRecords, NameAndParentFieldsGoToExtra) {
  using R = TypeParam;
  // A record's own name and parent come from the arguments of from_fields, not from its fields.
  // Fields that carry those reserved names are kept as plain pairs, in input order and with their
  // spelling, so "PARENT" stays in capitals.
  const R r = build<R>({{"name", "", "Other"}, {"PARENT", "", "Base"}, {"extra", "", "x"}}, "Real",
                       std::string("Mother"));
  EXPECT_EQ(r.name, "Real");
  EXPECT_EQ(r.parent, std::optional<std::string>("Mother"));
  EXPECT_EQ(r.extra, (Pairs{{"name", "Other"}, {"PARENT", "Base"}, {"extra", "x"}}));
}

TYPED_TEST(TankRecords, ToFieldsFollowsDeclarationOrderWhateverTheInputOrder) {
  using R = TypeParam;
  const std::vector<std::string> keys = typed_keys<R>();
  // Every typed field, given last to first, after a field no typed field takes.
  std::vector<Field> fields{{"zzUnknown", "", "u"}};
  // Testing before the decrement runs the unsigned index from size - 1 down to 0 without wrapping,
  // and an empty list is not entered. The value is the key's position, a text that number and text
  // fields both accept. Keys a, b, c go in as c=2, b=1, a=0.
  for (std::size_t i = keys.size(); i-- > 0;) fields.push_back({keys[i], "", std::to_string(i)});
  const R r = build<R>(fields);
  std::vector<Field> want;
  for (std::size_t i = 0; i < keys.size(); ++i) want.push_back({keys[i], "", std::to_string(i)});
  // The unknown field went in first and must come out last, since extra follows the typed fields.
  want.push_back({"zzUnknown", "", "u"});
  EXPECT_EQ(data::to_fields(r), want);
}

TYPED_TEST(TankRecords, RonRefusesForeignSpellingsDuplicatesAndWrongKinds) {
  using R = TypeParam;
  const std::string number(Keys<R>::number);
  const std::string text(Keys<R>::text);
  // A record without a number field is tested through its text field, so there is a key to
  // misspell and to repeat in both cases.
  const std::string some_key = number.empty() ? text : number;
  const std::string camel_key = camel(typed_keys<R>().back());
  // A key without an underscore is its own camel form and is a legal key, so there is no foreign
  // spelling to try.
  if (camel_key != typed_keys<R>().back()) {
    EXPECT_FALSE(data::from_ron<R>("(" + camel_key + ": 1)")) << camel_key;
  }
  // RON keys are matched exactly, while from_fields accepts the same capitals as a legacy
  // spelling.
  EXPECT_FALSE(data::from_ron<R>("(" + upper(some_key) + ": 1)"));
  EXPECT_FALSE(data::from_ron<R>("(loop: 1)"));

  // The value has to be of the right kind for the key, so that the repetition is what the reader
  // complains about. The name placed between the two shows that duplicates are found when they are
  // not neighbours.
  const std::string value = number.empty() ? "\"a\"" : "1";
  const auto dup = data::from_ron<R>("(" + some_key + ": " + value + ", name: \"x\", " + some_key +
                                     ": " + value + ")");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().find("duplicate"), std::string::npos) << dup.error();
  EXPECT_NE(dup.error().find(some_key), std::string::npos) << dup.error();

  if (!number.empty()) {
    // Quotes matter in RON: "4" in quotes is a string and is refused for a number, although the
    // legacy side takes its numbers as text. None is accepted and leaves the field unset, equal to
    // a fresh record.
    const auto quoted = data::from_ron<R>("(" + number + ": \"4\")");
    ASSERT_FALSE(quoted);
    EXPECT_NE(quoted.error().find("not a number: \"4\""), std::string::npos) << quoted.error();
    const auto word = data::from_ron<R>("(" + number + ": true)");
    ASSERT_FALSE(word);
    EXPECT_NE(word.error().find("not a number: true"), std::string::npos) << word.error();
    EXPECT_EQ(data::from_ron<R>("(" + number + ": None)").value(), R{});
  }
  // The opposite mistake: a bare 12 is refused where a string is wanted, for the name as well as
  // for the text field.
  for (const std::string& key : {std::string("name"), text}) {
    if (key.empty()) continue;
    EXPECT_FALSE(data::from_ron<R>("(" + key + ": 12)")) << key;
  }
}

TYPED_TEST(TankRecords, EmptyAndNameOnlyRecordsWriteBackUnchanged) {
  using R = TypeParam;
  const auto empty = data::from_ron<R>("()");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, R{});
  EXPECT_EQ(write(*empty), std::string(kLines) + "()\n");

  // The expected layout is exact: two spaces of indent, a comma after the last field and a final
  // newline. A record with nothing set collapses to "()" instead.
  const std::string named = std::string(kLines) + "(\n  name: \"Only\",\n)\n";
  const auto only = data::from_ron<R>(named);
  ASSERT_TRUE(only) << only.error();
  R want{};
  want.name = "Only";
  EXPECT_EQ(*only, want);
  // The name belongs to the record itself and is not handed out as a legacy field.
  EXPECT_TRUE(data::to_fields(*only).empty());
  EXPECT_EQ(write(*only), named);
}

TYPED_TEST(TankRecords, EveryFieldSurvivesLegacyRonAndBack) {
  using R = TypeParam;
  // Every typed field with a number text (which every kind accepts), an unread key, an
  // indexed field and a refused number, through from_fields, RON and to_fields.
  std::vector<Field> fields;
  // The trailing zero and the signed exponent would be lost if a number were stored by value and
  // printed afresh, for example as -500, so the comparisons below also guard the spelling of
  // numbers.
  for (const std::string& key : typed_keys<R>()) fields.push_back({key, "", "-0.50e+3"});
  fields.push_back({std::string(Keys<R>::unread), "", "7.10"});
  fields.push_back({"colors", "2", "1 0 0 1"});
  // Coming last, "12abc" unsets the number given above and leaves a pair in extra under a typed
  // key. The RON form has to carry such a pair and read it back as extra, not as the field.
  if (!Keys<R>::number.empty()) fields.push_back({std::string(Keys<R>::number), "", "12abc"});
  const R r = build<R>(fields, "Kept", std::string("Base"));

  const std::string text = write(r);
  const auto back = data::from_ron<R>(text);
  ASSERT_TRUE(back) << back.error() << "\n" << text;
  EXPECT_EQ(*back, r);
  // Writing the record read back must give the same text, so a file that is loaded and saved again
  // does not drift.
  EXPECT_EQ(write(*back), text);
  EXPECT_EQ(data::to_fields(*back), data::to_fields(r));

  const std::vector<Field> out = data::to_fields(*back);
  // Whole fields are compared, index included, so "colors2" must arrive with an empty index. Order
  // is not looked at here.
  const auto has = [&](const Field& f) { return std::find(out.begin(), out.end(), f) != out.end(); };
  EXPECT_TRUE(has({std::string(Keys<R>::unread), "", "7.10"}));
  EXPECT_TRUE(has({"colors2", "", "1 0 0 1"}));
  if (!Keys<R>::number.empty()) {
    EXPECT_TRUE(has({std::string(Keys<R>::number), "", "12abc"}));
  }
}

}  // namespace

namespace {

// A key of a neighbouring record, or an original spelling, is no key of these records.
TEST(TankRecordKeys, ForeignKeysAreRefusedAsUnknown) {
  // The ASSERT returns from the lambda alone, so one accepted key does not keep the later calls
  // from running. The message must contain the key, which tells the refusal of a name from other
  // errors.
  const auto unknown = [](const auto& result, std::string_view key) {
    ASSERT_FALSE(result) << key;
    EXPECT_NE(result.error().find(key), std::string::npos) << result.error();
  };
  unknown(data::from_ron<defs::TankCameraDef>("(mode: \"Observer\")"), "mode");
  unknown(data::from_ron<defs::CameraDef>("(cam_fov: 90)"), "cam_fov");
  unknown(data::from_ron<defs::TankDef>("(turnRate: 68)"), "turnRate");
  // RON refuses this key for a tank, while the legacy path in the next test keeps the same key in
  // extra.
  unknown(data::from_ron<defs::TankDef>("(spring_range_z: 0)"), "spring_range_z");
  unknown(data::from_ron<defs::TankFxDef>("(corpseFadeTime: 4)"), "corpseFadeTime");
  unknown(data::from_ron<defs::TankMiscDef>("(repairRate: 0)"), "repairRate");
  unknown(data::from_ron<defs::TankAiDef>("(aimSpeed: 0.5)"), "aimSpeed");
  unknown(data::from_ron<defs::ReticleDef>("(tickCount: 10)"), "tickCount");
  unknown(data::from_ron<defs::SoundDef>("(loop: 1)"), "loop");
  unknown(data::from_ron<defs::SoundDescDef>("(is_streaming: 1)"), "is_streaming");
}

// Legacy fields the records do not model reach the run time through extra, after the typed
// fields: a tank's third spring range, a description's streaming flag and cone.
TEST(TankRecordKeys, UnmodelledLegacyFieldsFollowTheTypedOnes) {
  // The typed field is given second and in capitals, yet comes out first as "shape".
  const std::vector<Field> tank_in{{"spring_range_z", "", "0.02"}, {"SHAPE", "", "t.dts"}};
  EXPECT_EQ(data::to_fields(data::from_fields<defs::TankDef>("T", std::nullopt, tank_in)),
            (std::vector<Field>{{"shape", "", "t.dts"}, {"spring_range_z", "", "0.02"}}));
  // Typed fields come out in the order of the table, volume then is_3d. The two pairs kept in
  // extra follow in the order they were given.
  const std::vector<Field> desc_in{{"is_streaming", "", "1"}, {"cone_inside_angle", "", "90"},
                                   {"VOLUME", "", "0.6"}, {"Is_3D", "", "1"}};
  EXPECT_EQ(data::to_fields(data::from_fields<defs::SoundDescDef>("D", std::nullopt, desc_in)),
            (std::vector<Field>{{"volume", "", "0.6"},
                                {"is_3d", "", "1"},
                                {"is_streaming", "", "1"},
                                {"cone_inside_angle", "", "90"}}));
  const std::vector<Field> sound_in{{"fileName", "", "x.ogg"}, {"preload", "", "1"},
                                    {"description", "", "AudioDefault3d"}, {"file", "", "a.ogg"}};
  EXPECT_EQ(data::to_fields(data::from_fields<defs::SoundDef>("S", std::nullopt, sound_in)),
            (std::vector<Field>{{"file", "", "a.ogg"},
                                {"description", "", "AudioDefault3d"},
                                {"preload", "", "1"},
                                {"fileName", "", "x.ogg"}}));
}

}  // namespace
