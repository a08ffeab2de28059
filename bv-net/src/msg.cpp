/*
 * Writes and reads texts on a bit stream. put_str and get_str use a plain length, while the tagged
 * forms use a varint whose low two bits say whether the rest is a length, an integer or a table
 * index. TextTx and TextRx each build a table in order of first use, so both sides must handle the
 * same texts in the same order. put_text pairs with get_text, which accepts no text from the
 * table.
 */
#include "bv_net/msg.hpp"

#include <bv_base/result.hpp>
#include <bv_base/utf8.hpp>

#include <charconv>
#include <limits>
#include <optional>

namespace bv_net::msg {

using error::DecodeError;

namespace {

constexpr std::uint64_t kTagInline = 0;
constexpr std::uint64_t kTagInteger = 1;
constexpr std::uint64_t kTagReference = 2;
constexpr std::uint64_t kTagNewEntry = 3;

// Keeps numbers near zero small whatever their sign: 0, -1, 1, -2 become 0, 1, 2, 3. The right
// shift gives all ones for a negative v, which flips the bits.
std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
std::int64_t unzigzag(std::uint64_t z) {
  return static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
}

// The zig-zag form of text when it is the canonical decimal rendering of an integer whose
// zig-zag form is below 2^61; none otherwise.
std::optional<std::uint64_t> canonical_integer(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  // A leading '+' is never how a number renders, so such texts go inline.
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const char* digits = first + (text.front() == '-' ? 1 : 0);
  if (digits == last) return std::nullopt;
  for (const char* p = digits; p != last; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc{} || end != last) return std::nullopt;
  char buf[24];
  auto [rend, rec] = std::to_chars(buf, buf + sizeof buf, value);
  // Rendering the value again rejects forms that would come back changed, such as "007" or "-0".
  if (rec != std::errc{} || std::string_view(buf, static_cast<std::size_t>(rend - buf)) != text) {
    return std::nullopt;
  }
  const std::uint64_t z = zigzag(value);
  // Leaves room for put_text to shift the value left by 2 for the tag.
  if (z >= (std::uint64_t{1} << 61)) return std::nullopt;
  return z;
}

void put_tagged_bytes(bits::BitWriter& w, std::uint64_t tag, std::string_view text) {
  // A 5-byte text gives 5 << 2 = 20 when inline and 23 as a new entry.
  w.write_varint((static_cast<std::uint64_t>(text.size()) << 2) | tag);
  w.write_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

void put_str(bits::BitWriter& w, std::string_view text) {
  w.write_varint(text.size());
  w.write_bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

[[nodiscard]] error::Decoded<std::string> get_bytes(bits::BitReader& r, std::uint64_t n) {
  // Compared before the narrowing cast and the read, so a huge length fails early.
  if (n > r.bits_left() / 8) return tl::unexpected(DecodeError::end());
  const auto bytes = BV_TRY(r.read_bytes(static_cast<std::size_t>(n)));
  return bv_base::utf8::lossy(bytes);
}

[[nodiscard]] error::Decoded<std::string> get_str(bits::BitReader& r) {
  const auto n = BV_TRY(r.read_varint());
  return get_bytes(r, n);
}

[[nodiscard]] error::Decoded<std::uint64_t> get_count(bits::BitReader& r) {
  const auto c = BV_TRY(r.read_varint());
  // Takes each counted item to need at least 8 bits, so a count the remaining input cannot hold is
  // refused.
  if (c > r.bits_left() / 8) return tl::unexpected(DecodeError::invalid("count"));
  return c;
}

void put_text(bits::BitWriter& w, std::string_view text) {
  if (auto z = canonical_integer(text)) {
    w.write_varint((*z << 2) | kTagInteger);
    return;
  }
  put_tagged_bytes(w, kTagInline, text);
}

void TextTx::put(bits::BitWriter& w, std::string_view text) {
  // Heterogeneous lookup needs C++20 transparent hashing; texts are short, so a copy is fine.
  std::string key(text);
  if (auto it = index_.find(key); it != index_.end()) {
    w.write_varint((static_cast<std::uint64_t>(it->second) << 2) | kTagReference);
    return;
  }
  // With a full table the text goes inline and is not added, because TextRx::get refuses a new
  // entry at that same cap.
  if (index_.size() >= kTextTableCap) {
    put_tagged_bytes(w, kTagInline, text);
    return;
  }
  const auto index = static_cast<std::uint32_t>(index_.size());
  order_.push_back(key);
  index_.emplace(std::move(key), index);
  put_tagged_bytes(w, kTagNewEntry, text);
}

// With mark.size 3 and five entries, indexes 4 and 3 are removed and the next new text gets 3
// again. index_ is cleared first because its key is read from the end of order_.
void TextTx::rollback(Checkpoint mark) {
  while (order_.size() > mark.size) {
    index_.erase(order_.back());
    order_.pop_back();
  }
}

error::Decoded<TaggedText> TextRx::get(bits::BitReader& r) {
  const auto v = BV_TRY(r.read_varint());
  const std::uint64_t tag = v & 3;
  const std::uint64_t p = v >> 2;
  switch (tag) {
    case kTagInline: {
      auto text = BV_TRY(get_bytes(r, p));
      return TaggedText{false, std::move(text)};
    }
    case kTagInteger: {
      char buf[24];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, unzigzag(p));
      (void)ec;  // 24 bytes always hold a 64-bit integer
      return TaggedText{false, std::string(buf, end)};
    }
    case kTagReference:
      if (p >= table_.size()) return tl::unexpected(DecodeError::invalid("unknown text"));
      return TaggedText{true, table_[static_cast<std::size_t>(p)]};
    default: {
      if (table_.size() >= kTextTableCap) return tl::unexpected(DecodeError::too_long());
      auto text = BV_TRY(get_bytes(r, p));
      // Added only after the bytes were read, so a failed read leaves the table as it was.
      table_.push_back(text);
      return TaggedText{true, std::move(text)};
    }
  }
}

error::Decoded<std::string> TextRx::get_text(bits::BitReader& r) {
  auto t = BV_TRY(get(r));
  if (t.from_table) return tl::unexpected(DecodeError::invalid("tagged text"));
  return std::move(t.text);
}

}  // namespace bv_net::msg
