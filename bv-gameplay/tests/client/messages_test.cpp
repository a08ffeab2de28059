/*
 * Checks the way a message travels to the screen: its sound tag is split off, the text is wrapped
 * into lines, and the lines are stacked and faded. Wrapping is tested twice, by exact expected
 * lines and by a round trip that rebuilds the stripped text. The stacking and fading tests drive a
 * MessageHud by hand with elapsed milliseconds, so line ids and accumulated age carry over between
 * calls on the same object.
 */
#include "bv_gameplay/client/messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bv_base/utf8.hpp"
#include "bv_gameplay/client/text.hpp"

using namespace bv_gameplay::client::messages;

namespace {

const std::string kEuro = "\xE2\x82\xAC";  // three bytes, one character
// Tab (0x09) is left out on purpose: wrapping keeps it and counts it as a character, so stripping
// it here would break the round trip.
const std::string kDisplayCodes = "\x02\x03\x04\x05\x06\x07\x0B\x0C\x0E\x10\x11";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The lines joined again: a blank goes back wherever the wrapper dropped one, which is where
// the next line does not continue the stripped text directly.
std::string join_at_breaks(const std::vector<std::string>& lines, const std::string& stripped) {
  std::string out;
  for (const auto& line : lines) {
    // The size of what is joined so far is also the position in the stripped text. After a hard
    // cut the next line matches there and nothing is added; after a break at a blank it does not
    // match, and one blank restores the position.
    if (!out.empty() && stripped.compare(out.size(), line.size(), line) != 0) out += ' ';
    out += line;
  }
  return out;
}

}  // namespace

TEST(MessageWrap, CutsIntoLinesOfAtMostFiftyCharacters) {
  const std::string word44 = std::string(44, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  // In the last-blank case, 44 + 1 + 15 makes 60 characters, so the cut falls on the blank in
  // position 45, which is dropped. With 49 letters and a blank the line is exactly 50 long, and
  // the blank is kept.
  const Case cases[] = {
      {"empty gives no line", "", {}},
      {"short line unchanged", "hello there", {"hello there"}},
      {"exactly 50", std::string(50, 'x'), {std::string(50, 'x')}},
      {"breaks at the last blank within 50",
       word44 + " " + std::string(15, 'b'),
       {word44, std::string(15, 'b')}},
      {"no blank: cut after 50", std::string(120, 'z'),
       {std::string(50, 'z'), std::string(50, 'z'), std::string(20, 'z')}},
      {"50th character a blank stays at the line's end",
       std::string(49, 'c') + " " + std::string(10, 'd'),
       {std::string(49, 'c') + " ", std::string(10, 'd')}},
      {"control codes vanish and take no room",
       "\x02" + std::string(50, 'e') + "\x11",
       {std::string(50, 'e')}},
      {"a tab stays and counts", "\t" + std::string(50, 'f'),
       {"\t" + std::string(49, 'f'), "f"}},
      {"multibyte characters count once", repeat(kEuro, 51),
       {repeat(kEuro, 50), kEuro}},
  };
  for (const auto& c : cases) EXPECT_EQ(wrap(c.text), c.want) << c.name;
}

TEST(MessageWrap, JoiningTheLinesGivesBackTheStrippedText) {
  const std::string texts[] = {
      "The quick brown fox jumps over the lazy dog and then runs far away into the "
      "forest where nobody can find it ever again, not even the hunters.",
      repeat(kEuro + "\xC3\xB6 w" + kEuro + "rd ", 30),
      "\x03" "Player" "\x02" " killed " + repeat("Someone ", 12) + "with a very long name",
      repeat("x", 49) + "  " + repeat("y", 70) + " z",
  };
  for (const auto& text : texts) {
    const auto lines = wrap(text);
    const std::string stripped =
        bv_gameplay::client::text::strip_chars(text, kDisplayCodes);
    // The limit counts characters, not bytes: 50 euro signs take 150 bytes. The validity check
    // catches a cut that lands inside a multibyte character.
    for (const auto& line : lines) {
      EXPECT_LE(bv_base::utf8::count(line), 50u) << line;
      EXPECT_TRUE(bv_base::utf8::valid(line)) << line;
    }
    EXPECT_EQ(join_at_breaks(lines, stripped), stripped);
  }
}

TEST(MessageHud, AddLineStacksRowsAndPositions) {
  MessageHud hud;
  EXPECT_EQ(hud.add_line("one", false), 1u);
  EXPECT_EQ(hud.add_line("two", true), 2u);
  EXPECT_EQ(hud.add_line("three", false), 3u);
  ASSERT_EQ(hud.lines.size(), 3u);
  // Rows count from the newest line, which has row 1 and y 170. Adding a line moves the older ones
  // up a row and lowers their y by 20.
  const double rows[] = {3, 2, 1};
  const double ys[] = {130, 150, 170};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(hud.lines[i].row, rows[i]);
    EXPECT_EQ(hud.lines[i].y, ys[i]);
    EXPECT_EQ(hud.lines[i].alpha, "1.0");
  }
  EXPECT_TRUE(hud.lines[1].chat);

  hud.remove_line(2);
  // An unknown id is ignored. Ids are not reused after a removal either, so the next line gets 4
  // although two remain.
  hud.remove_line(99);
  ASSERT_EQ(hud.lines.size(), 2u);
  EXPECT_EQ(hud.lines[0].id, 1u);
  EXPECT_EQ(hud.lines[1].id, 3u);
  EXPECT_EQ(hud.add_line("four", false), 4u);
}

TEST(MessageHud, FadeAfterEightSecondsOverFour) {
  struct Case {
    std::uint32_t ms;
    const char* alpha;
    bool ageing;
  };
  // The fade begins at 8000 ms and lasts 4000, so at 10000 half of it is over and alpha is 0.5.
  // Before that the initial text "1.0" is untouched; at 8000 it is replaced by a computed "1". At
  // 12000 the age is dropped, which ends the fading.
  const Case cases[] = {
      {7999, "1.0", true}, {8000, "1", true}, {10000, "0.5", true},
      {11000, "0.25", true}, {12000, "0", false}, {50000, "0", false},
  };
  for (const auto& c : cases) {
    MessageHud hud;
    hud.add_line("x", false);
    hud.animate(c.ms);
    EXPECT_EQ(hud.lines[0].alpha, c.alpha) << c.ms;
    EXPECT_EQ(hud.lines[0].age.has_value(), c.ageing) << c.ms;
    hud.animate(1000);  // a faded line stays at 0
    if (!c.ageing) {
      EXPECT_EQ(hud.lines[0].alpha, "0");
    }
  }
  MessageHud hud;
  hud.add_line("x", false);
  // Age adds up across calls: two steps of 5000 give the same alpha as one of 10000.
  hud.animate(5000);
  hud.animate(5000);
  EXPECT_EQ(hud.lines[0].alpha_value(), 0.5f);
}

TEST(MessageSound, SplitsTheTagOff) {
  struct Case {
    const char* name;
    std::string text, voice, pitch;
    MessageSound want;
  };
  // The name after ~w gets a folder, chosen by whether a voice is given, and a .wav ending unless
  // it has one. A pitch of 0.5 or 2 is kept; 3 or a word leaves the pitch unset but keeps the
  // sound.
  const Case cases[] = {
      {"no tag", "hello", "", "1", {std::nullopt, std::nullopt, "hello"}},
      {"sfx with pitch", "Boom! ~wexplode", "", "1.5",
       {"sound/sfx/explode.wav", "1.5", "Boom! "}},
      {"pitch out of range", "~wexplode", "", "3", {"sound/sfx/explode.wav", std::nullopt, ""}},
      {"pitch edges kept", "~wa", "", "0.5", {"sound/sfx/a.wav", "0.5", ""}},
      {"non-numeric pitch", "~wa", "", "loud", {"sound/sfx/a.wav", std::nullopt, ""}},
      {"already .wav", "hi~wtaunt.wav", "default", "2",
       {"sound/voice/default/taunt.wav", "2", "hi"}},
      {"sub folder is a plain name", "~wtaunts/one", "", "",
       {"sound/sfx/taunts/one.wav", std::nullopt, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(message_sound(c.text, c.voice, c.pitch), c.want) << c.name;
}

TEST(MessageSound, RefusesNamesThatCouldLeaveTheSoundFolders) {
  struct Case {
    const char* name;
    std::string text, voice;
  };
  // The NUL case passes its length of 8, since a plain C string would end at the NUL and test a
  // different name. The 0x1b literal is split so that the following b is not read as another hex
  // digit.
  const Case cases[] = {
      {"empty name", "hi ~w", ""},
      {"absolute", "hi ~w/etc/passwd", ""},
      {"parent", "hi ~w../../x", ""},
      {"parent inside", "hi ~wa/../../x", ""},
      {"backslash", "hi ~wa\\b", ""},
      {"drive colon", "hi ~wc:x", ""},
      {"NUL", std::string("hi ~wa\0b", 8), ""},
      {"control", "hi ~wa\x1b" "b", ""},
      {"C1 control", "hi ~wa\xC2\x85", ""},
      {"voice absolute", "hi ~wtaunt", "/etc"},
      {"voice parent", "hi ~wtaunt", ".."},
      {"voice colon", "hi ~wtaunt", "a:b"},
  };
  for (const auto& c : cases) {
    const auto got = message_sound(c.text, c.voice, "1");
    EXPECT_EQ(got.sound, std::nullopt) << c.name;
    // The tag is cut from the visible text even when its sound is refused.
    EXPECT_EQ(got.text, "hi ") << c.name;
  }
}
