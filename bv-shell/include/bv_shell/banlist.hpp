// The server's bans as stored in "banlist.ron", so that they survive a restart.
//
//   #![enable(implicit_some)]
//   // OpenBV server ban list (until: Unix time in seconds).
//   BanList(
//       bans: [
//           Ban(
//               guid: "2001",
//               ip: "10.0.0.5",
//               until: 1700000000,
//           ),
//       ],
//   )
//
// Reading: every field of a `Ban` is required, `bans` may be left out, unknown fields are
// skipped, and any error makes the whole file unreadable (no partial list).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <tl/expected.hpp>

#include <bv_assets/data/record.hpp>

namespace bv_shell::banlist {

struct Ban {
  std::string guid;  // the banned player's identifier
  std::string ip;    // the IP part of the address, as ip_of gives it; may be empty
  std::int64_t until = 0;  // Unix time in seconds at which the ban ends

  static constexpr std::string_view record_name = "Ban";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return FieldList{field("guid", &Ban::guid, required), field("ip", &Ban::ip, required),
                      field("until", &Ban::until, required)};
  }
  bool operator==(const Ban&) const = default;
};

struct BanList {
  std::vector<Ban> bans;  // in the order they were added

  static constexpr std::string_view record_name = "BanList";
  static constexpr bool skip_unknown_keys = true;
  static constexpr auto record_fields() {
    using namespace bv_assets::data::rec;
    return FieldList{field("bans", &BanList::bans, always)};
  }

  // The list of a "banlist.ron" text, or the reader's error ("line:column: message").
  [[nodiscard]] static tl::expected<BanList, std::string> from_ron(std::string_view text);
  // The file's text. Fails only when the printer fails; the caller then keeps its file.
  [[nodiscard]] tl::expected<std::string, std::string> to_ron() const;
  // Appends `ban` after removing every ban with the same guid and ip (exact comparison).
  void add(Ban ban);

  bool operator==(const BanList&) const = default;
};

// The header line of banlist.ron.
inline constexpr std::string_view kHeader = "OpenBV server ban list (until: Unix time in seconds).";

// The IP part of an address text: quotes, blanks and an "IP:"/"ip:" prefix dropped, the port of
// a socket address dropped ("1.2.3.4:28000" -> "1.2.3.4", "[::1]:28000" -> "::1",
// "lan-host:28000" -> "lan-host"), brackets around a bare IPv6 address dropped. A text that is
// no address comes back trimmed.
std::string ip_of(std::string_view address);

}  // namespace bv_shell::banlist
