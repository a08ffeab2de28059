/*
 * Implements the two ways of reading UTF-8. Counting, cutting, trimming and dropping controls walk
 * with next_char, so a damaged byte counts as one character. Validation and repair share one
 * strict scanner, which measures the sequence at a position and tells whether it is complete. The
 * functions that return views point into the caller's text, which must outlive them.
 */
#include "bv_base/utf8.hpp"

namespace bv_base::utf8 {

namespace {

// Lead byte of a well-formed sequence: the number of continuation bytes and the range of the
// first one (later ones are always 0x80..0xBF). need == 0 marks a byte that starts none.
struct Lead {
  std::size_t need = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
};

constexpr Lead lead_of(unsigned char b) noexcept {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  // Continuation bytes, 0xC0 and 0xC1 (overlong forms only) and 0xF5 and up (beyond U+10FFFF)
  // start nothing. ASCII lands here too, so callers handle it first.
  return {};
}

// Bytes of the well-formed part of the sequence at text[i]: the whole sequence when it is
// complete, else its maximal valid subpart (at least the lead byte).
std::size_t well_formed_part(std::string_view text, std::size_t i, bool& complete) noexcept {
  const Lead lead = lead_of(static_cast<unsigned char>(text[i]));
  complete = false;
  if (lead.need == 0) return 1;
  unsigned char lo = lead.lo;
  unsigned char hi = lead.hi;
  std::size_t j = i + 1;
  std::size_t got = 0;
  while (got < lead.need && j < text.size()) {
    const auto c = static_cast<unsigned char>(text[j]);
    if (c < lo || c > hi) break;
    // The narrowed range holds only for the first continuation byte.
    lo = 0x80;
    hi = 0xBF;
    ++j;
    ++got;
  }
  // For 0xE2 0x82 0x41 the scan stops at 0x41 and returns 2, incomplete, and the caller goes on at
  // 0x41. For 0xED 0xA0 0x80 it returns 1, and the other two bytes are then judged on their own.
  complete = got == lead.need;
  return j - i;
}

void append_replacement(std::string& out) { out += "\xEF\xBF\xBD"; }

}  // namespace

std::size_t count(std::string_view text) noexcept {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) next_char(text, pos);
  return n;
}

std::string_view cut(std::string_view text, std::size_t max_chars) noexcept {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) next_char(text, pos);
  return text.substr(0, pos);
}

std::string_view prefix(std::string_view text, std::size_t max_bytes) noexcept {
  if (text.size() <= max_bytes) return text;
  // text[cut_at] is the first byte left out and exists because the text is longer than max_bytes.
  // Cutting 0x61 0xC3 0xA9 to 2 bytes finds 0xA9 there and moves back to 1, leaving "a".
  std::size_t cut_at = max_bytes;
  while (cut_at > 0 && (static_cast<unsigned char>(text[cut_at]) & 0xC0) == 0x80) --cut_at;
  return text.substr(0, cut_at);
}

bool valid(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    // Needed for more than speed: well_formed_part reports an ASCII byte as incomplete.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    bool complete = false;
    i += well_formed_part(text, i, complete);
    if (!complete) return false;
  }
  return true;
}

std::string without_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    // Copies the source bytes instead of encoding the character again, so damaged bytes stay as
    // they are. A stray byte from 0x80 to 0x9F stands for a C1 control and is dropped.
    if (!is_control(next_char(text, pos))) out.append(text.substr(begin, pos - begin));
  }
  return out;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  // Only a first guess: a single broken byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    bool complete = false;
    const std::size_t n = well_formed_part(bytes, i, complete);
    if (complete) {
      out.append(bytes.substr(i, n));
    } else {
      append_replacement(out);
    }
    i += n;
  }
  return out;
}

std::string lossy(std::span<const std::uint8_t> bytes) {
  return lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Picks the shortest form by range, then writes six bits per continuation byte: U+20AC becomes
// 0xE2 0x82 0xAC.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view trim(std::string_view text) noexcept {
  // text.size() means no character to keep was found yet; a real start is always below it.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!is_white_space(next_char(text, pos))) {
      if (begin == text.size()) begin = at;
      // Moves past every character that is not white space, so the last one sets the end and inner
      // spaces stay. A blank text leaves end at 0, below begin, and gives an empty view.
      end = pos;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace bv_base::utf8
