/*
 * Checks, with GoogleTest, that RON text is read into C++ values and written back as expected,
 * with syntax and type errors given as "line:column: message" strings. Text passes through
 * ron::parse into a tree of nodes holding source offsets, and typed reading then fills the records
 * declared first below, which list their own fields for both directions. Writing has two layouts:
 * to_ron adds a comment header, two enable lines and a final line break, while ron::write follows
 * the WriteOptions it is given. Many tests close the loop by reading the written text again and
 * comparing with the original through the defaulted operators. The tests share no mutable state,
 * but the map specialization near the end must stay ahead of the first read of that map type.
 */
#include "bv_assets/data/ron.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bv_assets/data/field.hpp"
#include "bv_assets/data/record.hpp"

namespace bv_assets::data {
namespace {

// The main sample record. Optional members keep "not set" apart from a set but empty value, which
// decides whether the field is written: an empty label appears as `label: ""`, an unset one does
// not appear. The plain name has no such third state, so a default Item is written as `Item()`.
struct Item {
  std::string name;
  std::optional<std::string> parent;
  std::optional<Num> speed;
  std::optional<Vec3> offset;
  std::optional<std::string> label;
  Pairs extra;

  static constexpr std::string_view record_name = "Item";
  // Binds each key to its member. The order matters to the tests: fields are written in this
  // order, and the unknown field message lists the keys in the same order, so moving an entry
  // changes the expected texts.
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Item;
    return std::tuple{name_field(&R::name), parent_field(&R::parent), field("speed", &R::speed),
                      field("offset", &R::offset), field("label", &R::label),
                      extra_field(&R::extra)};
  }
  bool operator==(const Item&) const = default;
};

struct Entry {
  // Holds one enum case of a list.
  std::variant<Item, Generic> value;
  // Runs parallel to the alternatives of the variant, so `Other(...)` in the text selects index 1
  // and is read as Generic. Reordering one list without the other would pair a case name with the
  // wrong record.
  static constexpr std::array<std::string_view, 2> case_names{"Item", "Other"};
  bool operator==(const Entry&) const = default;
};

// A user-file record: always-written fields, integers, floats and a map.
struct Prefs {
  std::uint32_t volume = 0;
  float gamma = 0;
  std::optional<std::string> nick;
  std::vector<Item> items;
  std::map<std::string, std::string> other;

  static constexpr std::string_view record_name = "Prefs";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    using R = Prefs;
    // The `always` mark keeps a field in the output even when it holds nothing: an unset nick
    // becomes `nick: None` and a cleared items becomes `items: []`.
    return std::tuple{field("volume", &R::volume), field("gamma", &R::gamma),
                      field("nick", &R::nick, always), field("items", &R::items, always),
                      field("other", &R::other)};
  }
  bool operator==(const Prefs&) const = default;
};

// A one-line tuple record and a section that is left out when nothing in it is set.
struct Size {
  std::uint32_t w = 0, h = 0;
  static constexpr std::string_view record_name = "Size";
  // Supplying tuple_fields instead of record_fields makes the members positional: the first
  // element is w and the second is h, with no keys in the text. Both elements are required when
  // reading.
  static constexpr auto tuple_fields() { return std::tuple{&Size::w, &Size::h}; }
  bool operator==(const Size&) const = default;
};

struct Section {
  std::optional<bool> on;
  std::optional<Size> size;
  static constexpr std::string_view record_name = "Section";
  // Lets a parent record skip this section when neither optional is set, although the parent holds
  // it by value. Being set is what counts, so `on` holding false still causes the section to be
  // written.
  static constexpr bool omit_when_empty = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return std::tuple{field("on", &Section::on), field("size", &Section::size)};
  }
  bool operator==(const Section&) const = default;
};

struct Top {
  Section section;
  std::optional<float> scale;
  static constexpr std::string_view record_name = "Top";
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return std::tuple{field("section", &Top::section), field("scale", &Top::scale)};
  }
  bool operator==(const Top&) const = default;
};

using Later = std::map<std::string, std::int64_t>;

// Reads the text as a list of entries and hands back the error alone. A successful read gives "(no
// error)", so an expectation that wanted a failure shows a readable mismatch rather than touching
// the error of a result that has none.
std::string error_of(std::string_view text) {
  auto v = from_ron<std::vector<Entry>>(text);
  return v ? std::string("(no error)") : v.error();
}

TEST(RonParse, SkipsCommentsAndAcceptsEnableLines) {
  const char* text =
      "// header\n/* block /* nested */ still comment */\n"
      "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes, implicit_some)]\n"
      "[ // after bracket\n  Item(name: /* inline */ \"a\"),\n]\n// trailing\n";
  auto v = from_ron<std::vector<Entry>>(text);
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->size(), 1u);
  EXPECT_EQ(std::get<Item>((*v)[0].value).name, "a");
}

TEST(RonParse, ReadsTheSameWithAndWithoutEnableLines) {
  const std::string body = "[Item(name: \"a\", speed: 2, offset: Some((1, 2, 3))), Other(class: \"W\")]";
  // The default read options already accept a bare `speed: 2` beside `offset: Some(...)`, so the
  // enable lines add nothing here and both results must be equal.
  auto plain = from_ron<std::vector<Entry>>(body);
  auto enabled = from_ron<std::vector<Entry>>(
      "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n" + body);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(enabled) << enabled.error();
  EXPECT_EQ(*plain, *enabled);
}

TEST(RonParse, ReadsTheSameWhateverTheWhiteSpace) {
  // Runs of blanks shorter and longer than a machine word, with tabs, line breaks and comments
  // inside them, between every two tokens and at both ends of the text.
  const std::vector<std::string> tokens = {"[", "Item", "(", "name", ":", "\"a\"", ",", "speed", ":", "2",
                                           ",", "offset", ":", "Some", "(", "(", "1", ",", "2", ",",
                                           "3", ")", ")", ")", ",", "Other", "(", "class", ":",
                                           "\"W\"", ")", "]"};
  const auto plain = from_ron<std::vector<Entry>>(
      "[Item(name: \"a\", speed: 2, offset: Some((1, 2, 3))), Other(class: \"W\")]");
  ASSERT_TRUE(plain) << plain.error();
  // The separators of 7, 8 and 9 blanks lie on either side of an eight-byte word. The one with a
  // line comment has to carry its own line break, or the comment would swallow the token that
  // follows.
  for (const std::string& separator : std::vector<std::string>{
           " ", "       ", "        ", "         ", "\t", "  \t      \t ", "\n" + std::string(17, ' '),
           "\r\n\t\t\t\t\t\t\t\t\t", std::string(7, ' ') + "\n" + std::string(9, ' ') + "// c\n   ",
           std::string(12, ' ') + "/* c */" + std::string(8, ' ')}) {
    // Starting with the separator and adding it after each token places it at both ends as well as
    // between neighbours.
    std::string text = separator;
    for (const auto& token : tokens) text += token + separator;
    const auto read = from_ron<std::vector<Entry>>(text);
    ASSERT_TRUE(read) << read.error() << " with separator of " << separator.size() << " bytes";
    EXPECT_EQ(*read, *plain);
  }
  // An error after a long run of blanks is placed where the run ends.
  EXPECT_EQ(error_of("[\n" + std::string(13, ' ') + "?"), "2:14: unexpected character `?`");
  // A tab counts as one column, not as a jump to a tab stop: one tab, 20 blanks and another tab
  // fill columns 1 to 22, so the question mark is in column 23.
  EXPECT_EQ(error_of("[\n\t" + std::string(20, ' ') + "\t?"), "2:23: unexpected character `?`");
}

TEST(RonParse, IdentifiersAndNumbersEndAtTheFirstCharacterOutsideThem) {
  // Runs of every length up to past two blocks of sixteen bytes, each followed by each kind of
  // character that ends one; blanks follow, so the reader sees whole blocks past the end.
  const std::string ident_chars = "aZ_9mQ0z";
  const std::string number_chars = "15.09_7e";
  // Lengths 1 to 40 cover tokens that end before, on and after the 16 and 32 byte marks. The token
  // sits behind a `[`, so its first byte is at offset 1.
  for (std::size_t n = 1; n <= 40; ++n) {
    std::string ident = "x";
    std::string number = "9";
    for (std::size_t k = 1; k < n; ++k) {
      ident += ident_chars[k % ident_chars.size()];
      // The mixture is mostly not a valid number, for example `95.09_7e1` at length 9. Parsing
      // must still give one number node for it, since ron::parse only finds where the token ends
      // and the numeric value is checked when a typed read asks for it.
      number += number_chars[k % number_chars.size()];
    }
    for (const char* end : {"", ",", " ", "\n", "//c\n", "/*c*/", "\t,"}) {
      for (const auto& [token, kind] : {std::pair{ident, ron::Kind::ident}, std::pair{number, ron::Kind::number}}) {
        const std::string text = "[" + token + end + "]" + std::string(40, ' ');
        const auto doc = ron::parse(text);
        ASSERT_TRUE(doc) << text << ": " << doc.error();
        // Has to hold before the first item is taken below. A token cut short would leave
        // characters behind and show up here or as a parse error.
        ASSERT_EQ(doc->root.items().size(), 1u) << text;
        const ron::Node& item = doc->root.items()[0];
        EXPECT_EQ(item.kind, kind) << text;
        // Node offsets are half-open, with end one past the last byte, so the difference is the
        // length. Comparing the slice with the token catches an end that is off by one in either
        // direction.
        EXPECT_EQ(doc->source.substr(item.begin, item.end - item.begin), token) << text;
      }
    }
  }
}

TEST(RonParse, RefusesBrokenSyntaxWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const auto& c : {
           Case{"[\n  Item(name: \"a)\n]", "2:14: unterminated string"},
           Case{"[] /* open", "1:4: unterminated block comment"},
           Case{"[Item(name: \"a\")] x", "1:19: trailing characters after the value"},
           Case{"#![enable(unwrap_newtypes)]\n[]", "1:11: unsupported extension `unwrap_newtypes`"},
           Case{"[Item(name: \"a\" speed: 1)]", "1:17: expected `,` or `)`"},
           Case{"[", "1:2: unexpected end of input, expected a value"},
           Case{"[Item(name: \"\\q\")]", "1:14: invalid escape sequence"},
           Case{"[Item(name: \"\\u{d800}\")]", "1:14: \\u escape is not a character"},
           Case{"[Item(speed: .)]", "1:14: invalid number"},
           Case{"", "1:1: unexpected end of input, expected a value"},
           Case{"[@]", "1:2: unexpected character `@`"},
       }) {
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
  }
}

TEST(RonParse, DecodesStringEscapesAndRawStrings) {
  struct Case {
    const char* text;
    std::string value;
  };
  for (const auto& c : {Case{R"("a\"b\\c\n\t\r")", "a\"b\\c\n\t\r"}, Case{R"("\x41\u{e9}")", "A\xc3\xa9"},
                        Case{R"("\0")", std::string("\0", 1)}, Case{R"(r"a\n")", "a\\n"},
                        Case{R"(r#"say "hi""#)", "say \"hi\""}, Case{"\"two\nlines\"", "two\nlines"},
                        Case{R"("\u{1F600}")", "\xf0\x9f\x98\x80"}}) {
    auto v = from_ron<std::string>(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(*v, c.value) << c.text;
  }
  // A `\x` escape stops at 7f, so `\x80` is refused rather than stored as a lone byte that is not
  // valid UTF-8.
  EXPECT_FALSE(from_ron<std::string>(R"("\x80")"));
  EXPECT_FALSE(from_ron<std::string>(R"(r#"open")"));
  // One past 10FFFF, the last Unicode code point.
  EXPECT_FALSE(from_ron<std::string>(R"("\u{110000}")"));
}

TEST(RonParse, NestingOf128IsReadAnd129Refused) {
  using Deep = std::vector<std::string>;
  // Builds a balanced text, so the depth limit is the one thing that separates 128 levels from
  // 129.
  const auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']');
  };
  EXPECT_TRUE(ron::parse(nested(128)));
  const auto refused = ron::parse(nested(129));
  ASSERT_FALSE(refused);
  // The column is that of the bracket that crosses the limit, the 129th character.
  EXPECT_EQ(refused.error(), "1:129: nesting deeper than 128 levels");
  // Mixed brackets count alike; a hostile depth is refused, never a crash.
  std::string mixed;
  // Each repeat opens three levels, a list, a tuple and a `Some(`, so 43 repeats reach 43 * 3 =
  // 129.
  for (int i = 0; i < 43; ++i) mixed += "[(Some(";
  EXPECT_FALSE(ron::parse(mixed));
  EXPECT_FALSE(ron::parse(std::string(1'000'000, '(')));
  EXPECT_FALSE(from_ron<Deep>(nested(200)));
}

// Lists whose open parts outgrow the parser's first stack: every element keeps its place and
// value, and the list still open below them gets its own parts.
TEST(RonParse, ListsLongerThanTheFirstStackKeepEveryElement) {
  std::vector<std::vector<std::uint32_t>> lists(3);
  std::string text = "[";
  for (std::size_t l = 0; l < lists.size(); ++l) {
    text += "[";
    // The lists get 2500, 5000 and 7500 elements, so each is longer than the one before it.
    for (std::uint32_t i = 0; i < 2500 * (l + 1); ++i) {
      // The value modulo 7 is the index of the list and the quotient is the position in it, so an
      // element that lands in the wrong list or place differs from what is expected. The second
      // list, for instance, begins 1, 8, 15.
      lists[l].push_back(i * 7 + static_cast<std::uint32_t>(l));
      text += std::to_string(lists[l].back()) + ", ";
    }
    text += "], ";
  }
  text += "]";
  const auto read = from_ron<std::vector<std::vector<std::uint32_t>>>(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, lists);
}

// A Num carries the spelling it was read with, so trailing zeros, a capital E and the sign of zero
// survive. Going through a float instead would turn 1.20 into 1.2.
TEST(RonNum, KeepsNumberTextsThroughARoundTrip) {
  auto v = from_ron<std::vector<Entry>>(
      "[Item(speed: 1.20, offset: (-0, 1E5, -2.50e-3)), Item(speed: -0)]");
  ASSERT_TRUE(v) << v.error();
  const auto& a = std::get<Item>((*v)[0].value);
  EXPECT_EQ(a.speed->text(), "1.20");
  EXPECT_EQ((*a.offset)[0].text(), "-0");
  EXPECT_EQ((*a.offset)[1].text(), "1E5");
  auto text = to_ron("", *v);
  ASSERT_TRUE(text) << text.error();
  EXPECT_NE(text->find("speed: 1.20,"), std::string::npos);
  EXPECT_NE(text->find("offset: (-0, 1E5, -2.50e-3),"), std::string::npos);
  EXPECT_NE(text->find("speed: -0,"), std::string::npos);
  auto back = from_ron<std::vector<Entry>>(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, *v);
}

// Num accepts less than the integer and float readers: a leading plus is refused here, while `+5`
// reads as an integer further down. For a tuple, a bad element is reported at that element, but a
// wrong count or a list in its place is reported at the opening bracket.
TEST(RonNum, RefusesTextThatIsNotANumber) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const auto& c : {
           Case{"[Item(speed: \"1.2\")]", "1:14: not a number: \"1.2\""},
           Case{"[Item(speed: +1)]", "1:14: not a number: +1"},
           Case{"[Item(speed: 1_000)]", "1:14: not a number: 1_000"},
           Case{"[Item(speed: inf)]", "1:14: not a number: inf"},
           Case{"[Item(speed: 0x10)]", "1:14: not a number: 0x10"},
           Case{"[Item(speed: (1, 2))]", "1:14: not a number: (1, 2)"},
           Case{"[Item(offset: (1, \"2\", 3))]", "1:19: not a number: \"2\""},
           Case{"[Item(offset: (1, 2))]", "1:15: expected a tuple of 3 elements, found 2"},
           Case{"[Item(offset: [1, 2, 3])]", "1:15: expected a tuple, found a list"},
       }) {
    EXPECT_EQ(error_of(c.text), c.error) << c.text;
  }
}

TEST(RonNum, NoneIsUnsetAndSomeIsSet) {
  // The default options take `Some(...)` around a value as well as a bare one, and None leaves the
  // optional empty instead of giving an error.
  auto v = from_ron<Item>("(speed: None, offset: Some((1, 2, 3)), label: Some(\"x\"))");
  ASSERT_TRUE(v) << v.error();
  EXPECT_FALSE(v->speed);
  ASSERT_TRUE(v->offset);
  EXPECT_EQ(v->label, "x");
}

TEST(RonRecord, RefusesUnknownAndDuplicateKeys) {
  EXPECT_EQ(error_of("[Item(name: \"a\",\n  colour: 1)]"),
            "2:3: unknown field `colour` in Item, expected one of `name`, `parent`, `speed`, "
            "`offset`, `label`, `extra`");
  // The position is that of the second key: the first `speed` starts in column 7 and the repeat in
  // column 17.
  EXPECT_EQ(error_of("[Item(speed: 1, speed: 2)]"), "1:17: duplicate field `speed`");
  // A raw identifier key names the field without its "r#"; errors point at the "r#".
  EXPECT_EQ(error_of("[Item(speed: 1, r#speed: 2)]"), "1:17: duplicate field `speed`");
  EXPECT_EQ(error_of("[Item(r#colour: 1)]"),
            "1:7: unknown field `colour` in Item, expected one of `name`, `parent`, `speed`, "
            "`offset`, `label`, `extra`");
  const auto raw = from_ron<Item>("(r#name: \"a\")");
  ASSERT_TRUE(raw) << raw.error();
  EXPECT_EQ(raw->name, "a");
  EXPECT_EQ(error_of("[Item(name: 3)]"), "1:13: expected a string, found a number");
  // One value in parentheses counts as a tuple of one element, not as a grouped value, hence
  // "found 1".
  EXPECT_EQ(error_of("[Item(extra: [(\"a\")])]"), "1:15: expected a tuple of 2 elements, found 1");
}

TEST(RonRecord, EnumCasesMatchExactlyAndListTheirNames) {
  // Case names are compared with their letter case, so `item` does not select Item. A case name
  // without parentheses is refused too, even though an Item with no fields is valid as `Item()`.
  EXPECT_EQ(error_of("[item(name: \"a\")]"),
            "1:2: unknown variant `item`, expected one of `Item`, `Other`");
  EXPECT_EQ(error_of("[(name: \"a\")]"), "1:2: expected an enum case, found a record");
  EXPECT_EQ(error_of("[Item]"), "1:2: expected `(` after `Item`");
  // The non-unwrapped form holds the same record; an empty record reads too.
  auto v = from_ron<std::vector<Entry>>("[Item((name: \"a\")), Item(), Item(())]");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(std::get<Item>((*v)[0].value).name, "a");
  EXPECT_EQ(std::get<Item>((*v)[1].value), Item{});
}

// The name before a record is optional, but once present it must equal record_name. This is how a
// file of another kind is caught before its fields are looked at.
TEST(RonRecord, ChecksTheNameOfANamedRecord) {
  EXPECT_TRUE(from_ron<Item>("Item(name: \"a\")"));
  EXPECT_TRUE(from_ron<Item>("(name: \"a\")"));
  const auto wrong = from_ron<Item>("Thing(name: \"a\")");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "1:1: expected a record `Item`, found `Thing`");
}

TEST(RonGeneric, RequiresClassAndWritesOnlyWhatIsSet) {
  const auto missing = from_ron<std::vector<Entry>>("[Other(name: \"w\")]");
  ASSERT_FALSE(missing);
  // An absent field has no position of its own, so the error points at the start of the case,
  // column 2 just after the bracket.
  EXPECT_EQ(missing.error(), "1:2: missing field `class`");

  auto only = from_ron<std::vector<Entry>>("[Other(class: \"Wisp\")]");
  ASSERT_TRUE(only) << only.error();
  const auto& g = std::get<Generic>((*only)[0].value);
  // With class alone given, the other members keep their defaults, and writing leaves out the
  // empty name, the unset parent, the false def and the empty fields. Reading that output gives
  // the same value, since absence means the default.
  EXPECT_EQ(g, (Generic{"Wisp", "", std::nullopt, false, {}}));
  EXPECT_EQ(*to_ron("", *only),
            "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n[\n  Other(\n"
            "    class: \"Wisp\",\n  ),\n]\n");

  const std::vector<Entry> full{Entry{Generic{"Wisp", "w", "p", true, {{"position", "96 7 105.5938"}, {"kind", "ember"}}}}};
  EXPECT_EQ(*to_ron("", full),
            "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n[\n  Other(\n"
            "    class: \"Wisp\",\n    name: \"w\",\n    parent: \"p\",\n    def: true,\n"
            "    fields: [\n      (\"position\", \"96 7 105.5938\"),\n      (\"kind\", \"ember\"),\n"
            "    ],\n  ),\n]\n");
  auto back = from_ron<std::vector<Entry>>(*to_ron("", full));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full);
}

TEST(RonWrite, DefinitionFormMatchesTheShippedLayout) {
  Item flag;
  flag.name = "PracticeBallData";
  flag.parent = "DefaultFlag";
  flag.speed = Num::parse("3600000");
  flag.label = "";  // an empty text is a set value and is written
  // The second pair holds a quote, a backslash and a line break, the characters that must come out
  // escaped. Written raw, the quote would end the string early and the text could not be read
  // back.
  flag.extra = {{"practice", "1"}, {"quote\"d", "a\\b\n"}};
  const auto text = to_ron("Ball.\nSee the fields.", std::vector<Entry>{Entry{flag}, Entry{Item{}}});
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "// Ball.\n// See the fields.\n"
            "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n"
            "[\n"
            "  Item(\n"
            "    name: \"PracticeBallData\",\n"
            "    parent: \"DefaultFlag\",\n"
            "    speed: 3600000,\n"
            "    label: \"\",\n"
            "    extra: [\n"
            "      (\"practice\", \"1\"),\n"
            "      (\"quote\\\"d\", \"a\\\\b\\n\"),\n"
            "    ],\n"
            "  ),\n"
            "  Item(),\n"
            "]\n");
  auto back = from_ron<std::vector<Entry>>(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(std::get<Item>((*back)[0].value), flag);
}

// An empty line becomes `//` with no blank after it. A final line break ends the last line instead
// of starting another, so `x\n\n` gives two comment lines and not three. The CR of a CRLF pair is
// dropped, but a CR with no LF after it stays in the line.
TEST(RonWrite, HeaderLinesBecomeComments) {
  struct Case {
    const char* header;
    const char* comments;
  };
  for (const auto& c : {Case{"", ""}, Case{"a\n\nb\n", "// a\n//\n// b\n"},
                        Case{"a\r\n\r\nb", "// a\n//\n// b\n"}, Case{"a\r", "// a\r\n"},
                        Case{"\n", "//\n"}, Case{"x\n\n", "// x\n//\n"}}) {
    EXPECT_EQ(header_comment(c.header), c.comments) << c.header;
    const auto text = to_ron(c.header, std::vector<Entry>{});
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, std::string(c.comments) +
                         "#![enable(implicit_some)]\n#![enable(unwrap_variant_newtypes)]\n[]\n");
  }
}

// This layout differs from to_ron in having one enable line, the record name in front, an indent
// of four blanks and no line break after the closing parenthesis.
TEST(RonWrite, UserFileFormHasRecordNamesAndFourSpaces) {
  Prefs p;
  p.volume = 80;
  p.gamma = 1.0f;
  p.other = {{"a", "1"}};
  Item item;
  item.name = "x";
  p.items.push_back(item);
  const auto text = ron::write(p, ron::WriteOptions::user_file());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "#![enable(implicit_some)]\n"
            "Prefs(\n"
            "    volume: 80,\n"
            "    gamma: 1.0,\n"
            "    nick: None,\n"
            "    items: [\n"
            "        Item(\n"
            "            name: \"x\",\n"
            "        ),\n"
            "    ],\n"
            "    other: {\n"
            "        \"a\": \"1\",\n"
            "    },\n"
            ")");
  auto back = from_ron<Prefs>(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
  p.items.clear();
  // An empty list stays on one line and is still written.
  EXPECT_NE(ron::write(p, ron::WriteOptions::user_file())->find("    items: [],\n"), std::string::npos);
}

// Values are tested at the edges of their types: 4294967295 is the largest 32-bit unsigned value,
// and one more is refused rather than wrapped. Floats act differently, as `1e999` overflows to
// infinity and still reads. An exponent without digits is refused.
TEST(RonScalar, ReadsIntegersAndFloatsWithinRange) {
  EXPECT_EQ(from_ron<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_FALSE(from_ron<std::uint32_t>("4294967296"));
  EXPECT_FALSE(from_ron<std::uint32_t>("-1"));
  EXPECT_EQ(from_ron<std::int64_t>("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(from_ron<std::int32_t>("+5"), 5);
  EXPECT_FALSE(from_ron<std::int32_t>("1.5"));
  EXPECT_EQ(from_ron<double>("-2.5e3"), -2500.0);
  EXPECT_EQ(from_ron<float>(".5"), 0.5f);
  EXPECT_EQ(from_ron<double>("1e999"), HUGE_VAL);
  EXPECT_FALSE(from_ron<double>("1e"));
  EXPECT_EQ(from_ron<bool>("true"), true);
  EXPECT_FALSE(from_ron<bool>("1"));
  // With all three flags false the output is the bare value, without an enable line. A float with
  // no fraction still gets `.0`, which keeps it from looking like an integer.
  EXPECT_EQ(*ron::write(0.1f, ron::WriteOptions{"  ", false, false, false}), "0.1");
  EXPECT_EQ(*ron::write(-3.0, ron::WriteOptions{"  ", false, false, false}), "-3.0");
}

TEST(RonMap, RefusesADuplicateKey) {
  const auto m = from_ron<std::map<std::string, std::string>>("{\"a\": \"1\", \"a\": \"2\"}");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error(), "1:12: duplicate map key");
}

TEST(RonOptional, StrictReadNeedsTheEnableLineForBareValues) {
  const auto strict = ron::ReadOptions::strict();
  const struct {
    const char* text;
    const char* error;  // empty: reads
  } cases[] = {
      {"(scale: 2.5)", "1:9: expected `Some(...)` or `None` (a bare value needs #![enable(implicit_some)]), found a number"},
      {"(scale: Some(2.5))", ""},
      {"(scale: None)", ""},
      {"#![enable(implicit_some)]\n(scale: 2.5)", ""},
      {"#![enable(unwrap_variant_newtypes)]\n(scale: 2.5)", "2:9: expected `Some(...)` or `None` (a bare value needs #![enable(implicit_some)]), found a number"},
  };
  for (const auto& c : cases) {
    auto v = ron::read<Top>(c.text, strict);
    if (*c.error) {
      ASSERT_FALSE(v) << c.text;
      EXPECT_EQ(v.error(), c.error);
    } else {
      ASSERT_TRUE(v) << c.text << ": " << v.error();
    }
    // The default options read all five texts, including the two that strict reading refuses.
    EXPECT_TRUE(ron::read<Top>(c.text)) << "lenient: " << c.text;
  }
}

// Wrong names, wrong counts and named fields are reported at the start of the tuple. An element
// that does not fit is reported at itself: `-4` begins in column 5 and cannot go into an unsigned
// member.
TEST(RonTupleRecord, ReadsWithOrWithoutItsNameAndWritesOneLine) {
  EXPECT_EQ(from_ron<Size>("(3, 4)"), (Size{3, 4}));
  EXPECT_EQ(from_ron<Size>("Size(3, 4)"), (Size{3, 4}));
  const std::pair<const char*, const char*> refused[] = {
      {"Area(3, 4)", "1:1: expected a tuple `Size`, found `Area`"},
      {"(3, 4, 5)", "1:1: expected a tuple `Size` of 2 elements, found 3"},
      {"(3)", "1:1: expected a tuple `Size` of 2 elements, found 1"},
      {"(w: 3, h: 4)", "1:1: expected a tuple `Size`, found a record"},
      {"(3, -4)", "1:5: not a whole number in range: -4"},
  };
  for (const auto& [text, error] : refused) {
    auto v = from_ron<Size>(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), error);
  }
  EXPECT_EQ(*ron::write(Size{3, 4}, ron::WriteOptions::user_file()),
            "#![enable(implicit_some)]\nSize(3, 4)");
  EXPECT_EQ(*ron::write(Size{3, 4}, ron::WriteOptions{"  ", false, false, false}), "(3, 4)");
}

// The three stages are nothing set, a flag set to false, and only a size set. An omitted section
// leaves no trace, so the first gives `Top()`.
TEST(RonRecord, AnEmptySectionIsLeftOutAndAFalseFlagIsNotEmpty) {
  Top top;
  EXPECT_EQ(*ron::write(top, ron::WriteOptions::user_file()), "#![enable(implicit_some)]\nTop()");
  top.section.on = false;
  EXPECT_EQ(*ron::write(top, ron::WriteOptions::user_file()),
            "#![enable(implicit_some)]\n"
            "Top(\n"
            "    section: Section(\n"
            "        on: false,\n"
            "    ),\n"
            ")");
  top.section = {};
  top.section.size = Size{640, 480};
  auto text = ron::write(top, ron::WriteOptions::user_file());
  // The nested tuple record stays on one line and keeps its name in this layout.
  EXPECT_NE(text->find("        size: Size(640, 480),\n"), std::string::npos) << *text;
  EXPECT_EQ(from_ron<Top>(*text), top);
}

TEST(RonWrite, UserFilesWriteFloatsWithoutExponent) {
  const std::pair<float, const char*> cases[] = {
      {3000000000.0f, "3000000000.0"}, {1e-7f, "0.0000001"}, {0.8f, "0.8"},
      {120.0f, "120.0"},               {-0.0f, "-0.0"},      {3.4028235e38f, "340282346638528859811704183484516925440.0"},
  };
  for (const auto& [value, text] : cases) {
    const auto written = ron::write(value, ron::WriteOptions::user_file());
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, std::string("#![enable(implicit_some)]\n") + text);
    const auto back = from_ron<float>(*written);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, value);
    // Equality treats -0.0 and 0.0 as the same, so the sign bit is compared separately to prove
    // that the minus survived.
    EXPECT_EQ(std::signbit(*back), std::signbit(value));
  }
  EXPECT_EQ(*ron::write(3000000000.0f, ron::WriteOptions{"  ", false, false, false}), "3e+09");
}

// The first alternative that fits wins, so the order of types in V matters. 2147483648 is one past
// the int32 maximum and falls through to float, and 7.0 becomes a float because it is not written
// as a whole number. If float came first, a plain 7 would no longer be read as an integer.
TEST(RonUntagged, TriesEachAlternativeInOrder) {
  using V = std::variant<std::int32_t, float, std::string>;
  auto read = [](std::string_view text) -> tl::expected<V, std::string> {
    auto doc = ron::parse(text);
    if (!doc) return tl::unexpected(doc.error());
    // Built on the same text that was parsed. It holds the message when read_untagged returns
    // false, so it is asked for the error only then.
    ron::Reader r(text);
    V v;
    if (!ron::read_untagged(doc->root, v, r, "Value")) return tl::unexpected(r.message());
    return v;
  };
  EXPECT_EQ(read("7"), V(std::int32_t{7}));
  EXPECT_EQ(read("-2147483648"), V(std::int32_t{-2147483647 - 1}));
  EXPECT_EQ(read("2147483648"), V(2147483648.0f));
  EXPECT_EQ(read("7.0"), V(7.0f));
  EXPECT_EQ(read("\"7\""), V(std::string("7")));
  for (const char* text : {"true", "[1]", "(a: 1)", "None"}) {
    auto v = read(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error(), "1:1: data did not match any variant of untagged enum Value");
  }
}

}  // namespace

// Stands outside the unnamed namespace because an explicit specialization must be declared in a
// namespace that encloses the template. It applies to the map type itself, not to the alias, so
// maps from string to string still refuse duplicates. It must come before the first use of the
// value for this type.
template <>
inline constexpr bool ron::map_keeps_later_duplicate<Later> = true;

namespace {

TEST(RonMap, AMapMayKeepTheLaterValueOfADuplicateKey) {
  // The repeat of "b" replaces its earlier value, 1 becoming 3, and the map ends with two entries.
  const auto m = from_ron<Later>("{\"b\": 1, \"a\": 2, \"b\": 3}");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(*m, (Later{{"a", 2}, {"b", 3}}));
}

}  // namespace
}  // namespace bv_assets::data
