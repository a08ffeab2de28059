// The stored ban list ("banlist.ron") as outside input, and the address texts a ban keeps.
//
// Checked: a list that reads writes a file that reads back to the same list in the same
// order; adding every ban again leaves no two bans with the same guid and ip, each ban after
// the last earlier one it replaced, the added ban last; the IP part of any text never crashes,
// and of "IP:a.b.c.d:port" (the four numbers from the input's first bytes) is a.b.c.d.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bv_shell/banlist.hpp"

using bv_shell::banlist::Ban;
using bv_shell::banlist::BanList;
using bv_shell::banlist::ip_of;

namespace {

void check_adding(const BanList& list) {
  BanList added;
  for (const Ban& ban : list.bans) {
    added.add(ban);
    if (added.bans.empty() || !(added.bans.back() == ban)) __builtin_trap();
  }
  for (std::size_t i = 0; i < added.bans.size(); ++i) {
    for (std::size_t j = i + 1; j < added.bans.size(); ++j) {
      if (added.bans[i].guid == added.bans[j].guid && added.bans[i].ip == added.bans[j].ip) __builtin_trap();
    }
  }
  // Each kept ban is the last one of its (guid, ip) in the file, in file order.
  std::size_t at = 0;
  for (std::size_t i = 0; i < list.bans.size(); ++i) {
    bool last = true;
    for (std::size_t j = i + 1; j < list.bans.size(); ++j) {
      last = last && !(list.bans[j].guid == list.bans[i].guid && list.bans[j].ip == list.bans[i].ip);
    }
    if (!last) continue;
    if (at >= added.bans.size() || !(added.bans[at] == list.bans[i])) __builtin_trap();
    ++at;
  }
  if (at != added.bans.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ip_of(text);
  if (size >= 4) {
    const std::string ip = fmt::format("{}.{}.{}.{}", data[0], data[1], data[2], data[3]);
    if (ip_of(fmt::format(" \"IP:{}:28000\" ", ip)) != ip) __builtin_trap();
  }

  const auto list = BanList::from_ron(text);
  if (!list) {
    if (list.error().empty()) __builtin_trap();
    return 0;
  }
  for (const Ban& ban : list->bans) {
    (void)ip_of(ban.ip);
    (void)ip_of(ban.guid);
  }
  const auto written = list->to_ron();
  if (!written) __builtin_trap();
  const auto again = BanList::from_ron(*written);
  if (!again || !(*again == *list)) __builtin_trap();
  check_adding(*list);
  return 0;
}
