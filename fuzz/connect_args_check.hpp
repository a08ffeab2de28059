// Shared by the harnesses that read a peer's connect arguments: what decodes is valid UTF-8,
// no more texts than the bytes could hold, and encodes to bytes that decode to the same texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bv_base/utf8.hpp"
#include "bv_netgame/proto.hpp"

inline void check_connect_args(std::span<const std::uint8_t> bytes) {
  const auto args = bv_netgame::proto::ConnectArgs::decode(bytes);
  if (!args) return;
  if (args->texts.size() > bytes.size() * 8) __builtin_trap();
  for (const auto& text : args->texts) {
    if (!bv_base::utf8::valid(text)) __builtin_trap();
  }
  const auto again = bv_netgame::proto::ConnectArgs::decode(args->encode());
  if (!again || !(*again == *args)) __builtin_trap();
}
