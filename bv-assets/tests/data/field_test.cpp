/*
 * Checks the text layer beneath the mission records, where a number keeps the text it was read
 * from and a vector is a run of such numbers. Num::parse serves as the reference for the number
 * grammar, and the quick test plain_decimal_16 is measured against it. The later tests follow a
 * field from its name, index and value into a typed value or into a list of pairs, whose keys
 * match without regard to case.
 */
#include "bv_assets/data/field.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bv_assets::data {
namespace {

// Comparing text() with the input pins that nothing is normalised: "1.20" keeps its zero and
// "1E-05" its capital letter. The two long integers are the exact ends of the signed 64-bit range.
TEST(NumParse, AcceptsGrammarTextsVerbatim) {
  for (const char* text :
       {"0", "-0", "7", "-1.5", "1.20", "0.5", "-0.0", "0e0", "1e5", "1E5", "1e+5", "1E-05", "2.5e007",
        "10", "1.05", "9223372036854775807", "-9223372036854775808",
        // Beyond the 64-bit range, but with a fraction or an exponent: no range check.
        "9223372036854775808.0", "9223372036854775808e0", "-9223372036854775809.5"}) {
    const auto num = Num::parse(text);
    ASSERT_TRUE(num) << text;
    EXPECT_EQ(num->text(), text);
  }
}

// The last three texts are well formed and fail for their range alone. Blanks and a line break are
// refused too, so a caller must trim before parsing.
TEST(NumParse, RefusesTextsOutsideTheGrammar) {
  for (const char* text :
       {"", "-", "+1", ".5", "5.", "-.5", "1.e5", "1e", "1e+", "1E-", "e5", "01", "-01", "01.5",
        "00", "-00", " 1", "1 ", "1_000", "0x10", "inf", "-inf", "NaN", "1.5.2", "1e5.0", "1,5",
        "1\n", "9223372036854775808", "-9223372036854775809", "99999999999999999999999"}) {
    EXPECT_FALSE(Num::parse(text)) << '"' << text << '"';
  }
}

// The quick test of a number's text must accept exactly the grammar's texts without an
// exponent: every text of up to five characters from a small alphabet, and long ones, each
// followed by bytes that would pass as digits or dots if the test looked past the text's end.
TEST(PlainDecimal, AcceptsExactlyTheGrammarsTextsWithoutExponent) {
  // With 'e' and '+' in the alphabet, texts such as "1e1" arise, which Num::parse accepts but the
  // quick test must refuse.
  const std::string alphabet = "019.-+e ";
  std::vector<std::string> texts{"123456789012345", "-12345678901234", "1234567.9012345",
                                 "1234567890123456", "0123456789", "-0.000000000001"};
  // The empty text is just the seed: it never enters texts. Each round adds one character, giving
  // 8, 64, 512, 4096 and 32768 texts.
  std::vector<std::string> shorter{""};
  for (int length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const auto& text : shorter) {
      for (const char c : alphabet) longer.push_back(text + c);
    }
    // This copy has to come before the move below, which empties longer.
    texts.insert(texts.end(), longer.begin(), longer.end());
    shorter = std::move(longer);
  }
  for (const auto& text : texts) {
    const bool grammar = Num::parse(text) && text.find('e') == std::string::npos;
    // The quick test takes at most 15 characters, so "1234567890123456" is expected to fail
    // although the grammar accepts it.
    const bool short_enough = !text.empty() && text.size() < 16;
    for (const char after : {'5', '.'}) {
      // Sixteen extra bytes keep a 16-byte read from data() inside the string. For "1." followed
      // by '5', a test that ran past the size would see "1.5" and wrongly accept.
      std::string padded = text + std::string(16, after);
      EXPECT_EQ(detail::plain_decimal_16(padded.data(), text.size()), grammar && short_enough)
          << '"' << text << "\" followed by " << after;
    }
  }
}

TEST(FieldKey, JoinsNameAndIndex) {
  EXPECT_EQ((Field{"colors", "2", "x"}.key()), "colors2");
  EXPECT_EQ((Field{"Texture", "", "x"}.key()), "Texture");
}

TEST(FieldTypeVector, AcceptsExactlyTheCountSeparatedBySingleBlanks) {
  struct Case {
    const char* text;
    bool ok;
  };
  // "1 +2 3" has the right blanks and count and fails on the number grammar, which has no plus
  // sign.
  for (const auto& c : {Case{"1 2 3", true}, Case{"-0.5 1e5 0", true}, Case{"1  2 3", false},
                        Case{" 1 2 3", false}, Case{"1 2 3 ", false}, Case{"1\t2\t3", false},
                        Case{"1 2", false}, Case{"1 2 3 4", false}, Case{"", false},
                        Case{"1 x 3", false}, Case{"1 +2 3", false}}) {
    EXPECT_EQ(FieldType<Vec3>::from_text(c.text).has_value(), c.ok) << '"' << c.text << '"';
  }
  EXPECT_TRUE(FieldType<Vec4>::from_text("1 0 0 90"));
  EXPECT_FALSE(FieldType<Vec4>::from_text("1 0 0"));
}

TEST(FieldTypeVector, ToTextJoinsKeptTexts) {
  const auto v = FieldType<Vec4>::from_text("-0.50 1E5 0 1.0");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[1].text(), "1E5");
  EXPECT_EQ(FieldType<Vec4>::to_text(*v), "-0.50 1E5 0 1.0");
}

TEST(FieldTypeText, KeepsEveryTextUnchanged) {
  EXPECT_EQ(FieldType<std::string>::from_text(""), "");
  EXPECT_EQ(FieldType<std::string>::from_text(" a b "), " a b ");
  EXPECT_EQ(FieldType<Num>::from_text("1.0")->text(), "1.0");
  EXPECT_FALSE(FieldType<Num>::from_text(" 1"));
}

TEST(SetExtra, ReplacesCaseInsensitivelyAndMovesToTheEnd) {
  Pairs list{{"a", "1"}, {"b", "2"}};
  // "A" matches "a", so the old pair goes and the new one is appended with its own spelling.
  set_extra(list, "A", "3");
  EXPECT_EQ(list, (Pairs{{"b", "2"}, {"A", "3"}}));
  // Keys of another length never match.
  set_extra(list, "bb", "4");
  EXPECT_EQ(list, (Pairs{{"b", "2"}, {"A", "3"}, {"bb", "4"}}));
  clear_extra(list, "B");
  EXPECT_EQ(list, (Pairs{{"A", "3"}, {"bb", "4"}}));
  clear_extra(list, "missing");
  EXPECT_EQ(list.size(), 2u);
}

TEST(GenericFromFields, KeepsTheLastSpellingOfADuplicateKey) {
  // "Size" and "size" are one key. The later one wins in value, spelling and place, hence its
  // position after skin2.
  const std::vector<Field> fields{
      {"Size", "", "1"}, {"skin", "2", "red"}, {"size", "", "2"}, {"name", "", "x"}};
  const auto g = Generic::from_fields("Wisp", "w1", std::string("base"), true, fields);
  EXPECT_EQ(g.class_name, "Wisp");
  EXPECT_EQ(g.name, "w1");
  EXPECT_EQ(g.parent, "base");
  EXPECT_TRUE(g.def);
  EXPECT_EQ(g.fields, (Pairs{{"skin2", "red"}, {"size", "2"}, {"name", "x"}}));
  // The joined key comes back as the name with an empty index, so ("skin", "2") is not restored as
  // two parts.
  EXPECT_EQ(g.to_fields(),
            (std::vector<Field>{{"skin2", "", "red"}, {"size", "", "2"}, {"name", "", "x"}}));
}

}  // namespace
}  // namespace bv_assets::data
