/*
 * Tests the record layer, which reads and writes a struct from the description it gives of itself
 * in record_fields. The sample records below declare their keys once, and the tests send them
 * along two paths: RON text through from_ron and to_ron, and loose fields through from_fields and
 * to_fields. The fields path forgives letter case and keeps what it cannot place in `extra`, while
 * the RON path refuses unknown keys unless the record asks to skip them. Most tests compare whole
 * records or exact error texts, so a change in key order or wording shows up here.
 */
#include "bv_assets/data/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace bv_assets::data {
namespace {

// A small record with every kind of typed field and one indexed list.
struct Shot {
  std::string name;
  std::optional<std::string> parent;
  std::optional<std::string> texture;
  std::optional<Num> speed;
  std::optional<Vec3> offset;
  std::optional<Vec4> tint;
  std::vector<Num> sizes;
  std::vector<Vec4> colors;
  // Takes the fields that match no typed member or whose value is refused, as key and value with
  // any index joined to the key.
  Pairs extra;

  static constexpr std::string_view record_name = "Shot";
  // The order of this tuple is the order in which fields are written. The key is given apart from
  // the member, and the kind of entry decides how it is treated: the list entries take an index,
  // and name and parent stay out of to_fields.
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Shot;
    return std::tuple{name_field(&R::name),        parent_field(&R::parent),
                      field("texture", &R::texture), field("speed", &R::speed),
                      field("offset", &R::offset),   field("tint", &R::tint),
                      list_field("sizes", &R::sizes), list_field("colors", &R::colors),
                      extra_field(&R::extra)};
  }
  bool operator==(const Shot&) const = default;
};

// Box holds a vector of Node and Node holds a Box, so one must be declared ahead. std::vector
// allows an incomplete element type in a member as long as the type is completed before the
// vector's members are used.
struct Node;

// A group without parent holding children of an enum that holds groups again.
struct Box {
  std::string name;
  std::optional<std::string> music;
  Pairs extra;
  std::vector<Node> children;

  static constexpr std::string_view record_name = "Box";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Box;
    // With no parent entry, the key is refused in RON text and a parent handed to from_fields is
    // dropped.
    return std::tuple{name_field(&R::name), field("music", &R::music), extra_field(&R::extra),
                      field("children", &R::children)};
  }
  bool operator==(const Box&) const = default;
};

// One case of the enum. The names match the variant's alternatives by position, so Generic is
// written as "Other", and a new alternative needs its name at the same place in the array.
struct Node {
  std::variant<Box, Shot, Generic> value;
  static constexpr std::array<std::string_view, 3> case_names{"Box", "Shot", "Other"};
  bool operator==(const Node&) const = default;
};

// A file record with required keys and RON-only kinds.
struct Roll {
  std::string projectile;
  std::optional<std::uint32_t> weight;
  bool enabled = false;
  std::vector<Node> nodes;

  static constexpr std::string_view record_name = "Roll";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Roll;
    // Only `projectile` is marked required: reading fails without it, and it is written even when
    // empty. The others may be missing and are left out while they hold their defaults.
    return std::tuple{field("projectile", &R::projectile, required), field("weight", &R::weight),
                      field("enabled", &R::enabled), field("nodes", &R::nodes)};
  }
  bool operator==(const Roll&) const = default;
};

struct Loose {
  std::optional<std::string> files;
  static constexpr std::string_view record_name = "Loose";
  // Opts this record in to passing over unknown keys. Records without the flag, such as Box,
  // refuse them.
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return std::tuple{field("files", &Loose::files)};
  }
  bool operator==(const Loose&) const = default;
};

// Keys of every length the key comparison treats apart: bytes, two half words, words.
struct Lengths {
  // The key lengths run from 1 to 9 and then 15, 16 and 17, on both sides of 8 and 16 bytes. Each
  // key repeats a letter of its own and none contains an x, which the near miss test below needs.
  std::uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, o = 0, p = 0, q = 0;
  static constexpr std::string_view record_name = "Lengths";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Lengths;
    return std::tuple{field("a", &R::a), field("bb", &R::b), field("ccc", &R::c),
                      field("dddd", &R::d), field("eeeee", &R::e), field("ffffff", &R::f),
                      field("ggggggg", &R::g), field("hhhhhhhh", &R::h),
                      field("iiiiiiiii", &R::i), field("ooooooooooooooo", &R::o),
                      field("pppppppppppppppp", &R::p), field("qqqqqqqqqqqqqqqqq", &R::q)};
  }
};

// The text must be a valid number, as the result of the parse is not checked before it is used.
Num N(std::string_view t) { return *Num::parse(t); }

// Goes from text to value to text to value and compares the two values, not the texts, so the
// layout of the input does not matter. The rest takes one quick look at each neighbouring path.
TEST(RecordRon, ListOfEnumCasesRoundTrips) {
  const std::string text = R"([
  Shot(name: "a", speed: 1.20, offset: (1, -0, 1E5), sizes: [1, 2], extra: [("x", "y")]),
  Box(name: "g", children: [Other(class: "Wisp"), Box()]),
])";
  auto v = from_ron<std::vector<Node>>(text);
  ASSERT_TRUE(v) << v.error();
  auto out = to_ron("", *v);
  ASSERT_TRUE(out) << out.error();
  auto back = from_ron<std::vector<Node>>(*out);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *v);
  auto roll = from_ron<Roll>("(weight: 3)");
  ASSERT_FALSE(roll);
  EXPECT_EQ(roll.error(), "1:1: missing field `projectile`");
  auto loose = from_ron<Loose>("(a: 1, files: \"f\")");
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->files, "f");
  auto f = to_fields(from_fields<Shot>("n", std::nullopt, std::vector<Field>{{"SPEED", "", "1"}, {"sizes", "0", "3"}}));
  EXPECT_EQ(f, (std::vector<Field>{{"speed", "", "1"}, {"sizes", "0", "3"}}));
  EXPECT_EQ(std::get<Shot>((*v)[0].value).speed, N("1.20"));
}

// Lets a braced list stand inside the EXPECT macros. The preprocessor splits macro arguments at
// commas within braces but not within the parentheses of this call.
std::vector<Field> F(std::initializer_list<Field> fields) { return fields; }

// The name and parent come from the arguments alone. Fields with the keys "name", "parent" and
// "extra" do not touch those members and go to `extra` like any unknown key. The same happens to
// "speed" with the index 2, which leaves the earlier 1.50 in place.
TEST(RecordFromFields, MatchesTypedFieldsIgnoringCaseAndKeepsTheRestInExtra) {
  const auto r = from_fields<Shot>(
      "s1", std::string("base"),
      F({{"TEXTURE", "", "a.png"}, {"Speed", "", "1.50"}, {"speed", "2", "9"}, {"name", "", "other"},
         {"parent", "", "p2"}, {"extra", "", "e"}, {"unknown", "", "u"}, {"offset", "", "1 2 3"}}));
  EXPECT_EQ(r.name, "s1");
  EXPECT_EQ(r.parent, "base");
  EXPECT_EQ(r.texture, "a.png");
  EXPECT_EQ(r.speed, N("1.50"));
  EXPECT_EQ(r.offset, (Vec3{N("1"), N("2"), N("3")}));
  EXPECT_EQ(r.extra, (Pairs{{"speed2", "9"}, {"name", "other"}, {"parent", "p2"}, {"extra", "e"},
                            {"unknown", "u"}}));
}

TEST(RecordFromFields, LaterValuesDecideBetweenTypedFieldAndExtra) {
  // Valid then invalid: the field ends unset and extra holds the later pair.
  const auto a = from_fields<Shot>("", std::nullopt, F({{"speed", "", "1"}, {"SPEED", "", "fast"}}));
  // The refused value clears the earlier 1. The pair in `extra` keeps the spelling of the field
  // that failed, "SPEED", and not the declared one.
  EXPECT_FALSE(a.speed);
  EXPECT_EQ(a.extra, (Pairs{{"SPEED", "fast"}}));
  // Invalid then valid: the field holds the number and extra has no pair under its key.
  const auto b = from_fields<Shot>("", std::nullopt, F({{"Speed", "", "fast"}, {"speed", "", "2"}}));
  EXPECT_EQ(b.speed, N("2"));
  EXPECT_TRUE(b.extra.empty());
  // Vectors refuse a wrong count; texts take anything, the empty text included.
  const auto c = from_fields<Shot>("", std::nullopt, F({{"tint", "", "1 2 3"}, {"texture", "", ""}}));
  EXPECT_FALSE(c.tint);
  EXPECT_EQ(c.texture, "");
  EXPECT_EQ(c.extra, (Pairs{{"tint", "1 2 3"}}));
}

TEST(RecordToFields, GivesDeclarationOrderThenExtra) {
  Shot s;
  // Unset members give no fields at all, not empty ones.
  EXPECT_TRUE(to_fields(s).empty());
  s.name = "n";
  s.parent = "p";
  // The trailing 2 of "skin2" stays part of the key on the way out: a pair from `extra` is not
  // split into a name and an index.
  s.extra = {{"zeta", "1"}, {"skin2", "red"}};
  s.tint = Vec4{N("1"), N("0.5"), N("0"), N("1.0")};
  s.texture = "t";
  s.colors = {Vec4{N("0"), N("0"), N("0"), N("0")}};
  s.sizes = {N("1"), N("2.0")};
  // Name and parent are missing on purpose, and so are the unset speed and offset. A list gives
  // one field for each element, with its place as the index.
  EXPECT_EQ(to_fields(s), F({{"texture", "", "t"},
                             {"tint", "", "1 0.5 0 1.0"},
                             {"sizes", "0", "1"},
                             {"sizes", "1", "2.0"},
                             {"colors", "0", "0 0 0 0"},
                             {"zeta", "", "1"},
                             {"skin2", "", "red"}}));
  // Reading those fields back rebuilds the record.
  EXPECT_EQ(from_fields<Shot>("n", std::string("p"), to_fields(s)), s);
}

// A list grows only at its end, but an index it already has may be set again. Here 1, 2 and 3 fill
// places 0 to 2, and the last field then changes place 1 from 2 to 9.
TEST(RecordListField, PlacesCanonicalIndexesInOrder) {
  const auto r = from_fields<Shot>("", std::nullopt,
                                   F({{"sizes", "0", "1"}, {"Sizes", "1", "2"}, {"sizes", "2", "3"},
                                      {"sizes", "1", "9"}}));
  EXPECT_EQ(r.sizes, (std::vector<Num>{N("1"), N("9"), N("3")}));
  EXPECT_TRUE(r.extra.empty());
  EXPECT_EQ(to_fields(r), F({{"sizes", "0", "1"}, {"sizes", "1", "9"}, {"sizes", "2", "3"}}));
}

// After index 0 the next free place is 1, so index 2 leaves a gap. The whole list then moves to
// `extra`, the good entry 0 included, and the later index 1 does not bring it back although it
// would have fitted.
TEST(RecordListField, FallsBackToExtraForGoodOnceAnIndexSkips) {
  const auto r = from_fields<Shot>(
      "", std::nullopt,
      F({{"colors", "0", "1 1 1 1"}, {"colors", "2", "0 0 0 0"}, {"colors", "1", "0.5 0.5 0.5 1"}}));
  EXPECT_TRUE(r.colors.empty());
  EXPECT_EQ(r.extra, (Pairs{{"colors0", "1 1 1 1"}, {"colors2", "0 0 0 0"}, {"colors1", "0.5 0.5 0.5 1"}}));
}

// An index must be a plain decimal number: "01", "+1", a missing index and one too large to hold
// are all refused. One bad entry takes the earlier good ones along. In the last case "sizes_scale"
// is stored first, and "sizes0" follows only when the next entry arrives, which explains the order
// of the pairs.
TEST(RecordListField, FallsBackOnBadIndexesAndValues) {
  struct Case {
    std::vector<Field> fields;
    Pairs extra;
  };
  for (const auto& c : {
           Case{F({{"sizes", "0", "1"}, {"sizes", "01", "2"}}), Pairs{{"sizes0", "1"}, {"sizes01", "2"}}},
           Case{F({{"sizes", "0", "1"}, {"sizes", "+1", "2"}}), Pairs{{"sizes0", "1"}, {"sizes+1", "2"}}},
           Case{F({{"SIZES", "", "1"}}), Pairs{{"SIZES", "1"}}},
           Case{F({{"sizes", "0", "x"}}), Pairs{{"sizes0", "x"}}},
           Case{F({{"colors", "0", "1 2 3"}}), Pairs{{"colors0", "1 2 3"}}},
           Case{F({{"sizes", "99999999999999999999999", "1"}}), Pairs{{"sizes99999999999999999999999", "1"}}},
           // An unrelated key that begins with the list's name sends the next entry to extra.
           Case{F({{"sizes", "0", "1"}, {"sizes_scale", "", "2"}, {"sizes", "1", "3"}}),
                Pairs{{"sizes_scale", "2"}, {"sizes0", "1"}, {"sizes1", "3"}}},
       }) {
    const auto r = from_fields<Shot>("", std::nullopt, c.fields);
    EXPECT_TRUE(r.sizes.empty());
    EXPECT_TRUE(r.colors.empty());
    // The last key of the case tells in the output which one failed.
    EXPECT_EQ(r.extra, c.extra) << c.fields.back().key();
  }
}

TEST(RecordFromFields, RecordWithoutParentDropsTheParent) {
  const auto b = from_fields<Box>("MissionGroup", std::string("ignored"), F({{"MUSIC", "", "Lush"}}));
  EXPECT_EQ(b.name, "MissionGroup");
  EXPECT_EQ(b.music, "Lush");
  EXPECT_TRUE(b.children.empty());
  EXPECT_EQ(to_fields(b), F({{"music", "", "Lush"}}));
}

// Pins the exact text of a nested tree: two spaces more for each level, a comma after each entry
// and unset members left out, so that an empty Shot becomes "Shot()". Reading it back must give an
// equal tree.
TEST(RecordRon, NestedChildrenRoundTripAndParentIsUnknownInABox) {
  Box inner;
  inner.name = "inner";
  inner.children.push_back(Node{Shot{}});
  Box outer;
  outer.name = "outer";
  outer.extra = {{"k", "v"}};
  outer.children.push_back(Node{inner});
  const std::vector<Node> tree{Node{outer}};
  const auto text = to_ron("", tree);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n[\n  Box(\n"
            "    name: \"outer\",\n    extra: [\n      (\"k\", \"v\"),\n    ],\n    children: [\n"
            "      Box(\n        name: \"inner\",\n        children: [\n          Shot(),\n        ],\n"
            "      ),\n    ],\n  ),\n]\n");
  auto back = from_ron<std::vector<Node>>(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, tree);
  const auto refused = from_ron<std::vector<Node>>("[Box(parent: \"p\")]");
  ASSERT_FALSE(refused);
  // Column 6 is where the key starts, just after the five characters of "[Box(".
  EXPECT_EQ(refused.error(),
            "1:6: unknown field `parent` in Box, expected one of `name`, `music`, `extra`, `children`");
}

// The writer has to stop by itself, or it would give out text that could not be read again.
TEST(RecordRon, WriterRefusesTreesDeeperThanTheReaderTakes) {
  Node deep{Box{}};
  // Wraps the tree in one more Box each time, moving it so that the growing tree is not copied.
  // The 100 Boxes alone would stay under 128, so each wrap has to count for more than one level:
  // the Box and its list of children both nest.
  for (int i = 0; i < 100; ++i) {
    Box b;
    b.children.push_back(std::move(deep));
    deep = Node{std::move(b)};
  }
  const auto text = to_ron("", deep);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "nesting deeper than 128 levels");
}

TEST(RecordRon, RequiredKeysAreCheckedAndAlwaysWritten) {
  const auto missing = from_ron<Roll>("(\n  weight: 3,\n)");
  ASSERT_FALSE(missing);
  // The place reported is where the record opens, not where its last key stands: a missing key has
  // no place of its own.
  EXPECT_EQ(missing.error(), "1:1: missing field `projectile`");
  const auto roll = from_ron<Roll>("(projectile: \"\", weight: 3, enabled: true)");
  ASSERT_TRUE(roll) << roll.error();
  EXPECT_EQ(roll->weight, 3u);
  EXPECT_TRUE(roll->enabled);
  // A default Roll shows what is always written. The required key appears with its empty text,
  // while the unset weight, the false flag and the empty list are left out.
  EXPECT_EQ(*ron::write(Roll{}, ron::WriteOptions{"  ", false, false, false}), "(\n  projectile: \"\",\n)");
}

// A skipped key takes its whole value with it, however nested, so the reader must find the end of
// a list with a tuple in it and of a named struct before it goes on to the next key.
TEST(RecordRon, SkipsUnknownKeysOnlyWhereTheRecordAsks) {
  const auto loose = from_ron<Loose>("(a: [1, (2)], files: \"f\", b: Thing(x: 1))");
  ASSERT_TRUE(loose) << loose.error();
  EXPECT_EQ(loose->files, "f");
  // Duplicates of a known key are still refused.
  EXPECT_FALSE(from_ron<Loose>("(files: \"f\", files: \"g\")"));
}

// The lookup finds each key from every starting place, and refuses each key with one byte
// changed anywhere, one byte more or one byte less.
TEST(RecordKeys, FindsEveryKeyAndRefusesNearMisses) {
  using T = detail::Table<Lengths>;
  for (std::size_t k = 0; k < T::size; ++k) {
    const std::string key(T::keys[k]);
    // The hint is where the search starts. It runs up to and including the size, one past the last
    // key, so 12 keys with 13 hints make 156 lookups that must each give the same answer.
    for (std::size_t hint = 0; hint <= T::size; ++hint) EXPECT_EQ(T::find(key, hint), k) << key;
    // One byte more by doubling the last, and one byte less by dropping the first. From "bb" come
    // "bbb" and "b", and neither is another key because no two keys share a letter.
    std::vector<std::string> misses{key + key.back(), key.substr(1)};
    for (std::size_t j = 0; j < key.size(); ++j) {
      std::string changed = key;
      changed[j] = 'x';
      misses.push_back(changed);
    }
    // The search starts at the very key that the text nearly equals, so a comparison that
    // overlooks a byte would be caught at once.
    for (const auto& miss : misses) EXPECT_EQ(T::find(miss, k), detail::npos) << miss;
  }
}

}  // namespace
}  // namespace bv_assets::data
