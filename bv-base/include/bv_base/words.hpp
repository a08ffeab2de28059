// Splitting a text into words: at white space (bv_base::text::is_space), or at white space
// outside double quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv_base::text {

// The pieces of `text` between runs of white space, in order; none for a blank text.
std::vector<std::string_view> words(std::string_view text);

// Words separated by white space; double quotes group words and are dropped ("" is an empty
// word), \" inside quotes is a quote, every other backslash stays. An open quote runs to the end.
std::vector<std::string> split_words(std::string_view text);

}  // namespace bv_base::text
