/*
 * Splits text at white space in two ways. words() returns views into the caller's text, which must
 * outlive them, and gives quotes no meaning. split_words() builds new strings, since a word that
 * loses its quotes and escapes need not be one stretch of the input.
 */
#include "bv_base/words.hpp"

#include <utility>

#include "bv_base/text.hpp"

namespace bv_base::text {

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word.empty() so that "" yields an empty word. Quotes may open inside a word:
  // a"b c"d gives the single word ab cd, and an unclosed quote runs to the end of the text.
  bool in_word = false;
  bool in_quotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes && c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
      word += '"';
      ++i;
    } else if (c == '"') {
      in_quotes = !in_quotes;
      in_word = true;
    } else if (!in_quotes && is_space(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace bv_base::text
