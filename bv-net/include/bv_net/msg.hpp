// Text forms inside bit streams: length-prefixed strings, checked counts, and tagged texts.
//
// Tagged text: one varint v; tag = v & 3, payload p = v >> 2.
//   0 inline     p = byte length, then the bytes
//   1 integer    p = zig-zag of a signed 64-bit value, rendered in decimal
//   2 reference  p = index into the receiver's table
//   3 new entry  p = byte length, then the bytes; the receiver appends the text to its table
// Table texts (tags 2 and 3) only stay in step on the reliable ordered lane, one table pair per
// link and direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bv_net/bits.hpp"
#include "bv_net/error.hpp"

namespace bv_net::msg {

// The most entries a receiving table holds (index 0 to 8191).
inline constexpr std::size_t kTextTableCap = 8192;

// Varint byte length, then the bytes.
void put_str(bits::BitWriter& w, std::string_view text);
[[nodiscard]] error::Decoded<std::string> get_str(bits::BitReader& r);
// n whole bytes decoded as UTF-8 with replacement; End when fewer are left.
[[nodiscard]] error::Decoded<std::string> get_bytes(bits::BitReader& r, std::uint64_t n);
// A varint count no larger than the whole bytes left ("count" otherwise), so a hostile count can
// never make a caller reserve more than the datagram could hold.
[[nodiscard]] error::Decoded<std::uint64_t> get_count(bits::BitReader& r);

// A tagged text without a table: tag 1 for a canonical integer, tag 0 otherwise.
void put_text(bits::BitWriter& w, std::string_view text);

// Sender side of a text table.
class TextTx {
 public:
  // A known text goes as a reference (tag 2), a new one as a new entry (tag 3). Once the table
  // holds as many texts as a receiver accepts, unseen texts go inline (tag 0) instead, so a long
  // game never overflows the peer's table.
  void put(bits::BitWriter& w, std::string_view text);
  std::size_t size() const { return index_.size(); }

  // The table as it stands, to return to when a message written since is never sent: its new
  // entries must not stay, or the sender's table runs ahead of the receiver's.
  struct Checkpoint {
    std::size_t size = 0;
  };
  Checkpoint checkpoint() const { return Checkpoint{order_.size()}; }
  // Forgets the entries made since `mark` (a mark past the table's end changes nothing).
  void rollback(Checkpoint mark);

 private:
  std::unordered_map<std::string, std::uint32_t> index_;
  std::vector<std::string> order_;  // entry texts by index
};

struct TaggedText {
  bool from_table = false;
  std::string text;
};

// Receiver side of a text table, at most kTextTableCap entries.
class TextRx {
 public:
  // Reads one tagged text of any tag. Fails without changing the table.
  [[nodiscard]] error::Decoded<TaggedText> get(bits::BitReader& r);
  // Reads what put_text writes; a table text fails "tagged text" (a tag-3 text stays entered).
  [[nodiscard]] error::Decoded<std::string> get_text(bits::BitReader& r);
  std::size_t size() const { return table_.size(); }

 private:
  std::vector<std::string> table_;
};

}  // namespace bv_net::msg
