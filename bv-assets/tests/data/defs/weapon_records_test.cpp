// The marker, projectile, explosion, emitter and particle records: the common legacy and RON
// rules run over all five at once, then the particle's key lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "bv_assets/data/defs.hpp"
#include "bv_assets/data/defs/effects.hpp"
#include "bv_assets/data/defs/marker.hpp"
#include "bv_assets/data/defs/projectile.hpp"
#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"
#include "bv_base/text.hpp"

namespace {

namespace data = bv_assets::data;
namespace defs = bv_assets::data::defs;
using data::Field;
using data::Pairs;
using defs::Def;

// Per record: a number field (none in the marker) and a text field.
template <class R>
struct Keys;
// The marker has no number key, and its empty `number` is what makes
// LastValueWinsAndARefusedValueMovesToExtra skip that record.
template <>
struct Keys<defs::MarkerDef> {
  static constexpr std::string_view number = "", text = "shape";
};
// Both keys must be spelled as in the record's table, since `typed_value` compares them exactly.
// They must also start with a lower-case ASCII letter, because the tests make capital forms by
// subtracting 32 from a character.
template <>
struct Keys<defs::ProjectileDef> {
  static constexpr std::string_view number = "velocity", text = "reticle";
};
template <>
struct Keys<defs::ExplosionDef> {
  static constexpr std::string_view number = "duration_ms", text = "sound";
};
template <>
struct Keys<defs::EmitterDef> {
  static constexpr std::string_view number = "ejection_period_ms", text = "particles";
};
template <>
struct Keys<defs::ParticleDef> {
  static constexpr std::string_view number = "lifetime_ms", text = "texture";
};

// Every key of R's table in declaration order, and the keys of its typed fields and lists.
template <class R>
std::vector<std::string> all_keys() {
  std::vector<std::string> out;
  // The lambda is generic because the table hands over descriptors of different types, one for
  // each key.
  data::detail::Table<R>::each([&](const auto& d) { out.emplace_back(d.key); });
  return out;
}

template <class R>
std::vector<std::string> field_keys() {
  std::vector<std::string> out;
  data::detail::Table<R>::each([&](const auto& d) {
    // The role is a constant of the descriptor's type, so it is read from the type without
    // touching the object. Keys of any other role are left out, because a legacy field cannot set
    // them: a field called "name", for instance, lands in extra.
    constexpr auto role = std::remove_cvref_t<decltype(d)>::role;
    if (role == data::rec::Role::typed || role == data::rec::Role::list) out.emplace_back(d.key);
  });
  return out;
}

// A value every typed field and list of these records accepts for a key.
std::string valid_value(std::string_view key) { return key == "colors" ? "1 0.5 0 1.0" : "1"; }

// The typed field under `key` as its legacy text; none when unset.
template <class R>
std::optional<std::string> typed_value(const R& r, std::string_view key) {
  // Two cases give an empty result here: a key that is unset, and a key that is not a typed one. A
  // field set to the empty text gives an optional holding "", which the tests tell apart from
  // unset.
  std::optional<std::string> out;
  data::detail::Table<R>::each([&](const auto& d) {
    using D = std::remove_cvref_t<decltype(d)>;
    // This has to be `if constexpr`: the body dereferences the member as an optional, which would
    // not compile for a list, and `each` instantiates the lambda for those descriptors too.
    if constexpr (D::role == data::rec::Role::typed) {
      const auto& m = r.*(d.member);
      if (d.key == key && m) out = data::FieldType<typename D::member_type::value_type>::to_text(*m);
    }
  });
  return out;
}

template <class R>
std::string case_name() {
  // The name is looked up by the position of R in the variant, so `case_names` must keep the same
  // order as the variant's alternatives. Reordering one without the other makes the first typed
  // test fail.
  return std::string(Def::case_names[Def::Value(R{}).index()]);
}

// The fixture is empty and serves only to run the typed tests once per record in `Records`. A
// record added to that list also needs a `Keys` specialisation, or the tests will not compile.
template <class R>
class WeaponRecords : public ::testing::Test {};
using Records = ::testing::Types<defs::MarkerDef, defs::ProjectileDef, defs::ExplosionDef,
                                 defs::EmitterDef, defs::ParticleDef>;
TYPED_TEST_SUITE(WeaponRecords, Records);

TYPED_TEST(WeaponRecords, AreDefCasesUnderTheirOwnNames) {
  using R = TypeParam;
  EXPECT_EQ(case_name<R>(), R::record_name);
  // The class name goes in as lower case, for example "markerdef", while `class_name()` must give
  // back "MarkerDef". This shows that the lookup ignores case and that the record's own spelling
  // is what comes out.
  const Def d = Def::from_fields(bv_base::text::ascii_lower(R::record_name), "n", "p", true,
                                 std::vector<Field>{{std::string(Keys<R>::text), "", "t"}});
  ASSERT_TRUE(std::holds_alternative<R>(d.value));
  EXPECT_EQ(d.class_name(), R::record_name);
  EXPECT_EQ(*d.parent(), "p");
}

// One step a row: the state after the fields of all rows up to it.
TYPED_TEST(WeaponRecords, LastValueWinsAndARefusedValueMovesToExtra) {
  using R = TypeParam;
  // The skip must come before the key is used: an empty key names no field, so the steps below
  // would have nothing to set.
  if (Keys<R>::number.empty()) GTEST_SKIP() << "no number field";
  const std::string key(Keys<R>::number);
  const std::string upper = [&] {
    std::string s = key;
    // Only the letters a to z change, so duration_ms becomes DURATION_MS with its underscore
    // intact.
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return s;
  }();
  struct Step {
    Field field;
    std::optional<std::string> value;
    Pairs extra;
  };
  // Traced through the rows: "5 m" is refused, which also drops the earlier 24.50, so the field
  // does not fall back to its last good value. Then "+5" under the lower-case key removes the pair
  // stored under the upper-case one, as names match without regard to case, and is added after
  // other_key. Finally "-7e2" is accepted, which takes the pair out of extra and leaves other_key
  // alone.
  const std::vector<Step> steps{
      {{upper, "", "5"}, "5", {}},
      {{key, "", "24.50"}, "24.50", {}},
      {{upper, "", "5 m"}, std::nullopt, {{upper, "5 m"}}},          // refused: unset, kept
      {{"other_key", "", "x"}, std::nullopt, {{upper, "5 m"}, {"other_key", "x"}}},
      {{key, "", "+5"}, std::nullopt, {{"other_key", "x"}, {key, "+5"}}},  // re-keyed at the end
      {{key, "", "-7e2"}, "-7e2", {{"other_key", "x"}}},              // accepted: out of extra
  };
  std::vector<Field> fields;
  for (const Step& s : steps) {
    fields.push_back(s.field);
    SCOPED_TRACE(s.field.name + "=" + s.field.value);
    // The record is rebuilt from all fields so far on each pass, so a row's expectation depends on
    // the order of the rows before it and not on state kept between passes.
    const R r = data::from_fields<R>("n", std::nullopt, fields);
    EXPECT_EQ(typed_value(r, key), s.value);
    EXPECT_EQ(r.extra, s.extra);
  }
  // The refused value comes out of to_fields after the typed fields.
  fields.resize(3);
  // Cut back to three rows, the fields end with the refused "5 m". The text field is added after
  // it yet must come out first, because typed fields precede extra whatever the input order.
  fields.push_back({std::string(Keys<R>::text), "", "t"});
  const auto out = data::to_fields(data::from_fields<R>("n", std::nullopt, fields));
  // This must be an ASSERT, since the lines below index both elements.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, Keys<R>::text);
  // A pair in extra keeps the spelling it arrived with, here the upper-case one, unlike a typed
  // field, which comes out in the table's spelling.
  EXPECT_EQ(out[1].name, upper);
  EXPECT_EQ(out[1].value, "5 m");
}

TYPED_TEST(WeaponRecords, TextFieldsTakeAnyTextLastOneWinning) {
  using R = TypeParam;
  const std::string key(Keys<R>::text);
  std::string capital = key;
  capital[0] = static_cast<char>(capital[0] - 32);
  // The second field has an empty value and still wins over "first": for a text field, empty is a
  // value and does not mean unset.
  const std::vector<Field> fields{{capital, "", "first"}, {key, "", ""}};
  const R r = data::from_fields<R>("n", std::nullopt, fields);
  EXPECT_EQ(typed_value(r, key), std::optional<std::string>(""));
  EXPECT_TRUE(r.extra.empty());
  const auto out = data::to_fields(r);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].name, key);  // the table's spelling
  EXPECT_EQ(out[0].value, "");
}

TYPED_TEST(WeaponRecords, IndexedNameAndParentFieldsGoToExtra) {
  using R = TypeParam;
  const std::string key(Keys<R>::text);
  // A scalar key takes no index, so the index is joined to the name and the pair is kept as, for
  // example, shape1. "name" and "Parent" do not override the arguments of `from_fields`, and
  // "extra" is an ordinary pair here. "Foo" and "foo" count as one key, so the later spelling and
  // value remain.
  const std::vector<Field> fields{{key, "1", "indexed"},
                                  {"name", "", "a name"},
                                  {"Parent", "", "a parent"},
                                  {"extra", "", "e"},
                                  {"Foo", "", "1"},
                                  {"foo", "", "2"}};
  const R r = data::from_fields<R>("TheName", std::string("TheParent"), fields);
  EXPECT_EQ(r.name, "TheName");
  EXPECT_EQ(r.parent, std::optional<std::string>("TheParent"));
  EXPECT_EQ(typed_value(r, key), std::nullopt);
  EXPECT_EQ(r.extra, (Pairs{{key + "1", "indexed"},
                            {"name", "a name"},
                            {"Parent", "a parent"},
                            {"extra", "e"},
                            {"foo", "2"}}));
}

// Fields given in reverse order, after an unmodelled one, come out in declaration order with
// the unmodelled one last; reading them back rebuilds the same record.
TYPED_TEST(WeaponRecords, ToFieldsFollowsDeclarationOrderThenExtra) {
  using R = TypeParam;
  const std::vector<std::string> keys = field_keys<R>();
  std::vector<Field> fields{{"unmodelled", "", "u"}};
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    // A list entry needs an index, and "0" is the only one an empty list accepts. Under the bare
    // name the value would fall back to extra and break the expected order.
    const bool list = *it == "colors" || *it == "sizes" || *it == "times";
    fields.push_back({*it, list ? "0" : "", valid_value(*it)});
  }
  const R r = data::from_fields<R>("n", std::nullopt, fields);
  const auto out = data::to_fields(r);
  std::vector<std::string> names;
  // Names are collected without their index. With one entry per list, each list therefore shows up
  // once under its plain name, and the result can be compared directly with the table's keys.
  for (const Field& f : out) names.push_back(f.name);
  std::vector<std::string> want = keys;
  want.push_back("unmodelled");
  EXPECT_EQ(names, want);
  for (const Field& f : out) EXPECT_EQ(f.value, f.name == "unmodelled" ? "u" : valid_value(f.name));
  // Equality here covers extra as well, so the fields from `to_fields` must be enough to rebuild
  // the record, given the same name and parent.
  EXPECT_EQ(data::from_fields<R>("n", std::nullopt, out), r);
}

TYPED_TEST(WeaponRecords, RonWritesKeysInDeclarationOrderAndReadsBack) {
  using R = TypeParam;
  const std::vector<std::string> keys = field_keys<R>();
  std::vector<Field> fields;
  for (const auto& k : keys) fields.push_back({k, k == "colors" || k == "sizes" || k == "times" ? "0" : "", valid_value(k)});
  fields.push_back({"zz", "", "z"});
  // The parent is present but empty, which differs from no parent, and the unmodelled "zz" makes
  // extra non-empty. Both are needed for all the table's keys to appear in the text.
  const Def d{data::from_fields<R>("full", std::string(""), fields)};
  const auto text = data::to_ron("", std::vector<Def>{d});
  ASSERT_TRUE(text) << text.error();
  // Each key once, in table order, "parent" written although empty.
  std::size_t at = 0;
  for (const auto& key : all_keys<R>()) {
    // Each search starts where the previous key was found, so a key written ahead of its
    // predecessor in the table is not found and the test fails. The leading blanks and the colon
    // keep a key from matching in the middle of a longer one.
    const auto found = text->find("    " + key + ": ", at);
    ASSERT_NE(found, std::string::npos) << key << "\n" << *text;
    at = found;
  }
  const auto back = data::from_ron<std::vector<Def>>(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, std::vector<Def>{d});

  // No keys at all: everything unset, and nothing is written back.
  const auto empty = data::from_ron<std::vector<Def>>("[" + case_name<R>() + "()]");
  ASSERT_TRUE(empty) << empty.error();
  // A record read from empty parentheses must equal a default-constructed one, so no key is
  // required, not even the name.
  EXPECT_EQ(empty->at(0), Def{R{}});
  const auto written = data::to_ron("", *empty);
  ASSERT_TRUE(written);
  // With nothing set, the record stays on one line, as in "  MarkerDef(),".
  EXPECT_NE(written->find("  " + case_name<R>() + "(),\n"), std::string::npos) << *written;
}

TYPED_TEST(WeaponRecords, UnknownKeyErrorListsEveryKeyInOrder) {
  using R = TypeParam;
  std::string list;
  // For the marker this builds `name`, `parent`, `category`, `shape`, `extra`, each in backquotes,
  // so the error text follows the table when a key is added or moved.
  for (const auto& key : all_keys<R>()) list += (list.empty() ? "`" : ", `") + key + "`";
  std::string text_key(Keys<R>::text);
  text_key[0] = static_cast<char>(text_key[0] - 32);
  // The capitalised key is refused because RON keys are matched exactly, while the legacy fields
  // ignore case. "category_x" shows that beginning with a known key, as it does for the marker, is
  // not enough.
  for (const std::string& bad : {std::string("category_x"), text_key}) {
    const auto r = data::from_ron<std::vector<Def>>("[" + case_name<R>() + "(name: \"a\", " + bad +
                                                    ": \"x\")]");
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().find("unknown field `" + bad + "`"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("expected one of " + list), std::string::npos) << r.error();
  }
}

TEST(WeaponRecordKeys, CountsAndOrderOfTheTables) {
  EXPECT_EQ(all_keys<defs::MarkerDef>(),
            (std::vector<std::string>{"name", "parent", "category", "shape", "extra"}));
  // The larger tables are pinned by size alone. The counts take in keys of every role, so adding
  // or removing a key means changing the number here.
  EXPECT_EQ(all_keys<defs::ProjectileDef>().size(), 44u);
  EXPECT_EQ(all_keys<defs::ExplosionDef>(),
            (std::vector<std::string>{"name", "parent", "start_size", "end_size", "duration_ms",
                                      "resource", "sound", "extra"}));
  EXPECT_EQ(all_keys<defs::EmitterDef>().size(), 14u);
  EXPECT_EQ(all_keys<defs::ParticleDef>().size(), 16u);
}

// RON reading errors of the five records.
TEST(WeaponRecordRon, RefusesMalformedRecords) {
  struct Case {
    const char* text;
    const char* error;
  };
  // A repeated key is an error even when both values are equal, unlike legacy fields, where the
  // last one wins. Numbers must be bare: quotes, digit separators, hexadecimal, a leading zero and
  // inf are refused. A colour needs exactly four elements, and a lone value is not taken as a list
  // of one.
  const Case cases[] = {
      {R"([ExplosionDef(sound: "a", sound: "b")])", "duplicate field `sound`"},
      {R"([ExplosionDef(sound: "a", sound: "a")])", "duplicate field `sound`"},
      {R"([MarkerDef(name: "m", Shape: "x")])", "unknown field `Shape`"},
      {R"([ProjectileDef(Velocity: 5)])", "unknown field `Velocity`"},
      {R"([ProjectileDef(category: "a")])", "unknown field `category`"},
      {R"([ProjectileDef(rounds: "5")])", R"(not a number: "5")"},
      {R"([EmitterDef(theta_min: 1_000)])", "not a number: 1_000"},
      {R"([EmitterDef(theta_min: 0x10)])", "not a number: 0x10"},
      {R"([ExplosionDef(end_size: 01)])", "not a number: 01"},
      {R"([ExplosionDef(end_size: inf)])", "not a number: inf"},
      {R"([ParticleDef(sizes: ["1"])])", R"(not a number: "1")"},
      {R"([ParticleDef(colors: [(1, 0, 0)])])", "expected a tuple of 4 elements, found 3"},
      {R"([ParticleDef(colors: [(1, 0, 0, 1, 1)])])", "expected a tuple of 4 elements, found 5"},
      {R"([ParticleDef(colors: [(1, 0, "0", 1)])])", R"(not a number: "0")"},
      {R"([ParticleDef(colors: (1, 0, 0, 1))])", "a list"},
      {R"([ParticleDef(times: 1)])", "a list"},
      {R"([MarkerDef(shape: 5)])", "string"},
      {R"([ProjectileDef(name: "a", parent: "b", parent: "b")])", "duplicate field `parent`"},
  };
  for (const Case& c : cases) {
    const auto r = data::from_ron<std::vector<Def>>(c.text);
    ASSERT_FALSE(r) << c.text;
    // Only a part of the message is compared, so text around it may change without breaking these
    // cases.
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.text << " -> " << r.error();
  }
}

TEST(WeaponRecordRon, KeepsNumberTextsAndOptionalForms) {
  // An optional may be written bare or as Some(...), and None gives the same state as leaving the
  // key out. The keys are given here in an order other than the table's.
  const auto ok = data::from_ron<std::vector<Def>>(
      R"([ProjectileDef(exhaust_glow_size: 2.0, velocity: Some(24.50), reticle: None),
          ParticleDef(colors: [(0.56, 0.36, 0.26, 1.0)], sizes: [1e5, -0.5], times: [])])");
  ASSERT_TRUE(ok) << ok.error();
  const auto& p = std::get<defs::ProjectileDef>(ok->at(0).value);
  EXPECT_EQ(p.exhaust_glow_size->text(), "2.0");
  EXPECT_EQ(p.velocity->text(), "24.50");
  EXPECT_FALSE(p.reticle);
  const auto written = data::to_ron("", *ok);
  ASSERT_TRUE(written);
  // The output shows the rules together: velocity comes before exhaust_glow_size as in the table,
  // Some and None are gone, the empty times list is dropped, and 24.50 and 1e5 keep their digits
  // as read. The two enable lines switch on the RON extensions that let bare optionals and
  // unwrapped record variants be read back.
  EXPECT_EQ(*written,
            "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n[\n"
            "  ProjectileDef(\n    velocity: 24.50,\n    exhaust_glow_size: 2.0,\n  ),\n"
            "  ParticleDef(\n    colors: [\n      (0.56, 0.36, 0.26, 1.0),\n    ],\n"
            "    sizes: [\n      1e5,\n      -0.5,\n    ],\n  ),\n]\n");
}

// --- the particle's key lists ---------------------------------------------------------------

struct ListCase {
  const char* what;
  std::vector<Field> fields;
  std::vector<std::string> colors;  // each colour as its legacy text
  std::vector<std::string> sizes;
  std::vector<std::string> times;
  Pairs extra;
  // It is false where a bare list name stands in extra beside a filled list. `to_fields` writes
  // times0 first and the pair "times" after it, so on reading back the bare entry falls back and
  // takes the list with it. The default comes last so that rows can leave it out.
  bool rereads = true;  // to_fields read back gives the same record
};

// Both overloads compare texts rather than numeric values, so "3.0" and "3" count as different and
// a lost trailing zero is noticed.
std::vector<std::string> texts(const std::vector<data::Num>& list) {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(n.text());
  return out;
}

std::vector<std::string> texts(const std::vector<data::Vec4>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(data::FieldType<data::Vec4>::to_text(c));
  return out;
}

// An entry is placed when its index is a plain decimal no greater than the list's length, its
// value is accepted, and extra holds no longer key beginning with the list's name in any case. An
// index equal to the length appends, a lower one replaces. If a condition fails, the whole list
// moves to extra under lower-case names, followed by the entry in its own spelling.
TEST(ParticleLists, LegacyEntriesArePlacedOrFallBackWithTheWholeList) {
  // Traced for the skipped index: colors0 is placed, then colors2 finds a length of 1, so colors0
  // and colors2 both go to extra. That makes colors1 follow although the list is empty again. The
  // last colors0 replaces the earlier pair and moves to the end, giving colors2, colors1, colors0.
  const std::vector<ListCase> cases{
      {"entries in order build the list",
       {{"times", "0", "0"}, {"times", "1", "0.2"}, {"times", "2", "0.5"}, {"times", "3", "1"}},
       {}, {}, {"0", "0.2", "0.5", "1"}, {}},
      {"a lower index replaces, the length stays",
       {{"sizes", "0", "1"}, {"sizes", "1", "2"}, {"sizes", "1", "3.0"}},
       {}, {"1", "3.0"}, {}, {}},
      {"the lists are independent",
       {{"colors", "0", "1 1 1 1"}, {"sizes", "0", "2"}, {"colors", "1", "0 0 0 0"}},
       {"1 1 1 1", "0 0 0 0"}, {"2"}, {}, {}},
      {"a skipped index sends the list to extra, and every later entry follows it there",
       {{"colors", "0", "1 0 0 1"}, {"colors", "2", "0 1 0 1"}, {"colors", "1", "0 0 1 1"},
        {"colors", "0", "1 1 1 1"}},
       {}, {}, {}, {{"colors2", "0 1 0 1"}, {"colors1", "0 0 1 1"}, {"colors0", "1 1 1 1"}}},
      {"an index with a leading zero falls back",
       {{"sizes", "0", "1"}, {"sizes", "01", "2"}}, {}, {}, {}, {{"sizes0", "1"}, {"sizes01", "2"}}},
      {"an index with a plus sign falls back",
       {{"sizes", "0", "1"}, {"sizes", "+1", "2"}}, {}, {}, {}, {{"sizes0", "1"}, {"sizes+1", "2"}}},
      {"an index beyond 64 bits falls back",
       {{"sizes", "99999999999999999999999", "2"}}, {}, {}, {}, {{"sizes99999999999999999999999", "2"}}},
      {"an index past the end falls back", {{"times", "1", "0.5"}}, {}, {}, {}, {{"times1", "0.5"}}},
      {"an empty index falls back under the bare name",
       {{"times", "0", "0"}, {"times", "", "1"}}, {}, {}, {}, {{"times0", "0"}, {"times", "1"}}},
      {"the bare name is not longer than the list's name, so a later entry is placed",
       {{"times", "", "1"}, {"times", "0", "0"}}, {}, {}, {"0"}, {{"times", "1"}},
       false},  // read back, the pair "times" is an entry with an empty index again
      {"a refused number falls back",
       {{"sizes", "0", "1"}, {"sizes", "1", "big"}}, {}, {}, {}, {{"sizes0", "1"}, {"sizes1", "big"}}},
      {"a colour with three numbers falls back",
       {{"colors", "0", "1 1 1"}}, {}, {}, {}, {{"colors0", "1 1 1"}}},
      {"a colour with five numbers falls back",
       {{"colors", "0", "1 1 1 1"}, {"colors", "1", "1 1 1 1 1"}}, {}, {}, {},
       {{"colors0", "1 1 1 1"}, {"colors1", "1 1 1 1 1"}}},
      {"a colour with a doubled blank falls back",
       {{"colors", "0", "1  1 1 1"}}, {}, {}, {}, {{"colors0", "1  1 1 1"}}},
      {"a capital name is a list entry",
       {{"Times", "0", "0"}, {"TIMES", "1", "1"}}, {}, {}, {"0", "1"}, {}},
      {"a capital name that falls back keeps its spelling, the list goes in lower case",
       {{"Times", "0", "0"}, {"Times", "2", "1"}}, {}, {}, {}, {{"times0", "0"}, {"Times2", "1"}}},
      {"an unrelated longer key in extra sends the next entry's list away",
       {{"sizes", "0", "1"}, {"sizes_scale", "", "2"}, {"sizes", "1", "3"}, {"times", "0", "0"}},
       {}, {}, {"0"}, {{"sizes_scale", "2"}, {"sizes0", "1"}, {"sizes1", "3"}}},
      {"a key that begins with another case of the name counts too",
       {{"SIZESX", "", "2"}, {"sizes", "0", "3"}}, {}, {}, {}, {{"SIZESX", "2"}, {"sizes0", "3"}}},
      {"a scalar key with an index goes to extra",
       {{"texture", "1", "a.png"}, {"lifetime_ms", "0", "5"}}, {}, {}, {},
       {{"texture1", "a.png"}, {"lifetime_ms0", "5"}}},
      {"a fallen-back entry replaces its earlier pair and moves to the end",
       {{"sizes", "1", "1"}, {"other", "", "o"}, {"sizes", "1", "2"}}, {}, {}, {},
       {{"other", "o"}, {"sizes1", "2"}}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto p = data::from_fields<defs::ParticleDef>("p", std::nullopt, c.fields);
    EXPECT_EQ(texts(p.colors), c.colors);
    EXPECT_EQ(texts(p.sizes), c.sizes);
    EXPECT_EQ(texts(p.times), c.times);
    // The expected pairs are given in the order they must have, since moving a replaced pair to
    // the end is part of the rule.
    EXPECT_EQ(p.extra, c.extra);
    // What the lists hold comes back with canonical indexes and rebuilds the same record.
    if (c.rereads) {
      EXPECT_EQ(data::from_fields<defs::ParticleDef>("p", std::nullopt, data::to_fields(p)), p);
    }
  }
}

TEST(ParticleLists, ToFieldsGivesScalarsThenEachListThenExtra) {
  // The input is shuffled on purpose: extra comes first and the lists run backwards. Only the two
  // colours are in index order, because colors1 before colors0 would send that list to extra.
  const std::vector<Field> fields{{"extra_key", "", "e"}, {"times", "0", "0"},
                                  {"sizes", "0", "0.35"}, {"colors", "0", "0.56 0.36 0.26 1.0"},
                                  {"colors", "1", "0 0 0 0"}, {"texture", "", "smoke.png"},
                                  {"spin_random_max", "", "500"}};
  const auto p = data::from_fields<defs::ParticleDef>("p", std::nullopt, fields);
  std::vector<std::string> got;
  // `key()` joins name and index, so the two colour entries show as colors0 and colors1 and their
  // order can be checked.
  for (const Field& f : data::to_fields(p)) got.push_back(f.key() + "=" + f.value);
  EXPECT_EQ(got, (std::vector<std::string>{"texture=smoke.png", "spin_random_max=500",
                                           "colors0=0.56 0.36 0.26 1.0", "colors1=0 0 0 0",
                                           "sizes0=0.35", "times0=0", "extra_key=e"}));
  // Empty lists give no list field and no RON key.
  const defs::ParticleDef bare = data::from_fields<defs::ParticleDef>("b", std::nullopt, {});
  // The result is empty although the record has the name "b": the name and the parent are passed
  // beside the fields and are not among them.
  EXPECT_TRUE(data::to_fields(bare).empty());
  const auto written = data::to_ron("", std::vector<Def>{Def{bare}});
  ASSERT_TRUE(written);
  EXPECT_EQ(written->find("colors"), std::string::npos);
  EXPECT_EQ(written->find("sizes"), std::string::npos);
}

}  // namespace
